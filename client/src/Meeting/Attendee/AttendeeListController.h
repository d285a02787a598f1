#pragma once

#include <memory>

namespace Meeting::Attendee {

class AttendeeManager;

// The meeting's attendee-list panel. The panel itself is not part of this build. Main thread only.
class AttendeeListController {
public:
    explicit AttendeeListController(std::shared_ptr<AttendeeManager> manager) : m_manager(std::move(manager)) {}

    void show(bool visible) { m_shown = visible; }
    bool isShown() const { return m_shown; }
    // Null when made before the session had started.
    const std::shared_ptr<AttendeeManager>& getManager() const { return m_manager; }

private:
    std::shared_ptr<AttendeeManager> m_manager;
    bool m_shown = false;
};

}  // namespace Meeting::Attendee
