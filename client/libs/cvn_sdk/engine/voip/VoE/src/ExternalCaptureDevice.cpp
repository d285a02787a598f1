/*
 * Holds one audio frame for others to fill with captured sound; the recording calls do nothing,
 * and isRecording stays false.
 */
#include "cvn_voe/ExternalCaptureDevice.h"

namespace vz::VoE {

ExternalCaptureDevice::ExternalCaptureDevice() { setAudioFrameFormat(48000, 1); }

ExternalCaptureDevice::~ExternalCaptureDevice() = default;

int32_t ExternalCaptureDevice::init() { return 0; }

int32_t ExternalCaptureDevice::startRecording() { return 0; }

void ExternalCaptureDevice::stopRecording() {}

bool ExternalCaptureDevice::isRecording() const { return false; }

void ExternalCaptureDevice::setAudioFrameFormat(int sampleRateHz, size_t channels) {
    m_frame.UpdateFrame(0, nullptr, 0, sampleRateHz, mediakit::AudioFrame::kUndefined,
                        mediakit::AudioFrame::kVadUnknown, channels);
}

// Hands out the device's own frame, so the next call returns the same one and it must not be used
// after the device.
mediakit::AudioFrame* ExternalCaptureDevice::getAudioFrame(size_t samplesPerChannel) {
    m_frame.samples_per_channel_ = samplesPerChannel;
    return &m_frame;
}

}  // namespace vz::VoE
