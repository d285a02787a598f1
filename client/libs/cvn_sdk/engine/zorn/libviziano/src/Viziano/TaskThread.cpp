#include "cvn_libviziano/Viziano/TaskThread.h"

#include "cvn_common/Log/Logger.h"

#include <boost/thread/barrier.hpp>
#include <boost/thread/thread.hpp>

#include <exception>

namespace Viziano {

ATaskThread::ATaskThread() = default;

ATaskThread::~ATaskThread() = default;

void ATaskThread::postTask(const Task& task) {
    Utils::LockGuard lock(m_lock);
    const bool wasEmpty = m_tasks.empty();
    m_tasks.push_back(task);
    if (wasEmpty) locked_onFirstTaskAdded();
}

void ATaskThread::locked_processAllTasks() {
    while (!m_tasks.empty() && m_running) {
        // Only this pass removes tasks and a deque keeps its elements in place as others append, so the front
        // stays valid while the lock is let go.
        Task& task = m_tasks.front();
        m_lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            LOGF(Log::PNC, "Exception in DEC task: %s", e.what());
        }
        // What the task holds goes now, outside the lock: a release may post to this queue again.
        task.clear();
        m_lock.lock();
        m_tasks.pop_front();
    }
}

void ATaskThread::unlocked_processAllTasks() {
    Utils::LockGuard lock(m_lock);
    locked_processAllTasks();
}

void ATaskThread::doSync() {
    RefObj::Ptr<SyncTask> sync(new SyncTask);
    postTask([queued = sync] { queued->wait(); });
    sync->wait();
}

StdTaskThread::StdTaskThread(const char* name) : m_name(name) {}

StdTaskThread::~StdTaskThread() {
    // The last reference is normally the thread's own, dropped as the thread ends: the handle lets it go.
    if (m_thread && m_thread->joinable()) m_thread->detach();
}

void StdTaskThread::start() {
    RefObj::Ptr<StdTaskThread> self(this, true);
    // The handle keeps the thread's function object, so the reference goes explicitly when the body ends.
    m_thread = std::make_unique<boost::thread>([self]() mutable {
        self->run();
        self.reset();
    });
}

void StdTaskThread::stop(bool wait) {
    // Once the flag is clear the thread may end and drop what may be the last reference, while this call still
    // notifies and joins.
    RefObj::Ptr<StdTaskThread> self(this, true);
    {
        Utils::LockGuard lock(m_lock);
        m_running = false;
    }
    m_wakeUp.notify_all();
    if (wait) this->wait();
}

void StdTaskThread::wait() {
    if (m_thread) m_thread->join();
}

void StdTaskThread::locked_onFirstTaskAdded() { m_wakeUp.notify_one(); }

void StdTaskThread::run() {
    if (Log::Logger* logger = Log::Logger::instance()) logger->setThreadName(m_name.c_str());
    LOGF(Log::INF, "Started");
    std::deque<Task> left;
    {
        Utils::LockGuard lock(m_lock);
        while (m_running) {
            if (!m_tasks.empty()) {
                locked_processAllTasks();
            } else {
                m_wakeUp.wait(m_lock);
            }
        }
        left.swap(m_tasks);
    }
    for (size_t i = 0; i < left.size(); ++i) LOGF(Log::PNC, "Tasks queue is not empty");
    left.clear();
    LOGF(Log::INF, "Finished");
}

SyncTask::SyncTask() : m_barrier(std::make_unique<boost::barrier>(2)) {}

SyncTask::~SyncTask() = default;

void SyncTask::wait() { m_barrier->wait(); }

}  // namespace Viziano
