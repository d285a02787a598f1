/*
 * Keeps the bar's menus and entries in plain containers, so that a test can play the user and the
 * main loop and then read back what was set. Opening a menu calls the listener in the same order
 * as the GTK bar, and a setItems made in answer raises the count that fills returns.
 */
#include "cvn_platform_windows_testing/TestMenuBar.h"

namespace cvn::testing {

void TestMenuBar::setMenus(const std::vector<std::pair<std::string, int>>& list) {
    menus = list;
    entries.clear();
    // Indexing creates an empty list, which makes the tag known to setItems. Fill counts carry on
    // across setMenus.
    for (const auto& [title, tag] : list) entries[tag];
}

void TestMenuBar::setItems(int menuTag, const std::vector<cvn::windows::MenuEntry>& list) {
    auto it = entries.find(menuTag);
    if (it == entries.end()) return;
    it->second = list;
    ++m_fills[menuTag];
}

int TestMenuBar::addObserver(std::function<void()> fn) {
    const int id = m_nextObserver++;
    m_observers[id] = std::move(fn);
    return id;
}

void TestMenuBar::removeObserver(int id) { m_observers.erase(id); }

void TestMenuBar::open(int menuTag) {
    m_listener.menuNeedsUpdate(menuTag);
    m_listener.menuWillOpen(menuTag);
}

void TestMenuBar::close(int menuTag) { m_listener.menuDidClose(menuTag); }

void TestMenuBar::turn() {
    // Runs over a copy with a check, as the GTK bar does, so observers may remove one another
    // during the turn.
    auto copy = m_observers;
    for (auto& [id, fn] : copy) {
        if (m_observers.count(id)) fn();
    }
}

int TestMenuBar::fills(int menuTag) const {
    auto it = m_fills.find(menuTag);
    return it == m_fills.end() ? 0 : it->second;
}

std::string describe(const std::vector<cvn::windows::MenuEntry>& list, int depth) {
    std::string out;
    const std::string indent(size_t(depth) * 2, ' ');
    for (const auto& e : list) {
        if (e.kind == cvn::windows::MenuEntry::Kind::Separator) {
            out += indent + "---\n";
            continue;
        }
        out += indent + e.label;
        // Modifiers are printed as the raw number: label "Open" with key "o" and no bits gives
        // "Open [o 0]".
        if (!e.key.empty()) out += " [" + e.key + " " + std::to_string(e.modifiers) + "]";
        if (!e.enabled) out += " (off)";
        out += "\n";
        if (e.kind == cvn::windows::MenuEntry::Kind::Submenu) out += describe(e.children, depth + 1);
    }
    return out;
}

}  // namespace cvn::testing
