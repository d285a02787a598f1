#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace cvn::testing {

// Helper threads a test peer hands the heavy part of a large body to (decryption, searches), so that the
// thread serving the connection only reads. Each thread keeps count of the CPU time it spent, so that a
// throughput run can tell the busiest of a server's threads.
class WorkPool {
public:
    // The jobs of one start(), running on the pool; wait() returns once every one of them ran.
    class Batch {
    public:
        void wait();

    private:
        friend class WorkPool;
        struct State;
        std::shared_ptr<State> m_state;
    };

    explicit WorkPool(size_t threads);
    ~WorkPool();  // Runs what was started, then joins.
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    size_t threads() const;
    // Any thread. The jobs run in any order, on any of the threads.
    Batch start(std::vector<std::function<void()>> jobs);
    // Each thread's CPU time as of the end of its last job, in seconds; a job's time is counted before its batch's
    // wait() returns.
    std::vector<double> cpuSeconds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// CPU time of the calling thread, in seconds.
double threadCpuSeconds();

}  // namespace cvn::testing
