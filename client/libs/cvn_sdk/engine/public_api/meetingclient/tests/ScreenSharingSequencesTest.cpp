// The screen-sharing controller's start and stop sequences on a joined meeting client: what the application is told,
// in which order, and the grace period after a watcher lost its presenter.
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient_testing/MeetingCall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace rz::screen_sharing_sequences_test {

using cvn::testing::MeetingCall;
using Clock = std::chrono::steady_clock;

class ScreenSharingSequencesTest : public ::testing::Test {
protected:
    ScreenSharingSequencesTest() : rec(call.delegates()) {}

    void SetUp() override {
        ASSERT_TRUE(call.join());
        sharing = call.client()->getScreenSharingController();
        ASSERT_TRUE(sharing);
        own = call.client()->getClientId();
        ASSERT_NE(own, types::SessionId());
        rec.clear();
    }

    std::vector<std::string> sharingTexts() const {
        std::vector<std::string> out;
        for (const auto& t : rec.texts())
            if (t.rfind("screenSharing", 0) == 0) out.push_back(t);
        return out;
    }

    MeetingCall call;
    cvn::testing::RecordingDelegates& rec;
    boost::shared_ptr<ScreenSharingController> sharing;
    types::SessionId own;
};

// A stop ends the local role it finds, tells the application in order and hands back remote control.
TEST_F(ScreenSharingSequencesTest, StopEndsPresentingOrWatching) {
    struct Case {
        const char* name;
        bool presenting;
        std::vector<std::string> expected;  // "%o" is the local id
    };
    const std::vector<Case> cases = {
        {"presenter",
         true,
         {"screenSharingDirectorPromoteStatus(%o,9,4)", "screenSharingPresentingWillStop()",
          "screenSharingPresentingStopped()"}},
        {"watcher",
         false,
         {"screenSharingWillStop()", "screenSharingDirectorPromoteStatus(7,9,4)", "screenSharingStopped()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        sharing->setPresenterId(c.presenting ? own : types::SessionId(7));
        sharing->setDirectorId(types::SessionId(9));
        EXPECT_TRUE(sharing->stopScreenSharing(false));
        std::vector<std::string> expected;
        for (std::string e : c.expected) {
            const auto at = e.find("%o");
            if (at != std::string::npos) e.replace(at, 2, std::to_string(own.value()));
            expected.push_back(e);
        }
        EXPECT_EQ(sharingTexts(), expected);
        EXPECT_EQ(sharing->getPresenterId(), types::SessionId());
        EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
        rec.clear();
        EXPECT_FALSE(sharing->stopScreenSharing(false)) << "nobody presents any more";
        EXPECT_TRUE(sharingTexts().empty());
    }
}

// After a watcher stop with grace the end is told once, when the grace period has run out; without grace never.
TEST_F(ScreenSharingSequencesTest, EndComesOnlyAfterTheGracePeriod) {
    for (const bool grace : {true, false}) {
        SCOPED_TRACE(grace ? "with grace" : "without grace");
        rec.clear();
        sharing->setPresenterId(types::SessionId(7));
        const auto stopped = Clock::now();
        ASSERT_TRUE(sharing->stopScreenSharing(grace));
        const bool ended =
            call.runUntil([&] { return rec.count("screenSharingEnded") > 0; }, std::chrono::milliseconds(3000));
        const auto elapsed = Clock::now() - stopped;
        EXPECT_EQ(ended, grace);
        if (grace) {
            EXPECT_GE(elapsed, std::chrono::milliseconds(1990));
        }
        call.runUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(rec.count("screenSharingEnded"), grace ? 1u : 0u);
    }
}

// A second watcher stop within the grace period starts it again: one end, counted from the last stop.
TEST_F(ScreenSharingSequencesTest, AnotherStopRestartsTheGracePeriod) {
    sharing->setPresenterId(types::SessionId(7));
    ASSERT_TRUE(sharing->stopScreenSharing(true));
    EXPECT_FALSE(call.runUntil([&] { return rec.count("screenSharingEnded") > 0; }, std::chrono::milliseconds(1000)));
    sharing->setPresenterId(types::SessionId(8));
    const auto second = Clock::now();
    ASSERT_TRUE(sharing->stopScreenSharing(true));
    EXPECT_TRUE(call.runUntil([&] { return rec.count("screenSharingEnded") > 0; }, std::chrono::milliseconds(3000)));
    EXPECT_GE(Clock::now() - second, std::chrono::milliseconds(1990));
    call.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(rec.count("screenSharingEnded"), 1u);
}

// A start that loses its medium before it came up fails with code 100 and forgets the presenter; once no start is
// pending a lost medium tells nothing.
TEST_F(ScreenSharingSequencesTest, LostMediumFailsOnlyAPendingStart) {
    sharing->performStartSharingSequence(types::SessionId(7));
    EXPECT_EQ(sharing->getPresenterId(), types::SessionId(7));
    sharing->handleScreenSharingMediaStopped();
    EXPECT_EQ(sharingTexts(), (std::vector<std::string>{"screenSharingWillStart()", "screenSharingStartFailed(100)"}));
    EXPECT_EQ(sharing->getPresenterId(), types::SessionId());
    rec.clear();
    sharing->handleScreenSharingMediaStopped();
    EXPECT_TRUE(sharingTexts().empty());
}

}  // namespace rz::screen_sharing_sequences_test
