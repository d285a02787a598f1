#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace mediakit {

// The kit's message queue of one thread. A thread becomes a kit thread by wrapping it; kit objects made on it post
// their work to its queue, which the thread serves by pumping it.
class Thread {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The calling thread's kit thread, or null when it is not wrapped.
    static Thread* Current();
    // Wraps the calling thread (again answering the same object when it already is). The clock bounds the pump; the
    // default is the steady clock.
    static Thread* WrapCurrentThread(Clock clock = {});
    // Forgets the calling thread's queue; messages still queued are dropped.
    static void UnwrapCurrentThread();

    // Any thread; the task runs on this thread at its next pump.
    void PostTask(std::function<void()> task);
    // This thread only: runs queued messages in order until none is left or the time is used up; a message that
    // started runs to its end. Answers false when called on another thread.
    bool ProcessMessages(int maxMs);
    bool IsCurrent() const;
    size_t PendingForTesting() const;

private:
    explicit Thread(Clock clock);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace mediakit
