// The screen-sharing controller over the real SDK session against the fake conference bridge: the policy, roles,
// proposals and another attendee's presentation come from the bridge; the SDK's answers to the user's own start and
// stop, which the bridge does not give, reach the application's adaptors as the SDK delivers them. What the
// controller asks of the SDK is read from the SDK's own trace of its screen-sharing calls.
#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "WebAPI/Data/WebData.h"

#include "PresenterNode.h"
#include "RealSessionFixture.h"
#include "Si2sFixture.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace screen_sharing_controller_test {

using Mode = Meeting::IScreenSharingController::State::Mode;
using Meeting::Si2sMode;
using rz::types::SessionId;

constexpr const char* kTrace = "[SDK][API][ScreenSharing] ";

// The machine's monitors by title, changed by the test; a change reaches the watcher while its watch is held.
struct Monitors : std::enable_shared_from_this<Monitors> {
    void set(std::vector<std::string> now) {
        titles = std::move(now);
        if (changed) changed();
    }
    std::shared_ptr<void> watch(std::function<void()> onChange) {
        changed = std::move(onChange);
        return std::shared_ptr<void>(this, [weak = weak_from_this()](void*) {
            if (const auto self = weak.lock()) self->changed = nullptr;
        });
    }
    std::vector<std::string> titles;
    std::function<void()> changed;
};

// The sub-controllers, each writing what it is told into one log.
struct SubLog {
    std::vector<std::string> lines;
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class Si2s final : public Meeting::ISi2sController {
public:
    explicit Si2s(SubLog& log) : m_log(log) {}
    void show(Si2sMode mode, const std::string& remoteName) override {
        m_log.lines.push_back("si2s.show " + std::to_string(int(mode)) + " " + remoteName);
    }
    void close() override { m_log.lines.push_back("si2s.close"); }

private:
    SubLog& m_log;
};

class Windows final : public Meeting::IShareWindowsController {
public:
    explicit Windows(SubLog& log) : m_log(log) {}
    void showShareWindows(int32_t monitor) override { m_log.lines.push_back("share " + std::to_string(monitor)); }
    void closeShareWindows() override { m_log.lines.push_back("share closed"); }
    void showWhiteboardWindow() override { m_log.lines.push_back("whiteboard"); }
    void closeWhiteboardWindow() override { m_log.lines.push_back("whiteboard closed"); }

private:
    SubLog& m_log;
};

class Board final : public Meeting::IWhiteboardController {
public:
    explicit Board(SubLog& log) : m_log(log) {}
    void startup(std::shared_ptr<Meeting::Attendee::AttendeeManager>, SessionId presenter, uint32_t painter) override {
        m_log.lines.push_back("board.startup " + std::to_string(presenter.value()) + " " + std::to_string(painter));
    }
    void setTool(int) override {}
    void clear(bool all) override { m_log.lines.push_back(std::string("board.clear ") + (all ? "all" : "own")); }

private:
    SubLog& m_log;
};

class Sound final : public Meeting::SoundSharingController {
public:
    explicit Sound(SubLog& log) : m_log(log) {}
    void startSharing(bool on) override { m_log.lines.push_back(std::string("sound ") + (on ? "on" : "off")); }
    void pauseSharing(bool paused) override {
        m_log.lines.push_back(std::string("sound ") + (paused ? "paused" : "resumed"));
    }

private:
    SubLog& m_log;
};

// The capture test backend with two monitors side by side, for the share selection the controller makes.
struct TwoMonitorCapture {
    TwoMonitorCapture() {
        VZDesktopCapture::setSourceFactoryForTesting([] {
            auto source = std::make_unique<cvn::screencapture::TestScreenSource>();
            source->monitorList = {{"Left", {0, 0, 1000, 800}}, {"Right", {1000, 0, 2000, 800}}};
            return source;
        });
        thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(thread);
        module = boost::make_shared<si2s_fixture::CaptureModule>(thread->capture());
    }
    ~TwoMonitorCapture() {
        module.reset();
        VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
        VZDesktopCaptureThread::destroyInstance(thread);
        VZDesktopCapture::setSourceFactoryForTesting({});
    }
    TwoMonitorCapture(const TwoMonitorCapture&) = delete;
    TwoMonitorCapture& operator=(const TwoMonitorCapture&) = delete;

    VZDesktopCaptureThread* thread = nullptr;
    boost::shared_ptr<si2s_fixture::CaptureModule> module;
};

std::shared_ptr<web::Subscription> planOf(bool screenSharing, bool freeLarpu) {
    auto s = std::make_shared<web::Subscription>();
    s->products = {"audio"};
    if (screenSharing) s->products.push_back("screen_sharing");
    s->enabled_rates = std::make_shared<web::Rates>();
    if (freeLarpu) {
        web::Rate rate;
        rate.product = "bundle";
        rate.attributes.bundle = "free_larpu";
        s->enabled_rates->rates.push_back(rate);
    }
    return s;
}

// The process's log lines from its making on.
struct SdkTrace {
    SdkTrace() : from(capture.lines().size()) {}
    cvn::testing::LogCapture capture;
    size_t from;
    bool contains(uint32_t level, const std::string& text) const {
        const auto lines = capture.lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].level == level && lines[i].text.find(text) != std::string::npos) return true;
        return false;
    }
};

class ScreenSharingControllerTest : public cvn::testing::RealSessionTest {
protected:
    void TearDown() override {
        if (sharing && sharing->isStarted()) sharing->shutdown();
        modes.disconnect();
        conference->realScreenSharing.reset();
        sharing.reset();
        if (monitors) monitors->set({});
        registry.restore();
        RealSessionTest::TearDown();
    }

    rz::meeting::MeetingScreenSharingFeature* feature() {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->screen() : nullptr;
    }

    // Joins the bridge (as host or not) and starts the controller with the plan; `before` runs in the meeting just
    // before the controller starts.
    void start(bool host, std::shared_ptr<web::Subscription> plan = planOf(true, false),
               const std::function<void()>& before = {}) {
        ASSERT_TRUE(join(host));
        manager = startAttendees(server.connectionId());
        modeLog.clear();
        answerBox = {};
        sub.take();
        ASSERT_TRUE(pumpUntil([&] { return manager->getSelfId() != SessionId() && manager->isSelfHost() == host; }));
        pages = std::make_shared<cvn::testing::FakeUIHost>(log);
        registry.set(&Application::Registry::uiHost, pages);
        lobby = std::make_shared<cvn::testing::FakeLobby>(log);
        monitors = std::make_shared<Monitors>();
        monitors->titles = {"Left - 0", "Right - 1"};

        Meeting::ScreenSharingServices s;
        s.feature = [this] { return feature(); };
        s.policyAttribute = []() -> std::optional<uint32_t> {
            const auto session = RURevodore::instance().session();
            if (!session || !session->isActive()) return std::nullopt;
            return session->getConferenceAttribute(rz::types::ConferenceAttributeType::ScreenSharingPolicy)
                .numericValue();
        };
        s.setAttribute = [](const std::string& name, const std::string& value) {
            if (const auto session = RURevodore::instance().session())
                session->setConferenceAttribute(rz::meeting::Attribute::create(name, value));
        };
        s.lobby = [this] { return std::static_pointer_cast<Meeting::ILobbyController>(lobby); };
        s.screenRecordingPermitted = [this] {
            sub.lines.push_back("permission asked");
            return permitted;
        };
        s.showFreeAudioPlanUpgradePopup = [this] { sub.lines.push_back("upgrade popup"); };
        s.showYesNoBox = [this](const std::string& text, const std::string& title,
                                std::function<void(const std::string&)> answer) {
            sub.lines.push_back("box " + title + ": " + text);
            answerBox = std::move(answer);
        };
        s.cancelModal = [this] { sub.lines.push_back("box cancelled"); };
        s.translate = [](const std::string& text) { return "[" + text + "]"; };
        s.showPreview = [this] { return previewPreference; };
        s.setShowPreview = [this](bool on) { previewPreference = on; };
        s.captureMethod = [] { return std::string("x11"); };
        s.setScreenCaptureMethod = [this](const std::string& m) { sub.lines.push_back("capture method " + m); };
        s.selectedMonitor = [this] { return selected; };
        s.ourAppSelected = [this] { return ourApp; };
        s.monitorTitles = [this] { return monitors->titles; };
        s.watchMonitors = [this](std::function<void()> changed) { return monitors->watch(std::move(changed)); };
        s.showSi2sWindow = [this](bool on) { sub.lines.push_back(on ? "si2s window on" : "si2s window off"); };
        s.makeSi2s = makeSelection ? makeSelection : [this](Meeting::ScreenSharingController*) {
            return std::static_pointer_cast<Meeting::ISi2sController>(std::make_shared<Si2s>(sub));
        };
        s.makeWhiteboard = [this](Meeting::ScreenSharingController*) { return std::make_shared<Board>(sub); };
        s.makeShareWindows = [this] { return std::make_shared<Windows>(sub); };
        s.makeSoundSharing = [this] { return std::make_shared<Sound>(sub); };
        if (before) before();
        sharing = std::make_shared<Meeting::ScreenSharingController>(std::move(s));
        conference->realScreenSharing = sharing;
        modes = sharing->modeChanged.connect([this](Mode m) { modeLog.push_back(m); });
        sharing->startup(plan, manager, SessionId(), 0);
        beat();
        sub.take();
        pages->events.clear();
    }

    // The controller's screen-sharing calls into the SDK since the trace began, as the SDK traced them.
    static std::vector<std::string> sdkCalls(const SdkTrace& trace) {
        std::vector<std::string> out;
        const auto lines = trace.capture.lines();
        for (size_t i = trace.from; i < lines.size(); ++i) {
            const auto& line = lines[i];
            const auto at = line.text.find(kTrace);
            if (at == std::string::npos) continue;
            std::string call = line.text.substr(at + std::string(kTrace).size());
            while (!call.empty() && (call.back() == ' ' || call.back() == '\n')) call.pop_back();
            out.push_back(call);
        }
        return out;
    }

    size_t events(const std::string& name) const {
        return size_t(
            std::count_if(pages->events.begin(), pages->events.end(), [&](const auto& e) { return e.first == name; }));
    }

    // An SDK answer, delivered as the SDK delivers it: through the adaptors, on the main loop.
    void sdkSays(const std::function<void(rz::ScreenSharingNotifications&)>& say) {
        say(Meeting::getMeetingEvents().screenSharing);
        beat();
    }

    // Starts presenting a screen through the SDK's answer; the logs are emptied after.
    void presentScreen() {
        sharing->startPresenting(Mode::PresentingScreen, false);
        sdkSays([](auto& sdk) { sdk.screenSharingPresentingStarted(); });
        ASSERT_EQ(sharing->getState().mode, Mode::PresentingScreen);
        sub.take();
        modeLog.clear();
        pages->events.clear();
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<cvn::testing::FakeUIHost> pages;
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<cvn::testing::FakeLobby> lobby;
    std::shared_ptr<Monitors> monitors;
    std::shared_ptr<Meeting::ScreenSharingController> sharing;
    boost::signals2::scoped_connection modes;
    std::vector<Mode> modeLog;
    SubLog sub;
    // Makes the share selection in place of the fake one.
    std::function<std::shared_ptr<Meeting::ISi2sController>(Meeting::ScreenSharingController*)> makeSelection;
    std::function<void(const std::string&)> answerBox;
    bool permitted = true;
    bool previewPreference = false;
    int32_t selected = 1;
    bool ourApp = false;
};

// Who may share, from the conference's own policy word: `visible`, and the chevron only for a host whose plan has
// screen sharing and is not the free audio plan.
TEST_F(ScreenSharingControllerTest, ThePolicyAndThePlanDecideTheShareButton) {
    struct Case {
        const char* name;
        bool host;
        bool product;
        bool freeLarpu;
        const char* policy;
        bool visible;
        bool withChevron;
        // The signed-in account owns the meeting's plan.
        bool teamMember = false;
    };
    const Case cases[] = {
        {"host under host", true, true, false, "host", true, true},
        {"host without the product", true, false, false, "host", true, false},
        {"host on the free plan", true, true, true, "host", true, false},
        {"participant under host", false, true, false, "host", false, false},
        {"participant under all", false, true, false, "all", true, false},
        {"participant outside the team", false, true, false, "team", false, false},
        {"participant of the team", false, true, false, "team", true, false, true},
        {"team member under host", false, true, false, "host", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = planOf(c.product, c.freeLarpu);
        plan->user_id = "owner";
        if (c.teamMember) {
            auto account = std::make_shared<cvn::testing::FakeAccount>(log);
            account->subscription = std::make_shared<web::Subscription>();
            account->subscription->user_id = "owner";
            Application::setAccount(account);
        }
        ASSERT_NO_FATAL_FAILURE(start(c.host, plan));
        sharing->setSSPolicy(c.policy);
        // The bridge's answer carries the policy back; the controller reads it from the session.
        ASSERT_TRUE(pumpUntil([&] { return sharing->getState().ssPolicy == c.policy; }));
        const auto state = sharing->getState();
        EXPECT_EQ(state.visible, c.visible);
        EXPECT_EQ(state.withChevron, c.withChevron);
        EXPECT_EQ(sharing->isSSAllowed(), c.visible);
        Application::setAccount(nullptr);
        TearDown();
        SetUp();
    }
}

// Another host's change reaches us from the bridge alone; unknown words change nothing, and nothing is sent.
TEST_F(ScreenSharingControllerTest, TheBridgesPolicyMovesTheButtonOnce) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    server.sendToAll("NOTIFY-ATTRIBUTES conference_ss_policy=hp");
    ASSERT_TRUE(pumpUntil([&] { return sharing->getState().visible; }));
    EXPECT_EQ(sharing->getState().ssPolicy, "all");
    EXPECT_EQ(events("meeting-screensharing-change"), 1u);
    server.sendToAll("NOTIFY-ATTRIBUTES conference_ss_policy=hp");
    server.sendToAll("NOTIFY-ATTRIBUTES conference_ss_policy=h");
    ASSERT_TRUE(pumpUntil([&] { return sharing->getState().ssPolicy == "host"; }));
    EXPECT_FALSE(sharing->getState().visible);
    EXPECT_EQ(events("meeting-screensharing-change"), 2u);
    const auto sent = [&] {
        const auto lines = server.clientLines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.find("ATTRIBUTE-SET") != std::string::npos; }));
    };
    for (const char* ignored : {"Host", "", "hosts", "1"}) sharing->setSSPolicy(ignored);
    beat();
    EXPECT_EQ(sent(), 0u);
}

// The lobby shown disables the button whatever its signal says; a pending request keeps it disabled as well.
TEST_F(ScreenSharingControllerTest, TheLobbyAndAPendingRequestDisableTheButton) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    struct Step {
        bool shown;
        bool said;
        bool disabled;
        size_t events;
    };
    for (const Step& s : {Step{true, false, true, 1}, Step{true, true, true, 0}, Step{false, true, false, 1}}) {
        pages->events.clear();
        lobby->shown = s.shown;
        lobby->visibility(s.said);
        EXPECT_EQ(sharing->getState().disabled, s.disabled) << s.shown;
        EXPECT_EQ(events("meeting-screensharing-change"), s.events) << s.shown;
    }
    sharing->startPresenting(Mode::PresentingScreen, false);
    EXPECT_TRUE(sharing->getState().disabled) << "the start waits for the SDK";
    sdkSays([](auto& sdk) { sdk.screenSharingPresentingStartFailed(3); });
    EXPECT_FALSE(sharing->getState().disabled);
    EXPECT_EQ(sharing->getState().mode, Mode::None);
}

// The mode table: a start waits for the SDK and a second request meanwhile is ignored; the other mode while
// presenting switches at once, the same mode clears the whiteboard and lays the windows out again; a stop waits too.
TEST_F(ScreenSharingControllerTest, TheModesFollowTheRequestsAndTheSdksAnswers) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    {
        SdkTrace capture;
        sharing->startPresenting(Mode::PresentingScreen, true);
        sharing->startPresenting(Mode::PresentingWhiteboard, false);
        sharing->stopPresenting();
        ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
        beat();
        EXPECT_EQ(sdkCalls(capture), (std::vector<std::string>{"setScreenMode", "startPresenting"}))
            << "the second start and the stop wait for the first answer";
        EXPECT_EQ(sub.take(), (std::vector<std::string>{"sound on", "capture method x11", "sound off"}));
        EXPECT_EQ(sharing->getState().mode, Mode::None);
        EXPECT_TRUE(sharing->getState().disabled);
    }
    sdkSays([](auto& sdk) { sdk.screenSharingPresentingStarted(); });
    EXPECT_EQ(sharing->getState().mode, Mode::PresentingScreen);
    EXPECT_FALSE(sharing->getState().disabled);
    EXPECT_EQ(modeLog, std::vector<Mode>{Mode::PresentingScreen});
    EXPECT_EQ(sharing->getSharedMonitorIndex(), 1);
    EXPECT_EQ(sub.take(), (std::vector<std::string>{"whiteboard closed", "share 1"}));

    struct Step {
        const char* name;
        Mode mode;
        std::vector<std::string> sdk;
        std::vector<std::string> sub;
    };
    const Step steps[] = {
        {"the whiteboard while a screen is presented",
         Mode::PresentingWhiteboard,
         {"setWhiteboardMode"},
         {"sound off", "share closed", "whiteboard"}},
        {"the whiteboard again",
         Mode::PresentingWhiteboard,
         {},
         {"sound off", "board.clear all", "share closed", "whiteboard"}},
        {"back to the screen",
         Mode::PresentingScreen,
         {"setScreenMode"},
         {"sound off", "capture method x11", "whiteboard closed", "share 1"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        SdkTrace capture;
        modeLog.clear();
        sharing->startPresenting(s.mode, false);
        if (!s.sdk.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return sdkCalls(capture).size() >= s.sdk.size(); }));
        }
        beat();
        EXPECT_EQ(sdkCalls(capture), s.sdk) << "no new presenting request";
        EXPECT_EQ(sharing->getState().mode, s.mode);
        EXPECT_EQ(sub.take(), s.sub);
        EXPECT_FALSE(sharing->getState().disabled);
    }

    // A watcher's stop while presenting is not ours.
    sdkSays([](auto& sdk) { sdk.screenSharingStopped(); });
    EXPECT_EQ(sharing->getState().mode, Mode::PresentingScreen);
    {
        SdkTrace capture;
        sharing->stopPresenting();
        ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
        EXPECT_EQ(sdkCalls(capture), std::vector<std::string>{"stop"});
    }
    EXPECT_TRUE(sharing->getState().disabled);
    EXPECT_EQ(sharing->getState().mode, Mode::PresentingScreen) << "until the SDK says it stopped";
    modeLog.clear();
    sdkSays([](auto& sdk) { sdk.screenSharingPresentingStopped(); });
    EXPECT_EQ(sharing->getState().mode, Mode::None);
    EXPECT_FALSE(sharing->getState().disabled);
    EXPECT_EQ(modeLog, std::vector<Mode>{Mode::None});
    EXPECT_EQ(sharing->getSharedMonitorIndex(), -1);
    EXPECT_EQ(sub.take(), (std::vector<std::string>{"si2s.close", "sound off", "share closed", "whiteboard closed"}));
}

// Another attendee's presentation from the bridge: the user watches; a start then takes the presenter role back,
// and a stop of the other's presentation goes to the SDK only for a user who may share.
TEST_F(ScreenSharingControllerTest, WatchingAnotherAttendeeAndTakingTheRoleBack) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    server.addAttendee({7, "Dora"});
    ASSERT_TRUE(pumpUntil([&] { return manager->getConferenceAttendee(SessionId(7)) != nullptr; }));
    server.attendeePresents(7);
    // The bridge's notice makes Dora the presenter; the SDK tells of the start once her stream runs.
    ASSERT_TRUE(pumpUntil([&] { return feature() && feature()->getPresenterId() == SessionId(7); }));
    sdkSays([](auto& sdk) { sdk.screenSharingStarted(); });
    ASSERT_EQ(sharing->getState().mode, Mode::WatchingScreen);
    EXPECT_EQ(modeLog, std::vector<Mode>{Mode::WatchingScreen});
    {
        SdkTrace capture;
        sharing->pausePresenting();
        sharing->stopPresenting();
        sharing->stopRemotePresenting();
        ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
        beat();
        EXPECT_EQ(sdkCalls(capture), std::vector<std::string>{"stopPresenter"})
            << "pause and stop are for the user's own presentation";
    }
    {
        SdkTrace capture;
        sharing->startPresenting(Mode::PresentingScreen, false);
        ASSERT_TRUE(pumpUntil([&] { return sdkCalls(capture).size() >= 2; }));
        EXPECT_EQ(sdkCalls(capture), (std::vector<std::string>{"setScreenMode", "takeBackPresenting"}));
    }
    sdkSays([](auto& sdk) { sdk.screenSharingPresentingStarted(); });
    EXPECT_EQ(sharing->getState().mode, Mode::PresentingScreen);
    // The other's presentation ending while we present is not ours to end.
    sdkSays([](auto& sdk) { sdk.screenSharingStopped(); });
    EXPECT_EQ(sharing->getState().mode, Mode::PresentingScreen);
}

// The monitors are watched from the start to the shutdown, and not after: a change then reaches no controller.
TEST_F(ScreenSharingControllerTest, TheMonitorsAreWatchedOnlyWhileStarted) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    EXPECT_TRUE(monitors->changed);
    sharing->shutdown();
    EXPECT_FALSE(monitors->changed);
}

// The shared monitor unplugged, or another monitor moved to its place, stops the presentation; other changes do not.
TEST_F(ScreenSharingControllerTest, TheSharedMonitorGoneOrMovedStopsPresenting) {
    const std::string left = "Left - 0", right = "Right - 1";
    struct Case {
        const char* name;
        std::vector<std::string> now;
        bool stops;
    };
    const Case cases[] = {
        {"a third monitor added", {left, right, "Third - 2"}, false},
        {"the same monitors again", {left, right}, false},
        {"the shared monitor unplugged", {left}, true},
        {"another monitor in its place", {left, "Third - 1"}, true},
        {"the other monitor unplugged, the shared one now first", {"Right - 0"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(true));
        presentScreen();
        SdkTrace capture;
        monitors->set(c.now);
        beat();
        if (c.stops) {
            ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
        }
        EXPECT_EQ(sdkCalls(capture), c.stops ? std::vector<std::string>{"stop"} : std::vector<std::string>{});
        EXPECT_EQ(sharing->getState().disabled, c.stops);
        TearDown();
        SetUp();
    }
}

// Proposals from the bridge: a director's opens the selection with the director's name, a plain one in transfer
// mode, an unknown director's nothing; the time-out and the cancellation close what they opened.
TEST_F(ScreenSharingControllerTest, ProposalsOpenTheShareSelection) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    server.addAttendee({7, "Dora"});
    ASSERT_TRUE(pumpUntil([&] { return manager->getConferenceAttendee(SessionId(7)) != nullptr; }));
    const std::string own = std::to_string(manager->getSelfId().value());
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> sub;
        bool pending;
    };
    const Case cases[] = {
        {"a director's",
         "NOTIFY-BROADCAST-PROPOSAL " + own + " screensharing mode=director,from=7",
         {"si2s.show 4 Dora"},
         true},
        {"a plain one", "NOTIFY-BROADCAST-PROPOSAL " + own + " screensharing", {"si2s.show 3 "}, true},
        {"an unknown director's",
         "NOTIFY-BROADCAST-PROPOSAL " + own + " screensharing mode=director,from=99",
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages->events.clear();
        server.sendToAll(c.line);
        if (c.pending) {
            ASSERT_TRUE(pumpUntil([&] { return !sub.lines.empty(); }));
        } else {
            for (int i = 0; i < 50; ++i) beat();
        }
        EXPECT_EQ(sub.take(), c.sub);
        EXPECT_EQ(sharing->isPromotionPending(), c.pending);
        EXPECT_EQ(events("meeting-screensharing-change"), c.pending ? 1u : 0u);
        // Each one is over before the next.
        sdkSays([](auto& sdk) { sdk.screenSharingPromotionAcceptanceTimeout(); });
        EXPECT_EQ(sub.take(), c.pending ? std::vector<std::string>{"si2s.close"} : std::vector<std::string>{});
        EXPECT_FALSE(sharing->isPromotionPending());
    }
    // The cancellation of another attendee's promotion is not ours; our own closes the selection.
    server.sendToAll("NOTIFY-BROADCAST-PROPOSAL " + own + " screensharing");
    ASSERT_TRUE(pumpUntil([&] { return sharing->isPromotionPending(); }));
    sub.take();
    sdkSays([](auto& sdk) { sdk.screenSharingPromotionCanceled(SessionId(7)); });
    EXPECT_TRUE(sharing->isPromotionPending());
    const SessionId self = manager->getSelfId();
    sdkSays([self](auto& sdk) { sdk.screenSharingPromotionCanceled(self); });
    EXPECT_FALSE(sharing->isPromotionPending());
    EXPECT_EQ(sub.take(), std::vector<std::string>{"si2s.close"});
    // The user cancelling the selection declines a pending proposal through the SDK.
    server.sendToAll("NOTIFY-BROADCAST-PROPOSAL " + own + " screensharing");
    ASSERT_TRUE(pumpUntil([&] { return sharing->isPromotionPending(); }));
    SdkTrace capture;
    sharing->cancelPresenting();
    ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
    EXPECT_EQ(sdkCalls(capture), std::vector<std::string>{"cancelPresenterPromotion"});
    EXPECT_FALSE(sharing->isPromotionPending());
}

// The presenter role back after a broadcast: "yes" presents the last mode again (taking the role back), anything
// else forgets it; with nothing presented before, "yes" only logs.
TEST_F(ScreenSharingControllerTest, TheRoleReturnedAfterABroadcastAsksToResume) {
    struct Case {
        const char* name;
        bool presentedBefore;
        bool revoked;
        const char* answer;
        std::vector<std::string> sdk;
        bool logged;
    };
    const Case cases[] = {
        {"yes after a presentation", true, false, "yes", {"setScreenMode", "takeBackPresenting"}, false},
        {"no after a presentation", true, false, "no", {}, false},
        {"yes with nothing presented", false, false, "yes", {}, true},
        {"yes after the role was revoked", true, true, "yes", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(true));
        if (c.presentedBefore) {
            presentScreen();
            // The broadcast took the role: the presentation ended without a stop of ours.
            sdkSays([](auto& sdk) { sdk.screenSharingPresentingStopped(); });
            sub.take();
        }
        if (c.revoked) {
            // Another attendee's revocation is not ours.
            sdkSays([](auto& sdk) { sdk.screenSharingRevoked(SessionId(7)); });
            const SessionId self = manager->getSelfId();
            sdkSays([self](auto& sdk) { sdk.screenSharingRevoked(self); });
        }
        const std::string own = std::to_string(manager->getSelfId().value());
        server.sendToAll("NOTIFY-BROADCAST-PROPOSAL " + own + " screensharing mode=return");
        ASSERT_TRUE(pumpUntil([&] { return bool(answerBox); }));
        EXPECT_EQ(sub.take(), std::vector<std::string>{
                                  "box [Broadcasting has ended]: [Do you want to resume sharing your screen with other "
                                  "attendees ?]"});
        SdkTrace capture;
        std::exchange(answerBox, {})(c.answer);
        if (!c.sdk.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return sdkCalls(capture).size() >= c.sdk.size(); }));
        }
        beat();
        EXPECT_EQ(sdkCalls(capture), c.sdk);
        EXPECT_EQ(capture.contains(Log::FLT, "Return presenting when no presenting was started"), c.logged);
        // A "no" forgot the mode: the next start asks to present anew, not to take the role back.
        if (std::string(c.answer) == "no") {
            SdkTrace next;
            sharing->startPresenting(Mode::PresentingWhiteboard, false);
            ASSERT_TRUE(pumpUntil([&] { return sdkCalls(next).size() >= 2; }));
            EXPECT_EQ(sdkCalls(next), (std::vector<std::string>{"setWhiteboardMode", "startPresenting"}));
        }
        TearDown();
        SetUp();
    }
}

// The user's role from the bridge moves the button; entering a breakout room closes the share selection.
TEST_F(ScreenSharingControllerTest, TheRoleAndTheRoomOfTheUser) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    const std::string own = std::to_string(manager->getSelfId().value());
    EXPECT_FALSE(sharing->getState().visible);
    server.sendToAll("NOTIFY-SET_ROLE " + own + " Moderator");
    ASSERT_TRUE(pumpUntil([&] { return sharing->getState().visible; }));
    EXPECT_EQ(events("meeting-screensharing-change"), 1u);
    // Another attendee's role changes nothing here.
    server.addAttendee({7, "Dora"});
    ASSERT_TRUE(pumpUntil([&] { return manager->getConferenceAttendee(SessionId(7)) != nullptr; }));
    server.sendToAll("NOTIFY-SET_ROLE 7 Moderator");
    server.attendeeEntersRoom(7, 2);
    for (int i = 0; i < 50; ++i) beat();
    EXPECT_EQ(sub.take(), std::vector<std::string>{});
    server.attendeeEntersRoom(manager->getSelfId().value(), 2);
    ASSERT_TRUE(pumpUntil([&] { return !sub.lines.empty(); }));
    EXPECT_EQ(sub.take(), std::vector<std::string>{"si2s.close"});
    server.sendToAll("NOTIFY-SET_ROLE " + own + " Speaker");
    ASSERT_TRUE(pumpUntil([&] { return !sharing->getState().visible; }));
}

// A pause goes to the SDK with the shared sound, only for the user's own presentation and only when the SDK is not
// paused already; a resume only when it is. The published flag follows the SDK's word.
TEST_F(ScreenSharingControllerTest, PauseAndResumeOfTheOwnPresentation) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    {
        SdkTrace capture;
        sharing->pausePresenting();
        sharing->resumePresenting();
        for (int i = 0; i < 20; ++i) beat();
        EXPECT_EQ(sdkCalls(capture), std::vector<std::string>{}) << "nothing presented";
    }
    presentScreen();
    {
        SdkTrace capture;
        sharing->resumePresenting();
        sharing->pausePresenting();
        ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
        EXPECT_EQ(sdkCalls(capture), std::vector<std::string>{"togglePause"}) << "not paused: no resume";
        EXPECT_EQ(sub.take(), std::vector<std::string>{"sound paused"});
        EXPECT_FALSE(sharing->getState().paused) << "until the SDK says so";
    }
    // The bridge takes no presentation of ours here, so the SDK's pause stays off: the notices alone move the flag.
    sdkSays([](auto& sdk) { sdk.screenSharingPaused(); });
    EXPECT_TRUE(sharing->getState().paused);
    EXPECT_EQ(events("meeting-screensharing-change"), 1u);
    sdkSays([](auto& sdk) { sdk.screenSharingPaused(); });
    EXPECT_EQ(events("meeting-screensharing-change"), 1u) << "no change, no event";
    sdkSays([](auto& sdk) { sdk.screenSharingUnpaused(); });
    EXPECT_FALSE(sharing->getState().paused);
    EXPECT_EQ(events("meeting-screensharing-change"), 2u);
}

// Our own windows selected for the shared screen are told to the share windows; the whiteboard shares none.
TEST_F(ScreenSharingControllerTest, SelfSharedFollowsTheSelection) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    std::vector<bool> told;
    boost::signals2::scoped_connection c = sharing->selfSharedChanged.connect([&](bool on) { told.push_back(on); });
    ourApp = true;
    presentScreen();
    EXPECT_TRUE(sharing->getSelfShared());
    sharing->startPresenting(Mode::PresentingScreen, false);
    sharing->startPresenting(Mode::PresentingWhiteboard, false);
    EXPECT_FALSE(sharing->getSelfShared());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// The end of the meeting: the SDK's sharing stopped, the windows closed, an open question withdrawn, the
// sub-controllers shut down and the preview wish kept.
TEST_F(ScreenSharingControllerTest, ShutdownEndsWhatIsUnderWay) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    sharing->enablePreview(true);
    presentScreen();
    sharing->promotePresenter(SessionId(7), false);
    sub.take();
    modeLog.clear();
    SdkTrace capture;
    sharing->shutdown();
    ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
    EXPECT_EQ(sdkCalls(capture), std::vector<std::string>{"stop"});
    EXPECT_EQ(sub.take(), (std::vector<std::string>{"share closed", "whiteboard closed", "box cancelled"}));
    EXPECT_EQ(sharing->getState().mode, Mode::None);
    EXPECT_FALSE(sharing->getState().previewWindowShown);
    EXPECT_TRUE(previewPreference);
    EXPECT_TRUE(modeLog.empty()) << "the end is not announced";
    // Nothing reaches a controller that has shut down.
    sdkSays([](auto& sdk) { sdk.screenSharingStarted(); });
    server.sendToAll("NOTIFY-ATTRIBUTES conference_ss_policy=hp");
    for (int i = 0; i < 50; ++i) beat();
    EXPECT_EQ(sharing->getState().mode, Mode::None);
    EXPECT_NE(sharing->getState().ssPolicy, "all");
}

// Handing the role on asks first, once at a time; only "yes" reaches the SDK.
TEST_F(ScreenSharingControllerTest, PromotingAnotherAttendeeAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    struct Case {
        bool takeControl;
        const char* answer;
        std::string box;
        std::vector<std::string> sdk;
    };
    const Case cases[] = {
        {false,
         "yes",
         "box [Make a selection]: [Are you sure you want to switch presenter ?]",
         {"promoteAsPresenter 7"}},
        {true,
         "yes",
         "box [Make a selection]: [Are you sure to take control over this participant ?]",
         {"promoteAsPresenterAndTakeControl 7"}},
        {false, "cancel", "box [Make a selection]: [Are you sure you want to switch presenter ?]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box + " " + c.answer);
        sharing->promotePresenter(SessionId(7), c.takeControl);
        sharing->promotePresenter(SessionId(8), !c.takeControl);
        EXPECT_EQ(sub.take(), std::vector<std::string>{c.box}) << "one box at a time";
        SdkTrace capture;
        std::exchange(answerBox, {})(c.answer);
        if (!c.sdk.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return !sdkCalls(capture).empty(); }));
        }
        beat();
        EXPECT_EQ(sdkCalls(capture), c.sdk);
    }
}

// The preview window: shown with a presented screen when the user wants it, never for the whiteboard; the user's
// switch shows or hides it at once and goes back to the preference at the end.
TEST_F(ScreenSharingControllerTest, ThePreviewFollowsTheUsersWishAndTheMode) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    EXPECT_FALSE(sharing->getState().previewEnabled);
    sharing->showPreviewWindow(true);
    EXPECT_FALSE(sharing->getState().previewWindowShown) << "not wanted";
    sharing->enablePreview(true);
    EXPECT_TRUE(sharing->getState().previewWindowShown) << "switched on while not presenting";
    EXPECT_EQ(events("preview-window-change"), 1u);
    EXPECT_EQ(events("meeting-screensharing-change"), 1u);
    sharing->cancelPresenting();
    EXPECT_FALSE(sharing->getState().previewWindowShown) << "the selection cancelled with no screen presented";

    struct Step {
        const char* name;
        std::function<void()> act;
        bool shown;
        size_t events;
    };
    const Step steps[] = {
        {"a screen presented", [&] { presentScreen(); }, true, 0},
        {"the whiteboard", [&] { sharing->startPresenting(Mode::PresentingWhiteboard, false); }, false, 1},
        {"the screen again", [&] { sharing->startPresenting(Mode::PresentingScreen, false); }, true, 1},
        {"switched off", [&] { sharing->enablePreview(false); }, false, 1},
        {"asked for while unwanted", [&] { sharing->showPreviewWindow(true); }, false, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        pages->events.clear();
        s.act();
        beat();
        EXPECT_EQ(sharing->getState().previewWindowShown, s.shown);
        EXPECT_EQ(events("preview-window-change"), s.events);
    }
    sharing->enablePreview(true);
    sharing->shutdown();
    EXPECT_TRUE(previewPreference) << "the wish is kept for the next meeting";
    EXPECT_FALSE(sharing->getState().previewWindowShown);
}

// The Share button: the free audio plan offers the upgrade and stops; otherwise the permission is asked and the
// selection opens to start, or to change while presenting.
TEST_F(ScreenSharingControllerTest, ShareOpensTheSelectionOrTheUpgradeOffer) {
    struct Case {
        const char* name;
        bool freePlan;
        bool permitted;
        bool presenting;
        std::vector<std::string> sub;
    };
    const Case cases[] = {
        {"the free audio plan", true, true, false, {"upgrade popup"}},
        {"no permission", false, false, false, {"permission asked"}},
        {"to start", false, true, false, {"permission asked", "si2s.show 1 "}},
        {"to change", false, true, true, {"permission asked", "si2s.show 2 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(true, planOf(true, c.freePlan)));
        if (c.presenting) presentScreen();
        permitted = c.permitted;
        sharing->showSi2s();
        EXPECT_EQ(sub.take(), c.sub);
        TearDown();
        SetUp();
    }
}

// The share selection the controller makes and drives: Share opens it over the capture module's two monitors;
// Continue on a monitor asks the SDK to present it when the user may share, and leaves the selection open otherwise.
TEST_F(ScreenSharingControllerTest, TheSelectionItMakesPresentsTheChosenMonitor) {
    using Selection = Meeting::Si2sController;
    using Type = Selection::SharedObjectType;
    struct Case {
        const char* name;
        bool host;
        std::vector<std::string> sdk;
        bool stillOpen;
    };
    const Case cases[] = {
        {"the host", true, {"setScreenMode", "startPresenting"}, false},
        {"a participant under the host policy", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMonitorCapture capture;
        std::shared_ptr<Selection> selection;
        makeSelection = [&](Meeting::ScreenSharingController* owner) {
            Selection::Services services;
            services.capture = [&capture] {
                return boost::static_pointer_cast<rz::capture::ScreenCapture>(capture.module);
            };
            services.isLoggedIn = [] { return true; };
            services.meetingEvents = []() -> Meeting::MeetingEvents& { return Meeting::getMeetingEvents(); };
            selection = std::make_shared<Selection>(owner, services);
            return std::static_pointer_cast<Meeting::ISi2sController>(selection);
        };
        ASSERT_NO_FATAL_FAILURE(start(c.host));
        ASSERT_TRUE(selection);
        EXPECT_EQ(sharing->getSi2sController(), selection);
        ASSERT_EQ(sharing->getState().visible, c.host);

        sharing->showSi2s();
        EXPECT_EQ(sub.take(), (std::vector<std::string>{"permission asked", "si2s window on"}));
        EXPECT_EQ(selection->getState().mode, Meeting::Si2sMode::Start);
        std::vector<uint32_t> monitorsOffered;
        for (const auto& o : selection->getState().shareOptions) {
            if (o.type == Type::Monitor) monitorsOffered.push_back(o.id);
        }
        EXPECT_EQ(monitorsOffered, (std::vector<uint32_t>{0, 1}));

        selection->selectOption({Type::Monitor, 1, true}, true);
        SdkTrace trace;
        selection->action(Selection::Action::Start);
        if (!c.sdk.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return sdkCalls(trace).size() >= c.sdk.size(); }));
        }
        beat();
        EXPECT_EQ(sdkCalls(trace), c.sdk);
        EXPECT_EQ(selection->getState().mode != Meeting::Si2sMode::None, c.stillOpen);
        if (c.host) {
            EXPECT_EQ(capture.module->selectedMonitorIdx(), 1u) << "the main configuration presents the chosen monitor";
            sdkSays([](auto& sdk) { sdk.screenSharingPresentingStarted(); });
            EXPECT_EQ(sharing->getState().mode, Mode::PresentingScreen);
        }
        // The selection lets go of the capture's configurations before the capture goes.
        sharing->shutdown();
        TearDown();
        SetUp();
    }
}

// A bridge whose data server takes the screen-sharing medium: the SDK's feature becomes active, as the bridge
// announces the user's medium, before the controller starts.
class ScreenSharingUnderWayTest : public ScreenSharingControllerTest {
protected:
    struct Welcome : rz::VoIPNotificationsNullDelegate {
        void voipWelcomePlayed() override { played = true; }
        bool played = false;
    };
    // The bridge's welcome has played: the SDK holds media back until then.
    void welcomePlayed() {
        Welcome welcome;
        Meeting::getMeetingEvents().voip.addListener(&welcome);
        server.send("NOTIFY-ENDOFWELCOME");
        const bool played = pumpUntil([&] { return welcome.played; });
        Meeting::getMeetingEvents().voip.removeListener(&welcome);
        ASSERT_TRUE(played);
    }
    static void SetUpTestSuite() {
        s_bridgeOptions.acceptScreenSharing = true;
        ScreenSharingControllerTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ScreenSharingControllerTest::TearDownTestSuite();
        s_bridgeOptions = {};
    }
};

// Another attendee presenting when the controller starts: it starts watching and tells the stage so.
TEST_F(ScreenSharingUnderWayTest, StartedWhileAnotherAttendeePresentsItWatches) {
    ASSERT_NO_FATAL_FAILURE(start(true, planOf(true, false), [this] {
        welcomePlayed();
        server.addAttendee({7, "Dora"});
        ASSERT_TRUE(pumpUntil([&] { return manager->getConferenceAttendee(SessionId(7)) != nullptr; }));
        server.attendeePresents(7);
        ASSERT_TRUE(pumpUntil([&] { return feature() && feature()->isActive(); })) << "the bridge took no medium";
        EXPECT_FALSE(feature()->isPresenter());
    }));
    if (HasFatalFailure()) return;
    EXPECT_EQ(sharing->getState().mode, Mode::WatchingScreen);
    EXPECT_FALSE(sharing->getState().paused);
    ASSERT_FALSE(modeLog.empty());
    EXPECT_EQ(modeLog.front(), Mode::WatchingScreen);
}

// The user's own presentation under way and paused when the controller starts: it presents, paused. No share
// windows were laid out yet, so the start's check of the shared monitor finds no title to match and asks the SDK
// to stop, as for a monitor that went away.
TEST_F(ScreenSharingUnderWayTest, StartedWhileTheUserPresentsPausedItPresentsPausedUntilTheMonitorCheck) {
    SdkTrace trace;
    ASSERT_NO_FATAL_FAILURE(start(true, planOf(true, false), [this] {
        welcomePlayed();
        feature()->setScreenMode();
        feature()->startPresenting(false);
        ASSERT_TRUE(pumpUntil([&] { return feature()->isActive() && feature()->isPresenter(); }))
            << "the bridge took no medium";
        feature()->togglePause();
        ASSERT_TRUE(pumpUntil([&] { return feature()->isPaused(); }));
    }));
    if (HasFatalFailure()) return;
    ASSERT_FALSE(modeLog.empty());
    EXPECT_EQ(modeLog.front(), Mode::PresentingScreen);
    EXPECT_TRUE(trace.contains(Log::FLT, "[ScreenSharingController] screen sharing active on controller start"));
    const auto calls = sdkCalls(trace);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "stop"), calls.end()) << ::testing::PrintToString(calls);
}

// Pause and resume of the user's presentation through the SDK: each request goes with the shared sound, and the
// published flag follows the SDK's own answers.
TEST_F(ScreenSharingUnderWayTest, PauseAndResumeFollowTheSdksAnswers) {
    ASSERT_NO_FATAL_FAILURE(start(true, planOf(true, false), [this] { welcomePlayed(); }));
    if (HasFatalFailure()) return;
    sharing->startPresenting(Mode::PresentingScreen, false);
    ASSERT_TRUE(pumpUntil([&] { return sharing->getState().mode == Mode::PresentingScreen; }));
    ASSERT_TRUE(pumpUntil([&] { return feature()->isActive(); })) << "the bridge took no medium";
    sub.take();
    for (const bool pause : {true, false, true, false}) {
        SCOPED_TRACE(pause ? "pause" : "resume");
        if (pause) {
            sharing->pausePresenting();
        } else {
            sharing->resumePresenting();
        }
        EXPECT_TRUE(pumpUntil([&] { return sharing->getState().paused == pause; }));
        EXPECT_EQ(feature()->isPaused(), pause);
        EXPECT_EQ(sub.take(), std::vector<std::string>{pause ? "sound paused" : "sound resumed"});
        // The same request again finds the SDK there already.
        if (pause) {
            sharing->pausePresenting();
        } else {
            sharing->resumePresenting();
        }
        for (int i = 0; i < 20; ++i) beat();
        EXPECT_EQ(sub.take(), std::vector<std::string>{});
        EXPECT_EQ(sharing->getState().paused, pause);
    }
    EXPECT_EQ(sharing->getState().mode, Mode::PresentingScreen);
}

// Another attendee presents from a node of its own and pauses, then resumes: the status its stream carries reaches
// the user's SDK over the data server, and the watching controller follows it both ways and tells the pages; it
// keeps watching throughout.
TEST_F(ScreenSharingUnderWayTest, AWatcherFollowsThePresentersPauseAndResumeOverTheWire) {
    ASSERT_NO_FATAL_FAILURE(start(true, planOf(true, false), [this] {
        welcomePlayed();
        server.addAttendee({7, "Dora"});
        ASSERT_TRUE(pumpUntil([&] { return manager->getConferenceAttendee(SessionId(7)) != nullptr; }));
        server.attendeePresents(7);
        ASSERT_TRUE(pumpUntil([&] { return feature() && feature()->isActive(); })) << "the bridge took no medium";
    }));
    if (HasFatalFailure()) return;
    ASSERT_EQ(sharing->getState().mode, Mode::WatchingScreen);
    ASSERT_NE(server.screenSharingDataPort(), 0);
    presenter_node::PresenterNode dora(7, server.screenSharingDataPort(), s_bridgeOptions.conferenceNumber);
    ASSERT_TRUE(dora.started());

    // The session status property as the wire carries it: its kind 1005, then the status (0 paused, 1 running).
    const std::vector<char> wirePaused = {'\xAA', '\xAA', 0, 0, '\xED', 3, 0, 0, 0, 0, 0, 0, '\xBB', '\xBB', 0, 0};
    std::vector<char> wireRunning = wirePaused;
    wireRunning[8] = 1;
    const struct {
        bool paused;
        const std::vector<char>& bytes;
    } steps[] = {{true, wirePaused}, {false, wireRunning}, {true, wirePaused}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.paused ? "paused" : "running");
        pages->events.clear();
        // The node's stream and the watcher's route to it may still be forming: set again, a bounded number of
        // times, until the engine takes the property and the watcher follows.
        bool followed = false;
        for (int attempt = 0; attempt < 40 && !followed; ++attempt) {
            const bool taken = dora.setProperty(1005, step.bytes);
            followed = pumpUntil([&] { return taken && sharing->getState().paused == step.paused; },
                                 std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(followed);
        EXPECT_EQ(feature()->isPaused(), step.paused);
        EXPECT_GE(events("meeting-screensharing-change"), 1u);
        EXPECT_EQ(sharing->getState().mode, Mode::WatchingScreen);
        EXPECT_FALSE(feature()->isPresenter());
    }
}

}  // namespace screen_sharing_controller_test
