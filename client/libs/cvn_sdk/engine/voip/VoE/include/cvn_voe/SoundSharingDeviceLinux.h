#pragma once

#include "cvn_voe/AudioRingBuffer.h"
#include "cvn_voe/ExternalCaptureDevice.h"
#include "cvn_voe/WebRTCResampler.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/PlayThroughDevices.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mediakit {
class AudioSystem;
}

namespace vz::VoE {

class PlayThrough;

// The capture of the virtual sound-sharing output device, whose name the voice engine keeps. While recording, that
// device is the system's default output, so every application plays into it; what it plays comes back through its
// input (a null sink's monitor), goes through a ring buffer, and is handed to the custom audio transport in the
// microphone's format, one 10 ms block per call. A play-through copies it on to the user's real output device.
// When no device of that name exists, init loads one, and it is unloaded again when recording stops or the device
// is released.
//
// Called on the voice engine's thread and, for isRecording, setAudioFrameFormat and getAudioFrame, on the device
// module's record thread; the capture procedure runs on the audio system's thread.
class SoundSharingDeviceLinux : public ExternalCaptureDevice {
public:
    using SystemFactory = std::function<std::shared_ptr<mediakit::AudioSystem>()>;
    // Tests: the audio system of every device initialised from now on; empty restores the PulseAudio one.
    static void setSystemFactoryForTesting(SystemFactory factory);

    SoundSharingDeviceLinux();
    ~SoundSharingDeviceLinux() override;

    // 0 on success, -1 on failure (logged at PNC). A second call does nothing.
    int32_t init() override;
    // Makes the virtual device the default output and starts capturing; 0 on success.
    int32_t startRecording() override;
    // Stops capturing and restores the default output. A virtual device that init loaded is unloaded, which
    // releases this device: a new init is needed to record again.
    void stopRecording() override;
    bool isRecording() const override;
    // The rate and channel count of the blocks getAudioFrame hands out.
    void setAudioFrameFormat(int sampleRateHz, size_t channels) override;
    // One 10 ms block at the format set, or null while fewer than 10 ms are buffered.
    mediakit::AudioFrame* getAudioFrame(size_t samplesPerChannel) override;

    // Where the shared sound is played through for the user.
    void setPlayoutDeviceName(const std::string& name);
    std::string playoutDeviceName() const;
    // Stops the capture, unloads a virtual device loaded here and forgets the device.
    void release();

    // The audio system's capture thread.
    static int inputProc(mediakit::DeviceId device, mediakit::IOCycle& cycle, void* client);

    mediakit::DeviceId virtualDeviceForTesting() const;
    mediakit::DeviceId playThroughDeviceForTesting() const;
    unsigned ringCapacityForTesting();

private:
    int onInput(mediakit::IOCycle& cycle);
    bool initRingBuffer();
    void releaseLocked() REQUIRES(m_lock);
    void stopRecordingLocked() REQUIRES(m_lock);
    void restoreDefaultOutput() REQUIRES(m_lock);
    void resolvePlayThroughDevice() REQUIRES(m_lock);
    void restartPlayThrough() REQUIRES(m_lock);

    mutable Utils::Mutex m_lock;
    // After m_lock when both are taken.
    Utils::Mutex m_ringLock;
    std::string m_deviceName GUARDED_BY(m_lock);
    std::string m_playoutDeviceName GUARDED_BY(m_lock);
    bool m_initialized GUARDED_BY(m_lock) = false;
    bool m_recording GUARDED_BY(m_lock) = false;
    std::shared_ptr<mediakit::AudioSystem> m_system;
    mediakit::DeviceId m_device GUARDED_BY(m_lock) = 0;
    // The device was loaded by init and is unloaded again.
    bool m_loaded GUARDED_BY(m_lock) = false;
    mediakit::DeviceId m_playThroughDevice GUARDED_BY(m_lock) = 0;
    mediakit::DeviceId m_savedDefault GUARDED_BY(m_lock) = 0;
    mediakit::IOProcId m_proc GUARDED_BY(m_lock) = 0;
    unsigned m_maxFrames = 0;
    AudioRingBuffer m_ring;
    std::unique_ptr<PlayThrough> m_playThrough;
    // The format asked for, and the conversion to it from the ring's 48 kHz stereo.
    int m_outRate = 48000;
    size_t m_outChannels = 2;
    bool m_resamplerReady = false;
    WebRTCResampler m_resampler;
    std::vector<int16_t> m_block;
};

}  // namespace vz::VoE
