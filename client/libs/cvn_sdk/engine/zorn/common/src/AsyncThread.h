#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Log {

class AsyncHandler;
class Logger;

// The "ALOG" writing thread of asynchronous handlers.
class AsyncThread {
public:
    AsyncThread(Logger& logger, std::mutex& loggerLock);
    ~AsyncThread();

    // Any thread. Returns once the thread has begun; nothing when already started.
    void start();
    // Any thread but the writing one. Writes out what is queued, then joins.
    void stop();
    // Logger lock held.
    void enqueueLocked(AsyncHandler* handler);

private:
    void run();
    void writeQueueLocked(std::unique_lock<std::mutex>& lock);

    Logger& m_logger;  // Owns this thread.
    std::mutex& m_lock;
    std::condition_variable m_wake;
    std::deque<AsyncHandler*> m_queue;
    std::thread m_thread;
    std::mutex m_startStop;
    bool m_running = true;
};

}  // namespace Log
