#pragma once

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <memory>

namespace Meeting {
class ScreenSharingController;
namespace Attendee {
class AttendeeManager;
}
}  // namespace Meeting

namespace Director {

// Remote control of the presenter's keyboard and mouse. This build has no remote control of its own: the controller
// stays in mode none, has no director and ignores the requests. Main thread only.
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
    virtual void requestControl(rz::types::SessionId /*id*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual void promoteControl(rz::types::SessionId /*id*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual void stopControl(rz::types::SessionId /*id*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual rz::types::SessionId getDirectorId() const {
        CVN_DCHECK_MAIN_THREAD();
        return rz::types::SessionId();
    }
};

// The platform's controller.
inline std::shared_ptr<DirectorController> createDirectorController() { return std::make_shared<DirectorController>(); }

}  // namespace Director
