#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace Meeting::Attendee {

class AttendeeManager;

// The meeting's attendee-list panel. The panel itself is not part of this build. Main thread only.
class AttendeeListController {
public:
    explicit AttendeeListController(std::shared_ptr<AttendeeManager> manager) : m_manager(std::move(manager)) {}

    void show(bool visible) {
        CVN_DCHECK_MAIN_THREAD();
        m_shown = visible;
    }
    bool isShown() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_shown;
    }
    // Null when made before the session had started.
    const std::shared_ptr<AttendeeManager>& getManager() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_manager;
    }

private:
    std::shared_ptr<AttendeeManager> m_manager;
    bool m_shown = false;
};

}  // namespace Meeting::Attendee
