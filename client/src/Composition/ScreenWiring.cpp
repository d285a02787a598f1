/*
 * Connects the screen controller, its co-brand style and its home screen to the rest of the
 * program by filling structs of callables. wireScreen puts the makers in the environment; when one
 * runs, it fills its services, moves them into the controller it makes and returns that
 * controller. Other controllers are looked up inside the callables, and an absent one gives an
 * empty result or no action. The home screen holds a weak reference to the screen controller that
 * makes it and is recorded in the registry, where ScreenCommands finds it.
 */
#include "Composition/ScreenWiring.h"

#include "Account/Calls/AdhocController.h"
#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Plan/SubscriptionRates.h"
#include "Analytics/AnalyticsController.h"
#include "Composition/Composition.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/Tray/Tray.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/Spaces/ScreenSpacesController.h"
#include "Notifications/Center/Notification.h"
#include "Notifications/INotificationController.h"
#include "OM/Values/ValueConverters.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "RemoteFile/Files/DownloadFile.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Requests/RawRequestLoader.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/Cobrand/CobrandController.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/IScreenController.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "UI/UIHost.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/VideoController.h"
#include "async/Tasks/Tasks.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#ifndef CVN_ACCOUNT_WEB_SITE
// Lets the code compile when the build defines no site; a definition from the build takes
// precedence.
#define CVN_ACCOUNT_WEB_SITE ""
#endif

namespace Screen {

namespace {

using Application::app;
using Application::prefs;

// Joins the three numbers with dots and no padding: major 5, minor 2, build 10 gives "5.2.10".
std::string screenVersionText(const Utils::Version& v) {
    return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
           std::to_string(v.buildNumber());
}

// The co-brand style over the preferences, the data folder beside the logs and the remote-file requests.
std::shared_ptr<CobrandController> makeCobrand() {
    CobrandServices s;
    s.configuredSite = [] { return prefs().general.cobrand; };
    // Builds a fresh copy from the stored fields, so the caller can change the result without
    // touching the preferences. A field added to the co-brand has to be added both here and in
    // storeCobrand, or it is lost between runs.
    s.storedCobrand = [] {
        const auto& p = prefs().cobrand;
        web::Cobrand c;
        c.id = p.id;
        c.login = p.login;
        c.sso = p.sso;
        c.title = p.title;
        c.version = p.version;
        c.web_site = p.web_site;
        return c;
    };
    // Writes the style and the site it was fetched for together, then saves once at the end, so
    // the saved preferences don't pair a new style with an old site. The site goes to
    // general.cobrand, the same field configuredSite reads.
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
    // parent_path drops the last component: "/data/logs" gives "/data". A path ending in a
    // separator would lose just that separator, "/data/logs/" giving "/data/logs".
    s.dataFolder = [] { return std::filesystem::path(platform().getLogFilePath()).parent_path(); };
    s.container = [] { return RemoteFile::getContainer(); };
    // Taken once when the controller is made, while the callables above read their values afresh.
    s.configurationBaseUrl = configuredConfigurationBaseUrl();
    auto controller = std::make_shared<CobrandController>(std::move(s));
    setCobrand(controller);
    return controller;
}

}  // namespace

// Each callable keeps its own copy of the updater function and calls it anew, so an updater that
// appears or goes away later is noticed. The local shared pointer keeps the manager alive for the
// length of the call.
void fillUpdateServices(ScreenServices& s, std::function<std::shared_ptr<Update::UpdateManager>()> updater) {
    s.hasUpdate = [updater] {
        const auto manager = updater();
        if (!manager) return false;
        // A reference into the manager's configuration, valid here because the manager is held
        // until the comparison is done. Any other action, an empty one included, means no update.
        const std::string& action = manager->webConfig->config.action;
        return action == "update_available" || action == "update";
    };
    s.startUpdate = [updater](const std::vector<std::string>& arguments) {
        if (const auto manager = updater()) manager->update(arguments, boost::none);
    };
    s.connectInstallerLoaded = [updater](const std::function<void(bool)>& slot) {
        const auto manager = updater();
        // Without an updater the caller gets an empty connection, which can be disconnected
        // harmlessly. The slot is not remembered, so the caller has to connect again if an updater
        // comes later.
        return manager ? manager->signals.installerLoad.connect(slot) : boost::signals2::connection();
    };
    s.connectInstallerLaunchError = [updater](const ScreenServices::Slot& slot) {
        const auto manager = updater();
        return manager ? manager->installer->signals.failSignal.connect(slot) : boost::signals2::connection();
    };
    s.updateProgress = [updater] {
        ScreenServices::UpdateProgress p;
        // Without an updater the progress keeps the defaults of its struct.
        if (const auto manager = updater()) {
            const Update::Installer& installer = *manager->installer;
            p.downloading = installer.loading;
            p.fraction = installer.progress;
            // True from the manager's own launch through the installer's and after it: launched
            // keeps it set once the installer's launching flag has dropped.
            p.launching = manager->launching || installer.launching || installer.launched;
        }
        return p;
    };
}

namespace {

// What the screen reads of the meeting controller: its flags, and the current meeting's type.
ScreenServices::MeetingFlags programMeetingFlags() {
    ScreenServices::MeetingFlags flags;
    const auto meetings = Meeting::getMeetingController();
    // Without a meeting controller the flags keep their defaults, so the screen needs no separate
    // check.
    if (!meetings) return flags;
    const auto* state = meetings->getState();
    flags.inMeeting = state->inMeeting;
    flags.joining = state->joining;
    flags.lobbyShown = state->lobbyShown;
    flags.chatCall = state->chatCall;
    // The type is set for a current meeting; otherwise meetingType keeps its default, even when
    // joining or another flag is set.
    if (const auto meeting = meetings->getMeeting()) flags.meetingType = meeting->getType();
    return flags;
}

// The phone controller's flags the screen weighs; all off without a phone controller.
ScreenServices::PhoneFlags programPhoneFlags() {
    ScreenServices::PhoneFlags flags;
    if (auto* phone = Phone::getPhone()) {
        const auto& state = phone->getState();
        flags.phoneEnabled = state.phoneEnabled;
        flags.smsEnabled = state.smsEnabled;
        flags.currentCall = state.currentCall;
    }
    return flags;
}

// The current conference's audio; none outside a conference.
std::shared_ptr<Meeting::IAudioController> conferenceAudio() {
    const auto meetings = Meeting::getMeetingController();
    // The conference is a plain pointer from the controller, so meetings is held as a local until
    // the audio has been fetched.
    auto* conference = meetings ? meetings->getConference() : nullptr;
    return conference ? conference->getAudioController() : nullptr;
}

// The screen controller over the UI host, the meeting controller, the account, the phone and the platform.
std::shared_ptr<ScreenController> makeScreen() {
    // The services are filled completely before being moved into the controller. The callables
    // capture no controllers, apart from the weak holder near the end, so making the screen
    // neither needs the others to exist nor keeps them alive.
    ScreenServices s;
    // Hands out a plain pointer without ownership; the host must be kept alive elsewhere while the
    // screen uses it.
    s.host = [] { return Controllers::getUIHost().get(); };
    s.meeting = []() -> Meeting::IMeetingController* { return Meeting::getMeetingController().get(); };
    s.meetingFlags = programMeetingFlags;
    // A meeting's start and end; the controller is made before the screen connects.
    s.connectMeeting = [](const ScreenServices::Slot& slot) {
        const auto meetings = Meeting::getMeetingController();
        // The screen's slot takes no argument, so the status value is dropped and the screen reads
        // the new state through meetingFlags.
        return meetings ? meetings->connectMeetingStatus([slot](bool) { slot(); }) : boost::signals2::connection();
    };
    s.account = [] {
        ScreenServices::AccountFlags flags;
        if (auto account = Controllers::getAccount()) {
            flags.loggedIn = account->isLoggedIn();
            flags.loggingIn = account->isLoggingIn();
            flags.presenceEnabled = account->isPresenceEnabled();
            flags.ssoStatus = account->getSSOStatus();
        }
        return flags;
    };
    s.connectAccount = [](const ScreenServices::Slot& slot) {
        const auto account = Controllers::getAccount();
        return account ? account->connectStateChanged(slot) : boost::signals2::connection();
    };
    s.phone = programPhoneFlags;
    s.connectPhone = [](const ScreenServices::Slot& slot) {
        auto* phone = Phone::getPhone();
        return phone ? phone->stateChanged.connect(slot) : boost::signals2::connection();
    };
    s.connectIncomingCall = [](const ScreenServices::Slot& slot) {
        auto* phone = Phone::getPhone();
        // The signal carries the incoming call, but the screen is just told that something
        // changed; the wrapper discards the call.
        return phone
                   ? phone->incomingCallChanged.connect([slot](const std::shared_ptr<Phone::IncomingCall>&) { slot(); })
                   : boost::signals2::connection();
    };
    s.connectSpaceChanged = [](const ScreenServices::Slot& slot) {
        const auto spaces = Meeting::getScreenSpacesController();
        return spaces ? spaces->signals.spaceChanged.connect(slot) : boost::signals2::connection();
    };
    s.connectAudio = [](const ScreenServices::Slot& slot) {
        // Connects to the audio of the conference running now. With no conference the connection
        // is empty, and a later conference's audio needs a new call.
        const auto audio = conferenceAudio();
        return audio ? audio->connectStateChanged(slot) : boost::signals2::connection();
    };
    s.voiceConnected = [] {
        const auto audio = conferenceAudio();
        // Either form of audio counts as connected: a call or bundled audio. Outside a conference
        // conferenceAudio gives null and the answer is false.
        return audio && (audio->isAudioCall() || audio->isBundled());
    };
    s.setDialpadShortcut = [](bool enabled) {
        if (auto shortcuts = Shortcuts::getShortcuts()) {
            shortcuts->setDialpadEnabled(enabled);
            shortcuts->installShortcuts();
        }
    };
    s.stopPlayRingingSound = [] {
        if (auto* phone = Phone::getPhone()) phone->stopPlayRingingSound();
    };
    // The delay becomes unsigned, so it must not be negative: -1 would turn into 4294967295
    // milliseconds, about 49 days.
    s.defer = [](int delayMs, std::function<void()> fn) { async::defer(uint32_t(delayMs), std::move(fn)); };
    s.trackInMeeting = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, "");
    };
    s.trackPurchase = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackPurchaseEvent(action, label);
    };
    s.selfIsHost = [] {
        const auto attendees = Meeting::Attendee::getAttendeeManager();
        const auto self = attendees ? attendees->getSelf() : nullptr;
        // Before the own attendee is known the answer is false, the same as for a guest.
        return self && self->getExtraRole() == rz::types::CallRole::Moderator;
    };
    s.webURL = [](const std::string& path) {
        const auto account = Controllers::getAccount();
        // An empty string means there is no account to build the address from, so callers have to
        // expect it.
        return account ? account->webURL(path) : std::string();
    };
    s.trackMeetingTeamchat = [](const std::string& action) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackMeetingTeamchatEvent(action);
    };
    s.isInConference = [] {
        const auto meetings = Meeting::getMeetingController();
        // Both conditions are needed: the state must say the meeting is running and the conference
        // object must exist. While joining, the first one fails.
        return meetings && meetings->getMeetingState() == Meeting::InMeeting && meetings->getConference();
    };
    // Keeps "no video controller" apart from a mode whose number is 0, which a plain int could not
    // do.
    s.videoViewMode = []() -> std::optional<int> {
        const auto video = Video::getVideoController();
        if (!video) return std::nullopt;
        return static_cast<int>(video->getState().mode);
    };
    // The user's own avatar once its file is there; empty while it is fetched, missing or unknown.
    s.avatarPath = [](const std::string& subscriptionId) {
        auto* container = RemoteFile::getContainer();
        // A missing container and a missing file both end up as null here, so the single test
        // below covers them along with a file that isn't ready.
        const auto file = container ? container->getAvatar(Team::ChatUtils::STR_2_UID(subscriptionId)) : nullptr;
        return file && file->state == RemoteFile::DownloadFile::ready ? file->path : std::string();
    };
    s.closeLobbyAndInvite = [] {
        const auto meetings = Meeting::getMeetingController();
        if (!meetings) return;
        // The lobby and the invite are handled independently: a missing lobby doesn't stop the
        // invite from being hidden. The lobby is asked to close, whereas the invite is hidden
        // directly.
        if (const auto lobby = meetings->getLobby()) lobby->requestClose();
        auto* conference = meetings->getConference();
        if (const auto invite = conference ? conference->getInvite() : nullptr) invite->show(false);
    };
    s.isExiting = [] { return app().isExiting(); };
    s.showPhoneScreen = [](bool shown) {
        // The hook is optional; an empty function tests false and the call is skipped, where
        // invoking it would throw.
        if (const auto& hook = app().environment().showPhoneScreen) hook(shown);
    };
    s.closeApplication = [](bool first, bool restart) { app().close(first, restart); };
    s.mainWindowReopenable = [] {
        const auto tray = app().tray();
        // A tray that exists but isn't shown counts as no, since the user could not bring the
        // window back from it.
        return tray && tray->isShown();
    };
    s.version = [] { return screenVersionText(platform().getAppVersion()); };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    s.trackAppInitiation = [](const std::string& action) {
        if (const auto& track = app().environment().trackAppInitiationEvent) track(action);
    };
    s.setUnreadCounter = [](int count) { platform().setUnreadCounter(count); };
    // The number is cast without a range check, so callers must pass the value of an existing
    // PanelId.
    s.showSettingsPanel = [](int panel) {
        if (auto settings = Settings::getSettingsController())
            settings->show(static_cast<Settings::SettingsController::PanelId>(panel));
    };
    s.closeReportIssue = [] {
        if (auto reporter = Tools::getReportIssueController()) reporter->close();
    };
    // Fills the update callables of the same struct, so it has to come before s is moved into the
    // controller.
    fillUpdateServices(s, [] { return Update::getUpdater(); });
    // The home screen is made in the screen controller's set-up, when the controller is already shared.
    auto self = std::make_shared<std::weak_ptr<ScreenController>>();
    // The callable is needed before the controller exists, so it captures a shared holder that is
    // still empty and gets filled right after construction. It reads the holder when called;
    // called earlier, it would give the home screen an expired reference. The holder is weak
    // because a strong one inside the controller's own services would keep the controller alive
    // forever.
    s.createHomeScreen = [self] { return makeProgramHomeScreen(*self); };
    auto screen = std::make_shared<ScreenController>(std::move(s));
    *self = screen;
    return screen;
}

// The screen controller as the command line, the shortcuts and the start-up reach it.
class ScreenCommands final : public IScreenController {
public:
    // Expects a non-null controller, since the methods below use it unchecked; screenCommands
    // tests for null first. The strong reference keeps the controller alive as long as this object
    // is.
    explicit ScreenCommands(std::shared_ptr<ScreenController> screen) : m_screen(std::move(screen)) {}
    void showMainWindow(bool bringForward) override { m_screen->showMainWindow(bringForward); }
    void showModalBox(ModalBox box) override { m_screen->showModalBox(std::move(box)); }
    void confirm(const std::string& message, std::function<void(const std::string&)> callback) override {
        m_screen->confirm(message, std::move(callback));
    }
    void confirmWithTitle(const std::string& message, const std::string& title,
                          std::function<void(const std::string&)> callback) override {
        m_screen->confirmWithTitle(message, title, std::move(callback));
    }
    // The home screen the screen controller made in its set-up; none before that.
    std::shared_ptr<IHomeScreenController> getHomeScreenController() override {
        // The registry doesn't own the home screen, so this is also null after the home screen has
        // been released.
        return Application::registry().homeScreen.lock();
    }
    bool isBusy(bool fromSecondInstance) override { return m_screen->isBusy(fromSecondInstance); }
    bool hasModalShown(const std::string& type) override {
        const auto& box = m_screen->getState().modalBox;
        // Compares the box's type in its script form with the given text, so callers pass the name
        // the converter produces, not an enum number. With no box shown the answer is false.
        return box && sciter::setter(box->type) == sciter::value(type);
    }
    void toggleDialpadShown() override { m_screen->toggleDialpadShown(); }
    int getCurrentScreen() override { return static_cast<int>(m_screen->getState().currentScreen); }
    void showSettings(int panel) override { m_screen->showSettings(panel); }

private:
    std::shared_ptr<ScreenController> m_screen;
};

}  // namespace

std::shared_ptr<IScreenController> screenCommands(std::shared_ptr<ScreenController> screen) {
    if (!screen) return nullptr;
    // Makes a new wrapper on each call. Two results for the same controller are different objects
    // that act on the same screen, so don't compare them by address.
    return std::make_shared<ScreenCommands>(std::move(screen));
}

std::function<std::shared_ptr<IScreenController>()> programScreenCommands(const Application::ProgramParts& parts) {
    // The choice between the two sources is made once, at wiring. The fallback still looks up the
    // controller on each call, so it gives null until a screen is registered.
    if (parts.screen) return parts.screen;
    return [] { return screenCommands(getScreen()); };
}

// Takes the screen weakly because the screen controller owns the home screen; a strong reference
// back would form a cycle that is never freed. Each callable locks it for the length of its call,
// and once the screen is gone the actions do nothing and hasModalShown answers false.
std::shared_ptr<IHomeScreen> makeProgramHomeScreen(std::weak_ptr<ScreenController> screen) {
    HomeScreenServices s;
    s.account = [] { return Controllers::getAccount(); };
    s.meeting = []() -> Meeting::IMeetingController* { return Meeting::getMeetingController().get(); };
    s.isAdhocAvailable = [] { return Controllers::AdhocController::isAdhocAvailable(); };
    s.showModalBox = [screen](ModalBox box) {
        if (auto sc = screen.lock()) sc->showModalBox(std::move(box));
    };
    s.cancelModal = [screen](bool announce) {
        if (auto sc = screen.lock()) sc->cancelModal(announce);
    };
    s.hasModalShown = [screen](ModalBox::BoxType type) {
        auto sc = screen.lock();
        return sc && sc->hasModalShown(type);
    };
    s.setSidebarShown = [screen](bool announce) {
        if (auto sc = screen.lock()) sc->setSidebarShown(announce);
    };
    s.closeSettings = [screen] {
        if (auto sc = screen.lock()) sc->closeSettings();
    };
    s.track = [](const std::string& category, const std::string& action, const std::string& label) {
        auto* analytics = Controllers::getAnalytics();
        if (!analytics) return;
        // The category picks the analytics method and isn't sent on itself. A category other than
        // these three is dropped silently: "settings", for example, records nothing, so a new
        // category needs a branch here.
        if (category == "login") {
            analytics->trackLoginEvent(action, label);
        } else if (category == "purchase") {
            analytics->trackPurchaseEvent(action, label);
        } else if (category == "enter_meeting") {
            analytics->trackEnterMeetingEvent(action, label);
        }
    };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    s.notify = [](int action, const std::string& title, const std::string& text) {
        auto* notifications = Notifications::getNotifications();
        if (!notifications) return;
        Notifications::Notification n;
        n.action = action;
        n.title = title;
        n.text = text;
        n.sound = true;
        notifications->show(std::move(n));
    };
    s.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    s.lowARPUInfo = [](const std::shared_ptr<web::Subscription>& plan) {
        return SubscriptionRates::getLowARPUInfo(plan);
    };
    s.meetingAccessInfo = [](const std::shared_ptr<web::Subscription>& plan) {
        // The leading :: picks the global struct that the query returns; the result is copied
        // field by field into the home screen's own struct of the same name.
        const ::MeetingAccessInfo access = SubscriptionQuery::getMeetingAccessInfo(plan, true);
        MeetingAccessInfo out;
        out.number_type = static_cast<int32_t>(access.number_type);
        const web::Number& n = access.dial_in_number_obj;
        // The values are matched by position, not by name, so their order must follow the target's
        // members. Most are texts, and swapping two of those would still compile.
        out.number = {n.id,
                      n.country_id,
                      n.country_code,
                      n.country_name,
                      n.dial_in_number,
                      n.in_country_format,
                      n.international_format};
        out.online_meeting_id = access.online_meeting_id;
        out.dial_in_number = access.dial_in_number;
        out.access_code = access.access_code;
        out.security_code = access.security_code;
        return out;
    };
    s.webSite = CVN_ACCOUNT_WEB_SITE;
    s.displayName = ScreenController::displayName;
    auto home = std::make_shared<HomeScreenController>(std::move(s));
    // The registry's reference is weak, so the caller has to keep the returned pointer or the home
    // screen is destroyed at once.
    Application::registry().homeScreen = home;
    return home;
}

void wireScreen(Application::WiringContext& context) {
    auto& env = context.env;
    env.createCobrand = makeCobrand;
    // Parts that don't want a screen leave createScreen as it was; the two lookups below are
    // installed regardless and cope with there being no screen.
    if (context.parts.createScreen) env.createScreen = makeScreen;
    env.screen = programScreenCommands(context.parts);
    env.screenIsBusy = [] {
        auto screen = getScreen();
        // Asks as a second instance would, through the same argument that ScreenCommands calls
        // fromSecondInstance. With no screen the program counts as not busy.
        return screen && screen->isBusy(true);
    };
}

}  // namespace Screen
