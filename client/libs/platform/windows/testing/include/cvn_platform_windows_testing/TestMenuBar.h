#pragma once

#include "cvn_platform_windows/MenuBar.h"

#include <map>

namespace cvn::testing {

// A menu bar that draws nothing: the test opens and closes menus, holds the hidden-items key and turns the main
// loop's wait by hand.
class TestMenuBar final : public cvn::windows::MenuBar {
public:
    explicit TestMenuBar(Listener& listener) : m_listener(listener) {}

    void setMenus(const std::vector<std::pair<std::string, int>>& menus) override;
    void setItems(int menuTag, const std::vector<cvn::windows::MenuEntry>& entries) override;
    bool hiddenItemsKeyDown() const override { return keyDown; }
    void setShown(bool shown) override { shownCalls.push_back(shown); }
    int addObserver(std::function<void()> fn) override;
    void removeObserver(int id) override;

    // What a user does: opening asks for an update first, as the desktop does.
    void open(int menuTag);
    void close(int menuTag);
    void choose(int tag) { m_listener.menuItemChosen(tag); }
    // One turn of the main loop: every observer runs once.
    void turn();

    size_t observers() const { return m_observers.size(); }
    // How many times a menu's entries were replaced.
    int fills(int menuTag) const;

    bool keyDown = false;
    // Every setShown, in order; the bar is shown until the first false.
    std::vector<bool> shownCalls;
    std::vector<std::pair<std::string, int>> menus;
    std::map<int, std::vector<cvn::windows::MenuEntry>> entries;

private:
    Listener& m_listener;
    std::map<int, std::function<void()>> m_observers;
    std::map<int, int> m_fills;
    int m_nextObserver = 1;
};

// The entries as text, one line each: "label" for an item ("label [key mods]" with a key, "(off)" when disabled),
// "---" for a separator, and a submenu's entries indented by two blanks below its label.
std::string describe(const std::vector<cvn::windows::MenuEntry>& entries, int depth = 0);

}  // namespace cvn::testing
