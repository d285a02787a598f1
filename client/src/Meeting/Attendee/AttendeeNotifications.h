#pragma once

#include "Meeting/Attendee/StatusInfo.h"
#include "Notifications/Center/Notification.h"

#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/signals2/connection.hpp>

#include <list>
#include <map>
#include <memory>
#include <string>

namespace Meeting {

class MeetingEvents;

// Who joined, left or waits in the lobby since the last notification, merged into one text when the queue asks.
// Nothing is told while the local user waits in the lobby; it is all told after admission. Main thread only;
// always owned by a shared pointer.
class AttendeeSummary final : public Notifications::Source, public std::enable_shared_from_this<AttendeeSummary> {
public:
    enum Status : int32_t { Joined = 0, Left = 1 };

    struct AttendeesInfo {
        StatusInfo joined;
        StatusInfo left;
        StatusInfo waiting;
        // The text for these groups: the first summary tells who is there, later ones what changed. Empty when
        // there is nothing to tell (the first summary of a meeting that more left than joined, nobody waiting).
        std::string getMessage(bool first);
    };

    // The present attendees, the local user aside, count as joined.
    AttendeeSummary(rz::types::SessionId self, const std::list<rz::types::SessionId>& present);

    void start();
    void stop();
    // The first event of an attendee within one gathering decides.
    void joined(rz::types::SessionId id);
    void left(rz::types::SessionId id);
    std::shared_ptr<Notifications::Notification> notify() override;
    std::shared_ptr<Notifications::Notification> createNotification();

    AttendeesInfo queryAttendeesInfo() const;
    static std::vector<rz::types::SessionId> queryWaitingAttendees();

private:
    void ping();

    std::map<rz::types::SessionId, Status> m_changes;
    bool m_first = true;
    rz::types::SessionId m_self;
};

// The host's summary of who was moved from the lobby into the meeting or removed from it.
class AttendeeLobbySummary final : public Notifications::Source,
                                   public std::enable_shared_from_this<AttendeeLobbySummary> {
public:
    struct AttendeesInfo {
        StatusInfo admitted;
        StatusInfo rejected;
        std::string getMessage();
    };

    AttendeeLobbySummary(bool host, rz::types::SessionId self);

    // A participant forgets what was gathered.
    void setRole(bool host);
    void start();
    void stop();
    void admitted(rz::types::SessionId id);
    void rejected(rz::types::SessionId id);
    std::shared_ptr<Notifications::Notification> notify() override;
    std::shared_ptr<Notifications::Notification> createNotification();

private:
    void ping();

    AttendeesInfo m_info;
    bool m_host;
    rz::types::SessionId m_self;
};

// The host's count of pending questions: every change to a new count above zero is told.
class QAQueueSummary final : public Notifications::Source, public std::enable_shared_from_this<QAQueueSummary> {
public:
    explicit QAQueueSummary(bool host) : m_host(host) {}

    void qaQueueChanged();
    void setRole(bool host) { m_host = host; }
    void stop() { m_stopped = true; }
    std::shared_ptr<Notifications::Notification> notify() override;
    static std::shared_ptr<Notifications::Notification> createNotification(unsigned count);

private:
    unsigned m_lastCount = 0;
    bool m_stopped = false;
    bool m_host;
};

// The attendee model's desktop notifications: the attendee, lobby and question-queue summaries, fed by the SDK's
// attendee notifications and, once the meeting has started, by the attendee manager's joins and leaves.
class AttendeeNotifications final : private rz::AttendeeNotificationsNullDelegate,
                                    public std::enable_shared_from_this<AttendeeNotifications> {
public:
    // events: null for the process's adaptors.
    AttendeeNotifications(bool host, rz::types::SessionId self, const std::list<rz::types::SessionId>& present,
                          MeetingEvents* events = nullptr);
    ~AttendeeNotifications();
    AttendeeNotifications(const AttendeeNotifications&) = delete;
    AttendeeNotifications& operator=(const AttendeeNotifications&) = delete;

    void start();
    void stop();
    void setRole(bool host);
    void initMeeting(bool started);

    void onParticipantJoined(rz::types::SessionId id);
    void onParticipantLeft(rz::types::SessionId id);

    const std::shared_ptr<AttendeeSummary>& attendeeSummary() const { return m_attendees; }
    const std::shared_ptr<AttendeeLobbySummary>& lobbySummary() const { return m_lobby; }
    const std::shared_ptr<QAQueueSummary>& qaQueueSummary() const { return m_qaQueue; }

private:
    void onAttendeeQARequestChanged(const rz::types::SessionId& id, bool on) override;
    void onAttendeeLobbyAdmit(const rz::types::SessionId& id) override;
    void onAttendeeLobbyReject(const rz::types::SessionId& id) override;
    MeetingEvents& events();

    MeetingEvents* m_events;
    bool m_listening = false;
    std::shared_ptr<AttendeeSummary> m_attendees;
    std::shared_ptr<AttendeeLobbySummary> m_lobby;
    std::shared_ptr<QAQueueSummary> m_qaQueue;
    boost::signals2::connection m_joinedConnection;
    boost::signals2::connection m_leftConnection;
    boost::signals2::connection m_meetingStatusConnection;
};

}  // namespace Meeting
