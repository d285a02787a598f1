/*
 * Remembers each notification it displays, so that a later click can be mapped to the window, chat
 * or settings panel its action names.
 */
#include "Notifications/Center/NotificationCenter.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Notifications {

void NotificationCenter::show(std::shared_ptr<Notification> notification) {
    CVN_DCHECK_MAIN_THREAD();
    if (!notification) return;
    lastNotification = notification;
    // The default title is written into the caller's shared object, so lastNotification carries it
    // too.
    if (notification->title.empty()) notification->title = kDefaultTitle;
    displayNotification(std::move(notification));
}

void NotificationCenter::onNotificationClicked() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_actions) return;
    // The main window comes up for every action, even when no notification is remembered.
    m_actions->showMainWindow();
    if (!lastNotification) return;
    const Notification& n = *lastNotification;
    switch (n.action) {
        case 1:
            m_actions->toggleAttendeeList();
            break;
        case 2:
            // The meeting's own chat is toggled in place; other chats are opened.
            if (m_actions->isMeetingChatShown(n.chatId))
                m_actions->toggleAttendeeChat();
            else
                m_actions->openChat(n.chatId);
            break;
        case 3:
            m_actions->showSettings(kSettingsPanelUpdates);
            break;
        case 4:
            m_actions->showSettings(kSettingsPanelProfile);
            break;
        default:
            break;
    }
}

}  // namespace Notifications
