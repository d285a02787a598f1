/*
 * Supplies the Linux tray icon and its menu with callbacks into the program's controllers. Three
 * sets of services are built, for the menu, for the meeting and for the desktop, and createTray
 * hands them to a new tray object. Calls also come back the other way: the platform object passes
 * unread counts and attention requests to the tray through weak pointers, so it does not keep the
 * tray alive. Services are looked up when a callback runs, except for the icon, which is read once
 * when the tray is made.
 */
#include "Composition/TrayWiring.h"

#include "Account/IAccount.h"
#include "Composition/Composition.h"
#include "Composition/PlatformWiring.h"
#include "Desktop/linux/TrayIconLinux.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Conference/IStatisticController.h"
#include "Meeting/IMeetingController.h"
#include "OM/ScriptOM.h"
#include "Platform/linux/PlatformLinux.h"
#include "Platform/linux/TargetConfiguration.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/ScreenController.h"
#include "UI/Host/Resources.h"
#include "Video/VideoController.h"
#include "async/Tasks/Tasks.h"
#include "cvn_platform_windows/WindowState.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_uikit/Archive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Application {

namespace {

// The current conference's attendee manager, through the program's meeting controller; null outside a conference.
std::shared_ptr<Meeting::Attendee::AttendeeManager> conferenceAttendees(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    // The accessor itself may be empty, and calling an empty std::function throws. The local holds
    // the controller while its plain conference pointer is in use.
    auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

// What a menu item does to the screens, through the program's screen controller.
class MenuScreen final : public Screen::IMenuScreen {
public:
    // Each method fetches the screen controller anew, so this object has no state and may be used
    // before a screen exists or after it has gone. The actions then do nothing, and isBusy answers
    // false.
    void showMainWindow(bool bringForward) override {
        if (auto s = Screen::getScreen()) s->showMainWindow(bringForward);
    }
    void hostMeeting() override {
        if (auto s = Screen::getScreen()) s->hostMeeting();
    }
    void joinMeeting() override {
        if (auto s = Screen::getScreen()) s->joinMeeting();
    }
    void showSettings(int panel) override {
        if (auto s = Screen::getScreen()) s->showSettings(panel);
    }
    void closeSettings() override {
        if (auto s = Screen::getScreen()) s->closeSettings();
    }
    void showAbout() override {
        if (auto s = Screen::getScreen()) s->showAbout();
    }
    void notAvailable(const std::string& label) override {
        if (auto s = Screen::getScreen()) s->notAvailable(label);
    }
    void trackShowSettings(const std::string& source) override {
        if (auto s = Screen::getScreen()) s->trackShowSettings(source);
    }
    void goToScreen(int screen) override {
        // The interface passes a plain int, which has to be the number of a ScreenId: the cast
        // converts it without a test.
        if (auto s = Screen::getScreen()) s->goToScreen(Screen::ScreenController::ScreenId(screen));
    }
    bool isBusy(bool fromSecondInstance) override {
        auto s = Screen::getScreen();
        return s && s->isBusy(fromSecondInstance);
    }
};

// The application icon of the brand the pages show, from the program's archive of pages and their artwork.
std::vector<uint8_t> applicationIcon() {
    cvn::uikit::ArchiveReader archive;
    if (!archive.open(Controllers::resources, Controllers::resources_size)) return {};
    // The brand tag is part of the path: a tag of "blue" looks for images/logo/blue-icon.png. An
    // archive that does not open and an icon that is not found both give an empty result, but only
    // the second is logged.
    const auto icon = archive.item("images/logo/" + ScriptOM::brandTag + "-icon.png");
    if (!icon) {
        LOGF(Log::WRN, "[tray] no application icon for the brand %s", ScriptOM::brandTag.c_str());
        return {};
    }
    // Copied into a vector of its own, so that the result does not depend on the local archive
    // reader.
    return {icon->begin(), icon->end()};
}

}  // namespace

Screen::MenuServices programMenuServices(const ProgramParts& parts) {
    // Static because m.screen hands out its address, which has to stay valid after this function
    // has returned.
    static MenuScreen menuScreen;
    Screen::MenuServices m;
    m.loggedIn = [] {
        auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    m.presenceEnabled = [] {
        auto account = Controllers::getAccount();
        return account && account->isPresenceEnabled();
    };
    m.webURL = [](const std::string& path) {
        auto account = Controllers::getAccount();
        return account ? account->webURL(path) : std::string();
    };
    m.shortcuts = []() -> Shortcuts::ShortcutCommands* {
        auto& a = registry().app;
        // The commands remain owned by the application's controllers; the answer is null while
        // there is no application.
        return a ? a->controllers().shortcuts.get() : nullptr;
    };
    m.screen = []() -> Screen::IMenuScreen* { return &menuScreen; };
    m.stopMeeting = [meeting = parts.meeting](Meeting::StopMeeting request) {
        if (auto controller = meeting ? meeting() : nullptr) controller->stop(std::move(request));
    };
    m.showStatistics = [] {
        if (auto statistics = Meeting::getStatisticController()) statistics->show();
    };
    m.restoreFromCompact = [] {
        if (auto video = Video::getVideoController()) video->restoreFromCompact();
    };
    m.showReportIssue = [] {
        if (auto reporter = Tools::getReportIssueController()) reporter->show();
    };
    m.openURL = [](const std::string& url) { platform().openURL(url); };
    m.hideApp = [] { platform().hideApp(); };
    m.hideOtherApps = [] { platform().hideOtherApps(); };
    m.showAllApps = [] { platform().showAllApps(); };
    m.termsOfServiceURL = WebLinks::getTermsOfServiceURL;
    m.privacyPolicyURL = WebLinks::getPrivacyPolicyURL;
    m.supportContactURL = WebLinks::getSupportContactURL;
    // The tray's Quit leaves as every quit request does, through the application delegate.
    m.closeApplication = [](bool stopMeeting, bool restart) {
        auto* delegate = VizianoClientAppDelegate::instance();
        // Only a request with both flags false goes to the delegate. With restart true, for
        // example, or without a delegate, the request goes to close with its flags unchanged.
        if (delegate && !stopMeeting && !restart) {
            delegate->performExitUserInitiated(true);
            return;
        }
        app().close(stopMeeting, restart);
    };
    m.defer = [](int delayMs, std::function<void()> fn) {
        // The delay has to be zero or more, since the cast to an unsigned number would turn -1
        // into 4294967295 milliseconds.
        async::defer(static_cast<uint32_t>(delayMs), std::move(fn));
    };
    m.displayName = Screen::ScreenController::displayName;
    return m;
}

Screen::TrayServices programTrayServices(const ProgramParts& parts) {
    Screen::TrayServices t;
    t.meeting = [meeting = parts.meeting]() -> Meeting::IMeetingController* {
        // The shared pointer ends with this call, so the plain pointer is good only while the
        // program itself holds the meeting controller. The tray should ask again instead of
        // keeping it.
        return meeting ? meeting().get() : nullptr;
    };
    t.isInConference = [meeting = parts.meeting] {
        auto controller = meeting ? meeting() : nullptr;
        return controller && controller->isInConference();
    };
    t.ownSessionId = [meeting = parts.meeting] {
        auto controller = meeting ? meeting() : nullptr;
        auto current = controller ? controller->getMeeting() : nullptr;
        // Without a meeting the answer is 0, so the tray needs no separate test for a missing
        // controller.
        return current ? static_cast<int>(current->getSessionId().value()) : 0;
    };
    t.connectAttendeeChanged = [meeting = parts.meeting](std::function<void(int, int)> slot) {
        auto attendees = conferenceAttendees(meeting);
        // Outside a conference the caller gets an unconnected connection, which can be
        // disconnected without effect. It has to ask again when a conference begins.
        if (!attendees) return boost::signals2::connection();
        return attendees->connectAttendeeChanged(
            [slot = std::move(slot)](rz::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
                slot(static_cast<int>(id.value()), static_cast<int>(reason));
            });
    };
    return t;
}

TrayLinuxServices programTrayLinuxServices() {
    TrayLinuxServices l;
    l.isBusy = [] {
        auto s = Screen::getScreen();
        return s && s->isBusy(false);
    };
    // The tray's click is the Dock's reopen here.
    l.openFromTray = [] {
        if (auto s = Screen::getScreen()) s->handleAppOpeningFromTray();
    };
    l.setUrgent = [](bool on) { cvn::windows::setUrgent(mainWindow(), on); };
    l.title = Screen::ScreenController::displayName;
    // Evaluated here and not on demand, so the brand tag has to be set before the tray is made; a
    // later change does not reach this icon.
    l.icon = applicationIcon();
    return l;
}

namespace {

// The tray in the desktop's notification area over the account, the screen, the meeting and the shortcuts; the
// platform object's unread count and attention requests reach it while it lives.
std::shared_ptr<Screen::Tray> makeTray(const ProgramParts& parts) {
    auto tray = std::make_shared<TrayIconLinux>(programMenuServices(parts), programTrayServices(parts),
                                                programTrayLinuxServices());
    // The link below is kept by the platform object. With a shared pointer in it the tray would
    // live on after its owner released it; with a weak one the calls simply find nothing, and
    // setUnreadCounter answers false.
    std::weak_ptr<TrayIconLinux> weak = tray;
    PlatformLinux::TrayLink link;
    link.setUnreadCounter = [weak](int count) {
        auto t = weak.lock();
        return t && t->setUnreadCounter(count);
    };
    link.requestAttention = [weak](int mode) {
        if (auto t = weak.lock()) t->requestAttention(mode);
    };
    PlatformLinux::instance().setTray(std::move(link));
    return tray;
}

}  // namespace

void wireTray(WiringContext& context) {
    const auto& parts = context.parts;
    // The parts are copied into the callback, because it can run after the context passed to this
    // function has gone.
    context.env.createTray = [parts] { return makeTray(parts); };
}

// Puts an empty link in place of the tray's callbacks, so the platform object no longer holds
// them.
void resetTrayWiring() { PlatformLinux::instance().setTray({}); }

}  // namespace Application
