/*
 * Tests ScreenController with its surroundings replaced by a ScreenServices full of lambdas. Most
 * of them read the fixture's fields at the moment the controller calls them, or write what it
 * asked for to a log. A test therefore sets flags first, then fires a signal or calls the
 * controller, and last compares getState(), the log and the events sent to the fake UI host.
 * Reading the log with take() or the events with announcements() empties them, so the order of
 * these reads decides what a later check sees.
 */
#include "Screen/ScreenController.h"

#include "Composition/Composition.h"

#include "async/TaskList.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Screen {
namespace {

// Calls of the neighbours, in order.
struct Calls {
    void record(const std::string& text) { lines.push_back(text); }
    // Hands the lines over and leaves the log empty, so two calls in a row give the lines and then
    // nothing.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    void clear() { lines.clear(); }
    std::vector<std::string> lines;
};

// A meeting controller whose state is set by the test and whose stop requests are kept instead of
// carried out. Its connect functions return empty connections; meeting changes reach the
// controller under test through the fixture's meetingSignal.
class FakeMeeting final : public Meeting::IMeetingController {
public:
    Meeting::MeetingState getMeetingState() override { return state; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    Meeting::IConference* getConference() override { return nullptr; }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    // Accepts the request but leaves state as it is, so a test that wants Stopping has to set it
    // by hand.
    bool stop(Meeting::StopMeeting request) override {
        stops.push_back(request);
        return true;
    }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return nullptr; }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }

    Meeting::MeetingState state = Meeting::Idle;
    std::vector<Meeting::StopMeeting> stops;
};

// Writes the calls it gets to the fixture's log and answers the two questions from plain fields.
// It holds the log by reference, so the log must outlive it.
class FakeHome final : public IHomeScreen {
public:
    explicit FakeHome(Calls& log) : m_log(log) {}
    void initialize() override { m_log.record("home.initialize"); }
    void start() override { m_log.record("home.start"); }
    void stop() override { m_log.record("home.stop"); }
    void showScreen(bool shown) override { m_log.record(std::string("home.showScreen ") + (shown ? "1" : "0")); }
    void home() override { m_log.record("home.home"); }
    bool isSidebarShown() override { return sidebar; }
    void hostMeeting() override { m_log.record("home.hostMeeting"); }
    void joinMeeting() override { m_log.record("home.joinMeeting"); }
    bool isStartView() override { return startView; }
    void showEnterConferenceError(const Meeting::StartResultInfo& info) override {
        // The result is logged as its number, so the expected lines in the failed-start test
        // depend on the numeric values of StartResult.
        m_log.record("home.showEnterConferenceError " + std::to_string(int(info.result)));
    }
    bool sidebar = false;
    bool startView = true;

private:
    Calls& m_log;
};

// The controller is declared last and reset first, because its services capture this and use the
// signals, flags and logs declared above it.
class ScreenControllerTest : public ::testing::Test {
public:
    ScreenControllerTest() {
        // The fake host is registered before the controller is built, so the registry and
        // services.host lead to the same object from the beginning.
        uiHost = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
        registry.set(&Application::Registry::uiHost, uiHost);
        screen = std::make_shared<ScreenController>(makeServices());
        screen->initialize();
        // Drops what construction and initialize() logged, so a test starts with an empty log.
        log.clear();
    }
    // Builds a new set of services around the same fixture fields. Tests that need a fresh
    // controller, or one more service, call it again, and that controller then uses the same
    // signals and flags. mainWindowReopenable stays unset here.
    ScreenServices makeServices() {
        ScreenServices s;
        s.host = [this] { return uiHost.get(); };
        s.meeting = [this] { return &meetingCtl; };
        s.meetingFlags = [this] { return meetingFlags; };
        s.connectMeeting = [this](const ScreenServices::Slot& slot) { return meetingSignal.connect(slot); };
        s.account = [this] { return accountFlags; };
        s.connectAccount = [this](const ScreenServices::Slot& slot) { return accountSignal.connect(slot); };
        s.phone = [this] { return phoneFlags; };
        s.connectPhone = [this](const ScreenServices::Slot& slot) { return phoneSignal.connect(slot); };
        s.connectIncomingCall = [this](const ScreenServices::Slot& slot) { return incomingCallSignal.connect(slot); };
        // When nothing is observed an empty connection comes back, which lets a test tell a
        // connection that was kept from one that was replaced.
        s.connectSpaceChanged = [this](const ScreenServices::Slot& slot) {
            return spacesObserved ? spaceSignal.connect(slot) : boost::signals2::connection();
        };
        s.connectAudio = [this](const ScreenServices::Slot& slot) {
            return hasConference ? audioSignal.connect(slot) : boost::signals2::connection();
        };
        s.voiceConnected = [this] { return voiceConnected; };
        s.setDialpadShortcut = [this](bool on) { log.record(std::string("shortcuts.dialpad ") + (on ? "1" : "0")); };
        s.stopPlayRingingSound = [this] { log.record("phone.stopPlayRingingSound"); };
        s.showPhoneScreen = [this](bool shown) { log.record(std::string("phone.showScreen ") + (shown ? "1" : "0")); };
        // The returned pointer owns the home screen. homeCtl is only a borrowed view of it and
        // moves on to the newest one when another controller asks for its own.
        s.createHomeScreen = [this] {
            auto h = std::make_shared<FakeHome>(log);
            homeCtl = h.get();
            return h;
        };
        s.showSettingsPanel = [this](int panel) { log.record("settings.show " + std::to_string(panel)); };
        s.closeReportIssue = [this] { log.record("reportIssue.close"); };
        s.isExiting = [this] { return exiting; };
        // The two arguments are logged as digits: closeApplication(true, false) gives "app.close
        // 10".
        s.closeApplication = [this](bool a, bool b) {
            log.record(std::string("app.close ") + (a ? "1" : "0") + (b ? "1" : "0"));
        };
        s.version = [] { return std::string("1.2.3"); };
        s.openURL = [this](const std::string& url) { log.record("openURL " + url); };
        s.trackAppInitiation = [this](const std::string& action) { log.record("track " + action); };
        s.trackPurchase = [this](const std::string& action, const std::string& label) {
            log.record("purchase " + action + "|" + label);
        };
        s.selfIsHost = [this] { return selfHost; };
        s.webURL = [](const std::string& path) { return "https://site.test" + path; };
        s.hasUpdate = [this] { return updateAvailable; };
        s.startUpdate = [this](const std::vector<std::string>& args) {
            log.record("updater.update " + std::to_string(args.size()));
        };
        s.connectInstallerLoaded = [this](const std::function<void(bool)>& slot) {
            return installerLoaded.connect(slot);
        };
        s.connectInstallerLaunchError = [this](const ScreenServices::Slot& slot) {
            return installerLaunchError.connect(slot);
        };
        // Only stores the work. Nothing runs until the test calls the stored function, so the
        // delay can be checked without time passing.
        s.defer = [this](int ms, std::function<void()> fn) {
            log.record("defer " + std::to_string(ms));
            deferred.push_back(std::move(fn));
        };
        return s;
    }
    ~ScreenControllerTest() override {
        // The controller goes first, while the fixture's fields and the application state that
        // resetForTesting() drops still exist.
        screen.reset();
        Application::resetForTesting();
    }

    // "screen-change" events sent to the pages since the last call.
    int announcements() {
        const int n = int(std::count_if(uiHost->events.begin(), uiHost->events.end(),
                                        [](const auto& e) { return e.first == "screen-change"; }));
        // Empties the whole list, other event names included, so an event such as
        // screen-si2s-change has to be counted before this runs.
        uiHost->events.clear();
        return n;
    }
    // Stores flags and state before firing, because the slot takes no arguments and has to read
    // both back through the services.
    void meetingChanges(ScreenServices::MeetingFlags flags, Meeting::MeetingState state) {
        meetingFlags = flags;
        meetingCtl.state = state;
        meetingSignal();
    }
    ScreenController::ScreenId current() const { return screen->getState().currentScreen; }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog hostLog;
    Calls log;
    std::shared_ptr<cvn::testing::FakeUIHost> uiHost;
    cvn::testing::ScopedRegistry registry;
    FakeMeeting meetingCtl;
    FakeHome* homeCtl = nullptr;
    ScreenServices::MeetingFlags meetingFlags;
    ScreenServices::AccountFlags accountFlags;
    ScreenServices::PhoneFlags phoneFlags;
    boost::signals2::signal<void()> meetingSignal, accountSignal, phoneSignal, spaceSignal, incomingCallSignal;
    // The conference has a desktop-switch observer.
    bool spacesObserved = true;
    // The meeting has a conference whose audio can be observed, and the user's voice is connected.
    boost::signals2::signal<void()> audioSignal;
    bool hasConference = true;
    bool voiceConnected = false;
    bool exiting = false;
    bool selfHost = false;
    bool updateAvailable = false;
    boost::signals2::signal<void(bool)> installerLoaded;
    boost::signals2::signal<void()> installerLaunchError;
    std::vector<std::function<void()>> deferred;
    std::shared_ptr<ScreenController> screen;
};

TEST_F(ScreenControllerTest, GoToScreenAnnouncesChangesAndTheCurrentHomeReturnsToItsStart) {
    EXPECT_TRUE(screen->getState().sidebarShown);  // before the first change, whatever the home screen says
    // Asking for home right after initialize() reaches the home screen as home() and is announced,
    // whereas the repeated contacts below is not.
    screen->goToScreen(ScreenController::home);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"home.home"}));
    EXPECT_EQ(announcements(), 1);

    screen->goToScreen(ScreenController::contacts);
    EXPECT_EQ(announcements(), 1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"home.showScreen 0"}));
    screen->goToScreen(ScreenController::contacts);
    EXPECT_EQ(announcements(), 0);
    // The phone screen hears that it is entered and left, once each.
    screen->goToScreen(ScreenController::phone);
    screen->goToScreen(ScreenController::phone);
    screen->goToScreen(ScreenController::messages);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"phone.showScreen 1", "phone.showScreen 0"}));

    struct Row {
        ScreenController::ScreenId id;
        bool homeSays, sidebar;
    };
    // Outside home, homeSays is the opposite of the expected value, so a controller that just
    // copied the home screen's answer would fail those rows.
    for (const Row& r :
         {Row{ScreenController::home, true, true}, Row{ScreenController::home, false, false},
          Row{ScreenController::phone, false, true}, Row{ScreenController::messages, false, true},
          Row{ScreenController::meeting, true, false}, Row{ScreenController::update, true, false},
          Row{ScreenController::progress, true, false}, Row{ScreenController::contact_unavailable, true, false}}) {
        SCOPED_TRACE(int(r.id));
        // Contacts comes first so that the next call is a real change of screen in each row; the
        // two home rows would otherwise follow each other directly.
        screen->goToScreen(ScreenController::contacts);
        homeCtl->sidebar = r.homeSays;
        screen->goToScreen(r.id);
        EXPECT_EQ(screen->getState().sidebarShown, r.sidebar);
    }
}

TEST_F(ScreenControllerTest, MeetingScreenFollowsTheMeetingAndReturnsToTheScreenBefore) {
    using F = ScreenServices::MeetingFlags;
    screen->goToScreen(ScreenController::contacts);
    announcements();

    // The flags are given by position. Going by the steps here, the first is set in a running
    // meeting and the second while joining; the third comes with the lobby, the fourth with a chat
    // call and the fifth with a re-join.
    meetingChanges(F{true, false, false, false, false, 0}, Meeting::InMeeting);
    EXPECT_EQ(current(), ScreenController::meeting);
    EXPECT_EQ(announcements(), 1);
    // A re-join shows progress and keeps the screen remembered before it.
    meetingChanges(F{false, true, false, false, true, 0}, Meeting::Starting);
    EXPECT_EQ(current(), ScreenController::progress);
    meetingChanges(F{true, false, false, false, false, 0}, Meeting::InMeeting);
    EXPECT_EQ(current(), ScreenController::meeting);
    // The remembered screen is still contacts. Had the way from meeting over progress back to
    // meeting overwritten it, this would end on one of those two.
    meetingChanges(F{}, Meeting::Idle);
    EXPECT_EQ(current(), ScreenController::contacts);

    // Joining with the lobby, or a chat call being joined, already shows the meeting.
    meetingChanges(F{false, true, true, false, false, 0}, Meeting::Starting);
    EXPECT_EQ(current(), ScreenController::meeting);
    // Ends the meeting so that the chat call starts from contacts. Without this the meeting screen
    // would still be up and the next check would prove nothing.
    meetingChanges(F{}, Meeting::Idle);
    meetingChanges(F{false, true, false, true, false, 0}, Meeting::Starting);
    EXPECT_EQ(current(), ScreenController::meeting);
    meetingChanges(F{}, Meeting::Idle);
    // A plain join without lobby leaves the screen; a softphone meeting shows the phone.
    meetingChanges(F{false, true, false, false, false, 0}, Meeting::Starting);
    EXPECT_EQ(current(), ScreenController::contacts);
    // Only the last flag differs from the running meeting at the top: 0 led to the meeting screen,
    // 2 leads to the phone.
    meetingChanges(F{true, false, false, false, false, 2}, Meeting::InMeeting);
    EXPECT_EQ(current(), ScreenController::phone);
    // A meeting that ends while another screen shows leaves that screen.
    meetingChanges(F{}, Meeting::Idle);
    EXPECT_EQ(current(), ScreenController::phone);
}

// In a meeting the screen hears the desktop switches: away from the main window's desktop a proxy window stands in
// for it, back on it (or once no meeting runs) the proxy goes.
TEST_F(ScreenControllerTest, DesktopSwitchesInAMeetingShowAndCloseTheProxyWindow) {
    using F = ScreenServices::MeetingFlags;
    // The host's proxy-window calls since the last look.
    size_t seen = 0;
    // Reads the whole host log but returns just the proxy-window calls added since the last look.
    // seen moves past the other calls too, so they are not looked at again.
    auto newCalls = [&] {
        const auto all = hostLog.calls();
        std::vector<std::string> fresh;
        // Taking the smaller value keeps the start inside the log, should the log have become
        // shorter since the last look.
        for (size_t i = std::min(seen, all.size()); i < all.size(); ++i)
            if (all[i].find("ProxyWindow") != std::string::npos) fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    };
    newCalls();
    spaceSignal();
    EXPECT_TRUE(newCalls().empty()) << "outside a meeting nothing listens";

    meetingChanges(F{true, false, false, false, false, 0}, Meeting::InMeeting);
    // A second state change in the meeting replaces the connection rather than adding one.
    meetingChanges(F{true, false, false, false, false, 0}, Meeting::InMeeting);
    announcements();
    newCalls();
    struct Case {
        const char* what;
        bool onActiveSpace;
        Meeting::MeetingState state;
        const char* call;
        bool proxyShown;
    };
    // The rows run one after another on the same controller, so show and close alternate. Stopping
    // still counts as a meeting; with Idle the proxy closes even though the main window is on
    // another desktop.
    const Case cases[] = {
        {"switched away", false, Meeting::InMeeting, "uihost.showProxyWindow", true},
        {"back", true, Meeting::InMeeting, "uihost.closeProxyWindow", false},
        {"away while the meeting stops", false, Meeting::Stopping, "uihost.showProxyWindow", true},
        {"away, meeting gone", false, Meeting::Idle, "uihost.closeProxyWindow", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uiHost->onActiveSpace = c.onActiveSpace;
        // The state changes without meetingSignal, so the desktop connection made in the meeting
        // stays and the slot has to look at the state itself.
        meetingCtl.state = c.state;
        spaceSignal();
        // The comparison is exact: a second connection left from the repeated state change could
        // show up here as a second call.
        EXPECT_EQ(newCalls(), std::vector<std::string>{c.call});
        EXPECT_EQ(screen->getState().proxyWindowShown, c.proxyShown);
        EXPECT_EQ(announcements(), 1);
    }

    // A meeting without an observer keeps the connection it had.
    spacesObserved = false;
    // connectSpaceChanged now returns an empty connection. Had it replaced the old one, the signal
    // below would reach nobody and the count would be 0.
    meetingChanges(F{true, false, false, false, false, 0}, Meeting::InMeeting);
    newCalls();
    spaceSignal();
    EXPECT_EQ(newCalls().size(), 1u);
}

TEST_F(ScreenControllerTest, TheDialPadAndItsShortcutFollowTheVoiceOfTheMeeting) {
    using F = ScreenServices::MeetingFlags;
    // The dial-pad shortcut calls since the last look.
    auto dialpad = [this] {
        // Takes the whole log, so lines of other neighbours are dropped here and cannot be checked
        // afterwards.
        std::vector<std::string> calls;
        for (const auto& line : log.take())
            if (line.rfind("shortcuts.dialpad", 0) == 0) calls.push_back(line);
        return calls;
    };
    audioSignal();
    EXPECT_TRUE(dialpad().empty()) << "outside a meeting nothing listens";

    // Set before the meeting starts, because the controller reads the voice at that moment without
    // waiting for an audio signal.
    voiceConnected = true;
    meetingChanges(F{true, false, false, false, false, 0}, Meeting::InMeeting);
    EXPECT_EQ(dialpad(), std::vector<std::string>{"shortcuts.dialpad 1"}) << "the state at the meeting's start";
    // A second state change in the meeting keeps the one connection.
    meetingChanges(F{true, false, false, false, false, 0}, Meeting::InMeeting);
    log.clear();

    screen->toggleDialpadShown();
    ASSERT_TRUE(screen->getState().dialpadWindowShown);
    // Repeats the signal with the voice still on: the shortcut is set once more, through the one
    // connection, and the open dial pad stays.
    audioSignal();
    EXPECT_EQ(dialpad(), std::vector<std::string>{"shortcuts.dialpad 1"});
    EXPECT_TRUE(screen->getState().dialpadWindowShown);

    voiceConnected = false;
    audioSignal();
    EXPECT_EQ(dialpad(), std::vector<std::string>{"shortcuts.dialpad 0"});
    EXPECT_FALSE(screen->getState().dialpadWindowShown) << "the dial pad closes with the voice";

    meetingChanges(F{}, Meeting::Idle);
    // Whatever the end of the meeting logged is dropped, so the last check sees only the effect of
    // the signal.
    log.clear();
    voiceConnected = true;
    audioSignal();
    EXPECT_TRUE(dialpad().empty()) << "the meeting's end stops listening";
}

TEST_F(ScreenControllerTest, SecurityCodeStepReturnsToTheScreenShownBefore) {
    screen->goToScreen(ScreenController::messages);
    // The screen shown now, messages, is the one to go back to. The data of the step stays in
    // securityCode while the step is shown and is gone after hideSecurityCode().
    screen->showSecurityCode({true, false});
    EXPECT_EQ(current(), ScreenController::security_code);
    screen->hideSecurityCode();
    EXPECT_EQ(current(), ScreenController::messages);
    EXPECT_FALSE(screen->getState().securityCode.has_value());
}

TEST_F(ScreenControllerTest, IncomingCallsComeFromOneSourceAtATime) {
    EXPECT_TRUE(screen->showPhoneIncomingCall(true, false));
    // A refused call leaves the state as it was: the phone call stays presented and the chat flag
    // is not set. The second half checks the same with the sources swapped.
    EXPECT_FALSE(screen->showChatIncomingCall(true, true));
    EXPECT_FALSE(screen->getState().chatIncomingCall);
    EXPECT_TRUE(screen->getState().phoneIncomingCall);
    screen->closeIncomingCall();
    EXPECT_FALSE(screen->getState().incomingCallShown);
    EXPECT_EQ(log.take().back(), "phone.stopPlayRingingSound");

    EXPECT_TRUE(screen->showChatIncomingCall(true, false));
    EXPECT_FALSE(screen->showPhoneIncomingCall(true, false));
    screen->closeIncomingCall();
    // The first close is dropped from the log, so the empty log after the second one shows that
    // the ringing is not stopped again.
    log.clear();
    screen->closeIncomingCall();  // nothing presented
    EXPECT_TRUE(log.take().empty());
}

// A failed start: an update shows the update screen and no box; a configuration alert shows the alert over home;
// anything else is the home screen's error box.
TEST_F(ScreenControllerTest, AFailedStartShowsTheUpdateTheAlertOrTheHomeScreensBox) {
    Update::Config config;
    config.alert.caption = "Service notice";
    struct Case {
        const char* what;
        Meeting::StartResult result;
        bool withConfig;
        ScreenController::ScreenId screenAfter;
        bool alertShown;
        const char* homeCall;  // "" when the home screen is not asked
    };
    // The second and third rows have the same result and differ only in the configuration. Without
    // it there is no alert to show, so the home screen reports the error.
    const Case cases[] = {
        {"update required", Meeting::UpdateRequired, true, ScreenController::update, false, ""},
        {"configuration alert", Meeting::ConfigurationAlert, true, ScreenController::home, true, ""},
        {"alert without its configuration", Meeting::ConfigurationAlert, false, ScreenController::home, false,
         "home.showEnterConferenceError 3"},
        {"service error", Meeting::WebServiceFailed, false, ScreenController::home, false,
         "home.showEnterConferenceError 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one controller, so the screen and the alert left by the previous row are
        // put away before the next failure.
        screen->goToScreen(ScreenController::contacts);
        screen->cancelModal(true);
        log.clear();
        Meeting::StartResultInfo info;
        info.result = c.result;
        if (c.withConfig) info.updateConfig = config;
        screen->showEnterConferenceError(info);
        EXPECT_EQ(current(), c.screenAfter);
        const auto& box = screen->getState().modalBox;
        // The box must exist before its type is compared; the && keeps an empty optional from
        // being read.
        EXPECT_EQ(box.has_value() && box->type == ModalBox::alert_box, c.alertShown);
        if (c.alertShown) {
            ASSERT_TRUE(box->alert);
            EXPECT_EQ(box->alert->caption, "Service notice");
        }
        const auto calls = log.take();
        const bool asked = std::find(calls.begin(), calls.end(), std::string(c.homeCall)) != calls.end();
        EXPECT_EQ(asked, *c.homeCall != '\0');
    }
}

// The free plan's upgrade offer: only a host's "ok" is tracked and opens the upgrade page.
TEST_F(ScreenControllerTest, TheFreePlansUpgradeOfferTakesAHostToTheUpgradePage) {
    struct Case {
        bool host;
        const char* answer;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true,
         "ok",
         {"purchase audio_only_upgrade_popup_click|", "openURL https://site.test/video-screenshare-upgrade"}},
        {true, "cancel", {}},
        {false, "ok", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host ? "host " : "attendee ") + c.answer);
        selfHost = c.host;
        screen->showFreeAudioPlanUpgradePopup();
        ASSERT_TRUE(screen->hasModalShown(ModalBox::free_audio_plan_upgrade_popup));
        selfHost = !c.host;  // the box keeps the role it was shown with
        // Showing a box logs calls of its own, such as closing the report window. Only what the
        // answer causes is to be compared.
        log.clear();
        screen->modalBoxResponse(c.answer, true);
        // The comparison covers the order as well: for a host's "ok" the purchase is tracked
        // before the page opens.
        EXPECT_EQ(log.take(), c.calls);
    }
}

// The phone's incoming call reaches the pages through the screen controller, and only while it runs.
TEST_F(ScreenControllerTest, ThePhonesIncomingCallChangesReachThePages) {
    // Counts over the entire host log, which is not emptied here, so a 1 after stop() means that
    // no new notice came.
    const auto notified = [this] {
        const auto all = hostLog.calls();
        return std::count(all.begin(), all.end(), "uihost.notifyIncomingCallChange");
    };
    incomingCallSignal();
    EXPECT_EQ(notified(), 1);
    screen->stop();
    incomingCallSignal();
    EXPECT_EQ(notified(), 1);
}

TEST_F(ScreenControllerTest, SecondShowSettingsPassesThePanelButDoesNotAnnounce) {
    // No account signal is fired, so the loggedIn checked at the end must have been read by the
    // controller without being told of a change.
    accountFlags.loggedIn = true;
    screen->showSettings(3);
    EXPECT_EQ(announcements(), 1);
    screen->showSettings(5);
    EXPECT_EQ(announcements(), 0);
    const auto calls = log.take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "settings.show 5"), calls.end());
    EXPECT_TRUE(screen->getState().loggedIn);
}

TEST_F(ScreenControllerTest, BusyRuleInItsOrder) {
    // busyLocal is the expected answer of isBusy(false), busySecond that of isBusy(true).
    struct Case {
        const char* name;
        std::function<void(ScreenControllerTest&)> setup;
        bool busyLocal, busySecond;
    };
    // The answers differ in three rows, the signup box and the two that set ssoStatus:
    // isBusy(true) does not count these as busy. The in-meeting invitation box counts for neither.
    const std::vector<Case> cases{
        {"idle", [](auto&) {}, false, false},
        {"progress screen", [](auto& t) { t.screen->updateScreen(ScreenController::progress); }, true, true},
        {"exiting", [](auto& t) { t.exiting = true; }, true, true},
        {"in-meeting invitation box", [](auto& t) { t.screen->showModalBox(ModalBox(ModalBox::in_meeting_invite, 0)); },
         false, false},
        {"signup box", [](auto& t) { t.screen->showModalBox(ModalBox(ModalBox::signup_popup, 0)); }, true, false},
        {"common box", [](auto& t) { t.screen->confirm("?", nullptr); }, true, true},
        {"meeting starting", [](auto& t) { t.meetingCtl.state = Meeting::Starting; }, true, true},
        {"meeting running", [](auto& t) { t.meetingCtl.state = Meeting::InMeeting; }, false, false},
        {"signing in", [](auto& t) { t.accountFlags.loggingIn = true; }, true, true},
        {"signing in through the browser",
         [](auto& t) {
             // The plain sign-in row sets loggingIn alone and is busy both ways; adding ssoStatus
             // is what turns the answer of isBusy(true) to false.
             t.accountFlags.loggingIn = true;
             t.accountFlags.ssoStatus = 1;
         },
         true, false},
        {"report issue window", [](auto& t) { t.screen->showReportIssueWindow(true); }, true, true},
        {"settings during browser sign-in",
         [](auto& t) {
             // loggingIn stays off here. Open settings together with ssoStatus are enough to make
             // isBusy(false) answer true.
             t.screen->showSettings(1);
             t.accountFlags.ssoStatus = 2;
         },
         true, false},
        {"front-end dialog", [](auto& t) { t.screen->setFrontendModalState(true); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new controller, since a box, window or front-end dialog from one row
        // would otherwise keep the next one busy.
        screen = std::make_shared<ScreenController>(makeServices());
        screen->initialize();
        // These fields belong to the fixture and outlive the controller, so they are put back by
        // hand before setup changes the ones its row needs.
        exiting = false;
        meetingCtl.state = Meeting::Idle;
        accountFlags = {};
        c.setup(*this);
        EXPECT_EQ(screen->isBusy(false), c.busyLocal);
        EXPECT_EQ(screen->isBusy(true), c.busySecond);
    }
}

TEST_F(ScreenControllerTest, ClosingTheMainWindowDependsOnTheMeeting) {
    EXPECT_TRUE(screen->closeMainWindowRequest());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"track app_dismiss"}));

    meetingCtl.state = Meeting::InMeeting;
    // In a meeting the window stays open and the close turns into a stop request. The fake does
    // not move its state on, hence the Stopping set by hand below.
    EXPECT_FALSE(screen->closeMainWindowRequest());
    ASSERT_EQ(meetingCtl.stops.size(), 1u);
    EXPECT_EQ(meetingCtl.stops[0].kind, Meeting::StopMeeting::KindWindowClose);
    EXPECT_EQ(meetingCtl.stops[0].flags, 4u);

    meetingCtl.state = Meeting::Stopping;
    // The meeting is already stopping, so the close is refused again but no second request is made
    // and the count stays at 1.
    EXPECT_FALSE(screen->closeMainWindowRequest());
    EXPECT_EQ(meetingCtl.stops.size(), 1u);
}

// Without a tray (no session bus, no panel) nothing brings a closed main window back: closing it at home closes the
// application instead of leaving a process nobody can reach.
TEST_F(ScreenControllerTest, ClosingTheMainWindowWithNothingToReopenItClosesTheApplication) {
    struct Case {
        const char* name;
        // Empty leaves the service unset. The controller then behaves as if the window could be
        // reopened and does not close the application.
        std::optional<bool> reopenable;
        Meeting::MeetingState state;
        bool allowed;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no tray shows", false, Meeting::Idle, true, {"track app_dismiss", "app.close 00"}},
        {"the tray shows", true, Meeting::Idle, true, {"track app_dismiss"}},
        {"nobody asked", std::nullopt, Meeting::Idle, true, {"track app_dismiss"}},
        // In a meeting the close leaves the meeting first (its follow-up closes the application), the window stays.
        {"in a meeting without a tray", false, Meeting::InMeeting, false, {}},
        {"in a meeting with a tray", true, Meeting::InMeeting, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenServices services = makeServices();
        if (c.reopenable) services.mainWindowReopenable = [r = *c.reopenable] { return r; };
        screen = std::make_shared<ScreenController>(std::move(services));
        screen->initialize();
        meetingCtl.state = c.state;
        log.clear();
        // The list of stops spans all rows. Without this the size check below would find 2 in the
        // second meeting row.
        meetingCtl.stops.clear();
        EXPECT_EQ(screen->closeMainWindowRequest(), c.allowed);
        // Gives work that was put off a few turns before the log is read: a queued close can
        // arrive, and where none is expected it would show up as an extra line.
        for (int beat = 0; beat < 3; ++beat) async::heartbit();
        EXPECT_EQ(log.take(), c.calls);
        if (c.state == Meeting::InMeeting) {
            ASSERT_EQ(meetingCtl.stops.size(), 1u);
            EXPECT_EQ(meetingCtl.stops[0].kind, Meeting::StopMeeting::KindWindowClose);
            // Reading the optional is valid because both in-meeting rows carry a value. A new
            // in-meeting row with nullopt must not get here.
            EXPECT_EQ(meetingCtl.stops[0].flags,
                      *c.reopenable ? Meeting::StopMeeting::WindowCloses : Meeting::StopMeeting::ApplicationCloses);
        }
    }
}

TEST_F(ScreenControllerTest, AccountAndPhoneChangesLeaveScreensThatNoLongerApply) {
    struct Case {
        const char* name;
        ScreenController::ScreenId from;
        bool presence, phoneOn, sms;
        bool viaAccount;
        ScreenController::ScreenId to;
    };
    using S = ScreenController;
    // After the start screen come presence, phoneOn, sms and viaAccount. The fifth and the last
    // row have equal flags with sms off, yet only the phone signal leaves messages; the account
    // signal keeps it.
    for (const Case& c : {Case{"contacts, presence off", S::contacts, false, true, true, true, S::home},
                          Case{"contacts, presence on", S::contacts, true, true, true, true, S::contacts},
                          Case{"phone, phone off", S::phone, true, false, true, false, S::home},
                          Case{"phone, phone off, no sms", S::phone, true, false, false, false, S::home},
                          Case{"messages, sms and presence off", S::messages, false, true, false, false, S::home},
                          Case{"messages, sms on", S::messages, false, true, true, false, S::messages},
                          Case{"messages, account change", S::messages, false, true, false, true, S::messages}}) {
        SCOPED_TRACE(c.name);
        screen->goToScreen(c.from);
        // The flags change after the screen is entered and before the signal, so it is the slot
        // reading the new values that leaves the screen, not goToScreen().
        accountFlags.presenceEnabled = c.presence;
        phoneFlags = {c.phoneOn, c.sms};
        if (c.viaAccount) {
            accountSignal();
        } else {
            phoneSignal();
        }
        EXPECT_EQ(current(), c.to);
    }
}

TEST_F(ScreenControllerTest, ANewBoxAnswersTheHeldOneCancelBeforeItIsStored) {
    std::vector<std::string> answers;
    // The held box has to be out of the state before its callback runs, which the check inside
    // proves. answers is captured by reference, and the box is answered before that variable goes
    // out of scope.
    screen->confirm("Sure?", [&](const std::string& a) {
        answers.push_back("first " + a);
        EXPECT_FALSE(screen->getState().modalBox.has_value());
    });
    EXPECT_EQ(screen->getState().modalBox->title, "Confirm");
    EXPECT_EQ(screen->getState().modalBox->commonBoxType, ModalBox::yes_no);
    announcements();

    screen->showModalBox(ModalBox(ModalBox::about, 0));
    EXPECT_EQ(answers, (std::vector<std::string>{"first cancel"}));
    // Dropping the old box and storing the new one reaches the pages as one change, not two.
    EXPECT_EQ(announcements(), 1);
    EXPECT_TRUE(screen->hasModalShown(ModalBox::about));

    screen->modalBoxResponse("ok", true);
    EXPECT_FALSE(screen->hasModalShown(ModalBox::about));
    EXPECT_EQ(announcements(), 1);
    screen->modalBoxResponse("ok", true);  // nothing held
    EXPECT_EQ(announcements(), 0);

    // A callback that shows a new box leaves that box held.
    screen->confirm("Again?", [&](const std::string&) { screen->showModalBox(ModalBox(ModalBox::alert_box, 0)); });
    // The callback stores the alert while this answer is still being handled, so clearing the
    // state after the callback would throw the new box away.
    screen->modalBoxResponse("yes", true);
    EXPECT_TRUE(screen->hasModalShown(ModalBox::alert_box));
    announcements();
    // With false the held box goes without the pages being told, as the count of 0 below shows.
    screen->cancelModal(false);
    EXPECT_FALSE(screen->getState().modalBox.has_value());
    EXPECT_EQ(announcements(), 0);
}

TEST_F(ScreenControllerTest, ABoxClosesTheWindowsThatWouldCoverItAndTheSettingsView) {
    screen->showSettings(3);
    screen->showSi2sWindow(true);
    screen->toggleDialpadShown();
    ASSERT_TRUE(screen->getState().settingsShown);
    ASSERT_TRUE(screen->getState().si2sWindowShown);
    ASSERT_TRUE(screen->getState().dialpadWindowShown);
    // Opening the windows may have sent events and logged calls of its own. Both lists are emptied
    // so that only the effects of the box are counted.
    uiHost->events.clear();
    log.clear();

    screen->showModalBox(ModalBox(ModalBox::about, 0));
    EXPECT_FALSE(screen->getState().settingsShown);
    EXPECT_FALSE(screen->getState().si2sWindowShown);
    EXPECT_FALSE(screen->getState().dialpadWindowShown);
    // The close request for the report window is sent although the test opened no such window.
    EXPECT_EQ(log.take(), std::vector<std::string>{"reportIssue.close"});
    EXPECT_EQ(std::count_if(uiHost->events.begin(), uiHost->events.end(),
                            [](const auto& e) { return e.first == "screen-si2s-change"; }),
              1);
}

TEST_F(ScreenControllerTest, BoxAnswersReachTheirActions) {
    struct Case {
        const char* name;
        std::function<void(ScreenController&)> show;
        std::string answer;
        std::vector<std::string> calls;
    };
    // An alert's answer is opened as a link only if it starts like one: with http further inside
    // the text nothing is called. The 10 after app.close is two flags, the 10 after settings.show
    // is one panel number.
    const std::vector<Case> cases{
        {"alert exit", [](auto& s) { s.showAlert({}); }, "cmd.exit", {"app.close 10"}},
        {"alert link", [](auto& s) { s.showAlert({}); }, "https://x.test/a", {"openURL https://x.test/a"}},
        {"alert http further in", [](auto& s) { s.showAlert({}); }, "go http://x.test", {}},
        {"not available, switch", [](auto& s) { s.notAvailable("x"); }, "switch", {"settings.show 10"}},
        {"not available, cancel", [](auto& s) { s.notAvailable("x"); }, "cancel", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(*screen);
        log.clear();
        screen->modalBoxResponse(c.answer, true);
        std::vector<std::string> calls = log.take();
        // Handling a box may also close the report window. Those lines are removed because the
        // rows list only the action that belongs to the answer.
        std::erase_if(calls, [](const std::string& l) { return l.rfind("reportIssue", 0) == 0; });
        EXPECT_EQ(calls, c.calls);
        // The "switch" row asks for the settings, which must not stay open for the row after it.
        screen->closeSettings();
    }
}

TEST_F(ScreenControllerTest, AboutBoxCarriesNameVersionAndSupportAddress) {
    screen->showAbout();
    ASSERT_TRUE(screen->getState().modalBox && screen->getState().modalBox->aboutData);
    // Refers into the controller's state, so the box must not be answered or replaced while about
    // is in use.
    const AboutData& about = *screen->getState().modalBox->aboutData;
    EXPECT_EQ(about.appName, "Corvana");
    EXPECT_EQ(about.appVersion, "1.2.3");
    EXPECT_NE(about.url.find("/support/"), std::string::npos);
    // showAbout() announces twice, whereas showModalBox() with an about box in the test of the
    // replaced box announced once.
    EXPECT_EQ(announcements(), 2);
}

TEST_F(ScreenControllerTest, BannerFollowsScreenCallsAndUpdates) {
    using S = ScreenController;
    struct Case {
        const char* name;
        S::ScreenId screenId;
        bool presence, inMeeting, phoneCall, incoming, update, startView;
        S::BannerId banner;
    };
    // The rows show what wins. On the meeting screen an incoming call gives the banner. On home
    // with a running meeting the active call comes before both the incoming call and the update,
    // and a phone call on top of it leaves no banner. The update appears on home's start view but
    // not elsewhere on home, nor on messages.
    for (const Case& c : {
             Case{"meeting, incoming call", S::meeting, true, true, false, true, true, true, S::incoming_call},
             Case{"meeting, nothing", S::meeting, true, true, false, false, true, true, S::no_banner},
             Case{"home during a meeting", S::home, true, true, false, true, true, true, S::active_call},
             Case{"home during a meeting and a phone call", S::home, true, true, true, false, false, true,
                  S::no_banner},
             Case{"contacts, no presence, incoming", S::contacts, false, true, false, true, false, true,
                  S::incoming_call},
             Case{"home start view, update", S::home, false, false, false, false, true, true, S::update_available},
             Case{"home elsewhere, update", S::home, false, false, false, false, true, false, S::no_banner},
             Case{"messages, update", S::messages, false, false, false, false, true, true, S::no_banner},
             Case{"security code", S::security_code, true, true, false, true, true, true, S::no_banner},
             Case{"progress", S::progress, true, true, false, true, true, true, S::no_banner},
         }) {
        SCOPED_TRACE(c.name);
        screen->goToScreen(c.screenId);
        accountFlags.presenceEnabled = c.presence;
        // The flags are written without firing their signals. A signal could change the screen, as
        // from contacts to home when presence is off, and the row would then test another screen.
        meetingFlags = {};
        meetingFlags.inMeeting = c.inMeeting;
        phoneFlags.currentCall = c.phoneCall;
        // Called with false as well, to take down an incoming call left by the previous row.
        screen->showIncomingCall(c.incoming, false);
        updateAvailable = c.update;
        homeCtl->startView = c.startView;
        EXPECT_EQ(screen->getCurrentBanner(), c.banner);
    }
    // Sets up the start view with an update once more, which gave update_available above, so the
    // no_banner at the end is due to closeUpdateBanner().
    screen->goToScreen(S::home);
    screen->showIncomingCall(false, false);
    meetingFlags = {};
    homeCtl->startView = true;
    updateAvailable = true;
    announcements();
    screen->closeUpdateBanner();
    EXPECT_EQ(announcements(), 1);
    EXPECT_EQ(screen->getCurrentBanner(), S::no_banner);
}

TEST_F(ScreenControllerTest, UpdateQuestionAndInstallerFailures) {
    screen->goToScreen(ScreenController::contacts);
    // The two strings are handed on to the updater. The service logs only how many it got, hence
    // "updater.update 2" further down.
    screen->confirmUpdate({"a", "b"});
    EXPECT_EQ(screen->getState().modalBox->title, "Update Application");
    log.clear();
    screen->modalBoxResponse("no", true);
    EXPECT_EQ(current(), ScreenController::contacts);
    EXPECT_TRUE(deferred.empty());

    // The question is asked again because the "no" has used up the first box.
    screen->confirmUpdate({"a", "b"});
    screen->modalBoxResponse("yes", true);
    EXPECT_EQ(current(), ScreenController::update);
    ASSERT_EQ(deferred.size(), 1u);
    // Searches the lines without emptying the log, and leaves open where among the other calls the
    // delay was requested.
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "defer 500"), log.lines.end());
    // Runs the put-off work by hand. This is the step that calls the updater, after the update
    // screen is already up.
    deferred[0]();
    EXPECT_EQ(log.take().back(), "updater.update 2");

    // With true the update screen stays. With false the controller goes back to contacts, where
    // the question was asked, and explains itself in a box with a single ok.
    installerLoaded(true);
    EXPECT_EQ(current(), ScreenController::update);
    installerLoaded(false);
    EXPECT_EQ(current(), ScreenController::contacts);
    ASSERT_TRUE(screen->getState().modalBox);
    EXPECT_EQ(screen->getState().modalBox->title, "Corvana");
    EXPECT_EQ(screen->getState().modalBox->commonBoxType, ModalBox::ok);
    // Leaving the update screen dropped the installer connections.
    EXPECT_EQ(installerLaunchError.num_slots(), 0u);

    // Entering the update screen directly connects the installer signals again, and contacts is
    // once more the screen to return to when the launch fails.
    screen->goToScreen(ScreenController::update);
    installerLaunchError();
    EXPECT_EQ(current(), ScreenController::contacts);
    EXPECT_EQ(screen->getState().modalBox->title, "Update error");
}

}  // namespace
}  // namespace Screen
