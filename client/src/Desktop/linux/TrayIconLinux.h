#pragma once

#include "Desktop/Tray/Tray.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvn::desktop {
class StatusItem;
}

namespace Application {

// What the desktop tray needs beyond the menus and the meeting.
struct TrayLinuxServices {
    // True while the screen takes no command: every menu entry is then disabled.
    std::function<bool()> isBusy;
    // The icon itself was clicked.
    std::function<void()> openFromTray;
    // Sets or clears the main window's urgency hint.
    std::function<void(bool)> setUrgent;
    // The application icon (PNG bytes), drawn under the meeting state and the unread count; empty or unreadable
    // draws a plain badge of our own.
    std::vector<uint8_t> icon;
    std::string title = "Corvana";
};

// Every member once, in order, for the checks that walk the struct.
#define CVN_TRAY_LINUX_SERVICES_MEMBERS(X) \
    X(isBusy)                              \
    X(openFromTray)                        \
    X(setUrgent)                           \
    X(icon)                                \
    X(title)

// The application's presence in the desktop's notification area: a status notifier item whose menu follows the
// tray list, whose icon shows the meeting state and the unread count, and which asks for attention. Main thread
// only, except setUnreadCounter.
class TrayIconLinux final : public Screen::Tray {
public:
    TrayIconLinux(Screen::MenuServices menuServices, Screen::TrayServices trayServices, TrayLinuxServices services);
    ~TrayIconLinux();

    // Publishes the list as the tray's menu.
    void setMenu(const std::vector<MenuItem>& items) override;
    std::vector<MenuItem> getMenu() override;
    std::vector<MenuItem> getApplicationMenu(bool showHidden) override;
    // Fixed keys for Preferences, Quit, Hide and Hide Others; the provider's answer for every other item.
    Shortcuts::Key getShortcutFor(MenuItem item) const override;
    void setIcon(Icon icon) override;
    // Only while a status notifier watcher has taken the item: without a bus or a watcher nothing shows it.
    bool isShown() const override;

    // Any thread. The count shown on the icon and in the tooltip ("999+" from 1000); a positive count also asks
    // for attention, below 1 clears the count.
    bool setUnreadCounter(int count);
    // 0 withdraws a request, 1 and 2 ask for attention; any earlier request is withdrawn first.
    void requestAttention(int mode);
    // Publishes a fresh menu from the current state.
    void refreshMenu();

private:
    void showUnread(int count);
    void redraw();

    TrayLinuxServices m_services;
    std::unique_ptr<cvn::desktop::StatusItem> m_item;
    Icon m_icon = NoMeeting;
    std::string m_unread;
    bool m_attention = false;
    // Lets work posted from other threads see whether the tray still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Application
