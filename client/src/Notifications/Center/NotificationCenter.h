#pragma once

#include "Notifications/Center/Notification.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace Notifications {

// What a click on a notification can open. The application's screen, meeting and team-chat controllers answer it.
class ClickActions {
public:
    virtual ~ClickActions() = default;
    virtual void showMainWindow() = 0;
    virtual void toggleAttendeeList() = 0;
    // True when the meeting's own chat is `chatId` and the main window shows the meeting screen.
    virtual bool isMeetingChatShown(const UCP::ChatID& chatId) = 0;
    virtual void toggleAttendeeChat() = 0;
    virtual void openChat(const UCP::ChatID& chatId) = 0;
    // Panel ids of the settings window.
    virtual void showSettings(int panel) = 0;
};

inline constexpr int kSettingsPanelProfile = 2;
inline constexpr int kSettingsPanelUpdates = 10;
inline constexpr char kDefaultTitle[] = "QA PlenaroTeam";

// The system's side of notifications. Keeps the one shown last: a click acts on it, as it is the one on screen.
// Main thread only.
class NotificationCenter {
public:
    virtual void displayNotification(std::shared_ptr<Notification> notification) = 0;
    virtual ~NotificationCenter() = default;

    void show(std::shared_ptr<Notification> notification);
    virtual void onNotificationClicked();

    void setClickActions(std::shared_ptr<ClickActions> actions) {
        CVN_DCHECK_MAIN_THREAD();
        m_actions = std::move(actions);
    }
    const std::shared_ptr<Notification>& getLastNotification() const {
        CVN_DCHECK_MAIN_THREAD();
        return lastNotification;
    }

protected:
    std::shared_ptr<Notification> lastNotification;

private:
    std::shared_ptr<ClickActions> m_actions;
};

// The process's one centre, made on first use; null when none is installed.
NotificationCenter* getNotificationCenter();

}  // namespace Notifications
