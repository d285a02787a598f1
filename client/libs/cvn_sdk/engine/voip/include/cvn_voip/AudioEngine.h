#pragma once

#include "cvn_voe/VQEConfig.h"
#include "cvn_voe/VoETypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class AudioEngineImpl;
class VoIPSession;

// The voice facade of one session: the session's voice settings, the way to the voice engine and the session's
// voice channel, the device checks and file playback, and the agent that receives voice events. Used on the VoIP
// service's io thread only.
class AudioEngine {
public:
    class Agent {
    public:
        // An attached agent detaches itself, so that no callback reaches it afterwards.
        virtual ~Agent();
        virtual void onActiveSpeakerUpdated(unsigned int speaker, unsigned int level) = 0;
        virtual void onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels);
        virtual void onAudioRingingTerminated(bool busy);
        virtual void onRecordDeviceInitError(int error);
        virtual void onSpeechLevelsUpdated(unsigned int input, unsigned int output) = 0;
        // Percent.
        virtual void onVolumeLevelsUpdated(int microphone, int speaker) = 0;
        virtual void onPlayoutDeviceChecked(int device, unsigned int level, bool finished) = 0;
        virtual void onRecordDeviceChecked(int device, unsigned int level) = 0;
        virtual void onNoiseSuppressionFeedback(bool voice, bool noise) = 0;

    private:
        friend class AudioEngineImpl;
        AudioEngineImpl* m_engine = nullptr;
    };

    explicit AudioEngine(std::shared_ptr<VoIPSession> session);
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;
    virtual ~AudioEngine();

    Agent* agent() const;
    // Detaches the previous agent; the agent is not owned.
    void setAgent(Agent* agent);

    // Settings.
    bool welcomePromptEnabled() const;
    void enableWelcomePrompt(bool on);
    // False while the ringing tone is on.
    bool allPromptsEnabled() const;
    bool ringingToneEnabled() const;
    unsigned int ringingToneTimeout() const;
    // Timeouts in seconds; 0 means none.
    void enableRingingTone(bool on, unsigned int timeout);
    bool busyToneEnabled() const;
    unsigned int busyToneTimeout() const;
    void enableBusyTone(bool on, unsigned int timeout);
    bool announceSpeechLevels() const;
    void enableSpeechLevelsAnnounce(bool on);
    bool announceVolumeLevels() const;
    void enableVolumeLevelsAnnounce(bool on);
    void enableActiveSpeakerAnnounce(bool on);
    bool announceNoiseSuppressionFeedback() const;
    bool playoutEnabled() const;
    void enablePlayout(bool on);
    bool recordingEnabled() const;
    void enableRecording(bool on);
    // The devices selected through this facade, not the engine's current ones.
    int playoutDevice() const;
    void setPlayoutDevice(int index, bool automatic);
    int recordDevice() const;
    void setRecordDevice(int index, bool automatic);
    // -1 when none.
    int activeCodec() const;
    void setActiveCodec(int codec);
    void resetActiveCodec();
    bool isStarted() const;

    // The voice engine.
    std::vector<VoE::Device> availablePlayoutDevices() const;
    std::vector<VoE::Device> availableRecordDevices() const;
    // Percent; values outside 0-100 are clamped.
    int playoutVolume() const;
    int recordVolume() const;
    void setPlayoutVolume(int percent);
    void setRecordVolume(int percent);
    void setSoundSharingDeviceName(const std::string& name);
    void getNsStatus(bool& enabled, VoE::VQEConfig::NsLevel& level) const;
    void getAgcStatus(bool& enabled, VoE::VQEConfig::AgcMode& mode) const;
    void getEcStatus(bool& enabled, VoE::VQEConfig::EcMode& mode) const;
    void setNsStatus(bool enabled, VoE::VQEConfig::NsLevel level);
    void setAgcStatus(bool enabled, VoE::VQEConfig::AgcMode mode);
    void setEcStatus(bool enabled, VoE::VQEConfig::EcMode mode);

    // Device checks; a bad index raises VoIPException and leaves a running check alone.
    void checkPlayoutDevice(int index);
    void checkRecordDevice(int index);
    void stopPlayoutDeviceCheck();
    void stopRecordDeviceCheck();

    // An empty path only stops the file being played; a negative device means playoutDevice().
    void playFile(const std::string& path, int device, bool loop, float volume);
    void stopPlayingFile();

    // The session's voice channel; without one these do nothing and answer false or 0.
    void restartAudioDevices();
    bool setSoundSharingEnabled(bool enabled);
    bool setSoundSharingPaused(bool paused);
    bool isSoundSharingEnabled() const;
    bool isSoundSharingPaused() const;
    bool setSoftMuteMode(unsigned int mode);
    unsigned int getSoftMuteMode() const;

    // Events the session delivers; volumes on the engine's 0-255 scale.
    void onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels);
    void onSpeechLevelsUpdated(unsigned int input, unsigned int output);
    void onVolumeLevelsUpdated(unsigned int microphone, unsigned int speaker);
    void onKrispStateUpdated(const VoE::KrispAudioState& state);

private:
    std::unique_ptr<AudioEngineImpl> m_impl;
};

}  // namespace vz
