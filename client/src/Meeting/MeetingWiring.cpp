/*
 * Connects the meeting code to the rest of the program by filling service structs with small
 * lambdas. wireMeeting is the entry point: it supplies the meeting controller's factory when the
 * context asks for it, then installs the process-wide services, which resetMeetingWiring empties
 * again. The conference services carry factories that build the audio, screen sharing, whiteboard,
 * sound and remote-control controllers. Lookups such as getMeetingController() run when a lambda
 * is called, not when it is made, so wiring can come before the controllers exist. The registry's
 * weak references lead later steps from an interface back to the concrete meeting controller or
 * lobby.
 */
#include "Meeting/MeetingWiring.h"

#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Account/SubscriptionQuery.h"
#include "Account/SubscriptionRates.h"
#include "Analytics/AnalyticsController.h"
#include "Application/IApplication.h"
#include "Application/RURevodore.h"
#include "Audio/AudioDevicesController.h"
#include "I18n/II18nController.h"
#include "I18n/Translate.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeeStage.h"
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
#include "Meeting/Director/DirectorControllerLinux.h"
#include "Meeting/IConference.h"
#include "Meeting/InMeetingInvite.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/ScreenSharing/ShareWindowsController.h"
#include "Meeting/ScreenSharing/Si2sController.h"
#include "Meeting/ScreenSharing/SoundSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Meeting/SecurityCodeController.h"
#include "Meeting/SoftPhoneCall.h"
#include "Meeting/Video/VideoCallController.h"
#include "Notifications/NotificationController.h"
#include "OM/ScriptOM.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Platform/Privacy/PrivacyManager.h"
#include "Platform/SoundSharingDevice/SoundSharingDevice.h"
#include "Platform/linux/Composition.h"
#include "Preferences/IPreferencesController.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Streams/IStreamsController.h"
#include "TeamchatController/TeamChatMeetingHooks.h"
#include "UI/UIHost.h"
#include "UIWindows/UIWindowsController.h"
#include "Utils/SignalSlots.h"
#include "Video/VideoAddonController.h"
#include "Video/VideoController.h"
#include "Video/VideoDevicesController.h"
#include "Video/VirtualBackgroundController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_platform_remoteinput/RemoteInput.h"
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_vzcapture/SILConfig.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef CVN_ACCOUNT_WEB_SITE
// The build may define this and the services URL below; a definition from the build wins, and the
// fallback keeps the file compiling without one. postMeetingPopupServices reads both.
#define CVN_ACCOUNT_WEB_SITE ""
#endif
#ifndef CVN_SERVICES_BASE_URL
#define CVN_SERVICES_BASE_URL ""
#endif

namespace Meeting {

namespace {

// The current conference's dial-out invitees as the invitation reaches them; the manager is the attendee model's.
class DialOutInvitees final : public Attendee::IDialOutAttendeeManager {
public:
    // Shares ownership of the manager, so it stays alive while the invitation holds this object,
    // even if the conference lets go of it. The manager must not be null, since dialOut uses it
    // without a test; makeInvite checks before it wraps one.
    explicit DialOutInvitees(std::shared_ptr<DialOutAttendeeManager> manager) : m_manager(std::move(manager)) {}
    void dialOut(const std::vector<unsigned long long>& userIds, const std::string& payload) override {
        m_manager->dialOut(userIds, payload);
    }

private:
    std::shared_ptr<DialOutAttendeeManager> m_manager;
};

// A team-chat user id as the pages write it: decimal digits only; anything else is no user (0).
unsigned long long teamChatUserId(const std::string& text) {
    // from_chars skips no blanks, takes no sign for an unsigned type and ignores the locale, which
    // is what keeps the match strict.
    unsigned long long id = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, id);
    // The whole text has to be consumed, not just a leading number. "42" gives 42; "42a" parses 42
    // but stops before the "a", so it gives 0. Empty text and a number too large for 64 bits come
    // back with an error and give 0 as well. A text of "0" can't be told from a bad one.
    return error == std::errc() && stop == end ? id : 0;
}

// The video controller's view mode as the meeting's layout counts it; active speaker without a video controller.
int programViewMode() {
    // Shared by the invitation box and the meeting controller's environment, so both report the
    // same number for the same layout. The result is the enum's underlying value: reordering
    // Video::ViewMode changes what both of them see.
    const auto video = Video::getVideoController();
    return static_cast<int>(video ? video->getState().mode : Video::ViewMode::ActiveSpeaker);
}

// The conference's invitation box over the program's screen, clipboard, browser, notifications, analytics and
// UI host, and the meeting controller's dial-out.
std::shared_ptr<InMeetingInvite> makeInvite(std::shared_ptr<web::Subscription> subscription) {
    // The subscription is the one thing bound to the box when it is made. The services capture
    // nothing and look their targets up at each call, so a box made early still finds a dial-out
    // controller that appears later.
    InMeetingInviteServices s;
    s.meetingController = [] { return getMeetingController(); };
    s.dialout = []() -> std::shared_ptr<IDialoutController> {
        const auto meetings = getMeetingController();
        return meetings ? meetings->getDialoutController() : nullptr;
    };
    // Walks from the meeting controller to its conference, the attendee manager and then the
    // dial-out manager. A link can be missing, for instance between meetings, so each step is
    // tested and a gap ends in null. A new wrapper is made per call: compare what it does, not its
    // address.
    s.dialOutManager = []() -> std::shared_ptr<Attendee::IDialOutAttendeeManager> {
        const auto meetings = getMeetingController();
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
    // Cancels the modal only while the invitation is the box on show. cancelModal acts on whatever
    // modal is up, so without the test a late close could dismiss an unrelated box that had taken
    // the invitation's place.
    s.closeBox = [] {
        auto screen = Screen::getScreen();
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
    s.viewMode = programViewMode;
    s.notifyDialerChange = [](const std::string& number) {
        if (auto host = Controllers::getUIHost()) host->notifyDialerChange(number);
    };
    // Gives an empty string while there is no language controller, so the caller must be ready for
    // a language it doesn't know.
    s.language = [] {
        const auto i18n = I18n::getI18nController();
        return i18n ? i18n->getLang() : std::string();
    };
    s.userId = teamChatUserId;
    s.displayName = Screen::ScreenController::displayName;
    return std::make_shared<InMeetingInvite>(std::move(subscription), std::move(s));
}

// The home screen the program's screen wiring made; null without one.
std::shared_ptr<Screen::HomeScreenController> programHomeScreen() { return Application::registry().homeScreen.lock(); }

// Works on its own copy and strips a whole run of slashes: "site//" becomes "site", and "/"
// becomes an empty string. The empty test has to come first in the loop, since back() on an empty
// string is undefined.
std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A popup's box as the main window's modal box.
void showPopupBox(PopupBox box) {
    // With no main window to show the box, the popup is answered "cancel" straight away, so code
    // waiting on the answer still goes on. The answer may run before this function returns, and
    // the caller must allow for that.
    auto screen = Screen::getScreen();
    if (!screen) {
        if (box.answer) box.answer("cancel");
        return;
    }
    // The type goes across as a bare number, so the popup's type values have to stay equal to
    // those of Screen::ModalBox::BoxType. The answer is moved into the modal here; box.answer must
    // not be used after this line.
    Screen::ModalBox modal(static_cast<Screen::ModalBox::BoxType>(box.type), std::move(box.answer), 0);
    modal.title = std::move(box.title);
    modal.message = std::move(box.message);
    modal.lowARPUInfo = box.lowARPUInfo;
    // Sign-up data is copied only when the popup has it. The mode is compared with the login
    // value, and whatever else it holds becomes signup, so an unknown mode never reaches the
    // screen.
    if (box.signupData) {
        modal.signupData = Screen::SignupData{box.signupData->email, box.signupData->mode == Screen::SignupData::login
                                                                         ? Screen::SignupData::login
                                                                         : Screen::SignupData::signup};
    }
    screen->showModalBox(std::move(modal));
}

// The calendar day in the user's own time zone, not UTC. The optional is empty when the system
// can't convert the time, so callers need a path without a date.
std::optional<PostMeetingPopupServices::Date> localToday() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct, where plain localtime would share one static buffer
    // between callers.
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return std::nullopt;
    // The C struct counts years from 1900 and months from 0, hence the two offsets: tm_year 100
    // with tm_mon 0 and tm_mday 5 becomes year 2000, month 1, day 5. The day of the month already
    // starts at 1.
    return PostMeetingPopupServices::Date{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                          static_cast<unsigned>(local.tm_mday)};
}

// The popups after a meeting over the program's screen, account, preferences, browser, clipboard and analytics.
PostMeetingPopupServices postMeetingPopupServices() {
    // The lambdas read the program's state at each call, but the platform tag and the two URLs
    // further down are computed once, when this struct is built. A change to those after wiring
    // would not reach the popups.
    PostMeetingPopupServices s;
    s.heldPopups = []() -> std::shared_ptr<IPostMeetingPopupController> {
        auto screen = Screen::getScreen();
        return screen ? screen->getPostMeetingPopup() : nullptr;
    };
    // Hands the popups to the screen, which heldPopups reads them back from. The popup controller
    // is therefore reachable between calls through the screen alone as far as these services go;
    // without a screen it is not held.
    s.holdPopups = [](std::shared_ptr<IPostMeetingPopupController> popups) {
        if (auto screen = Screen::getScreen()) screen->setPostMeetingPopup(std::move(popups));
    };
    // Copies just the flags the popups need into a plain struct. Without a screen the struct keeps
    // its default values, so those defaults decide how the popups behave then.
    s.screenState = [] {
        PopupScreenState state;
        if (auto screen = Screen::getScreen()) {
            const auto& shown = screen->getState();
            state.mainWindowShown = shown.mainWindowShown;
            state.settingsShown = shown.settingsShown;
            state.reportIssueWindowShown = shown.reportIssueWindowShown;
        }
        return state;
    };
    s.showBox = showPopupBox;
    // The event carries an empty value, so the pages learn that the popup state changed but not
    // what it is now.
    s.notifyStateChanged = [] {
        if (auto host = Controllers::getUIHost()) host->sendDataChangedEvent("pmp-state-change", sciter::value());
    };
    s.meetingController = [] { return getMeetingController(); };
    s.showReportIssue = [] {
        if (auto reporter = Tools::getReportIssueController()) reporter->show();
    };
    s.openWebLimitedUpgrade = [](bool host) {
        if (auto home = programHomeScreen()) home->openWebLimitedUpgrade(host);
    };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    s.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    s.track = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackPostMeetingPopupEvent(action, label, value);
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    s.language = [] {
        const auto i18n = I18n::getI18nController();
        return i18n ? i18n->getLang() : std::string();
    };
    s.analyticsSessionId = [] {
        const auto* analytics = Controllers::getAnalytics();
        return analytics ? analytics->getSessionId() : std::string();
    };
    // Without an account object the user counts as logged out, and the lookups after it give null
    // or empty strings, so popup code can run through the same path in both cases.
    s.isLoggedIn = [] {
        const auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    s.subscription = []() -> std::shared_ptr<web::Subscription> {
        const auto account = Controllers::getAccount();
        return account ? account->getSubscription() : nullptr;
    };
    s.localCountryCode = [] {
        const auto account = Controllers::getAccount();
        return account ? account->getLocalCountryCode() : std::string();
    };
    s.webURL = [](const std::string& path) {
        const auto account = Controllers::getAccount();
        return account ? account->webURL(path) : std::string();
    };
    s.hasPWYC = [](const std::shared_ptr<web::Subscription>& plan) { return SubscriptionQuery::hasPWYC(plan); };
    s.isPaymentFound = [](const std::shared_ptr<web::Subscription>& plan) {
        return SubscriptionRates::isPaymentFound(plan);
    };
    s.lowARPUInfo = [](const std::shared_ptr<web::Subscription>& plan) {
        return SubscriptionRates::getLowARPUInfo(plan);
    };
    // The tokens are read from the preferences at each call rather than copied into the struct, so
    // a login or a token change after wiring is seen by the next popup.
    s.accessToken = [] { return Application::prefs().identity.access_token; };
    s.refreshToken = [] { return Application::prefs().identity.refresh_token; };
    s.identitySubscriptionId = [] { return Application::prefs().identity.subscription_id; };
    s.installationId = [] { return Application::prefs().personal_number.guid; };
    s.lastUnloggedPopup = [] { return Application::prefs().postmeeting_popup.last_unlogged_popup; };
    // This setter and the other preference setters in this struct save right after writing.
    // Setting several values in a row therefore saves once per value.
    s.setLastUnloggedPopup = [](unsigned value) {
        Application::prefs().postmeeting_popup.last_unlogged_popup = value;
        Application::prefs().save();
    };
    s.setLastSurveyRuns = [](unsigned value) {
        Application::prefs().postmeeting_popup.last_survey_runs = value;
        Application::prefs().save();
    };
    s.setLastLowARPURuns = [](unsigned value) {
        Application::prefs().postmeeting_popup.last_low_ARPU_runs = value;
        Application::prefs().save();
    };
    s.feedbackShownDate = [] { return Application::prefs().feedback.shown_date; };
    s.setFeedbackShownDate = [](const std::string& date) {
        Application::prefs().feedback.shown_date = date;
        Application::prefs().save();
    };
    // Passed as a function, not as a value, so a program left running past midnight still gets the
    // current day.
    s.today = localToday;
    s.platformTag = platform().tag();
    // The trailing slashes are gone from here on, so a path joined to either URL has to bring its
    // own leading slash.
    s.webSiteUrl = withoutTrailingSlash(CVN_ACCOUNT_WEB_SITE);
    s.appServerUrl = withoutTrailingSlash(CVN_SERVICES_BASE_URL);
    s.displayName = Screen::ScreenController::displayName;
    return s;
}

// The share selection's view of the screen share's sound controller, which the owner holds.
class SelectionSound final : public Si2sSoundSharing {
public:
    // Keeps a plain pointer to the owner, which must outlive this object. The sound controller is
    // asked for anew at each call instead of being stored, so the selection may be built before
    // the owner has one.
    explicit SelectionSound(ScreenSharingController* owner) : m_owner(owner) {}
    bool supported() const override { return state().supported; }
    bool installationInProgress() const override { return state().installationInProgress; }
    bool isInstalled() const override {
        const auto sound = m_owner->getSoundSharingController();
        return sound && sound->isInstalled();
    }
    void install() override {
        if (const auto sound = m_owner->getSoundSharingController()) sound->install();
    }
    // Without a sound controller the caller gets a default connection, which is not connected to
    // anything and may still be disconnected without effect. The connection belongs to the
    // controller found at this moment; it doesn't move over to another one.
    boost::signals2::connection connectDeviceState(std::function<void(int)> slot) override {
        const auto sound = m_owner->getSoundSharingController();
        return sound ? sound->deviceStateChanged.connect(std::move(slot)) : boost::signals2::connection();
    }

private:
    // A missing controller reads as a default State, so supported() and installationInProgress()
    // report that struct's defaults rather than needing null tests of their own.
    SoundSharingController::State state() const {
        const auto sound = m_owner->getSoundSharingController();
        return sound ? sound->getState() : SoundSharingController::State();
    }
    ScreenSharingController* m_owner;
};

// Follows the sound device's states while the token is held.
class SoundDeviceFollower final : public Devices::SoundSharingDeviceListener {
public:
    // Registers itself with the device, which must not be null. The slot is stored before add()
    // runs, so a state reported during registration already has somewhere to go.
    SoundDeviceFollower(std::shared_ptr<Devices::SoundSharingDevice> device, std::function<void(int)> slot)
        : m_device(std::move(device)), m_slot(std::move(slot)) {
        m_device->add(this);
    }
    // Members are destroyed after this body, so the device is still held when the follower takes
    // itself off the list. Without the removal the device would go on calling a dead object.
    ~SoundDeviceFollower() override { m_device->remove(this); }
    // Not copyable, because the device knows the follower by its address: a copy would never have
    // been added, yet its destructor would still call remove.
    SoundDeviceFollower(const SoundDeviceFollower&) = delete;
    SoundDeviceFollower& operator=(const SoundDeviceFollower&) = delete;
    void onSoundSharingDeviceStateChanged(Devices::SoundSharingDevice::State state) override { m_slot(int(state)); }

private:
    std::shared_ptr<Devices::SoundSharingDevice> m_device;
    std::function<void(int)> m_slot;
};

// What the sound sharing reaches of the program: the virtual output device, the session's VoIP, the meeting's
// status and audio controller, the share selection and the notifications.
SoundSharingController::Services soundSharingServices() {
    // Runs once per sound controller, and each run creates its own virtual device. The lambdas
    // below capture that device by shared pointer, so it lives as long as some copy of these
    // services or a follower does.
    SoundSharingController::Services s;
    auto device = Devices::createSoundSharingDevice();
    // With no device the entries in this block stay empty. Calling an empty std::function throws,
    // so the sound controller has to test them before use.
    if (device) {
        s.deviceSupported = [device] { return device->isSupported(); };
        s.deviceInstalled = [device] { return device->isInstalled(); };
        s.installDevice = [device] { device->install(); };
        // The follower is returned as an untyped token. shared_ptr<void> remembers how to destroy
        // the real object, so dropping the last copy of the token still runs ~SoundDeviceFollower
        // and ends the notifications.
        s.followDevice = [device](std::function<void(int)> slot) -> std::shared_ptr<void> {
            return std::make_shared<SoundDeviceFollower>(device, std::move(slot));
        };
    }
    // Gives null unless there is a session and it is active. The result is a plain pointer into
    // the session, so callers should ask again for each use and not keep it across the end of a
    // meeting.
    s.voip = []() -> rz::meeting::MeetingVoIPFeature* {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->voip() : nullptr;
    };
    s.connectMeetingStatus = [](std::function<void(bool)> slot) {
        const auto meetings = getMeetingController();
        return meetings ? meetings->connectMeetingStatus(std::move(slot)) : boost::signals2::connection();
    };
    // Another plain pointer: the conference's own shared pointer is what keeps the audio
    // controller alive, so this one must not be stored.
    s.audio = []() -> IAudioController* {
        const auto meetings = getMeetingController();
        auto* conference = meetings ? meetings->getConference() : nullptr;
        return conference ? conference->getAudioController().get() : nullptr;
    };
    // The sound controller reaches the share selection through the current screen sharing
    // controller, the reverse of SelectionSound, through which the selection reaches the sound.
    // Either side may be missing, in which case nothing happens.
    s.setInitialSoundSharingDisabled = [] {
        const auto sharing = getScreenSharingController();
        if (const auto selection = sharing ? sharing->getSi2sController() : nullptr)
            selection->setInitialSoundSharingDisabled();
    };
    s.notifyUser = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        if (auto queue = Notifications::getNotifications()) queue->show(std::move(n));
    };
    return s;
}

// What the whiteboard reaches of the program: the session's screen sharing, the attendees, its owner's mode, the
// pages' file request and the whiteboard's render stream.
WhiteboardController::Services whiteboardServices(ScreenSharingController* owner) {
    // The owner is captured as a plain pointer by ownerMode below, so these services must not be
    // used after the screen sharing controller that made the whiteboard is gone.
    WhiteboardController::Services s;
    s.screen = []() -> rz::meeting::MeetingScreenSharingFeature* {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->screen() : nullptr;
    };
    s.isSelfHost = [] {
        const auto attendees = Attendee::getAttendeeManager();
        return attendees && attendees->isSelfHost();
    };
    s.selfId = [] {
        const auto attendees = Attendee::getAttendeeManager();
        return attendees ? attendees->getSelfId() : rz::types::SessionId();
    };
    // Bridges two slot types: the attendee manager reports a ChangedReason, and the whiteboard
    // takes an int. The slot is moved into the inner lambda, so it lives as long as the
    // connection's handler. Without an attendee manager the connection returned is an unconnected
    // one and no changes arrive.
    s.connectAttendees = [](std::function<void(rz::types::SessionId, int)> slot) {
        const auto attendees = Attendee::getAttendeeManager();
        if (!attendees) return boost::signals2::connection();
        return attendees->connectAttendeeChanged(
            [slot = std::move(slot)](rz::types::SessionId id, Attendee::ChangedReason reason) {
                slot(id, int(reason));
            });
    };
    s.ownerMode = [owner] { return int32_t(owner->getState().mode); };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.requestFileName = [] {
        if (auto host = Controllers::getUIHost()) host->sendDataChangedEvent("request-file-name", sciter::value());
    };
    // One call serves both directions: true starts stream 500, false stops it. The stream is
    // looked up each time, and when the stream controller or the stream is missing the request is
    // dropped without a report.
    s.whiteboardStream = [](bool start) {
        auto* streams = Streams::getStreams();
        const auto stream = streams ? streams->getStream(500) : nullptr;
        if (!stream) return;
        if (start)
            stream->start();
        else
            stream->stop();
    };
    return s;
}

// What the share windows reach of the program: its windows and the platform's window levels, click-through, focus
// and forced capture; the capture is the process's own.
ShareWindowsController::Services shareWindowsServices() {
    // No entry here captures anything, so the struct can be copied and kept without holding on to
    // a window or controller. Windows are named either by a native handle, as in setWindowFocus,
    // or by their string id, as in setWindowTopmost; the two aren't interchangeable.
    ShareWindowsController::Services s;
    s.windows = []() -> Controllers::IUIWindowsController* { return Controllers::getUIWindowsController(); };
    s.updateWindowsLevel = [](bool reset) { platform().updateWindowsLevel(reset); };
    s.setWindowClickThrough = [](void* window, bool on) { platform().setWindowClickThrough(window, on); };
    s.setWindowFocus = [](void* window) { platform().setWindowFocus(window); };
    s.setWindowTopmost = [](const std::string& windowId, bool on) { platform().setWindowTopmost(windowId, on); };
    s.isHighlightWindowAllowed = [] { return platform().isHighlightWindowAllowed(); };
    s.addForceCaptureWindow = [](void* window) { platform().addForceCaptureWindow(window); };
    s.setWindowCaptureHidden = [](void* window, bool on) { platform().setWindowCaptureHidden(window, on); };
    return s;
}

// What the share selection reaches of the program: the SDK's capture module and the application's preview
// configurations, the account, the analytics, the "autoshare" preference and the session's desktop sharing.
Si2sController::Services si2sServices(ScreenSharingController* owner) {
    // Takes the owner for the sake of the sound adapter at the end; the other entries don't use
    // it. It is called from makeSi2s with the same owner that the controller itself receives.
    Si2sController::Services s;
    s.capture = [] { return RURevodore::instance().screenCapture(); };
    // The first argument picks the kind of configuration: false here for a preview of the given
    // monitor, while the remote control and the screen sharing services pass true with 0 for the
    // main capture.
    s.previewConfig = [](int monitor) { return Application::application().getCaptureConfig(false, monitor); };
    s.isLoggedIn = [] {
        const auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    // The stored method is applied only when a preferences controller exists; without one the
    // capture method stays as it is.
    s.applyCaptureMethod = [] {
        if (Controllers::getPreferencesController())
            Application::application().setScreenCaptureMethod(Application::prefs().screen_sharing.capture_method);
    };
    // Auto share counts as on when there are no preferences to ask. With no controller the result
    // is true; with a controller whose preference is off it is false.
    s.loadAutoShare = [] {
        return !Controllers::getPreferencesController() || Application::prefs().screen_sharing.autoshare;
    };
    s.saveAutoShare = [](bool on) {
        if (!Controllers::getPreferencesController()) return;
        Application::prefs().screen_sharing.autoshare = on;
        Application::prefs().save();
    };
    // Tests the session, its activity and the screen feature in that order, since each test relies
    // on the one before it. Outside an active session the request is dropped.
    s.enableDesktopSharing = [] {
        const auto session = RURevodore::instance().session();
        if (session && session->isActive() && session->screen()) session->screen()->setDesktopSharingEnabled(true);
    };
    s.meetingEvents = []() -> MeetingEvents& { return getMeetingEvents(); };
    // The main window's caption is the scripts' application name; the own window is found by it.
    s.mainWindowLabel = [] { return ::ScriptOM::displayName; };
    // The lambda's capture is the sole owner of the adapter. The plain pointer it returns is
    // therefore good only while this services struct, or a copy of it, exists.
    auto sound = std::make_shared<SelectionSound>(owner);
    s.soundSharing = [sound]() -> Si2sSoundSharing* { return sound.get(); };
    return s;
}

// What the remote control reaches of the program: the session's screen sharing, its boxes and notifications, the
// main windows, the attendees, and this desktop's input, clipboard and windows (none without an X display).
Director::DirectorServices directorServices() {
    // Unlike the other service builders this one does real work as it runs: it opens the input,
    // the clipboard and the screen source of the desktop. It is reached through makeDirector, so
    // that work happens when a remote-control controller is made and not at wiring time.
    Director::DirectorServices s;
    s.feature = []() -> rz::meeting::MeetingScreenSharingFeature* {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->screen() : nullptr;
    };
    s.showYesNoBox = [](const std::string& text, const std::string& title,
                        std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::yes_no, std::move(answer), 0));
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    s.notify = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        if (auto queue = Notifications::getNotifications()) queue->show(std::move(n));
    };
    // Both windows are switched together. Changing just one would leave the other still catching
    // clicks meant for what lies beneath, or letting through clicks meant for it.
    s.setMainWindowsClickThrough = [](bool on) {
        platform().setWindowClickThrough("main", on);
        platform().setWindowClickThrough("main-proxy", on);
    };
    // An unknown attendee gives an empty optional, which keeps it apart from a known attendee
    // whose display name is an empty string.
    s.attendeeName = [](rz::types::SessionId id) -> std::optional<std::string> {
        const auto manager = Attendee::getAttendeeManager();
        const auto attendee = manager ? manager->getConferenceAttendee(id) : nullptr;
        if (!attendee) return std::nullopt;
        return attendee->getDisplayName();
    };
    s.isSelfHost = [] {
        const auto manager = Attendee::getAttendeeManager();
        return manager && manager->isSelfHost();
    };
    std::string error;
    // A failed open leaves input null and is logged as information, not treated as an error: the
    // controller is created all the same, and has to test input before sending anything to this
    // desktop.
    s.input = cvn::remoteinput::RemoteInput::openX11("", &error);
    if (!s.input) LOGF(Log::INF, "[DirectorController] no remote control on this desktop: %s", error.c_str());
    s.clipboard = cvn::remoteinput::Clipboard::createGtk();
    s.screen = cvn::screencapture::ScreenSource::openX11("", &error);
    // No selection and no configuration look the same to the caller. An index with all bits set
    // turns into -1 in the signed type, and a missing configuration gives -1 directly; a real
    // choice such as monitor 1 stays 1.
    s.selectedMonitor = []() -> int32_t {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config ? int32_t(config->selectedMonitorIdx()) : -1;
    };
    s.ourAppSelected = [] {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config && config->isOurAppSelected();
    };
    s.desktopShared = [] {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config && config->desktopShared;
    };
    // Without a capture module this answers true, so the window counts as captured. With one, the
    // module decides. isActiveWindowShared below follows the same rule.
    s.isWindowCaptured = [](uint32_t window) {
        const auto& capture = RURevodore::instance().screenCapture();
        return !capture || capture->isWindowShared(window);
    };
    s.isActiveWindowShared = [] {
        const auto& capture = RURevodore::instance().screenCapture();
        return !capture || capture->isActiveWindowShared();
    };
    // The window numbers are read at each call, so a share or highlight window created after the
    // controller is still included. The list has a fixed order, share first and then highlight.
    s.overlayWindows = [] {
        return std::vector<uint32_t>{platform().windowNumber("share"), platform().windowNumber("highlight")};
    };
    s.ownPid = uint32_t(::getpid());
    return s;
}

// What the screen-sharing controller reaches of the program: its boxes, the screen-recording permission, the
// preferences, the main capture configuration and the monitors.
ScreenSharingServices screenSharingServices() {
    // Built through ConferenceServices::screenSharing. The make entries at the end construct the
    // parts the screen sharing controller is composed of, and those that need to call back take
    // that controller as their owner.
    ScreenSharingServices s;
    // More than a query: if the permission is missing, the check itself shows a dialog. Calling it
    // repeatedly or from a background check could put that dialog in front of the user.
    s.screenRecordingPermitted = [] {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::ScreenRecording, {}, true);
    };
    s.showFreeAudioPlanUpgradePopup = [] {
        if (auto screen = Screen::getScreen()) screen->showFreeAudioPlanUpgradePopup();
    };
    s.showYesNoBox = [](const std::string& text, const std::string& title,
                        std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::yes_no, std::move(answer), 0));
    };
    s.cancelModal = [] {
        if (auto screen = Screen::getScreen()) screen->cancelModal(true);
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    s.showPreview = [] {
        return Controllers::getPreferencesController() && Application::prefs().screen_sharing.show_preview;
    };
    s.setShowPreview = [](bool on) {
        if (Controllers::getPreferencesController()) Application::prefs().screen_sharing.show_preview = on;
    };
    // An empty string stands for having no preferences controller, so the reader must treat it as
    // no stored method.
    s.captureMethod = [] {
        return Controllers::getPreferencesController() ? Application::prefs().screen_sharing.capture_method
                                                       : std::string();
    };
    s.setScreenCaptureMethod = [](const std::string& method) {
        Application::application().setScreenCaptureMethod(method);
    };
    s.selectedMonitor = []() -> int32_t {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        // The index is unsigned; all ones is no selection.
        return config ? int32_t(config->selectedMonitorIdx()) : -1;
    };
    s.ourAppSelected = [] {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config && config->isOurAppSelected();
    };
    s.monitors = [] { return Devices::getDevicesMonitor(); };
    s.showSi2sWindow = [](bool show) {
        if (auto screen = Screen::getScreen()) screen->showSi2sWindow(show);
    };
    // The owner goes in twice, once to the controller and once into its services, and both keep it
    // as a plain pointer. The selection must be released no later than the screen sharing
    // controller that asked for it.
    s.makeSi2s = [](ScreenSharingController* owner) -> std::shared_ptr<ISi2sController> {
        return std::make_shared<Si2sController>(owner, si2sServices(owner));
    };
    s.makeWhiteboard = [](ScreenSharingController* owner) -> std::shared_ptr<IWhiteboardController> {
        return std::make_shared<WhiteboardController>(whiteboardServices(owner));
    };
    s.makeShareWindows = []() -> std::shared_ptr<IShareWindowsController> {
        return std::make_shared<ShareWindowsController>(shareWindowsServices());
    };
    // The services are built inside the lambda, so a new sound controller gets a new virtual
    // device rather than sharing an earlier one.
    s.makeSoundSharing = [] { return std::make_shared<SoundSharingController>(soundSharingServices()); };
    s.makeDirector = []() -> std::shared_ptr<Director::DirectorController> {
        return Director::createDirectorControllerLinux(directorServices());
    };
    return s;
}

// What the conferences reach of the main window: the meeting screen, the start error box, the leave box; and the
// controllers they make: the audio controller and the invitation box.
ConferenceServices conferenceServices() {
    // Returned by value and stored by setConferenceServices. Entries hold functions rather than
    // ready controllers, so one set of services can serve one conference after another.
    ConferenceServices s;
    s.showMeetingScreen = [] {
        if (auto screen = Screen::getScreen()) screen->goToScreen(Screen::ScreenController::meeting);
    };
    s.showEnterConferenceError = [](const StartResultInfo& info) {
        if (auto screen = Screen::getScreen()) screen->showEnterConferenceError(info);
    };
    s.cancelModal = [] {
        if (auto screen = Screen::getScreen()) screen->cancelModal(true);
    };
    // The audio environment is put together when a conference asks for its audio, and the media
    // flags are passed through untouched.
    s.makeAudio = [](uint32_t mediaFlags) { return AudioController::create(mediaFlags, programAudioEnvironment()); };
    // The function itself is stored here, not its result, so calling the entry builds a fresh set
    // of screen sharing services.
    s.screenSharing = screenSharingServices;
    // Gives -1 when there is no main window, so the caller must not use the result as an index
    // without testing it.
    s.mainWindowMonitor = [] {
        const auto screen = Screen::getScreen();
        return screen ? screen->getWindowOnMonitor() : -1;
    };
    s.makeInvite = makeInvite;
    s.dialOutClient = [] { return Controllers::programDialOutClient(); };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.notify = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        if (auto queue = Notifications::getNotifications()) queue->show(std::move(n));
    };
    // Mind the order: this entry takes the title first, while Screen::ModalBox takes the text
    // first. Both are strings, so a mix-up compiles and simply shows them swapped.
    s.okBox = [](const std::string& title, const std::string& text) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::ok, {}, 0));
    };
    s.leave.attendees = [] { return Attendee::getAttendeeManager(); };
    // Leaving always gets an answer path: with no main window the answer is "cancel" at once,
    // before this call returns.
    s.leave.showBox = [](const LeaveBox& box, std::function<void(const std::string&)> answer) {
        auto screen = Screen::getScreen();
        if (!screen) {
            answer("cancel");
            return;
        }
        // The host's box is a type of its own and is built without box.text or box.title; the
        // other case is a plain yes/cancel question that uses them. The answer is moved in one
        // branch or the other, never both.
        if (box.hostBox)
            screen->showModalBox(Screen::ModalBox(Screen::ModalBox::leave_meeting, std::move(answer), 0));
        else
            screen->showModalBox(
                Screen::ModalBox(box.text, box.title, Screen::ModalBox::yes_cancel, std::move(answer), 0));
    };
    return s;
}

// What the chat calls reach of the screen, and the softphone that plays their sounds.
ChatCallServices chatCallServices() {
    ChatCallServices s;
    s.phone = []() -> Phone::IPhoneController* { return Phone::getPhone(); };
    // The two user ids fill the chat id in the order given, first user in slot 0 and second in
    // slot 1. Without a screen nothing is shown.
    s.showContactUnavailable = [](const std::string& name, uint64_t firstUser, uint64_t secondUser) {
        auto screen = Screen::getScreen();
        if (!screen) return;
        Screen::ContactUnavailable contact;
        contact.contactName = name;
        contact.chatId[0] = firstUser;
        contact.chatId[1] = secondUser;
        screen->showContactUnavailable(contact);
    };
    return s;
}

// The program's lobby; the registry keeps it for its set-up and clean-up.
std::shared_ptr<ILobbyController> makeLobby() {
    // The registry gets a weak reference of the concrete type, while the caller gets the interface
    // and the ownership. This lets programLobby reach initialize and cleanup later without
    // prolonging the lobby's life; making another lobby replaces the entry.
    auto lobby = std::make_shared<LobbyController>(programLobbyEnvironment());
    Application::registry().lobby = lobby;
    return lobby;
}

// The lobby the wiring made, when it is the one the meeting controller hands back; null for any other.
std::shared_ptr<LobbyController> programLobby(const ILobbyController& lobby) {
    // Compares addresses as interface pointers, so the same object matches whatever the layout of
    // the concrete class. If lobby A is registered and the controller passes A, A comes back; if
    // it passes B, or A has already been destroyed, the result is null and the caller skips its
    // step.
    auto made = Application::registry().lobby.lock();
    return made && static_cast<const ILobbyController*>(made.get()) == &lobby ? made : nullptr;
}

// The broadcaster's part of the meeting controller: made and started up with it, started and stopped with each
// meeting, shut down at its clean-up.
void meetingBroadcaster(MeetingController::Environment& e) {
    // Fills the broadcaster entries of the environment in place. The entries receive the
    // broadcaster as a reference instead of capturing one, so they hold no state and work for
    // whichever broadcaster create() returned.
    auto& b = e.broadcaster;
    b.create = [] { return std::make_shared<BroadcasterController>(); };
    b.startup = [](BroadcasterController& broadcaster) { broadcaster.startup(); };
    b.shutdown = [](BroadcasterController& broadcaster) { broadcaster.shutdown(); };
    b.start = [](BroadcasterController& broadcaster) { broadcaster.start(); };
    b.stop = [](BroadcasterController& broadcaster) { broadcaster.stop(); };
    // The player state reaches the meeting controller as an int, so the numeric values of
    // BroadcasterState matter to whoever reads the slot. The returned connection is the means to
    // stop listening.
    b.connectPlayerState = [](BroadcasterController& broadcaster, std::function<void(int)> slot) {
        return broadcaster.playerStateChanged.connect(
            [slot = std::move(slot)](rz::types::BroadcasterState state) { slot(static_cast<int>(state)); });
    };
    // Either a duration or a page is enough. A duration of 0 with one page counts as content, as
    // does a duration of 5 without pages; a duration of 0 and no pages doesn't.
    b.currentHasContent = [](BroadcasterController& broadcaster) {
        const auto& current = broadcaster.current();
        return current.duration > 0 || !current.pages.empty();
    };
}

}  // namespace

// Over the account, the screen controller, the analytics, the meeting SDK, the conference, the lobby and the
// broadcaster.
MeetingController::Environment programMeetingEnvironment() {
    // Called by the factory that wireMeeting installs, as the meeting controller is made. It
    // starts from an empty environment, so an entry not assigned here or in the two helpers below
    // keeps its default.
    MeetingController::Environment e;
    e.createLobby = makeLobby;
    e.hasPostMeetingPopup = [] {
        auto screen = Screen::getScreen();
        return screen && screen->getPostMeetingPopup() != nullptr;
    };
    // The interface doesn't carry this step, so the concrete lobby is found through programLobby
    // first. For a lobby that this wiring didn't make, or one already gone, the call does nothing;
    // cleanupLobby works the same way.
    e.initializeLobby = [](ILobbyController& lobby, std::shared_ptr<web::Subscription> subscription, bool host,
                           const std::string& pin) {
        if (auto made = programLobby(lobby)) made->initialize(std::move(subscription), host, pin);
    };
    e.cleanupLobby = [](ILobbyController& lobby) {
        if (auto made = programLobby(lobby)) made->cleanup();
    };
    e.account = [] { return Controllers::getAccount(); };
    // No services are passed in here: wireMeeting installs the conference's through
    // setConferenceServices, in the same run that installs this factory.
    e.createConference = [](IMeetingControl* control, bool host,
                            const ConferenceStartInput& input) -> std::shared_ptr<IMeeting> {
        return std::make_shared<Conference>(control, host, input);
    };
    e.createSoftPhoneCall = [](IMeetingControl* control,
                               std::shared_ptr<Phone::Call> call) -> std::shared_ptr<IMeeting> {
        // Starts from the default in-call services and replaces only the modal box, so the
        // remaining controls keep their defaults. The replacement must be in place before the
        // struct is moved into the call.
        auto controls = Phone::InCallServices::defaults();
        controls.showModalBox = [](const std::string& title, const std::string& text) {
            if (auto screen = Screen::getScreen())
                screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::ok, {}, 0));
        };
        return std::make_shared<SoftPhoneCall>(control, std::move(call), nullptr, std::move(controls));
    };
    e.teamChatConnected = [] { return Controllers::programTeamChatConnected(); };
    e.meetingChatType = [] { return Controllers::programMeetingChatType(); };
    e.connectChatMembers = [](std::function<void()> slot) {
        return Controllers::connectProgramChatMembers(std::move(slot));
    };
    e.acceptChatCall = [](const std::string& chatId, bool audio, bool video) {
        Controllers::programAcceptChatCall(chatId, audio, video);
    };
    e.startTeamChatCall = [](const std::string& chatId, bool audio, bool video) {
        Controllers::programStartChatCall(chatId, audio, video);
    };
    // A chat's call, placed or joined through the team chat, runs as a chat call.
    e.createChatCall = [](IMeetingControl* control, Team::TeamChat* chat, bool skipLobby,
                          bool startVideo) -> std::shared_ptr<IMeeting> {
        return std::make_shared<ChatCall>(control, chat, skipLobby, startVideo);
    };
    // Both helpers write into e by reference. An entry assigned twice keeps the later value, so
    // their position matters if one of them is ever made to set something that is also set here.
    readAttendeesFromConference(e);
    meetingBroadcaster(e);
    e.createDialout = [](bool host, std::shared_ptr<web::Subscription> subscription) {
        return std::make_shared<DialoutController>(host, std::move(subscription));
    };
    e.stopDialout = [](DialoutController& dialout) { dialout.stop(); };
    e.closeIncomingCall = [] {
        if (auto screen = Screen::getScreen()) screen->closeIncomingCall();
    };
    e.confirmWithTitle = [](const std::string& text, const std::string& title,
                            std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen()) screen->confirmWithTitle(text, title, std::move(answer));
    };
    // Hands the caller's flag on, where the cancel entries of the conference and screen sharing
    // services pass true.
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
    // Goes to the home screen, found through the registry's weak reference. If that screen is gone
    // the join request is dropped.
    e.joinWithCredentials = [](const JoinCredentials& credentials, std::optional<MeetingStartRequest> request) {
        if (auto home = programHomeScreen()) home->joinWithCredentials(credentials, std::move(request));
    };
    e.logout = [] {
        if (auto home = programHomeScreen()) home->logout();
    };
    e.closeApplication = [](bool first, bool restart) { Application::app().close(first, restart); };
    e.videoViewMode = programViewMode;
    e.trackInMeetingEvent = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    // The call the user hopped to once the softphone call before it has ended.
    e.startPhoneCall = [](const std::string& number) {
        if (auto* phone = Phone::getPhone()) phone->startCall(number);
    };
    // Follows the chain from session to VoIP feature and sends nothing if either is missing, so
    // keys pressed as a call ends are harmless.
    e.sendDTMF = [](const std::string& digits) {
        auto session = RURevodore::instance().session();
        auto* voip = session ? session->voip() : nullptr;
        if (voip) voip->sendDTMFCommand(digits);
    };
    return e;
}

// The current conference's controllers, the meeting controller's dial-out, the stored audio choice and the screen's
// settings.
LobbyController::Env programLobbyEnvironment() {
    // The accessors return null when their controller doesn't exist, as can happen before a
    // conference is under way, so the lobby has to test what it gets at each use.
    LobbyController::Env env;
    env.meetingController = [] { return getMeetingController(); };
    env.audioController = [] { return getAudioController(); };
    env.videoController = [] { return Video::getVideoController(); };
    env.videoCallController = [] { return getVideoCallController(); };
    env.videoDevices = [] { return Video::getVideoDevicesController(); };
    env.dialout = []() -> std::shared_ptr<IDialoutController> {
        const auto meetings = getMeetingController();
        return meetings ? meetings->getDialoutController() : nullptr;
    };
    // The result is empty both when there is no dial-out and when the dial-out has no number to
    // give; the two cases look alike to the lobby.
    env.dialoutCallFrom = []() -> boost::optional<web::Number> {
        const auto meetings = getMeetingController();
        const auto dialout = meetings ? meetings->getDialoutController() : nullptr;
        return dialout ? dialout->getCallFrom() : boost::none;
    };
    env.adhoc = [] { return Controllers::getAdhoc(); };
    env.attendeeManager = []() -> std::shared_ptr<Attendee::IAttendeeManager> {
        return Attendee::getAttendeeManager();
    };
    env.audioOption = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().audio_method.audio_option : std::string();
    };
    // Writes the choice and saves it in one step, so it is still there for audioOption to read
    // next time. Without a preferences controller the choice is dropped, and audioOption gives an
    // empty string.
    env.setAudioOption = [](const std::string& option) {
        if (const auto preferences = Controllers::getPreferencesController()) {
            preferences->prefs().audio_method.audio_option = option;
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
    return env;
}

AudioController::Env programAudioEnvironment() {
    // Built anew for each audio controller. Nothing is captured, so the environment holds no
    // meeting, lobby or dial-out alive.
    AudioController::Env env;
    // The SDK holder's session: without it the computer-audio call never starts.
    env.session = []() -> std::shared_ptr<AudioSession> { return SdkAudioSession::current(); };
    env.meetingController = [] { return getMeetingController(); };
    env.lobby = []() -> std::shared_ptr<ILobbyController> {
        const auto meetings = getMeetingController();
        return meetings ? meetings->getLobby() : nullptr;
    };
    env.attendeeManager = []() -> std::shared_ptr<Attendee::IAttendeeManager> {
        return Attendee::getAttendeeManager();
    };
    // The dial-out the meeting controller holds when the audio controller starts: the meeting's own.
    env.dialoutProgress = [] {
        const auto meetings = getMeetingController();
        const auto dialout = meetings ? meetings->getDialoutController() : nullptr;
        return dialout && dialout->getState().dialout_progress;
    };
    // The listener attaches to the dial-out held at the time of the call. If the meeting
    // controller later holds a different one, this connection still belongs to the first. With no
    // dial-out the connection is an unconnected one.
    env.connectDialoutChanged = [](std::function<void()> slot) {
        const auto meetings = getMeetingController();
        const auto dialout = meetings ? meetings->getDialoutController() : nullptr;
        return dialout ? dialout->stateChanged.connect(std::move(slot)) : boost::signals2::connection();
    };
    // Like the screen recording and camera checks, this may open a dialog when the permission is
    // missing, so it belongs where the user has just asked for the microphone.
    env.microphonePermission = [] {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Microphone, {}, true);
    };
    // Off unless the preferences can be read and say it is on.
    env.temporaryUnmuteEnabled = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences && preferences->prefs().audio.temp_unmute_enabled;
    };
    env.trackEnterMeeting = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackEnterMeetingEvent(action, label);
    };
    env.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    // Takes the notification as an rvalue and moves it on, so the caller's object must not be used
    // afterwards.
    env.showNotification = [](Notifications::Notification&& notification) {
        Notifications::getNotifications()->show(std::move(notification));
    };
    env.applyDevices = [] {
        if (const auto devices = Audio::getAudioDevicesController()) devices->applyDevices();
    };
    env.applyCustomVolume = [] {
        if (const auto devices = Audio::getAudioDevicesController()) devices->applyCustomVolume();
    };
    return env;
}

const std::vector<Application::WaitingMember>& meetingControllerWaiting() {
    // Empty: nothing is listed as waiting for the meeting controller. A function-level static is
    // built once, on first use, and lives until the program ends, so the returned reference stays
    // good.
    static const std::vector<Application::WaitingMember> waiting;
    return waiting;
}

const std::vector<Application::WaitingMember>& lobbyControllerWaiting() {
    // Each entry pairs the name of an environment member with the reason it is left unset.
    // programLobbyEnvironment indeed assigns no events; if that changes, the entry here has to go
    // too.
    static const std::vector<Application::WaitingMember> waiting = {
        {"events", "none: null is the process's adaptors"},
    };
    return waiting;
}

const std::vector<Application::WaitingMember>& audioControllerWaiting() {
    // The same arrangement for programAudioEnvironment, which leaves events unset as well. The
    // list is kept by hand, so it must be updated along with that function.
    static const std::vector<Application::WaitingMember> waiting = {
        {"events", "none: null is the process's adaptors"},
    };
    return waiting;
}

namespace {

VideoCallServices videoCallServices() {
    // These become the defaults that wireMeeting hands to setVideoCallDefaults. As elsewhere, a
    // missing controller gives null, false or an empty string rather than an error.
    VideoCallServices s;
    s.video = []() -> rz::meeting::MeetingVideoFeature* {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->video() : nullptr;
    };
    s.devices = [] { return Video::getVideoDevicesController(); };
    s.useVirtualBackground = [] {
        if (const auto background = Video::getVirtualBackgroundController()) background->UIUseVirtualBackground();
    };
    s.virtualBackgroundError = []() -> std::string {
        const auto background = Video::getVirtualBackgroundController();
        return background ? background->errorMessage() : std::string();
    };
    // Subscribes to the error signal of the video add-on that exists now. Without one the
    // connection is unconnected, so no errors arrive.
    s.connectAddonError = [](std::function<void(int)> slot) -> boost::signals2::connection {
        const auto addon = Video::getVideoAddonController();
        return addon ? addon->signals().error.connect(std::move(slot)) : boost::signals2::connection();
    };
    s.checkCameraPermission = [] {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Camera, nullptr, true);
    };
    // Points into the controller's own preferences, so a write through it changes the program's
    // settings directly. The pointer must not outlive the preferences controller, and it is null
    // when there is none.
    s.preferences = []() -> Application::Preferences* {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? &preferences->prefs() : nullptr;
    };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.trackEnterMeeting = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackEnterMeetingEvent(action, label);
    };
    // False also when there is no meeting controller or no lobby, so a true result means a lobby
    // exists and is on show.
    s.lobbyShown = [] {
        const auto meeting = getMeetingController();
        const auto lobby = meeting ? meeting->getLobby() : nullptr;
        return lobby && lobby->isShown();
    };
    s.settingsShown = [] {
        const auto screen = Screen::getScreen();
        return screen && screen->getState().settingsShown;
    };
    s.showFreeAudioPlanUpgradePopup = [] {
        if (auto screen = Screen::getScreen()) screen->showFreeAudioPlanUpgradePopup();
    };
    s.showBox = [](const std::string& text, const std::string& title) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::ok, nullptr, 0));
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    return s;
}

// The attendee rows' view of the current conference's screen sharing.
class SharingPresenterControl final : public Attendee::IPresenterControl {
public:
    // Shares ownership of the controller and uses it without null tests, so it must be given a
    // real one; attendeeStage sees to that. Holding this object keeps that conference's screen
    // sharing alive, so it should be dropped after use.
    explicit SharingPresenterControl(std::shared_ptr<ScreenSharingController> sharing)
        : m_sharing(std::move(sharing)) {}

    int getPresentingMode() const override {
        // The check stands in each method of this class because the rows may call any of them
        // directly. It states the rule that screen sharing is touched from the main thread alone.
        CVN_DCHECK_MAIN_THREAD();
        return static_cast<int>(m_sharing->getState().mode);
    }
    bool isPresenting() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_sharing->isPresenting();
    }
    rz::types::SessionId getDirector() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_sharing->getDirector();
    }
    rz::types::SessionId getPresenter(int room) const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_sharing->getPresenter(room);
    }
    void promotePresenter(rz::types::SessionId id, bool control) override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->promotePresenter(id, control);
    }
    void cancelPromotePresenter() override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->cancelPromotePresenter();
    }
    void stopPresenting() override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->stopPresenting();
    }
    void stopRemotePresenting() override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->stopRemotePresenting();
    }
    void showSi2s() override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->showSi2s();
    }
    void promoteControl(rz::types::SessionId id) override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->promoteControl(id);
    }
    void requestControl(rz::types::SessionId id) override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->requestControl(id);
    }
    void stopControl(rz::types::SessionId id) override {
        CVN_DCHECK_MAIN_THREAD();
        m_sharing->stopControl(id);
    }

private:
    std::shared_ptr<ScreenSharingController> m_sharing;
};

// The attendee rows' view of the current conference's video stage.
class VideoPresenterLock final : public Attendee::IPresenterLock {
public:
    // Built on the same terms as SharingPresenterControl: a non-null controller, shared ownership,
    // and calls from the main thread.
    explicit VideoPresenterLock(std::shared_ptr<Video::VideoController> video) : m_video(std::move(video)) {}

    bool isPresenterLocked(rz::types::SessionId id) const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_video->isPresenterLocked(id);
    }
    void toggleLock(rz::types::SessionId id) override {
        CVN_DCHECK_MAIN_THREAD();
        m_video->toggleLock(id);
    }
    bool viewModeSupportsPresenterLock() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_video->viewModeSupportsPresenterLock();
    }

private:
    std::shared_ptr<Video::VideoController> m_video;
};

// The attendee rows reach the current conference's screen sharing and video stage; none outside a conference.
Attendee::AttendeeStage attendeeStage() {
    // Both entries return a fresh adapter per call, or null when the current conference has no
    // such controller. The pointer test comes before the move, so the controller is still there to
    // be tested.
    Attendee::AttendeeStage stage;
    stage.screenSharing = []() -> std::shared_ptr<Attendee::IPresenterControl> {
        auto sharing = getScreenSharingController();
        return sharing ? std::make_shared<SharingPresenterControl>(std::move(sharing)) : nullptr;
    };
    stage.video = []() -> std::shared_ptr<Attendee::IPresenterLock> {
        auto video = Video::getVideoController();
        return video ? std::make_shared<VideoPresenterLock>(std::move(video)) : nullptr;
    };
    return stage;
}

}  // namespace

void wireMeeting(Application::WiringContext& context) {
    // When the context doesn't ask for its own meeting, the three environment entries are left as
    // they were. The services further down are installed in either case.
    if (context.ownMeeting) {
        context.env.createMeeting = []() -> std::shared_ptr<IMeetingController> {
            // The concrete controller goes into the registry as a weak reference and out through
            // the interface, which leaves ownership with the caller. The two entries below need
            // that reference, so createMeeting has to run first; once the controller is destroyed
            // they do nothing.
            auto controller = std::make_shared<MeetingController>(programMeetingEnvironment());
            Application::registry().meeting = controller;
            return controller;
        };
        context.env.initializeMeeting = [] {
            if (auto controller = Application::registry().meeting.lock()) controller->initialize();
        };
        context.env.cleanupMeeting = [] {
            if (auto controller = Application::registry().meeting.lock()) controller->cleanup();
        };
    }
    // From here on the calls set process-wide services, and a second run replaces those of the
    // first. resetMeetingWiring clears the same set, so a setter added here needs its counterpart
    // there.
    setConferenceServices(conferenceServices());
    setVideoCallDefaults(videoCallServices());
    setChatCallServices(chatCallServices());
    setPostMeetingPopupServices(postMeetingPopupServices());
    Attendee::setAttendeeStage(attendeeStage());
    // With no main window the dialog counts as answered at once. With one, whichever button is
    // pressed leads to the same callback, as the answer's text is ignored. The room number travels
    // as the box's object id, where shownRoom finds it again.
    Attendee::setRoomDialogPresenter([](int room, std::function<void()> answered) {
        auto screen = Screen::getScreen();
        if (!screen) {
            answered();
            return;
        }
        screen->showModalBox(Screen::ModalBox(
            Screen::ModalBox::manage_room, [answered = std::move(answered)](const std::string&) { answered(); },
            static_cast<uint32_t>(room)));
    });
    Attendee::RoomBoxes boxes;
    boxes.showTimer = [](int room) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(Screen::ModalBox::room_timer, static_cast<uint32_t>(room)));
    };
    boxes.shownRoom = []() -> std::optional<int> {
        const auto screen = Screen::getScreen();
        // The two branches have different types, so the result is a temporary copy of the
        // optional; binding it to a const reference keeps that copy alive to the end of the
        // lambda.
        const auto& box = screen ? screen->getState().modalBox : std::nullopt;
        // Other boxes have an object id too, so the type is tested before the id is read as a
        // room. A timer box for room 3 gives 3, while the invitation box, made with id 0, gives no
        // room instead of room 0.
        if (!box || (box->type != Screen::ModalBox::room_timer && box->type != Screen::ModalBox::manage_room))
            return std::nullopt;
        return static_cast<int>(box->object_id);
    };
    boxes.cancel = [] {
        if (auto screen = Screen::getScreen()) screen->cancelModal(true);
    };
    Attendee::setRoomBoxes(std::move(boxes));
    SecurityCodeScreen securityCode;
    securityCode.show = [](bool progress, bool error) {
        if (auto screen = Screen::getScreen()) screen->showSecurityCode(Screen::SecurityCode{progress, error});
    };
    securityCode.hide = [] {
        if (auto screen = Screen::getScreen()) screen->hideSecurityCode();
    };
    setSecurityCodeScreen(std::move(securityCode));
    // The drawing surface's behaviours are linked with the whiteboard they act on.
    (void)&sciter::whiteboard_factory_instance;
    (void)&sciter::image_provider_factory_instance;
    // Goes from the screen sharing controller to its whiteboard interface and then to the concrete
    // drawing board. A page element may exist without a conference, so a gap anywhere ends in
    // null.
    setWhiteboardBehaviourLookup([]() -> std::shared_ptr<WhiteboardController> {
        const auto sharing = getScreenSharingController();
        const auto board = sharing ? sharing->getWhiteboardController() : nullptr;
        return board ? board->drawingBoard() : nullptr;
    });
    // Wraps the director of the current screen sharing at each lookup. remoteControlOf turns a
    // null director into a null result, so no test is needed here.
    setRemoteControlBehaviourLookup([]() -> std::shared_ptr<RemoteControlInput> {
        const auto sharing = getScreenSharingController();
        return sharing ? remoteControlOf(sharing->getDirectorController()) : nullptr;
    });
}

namespace {

// The surface's kinds, buttons and modifier bits are those the director's sends take.
class DirectorRemoteControl final : public RemoteControlInput {
public:
    // Shares ownership of the director and expects it to be non-null; remoteControlOf is the place
    // that makes sure of it.
    explicit DirectorRemoteControl(std::shared_ptr<Director::DirectorController> director)
        : m_director(std::move(director)) {}

    bool directing() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_director->getState().mode == Director::DirectorController::Mode::Director;
    }
    // The handler is attached to the director and not to this adapter, so the connection goes on
    // after the adapter is dropped and has to be disconnected by whoever holds it.
    boost::signals2::connection connectChanged(std::function<void()> handler) override {
        CVN_DCHECK_MAIN_THREAD();
        return m_director->connectStateChanged(std::move(handler));
    }
    void sendMouseEvent(int32_t kind, int32_t button, int32_t clicks, int32_t x, int32_t y,
                        int32_t modifiers) override {
        CVN_DCHECK_MAIN_THREAD();
        // The kind is about to be cast to an enum, so numbers outside kMove to kDrag are dropped
        // first: kDrag + 1 sends nothing. This relies on the surface's constants being contiguous
        // and matching the values of MouseEvent. The button, clicks and position are passed on
        // unchecked.
        if (kind < kMove || kind > kDrag) return;
        m_director->sendMouseEvent(Director::DirectorController::MouseEvent(kind), button, clicks, x, y, modifiers);
    }
    void sendWheelEvent(int32_t dx, int32_t dy, int32_t modifiers) override {
        CVN_DCHECK_MAIN_THREAD();
        m_director->sendWheelEvent(dx, dy, modifiers);
    }
    void sendKeyEvent(const std::string& text, int32_t keyCode, bool down, bool repeat, int32_t modifiers) override {
        CVN_DCHECK_MAIN_THREAD();
        m_director->sendKeyEvent(text, keyCode, down, repeat, modifiers);
    }

private:
    std::shared_ptr<Director::DirectorController> m_director;
};

}  // namespace

// Null in, null out, so callers can pass on whatever the sharing controller returned. A new
// adapter is made per call, and several of them may refer to one director.
std::shared_ptr<RemoteControlInput> remoteControlOf(std::shared_ptr<Director::DirectorController> director) {
    CVN_DCHECK_MAIN_THREAD();
    if (!director) return nullptr;
    return std::make_shared<DirectorRemoteControl>(std::move(director));
}

// Replaces what wireMeeting installed with empty values, which releases whatever the lambdas had
// captured. It doesn't touch the context's environment or the registry, so a meeting controller
// that is still alive can go on to be cleaned up.
void resetMeetingWiring() {
    Attendee::setAttendeeStage({});
    Attendee::setRoomDialogPresenter({});
    Attendee::setRoomBoxes({});
    setConferenceServices({});
    setVideoCallDefaults({});
    setChatCallServices({});
    setPostMeetingPopupServices({});
    setSecurityCodeScreen({});
    setWhiteboardBehaviourLookup({});
    setRemoteControlBehaviourLookup({});
}

}  // namespace Meeting
