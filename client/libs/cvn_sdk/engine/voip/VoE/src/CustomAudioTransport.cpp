/*
 * Sits between the microphone's capture callback and captureTransport and mixes in blocks from
 * external capture devices. For a recorded block it collects matching frames from the devices that
 * are recording, applies the soft mute bits and the pause flag, and then forwards a lone source as
 * it is, a silent block, or a combined one. devicesLock guards the device list, the flags and the
 * reused frames and lists, and stays held until captureTransport returns. A device added with
 * startPending is started from the capture callback, not by the thread that adds it.
 */
#include "cvn_voe/CustomAudioTransport.h"

#include "cvn_voe/ExternalCaptureDevice.h"

#include <algorithm>

namespace vz::VoE {

namespace {

using mediakit::AudioFrame;

// In place: more channels are averaged down (to two: the even channels left, the odd ones right), one channel is
// copied up. Only 1 and 2 are asked for.
void remix(AudioFrame& frame, size_t channels) {
    const size_t from = frame.num_channels_;
    const size_t n = frame.samples_per_channel_;
    if (from == channels || n * std::max(from, channels) > AudioFrame::kMaxDataSizeSamples) return;
    int16_t* d = frame.mutable_data();
    if (from == 1) {
        // Runs from the last sample to the first, because the copies land at or above the sample
        // being read. Going forwards to stereo, sample 0 would fill slots 0 and 1 and overwrite
        // sample 1 unread.
        for (size_t f = n; f-- > 0;)
            for (size_t c = 0; c < channels; ++c) d[f * channels + c] = d[f];
    } else if (channels == 1) {
        for (size_t f = 0; f < n; ++f) {
            // Summed in 32 bits because the sum can leave the 16-bit range: 30000 and 20000 make
            // 50000, while their average 25000 fits again.
            int32_t sum = 0;
            for (size_t c = 0; c < from; ++c) sum += d[f * from + c];
            d[f] = static_cast<int16_t>(sum / static_cast<int32_t>(from));
        }
    } else {
        // Frame f is read whole before its two samples are written at or below its own position.
        for (size_t f = 0; f < n; ++f) {
            int32_t left = 0, right = 0;
            for (size_t c = 0; c < from; ++c) (c % 2 == 0 ? left : right) += d[f * from + c];
            // The divisors count the even and the odd channels. With five channels, (5 + 1) / 2 =
            // 3 go left and 5 / 2 = 2 go right.
            d[2 * f] = static_cast<int16_t>(left / static_cast<int32_t>((from + 1) / 2));
            d[2 * f + 1] = static_cast<int16_t>(right / static_cast<int32_t>(from / 2));
        }
    }
    frame.num_channels_ = channels;
}

// A device's frame must describe this very block, or it would be read past its samples.
bool matchesBlock(const AudioFrame& frame, size_t samplesPerChannel, uint32_t sampleRate) {
    return frame.samples_per_channel_ == samplesPerChannel && frame.sample_rate_hz_ == static_cast<int>(sampleRate) &&
           frame.num_channels_ > 0 && frame.num_channels_ * samplesPerChannel <= AudioFrame::kMaxDataSizeSamples;
}

}  // namespace

CustomAudioTransport::CustomAudioTransport(std::shared_ptr<mediakit::AudioMixer> mixer,
                                           std::shared_ptr<mediakit::AudioProcessing> apm,
                                           mediakit::AudioTransport* captureTransport)
    : AudioTransportImpl(std::move(mixer), std::move(apm)), captureTransport(captureTransport) {
    silentFrame.Mute();
    // Room for four devices, and for the microphone as well in the other two lists.
    // addExternalCaptureDevice raises this with the device count; clear() keeps the capacity, so
    // the capture callback can fill the lists without allocating.
    externalFrames.reserve(4);
    mixList.reserve(5);
    combineList.reserve(5);
}

CustomAudioTransport::~CustomAudioTransport() = default;

void CustomAudioTransport::addExternalCaptureDevice(std::shared_ptr<ExternalCaptureDevice> device, bool startPending) {
    if (!device) return;
    Utils::LockGuard guard(devicesLock);
    // A device already in the list keeps its entry, and the startPending of the repeated call is
    // dropped.
    for (const DeviceDesc& desc : devices)
        if (desc.device == device) return;
    devices.push_back(DeviceDesc{std::move(device), startPending});
    externalFrames.reserve(devices.size());
    mixList.reserve(devices.size() + 1);
    combineList.reserve(devices.size() + 1);
}

// Waits for a block in progress, so once this returns the callback no longer uses a frame of the
// device. The device itself is not told to stop recording.
void CustomAudioTransport::removeExternalCaptureDevice(const std::shared_ptr<ExternalCaptureDevice>& device) {
    Utils::LockGuard guard(devicesLock);
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&device](const DeviceDesc& desc) { return desc.device == device; });
    if (it != devices.end()) devices.erase(it);
}

void CustomAudioTransport::pauseExternalCaptureDevices(bool value) {
    Utils::LockGuard guard(devicesLock);
    paused = value;
}

bool CustomAudioTransport::isExternalCaptureDevicesPaused() const {
    Utils::LockGuard guard(devicesLock);
    return paused;
}

void CustomAudioTransport::setSoftMuteMode(uint32_t mode) {
    Utils::LockGuard guard(devicesLock);
    softMuteMode = mode;
}

uint32_t CustomAudioTransport::getSoftMuteMode() const {
    Utils::LockGuard guard(devicesLock);
    return softMuteMode;
}

int32_t CustomAudioTransport::RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel,
                                                      size_t bytesPerSample, size_t channels, uint32_t sampleRate,
                                                      uint32_t totalDelayMs, int32_t clockDrift,
                                                      uint32_t currentMicLevel, bool keyPressed,
                                                      uint32_t& newMicLevel) {
    Utils::LockGuard guard(devicesLock);
    if (captureTransport == nullptr || samples == nullptr || channels == 0 ||
        samplesPerChannel * channels > AudioFrame::kMaxDataSizeSamples)
        return -1;
    externalFrames.clear();
    mixList.clear();

    for (DeviceDesc& desc : devices) {
        if (desc.startPending) {
            // Cleared before the call, so startRecording is issued once per added device, whether
            // or not recording begins.
            desc.startPending = false;
            desc.device->startRecording();
        }
        if (!desc.device->isRecording()) continue;
        // The format is set before the frame is requested, since matchesBlock drops a frame with
        // another sample rate. A differing channel count is accepted and evened out by remix.
        desc.device->setAudioFrameFormat(static_cast<int>(sampleRate), channels);
        AudioFrame* frame = desc.device->getAudioFrame(samplesPerChannel);
        if (frame != nullptr && !frame->muted() && matchesBlock(*frame, samplesPerChannel, sampleRate))
            externalFrames.push_back(frame);
    }
    if ((softMuteMode & kMuteMicrophone) == 0) {
        micFrame.UpdateFrame(0, static_cast<const int16_t*>(samples), samplesPerChannel, static_cast<int>(sampleRate),
                             AudioFrame::kUndefined, AudioFrame::kVadUnknown, channels);
        mixList.push_back(&micFrame);
    }
    // The frames were fetched above even while muted or paused; just their way into the mix is
    // closed here.
    if ((softMuteMode & kMuteExternal) == 0 && !paused)
        mixList.insert(mixList.end(), externalFrames.begin(), externalFrames.end());

    const AudioFrame* chosen = nullptr;
    size_t chosenChannels = channels;
    // A lone source skips remix and combiner and keeps its own channel count, so a mono device
    // beside a muted stereo microphone is passed on with one channel.
    if (mixList.size() == 1) {
        chosen = mixList.front();
        chosenChannels = chosen->num_channels_;
    } else if (mixList.empty()) {
        silentFrame.UpdateFrame(0, nullptr, samplesPerChannel, static_cast<int>(sampleRate), AudioFrame::kUndefined,
                                AudioFrame::kVadUnknown, channels);
        chosen = &silentFrame;
    } else {
        // A four-channel microphone mixed with a device gives two channels, a mono one gives one.
        // remix works in place, so it also rewrites the frames obtained from the devices.
        chosenChannels = std::min<size_t>(channels, 2);
        combineList.clear();
        for (AudioFrame* frame : mixList) {
            remix(*frame, chosenChannels);
            combineList.push_back(frame);
        }
        combiner.Combine(combineList, chosenChannels, static_cast<int>(sampleRate), &mixFrame);
        chosen = &mixFrame;
    }
    return captureTransport->RecordedDataIsAvailable(chosen->data(), samplesPerChannel, bytesPerSample, chosenChannels,
                                                     sampleRate, totalDelayMs, clockDrift, currentMicLevel, keyPressed,
                                                     newMicLevel);
}

}  // namespace vz::VoE
