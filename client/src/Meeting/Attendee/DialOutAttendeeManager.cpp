/*
 * Keeps the rows for people being called into the meeting: team chat users reached by a personal
 * invite and phone numbers dialled by the conference. Requests and SDK or team client
 * notifications find a row by kind and id, set its state and restart its clock. Each change goes
 * through changedNow, which keeps a periodic task running while rows exist and then signals
 * listeners. That task calls update, which ages the rows and erases those that are Expired. The
 * task holds a shared reference to the manager, so the manager must be owned by a shared_ptr and
 * stopped through stop().
 */
#include "Meeting/Attendee/DialOutAttendeeManager.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Utils/Text/Util.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/DialoutFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <algorithm>

namespace {

using rz::types::DialoutState;

// A session that exists but is not active counts as none, so callers need only a null test.
boost::shared_ptr<rz::meeting::MeetingSession> activeDialoutSession() {
    auto session = RURevodore::instance().session();
    return session && session->isActive() ? session : nullptr;
}

DialOutAttendeeManager::DialOutState entryStateOf(DialoutState state) {
    switch (state) {
        case DialoutState::Unknown:
        case DialoutState::Ringing:
            return DialOutAttendeeManager::Ringing;
        case DialoutState::Answer:
            return DialOutAttendeeManager::Answer;
        // A confirmed call needs no row any more: Expired makes the next update erase it.
        case DialoutState::Confirm:
            return DialOutAttendeeManager::Expired;
        case DialoutState::NoConfirm:
        case DialoutState::NoAnswer:
            return DialOutAttendeeManager::NoAnswer;
        case DialoutState::Congestion:
        case DialoutState::Unavailable:
            return DialOutAttendeeManager::Failed;
        case DialoutState::Busy:
            return DialOutAttendeeManager::Busy;
        default:
            return DialOutAttendeeManager::Failed;
    }
}

}  // namespace

// Each state lasts until the timeout has passed, and the clock then restarts. A ringing row first
// becomes NoAnswer, stays for another full timeout, and only then turns Expired. Any other state
// goes straight to Expired. The subtraction is unsigned, so `nowMs` must not be earlier than the
// stored time.
bool DialOutAttendeeManager::TeamChatDialOutData::updateState(uint64_t nowMs) {
    if (state == Expired || nowMs - stateTimeMs <= kStateTimeoutMs) return false;
    state = state == Ringing ? NoAnswer : Expired;
    stateTimeMs = nowMs;
    return true;
}

bool DialOutAttendeeManager::PSTNDialOutData::updateState(uint64_t nowMs) {
    // Only the states from Rejected to Failed age here; a call outside that range waits for the
    // conference to report through dialoutState.
    if (state < Rejected || state > Failed) return false;
    // A call the user dropped skips the wait, so its row goes at the first update after its end
    // state arrives.
    if (!cancelled && nowMs - stateTimeMs <= kStateTimeoutMs) return false;
    state = Expired;
    stateTimeMs = nowMs;
    return true;
}

DialOutAttendeeManager::DialOutAttendeeManager(Meeting::DialOut::Client* teamClient, Meeting::MeetingEvents* events)
    : m_teamClient(teamClient), m_events(events) {
    if (m_teamClient) m_teamClient->addListener(this);
    this->events().session.addListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    LOGF(Log::EVT, "DialoutAttendeedManager teamClient=%p", static_cast<const void*>(m_teamClient));
}

DialOutAttendeeManager::~DialOutAttendeeManager() {
    events().session.removeListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    // The pointer is null if the client announced its removal earlier, so a client that has gone
    // is not touched.
    if (m_teamClient) m_teamClient->removeListener(this);
}

Meeting::MeetingEvents& DialOutAttendeeManager::events() { return m_events ? *m_events : Meeting::getMeetingEvents(); }

// Returns the number of new rows only; users who already have one are invited again but not
// counted. For ids 7, 7 and 9 with 9 unknown to the client, the result is 1: the second 7 finds
// the row just added, and 9 is skipped with a warning.
unsigned DialOutAttendeeManager::dialOut(const std::vector<unsigned long long>& userIds,
                                         const std::string& inviteData) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_teamClient) {
        LOGF(Log::WRN, "[dialout] No team client intance available");
        return 0;
    }
    const uint64_t now = cvn::mainloop::nowMs();
    unsigned created = 0;
    for (const unsigned long long userId : userIds) {
        if (const auto existing = getTeamChatDialout(userId)) {
            reinvite(*existing, now);
            continue;
        }
        const auto user = m_teamClient->usersList().findByUID(userId);
        if (!user) {
            LOGF(Log::WRN, "[dialout] No team user found for id=%llu", userId);
            continue;
        }
        LOGF(Log::EVT, "[dialout] Create dialout for: %llu data: %s", userId, inviteData.c_str());
        auto entry = std::make_shared<TeamChatDialOutData>();
        entry->id = userId;
        entry->name = user->info.displayName;
        entry->email = user->info.email;
        // With no data, or when no invite comes back, `inviteId` stays empty, which reinvite and
        // dropTeamChatDialOut read as nothing to resend or cancel.
        if (!inviteData.empty()) {
            if (const auto invite = user->sendInvite(inviteData, kInviteValue)) entry->inviteId = invite->id;
        }
        entry->inviteData = inviteData;
        entry->state = Ringing;
        entry->stateTimeMs = now;
        m_entries.push_back(std::move(entry));
        ++created;
    }
    // Signalled once after the loop, so listeners see the whole group and cannot alter the list in
    // the middle of it.
    changedNow();
    return created;
}

void DialOutAttendeeManager::reinvite(TeamChatDialOutData& entry, uint64_t nowMs) {
    // No invite was recorded for this row, so only its ringing state and clock start over; nothing
    // is sent.
    if (entry.inviteId.empty()) {
        entry.state = Ringing;
        entry.stateTimeMs = nowMs;
        return;
    }
    // An invite still ringing is still out there.
    if (entry.state == Ringing) return;
    entry.state = Ringing;
    entry.stateTimeMs = nowMs;
    // Sends the data stored with the row. If the user can no longer be found the id becomes empty,
    // and later calls take the first branch.
    entry.inviteId = sendInvite(entry.id, entry.inviteData);
}

std::string DialOutAttendeeManager::sendInvite(uint64_t userId, const std::string& data) {
    if (!m_teamClient) return {};
    const auto user = m_teamClient->usersList().findByUID(userId);
    if (!user) return {};
    const auto invite = user->sendInvite(data, kInviteValue);
    return invite ? invite->id : std::string();
}

// True means the request was handed to the session, not that the call was placed; the row appears
// only with dialoutStarted.
bool DialOutAttendeeManager::PSTNDialout(const std::string& number, const std::string& callerNumber,
                                         const std::string& accessCode, const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeDialoutSession();
    if (!session) return false;
    auto* feature = session->dialout();
    if (!feature) return false;
    // Stored before the request because dialoutStarted brings only a session id. An empty name
    // marks the call as the user's own audio.
    m_pendingNumber = number;
    m_pendingSelfAudio = name.empty();
    feature->request(number, callerNumber, accessCode, name);
    return true;
}

void DialOutAttendeeManager::dialoutStarted(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pendingSelfAudio) {
        // An invitation dial-out replaces the earlier ones; the user's own audio calls stay.
        const auto before = m_entries.size();
        std::erase_if(m_entries, [](const std::shared_ptr<DialOutData>& e) {
            // The type test comes first, so the cast is made only on phone rows.
            return e->getType() == 1 && !static_cast<const PSTNDialOutData&>(*e).selfAudio;
        });
        // If this emptied the list, the periodic task is stopped here and the changedNow at the
        // end starts a new one.
        if (m_entries.size() != before) changedNow();
    }
    auto entry = std::make_shared<PSTNDialOutData>();
    entry->id = id.value();
    entry->name = Util::formatPhoneNumber(m_pendingNumber, false);
    entry->selfAudio = m_pendingSelfAudio;
    entry->state = Ringing;
    entry->stateTimeMs = cvn::mainloop::nowMs();
    m_entries.push_back(std::move(entry));
    LOGF(Log::EVT, "[dialout] Create pstn dialout for: %u", id.value());
    changedNow();
}

void DialOutAttendeeManager::dialoutState(rz::types::SessionId id, rz::types::DialoutState state) {
    CVN_DCHECK_MAIN_THREAD();
    const auto entry = getPSTNDialout(id);
    // States for a row already removed are ignored.
    if (!entry) return;
    LOGF(Log::EVT, "[dialout] OnDialoutState for: %u", id.value());
    entry->stateTimeMs = cvn::mainloop::nowMs();
    entry->state = entryStateOf(state);
    changedNow();
}

void DialOutAttendeeManager::onTeamChatUserCallState(Team::TeamChat*, unsigned long long userId,
                                                     UCC::UserCallState state) {
    CVN_DCHECK_MAIN_THREAD();
    // Both outcomes show as Rejected; other call states leave the row as it is.
    if (state != UCC::DECLINED && state != UCC::MISSING) return;
    const auto entry = getTeamChatDialout(userId);
    if (!entry) return;
    LOGF(Log::EVT, "[dialout] Rejected user: %llu", userId);
    entry->state = Rejected;
    entry->stateTimeMs = cvn::mainloop::nowMs();
    changedNow();
}

void DialOutAttendeeManager::onTeamClientPersonalInviteRemoved(Meeting::DialOut::PersonalInvite* invite,
                                                               UCC::PersonalInviteStatus status) {
    CVN_DCHECK_MAIN_THREAD();
    if (!invite) return;
    const uint64_t userId = invite->toUID;
    const auto entry = getTeamChatDialout(userId);
    if (!entry) return;
    LOGF(Log::EVT, "[dialout] onTeamClientPersonalInviteRemoved user: %llu reason: %d",
         static_cast<unsigned long long>(userId), static_cast<int>(status));
    // Restarts the clock with the state, so the new state gets its full display time before update
    // ages it.
    const auto set = [&](DialOutState state) {
        entry->state = state;
        entry->stateTimeMs = cvn::mainloop::nowMs();
    };
    switch (status) {
        case UCC::InviteAccepted:
            set(Answer);
            break;
        case UCC::InviteDeclined:
            set(Rejected);
            break;
        case UCC::InviteCancelled:
            // A cancelled invite takes its row away at once, while an expired one below waits for
            // the next update. `entry` is a shared pointer, so it outlives the removal.
            remove(entry);
            break;
        case UCC::InviteTimedOut:
        case UCC::InviteExpired:
            set(Expired);
            break;
        default:
            break;
    }
    changedNow();
}

void DialOutAttendeeManager::onTeamClientWillRemove(Meeting::DialOut::Client* client) {
    CVN_DCHECK_MAIN_THREAD();
    if (client != m_teamClient) return;
    // The client is on its way out: it drops its listeners itself.
    m_teamClient = nullptr;
}

// The attendee's subscription id is matched against the user id of the team chat rows. True means
// a row was waiting for this person and has been replaced by the real attendee.
bool DialOutAttendeeManager::onAttendeeJoined(const boost::shared_ptr<rz::MeetingAttendeePublic>& attendee) {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendee) return false;
    const auto entry = getTeamChatDialout(attendee->subscriptionID());
    if (!entry) return false;
    remove(entry);
    changedNow();
    return true;
}

bool DialOutAttendeeManager::dropPSTNDialOut(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    const auto entry = getPSTNDialout(id);
    if (!entry) {
        LOGF(Log::WRN, "[dialout] Cannot find PSTN dialout by ID: %u", id.value());
        return false;
    }
    // From Rejected upward there is no call left to end, so the row can go straight away.
    if (entry->state >= Rejected) {
        remove(entry);
    } else if (const auto session = activeDialoutSession()) {
        // The row stays until the conference reports how the call ended.
        entry->cancelled = true;
        if (auto* feature = session->dialout()) feature->drop(id);
    }
    changedNow();
    return true;
}

bool DialOutAttendeeManager::dropTeamChatDialOut(uint64_t userId) {
    CVN_DCHECK_MAIN_THREAD();
    const auto entry = getTeamChatDialout(userId);
    if (!entry) {
        LOGF(Log::WRN, "[dialout] Cannot find TeamChat dialout by ID: %llu", static_cast<unsigned long long>(userId));
        return false;
    }
    if (m_teamClient && !entry->inviteId.empty()) {
        if (const auto invite = m_teamClient->findPersonalInvite(entry->inviteId)) invite->cancel();
        entry->inviteId.clear();
    }
    // If the cancel reports back at once through onTeamClientPersonalInviteRemoved, the row is
    // already gone and this erases nothing.
    remove(entry);
    changedNow();
    return true;
}

// Session ids and user ids are separate number ranges that can coincide, so both lookups test the
// kind as well as the id. Type 1 is a phone row and type 0 a team chat row, which is what the
// static casts rely on.
std::shared_ptr<DialOutAttendeeManager::PSTNDialOutData> DialOutAttendeeManager::getPSTNDialout(
    rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& e : m_entries)
        if (e->getType() == 1 && e->id == id.value()) return std::static_pointer_cast<PSTNDialOutData>(e);
    return nullptr;
}

std::shared_ptr<DialOutAttendeeManager::TeamChatDialOutData> DialOutAttendeeManager::getTeamChatDialout(
    uint64_t userId) const {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& e : m_entries)
        if (e->getType() == 0 && e->id == userId) return std::static_pointer_cast<TeamChatDialOutData>(e);
    return nullptr;
}

// Compares pointers, so only this very row goes. Pass a separate shared_ptr, not a reference into
// `m_entries`, because erasing shifts the elements while the value is still being compared.
void DialOutAttendeeManager::remove(const std::shared_ptr<DialOutData>& entry) { std::erase(m_entries, entry); }

void DialOutAttendeeManager::update() {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t now = cvn::mainloop::nowMs();
    bool touched = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto& entry = **it;
        if (entry.updateState(now)) {
            LOGF(Log::EVT, "[dialout] Changed state to %d, user=%llu", static_cast<int>(entry.state),
                 static_cast<unsigned long long>(entry.id));
            touched = true;
        }
        // Tested apart from updateState, since notifications can set Expired too and updateState
        // then reports no change.
        if (entry.state == Expired) {
            it = m_entries.erase(it);
            touched = true;
        } else {
            ++it;
        }
    }
    // Signalled after the loop, because a listener may change `m_entries` and invalidate the
    // iterator. When the last row has gone, this also ends the task whose step is running now.
    if (touched) changedNow();
}

// The task is settled before the signal, so listeners find it matching the list they read.
void DialOutAttendeeManager::changedNow() {
    setupTask(!m_entries.empty());
    changed();
}

void DialOutAttendeeManager::setupTask(bool active) {
    if (!active) {
        if (m_updateTask) {
            // Its next step ends it, and with it its reference to us. When the task list has let it go already, ours
            // is its last reference and its step's the last to us: let go of it after the caller is done with us.
            m_updateTask->cancel();
            post_to_main_thread([task = std::move(m_updateTask)] {});
            m_updateTask.reset();
        }
        return;
    }
    if (m_updateTask) return;
    // The captured shared pointer keeps the manager alive while the task runs, and the manager
    // holds the task in turn. Only cancelling breaks that circle, so the destructor cannot be
    // relied on to end the task.
    m_updateTask = std::make_shared<async::cancellablePeriodicTask>(kUpdatePeriodMs,
                                                                    [self = shared_from_this()] { self->update(); });
    async::add_task(m_updateTask);
}

// Lets the manager be released even with rows left. The rows stay, and a later change while any
// remain starts the task again.
void DialOutAttendeeManager::stop() {
    CVN_DCHECK_MAIN_THREAD();
    setupTask(false);
}

namespace Meeting::Attendee {

std::shared_ptr<DialOutAttendeeManager> getDialOutManager() {
    const auto manager = getAttendeeManager();
    return manager ? manager->getDialOutManager() : nullptr;
}

}  // namespace Meeting::Attendee
