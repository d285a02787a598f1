#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voe/VoETypes.h"

#include <cstddef>
#include <string>

namespace rz::meeting {

// The voice side of the meeting: the audio call, the voice engine's devices, volumes and voice processing, mute,
// hold and DTMF. Any thread. Once the session has gone (or, for the engine's operations, while the session holds
// no voice engine) every operation does nothing and answers its default: false, 0, -1 for device indexes, an
// empty device; the status queries then leave their outputs as they were.
class MeetingVoIPFeature : public MeetingFeature {
public:
    // True whenever the session took the request, whatever it made of it.
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual void setVoiceEngineActivated(bool activated) = 0;
    virtual bool getVoiceEngineActivated() const = 0;
    virtual int getPlayoutVolume() const = 0;
    virtual void setPlayoutVolume(int volume) = 0;
    virtual int getRecordVolume() const = 0;
    virtual void setRecordVolume(int volume) = 0;
    // The device lists come from the client's configuration and answer also without a session.
    virtual int getDefaultPlayoutDevice() const = 0;
    virtual size_t getNumberOfPlayoutDevices() const = 0;
    virtual vz::VoE::Device getPlayoutDeviceAtIndex(size_t index) const = 0;
    virtual int getDefaultRecordDevice() const = 0;
    virtual size_t getNumberOfRecordDevices() const = 0;
    virtual vz::VoE::Device getRecordDeviceAtIndex(size_t index) const = 0;
    virtual int getPlayoutDevice() const = 0;
    // The engine takes a 32-bit index: only the low 32 bits of the index count.
    virtual void setPlayoutDevice(size_t index) = 0;
    // The device wanted, else the fallback, else the first device.
    virtual void setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
    virtual void setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
    virtual int getRecordDevice() const = 0;
    virtual void setRecordDevice(size_t index) = 0;
    virtual void setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
    virtual void setRecordDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
    virtual void checkPlayoutDevice(int index) = 0;
    virtual void checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
    virtual void checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
    virtual void checkRecordDevice(int index) = 0;
    virtual void checkRecordDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
    virtual void checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
    // Stops both checks, playout first.
    virtual void stopDevicesCheck() = 0;
    virtual void stopPlayoutDevicesCheck() = 0;
    virtual void stopRecordDevicesCheck() = 0;
    virtual void restartAudioDevices() = 0;
    virtual void setSoundSharingDeviceName(const std::string& name) = 0;
    virtual bool setSoundSharingEnabled(bool enabled) = 0;
    virtual bool isSoundSharingEnabled() = 0;
    virtual bool setSoundSharingPaused(bool paused) = 0;
    virtual bool isSoundSharingPaused() = 0;
    virtual bool setSoftMuteMode(unsigned mode) = 0;
    virtual unsigned getSoftMuteMode() = 0;
    virtual void playFile(const std::string& path, int device, bool loop, float volumeScaling) = 0;
    virtual void stopPlayingFile() = 0;
    virtual bool playoutEnabled() const = 0;
    virtual void enablePlayout(bool enable) = 0;
    virtual bool recordingEnabled() const = 0;
    virtual void enableRecording(bool enable) = 0;
    virtual void enableAutomaticGainControl(bool enabled, vz::VoE::VQEConfig::AgcMode mode) = 0;
    virtual void enableNoiseSuppression(bool enabled, vz::VoE::VQEConfig::NsLevel level) = 0;
    virtual void enableEchoCancellation(bool enabled, vz::VoE::VQEConfig::EcMode mode) = 0;
    virtual bool isAutomaticGainControlEnabled() const = 0;
    virtual bool isNoiseSuppressionEnabled() const = 0;
    // Answers the enabled flag it wrote.
    virtual bool getAutomaticGainControlStatus(bool& enabled, vz::VoE::VQEConfig::AgcMode& mode) const = 0;
    // False, the outputs untouched, when the engine did not answer in time.
    virtual bool getNoiseSuppressionStatus(bool& enabled, vz::VoE::VQEConfig::NsLevel& level) const = 0;
    // True whenever the engine was reached.
    virtual bool getEchoCancellationStatus(bool& enabled, vz::VoE::VQEConfig::EcMode& mode) const = 0;
    virtual bool isVoIPCallActive() const = 0;
    virtual bool isVoIPCallMuted() const = 0;
    virtual void toggleClientMute() = 0;
    virtual bool isClientMuted() const = 0;
    virtual void toggleClientHold() = 0;
    virtual bool isClientOnHold() = 0;
    virtual void sendDTMFCommand(const std::string& command) = 0;
    virtual void setWelcomePromptEnabled(bool enabled) = 0;
    virtual bool isAudioEngineStarted() const = 0;
    virtual void saveBundle() = 0;
    virtual void restoreBundle(const std::string& bundle) = 0;

    virtual ~MeetingVoIPFeature() = default;
};

}  // namespace rz::meeting
