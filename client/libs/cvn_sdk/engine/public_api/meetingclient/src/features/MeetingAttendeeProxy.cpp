/*
 * Gives callers a handle to a meeting attendee that forwards reads straight to a stored record and
 * carries most actions over to the session's io_context. A factory makes the handles and keeps
 * them in a static pool per template argument, keyed by session id and guarded by a shared mutex.
 * Reads fall back to a default when there is no record, while actions are dropped unless the
 * attendee is alive and the session and its io_context can be reached. A handle shares ownership
 * of its record but holds the session weakly, so a pooled handle does not keep the session alive.
 */
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"

#include "MeetingSessionProxy.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <type_traits>
#include <utility>

namespace rz::meeting {

namespace {

// Used for log text only. Whatever is not Bridge reads as "bundle", which fits the two
// instantiations at the end.
template <class T>
constexpr const char* variantName() {
    return std::is_same_v<T, Bridge> ? "bridge" : "bundle";
}

// Bridge and Bundle differ only in which session lookup supplies the record. Both results convert
// to the public interface, so the proxy code above this point needs no further distinction.
template <class T>
boost::shared_ptr<MeetingAttendeePublic> storeObject(MeetingClientSession& session, types::SessionId key) {
    if constexpr (std::is_same_v<T, Bridge>)
        return session.getAttendee(key);
    else
        return session.getAbstractAttendee(key);
}

}  // namespace

// Static members of a template exist once per T, so the Bridge and Bundle pools have separate
// mutexes and cleaning one leaves the other as it was.
template <class T>
Utils::SharedMutex MeetingAttendeeProxy<T>::Factory::access;
template <class T>
std::map<types::SessionId, typename MeetingAttendeeProxy<T>::Ptr> MeetingAttendeeProxy<T>::Factory::s_pool;

// Returns the pooled proxy while it is alive and otherwise tries to build a new one from the
// session. When no replacement can be made it returns the lookup result as it stands: null, or a
// proxy whose attendee is no longer alive. Callers therefore have to test for null and cannot take
// a non-null result as alive.
template <class T>
typename MeetingAttendeeProxy<T>::Ptr MeetingAttendeeProxy<T>::Factory::get_fly(types::SessionId id,
                                                                                MeetingSessionProxy* proxy) {
    // The read lock covers just the lookup. The pointer is copied out under it, so the proxy
    // survives a clean() that follows at once.
    const auto find = [](types::SessionId key) {
        Utils::ReadLock lock(access);
        auto it = s_pool.find(key);
        return it == s_pool.end() ? Ptr() : it->second;
    };
    // An empty id finds nothing here, because empty keys are never stored.
    Ptr candidate = find(id);
    // A live hit returns before the session is touched, so it works with a null proxy too.
    if (candidate && candidate->isAlive()) return candidate;
    const boost::shared_ptr<MeetingClientSession> session = proxy ? proxy->lockSession() : nullptr;
    if (!session) return candidate;
    // An empty id stands for the local client. If the client's own id is 7, the pool is searched
    // again under 7, and a new proxy is also stored under 7, so asking with an empty id and asking
    // with 7 share one entry.
    if (id.is_empty()) {
        const types::SessionId own = session->getClientId();
        if (!own.is_empty()) {
            candidate = find(own);
            if (candidate && candidate->isAlive()) return candidate;
        }
    }
    const types::SessionId key = id.is_empty() ? session->getClientId() : id;
    // The client may have no id yet. Stopping here keeps an empty key out of the pool.
    if (key.is_empty()) return candidate;
    const boost::shared_ptr<MeetingAttendeePublic> record = storeObject<T>(*session, key);
    if (!record) {
        LOGF(Log::WRN, "[SDK][attendee][cache] No attendee found for sessionId=%d", static_cast<int>(id.value()));
        return candidate;
    }
    // The record lookup and the construction are done before the write lock is taken, which keeps
    // the exclusive section down to the insertion and its log line.
    Ptr made = boost::make_shared<MeetingAttendeeProxy<T>>(record, boost::weak_ptr<MeetingClientSession>(session));
    Utils::WriteLock lock(access);
    // Assignment replaces a proxy that is no longer alive under this key. Holders of the old proxy
    // keep it, since they share its ownership.
    s_pool[key] = made;
    LOGF(Log::DBG, "[SDK][attendee][cache][%s] added sessionId = %d alive=%d", variantName<T>(),
         static_cast<int>(key.value()), record->isAlive() ? 1 : 0);
    return made;
}

// Proxies still held elsewhere outlive this call. Those owned by the pool alone are destroyed
// while the write lock is held, so their destruction must not reach back into the same pool.
template <class T>
void MeetingAttendeeProxy<T>::Factory::clean() {
    Utils::WriteLock lock(access);
    s_pool.clear();
}

template <class T>
typename MeetingAttendeeProxy<T>::Ptr MeetingAttendeeProxy<T>::create(MeetingSessionProxy* session,
                                                                      types::SessionId id) {
    return Factory::get_fly(id, session);
}

// Affects the pool of this T only. The log line is written after clean() has released the lock.
template <class T>
void MeetingAttendeeProxy<T>::reset_pool() {
    Factory::clean();
    LOGF(Log::DBG, "[SDK][attendee][cache][%s] cleaned", variantName<T>());
}

// A null record is allowed: reads then give their fallbacks, and isAlive() gives false, which
// blocks the actions.
template <class T>
MeetingAttendeeProxy<T>::MeetingAttendeeProxy(boost::shared_ptr<MeetingAttendeePublic> record,
                                              boost::weak_ptr<MeetingClientSession> session)
    : m_record(std::move(record)), m_session(std::move(session)) {}

template <class T>
MeetingAttendeeProxy<T>::~MeetingAttendeeProxy() = default;

// --- reads --------------------------------------------------------------------------------------------------

#define RZ_PROXY_READ(type, name, fallback)                  \
    template <class T>                                       \
    type MeetingAttendeeProxy<T>::name() const {             \
        return m_record ? m_record->name() : type(fallback); \
    }

// These lines expand into const getters that run on the caller's thread and take no lock here.
// Without a record they return the third argument converted to the return type, for example false
// for hasVideo and Private for getOrigin. isAlive is one of them, and checkAlive relies on its
// false fallback for a null record.
RZ_PROXY_READ(bool, hasCustomizedName, false)
RZ_PROXY_READ(bool, isAlive, false)
RZ_PROXY_READ(bool, isLocalAttendee, false)
RZ_PROXY_READ(types::SessionId, getId, types::SessionId())
RZ_PROXY_READ(types::AudioKey, getAudioKey, types::AudioKey())
RZ_PROXY_READ(std::string, getDisplayName, std::string())
RZ_PROXY_READ(std::string, getName, std::string())
RZ_PROXY_READ(std::string, getPhoneNumber, std::string())
RZ_PROXY_READ(std::string, getCalledNumber, std::string())
RZ_PROXY_READ(uint32_t, getMediaFlags, 0)
RZ_PROXY_READ(types::CallRole, getRole, types::CallRole::None)
RZ_PROXY_READ(types::CallRole, getExtraRole, types::CallRole::None)
RZ_PROXY_READ(types::CallTags, getTags, 0)
RZ_PROXY_READ(types::CallOrigin, getOrigin, types::CallOrigin::Private)
RZ_PROXY_READ(uint32_t, getCreateTime, 0)
RZ_PROXY_READ(bool, hasVideoEnabled, false)
RZ_PROXY_READ(bool, isVideoAllowed, false)
RZ_PROXY_READ(bool, isMuted, false)
RZ_PROXY_READ(bool, hasMuteActual, false)
RZ_PROXY_READ(bool, hasMuteStrict, false)
RZ_PROXY_READ(types::MutePolicy, hasMuteSelf, types::MutePolicy::None)
RZ_PROXY_READ(types::MutePolicy, hasMuteModerator, types::MutePolicy::None)
RZ_PROXY_READ(types::MutePolicy, hasMuteQA, types::MutePolicy::None)
RZ_PROXY_READ(bool, hasHold, false)
RZ_PROXY_READ(bool, hasHoldSelf, false)
RZ_PROXY_READ(bool, hasHoldModerator, false)
RZ_PROXY_READ(int, conferenceRoom, 0)
RZ_PROXY_READ(bool, hasQARequest, false)
RZ_PROXY_READ(bool, hasQATalk, false)
RZ_PROXY_READ(std::string, getPrimaryIdentifier, std::string())
RZ_PROXY_READ(std::string, getSecondaryIdentifier, std::string())
RZ_PROXY_READ(uint32_t, getSpeakerLevel, 0)
RZ_PROXY_READ(bool, isIdle, false)
RZ_PROXY_READ(bool, isPassive, false)
RZ_PROXY_READ(bool, isActive, false)
RZ_PROXY_READ(ActiveSpeakerState, getActiveSpeakerState, ActiveSpeakerState::Idle)
RZ_PROXY_READ(types::SpeakerTime, getActiveSpeakerUpdateTime, types::SpeakerTime())
RZ_PROXY_READ(bool, hasAudio, false)
RZ_PROXY_READ(bool, hasScreenSharing, false)
RZ_PROXY_READ(bool, hasVideo, false)
RZ_PROXY_READ(bool, isScreenSharingPresenter, false)
RZ_PROXY_READ(bool, isVideoPresenter, false)
RZ_PROXY_READ(bool, hasBundling, false)
RZ_PROXY_READ(uint64_t, subscriptionID, 0)
RZ_PROXY_READ(bool, isBroadcaster, false)
RZ_PROXY_READ(types::BroadcasterType, getBroadcasterType, types::BroadcasterType::None)
RZ_PROXY_READ(bool, isModeratorConsole, false)
RZ_PROXY_READ(types::ReactionType, reactionEmoji, types::ReactionType::None)
RZ_PROXY_READ(bool, hasReaction, false)
RZ_PROXY_READ(uint32_t, bundleSize, 0)
#undef RZ_PROXY_READ

template <class T>
bool MeetingAttendeeProxy<T>::isInRoom(int room) const {
    // Written by hand because the read macro covers only getters without arguments.
    return m_record && m_record->isInRoom(room);
}

template <class T>
bool MeetingAttendeeProxy<T>::isBundledWith(types::SessionId id) const {
    return m_record && m_record->isBundledWith(id);
}

template <class T>
bool MeetingAttendeeProxy<T>::isInLobby() const {
    // Stricter than the other reads: it needs a live attendee and logs a warning otherwise.
    // Passing the check also proves m_record is non-null, so the next line can dereference it.
    if (!checkAlive("isInLobby")) return false;
    return m_record->isInLobby();
}

// --- actions ------------------------------------------------------------------------------------------------

template <class T>
bool MeetingAttendeeProxy<T>::checkAlive(const char* operation) const {
    if (isAlive()) return true;
    // The level is tested first so that the message string is not built when warnings are off.
    if (Log::enabled(Log::WRN))
        LOGS(Log::WRN, std::string("function  ") + operation + " cannot be handled as attendee " +
                           std::to_string(getId().value()) + " is not alive");
    return false;
}

// Common path of the actions: check the attendee, reach the session's io_context, and hand over
// the call. Failure at any step drops the action without telling the caller, and only the alive
// check logs it.
template <class T>
template <class Call>
void MeetingAttendeeProxy<T>::carry(const char* operation, bool dispatched, Call call) {
    if (!checkAlive(operation)) return;
    // The strong reference lasts until this method returns, so the session stays while its
    // io_context is used to queue the task. The task itself does not hold the session.
    const boost::shared_ptr<MeetingClientSession> session = m_session.lock();
    if (!session) return;
    boost::asio::io_context* io = session->ioService();
    if (!io) return;
    // Capturing shared_from_this() keeps the proxy, and with it the record, until the task has
    // run, even if the pool is cleaned meanwhile. It requires the proxy to be owned by a
    // shared_ptr, as the one from get_fly is.
    auto task = [self = this->shared_from_this(), call = std::move(call)]() mutable { call(*self->m_record); };
    // dispatch may run the task inside this call when the caller is already on a thread running
    // the io_context, whereas post always queues it for later.
    if (dispatched)
        boost::asio::dispatch(*io, std::move(task));
    else
        boost::asio::post(*io, std::move(task));
}

// Posted actions never run inside the caller's stack. The stringised name becomes the operation
// text in the checkAlive warning.
#define RZ_PROXY_POSTED(name)                                            \
    template <class T>                                                   \
    void MeetingAttendeeProxy<T>::name() {                               \
        carry(#name, false, [](MeetingAttendeePublic& r) { r.name(); }); \
    }
// The argument is captured by value, since the task can run after the caller's variables are gone.
#define RZ_PROXY_POSTED_ARG(name, type)                                            \
    template <class T>                                                             \
    void MeetingAttendeeProxy<T>::name(type value) {                               \
        carry(#name, false, [value](MeetingAttendeePublic& r) { r.name(value); }); \
    }
// Dispatched actions may finish before the method returns if called from the io_context's own
// thread.
#define RZ_PROXY_DISPATCHED(name)                                       \
    template <class T>                                                  \
    void MeetingAttendeeProxy<T>::name() {                              \
        carry(#name, true, [](MeetingAttendeePublic& r) { r.name(); }); \
    }
#define RZ_PROXY_DISPATCHED_ARG(name, type)                                       \
    template <class T>                                                            \
    void MeetingAttendeeProxy<T>::name(type value) {                              \
        carry(#name, true, [value](MeetingAttendeePublic& r) { r.name(value); }); \
    }

// Role requests, subconference moves and lobby decisions are dispatched, while the others in this
// list are posted. Moving an entry between the two groups changes its order relative to work
// already queued.
RZ_PROXY_POSTED(drop)
RZ_PROXY_POSTED(mute)
RZ_PROXY_POSTED(unmute)
RZ_PROXY_POSTED_ARG(muteWithPrompt, bool)
RZ_PROXY_POSTED_ARG(unmuteWithPrompt, bool)
RZ_PROXY_POSTED(hold)
RZ_PROXY_POSTED(unhold)
RZ_PROXY_POSTED_ARG(holdWithPrompt, bool)
RZ_PROXY_POSTED_ARG(unholdWithPrompt, bool)
RZ_PROXY_POSTED(promoteAsPresenter)
RZ_PROXY_POSTED(promoteAsDirector)
RZ_PROXY_POSTED_ARG(qaRequest, bool)
RZ_PROXY_POSTED_ARG(qaAllowTalk, bool)
RZ_PROXY_POSTED_ARG(reactWithEmoji, types::ReactionType)
RZ_PROXY_DISPATCHED_ARG(requestRole, types::CallRole)
RZ_PROXY_DISPATCHED_ARG(enterSubconference, int)
RZ_PROXY_DISPATCHED(leaveSubconference)
RZ_PROXY_DISPATCHED(lobbyAdmit)
RZ_PROXY_DISPATCHED(lobbyReject)
#undef RZ_PROXY_POSTED
#undef RZ_PROXY_POSTED_ARG
#undef RZ_PROXY_DISPATCHED
#undef RZ_PROXY_DISPATCHED_ARG

template <class T>
void MeetingAttendeeProxy<T>::setCustomName(const std::string& name) {
    // The lambda holds its own copy of the string, because the reference may dangle by the time
    // the posted task runs.
    carry("setCustomName", false, [name](MeetingAttendeePublic& r) { r.setCustomName(name); });
}

template <class T>
void MeetingAttendeeProxy<T>::setCallingNumber(const std::string& number) {
    carry("setCallingNumber", false, [number](MeetingAttendeePublic& r) { r.setCallingNumber(number); });
}

// Unlike the carried actions, this one writes to the record at once on the caller's thread and
// needs neither the session nor its io_context.
template <class T>
void MeetingAttendeeProxy<T>::setActiveSpeakerState(ActiveSpeakerState state) {
    if (!checkAlive("setActiveSpeakerState")) return;
    m_record->setActiveSpeakerState(state);
}

// The member definitions live in this source file, so other files can link only against the
// variants instantiated here. A further variant needs its own line.
template class MeetingAttendeeProxy<Bridge>;
template class MeetingAttendeeProxy<Bundle>;

}  // namespace rz::meeting
