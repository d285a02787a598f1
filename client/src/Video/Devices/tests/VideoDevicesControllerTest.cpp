/*
 * Drives the camera controller, and the previews that hold requests on it, against a fake monitor,
 * a fake video feature and a clock moved by hand. Calls to the feature are logged as strings, so a
 * test compares whole sequences, order included. The fixture's make() builds and starts a
 * controller, then empties the logs, so expectations see just what the test itself causes. Time
 * passes through elapse(), which moves the clock and runs the task scheduler together; work posted
 * to the main thread waits for loop.runPending(). Later tests put preview objects on the same
 * controller to check who owns a request.
 */
#include "Video/Devices/VideoCapture.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/IVirtualBackgroundController.h"

#include "Meeting/Events/MeetingEvents.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace VideoDevicesControllerTest {

using Reason = Video::VideoDevicesController::StartFailedReason;

class CameraMonitor final : public Devices::DevicesMonitor {
public:
    std::vector<vz::ViE::Device> getVideoDevices() const override { return cameras; }
    // The list is replaced before the listeners are told, because a listener that calls
    // getVideoDevices() from the notification must get the new cameras.
    void plug(std::vector<vz::ViE::Device> now) {
        cameras = std::move(now);
        notifyVideoDevicesChanged();
    }
    std::vector<vz::ViE::Device> cameras;
};

// The id comes first here, the name second; the controller's own State::Device has them the other
// way round.
const vz::ViE::Device camA("cam-a", "Camera A");
const vz::ViE::Device camB("cam-b", "Camera B");

class VideoDevicesTest : public ::testing::Test {
protected:
    // Stopping happens in the destructor's body, while the monitor, the feature and the events
    // that the environment's lambdas and listener use are still alive. The scheduler is reached
    // through free functions and outlives the fixture, so its tasks are cleared before the next
    // test.
    ~VideoDevicesTest() override {
        if (devices) devices->stop();
        async::force_clear();
    }

    // The permission members stay empty, which the controller takes as a granted permission. May
    // be called again in one test: assigning the scoped connections drops those to the previous
    // controller, but that controller has to be stopped by the test first.
    void make(std::vector<vz::ViE::Device> cameras, std::string stored = {}) {
        monitor->cameras = std::move(cameras);
        storedId = std::move(stored);
        Video::VideoDevicesController::Environment env;
        // Asked anew for each operation, so flipping withSession takes the session away from a
        // controller that is already running.
        env.video = [this]() -> rz::meeting::MeetingVideoFeature* { return withSession ? &feature : nullptr; };
        env.monitor = [this] { return std::static_pointer_cast<Devices::DevicesMonitor>(monitor); };
        env.loadDeviceId = [this] { return storedId; };
        env.storeDeviceId = [this](const std::string& id) { storedId = id; };
        env.translate = [](const std::string& text) { return "[" + text + "]"; };
        env.listenVideo = events.video.listening();
        env.notifyUI = false;
        devices = std::make_shared<Video::VideoDevicesController>(env);
        changes = devices->stateChanged.connect([this] { ++events_; });
        failures = devices->startFailed.connect([this](Reason r) { reasons.push_back(r); });
        devices->start();
        // Starting may itself call the feature and raise events; both logs are emptied so that
        // tests count from zero.
        feature.calls.clear();
        events_ = 0;
    }

    // Enough beats of the scheduler for ms of the main loop's clock.
    void elapse(int ms) {
        // Time moves in whole beats of 40 ms, so the sum is rounded up: elapse(900) makes 23
        // beats, 920 ms, and elapse(300) makes 8 beats, 320 ms.
        for (int passed = 0; passed < ms; passed += 40) {
            loop.advance(std::chrono::milliseconds(40));
            async::heartbit();
        }
    }

    // Reading empties the log, so each expectation covers the calls since the previous read. A
    // test that skips a read carries the old calls into its next comparison.
    std::vector<std::string> takeCalls() { return std::exchange(feature.calls, {}); }
    int takeEvents() { return std::exchange(events_, 0); }
    const Video::VideoDevicesController::State& state() const { return devices->getState(); }

    // Declared first and therefore destroyed last, after the controller and everything else that
    // may still use the main loop.
    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents events;
    cvn::testing::FakeVideoFeature feature;
    bool withSession = true;
    std::shared_ptr<CameraMonitor> monitor = std::make_shared<CameraMonitor>();
    std::string storedId;
    std::shared_ptr<Video::VideoDevicesController> devices;
    boost::signals2::scoped_connection changes;
    boost::signals2::scoped_connection failures;
    std::vector<Reason> reasons;
    int events_ = 0;
};

// The order matters: mirroring is set before capture begins, and the self view is shown after it.
// Stopping goes the other way, hiding the self view before the capture ends.
const std::vector<std::string> kStartA = {"enableSelfMirroring 1", "startVideoCapturing cam-a 1280x720 update",
                                          "enableSelfView 1"};
const std::vector<std::string> kStartB = {"enableSelfMirroring 1", "startVideoCapturing cam-b 1280x720 update",
                                          "enableSelfView 1"};
const std::vector<std::string> kStop = {"enableSelfView 0", "stopVideoCapturing update"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(VideoDevicesTest, TheListPutsTheAutomaticChoiceFirst) {
    make({camA, camB});
    EXPECT_TRUE(state().ready);
    using Entry = Video::VideoDevicesController::State::Device;
    // Each entry is a name followed by an id. The automatic entry carries the translated text with
    // the first camera's name; the brackets come from the fake translate and prove that the text
    // went through it.
    EXPECT_EQ(state().devicesList,
              (std::vector<Entry>{
                  {"[Automatically selected - Camera A]", "auto"}, {"Camera A", "cam-a"}, {"Camera B", "cam-b"}}));
    EXPECT_EQ(state().currentDeviceId, "auto");
}

TEST_F(VideoDevicesTest, ACountedStartIsConfirmedAfterASecond) {
    make({camA});
    std::vector<bool> captured;
    boost::signals2::scoped_connection c =
        devices->captureStateChanged.connect([&](bool on) { captured.push_back(on); });
    EXPECT_TRUE(devices->startCapture());
    // The second request raises the count to two without touching the feature, so the log holds a
    // single start sequence.
    EXPECT_TRUE(devices->startCapture());
    EXPECT_EQ(takeCalls(), kStartA);
    EXPECT_TRUE(state().captureInProgress);
    // 920 ms have passed here, short of the 1000 ms confirmation delay; the next elapse brings the
    // sum to 1240 ms and the start is confirmed.
    elapse(900);
    EXPECT_FALSE(state().captureStarted);
    elapse(300);
    EXPECT_TRUE(state().captureStarted);
    EXPECT_FALSE(state().captureInProgress);

    devices->stopCapture();  // one request left: still running
    EXPECT_TRUE(takeCalls().empty());
    devices->stopCapture();
    EXPECT_EQ(takeCalls(), kStop);
    EXPECT_FALSE(state().captureStarted);
    EXPECT_EQ(captured, (std::vector<bool>{true, false}));
}

TEST_F(VideoDevicesTest, AStopBeforeTheConfirmationCancelsIt) {
    make({camA});
    ASSERT_TRUE(devices->startCapture());
    elapse(500);
    devices->stopCapture();
    // Far beyond the delay: a confirmation left pending by the stop would have fired by now and
    // set captureStarted.
    elapse(2000);
    EXPECT_FALSE(state().captureStarted);
    EXPECT_FALSE(state().captureInProgress);
}

// One failure report drops the count from two to zero, whatever the number of holders. The flag
// picks the reason: true gives Unknown, false gives AlreadyUsed.
TEST_F(VideoDevicesTest, AFailureDropsEveryRequest) {
    const std::pair<bool, Reason> cases[] = {{true, Reason::Unknown}, {false, Reason::AlreadyUsed}};
    for (const auto& [flag, reason] : cases) {
        make({camA});
        ASSERT_TRUE(devices->startCapture());
        ASSERT_TRUE(devices->startCapture());
        elapse(1200);
        takeCalls();
        reasons.clear();
        devices->videoStartCaptureDeviceFailure(flag);
        EXPECT_EQ(reasons, std::vector<Reason>{reason});
        // Unlike an ordinary stop, the failure path does not log a change of the self view.
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"stopVideoCapturing update"});
        EXPECT_FALSE(state().captureStarted);
        EXPECT_EQ(devices->captureUsersForTesting(), 0);
        // A holder that releases its request after the failure must not push the count below zero
        // or stop the camera a second time.
        devices->stopCapture();  // nobody holds a request any more
        EXPECT_TRUE(takeCalls().empty());
        devices->stop();
    }
}

TEST_F(VideoDevicesTest, AFailureBeforeTheConfirmationEndsTheStart) {
    make({camA});
    ASSERT_TRUE(devices->startCapture());
    devices->videoStartCaptureDeviceFailure(true);
    EXPECT_FALSE(state().captureInProgress);
    // Long enough for the cancelled confirmation to have fired; a failed start must not turn into
    // a confirmed one later.
    elapse(2000);
    EXPECT_FALSE(state().captureStarted);
    // The requester may try again at once.
    EXPECT_TRUE(devices->startCapture());
    EXPECT_TRUE(state().captureInProgress);
}

TEST_F(VideoDevicesTest, HotPlugWithTheAutomaticChoice) {
    make({camA, camB});
    ASSERT_TRUE(devices->startCapture());
    takeCalls();
    takeEvents();
    // The list shrinks from three entries to two, the automatic one and cam-a, while the automatic
    // choice still means cam-a. Neither a restart nor a state event is expected.
    monitor->plug({camA});  // the first camera stays
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(takeEvents(), 0);
    EXPECT_EQ(state().devicesList.size(), 2u);
    // The request outlives the swap: the controller stops cam-a and starts cam-b by itself,
    // without a new startCapture().
    monitor->plug({camB});  // the first camera went: restart on the new first one
    EXPECT_EQ(takeCalls(), join(kStop, kStartB));
    EXPECT_GT(takeEvents(), 0);
    monitor->plug({});
    EXPECT_EQ(takeCalls(), kStop);
    EXPECT_FALSE(state().ready);
    EXPECT_FALSE(devices->startCapture());
}

TEST_F(VideoDevicesTest, AChosenCameraThatGoesFallsBackToTheAutomaticChoice) {
    make({camA, camB});
    devices->selectDevice("cam-b");
    ASSERT_TRUE(devices->startCapture());
    EXPECT_EQ(takeCalls(), kStartB);
    monitor->plug({camA});
    EXPECT_EQ(state().currentDeviceId, "auto");
    EXPECT_EQ(takeCalls(), join(kStop, kStartA));
    monitor->plug({camA, camB});  // back again, but not chosen again
    EXPECT_EQ(state().currentDeviceId, "auto");
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(VideoDevicesTest, SelectingTheSameCameraByAnotherIdDoesNotRestart) {
    make({camA, camB});
    ASSERT_TRUE(devices->startCapture());
    takeCalls();
    takeEvents();
    // "auto" already stood for cam-a, so the choice changes and is announced once, but the running
    // capture is left alone.
    devices->selectDevice("cam-a");
    EXPECT_EQ(state().currentDeviceId, "cam-a");
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(takeEvents(), 1);
    devices->selectDevice("auto");
    EXPECT_TRUE(takeCalls().empty());
    devices->selectDevice("cam-b");
    EXPECT_EQ(takeCalls(), join(kStop, kStartB));
    devices->selectDevice("cam-x");  // unknown: nothing
    EXPECT_EQ(state().currentDeviceId, "cam-b");
    // Discards the event of the switch to cam-b, so that the next selection of the unknown id is
    // measured alone.
    takeEvents();
    devices->selectDevice("cam-x");
    EXPECT_EQ(takeEvents(), 0);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(VideoDevicesTest, AStoredCameraThatIsAbsent) {
    make({camA}, "cam-gone");
    EXPECT_EQ(state().currentDeviceId, "auto");
    devices->stop();
    EXPECT_EQ(storedId, "auto");
    devices.reset();

    // With an empty list nothing can replace the stored choice, so it is kept and survives the
    // stop, ready for when the camera returns. In the first half a present camera made the
    // controller fall back to "auto", and that was stored.
    make({}, "cam-gone");  // no camera at all: the choice stays
    EXPECT_EQ(state().currentDeviceId, "cam-gone");
    devices->stop();
    EXPECT_EQ(storedId, "cam-gone");
    devices.reset();
}

TEST_F(VideoDevicesTest, WithoutASessionNothingChanges) {
    make({camA});
    withSession = false;
    // The start is accepted because a camera exists, yet without a video feature nothing is
    // started and no confirmation is pending.
    EXPECT_TRUE(devices->startCapture());
    EXPECT_FALSE(state().captureInProgress);
    EXPECT_TRUE(takeCalls().empty());
    devices->videoStartCaptureDeviceFailure(true);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(VideoDevicesTest, TheEnginesFailureReportReachesTheControllerThroughTheAdaptor) {
    make({camA});
    ASSERT_TRUE(devices->startCapture());
    events.video.videoStartCaptureDeviceFailure(false);
    EXPECT_TRUE(reasons.empty());  // delivered on the main thread
    loop.runPending();
    EXPECT_EQ(reasons, std::vector<Reason>{Reason::AlreadyUsed});
}

// Counts the failures that reach a preview through its protected hook.
class RecordingCapture final : public Video::VideoCapture {
public:
    using Video::VideoCapture::VideoCapture;
    int failures = 0;

protected:
    void handleCaptureStartFailed() override { ++failures; }
};

TEST_F(VideoDevicesTest, APreviewHoldsOneRequestAndHearsItsFailure) {
    make({camA});
    RecordingCapture lobby([this] { return devices; });
    RecordingCapture panel([this] { return devices; });
    lobby.initializeCapture();
    panel.initializeCapture();
    lobby.startCapture();
    // A preview holds at most one request, so its second start leaves the controller's count at
    // one.
    lobby.startCapture();
    EXPECT_EQ(devices->captureUsersForTesting(), 1);
    EXPECT_TRUE(lobby.isCaptureInProgress());

    // Not holding a request, the panel's stop releases nobody's, and a failure is not its concern.
    panel.stopCapture();
    EXPECT_EQ(devices->captureUsersForTesting(), 1);
    devices->videoStartCaptureDeviceFailure(false);
    EXPECT_EQ(lobby.failures, 1);
    EXPECT_EQ(panel.failures, 0);
    EXPECT_FALSE(lobby.isCaptureStarted());
    EXPECT_TRUE(lobby.errors().captureAlreadyUsed);
    EXPECT_FALSE(lobby.errors().captureUnknown);

    // After clean-up a failure no longer reaches it.
    lobby.startCapture();
    // No time has passed since the start, so this tells that the preview holds a request, not that
    // the controller has confirmed the capture.
    EXPECT_TRUE(lobby.isCaptureStarted());
    lobby.cleanupCapture();
    EXPECT_EQ(devices->captureUsersForTesting(), 0);
    devices->videoStartCaptureDeviceFailure(true);
    EXPECT_EQ(lobby.failures, 1);
}

TEST_F(VideoDevicesTest, ARefusedStartHoldsNoRequest) {
    make({});
    RecordingCapture lobby([this] { return devices; });
    lobby.initializeCapture();
    lobby.startCapture();
    EXPECT_FALSE(lobby.isCaptureStarted());
    monitor->plug({camA});
    ASSERT_TRUE(devices->startCapture());  // someone else's
    // The refused start left the lobby without a request; releasing one here would take away the
    // other holder's and bring the count to zero.
    lobby.stopCapture();
    EXPECT_EQ(devices->captureUsersForTesting(), 1);
}

// Builds its environment by hand because make() leaves the permission members empty. The fake
// keeps the callback, so the test decides when and on which thread the answer comes.
TEST_F(VideoDevicesTest, ALaterPermissionAnswerArrivesOnTheMainThread) {
    monitor->cameras = {camA};
    std::function<void(bool)> answer;
    Video::VideoDevicesController::Environment env;
    env.monitor = [this] { return std::static_pointer_cast<Devices::DevicesMonitor>(monitor); };
    env.permissionGranted = [] { return false; };
    env.checkPermission = [&answer](std::function<void(bool)> onAnswer) {
        answer = std::move(onAnswer);
        return false;
    };
    env.listenVideo = events.video.listening();
    env.notifyUI = false;
    devices = std::make_shared<Video::VideoDevicesController>(env);
    changes = devices->stateChanged.connect([this] { ++events_; });
    devices->start();
    EXPECT_FALSE(state().permissionsGranted);
    takeEvents();
    devices->checkPermissions();
    ASSERT_TRUE(answer);
    EXPECT_EQ(takeEvents(), 0);
    // The thread is joined before the check, so the answer has certainly been given; the state
    // stays unchanged because the answer waits in the main loop until runPending().
    std::thread([&answer] { answer(true); }).join();  // the system answers on a thread of its own
    EXPECT_FALSE(state().permissionsGranted);
    loop.runPending();
    EXPECT_TRUE(state().permissionsGranted);
    EXPECT_EQ(takeEvents(), 1);
}

class RecordingBackground final : public Video::IVirtualBackgroundController {
public:
    void UIUseVirtualBackground() override { calls.push_back("use"); }
    void clearErrors() override { calls.push_back("clearErrors"); }
    bool isAddonAvailable() const override { return true; }
    std::vector<std::string> calls;
};

TEST_F(VideoDevicesTest, EveryPreparationAppliesTheBackgroundAndCleanUpClearsItsErrors) {
    make({camA});
    auto background = std::make_shared<RecordingBackground>();
    Video::setCameraBackground(background);
    RecordingCapture lobby([this] { return devices; });
    lobby.initializeCapture();
    lobby.initializeCapture();  // the controller is kept, the background applied again
    lobby.startCapture();
    lobby.cleanupCapture();
    EXPECT_EQ(background->calls, (std::vector<std::string>{"use", "use", "clearErrors"}));
    // The background is shared by the whole process, so it is taken back before another test can
    // meet it.
    Video::setCameraBackground(nullptr);
}

// A preview built without a source of the controller must accept the same calls and report no
// capture and no permission.
TEST(VideoCaptureWithoutDevices, NothingHappens) {
    cvn::mainloop::TestMainLoop loop;
    RecordingCapture capture;
    capture.initializeCapture();
    capture.startCapture();
    EXPECT_FALSE(capture.isCaptureStarted());
    EXPECT_FALSE(capture.checkPermissions());
    EXPECT_FALSE(capture.isCaptureInProgress());
}

}  // namespace VideoDevicesControllerTest
