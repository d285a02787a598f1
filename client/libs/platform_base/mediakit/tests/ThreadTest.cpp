/*
 * Checks mediakit::Thread as a wrapper around the calling thread, whose posted tasks run only when
 * that thread pumps them with ProcessMessages. Most tests hand it a fake clock, so the pump's time
 * limit depends on what the tasks add to the clock and not on real time.
 */
#include "cvn_platform_mediakit/Thread.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace thread_test {

using namespace std::chrono_literals;

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    // The returned function reads this object through its pointer, so the FakeClock must outlive
    // the wrapped thread's use of it.
    mediakit::Thread::Clock fn() {
        return [this] { return now; };
    }
};

class ThreadTest : public ::testing::Test {
protected:
    // Unwrapping here keeps one test's wrapper from being current in the next, and drops it while
    // clock still exists. It also runs after a test that has already unwrapped.
    void TearDown() override { mediakit::Thread::UnwrapCurrentThread(); }
    FakeClock clock;
};

TEST_F(ThreadTest, WrapMakesTheCallingThreadCurrentUntilUnwrapped) {
    EXPECT_EQ(mediakit::Thread::Current(), nullptr);
    mediakit::Thread* t = mediakit::Thread::WrapCurrentThread();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(mediakit::Thread::Current(), t);
    EXPECT_EQ(mediakit::Thread::WrapCurrentThread(), t);
    EXPECT_TRUE(t->IsCurrent());
    std::thread([] { EXPECT_EQ(mediakit::Thread::Current(), nullptr); }).join();
    mediakit::Thread::UnwrapCurrentThread();
    EXPECT_EQ(mediakit::Thread::Current(), nullptr);
}

TEST_F(ThreadTest, PumpRunsTasksPostedFromOtherThreadsInOrder) {
    mediakit::Thread* t = mediakit::Thread::WrapCurrentThread(clock.fn());
    std::vector<int> ran;
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i) t->PostTask([&ran, i] { ran.push_back(i); });
    });
    poster.join();
    EXPECT_TRUE(ran.empty());  // nothing runs before the pump
    // The fake clock stands still, so the 10 ms are never used up and the pump ends when the queue
    // is empty.
    EXPECT_TRUE(t->ProcessMessages(10));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(ThreadTest, PumpStopsWhenItsTimeIsUsedUp) {
    mediakit::Thread* t = mediakit::Thread::WrapCurrentThread(clock.fn());
    int ran = 0;
    for (int i = 0; i < 4; ++i)
        t->PostTask([&] {
            ++ran;
            clock.now += 4ms;  // each message takes 4 ms
        });
    t->ProcessMessages(10);
    EXPECT_EQ(ran, 3);  // 0, 4 and 8 ms start within the 10 ms; the fourth waits
    EXPECT_EQ(t->PendingForTesting(), 1u);
    // A new call gets a new 10 ms, counted from the clock's present 12 ms.
    t->ProcessMessages(10);
    EXPECT_EQ(ran, 4);
}

TEST_F(ThreadTest, FailingMessageDoesNotStopThePump) {
    mediakit::Thread* t = mediakit::Thread::WrapCurrentThread(clock.fn());
    bool after = false;
    // The exception must stay inside the pump, and the task queued behind it must still run in the
    // same call.
    t->PostTask([] { throw std::runtime_error("boom"); });
    t->PostTask([&] { after = true; });
    t->ProcessMessages(10);
    EXPECT_TRUE(after);
}

TEST_F(ThreadTest, PumpFromAnotherThreadIsRefused) {
    mediakit::Thread* t = mediakit::Thread::WrapCurrentThread(clock.fn());
    bool ran = false;
    t->PostTask([&] { ran = true; });
    // Starts as true, so that a false can only come from the refused call.
    bool answer = true;
    std::thread([&] { answer = t->ProcessMessages(10); }).join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(ran);
}

}  // namespace thread_test
