#pragma once

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Meeting {
class ScreenSharingController;
namespace Attendee {
class AttendeeManager;
}
}  // namespace Meeting

namespace Director {

// Remote control of the presenter's keyboard and mouse. This base has no remote control of its own: it stays in
// mode none, has no director and ignores the requests; the platform's controller (DirectorControllerLinux) does
// the work. Main thread only.
class DirectorController {
public:
    enum class Mode : uint32_t {
        None = 0,
        // The local user presents and another attendee controls this computer.
        Dependant = 1,
        // The local user controls the presenter's computer.
        Director = 2,
    };
    struct State {
        Mode mode = Mode::None;
    };
    // The kinds of the director's mouse input, as they travel.
    enum class MouseEvent : int { Move = 0, Pressed = 1, Released = 2, Drag = 3 };

    virtual ~DirectorController() = default;

    virtual void startup(std::shared_ptr<Meeting::ScreenSharingController> /*sharing*/,
                         std::shared_ptr<Meeting::Attendee::AttendeeManager> /*attendees*/) {
        CVN_DCHECK_MAIN_THREAD();
    }
    virtual void shutdown() { CVN_DCHECK_MAIN_THREAD(); }
    virtual State getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return State();
    }
    // The handler runs after each change of the state; this base never changes.
    virtual boost::signals2::connection connectStateChanged(std::function<void()> /*handler*/) {
        CVN_DCHECK_MAIN_THREAD();
        return boost::signals2::connection();
    }
    virtual void requestControl(rz::types::SessionId /*id*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual void promoteControl(rz::types::SessionId /*id*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual void stopControl(rz::types::SessionId /*id*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual rz::types::SessionId getDirectorId() const {
        CVN_DCHECK_MAIN_THREAD();
        return rz::types::SessionId();
    }
    // The shared monitor's index, when a whole monitor is shared.
    virtual void selectScreen(int /*monitor*/) { CVN_DCHECK_MAIN_THREAD(); }

    // The director's own input, from the view of the remote screen; points are relative to the shared monitor.
    virtual void sendMouseEvent(MouseEvent /*event*/, int /*button*/, int /*clicks*/, int /*x*/, int /*y*/,
                                int /*modifiers*/) {
        CVN_DCHECK_MAIN_THREAD();
    }
    virtual void sendWheelEvent(int /*dx*/, int /*dy*/, int /*modifiers*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual void sendKeyEvent(const std::string& /*text*/, int /*keyCode*/, bool /*down*/, bool /*autorepeat*/,
                              int /*modifiers*/) {
        CVN_DCHECK_MAIN_THREAD();
    }
};

// The inert controller; the program's wiring makes the platform's.
inline std::shared_ptr<DirectorController> createDirectorController() { return std::make_shared<DirectorController>(); }

}  // namespace Director
