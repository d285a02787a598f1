#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cvn::desktop {

// An icon image: ARGB32 pixels, each in network byte order, row by row.
struct TrayImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> argb;

    bool operator==(const TrayImage&) const = default;
};

struct TrayMenuEntry {
    // What a click reports back.
    int32_t tag = 0;
    std::string label;
    bool enabled = true;
    bool separator = false;

    bool operator==(const TrayMenuEntry&) const = default;
};

// The application's icon in the desktop's notification area, with its menu: a StatusNotifierItem with a
// com.canonical.dbusmenu menu on the session bus. Registers with the status notifier watcher whenever one is
// present; without a bus or a watcher it logs once at WRN and keeps its state for a watcher that comes later. Every
// bus call is asynchronous and never starts a service. Main thread only; the handlers run on the main loop.
class StatusItem {
public:
    struct Handlers {
        // A menu entry was chosen.
        std::function<void(int32_t tag)> menuItem;
        // The icon itself was clicked.
        std::function<void()> activate;
        // The menu is about to be shown: the owner may publish a fresh one now.
        std::function<void()> menuAboutToShow;
    };

    virtual ~StatusItem() = default;
    virtual void setIcon(TrayImage image) = 0;
    virtual void setToolTip(const std::string& title, const std::string& text) = 0;
    virtual void setNeedsAttention(bool attention) = 0;
    // A list equal to the one shown changes nothing.
    virtual void setMenu(std::vector<TrayMenuEntry> entries) = 0;
    // Whether a watcher has taken the item, so that the desktop shows it: false without a bus, without a watcher,
    // while the registration is under way, and once the watcher has gone.
    virtual bool shown() const = 0;

    // id names the application to the watcher; title is the item's title.
    static std::unique_ptr<StatusItem> create(const std::string& id, const std::string& title, Handlers handlers);
};

// The tray icon of a meeting state (0 none, 1 without media, 2 with media), size pixels square: the application
// icon read from iconPng (a plain badge of our own when it cannot be read) with a red (1) or green (other than
// 0 and 1) radial dot near its lower right corner, and the unread text, when not empty, in a red disc at its top right.
TrayImage drawTrayIcon(const std::string& iconPng, int state, const std::string& unread, int size = 128);
// The same from the icon's PNG bytes.
TrayImage drawTrayIcon(std::span<const uint8_t> iconPng, int state, const std::string& unread, int size = 128);

}  // namespace cvn::desktop
