#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

class SleepGuard;
namespace Meeting {
class IMeetingController;
namespace Attendee {
class IAttendeeManager;
enum ChangedReason : int32_t;
}  // namespace Attendee
}  // namespace Meeting

namespace Controllers {

// Keeps the computer awake while the user is in a meeting or call with media. Main thread only; always held in a
// shared pointer.
class SystemSessionController : public std::enable_shared_from_this<SystemSessionController> {
public:
    // Where the controller finds its neighbours; an empty function answers "none".
    struct Environment {
        std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting;
        // The current conference's attendee manager.
        std::function<std::shared_ptr<Meeting::Attendee::IAttendeeManager>()> attendees;
        std::function<std::shared_ptr<SleepGuard>()> createSleepGuard;
    };

    explicit SystemSessionController(Environment environment);
    ~SystemSessionController();
    SystemSessionController(const SystemSessionController&) = delete;
    SystemSessionController& operator=(const SystemSessionController&) = delete;

    void initialize();
    void start();
    void stop();

    void onMeetingStateChanged(bool started);
    void onAttendeeChanged(rz::types::SessionId id, Meeting::Attendee::ChangedReason reason);

private:
    void updateSleepGuardState();
    void enableSleepGuard();
    void disableSleepGuard();

    Environment m_env;
    std::shared_ptr<SleepGuard> sleepGuard;
    boost::signals2::connection attendeeConnection;
};

}  // namespace Controllers
