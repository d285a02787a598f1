/*
 * Tests the texts that statistics are turned into and the controller that publishes them while it
 * is shown. The fixture puts the controller on a fake SDK, session and video feature, and drives
 * the task scheduler from a manually advanced clock. Data goes from the statistics a test sets on
 * the fake video feature, through a periodic refresh, into the controller's state, and each state
 * signal adds one to a counter. Tests advance the clock and then compare the counter and the
 * state, so a surplus signal fails a test just as a wrong text does.
 */
#include "Meeting/Conference/StatisticController.h"

#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace statistic_controller_test {

using Meeting::StatisticController;

// Sizes divide by 1024, rates and counts by 1000, and a value moves to the next unit only once it
// is above the step: 1024 bytes stay "1024B" and 1025 become "1KB", while a rate of 1000 stays
// "1000b/s" and 1001 becomes "1Kb/s". Zero gives an empty text without a unit.
TEST(StatisticTextsTest, SizesRatesAndCountsStepThroughTheirUnits) {
    struct Case {
        uint64_t value;
        const char* size;
        const char* rate;
        const char* count;
    };
    // The decimal goes only when the value is whole to hundredths: 1001 / 1000 = 1.001 gives "1K",
    // but 1024 / 1000 = 1.024 gives "1.0K". Rounding to hundredths first also fits 1048576, which
    // goes from 1.048576 to 1.05 to "1.1M".
    const Case cases[] = {
        {0, "", "", ""},
        {999, "999B", "999b/s", "999"},
        {1000, "1000B", "1000b/s", "1000"},
        {1001, "1001B", "1Kb/s", "1K"},
        {1024, "1024B", "1.0Kb/s", "1.0K"},
        {1025, "1KB", "1.0Kb/s", "1.0K"},
        {1234, "1.2KB", "1.2Kb/s", "1.2K"},
        {1536, "1.5KB", "1.5Kb/s", "1.5K"},
        {1048576, "1024KB", "1.1Mb/s", "1.1M"},
        {1048577, "1MB", "1.1Mb/s", "1.1M"},
        {1234567, "1.2MB", "1.2Mb/s", "1.2M"},
        {2000000, "1.9MB", "2Mb/s", "2M"},
        {2500000, "2.4MB", "2.5Mb/s", "2.5M"},
        {3221225472ull, "3GB", "3.2Gb/s", "3.2G"},
        // Beyond the largest unit the number grows in it.
        {5ull * 1024 * 1024 * 1024 * 1024 * 1024, "5120TB", "5629.5Tb/s", "5629.5T"},
        {UINT64_MAX, "16777216TB", "18446744.1Tb/s", "18446744.1T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Meeting::sizeToHRString(c.value), c.size);
        EXPECT_EQ(Meeting::rateToHRString(c.value), c.rate);
        EXPECT_EQ(Meeting::numberToHRString(c.value), c.count);
    }
}

// The controller over a session whose video feature answers the statistics the test sets, with the scheduler
// beating on the test loop's manual clock.
class StatisticControllerTest : public ::testing::Test {
protected:
    // The SDK functions are set before init, and the client gets its active session before the
    // controller starts up.
    void SetUp() override {
        session->videoFeature = &video;
        session->active = true;
        client->session = session;
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.releaseAPI = [] { return true; };
        sdk.getMeetingClient = [c = client] { return boost::shared_ptr<rz::meeting::MeetingClient>(c); };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
        // This timer beats the scheduler as tests advance the clock; with no active task the beat
        // is skipped.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        // Connected before startup, so a signal sent from startup would be counted too; the tests
        // expect the first count to come from show().
        controller->stateChanged.connect([this] { ++changes; });
        controller->startup();
    }
    // Shutdown comes first so that the next 2000 ms give cancelled tasks beats to end on; what
    // remains is cleared before the SDK is destroyed. One test has already shut the controller
    // down itself, so shutdown must bear a second call.
    void TearDown() override {
        controller->shutdown();
        loop.advance(std::chrono::milliseconds(2000));
        async::force_clear();
        RURevodore::instance().destroy();
    }
    void advance(int ms) { loop.advance(std::chrono::milliseconds(ms)); }
    // Moves the clock on in small steps until the state changes; the fake time it took, or -1 after `bound` ms.
    int untilChange(int bound = 3000) {
        // The result is rounded up to the 10 ms step: a change 1003 ms on reads as 1010.
        const int before = changes;
        for (int elapsed = 10; elapsed <= bound; elapsed += 10) {
            advance(10);
            if (changes != before) return elapsed;
        }
        return -1;
    }
    // A refresh comes one period after the last, on the scheduler's next beat.
    static bool onePeriod(int elapsed) {
        // The upper bound leaves two beats, since a due refresh waits for a beat and untilChange
        // rounds up to its step.
        const int beat = int(cvn::mainloop::kSchedulerBeatPeriod.count());
        return elapsed >= int(StatisticController::kRefreshPeriodMs) &&
               elapsed <= int(StatisticController::kRefreshPeriodMs) + 2 * beat;
    }
    std::vector<std::string> videoCalls() {
        std::lock_guard<std::mutex> guard(video.lock);
        return video.calls;
    }
    // Both sets change under one lock, so a reader holding it never sees new video statistics
    // beside old screen sharing ones. Leaving out `screen` resets the latter.
    void setStatistics(const vz::VideoEngine::Statistics& stats, const ScreenSharingStats& screen = {}) {
        std::lock_guard<std::mutex> guard(video.lock);
        video.statistics = stats;
        video.screenSharingStatistics = screen;
    }

    // Members are destroyed in reverse order, so the video feature must stay declared before the
    // session, which is given its address.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::FakeVideoFeature video;
    boost::shared_ptr<cvn::testing::FakeMeetingSession> session =
        boost::make_shared<cvn::testing::FakeMeetingSession>();
    boost::shared_ptr<cvn::testing::FakeMeetingClient> client =
        boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    std::shared_ptr<StatisticController> controller = std::make_shared<StatisticController>();
    int changes = 0;
};

// Outgoing streams 0 and 2 fill the 720 and 180 entries, and the untouched stream 1 leaves the 360
// texts empty. Incoming streams keep their index.
TEST_F(StatisticControllerTest, ARefreshOnePeriodAfterShowWritesEveryStreamAndTheTotals) {
    vz::VideoEngine::Statistics stats;
    auto& top = stats.outStreams[0];
    top.bitrate = 2048000;
    top.txBytes = 1536;
    top.txPackets = 1001;
    top.width = 1280;
    top.height = 720;
    top.codecRate = 25;
    top.frameRate = 30;
    top.jitter = -3;
    stats.outStreams[2].bitrate = 1024;
    stats.outStreams[2].txBytes = 512;
    // Index 24 is the last of the 25 incoming streams, so a refresh that stops short would be
    // noticed.
    auto& last = stats.inStreams[24];
    last.bitrate = 1023;
    last.txBytes = 1024;
    last.width = 640;
    // One zero side is enough to leave the resolution text empty, even with a width of 640.
    last.height = 0;
    last.blackStream = true;
    last.nackPackets = 2500000;
    stats.inStreams[0].bitrate = 500000;
    stats.inStreams[0].txBytes = 1048576;
    stats.capture.srcFrame = vz::ViE::Size(1280, 720);
    stats.capture.scaledFrame = vz::ViE::Size(640, 360);
    stats.capture.srcRate = 30;
    stats.capture.preRate = 0;
    stats.capture.postRate = -1;
    stats.p2pConnected = true;
    ScreenSharingStats screen;
    screen.receivedBytes = 1025;
    screen.sentBytes = 0;
    screen.receiveBitrate = 1500;
    screen.sendBitrate = 2000000;
    setStatistics(stats, screen);

    EXPECT_EQ(controller->getState().statsIn.size(), StatisticController::kIncomingStreams);
    controller->show();
    EXPECT_TRUE(controller->getState().shown);
    EXPECT_EQ(changes, 1);
    // show() signals the shown flag alone; the texts wait for the first refresh.
    EXPECT_TRUE(controller->getState().statsOut720.bitrate.empty());
    const int first = untilChange();
    EXPECT_TRUE(onePeriod(first)) << first << " ms";
    ASSERT_EQ(changes, 2);

    const auto& s = controller->getState();
    // A stream's bitrate is a whole number of 1024 b/s units, unlike the totals: 2048000 / 1024 =
    // 2000. So 1023 reads "0Kb/s" below, distinct from the empty text of a stream with no bitrate.
    EXPECT_EQ(s.statsOut720.bitrate, "2000Kb/s");
    EXPECT_EQ(s.statsOut720.txBytes, "1.5KB");
    EXPECT_EQ(s.statsOut720.txPackets, "1K");
    EXPECT_EQ(s.statsOut720.resolution, "1280x720");
    EXPECT_EQ(s.statsOut720.framesDecoded, "25");
    EXPECT_EQ(s.statsOut720.fps, "30");
    EXPECT_EQ(s.statsOut720.jitter, "-3");
    EXPECT_EQ(s.statsOut720.rtxBytes, "");
    EXPECT_EQ(s.statsOut360.bitrate, "");
    EXPECT_EQ(s.statsOut180.bitrate, "1Kb/s");
    ASSERT_EQ(s.statsIn.size(), 25u);
    EXPECT_EQ(s.statsIn[24].bitrate, "0Kb/s");
    EXPECT_EQ(s.statsIn[24].txBytes, "1024B");
    EXPECT_EQ(s.statsIn[24].resolution, "");
    EXPECT_EQ(s.statsIn[24].nackPackets, "2.5M");
    EXPECT_TRUE(s.statsIn[24].blackStream);
    EXPECT_EQ(s.statsIn[1].bitrate, "");
    EXPECT_EQ(s.statsSS.inBytes, "1KB");
    EXPECT_EQ(s.statsSS.outBytes, "");
    EXPECT_EQ(s.statsSS.inBitrate, "1.5Kb/s");
    EXPECT_EQ(s.statsSS.outBitrate, "2Mb/s");
    // In: 1500 + 500000 + 1023 b/s and 1025 + 1048576 + 1024 bytes; out: 2000000 + 2048000 + 1024 b/s and
    // 1536 + 512 bytes.
    EXPECT_EQ(s.totalInBitrate, "502.5Kb/s");
    // 1050625 / 1048576 is about 1.002, hence no decimal. The 2048 bytes out are above 1024 and so
    // read "2KB".
    EXPECT_EQ(s.totalInBytes, "1MB");
    EXPECT_EQ(s.totalOutBitrate, "4.0Mb/s");
    EXPECT_EQ(s.totalOutBytes, "2KB");
    EXPECT_EQ(s.sourceFrame, "1280x720");
    EXPECT_EQ(s.scaledFrame, "640x360");
    EXPECT_EQ(s.sourceRate, "30");
    // Rates of 0 and -1 both come out as empty text.
    EXPECT_EQ(s.preEncodedRate, "");
    EXPECT_EQ(s.postEncodedRate, "");
    EXPECT_TRUE(s.overuseEnabled);
    EXPECT_TRUE(s.p2pEnabled);

    // The statistics have not changed, yet the next refresh signals again.
    const int second = untilChange();
    EXPECT_TRUE(onePeriod(second)) << second << " ms";
}

TEST_F(StatisticControllerTest, OveruseIsShownOnlyWhenBothSidesAreScaledDown) {
    struct Case {
        const char* name;
        vz::ViE::Size source;
        vz::ViE::Size scaled;
        bool overuse;
    };
    // 640x720 is smaller in width only, so it does not count. 0x0 is smaller on both sides but
    // stands for no frame, so it must not count either.
    const Case cases[] = {
        {"scaled down", {1280, 720}, {640, 360}, true},
        {"not scaled", {1280, 720}, {1280, 720}, false},
        {"one side only", {1280, 720}, {640, 720}, false},
        {"no scaled frame", {1280, 720}, {0, 0}, false},
    };
    controller->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vz::VideoEngine::Statistics stats;
        stats.capture.srcFrame = c.source;
        stats.capture.scaledFrame = c.scaled;
        setStatistics(stats);
        // Each case waits for a refresh, because setting the statistics does not touch the
        // controller's state; a timeout gives -1 and stops the test.
        ASSERT_GT(untilChange(), 0);
        EXPECT_EQ(controller->getState().overuseEnabled, c.overuse);
    }
}

TEST_F(StatisticControllerTest, ShowTwiceMakesOneRefreshAndCloseWhenClosedSendsNothing) {
    controller->show();
    const auto task = controller->refreshTask();
    const size_t tasks = async::active_tasks();
    controller->show();
    EXPECT_EQ(controller->refreshTask(), task);
    // An equal task count shows that the second show() did not queue another refresh beside the
    // one it kept.
    EXPECT_EQ(async::active_tasks(), tasks);
    EXPECT_EQ(changes, 1);
    const int first = untilChange();
    EXPECT_TRUE(onePeriod(first)) << first << " ms: one refresh a period";
    EXPECT_EQ(changes, 2);

    controller->close();
    EXPECT_FALSE(controller->getState().shown);
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(controller->refreshTask());
    controller->close();
    EXPECT_EQ(changes, 3);
    // The cancelled task needs beats to leave the scheduler, so the count of active tasks is
    // checked only after this advance.
    advance(3000);
    EXPECT_EQ(changes, 3) << "no refresh while closed";
    EXPECT_EQ(async::active_tasks(), 0u) << "the cancelled refresh ended";
}

TEST_F(StatisticControllerTest, WithoutAnActiveSessionNothingChanges) {
    session->active = false;
    controller->show();
    EXPECT_EQ(changes, 1);
    advance(3000);
    EXPECT_EQ(changes, 1) << "refreshes without a session send nothing";
    // Without a session the request is dropped, not kept for later: the flag stays false and the
    // video feature gets no call.
    controller->setSimulateOveruse(true);
    EXPECT_FALSE(controller->getState().simulateOveruse);
    EXPECT_TRUE(videoCalls().empty());

    session->active = true;
    controller->setSimulateOveruse(true);
    EXPECT_TRUE(controller->getState().simulateOveruse);
    EXPECT_EQ(changes, 2);
    // Repeating the current value neither signals nor calls the video feature, as the call list at
    // the end confirms.
    controller->setSimulateOveruse(true);
    EXPECT_EQ(changes, 2);
    // Shutdown also switches the simulated overuse off in the video feature, which accounts for
    // the closing "forceCaptureOveruse 0".
    controller->shutdown();
    EXPECT_FALSE(controller->getState().shown);
    EXPECT_FALSE(controller->getState().simulateOveruse);
    EXPECT_EQ(videoCalls(), (std::vector<std::string>{"forceCaptureOveruse 1", "forceCaptureOveruse 0"}));
}

}  // namespace statistic_controller_test
