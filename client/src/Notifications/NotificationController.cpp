#include "Notifications/NotificationController.h"

namespace Notifications {

std::shared_ptr<Notification> PlainSource::notify() {
    if (m_queue.empty()) return {};
    auto front = std::move(m_queue.front());
    m_queue.pop_front();
    return front;
}

void NotificationController::start() {
    queue = std::make_shared<NotificationQueue>(m_services);
    plainSource = std::make_shared<PlainSource>();
}

void NotificationController::stop() {
    plainSource.reset();
    if (queue) queue->stop();
    queue.reset();
}

void NotificationController::show(Notification&& notification) {
    // Before start or after stop there is nowhere to put it.
    if (!queue || !plainSource) return;
    plainSource->push(std::make_shared<Notification>(std::move(notification)));
    queue->ping(plainSource);
}

void NotificationController::ping(std::shared_ptr<Source> source) {
    if (queue) queue->ping(std::move(source));
}

NotificationController* getNotifications() {
    static NotificationController controller;
    return &controller;
}

}  // namespace Notifications
