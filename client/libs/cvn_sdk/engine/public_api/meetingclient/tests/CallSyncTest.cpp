#include "cvn_meetingclient/rz/call/sync.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace rz {
namespace {

using namespace std::chrono_literals;

constexpr boost::chrono::seconds kHour(3600);
constexpr boost::chrono::seconds kNoWait(0);

// The SDK io thread: an io context run by one thread of its own until the fixture ends.
class CallSyncTest : public ::testing::Test {
protected:
    CallSyncTest() : guard(io.get_executor()), thread([this] { io.run(); }) {}
    ~CallSyncTest() override {
        guard.reset();
        io.stop();
        thread.join();
    }

    // Holds the SDK thread until the returned promise is set.
    std::promise<void> blockSdkThread() {
        std::promise<void> release;
        auto released = std::make_shared<std::shared_future<void>>(release.get_future().share());
        std::promise<void> entered;
        boost::asio::post(io, [released, &entered] {
            entered.set_value();
            released->wait();
        });
        entered.get_future().wait();
        return release;
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
    std::thread thread;
};

TEST_F(CallSyncTest, RunsOnTheSdkThreadAndDeliversTheValue) {
    call::sync<std::thread::id> where(
        &io, [] { return std::this_thread::get_id(); }, kHour);
    EXPECT_TRUE(where.done);
    EXPECT_EQ(where.result, thread.get_id());

    bool ran = false;
    call::sync<void> action(
        &io, [&ran] { ran = true; }, kHour);
    EXPECT_TRUE(action.done);
    EXPECT_TRUE(ran);

    // A limit too large for the clock still waits for the value.
    call::sync<int> longest(
        &io, [] { return 3; }, boost::chrono::seconds(INT64_MAX));
    EXPECT_TRUE(longest.done);
    EXPECT_EQ(longest.result, 3);
}

// A call made from the SDK thread runs inline, even while a time-out of 0 would give up at once, and a nested
// call does not deadlock.
TEST_F(CallSyncTest, CallOnTheSdkThreadRunsInline) {
    call::sync<std::vector<int>> outer(
        &io,
        [this] {
            call::sync<int> inner(
                &io, [] { return 7; }, kNoWait);
            call::sync<void> nested(
                &io, [] {}, kNoWait);
            return std::vector<int>{inner.result, inner.done, nested.done};
        },
        kHour);
    ASSERT_TRUE(outer.done);
    EXPECT_EQ(outer.result, (std::vector<int>{7, 1, 1}));
}

TEST_F(CallSyncTest, NullIoContextRunsNothingAndGivesTheDefault) {
    bool ran = false;
    call::sync<types::CallId> id(
        nullptr,
        [&ran] {
            ran = true;
            return 5;
        },
        kHour);
    EXPECT_FALSE(id.done);
    EXPECT_EQ(id.result, -1);
    call::sync<void> action(
        nullptr, [&ran] { ran = true; }, kHour);
    EXPECT_FALSE(action.done);
    EXPECT_FALSE(ran);
}

// A busy SDK thread and a limit that has run out: the caller returns with the default, and the work runs later
// on the SDK thread into state that the caller no longer holds.
TEST_F(CallSyncTest, BusySdkThreadGivesTheDefaultAndLateWorkTouchesNothingFreed) {
    std::promise<void> release = blockSdkThread();
    auto late = std::make_shared<std::atomic<int>>(0);
    {
        call::sync<types::CallId> id(
            &io, [late] { return ++*late, 42; }, kNoWait);
        EXPECT_FALSE(id.done);
        EXPECT_EQ(id.result, -1) << "a call id that times out is the empty id, not 0";
        call::sync<std::vector<unsigned>> list(
            &io, [late] { return ++*late, std::vector<unsigned>(100, 1u); }, kNoWait);
        EXPECT_FALSE(list.done);
        EXPECT_TRUE(list.result.empty());
        call::sync<std::tuple<bool, int>> pair(
            &io, [] { return std::make_tuple(true, 3); }, kNoWait);
        EXPECT_EQ(pair.result, std::make_tuple(false, 0));
    }
    release.set_value();
    // Both queued works still run once the thread is free; their values go nowhere.
    call::sync<int> after(
        &io, [late] { return late->load(); }, kHour);
    EXPECT_TRUE(after.done);
    EXPECT_EQ(after.result, 2);
}

TEST_F(CallSyncTest, WorkThatThrowsFromTheQueueGivesNoValue) {
    call::sync<int> failed(
        &io, []() -> int { throw std::runtime_error("boom"); }, kHour);
    EXPECT_FALSE(failed.done);
    EXPECT_EQ(failed.result, 0);
    call::sync<void> action(
        &io, [] { throw std::runtime_error("boom"); }, kHour);
    EXPECT_FALSE(action.done);
    // The SDK thread goes on.
    call::sync<int> next(
        &io, [] { return 1; }, kHour);
    EXPECT_TRUE(next.done);
}

TEST_F(CallSyncTest, WorkThatThrowsInlineReachesTheCaller) {
    call::sync<bool> outer(
        &io,
        [this] {
            try {
                call::sync<int> inner(
                    &io, []() -> int { throw std::runtime_error("inline"); }, kHour);
            } catch (const std::runtime_error&) {
                return true;
            }
            return false;
        },
        kHour);
    ASSERT_TRUE(outer.done);
    EXPECT_TRUE(outer.result);
}

// Work posted without waiting and work dispatched by a waiting call from the same thread keep their order.
TEST_F(CallSyncTest, PostedWorkRunsBeforeLaterSyncedWork) {
    std::vector<int> order;  // SDK thread only
    for (int i = 0; i < 50; ++i) {
        boost::asio::post(io, [&order, i] { order.push_back(i); });
        if (i % 10 == 9) {
            call::sync<size_t> seen(
                &io, [&order] { return order.size(); }, kHour);
            ASSERT_TRUE(seen.done);
            EXPECT_EQ(seen.result, static_cast<size_t>(i + 1));
        }
    }
}

}  // namespace
}  // namespace rz
