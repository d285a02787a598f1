/*
 * Drives UITimer with a hand-moved clock and checks which ticks reach the main thread. A wait ends
 * on the io thread, which posts the tick to the main loop, so each move of the clock is followed
 * by settle to let the tick land. The tests cover periods, one-shots, a stop that overtakes a
 * posted tick, and a client that is already closed.
 */
#include "cvn_libucc_ui/UCC/UI/UITimer.h"

#include "UITesting.h"

namespace cvn::testing {
namespace {

// Records the manual clock at each tick and answers as told.
class RecordingTimer final : public UCC::UI::UITimer {
public:
    RecordingTimer(UCC::UI::NetClient* net, const ManualTimerQueue& clock, bool oneShot, bool goOn)
        : UITimer(net, 0), m_clock(clock), m_goOn(goOn) {
        m_oneShot = oneShot;
    }
    bool onTick() override {
        ticks.push_back(m_clock.nowMs());
        return m_goOn;
    }
    std::vector<uint64_t> ticks;

private:
    // Refers to the fixture's clock, which has to outlive the timer.
    const ManualTimerQueue& m_clock;
    const bool m_goOn;
};

class UITimerTest : public UIClientFixture {
protected:
    // Needs the client's net side, so it works only between SetUp and the client's destruction.
    RefObj::Ptr<RecordingTimer> make(bool oneShot, bool goOn) {
        return RefObj::Ptr<RecordingTimer>(new RecordingTimer(client->netClient(), clock, oneShot, goOn));
    }
    // Moves the clock in steps of 100 ms, letting each step's ticks land.
    void run(uint32_t ms) {
        // A time that is no multiple of 100 is rounded up to the next full step.
        for (uint32_t done = 0; done < ms; done += 100) {
            clock.advance(100);
            settle(2);
        }
    }
};

TEST_F(UITimerTest, TicksFollowPeriodAndKind) {
    struct Case {
        const char* name;
        bool oneShot;
        bool goOn;
        uint32_t start;
        int64_t newTimeout;  // -1: none
        std::vector<uint64_t> ticks;
        bool activeAfter;
    };
    const Case cases[] = {
        {"periodic", false, true, 1000, -1, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000}, true},
        // The running wait keeps its expiry.
        {"new period", false, true, 1000, 5000, {1000, 6000, 11000}, true},
        // The next completed wait posts nothing; the UI side still thinks it runs.
        {"new period 0", false, true, 1000, 0, {}, true},
        {"zero period", false, true, 0, -1, {}, true},
        {"one-shot going on", true, true, 1000, -1, {1000}, true},
        {"one-shot ending", true, false, 1000, -1, {1000}, false},
        {"periodic ending", false, false, 1000, -1, {1000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock runs on from case to case, so tick times are compared relative to each case's
        // start.
        const uint64_t base = clock.nowMs();
        auto timer = make(c.oneShot, c.goOn);
        timer->start(c.start);
        if (c.newTimeout >= 0) timer->setNewTimeout(uint32_t(c.newTimeout));
        // The wait must be armed on the io thread before the clock moves, or the first period
        // would start late.
        settle();
        run(11500);
        std::vector<uint64_t> relative;
        for (uint64_t t : timer->ticks) relative.push_back(t - base);
        EXPECT_EQ(relative, c.ticks);
        EXPECT_EQ(timer->isActive(), c.activeAfter);
        timer->stop();
        settle();
        // A wait left behind would go on into the next case.
        EXPECT_EQ(clock.pendingWaits(), 0u);
    }
}

TEST_F(UITimerTest, TickPostedBeforeStopIsIgnored) {
    auto timer = make(false, true);
    timer->start(1000);
    settle();
    clock.advance(1000);
    // The tick is posted to the main thread; stop runs before it is drained.
    std::promise<void> ticked;
    // Posted behind the expired wait, so once it has run the tick is already queued for the main
    // thread.
    boost::asio::post(team.ioService(), [&] { ticked.set_value(); });
    ticked.get_future().wait();
    timer->stop();
    settle();
    EXPECT_TRUE(timer->ticks.empty());
    run(3000);
    EXPECT_TRUE(timer->ticks.empty());
}

TEST_F(UITimerTest, ClosedClientGetsNoTicks) {
    // Keeps the net side at hand for the second timer, which is made after the client is
    // destroyed.
    RefObj::Ptr<UCC::UI::NetClient> net(client->netClient(), true);
    auto armed = make(false, true);
    armed->start(1000);
    settle();
    client->destroy();
    RefObj::Ptr<RecordingTimer> late(new RecordingTimer(net.get(), clock, false, true));
    late->start(1000);
    settle();
    run(3000);
    EXPECT_TRUE(armed->ticks.empty());
    EXPECT_TRUE(late->ticks.empty());
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

}  // namespace
}  // namespace cvn::testing
