/*
 * Carries out a meeting's audio calls by handing them to one of three targets: the locked session
 * for call state such as mute and hold, the voice engine proxy for volumes, selected devices and
 * sound processing, and the configuration for device lists and defaults. Each method looks its
 * target up afresh and caches nothing. Without a target, commands do nothing and queries return a
 * fixed fallback: false, 0, -1 or a default-built device. Where a method traces, it does so before
 * the lookup, so the request is traced even when there is no session to take it.
 */
#include "features/MeetingVoIPFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"

#include <utility>

namespace rz::meeting {

// The session proxy must not be null, since the methods below dereference m_pSession without a
// test. The tag is moved on, which saves a second copy of the string.
MeetingVoIPFeatureImpl::MeetingVoIPFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingVoIPFeature>(session, std::move(tag)) {}

// Defaulted here and not in the header, so the destructor's code is generated in this one
// translation unit.
MeetingVoIPFeatureImpl::~MeetingVoIPFeatureImpl() = default;

// Locks the session and pairs it with the accessor that yields its voice engine proxy. Callers
// have to test the result before they use the arrow operator. Since it is built again for each
// request, a method works with the session that can be locked at that moment.
EngineRef<VoiceEngineProxy> MeetingVoIPFeatureImpl::voiceEngine() const {
    return EngineRef<VoiceEngineProxy>(m_pSession->lockSession(), &MeetingClientSession::voiceEngineProxy);
}

// True means that there was a session and startAudioCall() was called on it. It doesn't tell
// whether the audio call came up; isVoIPCallActive() asks for that.
bool MeetingVoIPFeatureImpl::start() {
    trace("start");
    // The local shared pointer keeps the session alive until the method returns, even if its other
    // owners let go of it meanwhile.
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    s->startAudioCall();
    return true;
}

// False means that there was no session to ask, not that no audio call was running.
bool MeetingVoIPFeatureImpl::stop() {
    trace("stop");
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    s->stopAudioCall();
    return true;
}

void MeetingVoIPFeatureImpl::setVoiceEngineActivated(bool activated) {
    trace("setVoiceEngineActivated", activated);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setVoiceEngineActivated(activated);
}

// False stands both for an engine that isn't activated and for having no engine at all.
bool MeetingVoIPFeatureImpl::getVoiceEngineActivated() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->getVoiceEngineActivated();
}

// The fallback 0 is also a possible reading, so a caller can't tell from the number alone whether
// an engine answered.
int MeetingVoIPFeatureImpl::getPlayoutVolume() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return 0;
    return e->getPlayoutVolume();
}

// Hands the volume on unchanged, with no clamping at this level. Unlike the device setters, the
// volume setters leave no trace line.
void MeetingVoIPFeatureImpl::setPlayoutVolume(int volume) {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setPlayoutVolume(volume);
}

int MeetingVoIPFeatureImpl::getRecordVolume() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return 0;
    return e->getRecordVolume();
}

void MeetingVoIPFeatureImpl::setRecordVolume(int volume) {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setRecordVolume(volume);
}

// Reads the configuration and not the voice engine, so it doesn't depend on voiceEngine(). The
// fallback is -1 because 0 would look like the first device.
int MeetingVoIPFeatureImpl::getDefaultPlayoutDevice() const {
    const MeetingConfiguration* c = configuration();
    if (!c) return -1;
    return c->getDefaultPlayoutDevice();
}

// With no configuration the count is 0, so a loop over the devices simply doesn't run.
size_t MeetingVoIPFeatureImpl::getNumberOfPlayoutDevices() const {
    const MeetingConfiguration* c = configuration();
    if (!c) return 0;
    return c->getNumberOfPlayoutDevices();
}

// Hands the index on without comparing it with the count here. A default-built device comes back
// when there is no configuration, so a returned object alone is no proof that a device was found.
vz::VoE::Device MeetingVoIPFeatureImpl::getPlayoutDeviceAtIndex(size_t index) const {
    const MeetingConfiguration* c = configuration();
    if (!c) return vz::VoE::Device();
    return c->getPlayoutDeviceAtIndex(index);
}

// Works like its playout counterpart: the configuration answers, and -1 means that there was none
// to ask.
int MeetingVoIPFeatureImpl::getDefaultRecordDevice() const {
    const MeetingConfiguration* c = configuration();
    if (!c) return -1;
    return c->getDefaultRecordDevice();
}

size_t MeetingVoIPFeatureImpl::getNumberOfRecordDevices() const {
    const MeetingConfiguration* c = configuration();
    if (!c) return 0;
    return c->getNumberOfRecordDevices();
}

vz::VoE::Device MeetingVoIPFeatureImpl::getRecordDeviceAtIndex(size_t index) const {
    const MeetingConfiguration* c = configuration();
    if (!c) return vz::VoE::Device();
    return c->getRecordDeviceAtIndex(index);
}

// Asks the engine for the device in use, whereas getDefaultPlayoutDevice() asks the configuration
// for the default. The two can differ, and -1 here means that no engine was there to answer.
int MeetingVoIPFeatureImpl::getPlayoutDevice() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return -1;
    return e->getPlayoutDevice();
}

// The interface counts devices in size_t while the proxy is handed an int, hence the cast; index 2
// arrives as 2. An int -1 passed in turns into the largest size_t and casts back to -1 on the
// usual platforms, so the proxy sees -1 again.
void MeetingVoIPFeatureImpl::setPlayoutDevice(size_t index) {
    trace("setPlayoutDevice", index);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setPlayoutDevice(static_cast<int>(index));
}

// Both identifiers go to the engine in one call. This level doesn't look at either of them, so the
// choice between the first and the fallback isn't made here.
void MeetingVoIPFeatureImpl::setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    trace("setPlayoutDeviceByGuid", guid, fallbackGuid);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setPlayoutDeviceByGuid(guid, fallbackGuid);
}

void MeetingVoIPFeatureImpl::setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) {
    trace("setPlayoutDeviceByName", name, fallbackName);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setPlayoutDeviceByName(name, fallbackName);
}

// As for playout, -1 means that no engine could be asked.
int MeetingVoIPFeatureImpl::getRecordDevice() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return -1;
    return e->getRecordDevice();
}

// Same conversion from size_t to int as in setPlayoutDevice().
void MeetingVoIPFeatureImpl::setRecordDevice(size_t index) {
    trace("setRecordDevice", index);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setRecordDevice(static_cast<int>(index));
}

void MeetingVoIPFeatureImpl::setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    trace("setRecordDeviceByGuid", guid, fallbackGuid);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setRecordDeviceByGuid(guid, fallbackGuid);
}

void MeetingVoIPFeatureImpl::setRecordDeviceByName(const std::string& name, const std::string& fallbackName) {
    trace("setRecordDeviceByName", name, fallbackName);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setRecordDeviceByName(name, fallbackName);
}

// Takes an int, so the index reaches the proxy without the cast that setPlayoutDevice() needs. End
// the check with stopPlayoutDevicesCheck() or stopDevicesCheck().
void MeetingVoIPFeatureImpl::checkPlayoutDevice(int index) {
    trace("checkPlayoutDevice", index);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->checkPlayoutDevice(index);
}

void MeetingVoIPFeatureImpl::checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    trace("checkPlayoutDeviceByGuid", guid, fallbackGuid);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->checkPlayoutDeviceByGuid(guid, fallbackGuid);
}

void MeetingVoIPFeatureImpl::checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) {
    trace("checkPlayoutDeviceByName", name, fallbackName);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->checkPlayoutDeviceByName(name, fallbackName);
}

// The record counterpart of checkPlayoutDevice(); stopRecordDevicesCheck() or stopDevicesCheck()
// ends it.
void MeetingVoIPFeatureImpl::checkRecordDevice(int index) {
    trace("checkRecordDevice", index);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->checkRecordDevice(index);
}

void MeetingVoIPFeatureImpl::checkRecordDeviceByName(const std::string& name, const std::string& fallbackName) {
    trace("checkRecordDeviceByName", name, fallbackName);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->checkRecordDeviceByName(name, fallbackName);
}

void MeetingVoIPFeatureImpl::checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) {
    trace("checkRecordDeviceByGuid", guid, fallbackGuid);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->checkRecordDeviceByGuid(guid, fallbackGuid);
}

// Ends both checks through a single engine reference, playout first and then record. Calling the
// two separate methods instead would look the engine up twice, so the session could go away
// between them, and would trace two more lines.
void MeetingVoIPFeatureImpl::stopDevicesCheck() {
    trace("stopDevicesCheck");
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return;
    e->stopPlayoutDevicesCheck();
    e->stopRecordDevicesCheck();
}

void MeetingVoIPFeatureImpl::stopPlayoutDevicesCheck() {
    trace("stopPlayoutDevicesCheck");
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->stopPlayoutDevicesCheck();
}

void MeetingVoIPFeatureImpl::stopRecordDevicesCheck() {
    trace("stopRecordDevicesCheck");
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->stopRecordDevicesCheck();
}

void MeetingVoIPFeatureImpl::restartAudioDevices() {
    trace("restartAudioDevices");
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->restartAudioDevices();
}

void MeetingVoIPFeatureImpl::setSoundSharingDeviceName(const std::string& name) {
    trace("setSoundSharingDeviceName", name);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->setSoundSharingDeviceName(name);
}

// The result is the proxy's own answer, or false without an engine, so false alone doesn't tell
// which of the two happened.
bool MeetingVoIPFeatureImpl::setSoundSharingEnabled(bool enabled) {
    trace("setSoundSharingEnabled", enabled);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->setSoundSharingEnabled(enabled);
}

// False also covers the case of no engine, so it doesn't prove that sharing was switched off.
bool MeetingVoIPFeatureImpl::isSoundSharingEnabled() {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->isSoundSharingEnabled();
}

bool MeetingVoIPFeatureImpl::setSoundSharingPaused(bool paused) {
    trace("setSoundSharingPaused", paused);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->setSoundSharingPaused(paused);
}

bool MeetingVoIPFeatureImpl::isSoundSharingPaused() {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->isSoundSharingPaused();
}

// The mode is passed on as a plain number with no range check at this level; the proxy's answer
// tells whether the call succeeded.
bool MeetingVoIPFeatureImpl::setSoftMuteMode(unsigned mode) {
    trace("setSoftMuteMode", mode);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->setSoftMuteMode(mode);
}

// 0 is the fallback as well as a value that the proxy may return.
unsigned MeetingVoIPFeatureImpl::getSoftMuteMode() {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return 0;
    return e->getSoftMuteMode();
}

// Passes all four arguments on unchanged and returns nothing, so a caller doesn't learn here
// whether the file could be played. Neither this method nor stopPlayingFile() traces.
void MeetingVoIPFeatureImpl::playFile(const std::string& path, int device, bool loop, float volumeScaling) {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->playFile(path, device, loop, volumeScaling);
}

void MeetingVoIPFeatureImpl::stopPlayingFile() {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->stopPlayingFile();
}

bool MeetingVoIPFeatureImpl::playoutEnabled() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->playoutEnabled();
}

// Not traced, and without an engine the request is dropped and not remembered for later. The same
// holds for enableRecording().
void MeetingVoIPFeatureImpl::enablePlayout(bool enable) {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->enablePlayout(enable);
}

bool MeetingVoIPFeatureImpl::recordingEnabled() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->recordingEnabled();
}

void MeetingVoIPFeatureImpl::enableRecording(bool enable) {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->enableRecording(enable);
}

// The switch and the mode travel in one call, so a caller that turns the feature off still has to
// name a mode.
void MeetingVoIPFeatureImpl::enableAutomaticGainControl(bool enabled, vz::VoE::VQEConfig::AgcMode mode) {
    trace("enableAutomaticGainControl", enabled, mode);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->enableAutomaticGainControl(enabled, mode);
}

void MeetingVoIPFeatureImpl::enableNoiseSuppression(bool enabled, vz::VoE::VQEConfig::NsLevel level) {
    trace("enableNoiseSuppression", enabled, level);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->enableNoiseSuppression(enabled, level);
}

void MeetingVoIPFeatureImpl::enableEchoCancellation(bool enabled, vz::VoE::VQEConfig::EcMode mode) {
    trace("enableEchoCancellation", enabled, mode);
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (e) e->enableEchoCancellation(enabled, mode);
}

bool MeetingVoIPFeatureImpl::isAutomaticGainControlEnabled() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->isAutomaticGainControlEnabled();
}

// False means either switched off or no engine. getNoiseSuppressionStatus() can tell the two
// apart, since its return value is separate from the setting.
bool MeetingVoIPFeatureImpl::isNoiseSuppressionEnabled() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->isNoiseSuppressionEnabled();
}

bool MeetingVoIPFeatureImpl::getAutomaticGainControlStatus(bool& enabled, vz::VoE::VQEConfig::AgcMode& mode) const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->getAutomaticReceiveGainControlStatus(enabled, mode);
}

// Without an engine it returns false and leaves both output arguments untouched, so a caller
// should check the result before it reads them.
bool MeetingVoIPFeatureImpl::getNoiseSuppressionStatus(bool& enabled, vz::VoE::VQEConfig::NsLevel& level) const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->getNoiseSuppressionStatus(enabled, level);
}

// This class has no plain yes-or-no query for echo cancellation, so the setting is read through
// the enabled argument here. Both arguments stay as they were when there is no engine.
bool MeetingVoIPFeatureImpl::getEchoCancellationStatus(bool& enabled, vz::VoE::VQEConfig::EcMode& mode) const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->getEchoCancellationStatus(enabled, mode);
}

// Asks the session and not the voice engine, as start() and stop() do, because the session runs
// the audio call.
bool MeetingVoIPFeatureImpl::isVoIPCallActive() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isVoIPCallActive();
}

// A separate question from isClientMuted(): each goes to its own session method, so don't replace
// one with the other. False can also mean that there is no session.
bool MeetingVoIPFeatureImpl::isVoIPCallMuted() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isVoIPCallMuted();
}

// Takes no target state, so a caller that wants a certain one has to look at isClientMuted()
// first. With no session nothing is toggled.
void MeetingVoIPFeatureImpl::toggleClientMute() {
    trace("toggleClientMute");
    // The pointer declared in the condition holds the session for the length of the call and lets
    // it go at the end of the statement.
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->toggleClientMute();
}

bool MeetingVoIPFeatureImpl::isClientMuted() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isClientMuted();
}

// Works like toggleClientMute(), with isClientOnHold() as the matching query.
void MeetingVoIPFeatureImpl::toggleClientHold() {
    trace("toggleClientHold");
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->toggleClientHold();
}

bool MeetingVoIPFeatureImpl::isClientOnHold() {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isClientOnHold();
}

void MeetingVoIPFeatureImpl::sendDTMFCommand(const std::string& command) {
    trace("sendDTMFCommand", command);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->sendDTMFCommand(command);
}

void MeetingVoIPFeatureImpl::setWelcomePromptEnabled(bool enabled) {
    trace("setWelcomePromptEnabled", enabled);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->setWelcomePromtEnabled(enabled);
}

// Needs an engine that can be reached and that reports itself started; if either is missing the
// answer is false.
bool MeetingVoIPFeatureImpl::isAudioEngineStarted() const {
    const EngineRef<VoiceEngineProxy> e = voiceEngine();
    if (!e) return false;
    return e->isStarted();
}

// Returns nothing, so the bundle isn't handed back to the caller here, while restoreBundle() takes
// one as text.
void MeetingVoIPFeatureImpl::saveBundle() {
    trace("saveBundle");
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->saveBundle();
}

void MeetingVoIPFeatureImpl::restoreBundle(const std::string& bundle) {
    trace("restoreBundle", bundle);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->restoreBundle(bundle);
}

}  // namespace rz::meeting
