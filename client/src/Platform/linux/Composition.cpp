/*
 * Wires the Linux program together. compose turns the program parts into an environment of
 * functions, hands it to the application object and stores that object in the registry; the
 * application calls the functions later to make its controllers. They mainly look up other
 * controllers at the moment of use, so a controller that does not exist yet is met as null and the
 * step is skipped. The controller getters at the end read the application object and cope with its
 * absence, while app raises an exception. The account alone sits in a slot with its own lock, and
 * resetForTesting undoes the wiring between tests.
 */
#include "Platform/linux/Composition.h"

#include "Account/AccountController.h"
#include "Account/AdhocController.h"
#include "Account/IAccount.h"
#include "Account/SSOController.h"
#include "Account/SubscriptionQuery.h"
#include "Analytics/AnalyticsController.h"
#include "Application/RURevodore.h"
#include "CMD/CommandLineProcessor.h"
#include "CheckConnection/CheckConnectionController.h"
#include "I18n/I18nController.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/Attendee/IDialOutAttendeeManager.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Audio/SdkAudioSession.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/ChatCall.h"
#include "Meeting/Conference.h"
#include "Meeting/ConferenceAttendees.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/InMeetingInvite.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Meeting/MeetingController.h"
#include "Meeting/MeetingEvents.h"
#include "Meeting/SoftPhoneCall.h"
#include "Meeting/VideoCallController.h"
#include "Notifications/AttentionController.h"
#include "Notifications/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "OM/Home.h"
#include "OM/ScriptOM.h"
#include "OM/ValueConverters.h"
#include "Platform/Crashpad/CrashReporter.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/Privacy/PrivacyManagerImpl.h"
#include "Platform/Sciter/linux/SciterConfigLinux.h"
#include "Platform/SciterConfig.h"
#include "Platform/Shortcuts/ShortcutsController.h"
#include "Platform/SleepGuard.h"
#include "Platform/SystemSession/SystemSessionController.h"
#include "Platform/TargetConfiguration.h"
#include "Platform/linux/AppLinux.h"
#include "Platform/linux/PlatformLinux.h"
#include "Platform/linux/TrayIconLinux.h"
#include "Preferences/PreferencesController.h"
#include "RemoteFile/RawRequestLoader.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/CobrandController.h"
#include "Screen/HomeScreenController.h"
#include "Screen/IScreenController.h"
#include "Screen/ScreenController.h"
#include "UI/Resources.h"
#include "UI/SciterUIHost.h"
#include "UI/UIHost.h"
#include "UIWindows/UIWindowsController.h"
#include "UIWindows/WindowBehaviours.h"
#include "Update/UpdateManager.h"
#include "Update/WebConfig.h"
#include "Video/VideoController.h"
#include "WebAPI/WebAPI.h"
#include "WebAPI/WebAPIAsync.h"
#include "async/TaskList.h"
#include "async/Tasks.h"
#include "cvn_platform_windows/WindowState.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_platform_appkit/UserDefaults.h"
#include "cvn_platform_mainloop/LogSink.h"
#include "cvn_platform_privacy/Permissions.h"
#include "cvn_platform_uikit/Archive.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#ifndef CVN_ACCOUNT_WEB_SITE
// The guards keep a value given by the build and fill in only what it leaves undefined, so this
// file compiles without any of the four settings.
#define CVN_ACCOUNT_WEB_SITE ""
#endif
#ifndef CVN_CHECK_CONFIG_SERVER
#define CVN_CHECK_CONFIG_SERVER ""
#endif
#ifndef CVN_CHECK_PROBE_USER
#define CVN_CHECK_PROBE_USER ""
#endif
#ifndef CVN_CHECK_PROBE_PASSWORD
#define CVN_CHECK_PROBE_PASSWORD ""
#endif
#include <utility>

namespace Application {

namespace {

// Joins three numbers with dots: major 3, minor 2 and build 15 give "3.2.15".
std::string versionText(const Utils::Version& v) {
    return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
           std::to_string(v.buildNumber());
}

// The live preferences as the command line and the translations reach them; null before the set is built.
IPreferences* livePreferences() { return Controllers::getPreferencesController().get(); }

// The store over the platform's defaults and secret store, registered as the process's preferences controller.
std::shared_ptr<IPreferencesStore> makePreferences() {
    auto& p = PlatformLinux::instance();
    Controllers::PreferencesController::Environment e;
    e.loadPreferences = [] { return platform().loadPreferences(); };
    e.savePreferences = [](const std::string& text) { return platform().savePreferences(text); };
    // Text handed over as unreadable goes to the user defaults under a name of its own, apart from
    // the call that saves the preferences.
    e.keepUnreadable = [](const std::string& text) {
        return PlatformLinux::instance().userDefaults().keepAside("preferences.unreadable", ".json", text);
    };
    // A plain pointer into the platform object: that object must outlive the preferences
    // controller.
    e.secrets = &p.secretStore();
    auto controller = std::make_shared<Controllers::PreferencesController>(std::move(e));
    // Registered before it is returned, so livePreferences finds the controller from this moment,
    // even before the caller has stored it.
    Controllers::setPreferencesController(controller);
    return controller;
}

// The main loop sits beneath the logger; its lines join the program's log here.
void mainLoopLine(cvn::mainloop::LogLevel level, const char* line) {
    // The line is passed as an argument to "%s" and not as the format itself, so a percent sign in
    // it is printed and not interpreted. A level outside these four cases logs nothing.
    switch (level) {
        case cvn::mainloop::LogLevel::Panic:
            LOGF(Log::PNC, "%s", line);
            break;
        case cvn::mainloop::LogLevel::Fault:
            LOGF(Log::FLT, "%s", line);
            break;
        case cvn::mainloop::LogLevel::Warning:
            LOGF(Log::WRN, "%s", line);
            break;
        case cvn::mainloop::LogLevel::Info:
            LOGF(Log::INF, "%s", line);
            break;
    }
}

// The process's devices monitor, registered for its getter; the start-up controller starts it.
std::shared_ptr<Devices::DevicesMonitor> makeDevicesMonitor() {
    auto monitor = Devices::createDevicesMonitor();
    // The registration is separate from the application's own pointer, which is why
    // resetForTesting clears it with a call of its own.
    Devices::setDevicesMonitor(monitor);
    return monitor;
}

// Declared ahead because the shortcuts and notifications below need it, while its body needs the
// ScreenCommands class defined further down.
std::function<std::shared_ptr<Screen::IScreenController>()> screenCommands(const ProgramParts& parts);

// The audio and screen-sharing controllers are not part of this build yet: each answers "none".
std::shared_ptr<Shortcuts::ShortcutsController> makeShortcuts(const ProgramParts& parts) {
    Shortcuts::ShortcutsController::Environment e;
    // The getter is copied and called anew for each request, so a meeting controller made after
    // the shortcuts is still found. An empty getter and a getter without a controller both give
    // null.
    e.meeting = [meeting = parts.meeting]() -> std::shared_ptr<Meeting::IMeetingController> {
        return meeting ? meeting() : nullptr;
    };
    e.audio = [] { return nullptr; };
    e.screenSharing = [] { return nullptr; };
    e.screen = screenCommands(parts);
    e.preferences = []() -> Preferences& { return prefs(); };
    // app raises an exception when no application is installed, so the shortcuts may ask for the
    // meeting events only after compose has stored the application object.
    e.meetingEvents = []() -> Meeting::MeetingEvents& { return app().meetingEvents(); };
    return std::make_shared<Shortcuts::ShortcutsController>(std::move(e));
}

// The connection check. The web configuration's loader is not part of this build yet: its test fails at once.
// The application's updater: made on first use, registered weakly, alive while a holder (the connection check) is.
std::shared_ptr<Update::UpdateManager> sharedUpdater() {
    // An updater that is still alive is handed out again, so holders share one object; a new one
    // is built only after the last holder has let go.
    if (auto existing = Update::getUpdater()) return existing;
    const Utils::Version& os = platform().version();
    const Utils::Version& app = platform().getAppVersion();
    Update::WebConfig::Server server;
    server.baseAddress = CVN_CHECK_CONFIG_SERVER;
    // The platform's name and the three numbers of its version, joined: a platform named X at
    // version 22.4.0 reports "X-22.4.0".
    server.systemVersion = platform().name() + "-" + std::to_string(os.majorNumber()) + "." +
                           std::to_string(os.minorNumber()) + "." + std::to_string(os.buildNumber());
    server.appVersion = std::to_string(app.majorNumber()) + "." + std::to_string(app.minorNumber()) + "." +
                        std::to_string(app.buildNumber());
    server.platformTag = platform().tag();
    auto updater = std::make_shared<Update::UpdateManager>(std::move(server));
    // The caller must keep the returned pointer: a weak registration does not hold the updater by
    // itself.
    Update::setUpdater(updater);
    return updater;
}

std::shared_ptr<CheckConnection::ICheckConnectionController> makeCheckConnection() {
    CheckConnection::Services s;
    // The captured pointer keeps the updater alive for as long as the connection check holds this
    // function. The updater is therefore made here, together with the check, and not at the first
    // load.
    s.loadWebConfig = [updater = sharedUpdater()](const std::string& action,
                                                  std::function<void(bool, std::string)> loaded) {
        // A new loader for each call, so two loads do not share a signal or a result.
        auto config = updater->makeWebConfig();
        // The slot keeps the loader until its outcome; the posted completion keeps it through the signal.
        auto keep = std::make_shared<std::shared_ptr<Update::WebConfig>>(config);
        // The slot is connected before load starts, so an outcome signalled during the load call
        // itself is not missed.
        auto connection = config->loadSignal.connect([keep, loaded = std::move(loaded)](bool ok) {
            // The loader owns the signal, the signal owns this slot and the slot owns the loader.
            // Emptying the shared slot breaks that circle, and the local pointer keeps the loader
            // alive while its configuration is read below. A second signal finds the slot empty
            // and reports nothing.
            const std::shared_ptr<Update::WebConfig> self = std::move(*keep);
            if (!self) return;
            const auto& urls = self->config.voip.baseURLs;
            // The first base address is the one that is tested; a configuration without addresses
            // reports an empty string along with the outcome.
            loaded(ok, urls.empty() ? std::string() : urls.front());
        });
        config->load(action, false, "");
        // The connection goes back to the caller, who can disconnect it to stop listening before
        // the outcome.
        return connection;
    };
    s.configServer = CVN_CHECK_CONFIG_SERVER;
    s.probeUser = CVN_CHECK_PROBE_USER;
    s.probePassword = CVN_CHECK_PROBE_PASSWORD;
    return std::make_shared<CheckConnection::CheckConnectionController>(std::move(s));
}

// The analytics controller over the preferences, the platform and the meeting controller.
std::shared_ptr<Controllers::AnalyticsController> makeAnalytics() {
    Controllers::AnalyticsController::Environment e;
    e.subscriptionId = [] { return prefs().identity.subscription_id; };
    e.deviceGuid = [] { return prefs().personal_number.guid; };
    // Asks for the meeting controller at the time of the event. Without a getter or a controller
    // the state is reported as 0.
    e.meetingState = [] {
        const auto& meeting = app().environment().meeting;
        const auto controller = meeting ? meeting() : nullptr;
        return controller ? static_cast<int>(controller->getMeetingState()) : 0;
    };
    e.platformTag = [] { return platform().tag(); };
    e.osVersion = [] { return platform().version(); };
    e.appVersion = [] { return platform().getAppVersion(); };
    return std::make_shared<Controllers::AnalyticsController>(std::move(e));
}

using ScreenGetter = std::function<std::shared_ptr<Screen::IScreenController>()>;
using MeetingGetter = std::function<std::shared_ptr<Meeting::IMeetingController>()>;

// What a click on a notification opens, through the screen and meeting controllers of the program parts. Team chat
// is not part of this build yet: its chats open nothing.
class ProgramClickActions final : public Notifications::ClickActions {
public:
    // Takes the getters and not the controllers, so each click acts on the controllers that exist
    // at that moment, and a click that comes without one does nothing.
    ProgramClickActions(ScreenGetter screen, MeetingGetter meeting)
        : m_screen(std::move(screen)), m_meeting(std::move(meeting)) {}

    void showMainWindow() override {
        if (auto s = screen()) s->showMainWindow(true);
    }
    void toggleAttendeeList() override {
        if (auto m = meeting()) m->toggleAttendeeListRequest();
    }
    // With no chat ever reported as shown, the notification code gets the same answer for each
    // chat id.
    bool isMeetingChatShown(const UCP::ChatID&) override { return false; }
    void toggleAttendeeChat() override {
        if (auto m = meeting()) m->toggleAttendeeChatRequest();
    }
    void openChat(const UCP::ChatID&) override {}
    void showSettings(int panel) override {
        if (auto s = screen()) s->showSettings(panel);
    }

private:
    // Folds two cases into one null, a getter that was never set and a getter that has no
    // controller now, so the methods above need a single test.
    std::shared_ptr<Screen::IScreenController> screen() const { return m_screen ? m_screen() : nullptr; }
    std::shared_ptr<Meeting::IMeetingController> meeting() const { return m_meeting ? m_meeting() : nullptr; }

    ScreenGetter m_screen;
    MeetingGetter m_meeting;
};

// Notifications wait for the progress screen and for a meeting's start and end; the desktop centre gets the
// click actions when first used.
Notifications::QueueServices notificationServices(const ProgramParts& parts) {
    Notifications::QueueServices services;
    // Evaluated each time the queue asks, so the decision follows the current screen and meeting
    // state. A missing screen or meeting controller counts as 0.
    services.allowed = [screen = screenCommands(parts), meeting = parts.meeting] {
        auto s = screen ? screen() : nullptr;
        auto m = meeting ? meeting() : nullptr;
        return Notifications::allowNotifications(s ? s->getCurrentScreen() : 0, m ? m->getMeetingState() : 0);
    };
    auto actions = std::make_shared<ProgramClickActions>(screenCommands(parts), parts.meeting);
    // The lambda is mutable because it gives its actions away: the first call that gets a centre
    // sets them and leaves null behind, and later calls just return the centre. If there is no
    // centre yet, the actions stay here for the next call.
    services.center = [actions]() mutable {
        auto* center = Notifications::getNotificationCenter();
        if (center && actions) center->setClickActions(std::exchange(actions, nullptr));
        return center;
    };
    return services;
}

// The badge and attention requests go to the platform object, which shows them on the tray.
std::shared_ptr<AttentionController::AttentionController> makeAttention(const ProgramParts& parts) {
    // Unlike the lazy getters elsewhere, the meeting and windows controllers are fetched once,
    // here, as plain pointers. Both must exist before this runs: with the program's own meeting
    // controller, startMeeting has to have filled the registry first, or the pointer stays null
    // for the life of this object.
    AttentionController::AttentionController::Inputs in;
    // Owned by the program parts, which outlive the controller set.
    in.meeting = parts.meeting ? parts.meeting().get() : nullptr;
    // Made earlier by the same controller set, released after this controller.
    in.windows = Controllers::getUIWindowsController();
    // The account is looked up for each question, since setAccount can replace it while this
    // controller lives.
    in.isLoggedIn = [] {
        auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    in.setUnreadCounter = [](uint32_t count) { platform().setUnreadCounter(int(count)); };
    // The number is cast to the platform's enumeration without a check, so the caller must pass
    // one of its values.
    in.requestAttention = [](int mode) { platform().requestAttention(Platform::WRA_MODE(mode)); };
    return std::make_shared<AttentionController::AttentionController>(std::move(in));
}

// The current conference's attendee manager, through the program's meeting controller; null outside a conference.
std::shared_ptr<Meeting::Attendee::AttendeeManager> conferenceAttendees(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    // The local pointer keeps the controller alive while its conference, a plain pointer, is read.
    // The manager comes back as a shared pointer, so the caller can hold it after the conference
    // has gone.
    auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

std::shared_ptr<Controllers::SystemSessionController> makeSystemSession(const ProgramParts& parts) {
    Controllers::SystemSessionController::Environment e;
    e.meeting = parts.meeting;
    // The return type is spelled out because the helper gives the concrete manager and the session
    // controller wants the interface.
    e.attendees = [meeting = parts.meeting]() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
        return conferenceAttendees(meeting);
    };
    e.createSleepGuard = [] { return SleepGuard::create(); };
    return std::make_shared<Controllers::SystemSessionController>(std::move(e));
}

// The issue reporter over the preferences, the screen controller, the log and crash files and the build's issue
// server; registered for its getter while it lives.
std::shared_ptr<Tools::ReportIssueController> makeReportIssue() {
    // The functions below read preferences, log path and crash file when a report needs them, so a
    // changed e-mail address is picked up. The server is the exception: it is read once, here.
    Tools::ReportIssueServices s;
    s.installationId = [] { return prefs().personal_number.guid; };
    s.generalEmail = [] { return prefs().general.email; };
    s.hostProfileEmail = [] { return prefs().hostprofile.email; };
    // Without a screen controller the request to show or hide the window is dropped.
    s.showWindow = [](bool show) {
        if (auto screen = Screen::getScreen()) screen->showReportIssueWindow(show);
    };
    s.addonsFolder = [] { return getAppPaths().addons; };
    s.logFile = [] { return std::filesystem::path(platform().getLogFilePathAndName()); };
    s.crashReport = [] { return CrashReporter::GetMostRecentCrashReportFilePath(); };
    s.facts = [] {
        const auto& v = platform().getAppVersion();
        return Tools::ReportIssue::systemReportFacts(v.majorNumber(), v.minorNumber(), v.buildNumber());
    };
    s.server = Tools::ReportIssue::configuredIssueServer();
    auto controller = std::make_shared<Tools::ReportIssueController>(std::move(s));
    Tools::setReportIssueController(controller);
    return controller;
}

// The co-brand style over the preferences, the data folder beside the logs and the remote-file requests.
std::shared_ptr<Screen::CobrandController> makeCobrand() {
    Screen::CobrandServices s;
    s.configuredSite = [] { return prefs().general.cobrand; };
    // The site the user configured and the stored brand are two separate preferences; storeCobrand
    // writes both.
    s.storedCobrand = [] {
        const auto& p = prefs().cobrand;
        // A field-by-field copy, so the caller gets a value of its own and later changes to the
        // preferences do not reach it. A field added to the brand must be added here and in
        // storeCobrand, or it is lost between runs.
        web::Cobrand c;
        c.id = p.id;
        c.login = p.login;
        c.sso = p.sso;
        c.title = p.title;
        c.version = p.version;
        c.web_site = p.web_site;
        return c;
    };
    // Brand and site are set together and saved once, so the saved preferences hold a matching
    // pair.
    s.storeCobrand = [](const web::Cobrand& c, const std::string& site) {
        auto& p = prefs();
        p.cobrand.id = c.id;
        p.cobrand.login = c.login;
        p.cobrand.sso = c.sso;
        p.cobrand.web_site = c.web_site;
        p.cobrand.title = c.title;
        p.cobrand.version = c.version;
        p.general.cobrand = site;
        p.save();
    };
    // The folder one step above the logs: a log path of /data/logs gives /data.
    s.dataFolder = [] { return std::filesystem::path(platform().getLogFilePath()).parent_path(); };
    s.container = [] { return RemoteFile::getContainer(); };
    s.configurationBaseUrl = Screen::configuredConfigurationBaseUrl();
    auto controller = std::make_shared<Screen::CobrandController>(std::move(s));
    Screen::setCobrand(controller);
    return controller;
}

// What a menu item does to the screens, through the program's screen controller.
class MenuScreen final : public Screen::IMenuScreen {
public:
    // Here and in the methods below the screen controller is looked up for each call. The object
    // therefore holds no state, can outlive any one controller, and does nothing while there is
    // none.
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
        // The menu passes a plain number, which is cast without a range check; it must be one of
        // the ScreenId values.
        if (auto s = Screen::getScreen()) s->goToScreen(Screen::ScreenController::ScreenId(screen));
    }
    bool isBusy(bool fromSecondInstance) override {
        auto s = Screen::getScreen();
        // Without a screen controller the program counts as not busy.
        return s && s->isBusy(fromSecondInstance);
    }
};

// The application icon of the brand the pages show, from the program's archive of pages and their artwork.
std::vector<uint8_t> applicationIcon() {
    cvn::uikit::ArchiveReader archive;
    // Each failure gives an empty vector, so the tray is still made when the pages' archive cannot
    // be opened or has no icon for the brand.
    if (!archive.open(Controllers::resources, Controllers::resources_size)) return {};
    // With a brand tag of "acme" the item looked up is "images/logo/acme-icon.png".
    const auto icon = archive.item("images/logo/" + ScriptOM::brandTag + "-icon.png");
    if (!icon) {
        LOGF(Log::WRN, "[tray] no application icon for the brand %s", ScriptOM::brandTag.c_str());
        return {};
    }
    // The bytes are copied into the result, which therefore does not depend on the archive reader
    // that ends with this function.
    return {icon->begin(), icon->end()};
}

// The main window's top-level window, from the view its page reported to the windows registry.
void* mainWindow() {
    // Looked up at each use, since the registry may be absent and the page may not have reported
    // its view yet when the tray is made. Without the registry the result is null.
    auto* windows = Controllers::getUIWindowsController();
    return windows ? cvn::windows::windowOf(windows->getWindowHandle(Controllers::IUIWindowsController::MainWindowId))
                   : nullptr;
}

// The tray in the desktop's notification area over the account, the screen, the meeting and the shortcuts; the
// platform object's unread count and attention requests reach it while it lives.
std::shared_ptr<Screen::Tray> makeTray(const ProgramParts& parts) {
    // The services below hand out this object's address, so it has to outlive each tray; being
    // without state, one object serves them all.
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
    // A borrowed pointer into the application's controller set, null before the application or its
    // shortcuts exist. The menu must fetch it anew each time.
    m.shortcuts = []() -> Shortcuts::ShortcutCommands* {
        auto& a = registry().app;
        return a ? a->controllers().shortcuts.get() : nullptr;
    };
    m.screen = []() -> Screen::IMenuScreen* { return &menuScreen; };
    // The request is moved into the controller's stop; without a meeting controller it is
    // discarded.
    m.stopMeeting = [meeting = parts.meeting](Meeting::StopMeeting request) {
        if (auto controller = meeting ? meeting() : nullptr) controller->stop(std::move(request));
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
    m.closeApplication = [](bool stopMeeting, bool restart) { app().close(stopMeeting, restart); };
    // The delay is converted to an unsigned number, so callers must not pass a negative one: -1
    // would become 4294967295 milliseconds.
    m.defer = [](int delayMs, std::function<void()> fn) {
        async::defer(static_cast<uint32_t>(delayMs), std::move(fn));
    };
    m.displayName = Screen::ScreenController::displayName;

    Screen::TrayServices t;
    // The tray gets a plain pointer, which stays valid only while the owner behind the getter
    // keeps the controller. It is meant for use within one call.
    t.meeting = [meeting = parts.meeting]() -> Meeting::IMeetingController* {
        return meeting ? meeting().get() : nullptr;
    };
    t.isInConference = [meeting = parts.meeting] {
        auto controller = meeting ? meeting() : nullptr;
        return controller && controller->isInConference();
    };
    // 0 stands for no session: no getter, no controller or no current meeting. The same number
    // type goes to the attendee slot below, so the two can be compared.
    t.ownSessionId = [meeting = parts.meeting] {
        auto controller = meeting ? meeting() : nullptr;
        auto current = controller ? controller->getMeeting() : nullptr;
        return current ? static_cast<int>(current->getSessionId().value()) : 0;
    };
    // The slot is tied to the attendee manager of the conference running now. Outside a conference
    // an empty connection comes back and the slot is never called, and a later conference needs a
    // new call.
    t.connectAttendeeChanged = [meeting = parts.meeting](std::function<void(int, int)> slot) {
        auto attendees = conferenceAttendees(meeting);
        if (!attendees) return boost::signals2::connection();
        return attendees->connectAttendeeChanged(
            [slot = std::move(slot)](rz::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
                // The tray works with plain numbers, so the session id and the reason are
                // converted here and the tray needs no knowledge of the attendee types.
                slot(static_cast<int>(id.value()), static_cast<int>(reason));
            });
    };

    TrayLinuxServices l;
    l.isBusy = [] {
        auto s = Screen::getScreen();
        return s && s->isBusy(false);
    };
    l.openFromTray = [] {
        if (auto s = Screen::getScreen()) s->showMainWindow(true);
    };
    l.setUrgent = [](bool on) { cvn::windows::setUrgent(mainWindow(), on); };
    l.title = Screen::ScreenController::displayName;
    // The icon is read once, while the tray is being made, so the brand tag must be set before
    // that; a later change does not reach this tray.
    l.icon = applicationIcon();

    auto tray = std::make_shared<TrayIconLinux>(std::move(m), std::move(t), std::move(l));
    // The platform object outlives the tray and keeps the link. A shared pointer in the link would
    // keep the tray alive after the controller set has released it; with a weak one the tray can
    // go.
    std::weak_ptr<TrayIconLinux> weak = tray;
    PlatformLinux::TrayLink link;
    link.setUnreadCounter = [weak](int count) {
        auto t = weak.lock();
        // Once the tray is gone the answer is false, so the platform object learns that the count
        // was not shown.
        return t && t->setUnreadCounter(count);
    };
    link.requestAttention = [weak](int mode) {
        if (auto t = weak.lock()) t->requestAttention(mode);
    };
    PlatformLinux::instance().setTray(std::move(link));
    return tray;
}

// The screen controller over what this build has: the UI host, the account and the platform. The meeting, phone,
// settings and updater modules are not part of it: no meeting, no phone, those steps skipped.
std::shared_ptr<Screen::ScreenController> makeScreen() {
    Screen::ScreenServices s;
    s.host = [] { return Controllers::getUIHost().get(); };
    // Without an account the flags keep the defaults of their type. Reading them together gives
    // the screen one consistent set for each question.
    s.account = [] {
        Screen::ScreenServices::AccountFlags flags;
        if (auto account = Controllers::getAccount()) {
            flags.loggedIn = account->isLoggedIn();
            flags.loggingIn = account->isLoggingIn();
            flags.presenceEnabled = account->isPresenceEnabled();
            flags.ssoStatus = account->getSSOStatus();
        }
        return flags;
    };
    s.isExiting = [] { return app().isExiting(); };
    s.closeApplication = [](bool first, bool restart) { app().close(first, restart); };
    s.version = [] { return versionText(platform().getAppVersion()); };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    // The tracking function is itself optional in the environment, so it is tested before the
    // call.
    s.trackAppInitiation = [](const std::string& action) {
        if (const auto& track = app().environment().trackAppInitiationEvent) track(action);
    };
    s.setUnreadCounter = [](int count) { platform().setUnreadCounter(count); };
    s.closeReportIssue = [] {
        if (auto reporter = Tools::getReportIssueController()) reporter->close();
    };
    // The home screen is made in the screen controller's set-up, when the controller is already shared.
    auto self = std::make_shared<std::weak_ptr<Screen::ScreenController>>();
    // The screen controller's services must exist before the controller does, so this function
    // gets a shared cell that is filled right after the construction. The cell holds a weak
    // pointer: a strong one would make the controller own itself through its services. Called
    // before the cell is filled, it would hand the home screen an expired pointer, and its calls
    // to the screen would do nothing.
    s.createHomeScreen = [self] { return makeHomeScreen(*self); };
    auto screen = std::make_shared<Screen::ScreenController>(std::move(s));
    *self = screen;
    return screen;
}

// The screen controller as the command line, the shortcuts and the start-up reach it.
class ScreenCommands final : public Screen::IScreenController {
public:
    // The adapter shares ownership, so a screen controller stays alive while a command still uses
    // it.
    explicit ScreenCommands(std::shared_ptr<Screen::ScreenController> screen) : m_screen(std::move(screen)) {}
    void showMainWindow(bool bringForward) override { m_screen->showMainWindow(bringForward); }
    void showModalBox(Screen::ModalBox box) override { m_screen->showModalBox(std::move(box)); }
    void confirmWithTitle(const std::string& message, const std::string& title,
                          std::function<void(const std::string&)> callback) override {
        m_screen->confirmWithTitle(message, title, std::move(callback));
    }
    // The home screen is not part of this build.
    std::shared_ptr<Screen::IHomeScreenController> getHomeScreenController() override { return nullptr; }
    bool isBusy(bool fromSecondInstance) override { return m_screen->isBusy(fromSecondInstance); }
    bool hasModalShown(const std::string& type) override {
        const auto& box = m_screen->getState().modalBox;
        // The box's type and the requested name are both turned into script values before they are
        // compared, so the caller can pass plain text. Without a box the answer is false.
        return box && sciter::setter(box->type) == sciter::value(type);
    }
    void toggleDialpadShown() override { m_screen->toggleDialpadShown(); }
    int getCurrentScreen() override { return static_cast<int>(m_screen->getState().currentScreen); }
    void showSettings(int panel) override { m_screen->showSettings(panel); }

private:
    std::shared_ptr<Screen::ScreenController> m_screen;
};

std::function<std::shared_ptr<Screen::IScreenController>()> screenCommands(const ProgramParts& parts) {
    // A getter supplied with the parts wins, and the program's own screen controller is then not
    // consulted.
    if (parts.screen) return parts.screen;
    return []() -> std::shared_ptr<Screen::IScreenController> {
        auto screen = Screen::getScreen();
        if (!screen) return nullptr;
        // Each call wraps the current controller in a new adapter. Two results are different
        // objects even for the same controller, so their pointers must not be compared.
        return std::make_shared<ScreenCommands>(std::move(screen));
    };
}

// The program's account controller: made with the application object, held by the account slot.
std::weak_ptr<Controllers::AccountController>& programAccount() {
    // Only a weak pointer is kept, filled by compose. When setAccount replaces the program's
    // controller and nobody else holds it, this pointer expires, and starting and stopping the
    // account then do nothing.
    static std::weak_ptr<Controllers::AccountController> account;
    return account;
}

std::shared_ptr<Controllers::AccountController> makeAccount() {
    Controllers::AccountController::Environment env;
    env.webSite = CVN_ACCOUNT_WEB_SITE;
    env.sendDataChangedEvent = [](const std::string& name, const sciter::value& value) {
        // A change reported before the UI host exists, or after it has gone, is dropped.
        if (auto host = Controllers::getUIHost()) host->sendDataChangedEvent(name, value);
    };
    env.showNotification = [](int32_t action, const std::string& text) {
        Notifications::Notification n;
        n.action = action;
        n.text = text;
        n.sound = true;
        Notifications::getNotifications()->show(std::move(n));
    };
    env.language = [] {
        auto i18n = I18n::getI18nController();
        // An empty language means that the translations are not there yet.
        return i18n ? i18n->getLang() : std::string();
    };
    env.connectLanguageChanged = [](std::function<void()> slot) -> boost::signals2::connection {
        // The slot is connected only if the translations already exist. Before that an empty
        // connection comes back and the slot would not hear later changes, so the account must
        // connect after they are made.
        if (auto i18n = I18n::getI18nController()) return i18n->langChanged.connect(slot);
        return {};
    };
    return std::make_shared<Controllers::AccountController>(std::move(env));
}

App::Environment makeEnvironment(const ProgramParts& parts) {
    // What follows stores functions and runs hardly any of them: the application decides when each
    // controller is made. Lambdas that need the parts copy them, because they are called long
    // after compose has returned.
    App::Environment env;
    env.installationPath = [] { return std::filesystem::path(platform().getInstallationPath()); };
    env.proxyURL = [] { return platform().getProxyURL(); };
    env.appVersion = [] { return versionText(platform().getAppVersion()); };
    env.platformName = [] { return platform().name(); };
    env.isEnvLogExtended = [] { return platform().isEnvLogExtended(); };
    env.startLoggingSystem = [] { platform().startLoggingSystem(); };
    env.startCrashHandler = [] { platform().startCrashHandler(); };
    env.quitMessageLoop = [] { platform().quitMessageLoop(); };
    env.logLevel = [] { return prefs().general.log_level; };
    env.createPreferences = makePreferences;
    env.createUIHost = [] { return std::make_shared<Controllers::SciterUIHost>(); };
    env.createDevicesMonitor = makeDevicesMonitor;
    env.createShortcuts = [parts] { return makeShortcuts(parts); };
    // Without an address no analytics controller is made. getAnalytics then returns null, and the
    // tracking calls in this file test for that and do nothing.
    if (!parts.analyticsURL.empty()) {
        env.createAnalytics = makeAnalytics;
        env.analyticsURL = [url = parts.analyticsURL] { return url; };
    }
    env.trackAppInitiationEvent = [](const std::string& action) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackAppInitiationEvent(action, "", "", false);
    };
    env.waitForAnalytics = [](std::function<void()> done) {
        auto* analytics = Controllers::getAnalytics();
        // Without analytics there is nothing to wait for, so done runs at once, before this call
        // returns. Left out, a caller waiting for it would never go on.
        if (!analytics) {
            done();
            return;
        }
        // The wait reports a number that this caller does not need; the wrapper drops it.
        analytics->waitForComplete([done = std::move(done)](unsigned int) { done(); });
    };
    env.createCheckConnection = makeCheckConnection;
    env.createWindows = [] {
        // The windows registry gets a getter for the UI host and not the host itself, so it can be
        // made before the host.
        return std::make_shared<Controllers::UIWindowsController>([] { return Controllers::getUIHost().get(); });
    };
    env.createReportIssue = makeReportIssue;
    env.createCobrand = makeCobrand;
    env.createTray = [parts] { return makeTray(parts); };
    env.createAttention = [parts] { return makeAttention(parts); };
    env.createSystemSession = [parts] { return makeSystemSession(parts); };
    env.notifications = [] { return Notifications::getNotifications(); };
    env.meeting = parts.meeting;
    env.setUIProxy = [](const std::string& address) { SciterHTTPRequest::setGlobalProxy(address); };
    // Without this flag createScreen stays empty, getScreen has nothing to return, and the
    // functions that go through it skip their step.
    if (parts.createScreen) env.createScreen = makeScreen;
    env.screen = screenCommands(parts);
    env.screenIsBusy = [] {
        auto screen = Screen::getScreen();
        // true marks the question as coming from a second instance of the program; the tray asks
        // the same question with false.
        return screen && screen->isBusy(true);
    };

    // A reference into env: the functions are filled in place, and nothing may move env while the
    // reference is in use.
    auto& cmd = env.commandLine;
    cmd.windows = []() -> Controllers::IUIWindowsController* { return Controllers::getUIWindowsController(); };
    cmd.phone = [] { return nullptr; };
    cmd.screen = screenCommands(parts);
    cmd.account = [] { return Controllers::getAccount(); };
    cmd.meeting = [meeting = parts.meeting]() -> std::shared_ptr<Meeting::IMeetingController> {
        return meeting ? meeting() : nullptr;
    };
    cmd.cobrand = []() -> std::shared_ptr<Screen::ICobrandController> { return Screen::getCobrand(); };
    cmd.i18n = [] { return I18n::getI18nController(); };
    cmd.prefs = livePreferences;
    cmd.setGfxEngine = [](const std::string& name) {
        // create may return null when no factory is registered, so the choice of engine is dropped
        // in that case.
        if (auto config = SciterConfig::create()) config->setGfxEngine(name);
    };
    // This build does nothing here, so a command that asks for a topmost window has no effect.
    cmd.setWindowTopmost = [](void*, bool) {};
    cmd.loginErrorMessage = [](int) { return std::string(); };
    cmd.getSharedConfig = [](const std::string& token) { return WebAPI::createSharedConfigCall(token); };
    cmd.setSbcOverride = [](const std::string& sbc) { app().setSbcOverride(sbc); };

    // initialize must come before start. The program's own account pointer is used because it
    // gives the concrete controller that has both calls, while the account slot holds only the
    // interface.
    env.startAccount = [] {
        if (auto account = programAccount().lock()) {
            account->initialize();
            account->start();
        }
    };
    env.stopAccount = [] {
        if (auto account = programAccount().lock()) account->stop();
    };

    auto& i18n = env.translations;
    // Both users of the preferences get the same function, so the command line and the
    // translations see the same live object and cope with null before it exists.
    i18n.prefs = livePreferences;
    i18n.userLanguage = [] { return platform().getUserLanguage(); };
    i18n.resourcesDir = [] { return getAppPaths().resources; };
    return env;
}

// The current conference's dial-out invitees as the invitation reaches them; the manager is the attendee model's.
class DialOutInvitees final : public Meeting::Attendee::IDialOutAttendeeManager {
public:
    // Adapts the attendee model's manager to the interface the invitation expects, and shares its
    // ownership so that it stays alive while the invitation calls it.
    explicit DialOutInvitees(std::shared_ptr<DialOutAttendeeManager> manager) : m_manager(std::move(manager)) {}
    void dialOut(const std::vector<unsigned long long>& userIds, const std::string& payload) override {
        m_manager->dialOut(userIds, payload);
    }

private:
    std::shared_ptr<DialOutAttendeeManager> m_manager;
};

// A team-chat user id as the pages write it: decimal digits only; anything else is no user (0).
unsigned long long teamChatUserId(const std::string& text) {
    unsigned long long id = 0;
    const char* end = text.data() + text.size();
    // from_chars takes neither a leading space nor a sign, and it stops at the first character
    // that is not a digit.
    const auto [stop, error] = std::from_chars(text.data(), end, id);
    // The whole text must have been read: "42" gives 42, while "42x" stops early and gives 0. An
    // empty text, "-1" and 18446744073709551616, one more than 64 bits can hold, report an error
    // and give 0 as well.
    return error == std::errc() && stop == end ? id : 0;
}

// The conference's invitation box over the program's screen, clipboard, browser, notifications, analytics and
// UI host, and the meeting controller's dial-out.
std::shared_ptr<Meeting::InMeetingInvite> makeInvite(std::shared_ptr<web::Subscription> subscription) {
    Meeting::InMeetingInviteServices s;
    s.meetingController = [] { return Meeting::getMeetingController(); };
    // Without a meeting controller there is no dial-out controller either; the invitation gets
    // null.
    s.dialout = []() -> std::shared_ptr<Meeting::IDialoutController> {
        const auto meetings = Meeting::getMeetingController();
        return meetings ? meetings->getDialoutController() : nullptr;
    };
    // Walks from the meeting controller to the conference, its attendees and their dial-out
    // manager, and gives null as soon as one is missing. The adapter is made anew for each call,
    // so it refers to the conference that is running now.
    s.dialOutManager = []() -> std::shared_ptr<Meeting::Attendee::IDialOutAttendeeManager> {
        const auto meetings = Meeting::getMeetingController();
        auto* conference = meetings ? meetings->getConference() : nullptr;
        const auto attendees = conference ? conference->getAttendeeManager() : nullptr;
        auto manager = attendees ? attendees->getDialOutManager() : nullptr;
        if (!manager) return nullptr;
        return std::make_shared<DialOutInvitees>(std::move(manager));
    };
    s.showBox = [] {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(Screen::ModalBox::in_meeting_invite, 0));
    };
    s.closeBox = [] {
        auto screen = Screen::getScreen();
        // Closes the box only if the invitation is the one on show; otherwise this would cancel a
        // different box that has taken its place.
        if (screen && screen->hasModalShown(Screen::ModalBox::in_meeting_invite)) screen->cancelModal(true);
    };
    s.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    s.notify = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        Notifications::getNotifications()->show(std::move(n));
    };
    s.trackInMeetingEvent = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, "");
    };
    s.viewMode = [] {
        const auto video = Video::getVideoController();
        // Without a video controller the active speaker view is assumed, so the caller gets a
        // valid mode in either case.
        return static_cast<int>(video ? video->getState().viewMode : Video::VideoController::ViewMode::ActiveSpeaker);
    };
    s.notifyDialerChange = [](const std::string& number) {
        if (auto host = Controllers::getUIHost()) host->notifyDialerChange(number);
    };
    s.language = [] {
        const auto i18n = I18n::getI18nController();
        return i18n ? i18n->getLang() : std::string();
    };
    s.userId = teamChatUserId;
    s.displayName = Screen::ScreenController::displayName;
    return std::make_shared<Meeting::InMeetingInvite>(std::move(subscription), std::move(s));
}

// What the conferences reach of the main window: the meeting screen, the start error box, the leave box; and the
// controllers they make: the audio controller and the invitation box.
Meeting::ConferenceServices conferenceServices() {
    Meeting::ConferenceServices s;
    s.showMeetingScreen = [] {
        if (auto screen = Screen::getScreen()) screen->goToScreen(Screen::ScreenController::meeting);
    };
    s.showEnterConferenceError = [](const Meeting::StartResultInfo& info) {
        auto screen = Screen::getScreen();
        // The screen controller gives the home screen as an interface, and the error call exists
        // only on the concrete controller, hence the cast. It gives null for another type, and the
        // error is then not shown.
        auto home = screen ? std::dynamic_pointer_cast<Screen::HomeScreenController>(screen->getHomeScreenController())
                           : nullptr;
        if (home) home->showEnterConferenceError(info);
    };
    s.cancelModal = [] {
        if (auto screen = Screen::getScreen()) screen->cancelModal(true);
    };
    // Runs for each conference that asks for audio and passes its media flags on; the environment
    // below is built anew each time, so no state is carried from one call to the next.
    s.makeAudio = [](uint32_t mediaFlags) {
        Meeting::AudioController::Env env;
        // The SDK holder's session: without it the computer-audio call never starts.
        env.session = []() -> std::shared_ptr<Meeting::AudioSession> { return Meeting::SdkAudioSession::current(); };
        env.meetingController = [] { return Meeting::getMeetingController(); };
        env.lobby = []() -> std::shared_ptr<Meeting::ILobbyController> {
            const auto meetings = Meeting::getMeetingController();
            return meetings ? meetings->getLobby() : nullptr;
        };
        env.attendeeManager = []() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
            return Meeting::Attendee::getAttendeeManager();
        };
        return Meeting::AudioController::create(mediaFlags, std::move(env));
    };
    s.makeInvite = makeInvite;
    s.leave.attendees = [] { return Meeting::Attendee::getAttendeeManager(); };
    s.leave.showBox = [](const Meeting::LeaveBox& box, std::function<void(const std::string&)> answer) {
        auto screen = Screen::getScreen();
        if (!screen) {
            // Without a screen nobody could answer, so the question is answered with "cancel" at
            // once; the leave request would otherwise stay open.
            answer("cancel");
            return;
        }
        // The host gets a box type of its own; the other case shows the given text and title with
        // yes and cancel. The answer is moved in just one of the two branches, so it must not be
        // used after them.
        if (box.hostBox)
            screen->showModalBox(Screen::ModalBox(Screen::ModalBox::leave_meeting, std::move(answer), 0));
        else
            screen->showModalBox(
                Screen::ModalBox(box.text, box.title, Screen::ModalBox::yes_cancel, std::move(answer), 0));
    };
    return s;
}

// What the chat calls reach of the screen; the program has no softphone controller for their sounds yet.
Meeting::ChatCallServices chatCallServices() {
    Meeting::ChatCallServices s;
    s.showContactUnavailable = [](const std::string& name, uint64_t firstUser, uint64_t secondUser) {
        auto screen = Screen::getScreen();
        if (!screen) return;
        Screen::ContactUnavailable contact;
        contact.contactName = name;
        // The two user ids travel in the two places of the chat id, first user first.
        contact.chatId[0] = firstUser;
        contact.chatId[1] = secondUser;
        screen->showContactUnavailable(contact);
    };
    return s;
}

// The home screen controller of the screen controller's home slot; null without one.
std::shared_ptr<Screen::HomeScreenController> programHomeScreen() {
    auto screen = Screen::getScreen();
    // Null has three causes here: no screen controller, an empty home slot, or a home screen of
    // another type.
    return screen ? std::dynamic_pointer_cast<Screen::HomeScreenController>(screen->getHomeScreenController())
                  : nullptr;
}

// The program's lobby: the current conference's controllers, the meeting controller's dial-out, the stored audio
// choice and the screen's settings.
std::shared_ptr<Meeting::ILobbyController> makeLobby() {
    // Each function finds its controller when the lobby asks, so the lobby can be made before the
    // conference, the audio and the video exist.
    Meeting::LobbyController::Env env;
    env.meetingController = [] { return Meeting::getMeetingController(); };
    env.audioController = [] { return Meeting::getAudioController(); };
    env.videoController = [] { return Video::getVideoController(); };
    env.videoCallController = [] { return Meeting::getVideoCallController(); };
    env.dialout = []() -> std::shared_ptr<Meeting::IDialoutController> {
        const auto meetings = Meeting::getMeetingController();
        return meetings ? meetings->getDialoutController() : nullptr;
    };
    env.dialoutCallFrom = []() -> boost::optional<web::Number> {
        const auto meetings = Meeting::getMeetingController();
        const auto dialout = meetings ? meetings->getDialoutController() : nullptr;
        // An absent dial-out controller and a missing number both come back as none, and the lobby
        // need not tell them apart.
        return dialout ? dialout->getCallFrom() : boost::none;
    };
    env.adhoc = [] { return Controllers::getAdhoc(); };
    env.attendeeManager = []() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
        return Meeting::Attendee::getAttendeeManager();
    };
    env.audioOption = [] {
        const auto preferences = Controllers::getPreferencesController();
        // An empty option stands for no preferences; the controller is held in a local pointer
        // while its data is copied.
        return preferences ? preferences->prefs().audio_method.audio_option : std::string();
    };
    env.setAudioOption = [](const std::string& option) {
        if (const auto preferences = Controllers::getPreferencesController()) {
            preferences->prefs().audio_method.audio_option = option;
            // The choice is saved at once, so it is kept for the next meeting even if the program
            // ends without an orderly close.
            preferences->save();
        }
    };
    env.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    env.showSettings = [](int panel) {
        if (auto screen = Screen::getScreen()) screen->showSettings(panel);
    };
    env.trackEnterMeeting = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackEnterMeetingEvent(action, label);
    };
    env.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    return std::make_shared<Meeting::LobbyController>(std::move(env));
}

// The broadcaster's part of the meeting controller: made and started up with it, started and stopped with each
// meeting, shut down at its clean-up.
void meetingBroadcaster(Meeting::MeetingController::Environment& e) {
    // Fills only the broadcaster part of an environment that the caller goes on building, so it
    // has to be called before that environment is moved into the controller.
    auto& b = e.broadcaster;
    b.create = [] { return std::make_shared<Meeting::BroadcasterController>(); };
    b.startup = [](Meeting::BroadcasterController& broadcaster) { broadcaster.startup(); };
    b.shutdown = [](Meeting::BroadcasterController& broadcaster) { broadcaster.shutdown(); };
    b.start = [](Meeting::BroadcasterController& broadcaster) { broadcaster.start(); };
    b.stop = [](Meeting::BroadcasterController& broadcaster) { broadcaster.stop(); };
    // The meeting controller takes the player state as a plain number, so the signal's type is
    // converted in a wrapper. The returned connection is what ends the subscription.
    b.connectPlayerState = [](Meeting::BroadcasterController& broadcaster, std::function<void(int)> slot) {
        return broadcaster.playerStateChanged.connect(
            [slot = std::move(slot)](rz::types::BroadcasterState state) { slot(static_cast<int>(state)); });
    };
    b.currentHasContent = [](Meeting::BroadcasterController& broadcaster) {
        const auto& current = broadcaster.current();
        // Either a running time or at least one page counts as content: a duration of 0 with one
        // page is true, a duration of 0 without pages is false.
        return current.duration > 0 || !current.pages.empty();
    };
}

// The program's meeting controller over the account, the screen controller, the analytics, the meeting SDK, the
// conference, the lobby and the broadcaster. The team chat is not part of this build yet.
std::shared_ptr<Meeting::MeetingController> makeMeetingController() {
    Meeting::MeetingController::Environment e;
    // The functions below belong together as pairs: what createLobby makes is what initializeLobby
    // and cleanupLobby receive.
    e.createLobby = makeLobby;
    e.initializeLobby = [](Meeting::ILobbyController& lobby, std::shared_ptr<web::Subscription> subscription, bool host,
                           const std::string& pin) {
        // The cast is unchecked and holds because makeLobby builds a LobbyController. If
        // createLobby made another type, this and the clean-up below would be undefined behaviour.
        static_cast<Meeting::LobbyController&>(lobby).initialize(std::move(subscription), host, pin);
    };
    e.cleanupLobby = [](Meeting::ILobbyController& lobby) { static_cast<Meeting::LobbyController&>(lobby).cleanup(); };
    e.account = [] { return Controllers::getAccount(); };
    e.createConference = [](Meeting::IMeetingControl* control, bool host,
                            const Meeting::ConferenceStartInput& input) -> std::shared_ptr<Meeting::IMeeting> {
        // The control pointer is passed on as it is: the meeting reports back through it, so the
        // meeting controller must outlive the meeting.
        return std::make_shared<Meeting::Conference>(control, host, input);
    };
    e.createSoftPhoneCall = [](Meeting::IMeetingControl* control,
                               std::shared_ptr<Phone::Call> call) -> std::shared_ptr<Meeting::IMeeting> {
        return std::make_shared<Meeting::SoftPhoneCall>(control, std::move(call));
    };
    // Nothing places a chat's call yet (no team chat: teamChatConnected stays empty); a chat's call joined from
    // outside runs as a chat call.
    e.createChatCall = [](Meeting::IMeetingControl* control, Team::TeamChat* chat, bool skipLobby,
                          bool startVideo) -> std::shared_ptr<Meeting::IMeeting> {
        return std::make_shared<Meeting::ChatCall>(control, chat, skipLobby, startVideo);
    };
    // These two helpers add their functions to the same environment; they must run before it is
    // moved into the controller at the end.
    Meeting::readAttendeesFromConference(e);
    meetingBroadcaster(e);
    e.createDialout = [](bool host, std::shared_ptr<web::Subscription> subscription) {
        return std::make_shared<Meeting::DialoutController>(host, std::move(subscription));
    };
    e.stopDialout = [](Meeting::DialoutController& dialout) { dialout.stop(); };
    e.closeIncomingCall = [] {
        if (auto screen = Screen::getScreen()) screen->closeIncomingCall();
    };
    e.confirmWithTitle = [](const std::string& text, const std::string& title,
                            std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen()) screen->confirmWithTitle(text, title, std::move(answer));
    };
    e.cancelModal = [](bool announce) {
        if (auto screen = Screen::getScreen()) screen->cancelModal(announce);
    };
    e.showDialpadWindow = [](bool shown) {
        if (auto screen = Screen::getScreen()) screen->showDialpadWindow(shown);
    };
    e.showMainWindow = [](bool shown) {
        if (auto screen = Screen::getScreen()) screen->showMainWindow(shown);
    };
    e.proxyWindowShown = [] {
        auto screen = Screen::getScreen();
        return screen && screen->getState().proxyWindowShown;
    };
    e.joinWithCredentials = [](const JoinCredentials& credentials,
                               std::optional<Meeting::MeetingStartRequest> request) {
        // Joining goes through the home screen; without one the credentials and the request are
        // dropped.
        if (auto home = programHomeScreen()) home->joinWithCredentials(credentials, std::move(request));
    };
    e.logout = [] {
        if (auto home = programHomeScreen()) home->logout();
    };
    e.closeApplication = [](bool first, bool restart) { app().close(first, restart); };
    e.trackInMeetingEvent = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    e.sendDTMF = [](const std::string& digits) {
        auto session = RURevodore::instance().session();
        // The tones need a session and its voice feature. If either is missing, the digits are
        // discarded without an error.
        auto* voip = session ? session->voip() : nullptr;
        if (voip) voip->sendDTMFCommand(digits);
    };
    return std::make_shared<Meeting::MeetingController>(std::move(e));
}

// Read from any thread (the web services' token renewals), so kept apart from the main thread's registry.
struct AccountSlot {
    // Must be held for each access to the pointer below: copying a shared pointer while another
    // thread replaces it is a data race.
    std::mutex lock;
    std::shared_ptr<Controllers::IAccount> account;  // Guarded by lock.
};

AccountSlot& accountSlot() {
    // A local static is initialised once even when several threads arrive together, so the first
    // request may come from any thread.
    static AccountSlot slot;
    return slot;
}

}  // namespace

Registry& registry() {
    // Made at first use, so it does not depend on the order in which globals are initialised. It
    // has no lock of its own.
    static Registry r;
    return r;
}

App& compose(ProgramParts parts) {
    PlatformLinux::instance().setQuitMessageLoop(parts.quitMessageLoop);
    cvn::mainloop::setLogSink(&mainLoopLine);
    // The answer has to be taken before the next line fills the getter; afterwards the test would
    // always say that a meeting getter was given.
    const bool ownMeeting = !parts.meeting;
    // Set before makeEnvironment and the other services, which copy the getter. It reads the
    // registry at each call, so the controller that startMeeting makes later is found through
    // those copies.
    if (ownMeeting) parts.meeting = []() -> std::shared_ptr<Meeting::IMeetingController> { return registry().meeting; };
    auto env = makeEnvironment(parts);
    if (ownMeeting) {
        env.startMeeting = [] {
            auto controller = makeMeetingController();
            // The controller goes into the registry before initialize, so code that initialize
            // reaches can already find it through getMeetingController.
            registry().meeting = controller;
            controller->initialize();
        };
        env.stopMeeting = [] {
            // The controller is cleaned up but stays in the registry, where late calls still find
            // it; it is released when the registry is reset.
            if (auto controller = registry().meeting) controller->cleanup();
        };
    }
    auto account = makeAccount();
    // The weak pointer serves starting and stopping, and the slot set next holds the account once
    // this function has returned.
    programAccount() = account;
    setAccount(account);
    SSO::setBrowserOpener([](const std::string& url) { platform().openURL(url); }, CVN_SERVICES_CLIENT_ID);
    // No running conference gives no value at all, which is different from a conference whose code
    // is empty.
    SubscriptionQuery::setConferenceSecurityCode([]() -> std::optional<std::string> {
        const auto meetings = Meeting::getMeetingController();
        Meeting::IConference* conference = meetings ? meetings->getConference() : nullptr;
        if (conference == nullptr) return std::nullopt;
        return conference->securityCode;
    });
    // These services may be set before the application exists because they look up the screen and
    // the meeting only when they are used.
    Notifications::getNotifications()->setServices(notificationServices(parts));
    Meeting::setConferenceServices(conferenceServices());
    Meeting::setChatCallServices(chatCallServices());
    PrivacyManagerImpl::setServices({cvn::privacy::Permissions::create(), screenCommands(parts)});
    auto& r = registry();
    // The parts may supply the application object, as a test would; otherwise the Linux one is
    // made. env is moved in either case and must not be used after this line.
    r.app = parts.makeApp ? parts.makeApp(std::move(env)) : std::make_unique<AppLinux>(std::move(env));
    // A new configuration object for each request, all sharing the probe that came with the parts.
    r.sciterConfig = [probe = parts.hardwareOpenGL] { return std::make_shared<SciterConfigLinux>(probe); };
    r.remoteFiles = std::make_shared<RemoteFile::RawRequestLoader>();
    // The container is a plain pointer to a loader that the registry owns, so it has to be cleared
    // before the registry lets the loader go; resetForTesting does it in that order.
    RemoteFile::setContainer(r.remoteFiles.get());
    // The pages' window behaviours report to the controller set's registry, each window under the id its page
    // declares and with its view as the kit has them.
    sciter::WindowBehaviourServices behaviours;
    behaviours.windowId = sciter::kitWindowId;
    behaviours.view = sciter::kitView;
    behaviours.windows = [] { return Controllers::getUIWindowsController(); };
    behaviours.windowOf = cvn::windows::windowOf;
    sciter::setWindowBehaviourServices(std::move(behaviours));
    // Comes after the services are set, so a behaviour that is created right after its
    // registration finds them.
    sciter::registerWindowBehaviours();
    // The modules behind these links are not part of this build yet.
    r.links.connectLanguageChanged = [](const std::function<void()>& slot) -> boost::signals2::connection {
        if (auto i18n = I18n::getI18nController()) return i18n->langChanged.connect(slot);
        return {};
    };
    r.links.isWindowOnActiveSpace = [](HWINDOW) { return true; };
    ScriptOM::checkConnectionController = [] { return CheckConnection::getCheckConnectionController(); };
    OM::Home::clearMeetingIdHistory = [] {
        prefs().meetingId.last.clear();
        prefs().meetingId.history.clear();
    };
    // The reference stays valid until installApp or resetForTesting replaces the object.
    return *r.app;
}

std::shared_ptr<Screen::IHomeScreen> makeHomeScreen(std::weak_ptr<Screen::ScreenController> screen) {
    Screen::HomeScreenServices s;
    s.account = [] { return Controllers::getAccount(); };
    // A plain pointer for use within one call; it is null while there is no meeting controller.
    s.meeting = []() -> Meeting::IMeetingController* { return Meeting::getMeetingController().get(); };
    s.isAdhocAvailable = [] { return Controllers::AdhocController::isAdhocAvailable(); };
    // Here and below the screen controller is captured as a weak pointer. It reaches this home
    // screen through its own home slot, so a strong pointer would let each keep the other alive.
    // After the controller has gone, these calls do nothing, and hasModalShown answers false.
    s.showModalBox = [screen](Screen::ModalBox box) {
        if (auto sc = screen.lock()) sc->showModalBox(std::move(box));
    };
    s.cancelModal = [screen](bool announce) {
        if (auto sc = screen.lock()) sc->cancelModal(announce);
    };
    s.hasModalShown = [screen](Screen::ModalBox::BoxType type) {
        auto sc = screen.lock();
        return sc && sc->hasModalShown(type);
    };
    s.setSidebarShown = [screen](bool announce) {
        if (auto sc = screen.lock()) sc->setSidebarShown(announce);
    };
    s.closeSettings = [screen] {
        if (auto sc = screen.lock()) sc->closeSettings();
    };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    s.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    s.webSite = CVN_ACCOUNT_WEB_SITE;
    s.displayName = Screen::ScreenController::displayName;
    return std::make_shared<Screen::HomeScreenController>(std::move(s));
}

App& installApp(std::unique_ptr<App> app) {
    // The assignment destroys the application object that was installed before, so references to
    // it obtained from app end here.
    registry().app = std::move(app);
    return *registry().app;
}

void setAccount(std::shared_ptr<Controllers::IAccount> account) {
    std::shared_ptr<Controllers::IAccount> previous;
    {
        std::lock_guard<std::mutex> guard(accountSlot().lock);
        // The exchange moves the old controller into the local variable, which is destroyed after
        // the inner block. If it were released under the lock, a destructor that called getAccount
        // would wait for a mutex its own thread holds.
        previous = std::exchange(accountSlot().account, std::move(account));
    }
    // The previous controller goes outside the lock.
}

void resetForTesting() {
    // A meeting controller still set up keeps its broadcaster in the process's meeting events: take it out first.
    if (const auto meeting = registry().meeting) meeting->cleanup();
    // The meeting SDK's session is ended before its SDK is taken away, and both happen while the
    // application object still exists.
    RURevodore::instance().destroy();
    RURevodore::instance().setSdk({});
    RemoteFile::setContainer(nullptr);
    sciter::setWindowBehaviourServices({});
    // The services that outlive the registry are cleared first, so they hold no link into objects
    // that the next line destroys.
    PlatformLinux::instance().setTray({});
    // Assigning an empty registry releases the application with its controllers, the meeting
    // controller and the remote-file loader in one step.
    registry() = Registry();
    Notifications::getNotifications()->setServices({});
    Meeting::setConferenceServices({});
    PrivacyManagerImpl::setServices({});
    Devices::setDevicesMonitor(nullptr);
    // The account slot is not part of the registry and has to be emptied separately. With it goes
    // the program's account, whose weak pointer then expires unless somebody else holds the
    // controller.
    setAccount(nullptr);
    SSO::setBrowserOpener({}, {});
    async::force_clear();
}

App& app() {
    auto& a = registry().app;
    // Code that can run before compose must use the getters below, which return null, and not this
    // function.
    if (!a) Exception::raise("no application object is installed");
    return *a;
}

IApplication& application() { return app(); }

std::string sbcOverride() {
    auto& a = registry().app;
    // The override lives in the application object, so without one there is none and the result is
    // empty.
    return a ? a->sbcOverride() : std::string();
}

}  // namespace Application

namespace Controllers {
AnalyticsController* getAnalytics() {
    auto& a = Application::registry().app;
    // A borrowed pointer: null without an application or when no analytics address was given.
    return a ? a->controllers().analytics.get() : nullptr;
}

std::shared_ptr<IAccount> getAccount() {
    auto& slot = Application::accountSlot();
    // The pointer is copied while the lock is held, so the caller's copy keeps the controller
    // alive even if setAccount replaces it a moment later. Callers should keep that copy while
    // they use it.
    std::lock_guard<std::mutex> guard(slot.lock);
    return slot.account;
}
}  // namespace Controllers

namespace Meeting {
std::shared_ptr<IMeetingController> getMeetingController() {
    auto& a = Application::registry().app;
    if (!a) return nullptr;
    // Goes through the application's environment and not straight to the registry, so a meeting
    // getter supplied with the parts is used here too.
    const auto& meeting = a->environment().meeting;
    return meeting ? meeting() : nullptr;
}
}  // namespace Meeting

namespace CheckConnection {
std::shared_ptr<ICheckConnectionController> getCheckConnectionController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().checkConnection : nullptr;
}
}  // namespace CheckConnection

namespace Controllers {
UIWindowsController* getUIWindowsController() {
    auto& a = Application::registry().app;
    // Borrowed from the controller set: valid while the application lives, null before the set has
    // its windows registry.
    return a ? a->controllers().windows.get() : nullptr;
}
}  // namespace Controllers

namespace Screen {
std::shared_ptr<ScreenController> getScreen() {
    auto& a = Application::registry().app;
    return a ? a->controllers().screen : nullptr;
}
}  // namespace Screen

namespace WebAPI {
Service* getService() {
    auto& r = Application::registry();
    // The application's own service comes first; the one in the registry serves when there is no
    // application or when its service has not been made yet.
    return r.app && r.app->webService() ? r.app->webService().get() : r.webService.get();
}
}  // namespace WebAPI

namespace CMD {
CommandLineProcessor* getCMDProcessor() {
    auto& a = Application::registry().app;
    return a ? a->controllers().commandLine.get() : nullptr;
}
}  // namespace CMD

namespace I18n {
std::shared_ptr<I18nController> getI18nController() {
    auto& a = Application::registry().app;
    return a ? a->controllers().translations : nullptr;
}
}  // namespace I18n

namespace Controllers {
std::shared_ptr<UIHost> getUIHost() {
    auto& r = Application::registry();
    // Unlike getService, this does not fall back when the application exists without a host: the
    // result is then null, and the registry's host counts only without an application.
    return r.app ? r.app->uiHost() : r.uiHost;
}

namespace HostLinks {
boost::signals2::connection connectMeetingStatus(const std::function<void(bool)>& slot) {
    // A link that was not set gives an empty connection, so callers can store and disconnect the
    // result without a test.
    auto& link = Application::registry().links.connectMeetingStatus;
    return link ? link(slot) : boost::signals2::connection();
}
boost::signals2::connection connectLanguageChanged(const std::function<void()>& slot) {
    auto& link = Application::registry().links.connectLanguageChanged;
    return link ? link(slot) : boost::signals2::connection();
}
void setupMenu() {
    if (auto& link = Application::registry().links.setupMenu) link();
}
bool isWindowOnActiveSpace(HWINDOW hwnd) {
    auto& link = Application::registry().links.isWindowOnActiveSpace;
    // Without a link the window counts as being on the active space, the same answer that compose
    // installs.
    return link ? link(hwnd) : true;
}
void setBlurPatterns(const uint8_t* background, unsigned backgroundWidth, unsigned backgroundHeight,
                     unsigned backgroundStride, const uint8_t* text, unsigned textWidth, unsigned textHeight,
                     unsigned textStride) {
    if (auto& link = Application::registry().links.setBlurPatterns)
        link(background, backgroundWidth, backgroundHeight, backgroundStride, text, textWidth, textHeight, textStride);
}
}  // namespace HostLinks
}  // namespace Controllers

std::shared_ptr<SciterConfig> SciterConfig::create() {
    // The factory is set by compose; before that the result is null, and callers have to test for
    // it.
    auto& make = Application::registry().sciterConfig;
    return make ? make() : nullptr;
}
