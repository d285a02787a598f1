/*
 * Keeps the queue and the source of plain notifications alive from start to stop. The queue is
 * pinged with a source to ask, not given the notification, so the source is filled before the
 * ping.
 */
#include "Notifications/NotificationController.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Notifications {

// Hands over the oldest one and forgets it; an empty pointer means nothing is waiting.
std::shared_ptr<Notification> PlainSource::notify() {
    if (m_queue.empty()) return {};
    auto front = std::move(m_queue.front());
    m_queue.pop_front();
    return front;
}

void NotificationController::start() {
    CVN_DCHECK_MAIN_THREAD();
    queue = std::make_shared<NotificationQueue>(m_services);
    plainSource = std::make_shared<PlainSource>();
}

void NotificationController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    plainSource.reset();
    // Stopped explicitly, since dropping this reference need not destroy a queue that is shared.
    if (queue) queue->stop();
    queue.reset();
}

void NotificationController::show(Notification&& notification) {
    CVN_DCHECK_MAIN_THREAD();
    // Before start or after stop there is nowhere to put it.
    if (!queue || !plainSource) return;
    plainSource->push(std::make_shared<Notification>(std::move(notification)));
    queue->ping(plainSource);
}

void NotificationController::ping(std::shared_ptr<Source> source) {
    CVN_DCHECK_MAIN_THREAD();
    if (queue) queue->ping(std::move(source));
}

NotificationController& NotificationController::instance() {
    static NotificationController controller;
    return controller;
}

INotificationController* getNotifications() { return &NotificationController::instance(); }

}  // namespace Notifications
