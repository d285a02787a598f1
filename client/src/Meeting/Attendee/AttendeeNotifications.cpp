/*
 * Gathers changes among a meeting's attendees and turns them into desktop notifications: who
 * joined, left or waits, who was moved from the lobby or removed from it, and how many questions
 * are pending. AttendeeNotifications receives the SDK callbacks and the manager's join and leave
 * signals and passes them to three summaries. A summary records the change and pings the
 * notification queue with itself as the source. The text is built only in notify, from whatever
 * has gathered by then, so a burst of changes gives one message. State is touched on the main
 * thread only, and the objects must be owned by shared pointers because pings and slots use
 * shared_from_this.
 */
#include "Meeting/Attendee/AttendeeNotifications.h"

#include "I18n/Text/SafeFormat.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/QAQueue.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/INotificationController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>
#include <boost/signals2/signal.hpp>

#include <vector>

namespace Meeting {

namespace {

using rz::types::SessionId;

// Joins the finished clauses into one sentence: "A joined the meeting" and "B left the meeting"
// give "A joined the meeting and B left the meeting." No parts give an empty string without the
// full stop, which the callers take as nothing to show.
std::string summaryJoinParts(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += " and ";
        text += parts[i];
    }
    return text.empty() ? text : text + ".";
}

std::string summaryFormatted(const char* text, const std::string& argument) {
    // The name is fed in as an operand after the pattern is translated, so a percent sign in a
    // name is not read as a format directive.
    return (boost::locale::safe_gettext_format(text) % argument).str();
}

// The one name of a group of one; empty when it is unknown.
std::string summaryOnlyName(const StatusInfo& info) { return info.names.empty() ? std::string() : info.names.front(); }

// Shown only once the local user is in the meeting proper.
bool summaryCanTell() {
    // False also when there is no lobby state at all. The notify methods then return null before
    // clearing anything, so the changes stay collected for a later call.
    const auto lobby = Attendee::getConferenceLobby();
    return lobby && !lobby->selfInLobby;
}

std::shared_ptr<Notifications::Notification> summaryNotification(std::string title, std::string text, bool sound,
                                                                 int32_t action) {
    auto n = std::make_shared<Notifications::Notification>();
    n->action = action;
    n->title = std::move(title);
    n->text = std::move(text);
    n->sound = sound;
    return n;
}

// Without a notification queue the ping is dropped, but what the source has recorded stays in it.
void summaryPing(std::shared_ptr<Notifications::Source> source) {
    if (auto* queue = Notifications::getNotifications()) queue->ping(std::move(source));
}

// The limit is on the sum of all three groups: 2 waiting, 2 joined and 1 left make 5 and are
// named, while one more makes 6 and only counts are shown.
constexpr unsigned kSummaryNamedBelow = 6;

}  // namespace

// --- who joined, left or waits ----------------------------------------------------------------------------------

std::string AttendeeSummary::AttendeesInfo::getMessage(bool first) {
    CVN_DCHECK_MAIN_THREAD();
    const size_t j = joined.ids.size();
    const size_t l = left.ids.size();
    const size_t w = waiting.ids.size();
    if (first) {
        // The first message describes the state found on arrival, not single events, and tells of
        // one group only. The lobby is chosen when joins and leaves cancel out, for example 2
        // waiting, 0 joined, 0 left. With 2 waiting and 3 joined, the text is about those in the
        // meeting.
        if (w > 0 && j == l) {
            // The names are looked up only for a group about to be named, and this has to come
            // before the text is composed from them.
            waiting.queryNames();
            const std::string many =
                boost::locale::ngettext("%d attendee is waiting in the Meeting lobby.",
                                        "%d attendees are waiting in the Meeting lobby.", static_cast<long>(w));
            return waiting.getMessage("%s is waiting in the Meeting lobby.", "%s are waiting in the Meeting lobby.",
                                      many.c_str());
        }
        // More left than joined before the user arrived: there is nobody to tell of.
        if (j <= l) return {};
        joined.queryNames();
        // The return above guarantees j > l, so this unsigned subtraction cannot wrap around.
        const std::string many = boost::locale::ngettext(
            "%d participant is in the meeting.", "%d participants are in the meeting.", static_cast<long>(j - l));
        return joined.getMessage("%s is in the meeting.", "%s are in the meeting.", many.c_str());
    }
    std::vector<std::string> parts;
    // Later messages report each group that is not empty, always in the order waiting, joined,
    // left.
    if (j + w + l < kSummaryNamedBelow) {
        if (w > 0) {
            waiting.queryNames();
            parts.push_back(summaryFormatted("%s are waiting in the Meeting lobby", waiting.getAllNamesWithComma()));
        }
        if (j > 0) {
            joined.queryNames();
            parts.push_back(summaryFormatted("%s joined the meeting", joined.getAllNamesWithComma()));
        }
        if (l > 0) {
            left.queryNames();
            parts.push_back(summaryFormatted("%s left the meeting", left.getAllNamesWithComma()));
        }
    } else {
        const auto count = [](size_t n) { return static_cast<unsigned>(n); };
        if (w > 0)
            parts.push_back(boost::locale::safe_ngettext("1 attendee is waiting in the Meeting lobby",
                                                         "%d attendees are waiting in the Meeting lobby", count(w)));
        // From three on, the shorter wording is used, decided for each group by itself: 4 joined
        // and 2 left give "4 attendees joined and 2 attendees left the meeting."
        if (j > 0)
            parts.push_back(j < 3
                                ? boost::locale::safe_ngettext("%d attendee joined the meeting",
                                                               "%d attendees joined the meeting", count(j))
                                : boost::locale::safe_ngettext("%d attendee joined", "%d attendees joined", count(j)));
        if (l > 0)
            parts.push_back(l < 3 ? boost::locale::safe_ngettext("%d attendee left the meeting",
                                                                 "%d attendees left the meeting", count(l))
                                  : boost::locale::safe_ngettext("%d attendee left", "%d attendees left", count(l)));
    }
    return summaryJoinParts(parts);
}

// Those already present are recorded as joined so that the first message can tell of them; the
// local user is left out.
AttendeeSummary::AttendeeSummary(SessionId self, const std::list<SessionId>& present) : m_self(self) {
    for (const auto& id : present)
        if (id != self) m_changes.emplace(id, Joined);
}

void AttendeeSummary::ping() { summaryPing(shared_from_this()); }

void AttendeeSummary::start() {
    CVN_DCHECK_MAIN_THREAD();
    // The constructor filled the changes but could not ping, since shared_from_this needs an
    // owning shared pointer that does not exist yet at that point.
    if (!m_changes.empty()) ping();
}

void AttendeeSummary::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // A ping already queued does no harm after this: notify finds no changes and returns null.
    m_changes.clear();
}

void AttendeeSummary::joined(SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_changes.emplace(id, Joined);
    ping();
}

void AttendeeSummary::left(SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_changes.emplace(id, Left);
    ping();
}

std::shared_ptr<Notifications::Notification> AttendeeSummary::notify() {
    CVN_DCHECK_MAIN_THREAD();
    // The order matters: while the local user is still in the lobby the changes are kept, and they
    // are cleared only once a message has been attempted.
    if (m_changes.empty() || !summaryCanTell()) return nullptr;
    auto n = createNotification();
    m_changes.clear();
    return n;
}

std::shared_ptr<Notifications::Notification> AttendeeSummary::createNotification() {
    auto info = queryAttendeesInfo();
    std::string text = info.getMessage(m_first);
    // Cleared even when the text turns out empty. If 1 joined and 2 left before the first message,
    // nothing is shown, and the next one already uses the wording for later changes.
    m_first = false;
    // An empty text is nothing to show.
    if (text.empty()) return nullptr;
    return summaryNotification({}, std::move(text), false, 1);
}

// Sorts the changes by the lobby as it is now, not as it was when they were recorded: someone who
// arrived in the lobby and was let in before this call counts as joined. A leave is checked first,
// so it never lands in the waiting group.
AttendeeSummary::AttendeesInfo AttendeeSummary::queryAttendeesInfo() const {
    AttendeesInfo info;
    const auto waitingIds = queryWaitingAttendees();
    const std::set<SessionId> waiting(waitingIds.begin(), waitingIds.end());
    for (const auto& [id, status] : m_changes) {
        if (status == Left)
            info.left.ids.insert(id);
        else if (waiting.count(id))
            info.waiting.ids.insert(id);
        else
            info.joined.ids.insert(id);
    }
    return info;
}

std::vector<SessionId> AttendeeSummary::queryWaitingAttendees() {
    const auto lobby = Attendee::getConferenceLobby();
    // Only a waiting-list host is told who waits; for others the waiting group stays empty.
    if (!lobby || !lobby->waitingListHost) return {};
    return Attendee::AttendeesQuery::getInLobbyAttendees();
}

// --- moved from the lobby or removed from it ---------------------------------------------------------------------

std::string AttendeeLobbySummary::AttendeesInfo::getMessage() {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<std::string> parts;
    const auto count = [](const StatusInfo& info) { return static_cast<unsigned>(info.ids.size()); };
    // One person is named and several are only counted, separately for the two groups: 1 admitted
    // and 3 rejected give "A was moved to the meeting and 3 attendees were removed from the
    // Meeting lobby."
    if (count(admitted) == 1) {
        admitted.queryNames();
        parts.push_back(summaryFormatted("%s was moved to the meeting", summaryOnlyName(admitted)));
    } else if (count(admitted) > 1) {
        parts.push_back(boost::locale::safe_ngettext("%d attendee was moved to the meeting",
                                                     "%d attendees were moved to the meeting", count(admitted)));
    }
    if (count(rejected) == 1) {
        rejected.queryNames();
        parts.push_back(summaryFormatted("%s was removed from the Meeting lobby", summaryOnlyName(rejected)));
    } else if (count(rejected) > 1) {
        parts.push_back(boost::locale::safe_ngettext("%d attendee was removed from the Meeting lobby",
                                                     "%d attendees were removed from the Meeting lobby",
                                                     count(rejected)));
    }
    return summaryJoinParts(parts);
}

AttendeeLobbySummary::AttendeeLobbySummary(bool host, SessionId self) : m_host(host), m_self(self) {}

void AttendeeLobbySummary::ping() { summaryPing(shared_from_this()); }

void AttendeeLobbySummary::setRole(bool host) {
    CVN_DCHECK_MAIN_THREAD();
    m_host = host;
    // Losing the host role drops what was gathered but not yet shown. Since nothing is recorded
    // without the role, a new host starts with an empty summary.
    if (!host) stop();
}

void AttendeeLobbySummary::start() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_info.admitted.ids.empty() || !m_info.rejected.ids.empty()) ping();
}

void AttendeeLobbySummary::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_info = AttendeesInfo();
}

void AttendeeLobbySummary::admitted(SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    // Checked before recording, not in notify, so changes from the time before the role was gained
    // never show up later.
    if (!m_host) return;
    m_info.admitted.ids.insert(id);
    ping();
}

void AttendeeLobbySummary::rejected(SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_host) return;
    m_info.rejected.ids.insert(id);
    ping();
}

std::shared_ptr<Notifications::Notification> AttendeeLobbySummary::notify() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_info.admitted.ids.empty() && m_info.rejected.ids.empty()) return nullptr;
    // Returns before the reset below, so admissions and removals are not lost while the local user
    // cannot be told.
    if (!summaryCanTell()) return nullptr;
    auto n = createNotification();
    m_info = AttendeesInfo();
    return n;
}

std::shared_ptr<Notifications::Notification> AttendeeLobbySummary::createNotification() {
    std::string text = m_info.getMessage();
    if (text.empty()) return nullptr;
    return summaryNotification({}, std::move(text), true, 1);
}

// --- pending questions -------------------------------------------------------------------------------------------

void QAQueueSummary::qaQueueChanged() {
    CVN_DCHECK_MAIN_THREAD();
    // Nothing is recorded here; notify reads the current count from the queue itself.
    if (m_host) summaryPing(shared_from_this());
}

std::shared_ptr<Notifications::Notification> QAQueueSummary::notify() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_stopped || !m_host) return nullptr;
    const auto manager = Attendee::getAttendeeManager();
    const auto queue = manager ? manager->getQAQueue() : nullptr;
    const unsigned count = queue ? queue->getCount() : 0;
    // Forgetting the last count when the queue empties lets the same number be announced again:
    // counts of 2, 0, 2 seen by successive calls give two notifications, while 2, 2 give one.
    if (count == 0) {
        m_lastCount = 0;
        return nullptr;
    }
    // Any other difference is announced, a drop from 3 to 2 as well as a rise.
    if (count == m_lastCount) return nullptr;
    m_lastCount = count;
    return createNotification(count);
}

std::shared_ptr<Notifications::Notification> QAQueueSummary::createNotification(unsigned count) {
    return summaryNotification(
        boost::locale::gettext("Q&A Questions"),
        boost::locale::safe_ngettext("You have %d pending question", "You have %d pending questions", count), true, 1);
}

// --- the attendee model's notifications ---------------------------------------------------------------------------

AttendeeNotifications::AttendeeNotifications(bool host, SessionId self, const std::list<SessionId>& present,
                                             MeetingEvents* events)
    : m_events(events),
      m_attendees(std::make_shared<AttendeeSummary>(self, present)),
      m_lobby(std::make_shared<AttendeeLobbySummary>(host, self)),
      m_qaQueue(std::make_shared<QAQueueSummary>(host)) {}

AttendeeNotifications::~AttendeeNotifications() {
    // After stop the flag is false, so the listener is not removed twice. The cast names the same
    // base as in start, so the same pointer is removed that was added.
    if (m_listening) events().attendee.removeListener(static_cast<rz::AttendeeNotificationsNullDelegate*>(this));
    m_joinedConnection.disconnect();
    m_leftConnection.disconnect();
    m_meetingStatusConnection.disconnect();
}

// The listener must be added and removed on the same object, so both go through this choice
// between the given events and the process's own.
MeetingEvents& AttendeeNotifications::events() { return m_events ? *m_events : getMeetingEvents(); }

void AttendeeNotifications::start() {
    CVN_DCHECK_MAIN_THREAD();
    // The flag keeps a repeated start from registering the listener twice.
    if (!m_listening) {
        events().attendee.addListener(static_cast<rz::AttendeeNotificationsNullDelegate*>(this));
        m_listening = true;
    }
    m_attendees->start();
    m_lobby->start();
    // The slot holds a shared pointer to this object, so the connection keeps it alive until
    // initMeeting or stop disconnects it.
    if (const auto meetings = getMeetingController())
        m_meetingStatusConnection =
            meetings->connectMeetingStatus([self = shared_from_this()](bool started) { self->initMeeting(started); });
}

// Joins and leaves are followed only once the meeting is reported as started; those present
// earlier came in through the constructor. A report that it is not started drops all three
// connections, and with them the references their slots hold.
void AttendeeNotifications::initMeeting(bool started) {
    CVN_DCHECK_MAIN_THREAD();
    if (!started) {
        m_joinedConnection.disconnect();
        m_leftConnection.disconnect();
        m_meetingStatusConnection.disconnect();
        return;
    }
    if (const auto manager = Attendee::getAttendeeManager()) {
        m_joinedConnection = manager->participantJoined.connect(
            [self = shared_from_this()](SessionId id) { self->onParticipantJoined(id); });
        m_leftConnection = manager->participantLeft.connect(
            [self = shared_from_this()](SessionId id) { self->onParticipantLeft(id); });
    }
    // One start report is enough, so the status connection is dropped even when no manager was
    // found.
    m_meetingStatusConnection.disconnect();
}

void AttendeeNotifications::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // The summaries are emptied first, so a ping still in the queue finds nothing to tell.
    m_attendees->stop();
    m_lobby->stop();
    m_qaQueue->stop();
    if (m_listening) {
        events().attendee.removeListener(static_cast<rz::AttendeeNotificationsNullDelegate*>(this));
        m_listening = false;
    }
    m_meetingStatusConnection.disconnect();
    // The join and leave slots hold us; without the meeting's end they would keep us past the manager.
    m_joinedConnection.disconnect();
    m_leftConnection.disconnect();
}

void AttendeeNotifications::setRole(bool host) {
    CVN_DCHECK_MAIN_THREAD();
    // The join and leave summary takes no role: it reports to hosts and participants alike.
    m_lobby->setRole(host);
    m_qaQueue->setRole(host);
}

void AttendeeNotifications::onAttendeeLobbyAdmit(const SessionId& id) { m_lobby->admitted(id); }

void AttendeeNotifications::onAttendeeLobbyReject(const SessionId& id) { m_lobby->rejected(id); }

// The arguments are not needed, because the summary counts the whole queue again when it is asked.
void AttendeeNotifications::onAttendeeQARequestChanged(const SessionId&, bool) { m_qaQueue->qaQueueChanged(); }

void AttendeeNotifications::onParticipantJoined(SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_attendees->joined(id);
}

void AttendeeNotifications::onParticipantLeft(SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    // Leaving from the lobby counts as removed from it.
    const auto manager = Attendee::getAttendeeManager();
    // The return keeps such a person out of the leave message. The lobby summary ignores the call
    // unless the local user is host, so for others this departure goes untold.
    if (manager && manager->isInLobby(id)) {
        m_lobby->rejected(id);
        return;
    }
    m_attendees->left(id);
}

}  // namespace Meeting
