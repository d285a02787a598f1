/*
 * Carries one call's events from the threads that report them to the call's client, media
 * dispatcher and session controller. The reporting methods copy their arguments into a handler,
 * and post() queues it on the VoIP service's io_context together with a shared pointer to the
 * session. The client is looked up through OLCManager when the handler runs, so it is the one
 * registered at that moment. Flags such as retention live in VoIPSessionImpl and are read under
 * its lock. The session must be owned by a shared_ptr before it reports an event, because
 * shared_from_this() throws otherwise.
 */
#include "cvn_voip/VoIPSession.h"

#include "Numbers.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip/VoIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip_core/RTFilter.h"
#include "cvn_voip_core/SBCInfo.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace vz {

// Flags and maps that setters on other threads and the posted handlers share; `lock` keeps them consistent.
class VoIPSessionImpl {
public:
    // The controller receives the session while that is still under construction and not yet
    // shared-owned, so at this point shared_from_this() would throw.
    explicit VoIPSessionImpl(VoIPSession* session) : sessionController(session) {}

    SessionController sessionController;
    RTFilter rtFilter;
    mutable Utils::Mutex lock;
    bool speakerAnnounceEnabled GUARDED_BY(lock) = false;
    // Last levels delivered by announceActiveSpeaker(). The map starts empty, so an empty first
    // report counts as unchanged.
    std::map<uint32_t, int32_t> lastActiveSpeakers GUARDED_BY(lock);
    double qualityRatio GUARDED_BY(lock) = 0;
    std::map<VoIPClient::MediaType, std::string> testEndpoints GUARDED_BY(lock);
    bool testCall GUARDED_BY(lock) = false;
    // Set by retain(); handlers wrapped in toClient() drop their event while this is true.
    bool retainedFlag GUARDED_BY(lock) = false;
};

VoIPSession::VoIPSession() : m_impl(std::make_unique<VoIPSessionImpl>(this)), m_sbcInfo(new SBCInfo()) {
    LOGF(Log::EVT, " VoIPSession::VoIPSession - %p", static_cast<void*>(this));
}

VoIPSession::~VoIPSession() { LOGF(Log::EVT, " VoIPSession::~VoIPSession - %p", static_cast<void*>(this)); }

void VoIPSession::setAttr(const std::string& key, const std::string& value) {
    Utils::LockGuard guard(m_attributesLock);
    m_attributes[key] = value;
}

// Numbers are stored as decimal text, so 42 becomes "42" and attrUnsigned() can read it back. The
// lock is taken in the string overload.
void VoIPSession::setAttr(const std::string& key, int value) { setAttr(key, detail::toDecimal(value)); }

void VoIPSession::setAttr(const std::string& key, unsigned value) { setAttr(key, detail::toDecimal(value)); }

// Returns a copy, because a reference into the map could change under a concurrent setAttr(). The
// lock ends with the inner block, before the log call. A missing key yields an empty string, which
// the caller cannot tell from a stored empty value.
std::string VoIPSession::attr(const std::string& key) const {
    {
        Utils::LockGuard guard(m_attributesLock);
        const auto it = m_attributes.find(key);
        if (it != m_attributes.end()) return it->second;
    }
    LOGF(Log::PNC, "VoIPSession::attr(%s) - session attribute not found !", key.c_str());
    return std::string();
}

unsigned VoIPSession::attrUnsigned(const std::string& key) const { return detail::parseDecimal<unsigned>(attr(key)); }

SessionController& VoIPSession::controller() const { return m_impl->sessionController; }

RTFilter& VoIPSession::rtFilter() const { return m_impl->rtFilter; }

SessionRecords::Participants VoIPSession::participants() const { return controller().participants(); }

void VoIPSession::audioRingingTerminated(bool busy) {
    if (auto dispatcher = OLCManager::instance()->mediaDispatcherBySession(shared_from_this()))
        dispatcher->audioRingingTerminated(busy);
}

void VoIPSession::reportVoiceQuality(const std::string& report) {
    SIPNotice notice(SIPNotice::VQR, shared_from_this());
    notice.setAttribute("report", report);
    SIPEngine::instance()->notify(notice);
}

// The client supplies the command id and `compose` builds the text around it. Without a client
// `compose` is not called and no id is used up.
bool VoIPSession::sendRTCommand(const std::function<std::string(uint32_t id)>& compose) {
    VoIPClient* c = client();
    if (!c) return false;
    c->sendMessage(compose(uint32_t(c->nextRTCommandId())));
    return true;
}

void VoIPSession::retain(bool retained) {
    {
        Utils::LockGuard guard(m_impl->lock);
        // Returning on an unchanged value keeps the log to real transitions: two retain(true)
        // calls in a row write one line.
        if (m_impl->retainedFlag == retained) return;
        m_impl->retainedFlag = retained;
    }
    LOGF(Log::EVT, "VoIPSession(%p) is %s", static_cast<void*>(this), retained ? "retained" : "resumed");
}

bool VoIPSession::isRetained() const {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->retainedFlag;
}

void VoIPSession::close() { SIPEngine::instance()->notify(SIPNotice(SIPNotice::HangUp, shared_from_this())); }

// Null is a normal result, and the callers here test for it. Taking the owner from
// weak_from_this() gives null where shared_from_this() would throw.
VoIPClient* VoIPSession::client() const {
    // A session that is not shared-owned was never registered.
    const std::shared_ptr<VoIPSession> self = std::const_pointer_cast<VoIPSession>(weak_from_this().lock());
    return self ? OLCManager::instance()->clientBySession(self) : nullptr;
}

// The captured shared pointer keeps the session alive until the handler has run, even if its owner
// lets go meanwhile. A handler must hold copies of its data, because the reporting method may have
// returned by the time it runs.
template <class F>
void VoIPSession::post(F&& handler) {
    boost::asio::post(VoIPService::instance()->ioService(),
                      [self = shared_from_this(), handler = std::forward<F>(handler)]() mutable { handler(*self); });
}

namespace {

// Reports that reach the client only while the session is not retained; a session without client drops them.
template <class Deliver>
auto toClient(Deliver deliver) {
    // Retention is tested when the handler runs, not when the event is reported: an event queued
    // before retain(true) but run after it is dropped, not kept for later.
    return [deliver](VoIPSession& session) {
        if (session.isRetained()) return;
        if (VoIPClient* c = session.client()) deliver(session, *c);
    };
}

}  // namespace

void VoIPSession::callStarted(VoIPClient::ErrorCode code) {
    post(toClient([code](VoIPSession&, VoIPClient& c) { c.onCallStartedHandler(code); }));
}

void VoIPSession::callHungUp(VoIPClient::ErrorCode code, int callId) {
    post(toClient([code, callId](VoIPSession&, VoIPClient& c) { c.onCallHungUpWithId(code, callId); }));
}

void VoIPSession::callMuted(VoIPClient::ErrorCode code) {
    post(toClient([code](VoIPSession&, VoIPClient& c) { c.onCallMuted(code); }));
}

void VoIPSession::callHeld(VoIPClient::ErrorCode code, bool onHold) {
    post(toClient([code, onHold](VoIPSession&, VoIPClient& c) { c.onCallHeldHandler(code, onHold); }));
}

void VoIPSession::messageSent(VoIPClient::ErrorCode code) {
    post(toClient([code](VoIPSession&, VoIPClient& c) { c.onMessageSent(code); }));
}

void VoIPSession::chatMessageSent(VoIPClient::ErrorCode code) {
    post(toClient([code](VoIPSession&, VoIPClient& c) { c.onChatMessageSent(code); }));
}

void VoIPSession::DTMFSent(VoIPClient::ErrorCode code) {
    post(toClient([code](VoIPSession&, VoIPClient& c) { c.onDTMFSent(code); }));
}

void VoIPSession::callStateChanged(const VoIPNotice& notice) {
    // The call's state reaches the client also while the call is retained.
    post([notice](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onCallStateChangedHandler(notice, &s);
    });
}

void VoIPSession::mediaStateChanged(const VoIPNotice& notice) {
    post(toClient([notice](VoIPSession& s, VoIPClient& c) {
        // Recorded before the client's callback, so the client can already read
        // testMediaEndpoint() from inside it.
        s.recordTestEndpoint(notice);
        c.onMediaStateChangedHandler(notice);
    }));
}

void VoIPSession::mediaEndpointChanged(const VoIPNotice& notice) {
    post(toClient([notice](VoIPSession&, VoIPClient& c) { c.onMediaEndpointChangedHandler(notice); }));
}

void VoIPSession::messageReceived(const VoIPNotice& notice) {
    post(toClient([notice](VoIPSession& s, VoIPClient& c) {
        const std::string& text = notice.attribute("message");
        // The controller sees the text before the client does. The flag tells the two message
        // paths apart: true here, false in propagateOnCallMessage().
        s.controller().onCallMessage(text, true);
        c.onCallMessageHandler(text);
    }));
}

void VoIPSession::chatMessageReceived(const VoIPNotice& notice) {
    post(toClient([notice](VoIPSession&, VoIPClient& c) {
        VoIPClient::ChatMessage message;
        message.deserialize(notice.attribute("message"));
        c.onChatMessage(message);
    }));
}

// `retainedCall` comes from the caller and picks the client callback; the session's own retained
// flag is not consulted. Without a client the dispatcher and the controller are not told either.
void VoIPSession::propagateOnCallStateChanged(VoIPClient::State state, bool retainedCall, int callId) {
    post([state, retainedCall, callId](VoIPSession& s) {
        VoIPClient* c = s.client();
        if (!c) return;
        if (retainedCall) {
            c->onRetainedCallStateChanged(state, callId);
        } else {
            c->onCallStateChanged(state);
        }
        if (auto dispatcher = OLCManager::instance()->mediaDispatcherBySession(s.shared_from_this()))
            dispatcher->onCallStateChanged(state);
        s.controller().onCallStateChanged(state);
    });
}

// Retention and `silent` hold back just the client's callback. The controller still gets type,
// mode and state, so it keeps following the media while the call is retained.
void VoIPSession::propagateOnMediaStateChanged(VoIPClient::MediaType type, VoIPClient::MediaMode mode,
                                               VoIPClient::State state, bool silent) {
    post([type, mode, state, silent](VoIPSession& s) {
        VoIPClient* c = s.client();
        if (!c) return;
        if (!silent && !s.isRetained()) c->onMediaStateChanged(type, state);
        s.controller().onCallMediaChanged(type, mode, state);
    });
}

// The filter works on a copy of the text and runs before the retention and client checks, so it
// sees messages of a retained call too. A false result ends the handling there.
void VoIPSession::propagateOnCallMessage(const std::string& text, const std::vector<uint32_t>& participants) {
    post([text, participants](VoIPSession& s) {
        std::string left = text;
        if (!s.rtFilter().processRTMessages(left)) return;
        if (s.isRetained()) return;
        VoIPClient* c = s.client();
        if (!c) return;
        c->onCallMessage(left);
        // Participants whom the client's video agent does not allow are forbidden before the
        // controller sees the message. Without a video engine or an agent nobody is forbidden
        // here.
        for (uint32_t id : participants) {
            VideoEngine* video = c->videoEngine();
            VideoEngine::Agent* agent = video ? video->agent() : nullptr;
            if (agent && !agent->isAttendeeAllowed(id)) s.controller().forbidParticipant(id);
        }
        s.controller().onCallMessage(left, false);
    });
}

void VoIPSession::announceSpeechLevels(uint32_t input, uint32_t output) {
    post(toClient([input, output](VoIPSession&, VoIPClient& c) {
        if (AudioEngine* audio = c.audioEngine()) audio->onSpeechLevelsUpdated(input, output);
    }));
}

void VoIPSession::announceVolumeLevels(uint32_t microphone, uint32_t speaker) {
    post(toClient([microphone, speaker](VoIPSession&, VoIPClient& c) {
        if (AudioEngine* audio = c.audioEngine()) audio->onVolumeLevelsUpdated(microphone, speaker);
    }));
}

void VoIPSession::announceKrispState(const VoE::KrispAudioState& state) {
    post(toClient([state](VoIPSession&, VoIPClient& c) {
        if (AudioEngine* audio = c.audioEngine()) audio->onKrispStateUpdated(state);
    }));
}

// While announcements are off, the report is dropped in the caller's thread, which spares a posted
// handler; switching them off does not cancel handlers already queued. The handler then drops
// levels equal to the last delivered ones: {7: 3} reported twice in a row reaches the audio engine
// once.
void VoIPSession::announceActiveSpeaker(const std::map<uint32_t, int32_t>& levels) {
    {
        Utils::LockGuard guard(m_impl->lock);
        if (!m_impl->speakerAnnounceEnabled) return;
    }
    post([levels](VoIPSession& s) {
        {
            Utils::LockGuard guard(s.m_impl->lock);
            if (levels == s.m_impl->lastActiveSpeakers || s.m_impl->retainedFlag) return;
        }
        // The lock is released before these calls, so a callback may use the session's locked
        // getters and setters without blocking on it.
        VoIPClient* c = s.client();
        if (!c) return;
        if (AudioEngine* audio = c->audioEngine()) audio->onActiveSpeakerUpdated(levels);
        s.controller().onActiveSpeakerUpdated(levels);
        // Stored only after delivery. Without a client the handler has returned above, so the same
        // levels still count as new once there is a client.
        Utils::LockGuard guard(s.m_impl->lock);
        s.m_impl->lastActiveSpeakers = levels;
    });
}

// Keeps endpoints for test calls alone, and only from notices that report active media. The lock
// is dropped while the attributes are read and taken again for the write.
void VoIPSession::recordTestEndpoint(const VoIPNotice& notice) {
    {
        Utils::LockGuard guard(m_impl->lock);
        if (!m_impl->testCall) return;
    }
    if (!notice.hasAttribute("media_state") || notice.attributeT<int>("media_state") != VoIPClient::ST_Active) return;
    const auto type = static_cast<VoIPClient::MediaType>(notice.attributeT<int>("media_type"));
    // Address "gw" and port "4000" give "gw:4000"; a later active notice of the same media type
    // replaces the entry.
    const std::string endpoint = notice.attribute("endpoint_address") + ":" + notice.attribute("endpoint_port");
    Utils::LockGuard guard(m_impl->lock);
    m_impl->testEndpoints[type] = endpoint;
}

std::map<uint32_t, int32_t> VoIPSession::lastActiveSpeakersForTesting() const {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->lastActiveSpeakers;
}

void VoIPSession::enableActiveSpeakerAnnounce(bool enable) {
    Utils::LockGuard guard(m_impl->lock);
    m_impl->speakerAnnounceEnabled = enable;
}

// Nothing here clears the flag again. Mark the session before its media becomes active, because
// endpoints seen earlier are not recorded afterwards.
void VoIPSession::markAsTestSession() {
    Utils::LockGuard guard(m_impl->lock);
    m_impl->testCall = true;
}

bool VoIPSession::isTestSession() const {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->testCall;
}

void VoIPSession::setTestQualityRatio(double ratio) {
    Utils::LockGuard guard(m_impl->lock);
    m_impl->qualityRatio = ratio;
}

double VoIPSession::testQualityRatio() const {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->qualityRatio;
}

// Empty until recordTestEndpoint() has stored an endpoint for this media type.
std::string VoIPSession::testMediaEndpoint(VoIPClient::MediaType type) const {
    Utils::LockGuard guard(m_impl->lock);
    const auto it = m_impl->testEndpoints.find(type);
    return it == m_impl->testEndpoints.end() ? std::string() : it->second;
}

}  // namespace vz
