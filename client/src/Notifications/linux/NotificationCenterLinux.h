#pragma once

#include "Notifications/Center/NotificationCenter.h"

#include <memory>

namespace cvn::desktop {
class Notifier;
}

namespace Notifications {

// Desktop notifications through the session's notification server: one of ours on screen at a time, its click
// brought back on the main loop.
class NotificationCenterLinux : public NotificationCenter {
public:
    explicit NotificationCenterLinux(std::unique_ptr<cvn::desktop::Notifier> notifier);
    ~NotificationCenterLinux() override;

    void displayNotification(std::shared_ptr<Notification> notification) override;

private:
    std::unique_ptr<cvn::desktop::Notifier> m_notifier;
};

}  // namespace Notifications
