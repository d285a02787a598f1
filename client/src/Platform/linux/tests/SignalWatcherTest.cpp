#include "Platform/linux/SignalWatcher.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

TEST(SignalWatcherTest, TerminationSignalsReachTheCallbackOnItsThread) {
    cvn::desktop::SignalWatcher::blockTerminationSignals();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> received;
    {
        cvn::desktop::SignalWatcher watcher([&](int signal) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(signal);
            cv.notify_all();
        });
        ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() == 1; }));
        }
        ASSERT_EQ(0, ::kill(::getpid(), SIGINT));
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() == 2; }));
    }
    EXPECT_EQ((std::vector<int>{SIGTERM, SIGINT}), received);
}

// A quit that never finishes: the process still ends once the bound passes, by force.
TEST(SignalWatcherDeathTest, ForcedExitEndsAProcessWhoseQuitHangs) {
    EXPECT_EXIT(
        {
            cvn::desktop::SignalWatcher::blockTerminationSignals();
            cvn::desktop::SignalWatcher watcher(
                [](int) { cvn::desktop::SignalWatcher::armForcedExit(std::chrono::milliseconds(200)); });
            ::kill(::getpid(), SIGTERM);
            // Stands for a clean quit that waits on a peer that is gone; bounded so a failure cannot hang.
            for (int i = 0; i < 3000; ++i) ::usleep(10000);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
}

}  // namespace
