#pragma once

#include "Notifications/Center/Notification.h"
#include "Notifications/Center/NotificationQueue.h"
#include "Notifications/INotificationController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <deque>
#include <memory>

namespace Notifications {

// Plain notifications handed in with `show`, oldest first.
class PlainSource : public Source {
public:
    void push(std::shared_ptr<Notification> notification) { m_queue.push_back(std::move(notification)); }
    std::shared_ptr<Notification> notify() override;

private:
    std::deque<std::shared_ptr<Notification>> m_queue;
};

// The application's way to the desktop notifications. `show` and `ping` are called between `start` and `stop`
// only, on the main thread.
class NotificationController : public INotificationController {
public:
    explicit NotificationController(QueueServices services = {}) : m_services(std::move(services)) {}

    void show(Notification&& notification) override;
    void ping(std::shared_ptr<Source> source) override;

    void start();
    void stop();
    // For the application to set what notifications wait for once its controllers exist.
    void setServices(QueueServices services) {
        CVN_DCHECK_MAIN_THREAD();
        m_services = std::move(services);
    }
    const QueueServices& services() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_services;
    }
    // The process's one controller, for the application that starts, stops and serves it.
    static NotificationController& instance();

private:
    QueueServices m_services;
    std::shared_ptr<NotificationQueue> queue;
    std::shared_ptr<PlainSource> plainSource;
};

}  // namespace Notifications
