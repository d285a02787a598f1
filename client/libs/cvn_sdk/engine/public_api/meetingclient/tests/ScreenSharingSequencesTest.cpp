// The screen-sharing controller's start and stop sequences on a joined meeting client: what the application is told,
// in which order, and the grace period after a watcher lost its presenter.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient_testing/MeetingCall.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace rz::screen_sharing_sequences_test {

using cvn::testing::MeetingCall;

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

// The grace timer on a manual clock: built while the clock is installed, so the clock must stay until the timer
// is idle again; each test ends with the grace run out or stopped.
class ScreenSharingGraceClock {
public:
    explicit ScreenSharingGraceClock(MeetingCall& call) : m_call(call), m_clock(*call.client()->ioService()) {}
    ~ScreenSharingGraceClock() {
        // Whatever is still pending runs out before the clock goes.
        m_clock.advance(60000);
        settle();
    }
    ScreenSharingGraceClock(const ScreenSharingGraceClock&) = delete;
    ScreenSharingGraceClock& operator=(const ScreenSharingGraceClock&) = delete;

    // Moves the clock on and runs what became due.
    void advance(uint32_t ms) {
        m_clock.advance(ms);
        settle();
    }
    size_t pendingWaits() const { return m_clock.pendingWaits(); }

private:
    void settle() {
        m_call.runUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    MeetingCall& m_call;
    cvn::testing::ManualTimerQueue m_clock;
};

// After a watcher stop with grace the end is told once, when the grace period has run out; without grace never.
TEST_F(ScreenSharingSequencesTest, EndComesOnlyAfterTheGracePeriod) {
    for (const bool grace : {true, false}) {
        SCOPED_TRACE(grace ? "with grace" : "without grace");
        ScreenSharingGraceClock clock(call);
        rec.clear();
        sharing->setPresenterId(types::SessionId(7));
        ASSERT_TRUE(sharing->stopScreenSharing(grace));
        EXPECT_EQ(clock.pendingWaits(), grace ? 1u : 0u);
        clock.advance(1999);
        EXPECT_EQ(rec.count("screenSharingEnded"), 0u) << "1 ms before the end of the grace period";
        clock.advance(1);
        EXPECT_EQ(rec.count("screenSharingEnded"), grace ? 1u : 0u);
        clock.advance(10000);
        EXPECT_EQ(rec.count("screenSharingEnded"), grace ? 1u : 0u) << "told once";
        EXPECT_EQ(clock.pendingWaits(), 0u);
    }
}

// A second watcher stop within the grace period starts it again: one end, counted from the last stop.
TEST_F(ScreenSharingSequencesTest, AnotherStopRestartsTheGracePeriod) {
    ScreenSharingGraceClock clock(call);
    sharing->setPresenterId(types::SessionId(7));
    ASSERT_TRUE(sharing->stopScreenSharing(true));
    clock.advance(1500);
    sharing->setPresenterId(types::SessionId(8));
    ASSERT_TRUE(sharing->stopScreenSharing(true));
    EXPECT_EQ(clock.pendingWaits(), 1u) << "the first wait is cancelled";
    clock.advance(1999);
    EXPECT_EQ(rec.count("screenSharingEnded"), 0u) << "the first stop's period ran out long ago";
    clock.advance(1);
    EXPECT_EQ(rec.count("screenSharingEnded"), 1u);
    clock.advance(10000);
    EXPECT_EQ(rec.count("screenSharingEnded"), 1u);
}

// Suspending without a delegate set is safe and still changes state; the application is told once it has one.
TEST_F(ScreenSharingSequencesTest, SuspendWithoutDelegateKeepsTheState) {
    call.client()->setScreenSharingNotificationsDelegate(nullptr);
    sharing->toggleSuspended();
    call.client()->setScreenSharingNotificationsDelegate(rec.getScreenDelegate());
    sharing->toggleSuspended();
    EXPECT_EQ(sharingTexts(), (std::vector<std::string>{"screenSharingResumed()"}));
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
