#pragma once

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"

#include <boost/signals2/signal.hpp>

#include <list>
#include <vector>

namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

// The attendees waiting to speak in question-and-answer mode, in the order they asked. Main thread only.
class QAQueue final : private rz::BundledAttendeeNotificationsNullDelegate {
public:
    // events: null for the process's adaptors.
    explicit QAQueue(const std::vector<rz::types::SessionId>& asking, MeetingEvents* events = nullptr);
    ~QAQueue() override;
    QAQueue(const QAQueue&) = delete;
    QAQueue& operator=(const QAQueue&) = delete;

    unsigned getCount() const;
    const std::list<rz::types::SessionId>& getItems() const;
    // Stops following the notices; the queue keeps what it holds. Its holders may outlive the meeting's events.
    void stop();

    // Every request notification, also one that changes nothing, and every departure of a queued attendee.
    boost::signals2::signal<void()> changed;

private:
    void onAttendeeLeft(const rz::types::SessionId& id) override;
    void onAttendeeQARequestChanged(const rz::types::SessionId& id, bool on) override;

    MeetingEvents* m_events;
    std::list<rz::types::SessionId> m_queue;
};

}  // namespace Meeting::Attendee
