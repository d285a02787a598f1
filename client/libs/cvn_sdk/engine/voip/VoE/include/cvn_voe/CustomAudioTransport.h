#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mediakit {
class AudioProcessing;
}  // namespace mediakit

namespace vz::VoE {

class ExternalCaptureDevice;

// The audio callback of a call's device module. On the record path it mixes external capture devices (the shared
// sound) into the microphone before the kit's processing and send streams, and applies the soft-mute mode; the
// playout path is the kit's. Management calls come from the voice engine thread, the record callback from the
// device's record thread; devicesLock serialises them, so a block is never mixed half-changed.
class CustomAudioTransport : public mediakit::AudioTransportImpl {
public:
    // Soft-mute bits: leave the microphone out, leave the external devices out.
    static constexpr uint32_t kMuteMicrophone = 1;
    static constexpr uint32_t kMuteExternal = 2;

    // captureTransport (the call's audio state transport) receives the mixed record signal; not owned, it must
    // outlive this transport.
    CustomAudioTransport(std::shared_ptr<mediakit::AudioMixer> mixer, std::shared_ptr<mediakit::AudioProcessing> apm,
                         mediakit::AudioTransport* captureTransport);
    ~CustomAudioTransport() override;

    // Voice engine thread. A device already added stays once; with startPending the next record block starts it.
    void addExternalCaptureDevice(std::shared_ptr<ExternalCaptureDevice> device, bool startPending);
    void removeExternalCaptureDevice(const std::shared_ptr<ExternalCaptureDevice>& device);
    void pauseExternalCaptureDevices(bool paused);
    bool isExternalCaptureDevicesPaused() const;
    void setSoftMuteMode(uint32_t mode);
    uint32_t getSoftMuteMode() const;

    // Record thread. Answers what the capture transport answers, -1 for a block no frame can hold.
    int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t bytesPerSample,
                                    size_t channels, uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift,
                                    uint32_t currentMicLevel, bool keyPressed, uint32_t& newMicLevel) override;

private:
    struct DeviceDesc {
        std::shared_ptr<ExternalCaptureDevice> device;
        bool startPending = false;
    };

    mutable Utils::Mutex devicesLock;
    // Owned by the call's audio state, which the voice channel releases after this transport.
    mediakit::AudioTransport* const captureTransport;
    std::vector<DeviceDesc> devices GUARDED_BY(devicesLock);
    mediakit::FrameCombiner combiner{true};
    mediakit::AudioFrame micFrame;
    mediakit::AudioFrame mixFrame;
    mediakit::AudioFrame silentFrame;
    bool paused GUARDED_BY(devicesLock) = false;
    uint32_t softMuteMode GUARDED_BY(devicesLock) = 0;
    // Per-block lists, sized when devices are added so that the record path does not allocate.
    std::vector<mediakit::AudioFrame*> externalFrames;
    std::vector<mediakit::AudioFrame*> mixList;
    std::vector<const mediakit::AudioFrame*> combineList;
};

}  // namespace vz::VoE
