#include "cvn_voip/AudioEngine.h"

#include "cvn_voe/Engine.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/VoIPSession.h"

namespace vz {

namespace {

int32_t engineDefaultDevice(bool playout) {
    const std::shared_ptr<VoE::Engine> engine = VoE::Engine::instance();
    if (!engine) return -1;
    return playout ? engine->defaultPlayoutDevice() : engine->defaultRecordDevice();
}

}  // namespace

class AudioEngineImpl {
public:
    explicit AudioEngineImpl(std::shared_ptr<VoIPSession> s)
        : session(std::move(s)), dispatcher(OLCManager::instance()->mediaDispatcherBySession(session)) {}
    ~AudioEngineImpl() { releaseAgent(); }

    void releaseAgent() {
        if (agent) agent->m_engine = nullptr;
        agent = nullptr;
    }
    void attach(AudioEngine::Agent* value) {
        releaseAgent();
        agent = value;
        if (agent) agent->m_engine = this;
    }

    AudioEngine::Agent* agent = nullptr;
    std::shared_ptr<VoIPSession> session;
    std::shared_ptr<MediaDispatcher> dispatcher;
    int32_t activeCodec = -1;
    int32_t playoutDevice = engineDefaultDevice(true);
    int32_t recordDevice = engineDefaultDevice(false);
    bool announceSpeechLevels = false;
    bool announceVolumeLevels = false;
    bool announceActiveSpeaker = false;
    bool announceNoiseSuppressionFeedback = false;
    bool welcomePrompt = true;
    bool allPrompts = true;
    bool ringingTone = false;
    uint32_t ringingToneTimeout = 0;
    bool busyTone = false;
    uint32_t busyToneTimeout = 0;
    int32_t lastVolumeLevels[2] = {-1, -1};
    int32_t lastSpeechLevels[2] = {-1, -1};
    bool playoutEnabled = true;
    bool recordingEnabled = true;
};

AudioEngine::Agent::~Agent() {
    if (m_engine) m_engine->releaseAgent();
}

void AudioEngine::Agent::onActiveSpeakerUpdated(const std::map<unsigned int, int>&) {}
void AudioEngine::Agent::onAudioRingingTerminated(bool) {}
void AudioEngine::Agent::onRecordDeviceInitError(int) {}

AudioEngine::AudioEngine(std::shared_ptr<VoIPSession> session)
    : m_impl(std::make_unique<AudioEngineImpl>(std::move(session))) {}

AudioEngine::~AudioEngine() = default;

AudioEngine::Agent* AudioEngine::agent() const { return m_impl->agent; }
void AudioEngine::setAgent(Agent* agent) { m_impl->attach(agent); }

bool AudioEngine::welcomePromptEnabled() const { return m_impl->welcomePrompt; }
bool AudioEngine::allPromptsEnabled() const { return m_impl->allPrompts; }
bool AudioEngine::ringingToneEnabled() const { return m_impl->ringingTone; }
unsigned int AudioEngine::ringingToneTimeout() const { return m_impl->ringingToneTimeout; }
bool AudioEngine::busyToneEnabled() const { return m_impl->busyTone; }
unsigned int AudioEngine::busyToneTimeout() const { return m_impl->busyToneTimeout; }

void AudioEngine::enableBusyTone(bool on, unsigned int timeout) {
    m_impl->busyTone = on;
    m_impl->busyToneTimeout = timeout;
}

bool AudioEngine::announceSpeechLevels() const { return m_impl->announceSpeechLevels; }

void AudioEngine::enableSpeechLevelsAnnounce(bool on) {
    m_impl->announceSpeechLevels = on;
    m_impl->lastSpeechLevels[0] = m_impl->lastSpeechLevels[1] = -1;
}

bool AudioEngine::announceVolumeLevels() const { return m_impl->announceVolumeLevels; }

void AudioEngine::enableVolumeLevelsAnnounce(bool on) {
    m_impl->announceVolumeLevels = on;
    m_impl->lastVolumeLevels[0] = m_impl->lastVolumeLevels[1] = -1;
}

bool AudioEngine::announceNoiseSuppressionFeedback() const { return m_impl->announceNoiseSuppressionFeedback; }
bool AudioEngine::playoutEnabled() const { return m_impl->playoutEnabled; }
bool AudioEngine::recordingEnabled() const { return m_impl->recordingEnabled; }
int AudioEngine::playoutDevice() const { return m_impl->playoutDevice; }
int AudioEngine::recordDevice() const { return m_impl->recordDevice; }

}  // namespace vz
