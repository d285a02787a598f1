#pragma once

#include "Desktop/Tray/MenuProvider.h"

#include "cvn_platform_desktop/SessionEvents.h"
#include "cvn_platform_windows/MenuBar.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Screen {
class Tray;
}

namespace Application {

// The application's delegate towards the desktop: it turns the desktop's quit requests (a termination signal, the
// tray's Quit, the system powering off) into the application core's one orderly close, follows the session's life
// events, and keeps the main window's menu bar filled from the tray's lists. Main thread only.
class VizianoClientAppDelegate final : public cvn::windows::MenuBar::Listener {
public:
    // An empty function is a neighbour this build lacks: a flag reads false, an action does nothing.
    struct Services {
        // The application core's close operation: a running meeting is left first.
        std::function<void(bool first, bool restart)> close;
        std::function<std::shared_ptr<Screen::Tray>()> tray;
        // A shortcut key's text without its modifiers (Shortcuts::Key::toString); empty: no key is shown.
        std::function<std::string(const Shortcuts::Key&)> keyText;
        std::function<bool()> isBusy;
        std::function<bool()> inMeeting;
        std::function<void(const std::string& action, const std::string& label, const std::string& value)>
            trackInMeetingEvent;
        // The system's life events, reported to the handlers until the object is dropped.
        std::function<std::unique_ptr<cvn::desktop::SessionEvents>(cvn::desktop::SessionEvents::Handlers)>
            createSessionEvents;
        // The main window's menu bar, telling this delegate; null while there is no main window.
        std::function<std::unique_ptr<cvn::windows::MenuBar>(cvn::windows::MenuBar::Listener&)> createMenuBar;
        // Whether the main window is the meeting's compact floating control now, which has no menu bar.
        std::function<bool()> compactView;
        // Connects to a change of the meeting's state, which may bring or end a conference and its video layout.
        std::function<boost::signals2::connection(std::function<void()>)> connectMeetingStateChanged;
        // Connects to a change of the current conference's video layout; empty outside a conference.
        std::function<boost::signals2::connection(std::function<void()>)> connectVideoChanged;
    };

    explicit VizianoClientAppDelegate(Services services);
    ~VizianoClientAppDelegate();
    VizianoClientAppDelegate(const VizianoClientAppDelegate&) = delete;
    VizianoClientAppDelegate& operator=(const VizianoClientAppDelegate&) = delete;

    // The process's delegate while one exists, else null.
    static VizianoClientAppDelegate* instance();
    // What the program's wiring gives every delegate; AppLinux adds the close operation and the tray.
    static void setProgramServices(std::function<Services()> services);
    static Services programServices();

    // Life cycle, in the order in which it comes.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The desktop asks the application to quit (a termination signal).
    void handleQuitEvent();
    bool applicationShouldTerminate();
    void applicationWillTerminate();

    void setupObserver();
    void performExitUserInitiated(bool userInitiated);
    void performExit();
    void onAppFinished();
    void handleApplicationTerminate();

    // The menu bar: made again for a new main window, and its titles follow the interface language.
    void setupNativeMenu();
    void generateMenu();
    void updateMenu(int menuTag, bool force);
    // The main window is gone, and its menu bar with it.
    void dropNativeMenu();
    // Hides the menu bar while the main window is the compact view and shows it again after; from launch on.
    void followCompactView();
    // The desktop key table's character for a key code, or none.
    static std::optional<std::string> getFunctionKey(uint32_t keyCode);

    // A link that the desktop opens with the application ("qa-plenaro://", "tel:", "callto:") arrives as one
    // start-up argument with its percent escapes; the command line reads it decoded, as a link handler hands it
    // over. Rewrites such arguments in place (a decoded text is never longer) and answers how many it changed; a
    // link whose escapes do not decode to UTF-8 text stays as it came. Any thread, before the arguments are read.
    static int decodeLinkArguments(int argc, char** argv);

    void menuNeedsUpdate(int menuTag) override;
    void menuWillOpen(int menuTag) override;
    void menuDidClose(int menuTag) override;
    void menuItemChosen(int tag) override;

    int64_t openMenus() const { return menuOpenCounter; }
    bool observingMenus() const { return menuObserver.has_value(); }

private:
    std::shared_ptr<Screen::Tray> tray() const;

    Services m_services;
    std::unique_ptr<cvn::desktop::SessionEvents> m_sessionEvents;
    std::unique_ptr<cvn::windows::MenuBar> m_menuBar;
    std::optional<int> menuObserver;
    int64_t menuOpenCounter = 0;
    bool menuHasHiddenItems = false;
    bool m_compactView = false;
    boost::signals2::scoped_connection m_meetingConnection;
    boost::signals2::scoped_connection m_videoConnection;

    void compactViewMayHaveChanged();
};

}  // namespace Application
