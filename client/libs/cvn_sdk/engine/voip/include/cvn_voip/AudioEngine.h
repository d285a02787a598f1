#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace vz {

class AudioEngineImpl;
class VoIPSession;

// The voice facade of one session: the session's voice settings and the agent that receives voice events.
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

    bool welcomePromptEnabled() const;
    bool allPromptsEnabled() const;
    bool ringingToneEnabled() const;
    unsigned int ringingToneTimeout() const;
    bool busyToneEnabled() const;
    unsigned int busyToneTimeout() const;
    void enableBusyTone(bool on, unsigned int timeout);
    bool announceSpeechLevels() const;
    void enableSpeechLevelsAnnounce(bool on);
    bool announceVolumeLevels() const;
    void enableVolumeLevelsAnnounce(bool on);
    bool announceNoiseSuppressionFeedback() const;
    bool playoutEnabled() const;
    bool recordingEnabled() const;
    int playoutDevice() const;
    int recordDevice() const;

private:
    std::unique_ptr<AudioEngineImpl> m_impl;
};

}  // namespace vz
