#pragma once

#include "Desktop/Shortcuts/Shortcuts.h"
#include "Meeting/IMeetingController.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Screen {

// What a menu item does to the windows and screens. Main thread only.
class IMenuScreen {
public:
    virtual void showMainWindow(bool bringForward) = 0;
    virtual void hostMeeting() = 0;
    virtual void joinMeeting() = 0;
    // Panel 0 is no particular panel, 1 "general", 10 "updates".
    virtual void showSettings(int panel) = 0;
    virtual void closeSettings() = 0;
    virtual void showAbout() = 0;
    virtual void notAvailable(const std::string& label) = 0;
    // Analytics: the settings were opened from source.
    virtual void trackShowSettings(const std::string& source) = 0;
    virtual void goToScreen(int screen) = 0;
    // True while the screen takes no command; menus then offer nothing.
    virtual bool isBusy(bool fromSecondInstance) = 0;

protected:
    ~IMenuScreen() = default;
};

// The menus' neighbours, reached at the moment of each call. An empty function means the neighbour is absent: a
// flag reads false, an action does nothing. The composition root fills them.
struct MenuServices {
    std::function<bool()> loggedIn;
    std::function<bool()> presenceEnabled;
    // The account's page on the service's web site for the path.
    std::function<std::string(const std::string& path)> webURL;
    std::function<Shortcuts::ShortcutCommands*()> shortcuts;
    std::function<IMenuScreen*()> screen;
    std::function<void(Meeting::StopMeeting)> stopMeeting;
    std::function<void()> showReportIssue;
    // Each does nothing when its controller is absent.
    std::function<void()> showStatistics;
    std::function<void()> restoreFromCompact;
    std::function<void(const std::string& url)> openURL;
    std::function<void()> hideApp;
    std::function<void()> hideOtherApps;
    std::function<void()> showAllApps;
    std::function<std::string()> termsOfServiceURL;
    std::function<std::string()> privacyPolicyURL;
    std::function<std::string()> supportContactURL;
    // The orderly close: a running meeting is stopped first.
    std::function<void(bool stopMeeting, bool restart)> closeApplication;
    // Runs fn on the main thread after the delay.
    std::function<void(int delayMs, std::function<void()> fn)> defer;
    // Put in place of "%s" in labels.
    std::string displayName = "Corvana";
};

// Every member once, in order, for the checks that walk the struct.
#define CVN_MENU_SERVICES_MEMBERS(X) \
    X(loggedIn)                      \
    X(presenceEnabled)               \
    X(webURL)                        \
    X(shortcuts)                     \
    X(screen)                        \
    X(stopMeeting)                   \
    X(showReportIssue)               \
    X(showStatistics)                \
    X(restoreFromCompact)            \
    X(openURL)                       \
    X(hideApp)                       \
    X(hideOtherApps)                 \
    X(showAllApps)                   \
    X(termsOfServiceURL)             \
    X(privacyPolicyURL)              \
    X(supportContactURL)             \
    X(closeApplication)              \
    X(defer)                         \
    X(displayName)

// Every item of the native menus in one place: labels, keys, enablement, actions and the item lists. It draws no
// menu itself and keeps no state: each answer is computed from the neighbours at the moment of the call. Main thread
// only.
class MenuProvider {
public:
    // The numbers are fixed: native menus carry them as tags, and 150 to 164 are the in-meeting shortcut ids.
    enum MenuItem : int32_t {
        LeaveMeeting = 0,
        HostMeeting = 1,
        HostMeetingSignedIn = 2,
        JoinMeeting = 3,
        InMeetingCommands = 4,
        Preferences = 5,
        ViewWall = 6,
        ReportProblem = 7,
        TermsOfService = 8,
        PrivacyPolicy = 9,
        About = 10,
        Quit = 11,
        Separator = 12,
        MeetingMenu = 13,
        HelpMenu = 14,
        MainMenu = 15,
        CheckForUpdates = 16,
        VideoStatistics = 17,
        ContactSupport = 18,
        ShowTeamChat = 19,
        EditShortcuts = 20,
        Hide = 21,
        HideOthers = 22,
        ShowAll = 23,
        ChangeMuteState = 150,
        UsePenToAnnotate = 151,
        EraseAllAnnotations = 152,
        ShowInvite = 160,
        ShowAttendeeList = 161,
        ShowChat = 162,
        ShowDialpad = 163,
        StartStopRecording = 164,
    };

    explicit MenuProvider(MenuServices services) : m_services(std::move(services)) {}

    virtual void setMenu(const std::vector<MenuItem>& items) = 0;
    // The tray menu, built fresh on every call.
    virtual std::vector<MenuItem> getMenu();
    // The menu-bar list; showHidden asks for the items shown only on request. Empty here.
    virtual std::vector<MenuItem> getApplicationMenu(bool showHidden);
    virtual std::vector<MenuItem> getInMeetingCommandsMenu();
    // Translated; "Missing label item" for an item without a label.
    virtual std::string getLabelFor(MenuItem item) const;
    virtual bool isEnabled(MenuItem item) const;
    // The key of the shortcut held for the item's number, or the empty key.
    virtual Shortcuts::Key getShortcutFor(MenuItem item) const;
    virtual void onMenuItem(MenuItem item);
    virtual bool inMeeting() const = 0;

protected:
    ~MenuProvider() = default;
    bool loggedIn() const;
    bool presenceEnabled() const;

private:
    Shortcuts::ShortcutCommands* shortcuts() const;
    void showTeamChat();
    void notAvailable(IMenuScreen* screen, MenuItem item);

    MenuServices m_services;
};

}  // namespace Screen
