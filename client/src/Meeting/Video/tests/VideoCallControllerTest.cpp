/*
 * Runs the controller against the real camera controller and a fake SDK feature that records what
 * it is asked to do. A test sets the fixture's fields, calls start(), then acts through the
 * controller, the attendee counter or the SDK event adaptors. It compares the state with the
 * recorded transmissions, camera calls and log entries. Reports sent through events.video take
 * effect once loop.runPending() has run. What startup itself records is dropped by start(), except
 * for the log, so the expectations cover only later steps.
 */
#include "Meeting/Video/VideoCallController.h"

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Preferences/Record/Preferences.h"
#include "Video/Devices/VideoDevicesController.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <boost/signals2/signal.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace video_call_controller_test {

using Reason = Meeting::VideoCallController::State::DisabledReason;
using rz::types::SessionId;

// Self is the session id start() gives the local attendee; a report for Other must leave the own
// video alone.
constexpr unsigned Self = 5, Other = 6;

class Cameras final : public Devices::DevicesMonitor {
public:
    std::vector<vz::ViE::Device> getVideoDevices() const override { return cameras; }
    // The list is replaced before the notification, so a listener that asks for the devices at
    // once already gets the new ones.
    void plug(std::vector<vz::ViE::Device> now) {
        cameras = std::move(now);
        notifyVideoDevicesChanged();
    }
    std::vector<vz::ViE::Device> cameras;
};

struct Plan {
    bool video = true;
    bool freeLarpu = false;
};

// Without video the product list is left unfilled, with not even "audio" in it. The rates object
// is created in either case, so a plan without the free bundle has an empty rate list, not a null
// pointer.
std::shared_ptr<web::Subscription> subscriptionOf(const Plan& plan) {
    auto s = std::make_shared<web::Subscription>();
    if (plan.video) s->products = {"audio", "video"};
    s->enabled_rates = std::make_shared<web::Rates>();
    if (plan.freeLarpu) {
        web::Rate rate;
        rate.product = "bundle";
        rate.attributes.bundle = "free_larpu";
        s->enabled_rates->rates.push_back(rate);
    }
    return s;
}

// The controller over the real camera controller (a synthetic camera list, the recording SDK video feature) and the
// meeting's attendees; the SDK's reports go through the controller's own adaptors.
class VideoCallControllerTest : public ::testing::Test {
protected:
    void SetUp() override { async::force_clear(); }
    // Some tests also call this by hand between cases, and the framework then runs it again, hence
    // the null checks. The controller is shut down and released before the camera controller it
    // uses is stopped.
    void TearDown() override {
        if (controller) controller->shutdown();
        controller.reset();
        if (devices) devices->stop();
        async::force_clear();
    }

    // Builds a fresh meeting from the fixture's current fields. What must hold from startup on,
    // such as allowed or prefs.video.disabled, has to be set before this call.
    void start(const Plan& plan = {}, bool withCamera = true, bool host = false) {
        feature.videoAllowed = allowed;
        // Set directly, without plug(), because the camera controller that would listen does not
        // exist yet for this meeting.
        cameras->cameras = withCamera ? std::vector<vz::ViE::Device>{vz::ViE::Device("cam-a", "Camera A")}
                                      : std::vector<vz::ViE::Device>{};
        Video::VideoDevicesController::Environment env;
        env.video = [this]() -> rz::meeting::MeetingVideoFeature* { return &feature; };
        env.monitor = [this] { return std::static_pointer_cast<Devices::DevicesMonitor>(cameras); };
        // The camera controller listens to the same adaptors the video-call controller is given
        // below, so one reported capture failure reaches both.
        env.listenVideo = events.video.listening();
        env.notifyUI = false;
        devices = std::make_shared<Video::VideoDevicesController>(env);
        devices->start();

        rz::meeting::MeetingAttendeeData record;
        record.alive = true;
        record.localAttendee = true;
        record.sessionId = SessionId(Self);
        record.extraRole = host ? rz::types::CallRole::Moderator : rz::types::CallRole::Speaker;
        // The own attendee, with its session id and role, has to be in place before the
        // controller's startup gets the manager.
        attendees->self = std::make_shared<Meeting::Attendee::ConferenceAttendee>(record);

        // The callbacks read the fixture's fields when called, so a test may change permission,
        // lobbyShown or settingsShown after start(). Actions end up in one log, which also shows
        // their order. The translation adds brackets, so an expected text shows whether it was
        // translated.
        controller = std::make_shared<Meeting::VideoCallController>(Meeting::VideoCallServices{
            .video = [this]() -> rz::meeting::MeetingVideoFeature* { return &feature; },
            .devices = [this] { return devices; },
            .useVirtualBackground = [this] { log.push_back("background"); },
            .virtualBackgroundError = [this] { return backgroundError; },
            .connectAddonError = [this](std::function<void(int)> slot) { return addonError.connect(slot); },
            .checkCameraPermission = [this] { return permission; },
            .preferences = [this] { return &prefs; },
            .trackInMeeting = [this](const std::string& action, const std::string& label,
                                     const std::string&) { log.push_back("in-meeting " + action + " " + label); },
            .trackEnterMeeting = [this](const std::string& action,
                                        const std::string& label) { log.push_back(action + " " + label); },
            .lobbyShown = [this] { return lobbyShown; },
            .settingsShown = [this] { return settingsShown; },
            .showFreeAudioPlanUpgradePopup = [this] { log.push_back("upgrade"); },
            .showBox = [this](const std::string& text,
                              const std::string& title) { log.push_back("box " + title + ": " + text); },
            .translate = [](const std::string& text) { return "[" + text + "]"; },
            .events = &events,
        });
        // Connected before startup so that no signal is missed; the counter is set back to zero
        // below, once startup has settled.
        changes = controller->stateChanged.connect([this] { ++notified; });
        controller->startup(subscriptionOf(plan), attendees);
        // Lets work queued during startup finish first, so that its effects are dropped here and
        // not counted in the test's first step.
        loop.runPending();
        takeTransmissions();
        feature.calls.clear();
        notified = 0;
    }
    // Hands over the record and empties it under the fake's lock, so each call returns only what
    // came since the last one.
    std::vector<std::string> takeTransmissions() {
        std::lock_guard<std::mutex> guard(feature.lock);
        return std::exchange(feature.transmissions, {});
    }
    // Keeps only the capture starts and stops, matched by prefix. The other recorded calls are
    // removed as well and cannot be read afterwards.
    std::vector<std::string> takeCameraCalls() {
        std::lock_guard<std::mutex> guard(feature.lock);
        std::vector<std::string> capture;
        for (const auto& call : std::exchange(feature.calls, {})) {
            if (call.rfind("startVideoCapturing", 0) == 0 || call.rfind("stopVideoCapturing", 0) == 0) {
                capture.push_back(call);
            }
        }
        return capture;
    }
    // The count is set before the signal, so the controller finds the new number when it reacts.
    void presenters(unsigned n) {
        attendees->videoPresenters = n;
        attendees->countChanged();
    }
    const Meeting::VideoCallController::State& state() const { return controller->getState(); }

    // Declared first and therefore destroyed last, after the controllers and connections below.
    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents events;
    cvn::testing::FakeVideoFeature feature;
    std::shared_ptr<Cameras> cameras = std::make_shared<Cameras>();
    std::shared_ptr<Video::VideoDevicesController> devices;
    std::shared_ptr<cvn::testing::FakeAttendeeManager> attendees =
        std::make_shared<cvn::testing::FakeAttendeeManager>();
    Application::Preferences prefs;
    // Copied into the SDK feature by start(), so a later change has no effect on the running
    // meeting; permission is read anew at each check.
    bool allowed = true;
    bool permission = true;
    bool lobbyShown = false;
    bool settingsShown = false;
    std::string backgroundError;
    boost::signals2::signal<void(int)> addonError;
    std::vector<std::string> log;
    int notified = 0;
    std::shared_ptr<Meeting::VideoCallController> controller;
    // Each start() assigns a new connection, which disconnects the one before it.
    boost::signals2::scoped_connection changes;
};

TEST_F(VideoCallControllerTest, WhyTheOwnVideoIsDisabled) {
    struct Case {
        const char* what;
        Plan plan;
        bool camera;
        bool host;
        bool allowed;
        bool switchedOff;
        Reason reason;
        bool audioOnly;
    };
    // A missing camera outranks the user's switch: the second case has both and expects NoDevice.
    // A plan without video is no reason for being disabled; it shows as audioOnly. For a host that
    // also takes the free bundle: without video and without the bundle, audioOnly stays false.
    const Case cases[] = {
        {"free to send", {}, true, false, true, false, Reason::None, false},
        {"no camera", {}, false, false, true, true, Reason::NoDevice, false},
        {"switched off by the user", {}, true, false, true, true, Reason::ByUser, false},
        {"forbidden by the host", {}, true, false, false, false, Reason::ByHost, false},
        {"a plan without video", {.video = false}, true, false, true, false, Reason::None, true},
        {"a host without video nor the free bundle",
         {.video = false},
         false,
         true,
         true,
         false,
         Reason::NoDevice,
         false},
        {"a host on the free audio plan",
         {.video = false, .freeLarpu = true},
         true,
         true,
         true,
         false,
         Reason::None,
         true},
        {"a host with video on the free bundle",
         {.video = true, .freeLarpu = true},
         true,
         true,
         true,
         false,
         Reason::None,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        allowed = c.allowed;
        prefs.video.disabled = c.switchedOff;
        start(c.plan, c.camera, c.host);
        EXPECT_EQ(state().disabledReason, c.reason);
        EXPECT_EQ(state().disabled, c.reason != Reason::None);
        EXPECT_EQ(state().audioOnly, c.audioOnly);
        EXPECT_EQ(state().withChevron, !c.audioOnly);
        // The stored switch shows in the state even where another reason is reported, as in the
        // case without a camera.
        EXPECT_EQ(state().inMeetingVideoDisabled, c.switchedOff);
        // A disabled video does not start.
        controller->toggleCall();
        // Both conditions count: on an audio-only plan the reason is None, yet the toggle must not
        // start the video.
        EXPECT_EQ(state().selfVideoStarted, !c.audioOnly && c.reason == Reason::None);
        // Ends this case's meeting, so that the next start() does not replace a controller that is
        // still running.
        TearDown();
    }
}

TEST_F(VideoCallControllerTest, TheTransmissionFollowsTheOwnVideoAndThePresenters) {
    struct Step {
        const char* what;
        std::function<void()> act;
        int transmission;
        std::vector<std::string> sdk;
        std::vector<std::string> camera;
    };
    start();
    // In "start 1 1" the first figure stands for sending and the second for receiving. Turning the
    // own video on with no presenters goes from 0 to 2, so sending brings reception with it.
    // Turning it off while two others send falls back to 1 ("start 0 1"), and only when nobody
    // sends does it reach 0 ("stop").
    const Step steps[] = {
        {"own video on",
         [&] { controller->toggleCall(); },
         2,
         {"start 1 1"},
         {"startVideoCapturing cam-a 1280x720 update"}},
        {"others start sending", [&] { presenters(2); }, 2, {}, {}},
        {"own video off", [&] { controller->toggleCall(); }, 1, {"start 0 1"}, {"stopVideoCapturing update"}},
        {"the same count", [&] { presenters(2); }, 1, {}, {}},
        {"nobody sends", [&] { presenters(0); }, 0, {"stop"}, {}},
        {"own video on again",
         [&] { controller->toggleCall(); },
         2,
         {"start 1 1"},
         {"startVideoCapturing cam-a 1280x720 update"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(controller->getTransmission(), step.transmission);
        // An empty list is a check too: when the transmission stays the same, the SDK must not be
        // called again.
        EXPECT_EQ(takeTransmissions(), step.sdk);
        EXPECT_EQ(takeCameraCalls(), step.camera);
        EXPECT_EQ(state().selfVideoStarted, step.transmission == 2);
        EXPECT_EQ(state().videoStarted, step.transmission != 0);
    }
    // The background is applied once for each of the two starts and not for the stop between them.
    EXPECT_EQ(std::count(log.begin(), log.end(), "background"), 2);
}

TEST_F(VideoCallControllerTest, ACameraThatFailsToStartTurnsTheOwnVideoOff) {
    start();
    controller->toggleCall();
    ASSERT_TRUE(state().selfVideoStarted);
    // Drops the "start 1 1" of the toggle, leaving only the reaction to the failure.
    takeTransmissions();
    // The engine reports the failure from its own thread.
    std::thread engine([this] { events.video.videoStartCaptureDeviceFailure(true); });
    engine.join();
    // The report came from another thread, and the controller works on the main one, so it is
    // handled only when the loop runs.
    loop.runPending();
    EXPECT_FALSE(state().selfVideoStarted);
    // Nobody else sends here, so losing the own video leads to a full stop and not to "start 0 1".
    EXPECT_EQ(takeTransmissions(), (std::vector<std::string>{"stop"}));
    // The camera controller already let the camera go: it is not stopped twice.
    EXPECT_EQ(devices->captureUsersForTesting(), 0);

    // Without the permission the failure leaves the wish as it is.
    controller->toggleCall();
    // Taken away only after the toggle, so the own video is already on when the failure arrives.
    permission = false;
    events.video.videoStartCaptureDeviceFailure(true);
    loop.runPending();
    EXPECT_TRUE(state().selfVideoStarted);
}

TEST_F(VideoCallControllerTest, TheHostForbiddingVideoStopsTheOwnVideo) {
    start();
    controller->toggleCall();
    takeTransmissions();
    events.video.videoProposal(SessionId(Other), false);  // someone else's
    loop.runPending();
    EXPECT_EQ(state().disabledReason, Reason::None);
    // Set back so that the check below counts only signals caused by the proposal for the own
    // session.
    notified = 0;
    events.video.videoProposal(SessionId(Self), false);
    loop.runPending();
    EXPECT_EQ(state().disabledReason, Reason::ByHost);
    EXPECT_FALSE(state().selfVideoStarted);
    EXPECT_EQ(takeTransmissions(), (std::vector<std::string>{"stop"}));
    // At least one signal is required; the exact number is left open.
    EXPECT_GE(notified, 1);
    events.video.videoProposal(SessionId(Self), true);
    loop.runPending();
    EXPECT_FALSE(state().disabled);
    EXPECT_FALSE(state().selfVideoStarted);  // the user turns it on again
}

TEST_F(VideoCallControllerTest, TheMeetingVideoSwitch) {
    start();
    presenters(3);
    ASSERT_EQ(takeTransmissions(), (std::vector<std::string>{"start 0 1"}));
    notified = 0;
    controller->disableInMeetingVideo(true);
    EXPECT_EQ(takeTransmissions(), (std::vector<std::string>{"stop"}));
    EXPECT_EQ(state().disabledReason, Reason::ByUser);
    EXPECT_GE(notified, 1);
    controller->disableInMeetingVideo(true);  // again: nothing, nothing tracked
    // The new count is still remembered: switching video back on below resumes reception with
    // "start 0 1" without another counter signal.
    presenters(4);                            // reception stays off
    EXPECT_TRUE(takeTransmissions().empty());
    controller->toggleCall();  // refused silently
    EXPECT_FALSE(state().selfVideoStarted);
    controller->disableInMeetingVideo(false);
    EXPECT_EQ(takeTransmissions(), (std::vector<std::string>{"start 0 1"}));
    // One entry for switching off and one for switching on, both with the same label. The repeated
    // call and the refused toggle add none.
    EXPECT_EQ(log, (std::vector<std::string>{"in-meeting change_video_view disable_all",
                                             "in-meeting change_video_view disable_all"}));
}

TEST_F(VideoCallControllerTest, WithoutACameraTheSwitchIsOnlyStoredUntilTheReasonChanges) {
    start({}, false);
    presenters(2);
    takeTransmissions();
    notified = 0;
    controller->disableInMeetingVideo(true);
    // NoDevice stays the reason, so storing the switch changes nothing to announce.
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(state().disabledReason, Reason::NoDevice);
    EXPECT_TRUE(takeTransmissions().empty());  // reception goes on
    // Going from two presenters to one keeps reception needed, so the running transmission is left
    // alone until the count reaches zero.
    presenters(1);
    EXPECT_TRUE(takeTransmissions().empty());
    presenters(0);
    EXPECT_EQ(takeTransmissions(), (std::vector<std::string>{"stop"}));
    presenters(2);  // never on again while switched off
    EXPECT_TRUE(takeTransmissions().empty());
    // A camera arrives: the switch applies in full.
    cameras->plug({vz::ViE::Device("cam-b", "Camera B")});
    EXPECT_EQ(state().disabledReason, Reason::ByUser);
    // Reception had already ended when the count fell to zero, so applying the switch has nothing
    // left to stop.
    EXPECT_TRUE(takeTransmissions().empty());
}

TEST_F(VideoCallControllerTest, TheSwitchIsKeptForTheNextMeeting) {
    start();
    controller->disableInMeetingVideo(true);
    // Shuts the controller down, which stores the switch in prefs. The record belongs to the
    // fixture, so the second start() finds it there.
    TearDown();
    EXPECT_TRUE(prefs.video.disabled);
    start();
    EXPECT_TRUE(state().inMeetingVideoDisabled);
    EXPECT_EQ(state().disabledReason, Reason::ByUser);
    controller->disableInMeetingVideo(false);
    controller->shutdown();
    EXPECT_FALSE(prefs.video.disabled);
}

TEST_F(VideoCallControllerTest, TheButtonOnAnAudioOnlyPlanOffersTheUpgrade) {
    // Toggles are tracked while the lobby is shown, so the single "upgrade" entry below also
    // proves that this one was not counted.
    lobbyShown = true;
    start({.video = false});
    controller->toggleCall();
    EXPECT_EQ(log, (std::vector<std::string>{"upgrade"}));
    EXPECT_TRUE(takeCameraCalls().empty());
    EXPECT_EQ(controller->getTransmission(), 0);
}

TEST_F(VideoCallControllerTest, TheLobbyCountsEachToggle) {
    start();
    controller->toggleCall();
    lobbyShown = true;
    controller->toggleCall();
    controller->toggleCall();
    // The first toggle comes before the lobby is shown and leaves only "background". In the lobby
    // each toggle is tracked, and "turn on" is logged before the background is applied.
    EXPECT_EQ(log,
              (std::vector<std::string>{"background", "video_toggle turn off", "video_toggle turn on", "background"}));
}

TEST_F(VideoCallControllerTest, AnAddOnErrorTurnsTheOwnVideoOff) {
    struct Case {
        const char* what;
        bool settingsShown;
        std::string error;
        std::vector<std::string> shown;
    };
    // The own video goes off in all three cases. The box appears only outside the settings and
    // with a text to show; its title is translated, while the error text is passed on as it is.
    const Case cases[] = {
        {"with its text", false, "Effects failed", {"box [Virtual Background]: Effects failed"}},
        {"in the settings", true, "Effects failed", {}},
        {"without a text", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settingsShown = c.settingsShown;
        backgroundError = c.error;
        start();
        controller->toggleCall();
        // Removes the "background" entry of the toggle, so the log holds only what the error
        // causes.
        log.clear();
        addonError(5);
        EXPECT_FALSE(state().selfVideoStarted);
        EXPECT_EQ(log, c.shown);
        TearDown();
    }
}

}  // namespace video_call_controller_test
