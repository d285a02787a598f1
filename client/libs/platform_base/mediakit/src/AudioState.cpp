/*
 * Stands between the audio device's callbacks and the call's streams. Recorded blocks are copied,
 * run through the audio processing where it can take them, and handed to each registered sender in
 * turn. For playout the mixer is asked for a block, which is converted to the device's format and,
 * on the device's path, also shown to the processing as the far-end signal. The sender list and
 * capture block share one lock; the playout buffers have none and rely on a single playout thread.
 */
#include "cvn_platform_mediakit/AudioState.h"

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/PushResampler.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace mediakit {

namespace {

// The formats passed to the processing. Blocks at other rates, such as 44100 Hz, are still sent or
// played, just unprocessed.
bool processable(uint32_t rate, size_t channels) {
    return (rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000) && channels >= 1 && channels <= 2;
}

}  // namespace

struct AudioTransportImpl::Impl {
    // The mixer and the processing may each be null in a transport built directly; the callbacks
    // check for it.
    std::shared_ptr<AudioMixer> mixer;
    std::shared_ptr<AudioProcessing> apm;
    // Held by the record callback for its whole block, so a sender cannot go away in the middle of one.
    Utils::Mutex sendersLock;
    std::vector<AudioSender*> senders GUARDED_BY(sendersLock);
    AudioFrame capture GUARDED_BY(sendersLock);
    // Playout thread only.
    AudioFrame mixed;
    // The mixer's block converted to the caller's rate and channels. NeedMorePlayData and
    // PullRenderData both write to it and to the resampler, so the two must not run at the same
    // time.
    AudioFrame render;
    PushResampler renderResampler;
};

AudioTransportImpl::AudioTransportImpl(std::shared_ptr<AudioMixer> mixer, std::shared_ptr<AudioProcessing> apm)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->mixer = std::move(mixer);
    m_impl->apm = std::move(apm);
    m_impl->senders.reserve(4);
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
AudioTransportImpl::~AudioTransportImpl() = default;

// Adding a sender twice has no effect; otherwise it would encode and send every block twice.
void AudioTransportImpl::AddSender(AudioSender* sender) {
    Utils::LockGuard guard(m_impl->sendersLock);
    if (std::find(m_impl->senders.begin(), m_impl->senders.end(), sender) == m_impl->senders.end())
        m_impl->senders.push_back(sender);
}

// Waits for a record block in progress. After it returns the sender is no longer called and may be
// destroyed; a sender that is not listed is ignored.
void AudioTransportImpl::RemoveSender(AudioSender* sender) {
    Utils::LockGuard guard(m_impl->sendersLock);
    std::erase(m_impl->senders, sender);
}

// Gives -1 for input that is missing or would not fit a frame, else 0. A newMicLevel of 0 tells
// the device to leave the microphone level as it is.
int32_t AudioTransportImpl::RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel,
                                                    size_t /*bytesPerSample*/, size_t channels, uint32_t sampleRate,
                                                    uint32_t totalDelayMs, int32_t /*clockDrift*/,
                                                    uint32_t currentMicLevel, bool /*keyPressed*/,
                                                    uint32_t& newMicLevel) {
    newMicLevel = 0;
    if (samples == nullptr || channels == 0 || samplesPerChannel * channels > AudioFrame::kMaxDataSizeSamples)
        return -1;
    Impl& d = *m_impl;
    Utils::LockGuard guard(d.sendersLock);
    AudioFrame& frame = d.capture;
    if (channels > 2) {
        // The processing takes at most two channels; more are averaged into one.
        frame.UpdateFrame(0, nullptr, samplesPerChannel, static_cast<int>(sampleRate), AudioFrame::kNormalSpeech,
                          AudioFrame::kVadUnknown, 1);
        DownmixInterleavedToMono(static_cast<const int16_t*>(samples), samplesPerChannel, channels,
                                 frame.mutable_data());
    } else {
        frame.UpdateFrame(0, static_cast<const int16_t*>(samples), samplesPerChannel, static_cast<int>(sampleRate),
                          AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, channels);
    }
    // The processing works on 10 ms blocks, 480 samples at 48000 Hz. The frame's own channel count
    // is tested, since a downmix above has made it 1.
    if (d.apm && processable(sampleRate, frame.num_channels_) && samplesPerChannel == sampleRate / 100) {
        const int level = static_cast<int>(std::min<uint32_t>(currentMicLevel, 255));
        // Level and delay describe the block about to be processed, so they are set before
        // ProcessStream, and the recommendation is read after it. The limits hold the level to 0
        // to 255 and the delay to 500 ms.
        d.apm->set_stream_analog_level(level);
        d.apm->set_stream_delay_ms(static_cast<int>(std::min<uint32_t>(totalDelayMs, 500)));
        d.apm->ProcessStream(&frame);
        const int recommended = d.apm->recommended_stream_analog_level();
        if (recommended != level) newMicLevel = static_cast<uint32_t>(recommended);
    }
    // Each sender takes its own lock inside this call, so the order is sendersLock first, then the
    // sender's. The frame is shared and read-only to them.
    for (AudioSender* sender : d.senders) sender->SendAudioData(frame);
    return 0;
}

int32_t AudioTransportImpl::NeedMorePlayData(size_t samplesPerChannel, size_t /*bytesPerSample*/, size_t channels,
                                             uint32_t sampleRate, void* samples, size_t& samplesOut) {
    samplesOut = 0;
    if (samples == nullptr || channels == 0 || samplesPerChannel * channels > AudioFrame::kMaxDataSizeSamples)
        return -1;
    Impl& d = *m_impl;
    auto* out = static_cast<int16_t*>(samples);
    // Without a mixer or with a block that is not 10 ms long, the device gets silence and a full
    // sample count, so playout carries on.
    if (!d.mixer || samplesPerChannel != sampleRate / 100) {
        std::memset(out, 0, samplesPerChannel * channels * sizeof(int16_t));
        samplesOut = samplesPerChannel;
        return 0;
    }
    d.mixer->Mix(channels, &d.mixed);
    // Sets the rate, channels and length that the mixed block is converted to; the mixer's own
    // rate may differ.
    d.render.UpdateFrame(0, nullptr, samplesPerChannel, static_cast<int>(sampleRate), AudioFrame::kNormalSpeech,
                         AudioFrame::kVadUnknown, channels);
    RemixAndResample(d.mixed.data(), d.mixed.samples_per_channel_, d.mixed.num_channels_, d.mixed.sample_rate_hz_,
                     &d.renderResampler, &d.render);
    // The processing needs the far-end sound as the device will play it in order to remove its
    // echo from the capture, so it comes after the conversion. The copy follows because the
    // processing is given a frame it may alter.
    if (d.apm && processable(sampleRate, channels)) d.apm->ProcessReverseStream(&d.render);
    std::memcpy(out, d.render.data(), samplesPerChannel * channels * sizeof(int16_t));
    samplesOut = samplesPerChannel;
    return 0;
}

// The same mix for a caller that pulls audio itself, but without showing it to the processing.
// Both times are set to -1, as none is known here. With unsuitable arguments the buffer is left
// untouched.
void AudioTransportImpl::PullRenderData(int bitsPerSample, int sampleRate, size_t channels, size_t samplesPerChannel,
                                        void* audioData, int64_t* elapsedTimeMs, int64_t* ntpTimeMs) {
    if (elapsedTimeMs) *elapsedTimeMs = -1;
    if (ntpTimeMs) *ntpTimeMs = -1;
    if (audioData == nullptr || bitsPerSample != 16 || channels == 0 || sampleRate <= 0 ||
        samplesPerChannel != static_cast<size_t>(sampleRate) / 100 ||
        samplesPerChannel * channels > AudioFrame::kMaxDataSizeSamples)
        return;
    Impl& d = *m_impl;
    auto* out = static_cast<int16_t*>(audioData);
    if (!d.mixer) {
        std::memset(out, 0, samplesPerChannel * channels * sizeof(int16_t));
        return;
    }
    d.mixer->Mix(channels, &d.mixed);
    d.render.UpdateFrame(0, nullptr, samplesPerChannel, sampleRate, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown,
                         channels);
    RemixAndResample(d.mixed.data(), d.mixed.samples_per_channel_, d.mixed.num_channels_, d.mixed.sample_rate_hz_,
                     &d.renderResampler, &d.render);
    std::memcpy(out, d.render.data(), samplesPerChannel * channels * sizeof(int16_t));
}

std::shared_ptr<AudioState> AudioState::Create(const Config& config) {
    // Both parts are required, so a transport made by way of AudioState has its mixer and
    // processing.
    if (!config.audio_mixer || !config.audio_processing) return nullptr;
    return std::shared_ptr<AudioState>(new AudioState(config));
}

AudioState::AudioState(const Config& config)
    : m_config(config),
      m_transport(std::make_unique<AudioTransportImpl>(config.audio_mixer, config.audio_processing)) {}

AudioState::~AudioState() = default;

}  // namespace mediakit
