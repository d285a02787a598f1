// The meeting client's pass-through to the voice engine of its VoIP client and to the VoIP service.
#include "MeetingClient.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/VoIPService.h"

namespace rz {

// Under the shared VoIP-client lock, which keeps cleanupClient from releasing the engine during the call.
template <class Result, class Call>
Result MeetingClient::withAudioEngine(Result none, Call call) const {
    // Taken before m_pVoIPClient is read and held until call returns, so the pointer test and the
    // engine call see the same client. Readers share the lock, but call must not wait for anyone
    // who needs it exclusively, or both would block.
    Utils::ReadLock lock(m_xVoIPClientMutex);
    vz::AudioEngine* engine = m_pVoIPClient ? m_pVoIPClient->audioEngine() : nullptr;
    // Result is deduced from none, so the literal the caller passes picks the type: false gives
    // bool, 0u gives unsigned. The same value comes back when there is no VoIP client and when the
    // client has no engine.
    return engine ? call(*engine) : none;
}

template <class Call>
void MeetingClient::withAudioEngine(Call call) const {
    // Same locking for calls without a result; with no engine the call is skipped and the caller
    // is not told.
    Utils::ReadLock lock(m_xVoIPClientMutex);
    if (vz::AudioEngine* engine = m_pVoIPClient ? m_pVoIPClient->audioEngine() : nullptr) call(*engine);
}

// The switches, volumes and devices are set without holding the lock over the engine call; the copied client keeps
// the engine alive meanwhile.
template <class Call>
void MeetingClient::withAudioEngineUnlocked(Call call) const {
    // The engine pointer is only borrowed from this client, so the shared pointer has to stay a
    // named local that lives until call has returned.
    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    if (vz::AudioEngine* engine = client ? client->audioEngine() : nullptr) call(*engine);
}

// Goes to the VoIP service and not to the client's engine, so it needs neither the lock nor a VoIP
// client.
void MeetingClient::setVoiceEngineActivated(bool activated) {
    vz::VoIPService::instance()->setVoiceEngineActivated(activated);
}

bool MeetingClient::getVoiceEngineActivated() const { return vz::VoIPService::instance()->isVoiceEngineActivated(); }

void MeetingClient::stopPlayingFile() {
    withAudioEngine([](vz::AudioEngine& e) { e.stopPlayingFile(); });
}

// False means either that playout is off or that there is no engine to ask.
bool MeetingClient::playoutEnabled() const {
    return withAudioEngine(false, [](vz::AudioEngine& e) { return e.playoutEnabled(); });
}

void MeetingClient::enablePlayout(bool enable) {
    // Capturing by reference is enough here and below, because the helper runs the lambda before
    // it returns.
    withAudioEngineUnlocked([&](vz::AudioEngine& e) { e.enablePlayout(enable); });
}

bool MeetingClient::recordingEnabled() const {
    return withAudioEngine(false, [](vz::AudioEngine& e) { return e.recordingEnabled(); });
}

void MeetingClient::enableRecording(bool enable) {
    withAudioEngineUnlocked([&](vz::AudioEngine& e) { e.enableRecording(enable); });
}

int MeetingClient::playoutVolume() const {
    return withAudioEngine(0, [](vz::AudioEngine& e) { return e.playoutVolume(); });
}

void MeetingClient::setPlayoutVolume(int volume) {
    withAudioEngineUnlocked([&](vz::AudioEngine& e) { e.setPlayoutVolume(volume); });
}

int MeetingClient::recordVolume() const {
    return withAudioEngine(0, [](vz::AudioEngine& e) { return e.recordVolume(); });
}

void MeetingClient::setRecordVolume(int volume) {
    withAudioEngineUnlocked([&](vz::AudioEngine& e) { e.setRecordVolume(volume); });
}

// Without an engine this gives 0, the same value as device index 0.
int MeetingClient::playoutDevice() const {
    return withAudioEngine(0, [](vz::AudioEngine& e) { return e.playoutDevice(); });
}

void MeetingClient::setPlayoutDevice(int index) {
    withAudioEngineUnlocked([&](vz::AudioEngine& e) { e.setPlayoutDevice(index, false); });
    // Told on the calling thread once the engine call has returned. The index is the one asked
    // for, not one read back from the engine.
    getVoIPNotificationsDelegate()->voipPlayoutDeviceChanged(index);
}

// Answered by the service, so it works before a VoIP client exists, unlike playoutDevice.
int MeetingClient::defaultPlayoutDevice() const { return vz::VoIPService::instance()->defaultPlayoutDevice(); }

int MeetingClient::recordDevice() const {
    return withAudioEngine(0, [](vz::AudioEngine& e) { return e.recordDevice(); });
}

void MeetingClient::setRecordDevice(int index) {
    withAudioEngineUnlocked([&](vz::AudioEngine& e) { e.setRecordDevice(index, false); });
    // Same order as for playout: the engine first, then the delegate, with the requested index.
    getVoIPNotificationsDelegate()->voipRecordDeviceChanged(index);
}

int MeetingClient::defaultRecordDevice() const { return vz::VoIPService::instance()->defaultRecordDevice(); }

// An empty list stands both for no devices and for no engine.
std::vector<vz::VoE::Device> MeetingClient::availablePlayoutDevices() {
    return withAudioEngine(std::vector<vz::VoE::Device>(),
                           [](vz::AudioEngine& e) { return e.availablePlayoutDevices(); });
}

std::vector<vz::VoE::Device> MeetingClient::availableRecordDevices() {
    return withAudioEngine(std::vector<vz::VoE::Device>(),
                           [](vz::AudioEngine& e) { return e.availableRecordDevices(); });
}

// Unlike the device setters, the checks keep the shared lock during the engine call, so
// cleanupClient has to wait for them.
void MeetingClient::checkPlayoutDevice(int index) {
    withAudioEngine([index](vz::AudioEngine& e) { e.checkPlayoutDevice(index); });
}

void MeetingClient::checkRecordDevice(int index) {
    withAudioEngine([index](vz::AudioEngine& e) { e.checkRecordDevice(index); });
}

void MeetingClient::stopPlayoutDevicesCheck() {
    withAudioEngine([](vz::AudioEngine& e) { e.stopPlayoutDeviceCheck(); });
}

void MeetingClient::stopRecordDevicesCheck() {
    withAudioEngine([](vz::AudioEngine& e) { e.stopRecordDeviceCheck(); });
}

// Looks the engine up afresh. When it follows a device change, as in selectDevice, the two calls
// are separate steps, and a client released in between makes this one do nothing.
void MeetingClient::restartAudioDevices() {
    withAudioEngine([](vz::AudioEngine& e) { e.restartAudioDevices(); });
}

void MeetingClient::setSoundSharingDeviceName(const std::string& name) {
    withAudioEngine([&name](vz::AudioEngine& e) { e.setSoundSharingDeviceName(name); });
}

// Passes on the engine's own answer; false also covers the case without an engine.
bool MeetingClient::setSoundSharingEnabled(bool enabled) {
    return withAudioEngine(false, [enabled](vz::AudioEngine& e) { return e.setSoundSharingEnabled(enabled); });
}

bool MeetingClient::isSoundSharingEnabled() const {
    return withAudioEngine(false, [](vz::AudioEngine& e) { return e.isSoundSharingEnabled(); });
}

bool MeetingClient::setSoundSharingPaused(bool paused) {
    return withAudioEngine(false, [paused](vz::AudioEngine& e) { return e.setSoundSharingPaused(paused); });
}

bool MeetingClient::isSoundSharingPaused() const {
    return withAudioEngine(false, [](vz::AudioEngine& e) { return e.isSoundSharingPaused(); });
}

bool MeetingClient::setSoftMuteMode(unsigned mode) {
    return withAudioEngine(false, [mode](vz::AudioEngine& e) { return e.setSoftMuteMode(mode); });
}

unsigned MeetingClient::getSoftMuteMode() {
    // The fallback has to be 0u and not 0, so that Result becomes unsigned like the return type.
    return withAudioEngine(0u, [](vz::AudioEngine& e) { return e.getSoftMuteMode(); });
}

void MeetingClient::playFile(const std::string& file, int device, bool loop, float volume) {
    withAudioEngine([&](vz::AudioEngine& e) { e.playFile(file, device, loop, volume); });
}

// Writes the two outputs only when there is an engine. Callers must set them beforehand, as
// VoiceEngineProxy does with false and level 0, or they may read uninitialised values.
void MeetingClient::getNsStatus(bool& enabled, vz::VoE::VQEConfig::NsLevel& level) {
    withAudioEngine([&](vz::AudioEngine& e) { e.getNsStatus(enabled, level); });
}

void MeetingClient::setNsStatus(bool enabled, vz::VoE::VQEConfig::NsLevel level) {
    withAudioEngine([&](vz::AudioEngine& e) { e.setNsStatus(enabled, level); });
}

// As with getNsStatus, the outputs keep the caller's values when no engine is present.
void MeetingClient::getAgcStatus(bool& enabled, vz::VoE::VQEConfig::AgcMode& mode) {
    withAudioEngine([&](vz::AudioEngine& e) { e.getAgcStatus(enabled, mode); });
}

void MeetingClient::setAgcStatus(bool enabled, vz::VoE::VQEConfig::AgcMode mode) {
    withAudioEngine([&](vz::AudioEngine& e) { e.setAgcStatus(enabled, mode); });
}

// The same rule again: no engine, no write to enabled or mode.
void MeetingClient::getEcStatus(bool& enabled, vz::VoE::VQEConfig::EcMode& mode) {
    withAudioEngine([&](vz::AudioEngine& e) { e.getEcStatus(enabled, mode); });
}

void MeetingClient::setEcStatus(bool enabled, vz::VoE::VQEConfig::EcMode mode) {
    withAudioEngine([&](vz::AudioEngine& e) { e.setEcStatus(enabled, mode); });
}

}  // namespace rz
