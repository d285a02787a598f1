#include "Platform/linux/SignalWatcher.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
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

}  // namespace
