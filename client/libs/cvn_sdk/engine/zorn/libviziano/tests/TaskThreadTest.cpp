// The task queues that carry a stream's application work: order, tasks that post tasks or throw, waiting for the
// queue to drain, and what a stop does to the task in progress and to those behind it.
#include "cvn_libviziano/Viziano/TaskThread.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/system/error_code.hpp>
#include <boost/thread/exceptions.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace TaskThreadTest {

using cvn::testing::LogCapture;
using namespace std::chrono_literals;

// Drained by the test itself, as the capture thread drains its queue.
class ManualQueue final : public Viziano::ATaskThread {
public:
    int wakeUps = 0;

protected:
    void locked_onFirstTaskAdded() override { ++wakeUps; }
};

// Notes the order in which tasks ran; tasks may run on another thread.
class Journal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> entries() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

size_t countLines(const LogCapture& log, uint32_t level, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines()) {
        if (line.level == level && line.text.find(text) != std::string::npos) ++n;
    }
    return n;
}

class ThrowingTaskError : public std::runtime_error {
public:
    ThrowingTaskError() : std::runtime_error("decoder gave up") {}
};

TEST(TaskThreadQueue, OnePassRunsTasksInOrderWithTheirChildrenAndSkipsOneThatThrows) {
    LogCapture log;
    RefObj::Ptr<ManualQueue> queue(new ManualQueue);
    Journal journal;
    queue->postTask([&] {
        journal.add("a");
        queue->postTask([&] { journal.add("a's child"); });
    });
    queue->postTask([&] {
        journal.add("b");
        throw ThrowingTaskError();
    });
    queue->postTask([&] { journal.add("c"); });
    // Only the first post found the queue empty: the others ride on the pass already due.
    EXPECT_EQ(queue->wakeUps, 1);

    queue->unlocked_processAllTasks();

    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"a", "b", "c", "a's child"}));
    EXPECT_TRUE(log.contains(Log::PNC, "Exception in DEC task: decoder gave up"));
    queue->postTask([&] { journal.add("d"); });
    EXPECT_EQ(queue->wakeUps, 2);
    queue->unlocked_processAllTasks();
    EXPECT_EQ(journal.entries().back(), "d");
}

TEST(TaskThreadQueue, TasksReleaseWhatTheyHoldOutsideTheQueueLock) {
    // A holder whose release posts to the queue, as a stream handing itself back does.
    struct PostsOnRelease : RefObj {
        explicit PostsOnRelease(Viziano::ATaskThread& q, std::atomic<bool>& posted) : queue(q), flag(posted) {}
        ~PostsOnRelease() override {
            queue.postTask([] {});
            flag = true;
        }
        Viziano::ATaskThread& queue;
        std::atomic<bool>& flag;
    };
    RefObj::Ptr<ManualQueue> queue(new ManualQueue);
    std::atomic<bool> posted{false};
    {
        RefObj::Ptr<PostsOnRelease> holder(new PostsOnRelease(*queue, posted));
        queue->postTask([holder] {});
    }
    queue->unlocked_processAllTasks();
    EXPECT_TRUE(posted);
}

TEST(StdTaskThread, TasksPostedBeforeStartRunInOrderOnceStarted) {
    LogCapture log;
    RefObj::Ptr<Viziano::StdTaskThread> thread(new Viziano::StdTaskThread("VZTEST"));
    std::vector<int> order;  // written only by the queue's thread until doSync returns
    for (int i = 0; i < 200; ++i) {
        thread->postTask([&order, i] { order.push_back(i); });
    }
    thread->start();
    thread->doSync();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(order[static_cast<size_t>(i)], i);
    }
    thread->stop(true);
    EXPECT_TRUE(log.contains(Log::INF, "Started"));
    EXPECT_TRUE(log.contains(Log::INF, "Finished"));
    EXPECT_EQ(countLines(log, Log::PNC, "Tasks queue is not empty"), 0u);
}

TEST(StdTaskThread, DoSyncWaitsForEveryEarlierTaskOnIdleAndBusyThreads) {
    RefObj::Ptr<Viziano::StdTaskThread> thread(new Viziano::StdTaskThread("VZTEST"));
    thread->start();
    // Idle: one pass of an empty queue.
    thread->doSync();

    std::atomic<int> done{0};
    // Read before the slow task is posted: it may start at once, and all of its sleep then falls after this.
    const auto started = std::chrono::steady_clock::now();
    thread->postTask([&] {
        std::this_thread::sleep_for(100ms);
        ++done;
    });
    for (int i = 0; i < 50; ++i) {
        thread->postTask([&] { ++done; });
    }
    thread->doSync();
    EXPECT_EQ(done.load(), 51);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 90ms);
    thread->stop(true);
}

TEST(StdTaskThread, StopWithoutWaitLetsTheTaskInProgressEndAndDropsTheRest) {
    LogCapture log;
    RefObj::Ptr<Viziano::StdTaskThread> thread(new Viziano::StdTaskThread("VZTEST"));
    thread->start();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inProgressEnded{false};
    std::atomic<int> ranAfterStop{0};
    thread->postTask([&, released] {
        entered.set_value();
        released.wait();
        inProgressEnded = true;
    });
    entered.get_future().wait();

    const auto before = std::chrono::steady_clock::now();
    thread->stop(false);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(inProgressEnded);
    for (int i = 0; i < 3; ++i) {
        thread->postTask([&] { ++ranAfterStop; });
    }
    release.set_value();
    thread->wait();

    EXPECT_TRUE(inProgressEnded);
    EXPECT_EQ(ranAfterStop.load(), 0);
    // The logger folds repeats of a line into a count once another line follows.
    EXPECT_EQ(countLines(log, Log::PNC, "Tasks queue is not empty"), 1u);
    EXPECT_TRUE(log.contains(Log::PNC, "The previous message repeated 2 times"));
}

TEST(StdTaskThread, WaitOnItsOwnThreadIsRefused) {
    RefObj::Ptr<Viziano::StdTaskThread> thread(new Viziano::StdTaskThread("VZTEST"));
    thread->start();
    std::promise<boost::system::error_code> refused;
    thread->postTask([&] {
        try {
            thread->wait();
            refused.set_value({});
        } catch (const boost::thread_resource_error& e) {
            refused.set_value(e.code());
        }
    });
    auto answer = refused.get_future();
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), boost::system::errc::resource_deadlock_would_occur);
    thread->stop(true);
}

// Tells when the thread object is finally deleted.
class WatchedThread final : public Viziano::StdTaskThread {
public:
    explicit WatchedThread(std::atomic<bool>& deleted) : StdTaskThread("VZTEST"), m_deleted(deleted) {}
    ~WatchedThread() override { m_deleted = true; }

private:
    std::atomic<bool>& m_deleted;
};

TEST(StdTaskThread, TheRunningThreadKeepsItsObjectUntilItEnds) {
    std::atomic<bool> deleted{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Viziano::StdTaskThread* raw = nullptr;
    {
        RefObj::Ptr<WatchedThread> thread(new WatchedThread(deleted));
        raw = thread.get();
        thread->start();
        thread->postTask([released] { released.wait(); });
    }
    EXPECT_FALSE(deleted);
    raw->stop(false);
    EXPECT_FALSE(deleted);
    release.set_value();
    for (int i = 0; i < 1000 && !deleted; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(deleted);
}

}  // namespace TaskThreadTest
