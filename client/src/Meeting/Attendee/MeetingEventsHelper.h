#pragma once

#include "Utils/Signals/WithStateChangedSignal.h"

#include <boost/signals2/connection.hpp>

#include <memory>

namespace Meeting {

class IMeetingController;
namespace Attendee {
class AttendeeManager;
}

// The attendee count the meeting window's scripts show, and the "attendees-count-change" event that tells them to
// read it again. Bound to one meeting's attendee manager: its owner (the meeting's script object) discards it when
// that meeting ends. Main thread only.
class MeetingEventsHelper : public Controllers::WithStateChangedSignal {
public:
    // Follows the application's meeting controller.
    MeetingEventsHelper();
    explicit MeetingEventsHelper(std::shared_ptr<IMeetingController> controller);
    ~MeetingEventsHelper();
    MeetingEventsHelper(const MeetingEventsHelper&) = delete;
    MeetingEventsHelper& operator=(const MeetingEventsHelper&) = delete;

    // The attendees of the conference plus the dial-out invitees still being called; 0 until connected.
    unsigned getAttendeesCount();

    void connect();
    void onMeetingStatusChanged(bool active);
    void onAttendeesCountChanged();

private:
    std::shared_ptr<Attendee::AttendeeManager> attendeeManager() const;

    // The controller lives for the whole run.
    std::shared_ptr<IMeetingController> m_controller;
    bool connected = false;
    boost::signals2::connection statusConnection;
    boost::signals2::connection countConnection;
};

}  // namespace Meeting
