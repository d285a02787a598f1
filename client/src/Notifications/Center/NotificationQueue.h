#pragma once

#include "Notifications/Center/Notification.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

namespace Notifications {

class NotificationCenter;

// What the queue reads and calls outside itself; every member may be left empty for its default.
struct QueueServices {
    // Monotonic milliseconds kept to 32 bits; default: the main loop's clock.
    std::function<uint32_t()> nowMs;
    // Runs fn on the main thread after delayMs; default: the main-thread scheduler.
    std::function<void(uint32_t delayMs, std::function<void()> fn)> defer;
    // Whether a notification may be shown now; default: always.
    std::function<bool()> allowed;
    // The system centre, or null; default: the process's centre.
    std::function<NotificationCenter*()> center;
};
// The services' members, once, for the wiring's walk.
#define CVN_QUEUE_SERVICES_MEMBERS(X) \
    X(nowMs)                          \
    X(defer)                          \
    X(allowed)                        \
    X(center)

// False while the main window shows the progress screen or a meeting starts or ends.
bool allowNotifications(int mainWindowScreen, int meetingState);

// Paces notifications: a source pinged again while an entry of it is pending waits until it has been quiet for
// 5 s, at most one notification is shown per dispatch, and while entries remain a dispatch runs every 2.5 s.
// Main thread only; always held in a shared pointer.
class NotificationQueue : public std::enable_shared_from_this<NotificationQueue> {
public:
    explicit NotificationQueue(QueueServices services);

    void ping(std::shared_ptr<Source> source);
    void stop() {
        CVN_DCHECK_MAIN_THREAD();
        stopped = true;
    }

private:
    enum class Kind { Immediate, Delayed };
    struct PingCounter {
        uint32_t count = 0;
        // Unset: not held back (a first ping, or released by a dispatch).
        bool held = false;
        uint32_t lastPingMs = 0;
    };

    void postDispatch(Kind kind);
    void dispatch(Kind kind);

    QueueServices m_services;
    bool immediateDispatchQueued = false;
    bool delayedDispatchQueued = false;
    bool stopped = false;
    std::list<std::shared_ptr<Source>> pending;
    std::map<Source*, PingCounter> pingCounters;
};

}  // namespace Notifications
