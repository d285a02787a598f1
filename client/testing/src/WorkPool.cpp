/*
 * Runs batches of jobs on a fixed set of threads that share one queue. Starting a batch queues its
 * jobs with a shared counter, workers count it down as jobs finish, and waiting on the batch
 * blocks until it reaches zero. Each worker also publishes the CPU time it has used.
 */
#include "cvn_testing/WorkPool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <time.h>

namespace cvn::testing {

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct WorkPool::Batch::State {
    std::mutex lock;
    std::condition_variable finished;
    // Jobs of the batch not yet finished, including those now running.
    size_t left = 0;  // Guarded by lock.
};

void WorkPool::Batch::wait() {
    if (!m_state) return;
    std::unique_lock<std::mutex> guard(m_state->lock);
    m_state->finished.wait(guard, [&] { return m_state->left == 0; });
}

struct WorkPool::Impl {
    struct Job {
        std::function<void()> run;
        std::shared_ptr<Batch::State> batch;
    };
    std::mutex lock;
    std::condition_variable queued;
    std::deque<Job> jobs;   // Guarded by lock.
    bool stopping = false;  // Guarded by lock.
    std::vector<std::atomic<double>> cpu;
    std::vector<std::thread> threads;

    explicit Impl(size_t count) : cpu(count) {
        for (auto& seconds : cpu) seconds.store(0);
        for (size_t i = 0; i < count; ++i) threads.emplace_back([this, i] { loop(i); });
    }

    void loop(size_t index) {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> guard(lock);
                queued.wait(guard, [&] { return stopping || !jobs.empty(); });
                // Jobs are checked rather than stopping, so work already queued still runs before
                // the thread exits.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs without the queue lock, so other workers can take jobs meanwhile. An exception
            // leaving the job would terminate the process.
            job.run();
            // The thread's running total replaces the old value. It is stored before the
            // countdown, so a caller back from wait sees this job's time included.
            cpu[index].store(threadCpuSeconds());
            std::lock_guard<std::mutex> guard(job.batch->lock);
            if (--job.batch->left == 0) job.batch->finished.notify_all();
        }
    }
};

WorkPool::WorkPool(size_t threads) : m_impl(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->stopping = true;
    }
    m_impl->queued.notify_all();
    for (auto& thread : m_impl->threads) thread.join();
}

size_t WorkPool::threads() const { return m_impl->threads.size(); }

WorkPool::Batch WorkPool::start(std::vector<std::function<void()>> jobs) {
    Batch batch;
    batch.m_state = std::make_shared<Batch::State>();
    // Set before any job is queued, or a worker could count down from zero. An empty batch stays
    // at zero and its wait returns at once.
    batch.m_state->left = jobs.size();
    if (jobs.empty()) return batch;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        for (auto& job : jobs) m_impl->jobs.push_back({std::move(job), batch.m_state});
    }
    if (jobs.size() == 1)
        m_impl->queued.notify_one();
    else
        m_impl->queued.notify_all();
    return batch;
}

std::vector<double> WorkPool::cpuSeconds() const {
    std::vector<double> out;
    for (const auto& seconds : m_impl->cpu) out.push_back(seconds.load());
    return out;
}

}  // namespace cvn::testing
