/*
 * Caches ConferenceAttendee records by session id and by subscription id and keeps them in step
 * with the SDK: event handlers patch the cached record, then raise attendeeChanged. Records are
 * built on demand, and a change for an uncached id is dropped, since a later lookup reads the
 * SDK's current data. Counts are lazy too: handlers call mark, which sets a dirty flag and
 * triggers a throttled countChanged, and the next getter recounts. The constructor sorts the
 * attendees already known, start subscribes to events, and stop unsubscribes and releases the
 * strong references start handed out.
 */
#include "Meeting/Attendee/AttendeeManager.h"

#include "I18n/Text/SafeFormat.h"
#include "Meeting/Attendee/AttendeeNotifications.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/Attendee/QAQueue.h"
#include "Meeting/Attendee/WaitingList.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/INotificationController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <boost/locale/message.hpp>

namespace Meeting::Attendee {

namespace {

using rz::types::CallRole;
using rz::types::SessionId;

// An inactive session is reported as null, so callers need a single test.
boost::shared_ptr<rz::meeting::MeetingSession> activeSession() {
    auto session = RURevodore::instance().session();
    return session && session->isActive() ? session : nullptr;
}

// Looks the attendee up in the SDK on each call. Null when the session, its attendee feature or
// the attendee is missing; whether the attendee is alive is left to the caller.
boost::shared_ptr<rz::MeetingAttendeePublic> sdkAttendee(SessionId id) {
    const auto session = activeSession();
    auto* feature = session ? session->attendees() : nullptr;
    return feature ? feature->getAttendee(id) : nullptr;
}

// Prefers the numeric value and parses the text only when the number is marked unread. Text that
// cannot be parsed gives 0.
uint32_t numberOf(const rz::meeting::Attribute& attribute) {
    if (attribute.numericValue() != rz::meeting::ATTRIBUTE_VALUE_UNREAD) return attribute.numericValue();
    return rz::meeting::details::getParsedValue(attribute.type(), attribute.textValue()).value_or(0);
}

constexpr uint32_t kTagCoHost = 0x2;
constexpr uint32_t kTagPanelist = 0x4;
constexpr int kReactionKinds = 7;

}  // namespace

// Only takes stock of the session; event subscriptions wait for start. shared_from_this cannot be
// used until a shared pointer owns the object, so slots needing it are made there as well.
AttendeeManager::AttendeeManager(SessionId self, const std::list<SessionId>& known, MeetingEvents* events,
                                 Meeting::DialOut::Client* teamClient)
    : m_selfId(self),
      m_events(events),
      m_dialOut(std::make_shared<DialOutAttendeeManager>(teamClient, events)),
      m_proposed(*this, events),
      m_director(*this, events) {
    // May be null when the session has no live local record yet; getSelf tries again later.
    m_self = getConferenceAttendee(self);
    if (m_self) m_self->setSelf();

    std::list<SessionId> visible;
    if (const auto session = activeSession()) {
        // Ids the session no longer knows are skipped. PrivateAsd attendees go to the hidden set
        // unless they broadcast, and hidden ones reach neither the active speaker manager nor the
        // notifications.
        for (const auto& id : known) {
            const auto attendee = sdkAttendee(id);
            if (!attendee) continue;
            const bool broadcaster = attendee->isBroadcaster();
            if (attendee->getOrigin() != rz::types::CallOrigin::PrivateAsd || broadcaster) {
                visible.push_back(id);
            } else {
                m_hiddenAttendees.insert(id);
            }
            // If several known attendees broadcast, the last in the list is kept.
            if (broadcaster) {
                m_broadcasterId = id;
                m_broadcasterType = attendee->getBroadcasterType();
            }
        }
        m_activeSpeakerManager = session->getActiveSpeakerManager();
    }
    if (m_activeSpeakerManager) {
        m_activeSpeakerManager->restart();
        // No join events are received yet, so the visible attendees are passed in by hand.
        for (const auto& id : visible) m_activeSpeakerManager->onAttendeeJoined(id);
    }
    m_notifications = std::make_shared<::Meeting::AttendeeNotifications>(
        m_self && m_self->getRole() == CallRole::Moderator, self, visible, events);
    LOGF(Log::EVT, "AttendeeManager ctor: %p", static_cast<const void*>(this));
}

// While the throttle task and the dial-out slot exist they hold strong references, so after start
// the destructor is normally reached only through an earlier stop.
AttendeeManager::~AttendeeManager() {
    if (m_started) stop();
    LOGF(Log::EVT, "AttendeeManager dtor: %p", static_cast<const void*>(this));
}

// A null m_events means the process-wide events.
MeetingEvents& AttendeeManager::events() { return m_events ? *m_events : getMeetingEvents(); }

// Needs an owning shared pointer, because the throttle and the dial-out slot capture
// shared_from_this. A second call while started does nothing.
void AttendeeManager::start(bool waitingListHost) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_started) return;
    m_started = true;
    if (const auto session = activeSession()) {
        const auto attribute = session->getConferenceAttribute(rz::types::ConferenceAttributeType::ShowAttendees);
        // Only the value 1 shows everyone; 0 or unreadable text turns displayAll off. Without a
        // session or the attribute the default stays.
        if (attribute) m_state.displayAll = numberOf(attribute) == 1;
    }
    // The casts pick which delegate base is registered. stop passes the same casts, so the same
    // pointers are removed.
    events().bundledAttendee.addListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
    events().session.addListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    // Joins and leaves come in bursts; mark triggers this task, which limits how often
    // countChanged is raised.
    m_countThrottle = std::make_shared<async::throttleCallTask>(
        [self = shared_from_this()] { self->attendeesCountChanged(); }, kCountPeriodMs);
    async::add_task(m_countThrottle);
    // Dial-out changes reach the count at once, past the throttle.
    if (m_dialOut)
        m_dialOutConnection =
            m_dialOut->changed.connect([self = shared_from_this()] { self->attendeesCountChanged(); });
    m_waitingList = std::make_shared<WaitingList>();
    // Only a host's list is seeded with those already in the lobby; otherwise it starts empty and
    // grows with later joins.
    if (waitingListHost) m_waitingList->setList(AttendeesQuery::getInLobbyAttendees());
    m_notifications->start();
    // The summary is pinged after the queue's own change as well: the plain attendee notice that also pings it
    // arrives apart from the bundled one the queue follows, and may be asked before the queue has changed.
    m_qaQueueConnection =
        getQAQueue()->changed.connect([summary = m_notifications->qaQueueSummary()] { summary->qaQueueChanged(); });
    m_proposed.start();
    m_director.start();
}

// Undoes start. Besides ending the subscriptions it breaks the reference cycles through the
// throttle and the dial-out slot, without which the manager would not be destroyed.
void AttendeeManager::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_started) return;
    m_started = false;
    events().bundledAttendee.removeListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
    events().session.removeListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    if (m_countThrottle) {
        // Its next step ends it, and with it its reference to us.
        m_countThrottle->stop();
        m_countThrottle.reset();
    }
    // From here on isInLobby answers false, and handlers that use the list test it for null.
    m_waitingList.reset();
    m_notifications->stop();
    // Stopped in the reverse of the order in which start began them.
    m_director.stop();
    m_proposed.stop();
    m_dialOutConnection.disconnect();
    m_qaQueueConnection.disconnect();
    // The conference is over; the queue may be held past the events it followed.
    if (m_qaQueue) m_qaQueue->stop();
    if (m_dialOut) m_dialOut->stop();
    // Not made again by a later start, which is why its users test for null;
    // getVisualAttendeesCount then adds nothing for it.
    m_dialOut.reset();
}

// Returns the cached record, even after the session has ended, or builds one from the SDK. A
// missing or dead attendee is not cached, so the next call tries again.
std::shared_ptr<ConferenceAttendee> AttendeeManager::getConferenceAttendee(SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto it = m_attendees.find(id); it != m_attendees.end()) return it->second;
    if (!activeSession()) return nullptr;
    const auto attendee = sdkAttendee(id);
    if (!attendee || !attendee->isAlive()) {
        LOGF(Log::WRN, "Missing or dead SDK attendee: %u", id.value());
        return nullptr;
    }
    auto made = std::make_shared<ConferenceAttendee>(*attendee);
    m_attendees.emplace(id, made);
    // An id of 0 is not indexed, or unrelated attendees without a subscription would share one
    // key.
    if (const uint64_t s = made->subscriptionID(); s != 0) m_attendeesBySubscription.emplace(s, made);
    return made;
}

// Tries the subscription map first and on a miss walks the session's attendees, so an unknown id
// costs a full scan each time.
std::shared_ptr<ConferenceAttendee> AttendeeManager::getConferenceAttendee(uint64_t subscriptionId) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto it = m_attendeesBySubscription.find(subscriptionId); it != m_attendeesBySubscription.end())
        return it->second;
    if (!activeSession()) return nullptr;
    std::shared_ptr<ConferenceAttendee> found;
    queryAttendees([&](const rz::MeetingAttendeeReadonly& x) {
        // Returning true moves on to the next attendee; false ends the scan at the first match.
        if (x.subscriptionID() != subscriptionId) return true;
        if (const auto attendee = sdkAttendee(x.getId())) {
            found = std::make_shared<ConferenceAttendee>(*attendee);
            m_attendeesBySubscription.emplace(subscriptionId, found);
            m_attendees.emplace(x.getId(), found);
        }
        return false;
    });
    return found;
}

// Never builds a record, unlike getConferenceAttendee. patch relies on this to ignore attendees
// that have not been looked up.
std::shared_ptr<ConferenceAttendee> AttendeeManager::getCachedConferenceAttendee(SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_attendees.find(id);
    return it == m_attendees.end() ? nullptr : it->second;
}

std::shared_ptr<ConferenceAttendee> AttendeeManager::getCachedConferenceAttendee(uint64_t subscriptionId) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_attendeesBySubscription.find(subscriptionId);
    return it == m_attendeesBySubscription.end() ? nullptr : it->second;
}

// Single exit for attendee changes. Callers edit the record first, so listeners read the new
// values.
void AttendeeManager::notifyAttendeeChanged(SessionId id, ChangedReason reason) {
    CVN_DCHECK_MAIN_THREAD();
    attendeeChanged(id, reason);
}

std::shared_ptr<ConferenceAttendee> AttendeeManager::getSelf() const {
    CVN_DCHECK_MAIN_THREAD();
    // The lookup may fill the cache, hence the const_cast in a const getter.
    if (!m_self) {
        // Made before the session had the local record: take it once it has.
        m_self = const_cast<AttendeeManager*>(this)->getConferenceAttendee(m_selfId);
        if (m_self) m_self->setSelf();
    }
    return m_self;
}

// Compares the item type as well, so another kind of item with the same number is not taken for
// the local attendee.
bool AttendeeManager::isSelf(const ID& id) const {
    CVN_DCHECK_MAIN_THREAD();
    return id == ID{ItemType::Conference, m_selfId.value()};
}

// False as long as the local record is unavailable.
bool AttendeeManager::isSelfHost() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto self = getSelf();
    return self && self->getRole() == CallRole::Moderator;
}

// The type is returned through the argument. After the broadcaster has left, the id is empty and
// the type is None.
SessionId AttendeeManager::getBroadcaster(rz::types::BroadcasterType& type) const {
    CVN_DCHECK_MAIN_THREAD();
    type = m_broadcasterType;
    return m_broadcasterId;
}

std::shared_ptr<web::Subscription> AttendeeManager::getConferenceSubscription() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = getMeetingController();
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getSubscription() : nullptr;
}

// Walks the attendees only when mark has set the dirty flag, so repeated getters are cheap.
// Without an active session the last counts stay.
void AttendeeManager::recount() const {
    if (!m_countersDirty) return;
    m_countersDirty = false;
    if (!activeSession()) return;
    // -2 stands for no room limit; it differs from -1, the value stored for an attendee in no
    // room. Take 20 attendees and 5 video presenters, 2 of them in room 3: a participant in room 3
    // gets 20 and 2, a moderator gets 20 and 5.
    int room = -2;
    const auto self = getSelf();
    if (self && self->getRole() != CallRole::Moderator && self->conferenceRoom() > 0) room = self->conferenceRoom();
    m_attendeesCount = 0;
    m_videoPresentersCount = 0;
    queryAttendees([&](const rz::MeetingAttendeeReadonly& x) {
        ++m_attendeesCount;
        if (x.isVideoPresenter() && (room == -2 || x.conferenceRoom() == room)) ++m_videoPresentersCount;
        return true;
    });
}

unsigned AttendeeManager::getAttendeesCount() const {
    CVN_DCHECK_MAIN_THREAD();
    recount();
    return m_attendeesCount;
}

unsigned AttendeeManager::getVideoPresentersCount() const {
    CVN_DCHECK_MAIN_THREAD();
    recount();
    return m_videoPresentersCount;
}

// Adds the dial-out entries, which the session's own count does not include: 12 attendees and 3
// entries give 15.
unsigned AttendeeManager::getVisualAttendeesCount() const {
    CVN_DCHECK_MAIN_THREAD();
    recount();
    return m_attendeesCount + (m_dialOut ? static_cast<unsigned>(m_dialOut->getAll().size()) : 0u);
}

// Leaves out moderators and those waiting in the lobby. Not cached, so each call walks the
// attendees.
unsigned AttendeeManager::getAttendeesCountForBreakoutRooms() const {
    CVN_DCHECK_MAIN_THREAD();
    unsigned count = 0;
    queryAttendees([&](const rz::MeetingAttendeeReadonly& x) {
        if (x.getRole() != CallRole::Moderator && !x.isInLobby()) ++count;
        return true;
    });
    return count;
}

AttendeeManager::ReactionsStat AttendeeManager::getReactionsStat() const {
    CVN_DCHECK_MAIN_THREAD();
    ReactionsStat stat{};
    queryAttendees([&](const rz::MeetingAttendeeReadonly& x) {
        const auto r = static_cast<int>(x.reactionEmoji());
        // The value indexes stat directly, so anything outside 0 to 6 is logged and skipped.
        if (r < 0 || r >= kReactionKinds) {
            LOGF(Log::WRN, "Wrong reaction: %d", r);
        } else {
            ++stat[static_cast<size_t>(r)];
        }
        return true;
    });
    return stat;
}

// Returns a level from -1 to 4 with the id of each attendee the active speaker manager reports;
// match entries by id, not by position. Empty without that manager.
std::vector<std::pair<SessionId, int>> AttendeeManager::getVolumes(const std::vector<SessionId>& ids) {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<std::pair<SessionId, int>> levels;
    if (!m_activeSpeakerManager) return levels;
    m_activeSpeakerManager->update(ids, [&](rz::meeting::MeetingAttendeeData& d) {
        // -1 marks an idle speaker, as opposed to 0, an active one with no level.
        int level = -1;
        if (d.getActiveSpeakerState() != rz::ActiveSpeakerState::Idle) {
            const uint32_t s = d.getSpeakerLevel();
            // Steps: 0 gives 0, 1 to 3 give 1, 4 to 7 give 2, 8 to 11 give 3, and 12 or more give
            // 4. A speaker level of 5 is thus reported as 2.
            level = s == 0 ? 0 : s <= 3 ? 1 : s <= 7 ? 2 : s <= 11 ? 3 : 4;
        }
        levels.emplace_back(d.getId(), level);
    });
    return levels;
}

void AttendeeManager::attendeesCountChanged() {
    CVN_DCHECK_MAIN_THREAD();
    countChanged();
}

// Made on first use from the attendees now in the queue, and kept after stop, so holders and later
// callers share one object.
std::shared_ptr<QAQueue> AttendeeManager::getQAQueue() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_qaQueue) m_qaQueue = std::make_shared<QAQueue>(AttendeesQuery::getQAQueueAttendees(), m_events);
    return m_qaQueue;
}

// False before start and after stop, when there is no waiting list.
bool AttendeeManager::isInLobby(SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_waitingList && m_waitingList->isInList(id);
}

// Waits for an avatar that is still loading, then reports the change. A file that is null or
// already finished needs no wait.
void AttendeeManager::pollUserAvatar(SessionId id, std::shared_ptr<RemoteFile::AvatarFile> file) {
    CVN_DCHECK_MAIN_THREAD();
    // Dereferences file, so it may be called only after the null test below.
    const auto loading = [file] {
        return file->state == RemoteFile::AvatarFile::pending || file->state == RemoteFile::AvatarFile::loading;
    };
    if (!file || !loading()) return;
    // One wait per attendee: a second request is ignored while the first is pending, even for
    // another file.
    if (!m_avatarPolls.insert(id).second) return;
    async::waitFor([loading] { return !loading(); },
                   [self = shared_from_this(), file, id] {
                       // Erased before the notification, so a listener may start a new wait for
                       // the same attendee. A failed load, or an attendee not in the cache, ends
                       // without a notice.
                       self->m_avatarPolls.erase(id);
                       if (file->state == RemoteFile::AvatarFile::ready && self->getCachedConferenceAttendee(id))
                           self->notifyAttendeeChanged(id, Avatar);
                   });
}

// The flag is set in any case; the signal is triggered only between start and stop, while the
// throttle exists.
void AttendeeManager::mark() {
    m_countersDirty = true;
    if (m_countThrottle) m_countThrottle->trigger();
}

// Common path of the change handlers: find the cached record, edit it, then notify. An uncached
// attendee is skipped without a notice, and the edit comes first so listeners see its result.
template <class Edit>
void AttendeeManager::patch(SessionId id, ChangedReason reason, const Edit& edit) {
    const auto attendee = getCachedConferenceAttendee(id);
    if (!attendee) return;
    edit(*attendee);
    notifyAttendeeChanged(id, reason);
}

// Lets the parts that track attendees learn of the newcomer before participantJoined is raised, so
// its listeners find the waiting list and broadcaster up to date.
void AttendeeManager::onAttendeeJoined(const SessionId& id) {
    mark();
    const auto attendee = sdkAttendee(id);
    if (!attendee) return;
    const bool broadcaster = attendee->isBroadcaster();
    // Same rule as in the constructor. A hidden attendee is remembered, so that the leave is not
    // announced either.
    if (attendee->getOrigin() == rz::types::CallOrigin::PrivateAsd && !broadcaster) {
        m_hiddenAttendees.insert(id);
        return;
    }
    if (m_activeSpeakerManager) m_activeSpeakerManager->onAttendeeJoined(id);
    if (m_dialOut) m_dialOut->onAttendeeJoined(attendee);
    if (attendee->isInLobby() && m_waitingList) m_waitingList->joinedWithLobby(id);
    if (broadcaster) {
        m_broadcasterId = id;
        m_broadcasterType = attendee->getBroadcasterType();
        broadcasterChanged(id, m_broadcasterType, true);
    }
    participantJoined(id);
}

// Cached records are not touched here; the trackers are told and the leave is announced.
void AttendeeManager::onAttendeeLeft(const SessionId& id) {
    mark();
    if (m_activeSpeakerManager) m_activeSpeakerManager->onAttendeeLeft(id);
    if (m_waitingList) m_waitingList->left(id);
    if (!m_broadcasterId.is_empty() && m_broadcasterId == id) {
        // Raised before the fields are cleared, because it still needs the broadcaster's type.
        broadcasterChanged(id, m_broadcasterType, false);
        m_broadcasterId = SessionId();
        m_broadcasterType = rz::types::BroadcasterType::None;
    }
    // erase returns 0 for an attendee who was not hidden. Hidden ones were never announced as
    // joined, so their leaving stays silent too.
    if (m_hiddenAttendees.erase(id) == 0) participantLeft(id);
}

void AttendeeManager::onAttendeeAssociate(const SessionId& id, const rz::types::AudioKey& key) {
    mark();
    patch(id, Associate, [&](ConferenceAttendee& a) { a.setAudioKey(key); });
}

void AttendeeManager::onAttendeeMediaChanged(const SessionId& id, unsigned int media) {
    mark();
    if (m_activeSpeakerManager) m_activeSpeakerManager->onAttendeeMediaChanged(id, media);
    patch(id, MediaFlags, [&](ConferenceAttendee& a) { a.setMediaFlags(media); });
    // Comes after patch, so a cached record looked up from there already has the new flags.
    m_proposed.onAttendeeMediaChanged(id);
}

// Does not mark the counts: recount looks at the local role only, and sessionRoleChanged covers
// that.
void AttendeeManager::onAttendeeRoleChanged(const SessionId& id, CallRole role) {
    if (m_activeSpeakerManager) m_activeSpeakerManager->onAttendeeRoleChanged(id, role);
    patch(id, Role, [&](ConferenceAttendee& a) { a.setCallRole(role); });
}

void AttendeeManager::onAttendeeMuteStateChanged(const SessionId& id, rz::types::MutePolicy self,
                                                 rz::types::MutePolicy moderator, rz::types::MutePolicy qa,
                                                 bool muted) {
    patch(id, MuteState, [&](ConferenceAttendee& a) {
        a.setMute(self, moderator, qa, muted);
        // Only a moderator's or Q&A strict policy can make a mute strict; the SDK's reading (rooms, the session's
        // kind) costs a store lookup, which a self mute, the common change, spares.
        if (moderator != rz::types::MutePolicy::Strict && qa != rz::types::MutePolicy::Strict)
            a.setMuteStrict(false);
        else if (const auto sdk = sdkAttendee(id))
            a.setMuteStrict(sdk->hasMuteStrict());
    });
}

void AttendeeManager::onAttendeeHoldStateChanged(const SessionId& id, bool self, bool moderator, bool hold) {
    patch(id, HoldState, [&](ConferenceAttendee& a) { a.setHold(self, moderator, hold); });
}

void AttendeeManager::onAttendeeQARequestChanged(const SessionId& id, bool on) {
    patch(id, QARequest, [&](ConferenceAttendee& a) { a.setQARequest(on); });
}

void AttendeeManager::onAttendeeQATalkChanged(const SessionId& id, bool on) {
    patch(id, QATalk, [&](ConferenceAttendee& a) { a.setQATalk(on); });
}

void AttendeeManager::onAttendeeSubConferenceEnter(const SessionId& id, int room) {
    // Video presenters are counted per room for a participant in one, so a room change can alter
    // the count.
    mark();
    patch(id, SubConference, [&](ConferenceAttendee& a) { a.setRoom(room); });
}

void AttendeeManager::onAttendeeSubConferenceLeave(const SessionId& id, int) {
    mark();
    // -1 means no room and fails the "greater than 0" test in recount.
    patch(id, SubConference, [&](ConferenceAttendee& a) { a.setRoom(-1); });
}

void AttendeeManager::onBundleUpdated(bool saved, const SessionId& id, const std::string& name) {
    mark();
    patch(id, BundleUpdated, [&](ConferenceAttendee& a) { a.setBundle(saved, name); });
}

void AttendeeManager::onAttendeeReactionChanged(const SessionId& id, rz::types::ReactionType reaction) {
    patch(id, Reaction, [&](ConferenceAttendee& a) { a.setReaction(reaction); });
}

void AttendeeManager::onAttendeeLobbyAdmit(const SessionId& id) {
    mark();
    patch(id, Lobby, [](ConferenceAttendee& a) { a.setInLobby(false); });
    if (m_waitingList) m_waitingList->admitted(id);
}

// Mirror of the admit handler: the record goes back to being in the lobby, and the waiting list
// hears of it after the record's listeners.
void AttendeeManager::onAttendeeLobbyReject(const SessionId& id) {
    mark();
    patch(id, Lobby, [](ConferenceAttendee& a) { a.setInLobby(true); });
    if (m_waitingList) m_waitingList->rejected(id);
}

// Reads names again from the SDK, because a new name or number can also change the two identifiers
// shown for the attendee. withNumber selects whether the number or the name is copied; a missing
// or dead attendee keeps the old values.
void AttendeeManager::patchNames(SessionId id, ChangedReason reason, bool withNumber) {
    const auto sdk = sdkAttendee(id);
    if (!sdk || !sdk->isAlive()) return;
    patch(id, reason, [&](ConferenceAttendee& a) {
        if (withNumber) a.setPhoneNumber(sdk->getPhoneNumber());
        if (!withNumber) a.setName(sdk->getName());
        a.setPrimaryIdentifier(sdk->getPrimaryIdentifier());
        a.setSecondaryIdentifier(sdk->getSecondaryIdentifier());
        a.setHasCustomName(sdk->hasCustomizedName());
    });
}

// The name in the event is not used; patchNames takes the SDK's current one.
void AttendeeManager::onAttendeeCustomNameChanged(const SessionId& id, const std::string&, bool) {
    patchNames(id, CustomName, false);
}

void AttendeeManager::onAttendeeCallingNumberChanged(const SessionId& id, const std::string&) {
    patchNames(id, CallingNumber, true);
}

// Tells the local user about an extra role; tags of other attendees are ignored.
void AttendeeManager::onAttendeeTagsChanged(const SessionId& id, rz::types::CallTags tags) {
    if (id != m_selfId) return;
    const auto self = getSelf();
    const bool host = self && self->getRole() == CallRole::Moderator;
    const char* label = "Participant";
    // The co-host bit is tested first, so a moderator with both bits (0x6) is announced as
    // "Co-Host". Anyone who is not a moderator gets "Participant" whatever the tags.
    if (host && (tags & kTagCoHost) != 0) {
        label = "Co-Host";
    } else if (host && (tags & kTagPanelist) != 0) {
        label = "Panelist";
    }
    Notifications::Notification notification;
    notification.text =
        (boost::locale::safe_gettext_format("You are %s now.") % boost::locale::translate("extra role", label).str())
            .str();
    notification.sound = true;
    if (auto* notifications = Notifications::getNotifications()) notifications->show(std::move(notification));
}

// The local role decides whether recount limits video presenters to one room, so the counts are
// marked.
void AttendeeManager::sessionRoleChanged(CallRole role) {
    mark();
    m_notifications->setRole(role == CallRole::Moderator);
}

void AttendeeManager::sessionAttributeChanged(const rz::meeting::Attribute& attribute) {
    if (attribute.type() != rz::types::ConferenceAttributeType::ShowAttendees) return;
    // Stored before the signal is raised, because listeners may read getState instead of the
    // argument, as the list controller does.
    m_state.displayAll = numberOf(attribute) == 1;
    displayAllChanged(m_state.displayAll);
    if (!m_activeSpeakerManager) return;
    // Passes each attendee's current media flags to the active speaker manager again, now that the
    // display mode has changed.
    queryAttendees([&](const rz::MeetingAttendeeReadonly& x) {
        m_activeSpeakerManager->onAttendeeMediaChanged(x.getId(), x.getMediaFlags());
        return true;
    });
}

// Null outside a meeting, so callers must test it.
std::shared_ptr<AttendeeManager> getAttendeeManager() {
    const auto controller = getMeetingController();
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

// Uses the building lookup, so it can create the record if it is not cached yet; null without a
// manager or a live local attendee.
std::shared_ptr<ConferenceAttendee> getOwnConferenceAttendee(IConference& conference) {
    CVN_DCHECK_MAIN_THREAD();
    const auto manager = conference.getAttendeeManager();
    return manager ? manager->getConferenceAttendee(conference.getSessionId()) : nullptr;
}

}  // namespace Meeting::Attendee
