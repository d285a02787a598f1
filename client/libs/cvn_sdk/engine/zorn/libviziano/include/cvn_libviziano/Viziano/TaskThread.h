#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/function.hpp>

#include <condition_variable>
#include <deque>
#include <memory>
#include <string>

namespace boost {
class barrier;
class thread;
}  // namespace boost

namespace Viziano {

// A queue of work for a stream's application side. Any thread posts; an implementation decides which thread
// drains it. Tasks run one at a time, in posting order, never with the queue lock held.
class ATaskThread : public RefObj {
public:
    using Task = boost::function<void()>;

    ATaskThread();
    ~ATaskThread() override;

    void postTask(const Task& task) EXCLUDES(m_lock);
    // Returns once every task posted before the call has run. Never call it on the draining thread.
    void doSync() EXCLUDES(m_lock);
    // The entry a foreign thread's loop calls to drain the queue.
    void unlocked_processAllTasks() EXCLUDES(m_lock);

protected:
    // Called with the queue lock held when a task lands in an empty queue; must not take the lock.
    virtual void locked_onFirstTaskAdded() REQUIRES(m_lock) = 0;
    // Runs queued tasks until the queue is empty or the queue is stopped; the lock is let go around each task.
    void locked_processAllTasks() REQUIRES(m_lock);

    Utils::Mutex m_lock;
    std::deque<Task> m_tasks GUARDED_BY(m_lock);
    bool m_running GUARDED_BY(m_lock) = true;
};

// A task queue with a named thread of its own.
class StdTaskThread : public ATaskThread {
public:
    explicit StdTaskThread(const char* name);
    ~StdTaskThread() override;

    // The thread holds a reference until it ends.
    void start();
    // Tasks still queued when the thread leaves its loop are dropped.
    void stop(bool wait) EXCLUDES(m_lock);
    // Joins the thread; on the thread itself this throws the thread library's resource-deadlock error.
    void wait();

    const std::string& name() const { return m_name; }

protected:
    void locked_onFirstTaskAdded() override REQUIRES(m_lock);

private:
    void run() EXCLUDES(m_lock);

    const std::string m_name;
    std::condition_variable_any m_wakeUp;
    std::unique_ptr<boost::thread> m_thread;
};

// A two-party meeting point: the caller of doSync and the queue's thread.
class SyncTask : public RefObj {
public:
    SyncTask();
    ~SyncTask() override;

    void wait();

private:
    std::unique_ptr<boost::barrier> m_barrier;
};

}  // namespace Viziano
