/*
 * Gives the application its audio controls for one session: devices, volumes, voice processing,
 * prompts, device checks, file playback and level reports. Settings live in AudioEngineImpl, while
 * calls go either to the process's voice engine or to the session's voice channel; both are looked
 * up on each call and may be absent, in which case getters return a neutral value and setters
 * change at most the stored setting. Reports come in through the on...Updated methods, which
 * filter them by flag and by change before they reach the agent. The agent is not owned, and agent
 * and implementation point at each other, so whichever goes first must clear the other's pointer.
 */
#include "cvn_voip/AudioEngine.h"

#include "cvn_voe/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/AudioCheckChannel.h"
#include "cvn_voip/AudioPlayer.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/VoIPException.h"

#include <algorithm>

namespace vz {

namespace {

// Null when there is no engine. Callers keep the returned pointer for the whole call, so the
// engine cannot go away halfway through it.
std::shared_ptr<VoE::Engine> voiceEngine() { return VoE::Engine::instance(); }

int32_t engineDefaultDevice(bool playout) {
    const std::shared_ptr<VoE::Engine> engine = voiceEngine();
    if (!engine) return -1;
    return playout ? engine->defaultPlayoutDevice() : engine->defaultRecordDevice();
}

int toPercent(unsigned value) {
    // Maps 0-255 to 0-100 and drops the fraction: 255 gives 100, 128 gives 50 and 127 gives 49.
    return static_cast<int>(static_cast<double>(static_cast<float>(value)) / 255.0 * 100.0);
}

// Clamped first: a percentage outside 0-100 would reach the device as more than 255 or wrap around.
unsigned fromPercent(int percent) {
    // The fraction is dropped here too: 50 becomes 127.5 and then 127, while 150 is clamped to 100
    // and gives 255.
    percent = std::clamp(percent, 0, 100);
    return static_cast<unsigned>(static_cast<double>(static_cast<float>(percent)) / 100.0 * 255.0);
}

}  // namespace

// The state behind AudioEngine. It is a separate object so that an agent can hold a pointer to it
// and unhook itself from its own destructor.
class AudioEngineImpl {
public:
    // The dispatcher's initialiser reads the session member, which works because session is
    // declared first and so is already set; the parameter has been moved from by then.
    explicit AudioEngineImpl(std::shared_ptr<VoIPSession> s)
        : session(std::move(s)), dispatcher(OLCManager::instance()->mediaDispatcherBySession(session)) {}
    ~AudioEngineImpl() {
        // Clears only this side of the link. The agent's pointer back to this object must be
        // cleared earlier, which ~AudioEngine does through detachAgent().
        releaseAgent();
        stopPlayoutCheck();
        stopRecordCheck();
        stopPlayer();
    }

    // Running checks hold their own copy of the agent pointer, so each change must reach them too,
    // or they would go on calling an agent that has gone. The agent's back pointer is left alone;
    // attach() and detachAgent() handle it.
    void setAgent(AudioEngine::Agent* value) {
        agent = value;
        if (playoutCheck) playoutCheck->setAgent(value);
        if (recordCheck) recordCheck->setAgent(value);
    }
    void releaseAgent() { setAgent(nullptr); }
    void attach(AudioEngine::Agent* value) {
        // The former agent is unhooked first. Otherwise its destructor would later call
        // releaseAgent() and drop the agent that replaced it. Attaching the same agent again
        // works, since its pointer is cleared and then set anew.
        if (agent) agent->m_engine = nullptr;
        setAgent(value);
        if (agent) agent->m_engine = this;
    }
    void detachAgent() {
        if (agent) agent->m_engine = nullptr;
        releaseAgent();
    }

    static void stopCheck(std::shared_ptr<AudioCheckChannel>& check) {
        if (!check) return;
        // Stopped explicitly instead of relying on the release, because a poll in progress may
        // hold another reference and keep the check alive a little longer.
        check->stop();
        check.reset();
    }
    void stopPlayoutCheck() { stopCheck(playoutCheck); }
    void stopRecordCheck() { stopCheck(recordCheck); }
    void stopPlayer() {
        if (!player) return;
        player->stop();
        player.reset();
    }

    // Held by the caller until the forwarded call has returned.
    std::shared_ptr<VoE::Channel> voiceChannel() const {
        // Null without a dispatcher, without an engine under number 1, or when that engine is not
        // a VoE::Channel. The lookup is repeated for each call, so no channel is kept here after
        // the dispatcher has replaced it.
        return dispatcher ? std::dynamic_pointer_cast<VoE::Channel>(dispatcher->engine(1)) : nullptr;
    }

    AudioEngine::Agent* agent = nullptr;
    std::shared_ptr<VoIPSession> session;
    std::shared_ptr<MediaDispatcher> dispatcher;
    // -1 means that no codec is set; resetActiveCodec() returns to it.
    int32_t activeCodec = -1;
    // Read once at construction, or -1 without a voice engine. Afterwards only setPlayoutDevice()
    // changes it, so a later change of the engine's default does not show here.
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
    // Raw levels last passed to the agent, the input or microphone first. -1 in both places means
    // nothing has been reported since the announcement was last switched.
    int32_t lastVolumeLevels[2] = {-1, -1};
    int32_t lastSpeechLevels[2] = {-1, -1};
    VoE::KrispAudioState lastNoiseSuppressionState;
    std::shared_ptr<AudioCheckChannel> playoutCheck;
    std::shared_ptr<AudioCheckChannel> recordCheck;
    std::shared_ptr<AudioPlayer> player;
    bool playoutEnabled = true;
    bool recordingEnabled = true;
};

AudioEngine::Agent::~Agent() {
    // An agent destroyed before the engine removes itself here, from the implementation and from
    // its running checks. The pointer is null if the engine went first or another agent took its
    // place.
    if (m_engine) m_engine->releaseAgent();
}

// Empty defaults, so an agent overrides these callbacks only if it wants them.
void AudioEngine::Agent::onActiveSpeakerUpdated(const std::map<unsigned int, int>&) {}
void AudioEngine::Agent::onAudioRingingTerminated(bool) {}
void AudioEngine::Agent::onRecordDeviceInitError(int) {}

AudioEngine::AudioEngine(std::shared_ptr<VoIPSession> session)
    : m_impl(std::make_unique<AudioEngineImpl>(std::move(session))) {}

AudioEngine::~AudioEngine() {
    m_impl->stopPlayoutCheck();
    m_impl->stopRecordCheck();
    // The agent may outlive the engine, so its back pointer is cleared before the implementation
    // is destroyed; its destructor would otherwise call into freed memory.
    m_impl->detachAgent();
}

AudioEngine::Agent* AudioEngine::agent() const { return m_impl->agent; }
void AudioEngine::setAgent(Agent* agent) { m_impl->attach(agent); }

bool AudioEngine::welcomePromptEnabled() const { return m_impl->welcomePrompt; }
void AudioEngine::enableWelcomePrompt(bool on) { m_impl->welcomePrompt = on; }
bool AudioEngine::allPromptsEnabled() const { return m_impl->allPrompts; }
bool AudioEngine::ringingToneEnabled() const { return m_impl->ringingTone; }
unsigned int AudioEngine::ringingToneTimeout() const { return m_impl->ringingToneTimeout; }

void AudioEngine::enableRingingTone(bool on, unsigned int timeout) {
    // Prompts and the ringing tone exclude each other at the moment of switching: turning the tone
    // on turns all prompts off, and turning it off turns them on again. Repeating the current
    // state leaves the prompts alone and updates only the timeout.
    if (on != m_impl->ringingTone) {
        if (m_impl->ringingTone) m_impl->allPrompts = true;
        m_impl->ringingTone = on;
        if (on) m_impl->allPrompts = false;
    }
    m_impl->ringingToneTimeout = timeout;
}

bool AudioEngine::busyToneEnabled() const { return m_impl->busyTone; }
unsigned int AudioEngine::busyToneTimeout() const { return m_impl->busyToneTimeout; }

void AudioEngine::enableBusyTone(bool on, unsigned int timeout) {
    m_impl->busyTone = on;
    m_impl->busyToneTimeout = timeout;
}

bool AudioEngine::announceSpeechLevels() const { return m_impl->announceSpeechLevels; }

void AudioEngine::enableSpeechLevelsAnnounce(bool on) {
    m_impl->announceSpeechLevels = on;
    // Forgetting the last levels makes the next report go through even if it equals the one sent
    // before the switch.
    m_impl->lastSpeechLevels[0] = m_impl->lastSpeechLevels[1] = -1;
}

bool AudioEngine::announceVolumeLevels() const { return m_impl->announceVolumeLevels; }

void AudioEngine::enableVolumeLevelsAnnounce(bool on) {
    m_impl->announceVolumeLevels = on;
    // As with speech levels, the next report after a switch always reaches the agent.
    m_impl->lastVolumeLevels[0] = m_impl->lastVolumeLevels[1] = -1;
}

void AudioEngine::enableActiveSpeakerAnnounce(bool on) {
    m_impl->announceActiveSpeaker = on;
    // The session is told as well, while the flag kept here still filters what
    // onActiveSpeakerUpdated() passes on. Without a session only the flag changes.
    if (m_impl->session) m_impl->session->enableActiveSpeakerAnnounce(on);
}

bool AudioEngine::announceNoiseSuppressionFeedback() const { return m_impl->announceNoiseSuppressionFeedback; }
bool AudioEngine::playoutEnabled() const { return m_impl->playoutEnabled; }

void AudioEngine::enablePlayout(bool on) {
    // A repeated value never reaches the channel. With no voice channel present, a new value
    // changes just the flag.
    if (on == m_impl->playoutEnabled) return;
    m_impl->playoutEnabled = on;
    if (const auto channel = m_impl->voiceChannel()) channel->enablePlayout(on);
}

bool AudioEngine::recordingEnabled() const { return m_impl->recordingEnabled; }

void AudioEngine::enableRecording(bool on) {
    if (on == m_impl->recordingEnabled) return;
    m_impl->recordingEnabled = on;
    if (const auto channel = m_impl->voiceChannel()) channel->enableRecording(on);
}

int AudioEngine::playoutDevice() const { return m_impl->playoutDevice; }

void AudioEngine::setPlayoutDevice(int index, bool automatic) {
    // Remembered even when there is no voice engine; playFile() uses it when the caller names no
    // device.
    m_impl->playoutDevice = index;
    // A playout check does not pause; the calls keep the two kinds of check alike.
    if (m_impl->playoutCheck) m_impl->playoutCheck->pause();
    if (const auto engine = voiceEngine()) engine->setPlayoutDevice(index, true, automatic);
    if (m_impl->playoutCheck) m_impl->playoutCheck->resume();
}

int AudioEngine::recordDevice() const { return m_impl->recordDevice; }

void AudioEngine::setRecordDevice(int index, bool automatic) {
    m_impl->recordDevice = index;
    // The check's recording lets go of the device while the engine switches.
    if (m_impl->recordCheck) m_impl->recordCheck->pause();
    if (const auto engine = voiceEngine()) engine->setRecordDevice(index, true, automatic);
    if (m_impl->recordCheck) m_impl->recordCheck->resume();
}

int AudioEngine::activeCodec() const { return m_impl->activeCodec; }
void AudioEngine::setActiveCodec(int codec) { m_impl->activeCodec = codec; }
void AudioEngine::resetActiveCodec() { m_impl->activeCodec = -1; }

bool AudioEngine::isStarted() const {
    const auto engine = voiceEngine();
    return engine && engine->isStarted();
}

std::vector<VoE::Device> AudioEngine::availablePlayoutDevices() const {
    const auto engine = voiceEngine();
    // Without an engine the list is empty, so checkPlayoutDevice() then rejects every index.
    return engine ? engine->playoutDevices() : std::vector<VoE::Device>();
}

std::vector<VoE::Device> AudioEngine::availableRecordDevices() const {
    const auto engine = voiceEngine();
    return engine ? engine->recordDevices() : std::vector<VoE::Device>();
}

int AudioEngine::playoutVolume() const {
    const auto engine = voiceEngine();
    // 0 stands both for a silent speaker and for a missing engine.
    return engine ? toPercent(engine->speakerVolume()) : 0;
}

int AudioEngine::recordVolume() const {
    const auto engine = voiceEngine();
    return engine ? toPercent(engine->micVolume()) : 0;
}

void AudioEngine::setPlayoutVolume(int percent) {
    if (const auto engine = voiceEngine()) engine->setSpeakerVolume(fromPercent(percent));
}

void AudioEngine::setRecordVolume(int percent) {
    if (const auto engine = voiceEngine()) engine->setMicVolume(fromPercent(percent));
}

void AudioEngine::setSoundSharingDeviceName(const std::string& name) {
    if (const auto engine = voiceEngine()) engine->setSoundSharingDeviceName(name);
}

namespace {

VoE::VQEConfig currentVQE() {
    const auto engine = voiceEngine();
    // Without an engine the status getters report the values of a default-constructed
    // configuration.
    return engine ? engine->getVQEConfig() : VoE::VQEConfig();
}

// Reads the whole configuration, lets the caller alter its part and writes everything back, so
// that setting noise suppression, for example, keeps the gain and echo settings. The change runs
// before this returns, which is why callers may capture their arguments by reference. Without an
// engine it is not run at all.
template <class Change>
void changeVQE(Change change) {
    const auto engine = voiceEngine();
    if (!engine) return;
    VoE::VQEConfig config = engine->getVQEConfig();
    change(config);
    engine->setVQEConfig(config);
}

}  // namespace

void AudioEngine::getNsStatus(bool& enabled, VoE::VQEConfig::NsLevel& level) const {
    const VoE::VQEConfig config = currentVQE();
    enabled = config.ns_enabled;
    level = config.ns_level;
}

void AudioEngine::getAgcStatus(bool& enabled, VoE::VQEConfig::AgcMode& mode) const {
    const VoE::VQEConfig config = currentVQE();
    enabled = config.agc_enabled;
    mode = config.agc_mode;
}

void AudioEngine::getEcStatus(bool& enabled, VoE::VQEConfig::EcMode& mode) const {
    const VoE::VQEConfig config = currentVQE();
    enabled = config.ec_enabled;
    mode = config.ec_mode;
}

void AudioEngine::setNsStatus(bool enabled, VoE::VQEConfig::NsLevel level) {
    changeVQE([&](VoE::VQEConfig& config) {
        config.ns_enabled = enabled;
        config.ns_level = level;
    });
}

void AudioEngine::setAgcStatus(bool enabled, VoE::VQEConfig::AgcMode mode) {
    changeVQE([&](VoE::VQEConfig& config) {
        config.agc_enabled = enabled;
        config.agc_mode = mode;
    });
}

void AudioEngine::setEcStatus(bool enabled, VoE::VQEConfig::EcMode mode) {
    changeVQE([&](VoE::VQEConfig& config) {
        config.ec_enabled = enabled;
        config.ec_mode = mode;
    });
}

void AudioEngine::checkPlayoutDevice(int index) {
    const std::vector<VoE::Device> devices = availablePlayoutDevices();
    // Tested before the former check is stopped, so a bad index raises and leaves a running check
    // untouched. With two devices, 0 and 1 pass. The sign is tested first because a negative index
    // would turn into a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= devices.size())
        throw VoIPException("Playout device is out of range");
    m_impl->stopPlayoutCheck();
    // The check must be owned by a shared pointer, since its timer takes a weak reference from
    // shared_from_this().
    m_impl->playoutCheck = std::make_shared<AudioCheckChannel>();
    // Set before the check starts: checkPlayoutDevice() carries over the agent it finds.
    m_impl->playoutCheck->setAgent(m_impl->agent);
    m_impl->playoutCheck->checkPlayoutDevice(index);
}

void AudioEngine::checkRecordDevice(int index) {
    const std::vector<VoE::Device> devices = availableRecordDevices();
    if (index < 0 || static_cast<size_t>(index) >= devices.size()) throw VoIPException("Record device is out of range");
    // Only the former record check ends. A playout check is a separate object and may run at the
    // same time.
    m_impl->stopRecordCheck();
    m_impl->recordCheck = std::make_shared<AudioCheckChannel>();
    m_impl->recordCheck->setAgent(m_impl->agent);
    m_impl->recordCheck->checkRecordDevice(index);
}

void AudioEngine::stopPlayoutDeviceCheck() { m_impl->stopPlayoutCheck(); }
void AudioEngine::stopRecordDeviceCheck() { m_impl->stopRecordCheck(); }

void AudioEngine::playFile(const std::string& path, int device, bool loop, float volume) {
    // The former file stops in any case, so an empty path amounts to stopPlayingFile().
    m_impl->stopPlayer();
    if (path.empty()) return;
    m_impl->player = std::make_shared<AudioPlayer>();
    // A negative device selects the remembered playout device, which may itself be -1 if no engine
    // existed at construction.
    if (device < 0) device = m_impl->playoutDevice;
    m_impl->player->playFile(device, path, loop, volume, true);
}

void AudioEngine::stopPlayingFile() { m_impl->stopPlayer(); }

void AudioEngine::restartAudioDevices() {
    if (const auto channel = m_impl->voiceChannel()) channel->restartAudioDevices();
}

bool AudioEngine::setSoundSharingEnabled(bool enabled) {
    const auto channel = m_impl->voiceChannel();
    // False means either that there is no voice channel or that the channel returned false; the
    // caller cannot tell which.
    return channel && channel->setSoundSharingEnabled(enabled);
}

bool AudioEngine::setSoundSharingPaused(bool paused) {
    const auto channel = m_impl->voiceChannel();
    return channel && channel->setSoundSharingPaused(paused);
}

bool AudioEngine::isSoundSharingEnabled() const {
    const auto channel = m_impl->voiceChannel();
    return channel && channel->isSoundSharingEnabled();
}

bool AudioEngine::isSoundSharingPaused() const {
    const auto channel = m_impl->voiceChannel();
    return channel && channel->isSoundSharingPaused();
}

bool AudioEngine::setSoftMuteMode(unsigned int mode) {
    const auto channel = m_impl->voiceChannel();
    return channel && channel->setSoftMuteMode(mode);
}

unsigned int AudioEngine::getSoftMuteMode() const {
    const auto channel = m_impl->voiceChannel();
    // 0 is also the answer when there is no voice channel.
    return channel ? channel->getSoftMuteMode() : 0;
}

void AudioEngine::onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels) {
    // Each speaker is reported on its own first, then the whole map in one call: the levels {18:
    // 3, 20: 0} lead to two single calls and one with the map. An empty map leads to none.
    if (!m_impl->agent || !m_impl->announceActiveSpeaker) return;
    for (const auto& [speaker, level] : levels) {
        // The agent may detach itself from inside a callback.
        if (!m_impl->agent) return;
        m_impl->agent->onActiveSpeakerUpdated(speaker, static_cast<unsigned int>(level));
    }
    if (!levels.empty() && m_impl->agent) m_impl->agent->onActiveSpeakerUpdated(levels);
}

void AudioEngine::onSpeechLevelsUpdated(unsigned int input, unsigned int output) {
    if (!m_impl->agent || !m_impl->announceSpeechLevels) return;
    int32_t(&last)[2] = m_impl->lastSpeechLevels;
    const bool fresh = last[0] < 0 && last[1] < 0;
    // Only a change in either level is passed on: after (3, 7) a second (3, 7) is dropped, while
    // (3, 8) goes through.
    if (!fresh && last[0] == static_cast<int32_t>(input) && last[1] == static_cast<int32_t>(output)) return;
    // Stored before the callback, so if the agent switches the announcement from inside it, the
    // reset to -1 is not overwritten.
    last[0] = static_cast<int32_t>(input);
    last[1] = static_cast<int32_t>(output);
    m_impl->agent->onSpeechLevelsUpdated(input, output);
}

void AudioEngine::onVolumeLevelsUpdated(unsigned int microphone, unsigned int speaker) {
    if (!m_impl->agent || !m_impl->announceVolumeLevels) return;
    int32_t(&last)[2] = m_impl->lastVolumeLevels;
    const bool fresh = last[0] < 0 && last[1] < 0;
    // The comparison uses the raw 0-255 values, not the percentages, so a step from 126 to 127 is
    // reported although both come out as 49.
    if (!fresh && last[0] == static_cast<int32_t>(microphone) && last[1] == static_cast<int32_t>(speaker)) return;
    last[0] = static_cast<int32_t>(microphone);
    last[1] = static_cast<int32_t>(speaker);
    const auto percent = [](unsigned value) { return static_cast<int>(value / 255.0 * 100.0); };
    m_impl->agent->onVolumeLevelsUpdated(percent(microphone), percent(speaker));
}

void AudioEngine::onKrispStateUpdated(const VoE::KrispAudioState& state) {
    if (!m_impl->agent || !m_impl->announceNoiseSuppressionFeedback) return;
    // A state equal to the last one passed on is dropped. The agent gets the voice and noise flags
    // as two separate arguments.
    if (state == m_impl->lastNoiseSuppressionState) return;
    m_impl->agent->onNoiseSuppressionFeedback(state.voiceDetected, state.noiseDetected);
    m_impl->lastNoiseSuppressionState = state;
}

}  // namespace vz
