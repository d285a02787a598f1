#pragma once

#include "Desktop/Tray/MenuProvider.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>

namespace Screen {

// What the tray reads of the meeting beyond the meeting controller. Empty functions read as "no".
struct TrayServices {
    std::function<Meeting::IMeetingController*()> meeting;
    // The current meeting is a conference with an attendee list to follow.
    std::function<bool()> isInConference;
    // The session id of the user's own attendee in the current meeting; 0 before its session has started.
    std::function<int()> ownSessionId;
    // The attendee manager's attendee-changed signal: session id and reason (2: the attendee's media changed).
    std::function<boost::signals2::connection(std::function<void(int sessionId, int reason)>)> connectAttendeeChanged;
};

// Every member once, in order, for the checks that walk the struct.
#define CVN_TRAY_SERVICES_MEMBERS(X) \
    X(meeting)                       \
    X(isInConference)                \
    X(ownSessionId)                  \
    X(connectAttendeeChanged)

// The platform-independent half of the tray: follows the meeting and the media of the user's own attendee and
// decides which icon state the platform shows. It is also the menu provider, answering inMeeting(). The platform's
// tray derives from it. Main thread only.
class Tray : public MenuProvider {
public:
    enum Icon : int32_t { NoMeeting = 0, MeetingWithoutMedia = 1, MeetingWithMedia = 2 };

    Tray(MenuServices menuServices, TrayServices trayServices);

    virtual void setIcon(Icon icon) = 0;
    // Whether the desktop shows the tray now, so that the user can bring a closed main window back from it.
    virtual bool isShown() const { return true; }
    bool inMeeting() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_ownSessionId != 0;
    }

    // Follows the meeting controller's meeting status from now on; nothing is shown until its first change.
    void start();
    // Cuts every link, so no signal reaches the tray while it is being torn down.
    void stop();
    void onMeetingStateChanged(bool current);
    void onAttendeeChanged(int sessionId, int reason);
    // Pushes the state even when it has not changed.
    void refreshIcon();

protected:
    ~Tray();

private:
    Meeting::IMeetingController* meeting() const;

    TrayServices m_trayServices;
    int m_ownSessionId = 0;
    boost::signals2::connection m_meetingStatusConnection;
    boost::signals2::connection m_attendeeConnection;
};

}  // namespace Screen
