#pragma once

#include "cvn_testing/app/CallLog.h"

#include "Desktop/Shortcuts/Shortcuts.h"
#include "Desktop/Tray/MenuProvider.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace cvn::testing {

// The screen as the menus drive it: each call recorded as "screen.<name> <argument>".
class FakeMenuScreen final : public Screen::IMenuScreen {
public:
    explicit FakeMenuScreen(CallLog& log) : m_log(log) {}
    void showMainWindow(bool bringForward) override {
        m_log.record(std::string("screen.showMainWindow ") + (bringForward ? "true" : "false"));
    }
    void hostMeeting() override { m_log.record("screen.hostMeeting"); }
    void joinMeeting() override { m_log.record("screen.joinMeeting"); }
    void showSettings(int panel) override { m_log.record("screen.showSettings " + std::to_string(panel)); }
    void closeSettings() override { m_log.record("screen.closeSettings"); }
    void showAbout() override { m_log.record("screen.showAbout"); }
    void notAvailable(const std::string& label) override { m_log.record("screen.notAvailable " + label); }
    void trackShowSettings(const std::string& source) override { m_log.record("screen.trackShowSettings " + source); }
    void goToScreen(int screen) override { m_log.record("screen.goToScreen " + std::to_string(screen)); }
    bool isBusy(bool) override { return busy; }

    // Returned by isBusy whatever its argument, so both values of that flag get the same answer.
    bool busy = false;

private:
    CallLog& m_log;
};

// A shortcut with a fixed key that registers nothing.
class FakeShortcut final : public Shortcuts::Shortcut {
public:
    using Shortcut::Shortcut;
    // False agrees with isRegisteredShortcut, which stays false even after a registration attempt.
    bool registerShortcut() override { return false; }
    void unregisterShortcut() override {}
    bool isRegisteredShortcut() const override { return false; }
};

// The shortcuts controller's commands: the shortcuts it holds, which are available, and onShortcut recorded as
// "shortcuts.onShortcut <id>".
class FakeShortcutCommands final : public Shortcuts::ShortcutCommands {
public:
    explicit FakeShortcutCommands(CallLog& log) : m_log(log) {}
    void onShortcut(Shortcuts::ID id) override { m_log.record("shortcuts.onShortcut " + std::to_string(id)); }
    Shortcuts::ShortcutPtr getShortcut(Shortcuts::ID id) override {
        auto it = held.find(id);
        return it == held.end() ? nullptr : it->second;
    }
    Shortcuts::ShortcutPtr getShortcutByKey(const Shortcuts::Key&) override { return nullptr; }
    // Independent of held: after hold(5, key), isAvailable(5) is still false until 5 is inserted
    // into available.
    bool isAvailable(Shortcuts::ID id) override { return available.count(id) != 0; }

    // Holding an id again replaces its shortcut, while pointers already handed out by getShortcut
    // keep the old one alive.
    void hold(Shortcuts::ID id, Shortcuts::Key key) { held[id] = std::make_shared<FakeShortcut>(id, key); }

    std::map<int32_t, Shortcuts::ShortcutPtr> held;
    std::set<int32_t> available;

private:
    // Held by reference, so the log must outlive this object.
    CallLog& m_log;
};

}  // namespace cvn::testing
