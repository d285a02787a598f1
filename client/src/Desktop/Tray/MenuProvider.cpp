#include "Desktop/Tray/MenuProvider.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

#include <map>
#include <string>
#include <vector>

namespace Screen {
namespace {

constexpr const char* kMissingLabel = "Missing label item";
constexpr int kSettingsAnyPanel = 0;
constexpr int kSettingsGeneralPanel = 1;
constexpr int kSettingsUpdatesPanel = 10;
constexpr int kMessagesScreen = 4;
constexpr int kTeamChatDelayMs = 100;

bool isShortcutItem(int32_t value) { return value >= 150 && value <= 164; }

// English texts; they are also the translation keys.
const std::map<int32_t, std::string>& labelTable() {
    static const std::map<int32_t, std::string> table = {
        {MenuProvider::LeaveMeeting, "Leave meeting"},
        {MenuProvider::HostMeeting, "Host a Meeting..."},
        {MenuProvider::HostMeetingSignedIn, "Host a Meeting"},
        {MenuProvider::JoinMeeting, "Join a Meeting..."},
        {MenuProvider::InMeetingCommands, "In-meeting Commands"},
        {MenuProvider::Preferences, "Preferences..."},
        {MenuProvider::ViewWall, "View wall"},
        {MenuProvider::ReportProblem, "Report a problem..."},
        {MenuProvider::TermsOfService, "Terms Of Service"},
        {MenuProvider::PrivacyPolicy, "Privacy Policy"},
        {MenuProvider::About, "About %s"},
        {MenuProvider::Quit, "Quit %s"},
        {MenuProvider::Separator, "Separator"},
        {MenuProvider::MeetingMenu, "Meeting"},
        {MenuProvider::HelpMenu, "Help"},
        {MenuProvider::MainMenu, "Main"},
        {MenuProvider::CheckForUpdates, "Check for Updates..."},
        {MenuProvider::VideoStatistics, "Video Statistics"},
        {MenuProvider::ContactSupport, "Contact Customer Support"},
        {MenuProvider::ShowTeamChat, "Show Team Chat"},
        {MenuProvider::EditShortcuts, "Edit Shortcuts..."},
        {MenuProvider::Hide, "Hide %s"},
        {MenuProvider::HideOthers, "Hide Others"},
        {MenuProvider::ShowAll, "Show All"},
        {MenuProvider::ShowDialpad, "Show Dialpad"},
    };
    return table;
}

// Only the first "%s" takes the name; any other '%' stays as it is.
std::string withDisplayName(const std::string& text, const std::string& name) {
    const auto at = text.find("%s");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + name + text.substr(at + 2);
}

template <class Fn, class... Args>
void call(const Fn& fn, Args&&... args) {
    if (fn) fn(std::forward<Args>(args)...);
}

}  // namespace

bool MenuProvider::loggedIn() const { return m_services.loggedIn && m_services.loggedIn(); }

bool MenuProvider::presenceEnabled() const { return m_services.presenceEnabled && m_services.presenceEnabled(); }

Shortcuts::ShortcutCommands* MenuProvider::shortcuts() const {
    return m_services.shortcuts ? m_services.shortcuts() : nullptr;
}

std::vector<MenuProvider::MenuItem> MenuProvider::getMenu() {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<MenuItem> items;
    if (presenceEnabled()) items.push_back(ShowTeamChat);
    if (inMeeting()) {
        items.push_back(LeaveMeeting);
    } else {
        items.push_back(HostMeeting);
        items.push_back(JoinMeeting);
    }
    items.push_back(InMeetingCommands);
    items.push_back(Separator);
    if (!inMeeting()) items.push_back(Preferences);
    if (loggedIn()) items.push_back(ViewWall);
    items.insert(items.end(), {ReportProblem, About, Separator, Quit});
    return items;
}

std::vector<MenuProvider::MenuItem> MenuProvider::getApplicationMenu(bool) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

std::vector<MenuProvider::MenuItem> MenuProvider::getInMeetingCommandsMenu() {
    CVN_DCHECK_MAIN_THREAD();
    return {ShowInvite,          ShowAttendeeList, ShowChat,        ShowDialpad,
            StartStopRecording,  Separator,        ChangeMuteState, UsePenToAnnotate,
            EraseAllAnnotations, Separator,        EditShortcuts};
}

std::string MenuProvider::getLabelFor(MenuItem item) const {
    CVN_DCHECK_MAIN_THREAD();
    if (isShortcutItem(item)) {
        if (auto* commands = shortcuts()) {
            if (auto shortcut = commands->getShortcut(static_cast<Shortcuts::ID>(item))) return shortcut->menuLabel();
        }
    }
    int32_t key = item;
    if (key == HostMeeting && loggedIn()) key = HostMeetingSignedIn;
    const auto& table = labelTable();
    const auto row = table.find(key);
    if (row == table.end()) return kMissingLabel;
    return withDisplayName(boost::locale::translate(row->second).str(), m_services.displayName);
}

bool MenuProvider::isEnabled(MenuItem item) const {
    CVN_DCHECK_MAIN_THREAD();
    if (isShortcutItem(item)) {
        auto* commands = shortcuts();
        return commands && commands->isAvailable(static_cast<Shortcuts::ID>(item));
    }
    switch (item) {
        case LeaveMeeting:
        case InMeetingCommands:
        case VideoStatistics:
            return inMeeting();
        case HostMeeting:
        case HostMeetingSignedIn:
        case JoinMeeting:
            return !inMeeting();
        case ViewWall:
            return loggedIn();
        case ShowTeamChat:
            return presenceEnabled();
        default:
            return true;
    }
}

Shortcuts::Key MenuProvider::getShortcutFor(MenuItem item) const {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* commands = shortcuts()) {
        if (auto shortcut = commands->getShortcut(static_cast<Shortcuts::ID>(item))) return shortcut->getKey();
    }
    return {};
}

void MenuProvider::notAvailable(IMenuScreen* screen, MenuItem item) {
    if (!screen) return;
    screen->showMainWindow(true);
    screen->notAvailable(getLabelFor(item));
}

void MenuProvider::showTeamChat() {
    if (auto* screen = m_services.screen ? m_services.screen() : nullptr) screen->showMainWindow(true);
    if (!m_services.defer) return;
    // The restore and the switch wait until the main window has come forward.
    m_services.defer(kTeamChatDelayMs, [services = m_services] {
        call(services.restoreFromCompact);
        if (auto* screen = services.screen ? services.screen() : nullptr) screen->goToScreen(kMessagesScreen);
    });
}

void MenuProvider::onMenuItem(MenuItem item) {
    CVN_DCHECK_MAIN_THREAD();
    if (isShortcutItem(item)) {
        if (auto* commands = shortcuts()) commands->onShortcut(static_cast<Shortcuts::ID>(item));
        return;
    }
    IMenuScreen* screen = m_services.screen ? m_services.screen() : nullptr;
    auto showMain = [screen] {
        if (screen) screen->showMainWindow(true);
    };
    switch (item) {
        case LeaveMeeting:
            showMain();
            call(m_services.stopMeeting, Meeting::StopMeeting{Meeting::StopMeeting::KindMenu, 0, std::string()});
            return;
        case HostMeeting:
        case HostMeetingSignedIn:
            showMain();
            if (screen) screen->hostMeeting();
            return;
        case JoinMeeting:
            showMain();
            if (screen) screen->joinMeeting();
            return;
        case Preferences:
            showMain();
            if (screen) screen->showSettings(kSettingsAnyPanel);
            return;
        case ViewWall:
            if (m_services.webURL) call(m_services.openURL, m_services.webURL(std::string()));
            return;
        case ReportProblem:
            call(m_services.showReportIssue);
            return;
        case TermsOfService:
            if (m_services.termsOfServiceURL) call(m_services.openURL, m_services.termsOfServiceURL());
            return;
        case PrivacyPolicy:
            if (m_services.privacyPolicyURL) call(m_services.openURL, m_services.privacyPolicyURL());
            return;
        case About:
            showMain();
            if (screen) {
                screen->closeSettings();
                screen->showAbout();
            }
            return;
        case Quit:
            if (inMeeting()) showMain();
            call(m_services.closeApplication, false, false);
            return;
        case CheckForUpdates:
            showMain();
            if (screen) screen->showSettings(kSettingsUpdatesPanel);
            return;
        case VideoStatistics:
            call(m_services.showStatistics);
            return;
        case ContactSupport:
            if (m_services.supportContactURL) call(m_services.openURL, m_services.supportContactURL());
            return;
        case ShowTeamChat:
            showTeamChat();
            return;
        case EditShortcuts:
            showMain();
            if (screen) {
                screen->showSettings(kSettingsGeneralPanel);
                screen->trackShowSettings("application_menu");
            }
            return;
        case Hide:
            call(m_services.hideApp);
            return;
        case HideOthers:
            call(m_services.hideOtherApps);
            return;
        case ShowAll:
            call(m_services.showAllApps);
            return;
        default:
            // Headings, separators and numbers without an item.
            notAvailable(screen, item);
            return;
    }
}

}  // namespace Screen
