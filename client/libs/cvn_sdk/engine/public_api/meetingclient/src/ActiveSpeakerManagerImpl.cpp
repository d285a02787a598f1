/*
 * Keeps the meeting's legs in one list whose front positions are the speaker seats, and ages the
 * legs' speaking states over time. Join, leave, media and role events edit the list and may mark
 * it for sorting; update(bool) then sorts if marked, ages states, seats active speakers and
 * notifies. Its presence variant seats a separate short list instead. The getters filter by
 * visibility at the moment of the call. Session data comes through the delegate, which APIAdapter
 * implements over the attendee feature. Nothing here takes a lock, so calls must not overlap.
 */
#include "ActiveSpeakerManagerImpl.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/ActiveSpeakerNotificationsDelegate.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <locale>
#include <string>
#include <utility>

namespace rz {

namespace {

// Whole seconds since the stamp, unsigned: a stamp in the future counts as longer than any limit.
uint64_t elapsedSeconds(types::SpeakerTime stamp) {
    // The cast drops fractions: 1.9 s gives 1, and a stamp less than a second ahead gives 0. Two
    // seconds ahead gives -2, which turns into a huge unsigned number.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(SpeakerClock::now() - stamp).count();
    return static_cast<uint64_t>(seconds);
}

bool lessByName(const std::string& a, const std::string& b) {
    // A default-constructed locale copies the global one, so upper-casing follows the process's
    // global locale. When one name begins the other, the shorter comes first: "Ann" before "anna".
    // Names that differ only in case rank as equal.
    const std::locale locale;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char x = std::toupper(a[i], locale);
        const char y = std::toupper(b[i], locale);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

ActiveSpeakerManagerImpl::ActiveSpeakerManagerImpl(boost::shared_ptr<Delegate> delegate)
    : m_pDelegate(std::move(delegate)) {}

ActiveSpeakerManagerImpl::~ActiveSpeakerManagerImpl() = default;

uint64_t ActiveSpeakerManagerImpl::speakersLimit() const {
    // With the default limits, 10 tracked legs get 10 seats, while 11 get 6.
    return m_trackedAttendees.size() <= m_fullSpeakersLimit ? m_fullSpeakersLimit : m_reducedSpeakersLimit;
}

void ActiveSpeakerManagerImpl::setSpeakersLimit(uint64_t reduced, uint64_t full) {
    m_reducedSpeakersLimit = reduced;
    m_fullSpeakersLimit = full;
}

void ActiveSpeakerManagerImpl::setNotificationsDelegate(IActiveSpeakerNotificationsDelegate* delegate) {
    m_pNotificationsDelegate = delegate;
}

void ActiveSpeakerManagerImpl::onAttendeeJoined(types::SessionId id) {
    LOGF(Log::INF, "ActiveSpeakerManager::onAttendeeJoined sessionId=%u", id.value());
    // A repeated join must not add a second entry, since the searches by id stop at the first
    // match. Visibility is not asked here; the getters filter later.
    for (const Attendee& a : m_trackedAttendees)
        if (a->getId() == id) return;
    if (Attendee live = m_pDelegate ? m_pDelegate->getLiveAttendee(id) : nullptr) {
        m_trackedAttendees.push_back(std::move(live));
        m_needsSort = true;
    }
}

void ActiveSpeakerManagerImpl::onAttendeeLeft(types::SessionId id) {
    LOGF(Log::INF, "ActiveSpeakerManager::onAttendeeLeft sessionId=%u", id.value());
    // One entry per call: a dead entry ahead of the leaving one goes first.
    auto it = std::find_if(m_trackedAttendees.begin(), m_trackedAttendees.end(),
                           [id](const Attendee& a) { return a->getId() == id || !a->isAlive(); });
    if (it == m_trackedAttendees.end()) return;
    m_trackedAttendees.erase(it);
    m_needsSort = true;
}

// The flags passed in are not used: visibility reads the flags of the live object.
void ActiveSpeakerManagerImpl::onAttendeeMediaChanged(types::SessionId id, uint32_t) { updateAttendeeVisibility(id); }

void ActiveSpeakerManagerImpl::onAttendeeRoleChanged(types::SessionId id, types::CallRole) {
    updateAttendeeVisibility(id);
    // The role takes part in the sort order, so the list needs sorting even when the leg was
    // tracked before and stays so.
    m_needsSort = true;
}

bool ActiveSpeakerManagerImpl::isVisibleAttendee(const Attendee& a) const {
    if (!a) return false;
    const types::SessionId id = a->getId();
    const types::CallRole role = a->getRole();
    const uint32_t media = a->getMediaFlags();
    const bool bundling = a->hasBundling();
    // Without a delegate the client id is empty, the client role None and showAttendees false, so
    // only the leg's own flags and role can make it visible, or an empty id of its own.
    const types::SessionId client = m_pDelegate ? m_pDelegate->getClientId() : types::SessionId();
    const types::CallRole clientRole = m_pDelegate ? m_pDelegate->getClientRole() : types::CallRole::None;
    const bool everyone = m_pDelegate && m_pDelegate->showAttendees();
    // Bundling outranks every reason below: a bundled leg stays hidden even if it is a moderator
    // or the client itself.
    if (bundling) return false;
    return (media & types::MEDIA_SCREEN_SHARING_PRESENTER) != 0 || role == types::CallRole::Moderator ||
           clientRole == types::CallRole::Moderator || id == client || everyone;
}

bool ActiveSpeakerManagerImpl::isAttendeeVisible(types::SessionId id) const {
    return isVisibleAttendee(m_pDelegate ? m_pDelegate->getLiveAttendee(id) : nullptr);
}

void ActiveSpeakerManagerImpl::updateAttendeeVisibility(types::SessionId id) {
    const Attendee live = m_pDelegate ? m_pDelegate->getLiveAttendee(id) : nullptr;
    if (!live) return;
    const types::SessionId liveId = live->getId();
    const bool tracked = std::any_of(m_trackedAttendees.begin(), m_trackedAttendees.end(),
                                     [liveId](const Attendee& a) { return a->getId() == liveId; });
    // Only a mismatch changes the list: a leg that became visible is appended at the end, one that
    // became hidden goes the same way as a leaving one.
    const bool visible = isVisibleAttendee(live);
    if (visible && !tracked)
        m_trackedAttendees.push_back(live);
    else if (!visible && tracked)
        onAttendeeLeft(liveId);
}

// Orders by local leg, then Moderator, CoHost, Panelist, then name. The same vector holds the
// speaker seats, so a sort also undoes the swaps that sortActiveSpeakersBase made in it.
void ActiveSpeakerManagerImpl::sortAttendeesWithPrioritities() {
    std::sort(m_trackedAttendees.begin(), m_trackedAttendees.end(), [](const Attendee& a, const Attendee& b) {
        const bool localA = a->isLocalAttendee();
        const bool localB = b->isLocalAttendee();
        if (localA != localB) return localA;
        const types::CallRole roleA = a->getExtraRole();
        const types::CallRole roleB = b->getExtraRole();
        for (const types::CallRole first :
             {types::CallRole::Moderator, types::CallRole::CoHost, types::CallRole::Panelist}) {
            // Decides only when exactly one of the two has this role; two CoHosts fall through to
            // the name. This keeps the comparison a strict weak ordering, which std::sort
            // requires.
            if ((roleA == first) != (roleB == first)) return roleA == first;
        }
        return lessByName(a->getDisplayName(), b->getDisplayName());
    });
    m_needsSort = false;
    if (Log::enabled(Log::DBG))
        for (const Attendee& a : m_trackedAttendees)
            LOGF(Log::DBG, "[compare] attendee=%s", a->getDisplayName().c_str());
}

// Writes *next only when it answers true. With limits of 1 and 30 seconds, 2 to 29 elapsed seconds
// give Passive, even for a leg that was Idle, and 31 or more give Idle. At 0, 1 or exactly 30 the
// state stays as it is.
bool ActiveSpeakerManagerImpl::agedState(const MeetingAttendeePublic& a, ActiveSpeakerState* next) const {
    const uint64_t elapsed = elapsedSeconds(a.getActiveSpeakerUpdateTime());
    const ActiveSpeakerState state = a.getActiveSpeakerState();
    if (elapsed > m_idleTime && state != ActiveSpeakerState::Idle) {
        *next = ActiveSpeakerState::Idle;
        return true;
    }
    if (elapsed > m_passiveTime && elapsed < m_idleTime && state != ActiveSpeakerState::Passive) {
        *next = ActiveSpeakerState::Passive;
        return true;
    }
    return false;
}

// Picks the first idle seat, else the seat whose speaker was updated longest ago; on a tie the
// lower seat wins. The answer is 0 when there are no seats or the list is empty.
int ActiveSpeakerManagerImpl::availableSpeakerSeat(int seats, const std::vector<Attendee>& list) {
    int oldest = 0;
    for (int s = 0; s < seats && s < static_cast<int>(list.size()); ++s) {
        if (list[size_t(s)]->isIdle()) return s;
        if (list[size_t(s)]->getActiveSpeakerUpdateTime() < list[size_t(oldest)]->getActiveSpeakerUpdateTime())
            oldest = s;
    }
    return oldest;
}

void ActiveSpeakerManagerImpl::sortActiveSpeakersBase(int seats, std::vector<Attendee>& list,
                                                      std::map<int, types::SessionId>& changes) {
    // Looks only at legs behind the seats. With 5 seats, an active leg at index 7 and an idle one
    // in seat 2, the two trade places and changes receives 2 with the id of the newcomer.
    for (size_t i = size_t(std::max(seats, 0)); i < list.size(); ++i) {
        if (!list[i]->isActive()) continue;
        const int s = availableSpeakerSeat(seats, list);
        // Can hold only when seats is 0 or less, since otherwise the chosen seat lies below i.
        if (size_t(s) == i) continue;
        std::swap(list[size_t(s)], list[i]);
        list[i]->setActiveSpeakerState(ActiveSpeakerState::Passive);
        // The map is keyed by seat, so if a seat changes hands twice in one pass, the last
        // occupant is reported.
        changes[s] = list[size_t(s)]->getId();
        LOGS(Log::INF, "sortActiveSpeakers: attendee[" + std::to_string(i) + "] goes to [" + std::to_string(s) + "]");
    }
}

// Sorting has to come before seating, or it would scatter the seats just assigned. Ageing also
// comes first, so that seating sees current idle and active states.
bool ActiveSpeakerManagerImpl::update(bool presence) {
    std::vector<types::SessionId> stateChanges;
    if (m_needsSort) sortAttendeesWithPrioritities();
    std::vector<Attendee> speakers;
    for (const Attendee& a : m_trackedAttendees) {
        // A muted leg goes straight to Idle whatever its stamp says, and never enters the presence
        // list.
        if (a->isMuted()) {
            if (!a->isIdle()) {
                a->setActiveSpeakerState(ActiveSpeakerState::Idle);
                stateChanges.push_back(a->getId());
            }
            continue;
        }
        ActiveSpeakerState next;
        if (agedState(*a, &next)) {
            a->setActiveSpeakerState(next);
            stateChanges.push_back(a->getId());
        }
        if (!a->isIdle()) speakers.push_back(a);
    }
    std::map<int, types::SessionId> seatChanges;
    if (presence) {
        // Seating precedes the cut, so an active speaker at index 5 or beyond can take one of the
        // first five places instead of being dropped.
        sortActiveSpeakersBase(5, speakers, seatChanges);
        if (speakers.size() > 5) speakers.resize(5);
        m_presenceSpeakers = std::move(speakers);
    } else {
        // Works on the tracked list in place, so the seats carry over to the next call until a
        // sort is due.
        sortActiveSpeakersBase(static_cast<int>(speakersLimit()), m_trackedAttendees, seatChanges);
    }
    // Both lists are final by now, so a delegate that reads the manager from its callback sees the
    // new order.
    if (m_pNotificationsDelegate) {
        if (!stateChanges.empty()) m_pNotificationsDelegate->activeSpeakerStatusUpdated(stateChanges);
        if (!seatChanges.empty()) m_pNotificationsDelegate->activeSpeakerOrderUpdated(seatChanges);
    }
    return !stateChanges.empty() || !seatChanges.empty();
}

// Forgets the legs only; the limits, both delegates and the sort mark remain.
void ActiveSpeakerManagerImpl::restart() {
    m_trackedAttendees.clear();
    m_presenceSpeakers.clear();
}

// Ages and reports the given legs in the order of ids. Untracked ids are skipped, and an id listed
// twice is reported twice. No notification is sent and no seat changes.
void ActiveSpeakerManagerImpl::update(const std::vector<types::SessionId>& ids,
                                      const boost::function<void(meeting::MeetingAttendeeData&)>& callback) {
    for (const types::SessionId id : ids) {
        auto it = std::find_if(m_trackedAttendees.begin(), m_trackedAttendees.end(),
                               [id](const Attendee& a) { return a->getId() == id; });
        if (it == m_trackedAttendees.end()) continue;
        // This refers into m_trackedAttendees, so setSpeakerState below must not add or remove
        // tracked legs before the snapshot is taken.
        const Attendee& a = *it;
        if (a->getId().is_empty()) {
            LOGS(Log::WRN, "Unknown attendee requested: " + std::to_string(id.value()));
            continue;
        }
        ActiveSpeakerState next;
        if (agedState(*a, &next)) {
            // Idle is written through the delegate to the session's feature, Passive directly on
            // the leg.
            if (next == ActiveSpeakerState::Idle) {
                if (m_pDelegate) m_pDelegate->setSpeakerState(id, static_cast<int64_t>(ActiveSpeakerState::Idle));
            } else {
                a->setActiveSpeakerState(next);
            }
        }
        // Taken after ageing so that it starts from the current object. The callback gets this
        // local snapshot, which ends with the loop pass.
        meeting::MeetingAttendeeData snapshot(*a);
        callback(snapshot);
    }
}

std::vector<meeting::MeetingAttendeeData> ActiveSpeakerManagerImpl::getOrderedCollection() const {
    std::vector<meeting::MeetingAttendeeData> out;
    // Checked again here because a joining leg is tracked unfiltered, and the client's role or the
    // conference attribute may have changed since.
    for (const Attendee& a : m_trackedAttendees)
        if (isVisibleAttendee(a)) out.emplace_back(*a);
    return out;
}

// Reflects the last update(true); before the first one, or after restart, the result is empty.
std::vector<meeting::MeetingAttendeeData> ActiveSpeakerManagerImpl::getPresenceActiveSpeakers() const {
    std::vector<meeting::MeetingAttendeeData> out;
    for (const Attendee& a : m_presenceSpeakers)
        if (isVisibleAttendee(a)) out.emplace_back(*a);
    return out;
}

// Skips the duplicate check and the delegate lookup that onAttendeeJoined makes.
void ActiveSpeakerManagerImpl::trackForTesting(Attendee attendee, bool presence) {
    (presence ? m_presenceSpeakers : m_trackedAttendees).push_back(std::move(attendee));
    m_needsSort = true;
}

}  // namespace rz

namespace rz::meeting {

types::SessionId APIAdapter::getClientId() const {
    // The session is fetched on every call, because it can be gone while the feature still exists;
    // the empty id then stands in.
    MeetingSession* session = m_pFeature ? m_pFeature->session() : nullptr;
    return session ? session->getClientId() : types::SessionId{};
}

types::CallRole APIAdapter::getClientRole() const {
    MeetingSession* session = m_pFeature ? m_pFeature->session() : nullptr;
    return session ? session->getClientRole() : types::CallRole::None;
}

// Only the exact value 1 counts as shown; without a session the answer is false.
bool APIAdapter::showAttendees() const {
    MeetingSession* session = m_pFeature ? m_pFeature->session() : nullptr;
    return session &&
           session->getConferenceAttribute(types::ConferenceAttributeType::ShowAttendees).numericValue() == 1;
}

bool APIAdapter::setSpeakerState(types::SessionId id, int64_t state) {
    if (m_pFeature) m_pFeature->setAttendeeSpeakerState(id, static_cast<ActiveSpeakerState>(state));
    // True even without a feature, so the result does not tell whether a state was written.
    return true;
}

ActiveSpeakerManagerImpl::Attendee APIAdapter::getLiveAttendee(types::SessionId id) const {
    return m_pFeature ? m_pFeature->getBridgeAttendee(id) : nullptr;
}

}  // namespace rz::meeting

namespace rz::factory {

boost::shared_ptr<ActiveSpeakerManagerImpl::Delegate> createActiveSpeakerDelegate(
    meeting::MeetingAttendeeFeature* feature) {
    return boost::make_shared<meeting::APIAdapter>(feature);
}

meeting::ActiveSpeakerManager* createActiveSpeakerManager(
    boost::shared_ptr<ActiveSpeakerManagerImpl::Delegate> delegate) {
    return new ActiveSpeakerManagerImpl(std::move(delegate));
}

}  // namespace rz::factory
