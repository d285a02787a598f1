#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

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
    AsyncThread(Logger& logger, Utils::Mutex& loggerLock);
    ~AsyncThread();

    // Any thread. Returns once the thread has begun; nothing when already started.
    void start();
    // Any thread but the writing one. Writes out what is queued, then joins.
    void stop();
    // Logger lock held.
    void enqueueLocked(AsyncHandler* handler) REQUIRES(m_lock);

private:
    void run();
    // Lets go of the lock while each block is written.
    void writeQueueLocked() REQUIRES(m_lock);

    Logger& m_logger;  // Owns this thread.
    Utils::Mutex& m_lock;
    std::condition_variable m_wake;
    std::deque<AsyncHandler*> m_queue GUARDED_BY(m_lock);
    std::thread m_thread GUARDED_BY(m_startStop);
    Utils::Mutex m_startStop;
    bool m_running GUARDED_BY(m_lock) = true;
};

}  // namespace Log
