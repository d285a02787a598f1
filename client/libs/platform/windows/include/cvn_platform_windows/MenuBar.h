#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::windows {

// Modifier bits of a menu item's key: the first is the platform's main shortcut modifier (Control here).
inline constexpr uint32_t kMenuCommand = 1;
inline constexpr uint32_t kMenuOption = 2;  // Alt
inline constexpr uint32_t kMenuControl = 4;
inline constexpr uint32_t kMenuShift = 8;

// One entry of a menu. A key is shown beside the item only; the application handles its shortcuts itself.
struct MenuEntry {
    enum class Kind { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string label;
    int tag = 0;
    bool enabled = true;
    // The key as one character in UTF-8; the function keys are the characters U+F700 to U+F746 of the desktop's
    // key table (U+F700 up arrow, U+F704 F1, ...). Empty: no key.
    std::string key;
    // kMenu* bits; 0 with a key stands for kMenuCommand alone.
    uint32_t modifiers = 0;
    std::vector<MenuEntry> children;  // the entries of a submenu
};

// A window's menu bar: top-level menus by tag, whose contents the owner fills when a menu is about to open. Main
// thread only.
class MenuBar {
public:
    // Told on the main thread. A menu that opens is first asked to update, then reported open.
    class Listener {
    public:
        virtual void menuNeedsUpdate(int menuTag) = 0;
        virtual void menuWillOpen(int menuTag) = 0;
        virtual void menuDidClose(int menuTag) = 0;
        // An enabled item was chosen.
        virtual void menuItemChosen(int tag) = 0;

    protected:
        ~Listener() = default;
    };

    virtual ~MenuBar() = default;

    // Replaces every menu of the bar, each empty, titled and tagged as given, in order.
    virtual void setMenus(const std::vector<std::pair<std::string, int>>& menus) = 0;
    // Replaces the entries of the menu with the tag; unknown tags are ignored.
    virtual void setItems(int menuTag, const std::vector<MenuEntry>& entries) = 0;
    // Whether the key that shows a menu's hidden items (Alt) is held now.
    virtual bool hiddenItemsKeyDown() const = 0;
    // Shows or hides the whole bar; its menus stay as they are.
    virtual void setShown(bool shown) = 0;
    // Calls fn each time the main loop is about to wait, until the id is removed.
    virtual int addObserver(std::function<void()> fn) = 0;
    virtual void removeObserver(int id) = 0;

    // A menu bar at the top of the GTK window, above its content; null when the window is not a GTK window with
    // one child. The listener must outlive the bar.
    static std::unique_ptr<MenuBar> createForWindow(void* gtkWindow, Listener& listener);
};

}  // namespace cvn::windows
