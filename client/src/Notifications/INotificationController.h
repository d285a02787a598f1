#pragma once

#include "Notifications/Center/Notification.h"

#include <memory>

namespace Notifications {

// The way any module hands the user a desktop notification, on the main thread.
class INotificationController {
public:
    virtual ~INotificationController() = default;
    // A plain notification, shown in its turn.
    virtual void show(Notification&& notification) = 0;
    // The source has something new; the queue asks it for its notification later.
    virtual void ping(std::shared_ptr<Source> source) = 0;
};

// The process's one controller.
INotificationController* getNotifications();

}  // namespace Notifications
