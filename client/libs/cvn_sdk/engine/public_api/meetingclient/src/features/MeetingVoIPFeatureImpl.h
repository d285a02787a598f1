/*
 * Declares the audio side of a meeting as one class that overrides the MeetingVoIPFeature
 * interface. Device handling has three steps that work together: list the devices and defaults,
 * check one, then select it by index, GUID or name. Call control, mute and hold sit beside
 * volumes, sound sharing and voice processing. Queries have no way to report a missing session or
 * engine apart from their fallback value, so a caller has to know what false, 0 or -1 can mean.
 */
#pragma once

#include "MeetingFeatureImpl.h"
#include "features/EngineRef.h"

#include "cvn_meetingclient/rz/VoiceEngineProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"

#include <cstddef>
#include <string>

namespace rz::meeting {

// The session object's audio feature: a traced forwarder to the session, its voice engine proxy or the client's
// configuration. Holds no state of its own; any thread.
class MeetingVoIPFeatureImpl : public MeetingTaggedFeatureImpl<MeetingVoIPFeature> {
public:
    // The session proxy must not be null, because the methods use it without a test.
    MeetingVoIPFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingVoIPFeatureImpl() override;

    // The bool results of start() and stop() only tell whether there was a session to pass the
    // request to.
    bool start() override;
    bool stop() override;
    void setVoiceEngineActivated(bool activated) override;
    bool getVoiceEngineActivated() const override;
    int getPlayoutVolume() const override;
    void setPlayoutVolume(int volume) override;
    int getRecordVolume() const override;
    void setRecordVolume(int volume) override;
    // This getter and the five after it read the client's configuration; getPlayoutDevice() and
    // getRecordDevice() read the live engine.
    int getDefaultPlayoutDevice() const override;
    size_t getNumberOfPlayoutDevices() const override;
    vz::VoE::Device getPlayoutDeviceAtIndex(size_t index) const override;
    int getDefaultRecordDevice() const override;
    size_t getNumberOfRecordDevices() const override;
    vz::VoE::Device getRecordDeviceAtIndex(size_t index) const override;
    // Signed, unlike the index that setPlayoutDevice() takes, because -1 is used when there is no
    // engine.
    int getPlayoutDevice() const override;
    void setPlayoutDevice(size_t index) override;
    // The fallback is a required argument, and both strings have the same type, so the compiler
    // won't notice if they are swapped.
    void setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
    void setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) override;
    int getRecordDevice() const override;
    void setRecordDevice(size_t index) override;
    void setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
    void setRecordDeviceByName(const std::string& name, const std::string& fallbackName) override;
    void checkPlayoutDevice(int index) override;
    void checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
    void checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) override;
    void checkRecordDevice(int index) override;
    void checkRecordDeviceByName(const std::string& name, const std::string& fallbackName) override;
    void checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
    // Covers playout and record together; the two methods after it end one side only.
    void stopDevicesCheck() override;
    void stopPlayoutDevicesCheck() override;
    void stopRecordDevicesCheck() override;
    void restartAudioDevices() override;
    void setSoundSharingDeviceName(const std::string& name) override;
    bool setSoundSharingEnabled(bool enabled) override;
    // Not const, and neither are isSoundSharingPaused(), getSoftMuteMode() and isClientOnHold(),
    // so these queries can't be made through a const reference.
    bool isSoundSharingEnabled() override;
    bool setSoundSharingPaused(bool paused) override;
    bool isSoundSharingPaused() override;
    bool setSoftMuteMode(unsigned mode) override;
    unsigned getSoftMuteMode() override;
    // The two numbers and the flag convert into one another silently, so keep to the order:
    // device, loop, scaling.
    void playFile(const std::string& path, int device, bool loop, float volumeScaling) override;
    void stopPlayingFile() override;
    bool playoutEnabled() const override;
    void enablePlayout(bool enable) override;
    bool recordingEnabled() const override;
    void enableRecording(bool enable) override;
    void enableAutomaticGainControl(bool enabled, vz::VoE::VQEConfig::AgcMode mode) override;
    void enableNoiseSuppression(bool enabled, vz::VoE::VQEConfig::NsLevel level) override;
    void enableEchoCancellation(bool enabled, vz::VoE::VQEConfig::EcMode mode) override;
    bool isAutomaticGainControlEnabled() const override;
    bool isNoiseSuppressionEnabled() const override;
    bool getAutomaticGainControlStatus(bool& enabled, vz::VoE::VQEConfig::AgcMode& mode) const override;
    // The return value tells whether the query worked and the enabled argument holds the setting.
    // A result of true with enabled set to false means that the engine answered and suppression is
    // off.
    bool getNoiseSuppressionStatus(bool& enabled, vz::VoE::VQEConfig::NsLevel& level) const override;
    bool getEchoCancellationStatus(bool& enabled, vz::VoE::VQEConfig::EcMode& mode) const override;
    bool isVoIPCallActive() const override;
    bool isVoIPCallMuted() const override;
    // Mute and hold can only be toggled here, not set, so the outcome depends on the state before
    // the call.
    void toggleClientMute() override;
    bool isClientMuted() const override;
    void toggleClientHold() override;
    bool isClientOnHold() override;
    void sendDTMFCommand(const std::string& command) override;
    void setWelcomePromptEnabled(bool enabled) override;
    bool isAudioEngineStarted() const override;
    void saveBundle() override;
    void restoreBundle(const std::string& bundle) override;

private:
    // Const, so that queries and commands share one way to reach the engine. Test the returned
    // reference before each use.
    EngineRef<VoiceEngineProxy> voiceEngine() const;
};

}  // namespace rz::meeting
