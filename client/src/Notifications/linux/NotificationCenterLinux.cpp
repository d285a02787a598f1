#include "Notifications/linux/NotificationCenterLinux.h"

#include "cvn_platform_desktop/Notifier.h"

namespace Notifications {

NotificationCenter* getNotificationCenter() {
    static NotificationCenterLinux center(cvn::desktop::Notifier::create("Corvana"));
    return &center;
}

NotificationCenterLinux::NotificationCenterLinux(std::unique_ptr<cvn::desktop::Notifier> notifier)
    : m_notifier(std::move(notifier)) {
    // The notifier lives no longer than this centre, so the plain pointer stays valid.
    m_notifier->setClickHandler([this] { onNotificationClicked(); });
}

NotificationCenterLinux::~NotificationCenterLinux() {
    m_notifier->setClickHandler({});
    m_notifier->closeAll();
    lastNotification.reset();
}

void NotificationCenterLinux::displayNotification(std::shared_ptr<Notification> notification) {
    if (!notification) return;
    // The notifier closes the previous one first; a failure is logged there once, without the texts.
    m_notifier->show(notification->title, notification->text, notification->sound);
}

}  // namespace Notifications
