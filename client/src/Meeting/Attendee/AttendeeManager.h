#pragma once

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/IAttendeeManager.h"

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <list>
#include <map>
#include <memory>

class DialOutAttendeeManager;

namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

// The attendees of the running conference as the session reports them: who is in, and of each the line's mute,
// the question, the talk permission and the room; and the meeting's dial-out invitees. Main thread only; held by
// a shared pointer.
class AttendeeManager final : public IAttendeeManager, private rz::BundledAttendeeNotificationsNullDelegate {
public:
    struct State {
        // The conference shows every attendee the attendee list ("conference_show_attendees" is "all").
        bool showAttendees = false;
    };

    // events: null for the process's adaptors.
    AttendeeManager(rz::types::SessionId self, const std::list<rz::types::SessionId>& known,
                    MeetingEvents* events = nullptr);
    // Stops following first.
    ~AttendeeManager();
    AttendeeManager(const AttendeeManager&) = delete;
    AttendeeManager& operator=(const AttendeeManager&) = delete;

    // Starts following the session's attendee notifications; the flag is the plan's waiting-list-host setting.
    void start(bool waitingListHost);
    void stop();

    boost::signals2::connection connectAttendeeChanged(
        std::function<void(rz::types::SessionId, ChangedReason)> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return attendeeChanged.connect(std::move(slot));
    }
    boost::signals2::connection connectCountChanged(std::function<void()> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return countChanged.connect(std::move(slot));
    }
    // The local attendee, its media flags brought up to date from the session's attendee feature when the session
    // has its record.
    std::shared_ptr<ConferenceAttendee> getSelf() const override;
    rz::types::SessionId getSelfId() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_self;
    }
    unsigned getAttendeesCount() const override {
        CVN_DCHECK_MAIN_THREAD();
        return static_cast<unsigned>(m_attendees.size());
    }
    // The attendees and the dial-out call still ringing.
    unsigned getVisualAttendeesCount() const;
    // The session's record of the local attendee has the moderator role; false without a session.
    bool isSelfHost() const;
    // Read from the session's conference attributes; the default record without a session.
    State getState() const;
    std::shared_ptr<ConferenceAttendee> getAttendee(rz::types::SessionId id) const;
    std::shared_ptr<DialOutAttendeeManager> getDialOutManager() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_dialOut;
    }

    boost::signals2::signal<void(rz::types::SessionId, ChangedReason)> attendeeChanged;
    boost::signals2::signal<void()> countChanged;

private:
    void onAttendeeJoined(const rz::types::SessionId& id) override;
    void onAttendeeLeft(const rz::types::SessionId& id) override;
    void onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int media) override;
    void onAttendeeMuteStateChanged(const rz::types::SessionId& id, rz::types::MutePolicy self,
                                    rz::types::MutePolicy group, rz::types::MutePolicy moderator, bool muted) override;
    void onAttendeeQARequestChanged(const rz::types::SessionId& id, bool on) override;
    void onAttendeeQATalkChanged(const rz::types::SessionId& id, bool on) override;
    void onAttendeeSubConferenceEnter(const rz::types::SessionId& id, int room) override;
    void onAttendeeSubConferenceLeave(const rz::types::SessionId& id, int room) override;

    // Applies the change to a known attendee's flags and tells the listeners.
    void change(rz::types::SessionId id, ChangedReason reason,
                const std::function<void(ConferenceAttendee::Flags&)>& edit);
    MeetingEvents& events();

    rz::types::SessionId m_self;
    MeetingEvents* m_events;
    bool m_started = false;
    std::map<rz::types::SessionId, std::shared_ptr<ConferenceAttendee>> m_attendees;
    std::shared_ptr<DialOutAttendeeManager> m_dialOut;
};

// The attendee manager of the meeting controller's current conference; null when there is none.
std::shared_ptr<AttendeeManager> getAttendeeManager();

}  // namespace Meeting::Attendee
