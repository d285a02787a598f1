#pragma once

#include "cvn_platform_mediakit/AudioFrame.h"

#include <cstddef>
#include <cstdint>

namespace vz::VoE {

// A source mixed into the microphone signal by the custom audio transport. This base is silent and never records;
// real devices derive from it. The transport calls every operation but init on the record thread.
class ExternalCaptureDevice {
public:
    ExternalCaptureDevice();
    virtual ~ExternalCaptureDevice();
    ExternalCaptureDevice(const ExternalCaptureDevice&) = delete;
    ExternalCaptureDevice& operator=(const ExternalCaptureDevice&) = delete;

    // 0 on success.
    virtual int32_t init();
    virtual int32_t startRecording();
    virtual void stopRecording();
    virtual bool isRecording() const;
    // The format of the captured block the next frame must match.
    virtual void setAudioFrameFormat(int sampleRateHz, size_t channels);
    // A frame of samplesPerChannel per channel, or null; a muted frame is left out of the mix. The frame stays the
    // device's and is valid until its next call; the caller may remix it in place.
    virtual mediakit::AudioFrame* getAudioFrame(size_t samplesPerChannel);

protected:
    mediakit::AudioFrame m_frame;
};

}  // namespace vz::VoE
