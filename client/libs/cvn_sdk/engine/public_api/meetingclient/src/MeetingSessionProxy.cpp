/*
 * Forwards calls to an SDK session that is held only weakly, so each call locks the pointer for
 * its own length and gives a neutral answer once the session has gone. Feature objects are built
 * on first request and kept in a map under m_mutex, and the typed accessors cast what that map
 * holds. The active-speaker manager is also built on demand, on top of the attendee feature.
 * Starting a call closes the previous one first unless the session retains calls, and closing
 * resets the speaker manager and tells the features before it stops the session.
 */
#include "MeetingSessionProxy.h"

#include "ActiveSpeakerManagerImpl.h"
#include "FuncArgs.h"
#include "MeetingFeatureImpl.h"
#include "features/DialoutFeatureImpl.h"
#include "features/MeetingAdvancedCallFeatureImpl.h"
#include "features/MeetingAttendeeFeatureImpl.h"
#include "features/MeetingBroadcastFeatureImpl.h"
#include "features/MeetingChatFeatureImpl.h"
#include "features/MeetingScreenSharingFeatureImpl.h"
#include "features/MeetingVideoFeatureImpl.h"
#include "features/MeetingVoIPFeatureImpl.h"
#include "features/RawRTMessagesFeatureImpl.h"
#include "features/SoftphoneRecordingFeatureImpl.h"
#include "features/SubConferenceFeatureImpl.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include <exception>
#include <mutex>
#include <utility>

namespace rz::meeting {

namespace {

// Puts the class tag in front of the entries, so the methods below give just their name and
// arguments.
template <class... Args>
void traceSession(const char* name, const Args&... args) {
    dump::trace(MeetingSessionProxy::kTag, name, args...);
}

// The locked pointer keeps the session alive until work returns, even if its owner lets go
// meanwhile. R is deduced from the fallback alone and the result of work is converted to it, so
// the fallback must have the full return type. A plain 0 would make R an int and could cut a
// 64-bit number.
template <class R, class Work>
R callSession(const boost::weak_ptr<MeetingClientSession>& weak, R fallback, Work&& work) {
    if (const boost::shared_ptr<MeetingClientSession> s = weak.lock()) return work(*s);
    return fallback;
}

// The overload for calls without an answer: with the session gone, the work is silently dropped.
template <class Work>
void callSession(const boost::weak_ptr<MeetingClientSession>& weak, Work&& work) {
    if (const boost::shared_ptr<MeetingClientSession> s = weak.lock()) work(*s);
}

// Called by requestFeature with m_mutex held, so the constructors run under that lock. The switch
// has no default: a value outside the listed types leaves it and yields an empty pointer. A new
// feature type needs a case here as well as an accessor.
boost::shared_ptr<MeetingFeature> makeFeature(MeetingFeatureType type, MeetingSessionProxy* proxy) {
    switch (type) {
        case MeetingFeatureType::VoIP:
            return boost::make_shared<MeetingVoIPFeatureImpl>(proxy, "[SDK][API][VoIP]");
        case MeetingFeatureType::ScreenSharing:
            return boost::make_shared<MeetingScreenSharingFeatureImpl>(proxy, "[SDK][API][ScreenSharing]");
        case MeetingFeatureType::Video:
            return boost::make_shared<MeetingVideoFeatureImpl>(proxy, "[SDK][API][Video]");
        case MeetingFeatureType::Chat:
            return boost::make_shared<MeetingChatFeatureImpl>(proxy, "[SDK][API][Chat]");
        case MeetingFeatureType::Attendee:
            return boost::make_shared<MeetingAttendeeFeatureImpl>(proxy, "[SDK][API][Attendee]");
        case MeetingFeatureType::Broadcast:
            return boost::make_shared<MeetingBroadcastFeatureImpl>(proxy);
        case MeetingFeatureType::RawRTMessages:
            return boost::make_shared<RawRTMessagesFeatureImpl>(proxy);
        case MeetingFeatureType::Dialout:
            return boost::make_shared<DialoutFeatureImpl>(proxy);
        case MeetingFeatureType::SoftphoneRecording:
            return boost::make_shared<SoftphoneRecordingFeatureImpl>(proxy, "[SDK][API][SPRec]");
        case MeetingFeatureType::SubConference:
            return boost::make_shared<SubConferenceFeatureImpl>(proxy, "[SDK][API][Rooms]");
        case MeetingFeatureType::AdvancedCall:
            return boost::make_shared<MeetingAdvancedCallFeatureImpl>(proxy);
    }
    return {};
}

}  // namespace

MeetingSessionProxy::MeetingSessionProxy(boost::weak_ptr<MeetingClientSession> session, MeetingClient* client)
    : m_pClient(client), m_pSession(std::move(session)) {}

// The body runs before the members are destroyed, so close can still reach the features and the
// speaker manager.
MeetingSessionProxy::~MeetingSessionProxy() {
    // An exception leaving a destructor would end the process.
    try {
        close();
    } catch (const std::exception& e) {
        LOGS(Log::FLT, std::string("[SDK] MeetingSession: close failed on destruction: ") + e.what());
    } catch (...) {
        LOGS(Log::FLT, "[SDK] MeetingSession: close failed on destruction");
    }
}

// Lookup, construction and insertion share one write lock, so two callers asking for the same type
// cannot end up with two objects. A feature constructor must not come back here, since it would
// ask for the lock its own caller holds.
boost::shared_ptr<MeetingFeature> MeetingSessionProxy::requestFeature(MeetingFeatureType type) {
    Utils::WriteLock lock(m_mutex);
    const auto found = m_features.find(type);
    if (found != m_features.end()) return found->second;
    boost::shared_ptr<MeetingFeature> made = makeFeature(type, this);
    // An empty result is not stored, so the map holds real objects only and close can use its
    // entries without a null test.
    if (made) m_features.emplace(type, made);
    return made;
}

// Hands out a plain pointer with no share in the ownership; it is null without a client or when
// the client has no configuration.
MeetingConfiguration* MeetingSessionProxy::configuration() const {
    return m_pClient ? m_pClient->configuration().get() : nullptr;
}

// Gives null both for a type that makeFeature does not know and for an object that does not
// implement T, so an accessor must pair its interface with the matching enum value.
template <class T>
T* MeetingSessionProxy::feature(MeetingFeatureType type) {
    // The map holds the object for the proxy's life, so the plain pointer stays valid.
    return dynamic_cast<T*>(requestFeature(type).get());
}

MeetingVoIPFeature* MeetingSessionProxy::voip() { return feature<MeetingVoIPFeature>(MeetingFeatureType::VoIP); }
MeetingScreenSharingFeature* MeetingSessionProxy::screen() {
    return feature<MeetingScreenSharingFeature>(MeetingFeatureType::ScreenSharing);
}
MeetingBroadcastFeature* MeetingSessionProxy::broadcast() {
    return feature<MeetingBroadcastFeature>(MeetingFeatureType::Broadcast);
}
MeetingVideoFeature* MeetingSessionProxy::video() { return feature<MeetingVideoFeature>(MeetingFeatureType::Video); }
MeetingChatFeature* MeetingSessionProxy::chat() { return feature<MeetingChatFeature>(MeetingFeatureType::Chat); }
MeetingAttendeeFeature* MeetingSessionProxy::attendees() {
    return feature<MeetingAttendeeFeature>(MeetingFeatureType::Attendee);
}
RawRTMessagesFeature* MeetingSessionProxy::rt() {
    return feature<RawRTMessagesFeature>(MeetingFeatureType::RawRTMessages);
}
DialoutFeature* MeetingSessionProxy::dialout() { return feature<DialoutFeature>(MeetingFeatureType::Dialout); }
SoftphoneRecordingFeature* MeetingSessionProxy::recording() {
    return feature<SoftphoneRecordingFeature>(MeetingFeatureType::SoftphoneRecording);
}
SubConferenceFeature* MeetingSessionProxy::subconference() {
    return feature<SubConferenceFeature>(MeetingFeatureType::SubConference);
}
MeetingAdvancedCallFeature* MeetingSessionProxy::advancedCall() {
    return feature<MeetingAdvancedCallFeature>(MeetingFeatureType::AdvancedCall);
}

// Keeps only success or failure of startCall: a zero id reads as false, any other id as true.
bool MeetingSessionProxy::start(const MeetingSessionParameters& parameters) { return startCall(parameters) != 0; }

// A first call goes straight to beginMeetingSession. A second one closes the first, and gives up
// with the empty id if that close fails. If the session retains a call, the close is skipped, so
// the features get no onSessionClosed and the speaker manager is not restarted.
types::CallId MeetingSessionProxy::startCall(const MeetingSessionParameters& parameters) {
    traceSession("startCall", parameters);
    if (m_bCallStarted) {
        if (const boost::shared_ptr<MeetingClientSession> s = m_pSession.lock()) {
            // A retained call stays up beside the new one.
            if (s->retainedCalls().empty() && !close()) {
                LOGS(Log::WRN, "Cannot close previous session instance");
                return types::EMPTY_CALL_ID;
            }
        }
    }
    // Locked afresh, because the pointer above ended with its block and the session may have gone
    // since.
    const boost::shared_ptr<MeetingClientSession> s = m_pSession.lock();
    if (!s) return types::EMPTY_CALL_ID;
    const types::CallId id = s->beginMeetingSession(parameters);
    // Set whatever id came back, so the next startCall goes through the close step even after an
    // empty id.
    m_bCallStarted = true;
    return id;
}

// The password is kept out of the trace, which gets the method name only. True means that a
// session was there to take the password, not that it was accepted.
bool MeetingSessionProxy::providePassword(const std::string& password) {
    traceSession("providePassword");
    return callSession(m_pSession, false, [&](MeetingClientSession& s) {
        s.provideSessionPassword(password);
        return true;
    });
}

// Can be called without a started call; the session is then told to stop all the same. False means
// that the session had already gone, though the speaker manager and the features have been reset
// by then.
bool MeetingSessionProxy::close() {
    traceSession("close");
    // Keeps the map unchanged during the loop below. An onSessionClosed handler must not request a
    // feature from this proxy, because requestFeature takes the same lock.
    Utils::WriteLock lock(m_mutex);
    if (m_pActiveSpeakerManager) m_pActiveSpeakerManager->restart();
    // The features are told while the session has not yet been stopped. Those that do not
    // implement MeetingFeaturePrivate are passed over.
    for (const auto& [type, object] : m_features)
        if (auto* closing = dynamic_cast<MeetingFeaturePrivate*>(object.get())) closing->onSessionClosed();
    const boost::shared_ptr<MeetingClientSession> s = m_pSession.lock();
    if (!s) return false;
    s->stopMeetingSession();
    // Reached only after stopMeetingSession has returned; if that throws, the flag stays set and
    // the next startCall tries to close again.
    m_bCallStarted = false;
    return true;
}

bool MeetingSessionProxy::isActive() const {
    return callSession(m_pSession, false, [](MeetingClientSession& s) { return s.isSessionActive(); });
}

// Unlike close, this neither tells the features nor clears m_bCallStarted, so a later startCall
// still closes first. The speaker manager restarts even when the session has gone and the result
// is false.
bool MeetingSessionProxy::stopConference() {
    traceSession("stopConference");
    if (m_pActiveSpeakerManager) m_pActiveSpeakerManager->restart();
    return callSession(m_pSession, false, [](MeetingClientSession& s) {
        s.stopConference();
        return true;
    });
}

// Sends no target state, so a caller that wants recording on or off has to look at
// isRecordingActive first.
void MeetingSessionProxy::toggleRecording() {
    traceSession("toggleRecording");
    callSession(m_pSession, [](MeetingClientSession& s) { s.toggleRecording(); });
}

bool MeetingSessionProxy::isRecordingActive() const {
    return callSession(m_pSession, false, [](MeetingClientSession& s) { return s.isRecordingActive(); });
}

bool MeetingSessionProxy::isRecordingAllowed() const {
    return callSession(m_pSession, false, [](MeetingClientSession& s) { return s.isRecordingAllowed(); });
}

// Flips the lock rather than setting it; isLocked gives the state to decide by.
void MeetingSessionProxy::toggleLock() {
    traceSession("toggleLock");
    callSession(m_pSession, [](MeetingClientSession& s) { s.toggleLock(); });
}

bool MeetingSessionProxy::isLocked() const {
    return callSession(m_pSession, false, [](MeetingClientSession& s) { return s.isLocked(); });
}

void MeetingSessionProxy::muteGroup(types::MutePolicy policy, types::CallRole role) {
    traceSession("muteGroup", policy, role);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.muteGroup(policy, role); });
}

void MeetingSessionProxy::holdGroup(bool hold, types::CallRole role) {
    traceSession("holdGroup", hold, role);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.holdGroup(hold, role); });
}

// With the session gone the caller gets a default-constructed GroupState, which carries no sign
// that it was not read from a conference.
GroupState MeetingSessionProxy::getGroupState(types::CallRole role) const {
    traceSession("getGroupState", role);
    return callSession(m_pSession, GroupState{}, [&](MeetingClientSession& s) { return s.getGroupState(role); });
}

void MeetingSessionProxy::setQAMode(bool on) {
    traceSession("setQAMode", on);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.qaMode(on); });
}

bool MeetingSessionProxy::isQAMode() const {
    return callSession(m_pSession, false, [](MeetingClientSession& s) { return s.isQAMode(); });
}

void MeetingSessionProxy::qaTalkNext() {
    traceSession("qaTalkNext");
    callSession(m_pSession, [](MeetingClientSession& s) { s.qaTalkNext(); });
}

void MeetingSessionProxy::qaClearQueue() {
    traceSession("qaClearQueue");
    callSession(m_pSession, [](MeetingClientSession& s) { s.qaClearQueue(); });
}

// The id and the flag travel unchanged: request tells raising from withdrawing in one method, as
// allow does in qaAllowTalk.
void MeetingSessionProxy::qaRequest(types::SessionId id, bool request) {
    traceSession("qaRequest", id, request);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.qaRequest(id, request); });
}

void MeetingSessionProxy::qaAllowTalk(types::SessionId id, bool allow) {
    traceSession("qaAllowTalk", id, allow);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.qaAllowTalk(id, allow); });
}

void MeetingSessionProxy::setModerator(const std::string& text) {
    traceSession("setModerator", text);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.setModerator(text); });
}

std::string MeetingSessionProxy::getMeetingId() const {
    return callSession(m_pSession, std::string(), [](MeetingClientSession& s) { return s.getMeetingId(); });
}

// Zero is also the answer when the session has gone, so it cannot be told from a zero that the
// session itself reports. The same holds for the other numeric getters here.
uint32_t MeetingSessionProxy::getConferenceId() const {
    return callSession(m_pSession, uint32_t{0}, [](MeetingClientSession& s) { return s.getConferenceId(); });
}

// The fallback is spelled as uint64_t so that the whole number passes through callSession; a
// uint32_t one would turn 4294967297 into 1.
uint64_t MeetingSessionProxy::getConferenceNumber() const {
    return callSession(m_pSession, uint64_t{0}, [](MeetingClientSession& s) { return s.getConferenceNumber(); });
}

types::SessionId MeetingSessionProxy::getClientId() const {
    return callSession(m_pSession, types::SessionId{}, [](MeetingClientSession& s) { return s.getClientId(); });
}

std::string MeetingSessionProxy::getGUID() const {
    return callSession(m_pSession, std::string(), [](MeetingClientSession& s) { return s.getGUID(); });
}

types::CallRole MeetingSessionProxy::getClientRole() const {
    return callSession(m_pSession, types::CallRole::None, [](MeetingClientSession& s) { return s.getClientRole(); });
}

uint32_t MeetingSessionProxy::getClientExtraRole() const {
    return callSession(m_pSession, uint32_t{0}, [](MeetingClientSession& s) { return s.getClientExtraRole(); });
}

// The cast turns the session's own media type into the plain number of the public interface.
uint32_t MeetingSessionProxy::getClientMedias() const {
    return callSession(m_pSession, uint32_t{0},
                       [](MeetingClientSession& s) { return static_cast<uint32_t>(s.getClientMedias()); });
}

bool MeetingSessionProxy::hasMedia() const {
    return callSession(m_pSession, false, [](MeetingClientSession& s) { return s.hasMedia(); });
}

std::string MeetingSessionProxy::getCallingName() const {
    return callSession(m_pSession, std::string(), [](MeetingClientSession& s) { return s.getCallingName(); });
}

uint32_t MeetingSessionProxy::getAttendeesCount(int room) const {
    return callSession(m_pSession, uint32_t{0}, [&](MeetingClientSession& s) { return s.getAttendeesCount(room); });
}

bool MeetingSessionProxy::isOnHold() const {
    return callSession(m_pSession, false, [](MeetingClientSession& s) { return s.isOnHold(); });
}

void MeetingSessionProxy::setConferenceAttribute(const Attribute& attribute) {
    traceSession("setConferenceAttribute", attribute);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.setConferenceAttribute(attribute); });
}

// The Unknown type in the fallback marks an answer given without a session; with one, the
// attribute carries the requested type, even for an unread value.
Attribute MeetingSessionProxy::getConferenceAttribute(types::ConferenceAttributeType type) const {
    return callSession(m_pSession, Attribute(types::ConferenceAttributeType::Unknown, 0u),
                       [&](MeetingClientSession& s) {
                           const uint32_t value = s.getConferenceAttribute(type);
                           // A setting the conference never reported must not read as set.
                           if (value == ATTRIBUTE_VALUE_UNREAD) return Attribute(type, value, std::string());
                           return Attribute(type, value);
                       });
}

// Built once and then shared with callers; close and stopConference restart it rather than replace
// it. The test and the assignment take no lock, so this relies on the main-thread rule of the
// class.
boost::shared_ptr<ActiveSpeakerManager> MeetingSessionProxy::getActiveSpeakerManager() {
    if (!m_pActiveSpeakerManager) {
        // May create the attendee feature, which takes m_mutex, so this method must not be called
        // with that lock held. The delegate gets a plain pointer to an object owned by m_features.
        // That map is declared before the manager, so the proxy drops its own reference to the
        // manager first on destruction.
        MeetingAttendeeFeature* feature = attendees();
        m_pActiveSpeakerManager.reset(
            factory::createActiveSpeakerManager(factory::createActiveSpeakerDelegate(feature)));
    }
    return m_pActiveSpeakerManager;
}

uint32_t MeetingSessionProxy::getConferenceCreationDateTime() const {
    return callSession(m_pSession, uint32_t{0}, [](MeetingClientSession& s) { return s.getCreationDateTime(); });
}

// The delay is passed on as given, with no conversion or range check here; setConferenceDropTimer
// does the same.
void MeetingSessionProxy::setCallDropTimer(unsigned delay, types::SessionId id) {
    traceSession("setCallDropTimer", delay, id);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.setCallDropTimer(delay, id); });
}

void MeetingSessionProxy::setConferenceDropTimer(unsigned delay) {
    traceSession("setConferenceDropTimer", delay);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.setConferenceDropTimer(delay); });
}

// Returns nothing, so a caller cannot tell from here whether a timer with this id existed.
void MeetingSessionProxy::deleteTimer(uint64_t timerId) {
    traceSession("deleteTimer", timerId);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.deleteConferenceTimer(timerId); });
}

void MeetingSessionProxy::setLobbyMode(types::LobbyMode mode) {
    traceSession("setLobbyMode", mode);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.lobbyMode(mode); });
}

// The whole text goes to the trace as well as to the session.
void MeetingSessionProxy::setAppData(const std::string& data) {
    traceSession("setAppData", data);
    callSession(m_pSession, [&](MeetingClientSession& s) { s.setAppData(data); });
}

}  // namespace rz::meeting
