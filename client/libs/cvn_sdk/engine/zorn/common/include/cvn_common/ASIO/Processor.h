#pragma once

#include "cvn_common/ASIO/EventLoop.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <barrier>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ASIO {

// An event loop with a named thread of its own; started once, stopped and joined by its owner.
class Processor : public EventLoop {
public:
    // Nothing starts; the io context exists already, so objects can be built on it.
    explicit Processor(std::string name);
    // Joins a thread that its owner left running or unjoined (an owner's fault, logged at PNC).
    ~Processor() override;

    // Any thread. Returns once the new thread runs, possibly before onStart has finished. A second call, also
    // after stop, raises "ASIO::Processor already started".
    void start();
    // Any thread; blocks until onStart has returned and the loop is about to run.
    void wait4Run();
    // Any thread. Leaves the loop; the thread still runs what is queued, onStop and what that posts.
    void stop(bool wait);
    // Joins the thread if there is one. On the processor's own thread it throws std::system_error
    // (resource_deadlock_would_occur) instead of blocking.
    void wait();

    const std::string& name() const { return m_name; }
    // Any thread. True on this processor's own thread, in its hooks too.
    bool onOwnThread() const;

    // Any thread. False when a started processor (or a marked thread, below) runs io and the caller is not one of
    // its threads; true otherwise, also for a context nobody runs (a test driving it by hand).
    static bool callerMayUse(const boost::asio::io_context& io);

protected:
    // On the processor's thread; exceptions are logged at FLT and the thread goes on.
    virtual void onStart() {}
    virtual void run();
    virtual void onStop() {}

private:
    void callHook(bool starting);

    const std::string m_name;

    Utils::Mutex m_startedLock;
    std::condition_variable m_startedCond;
    bool m_started GUARDED_BY(m_startedLock) = false;

    std::barrier<> m_startBarrier{2};

    mutable Utils::Mutex m_threadLock;
    // Set once by start.
    std::shared_ptr<std::thread> m_thread GUARDED_BY(m_threadLock);
    std::thread::id m_threadId GUARDED_BY(m_threadLock);
    Utils::Mutex m_joinLock;  // Serialises joins.
};

// Marks a thread as the one that runs io for as long as the mark lives, for io contexts that threads of their own
// run rather than a processor (an engine's threads, marked while the engine is started): calls from other threads
// then fail the check below. Several marks may name the same context.
class IoThreadMark {
public:
    IoThreadMark(const boost::asio::io_context& io, std::thread::id thread);
    ~IoThreadMark();
    IoThreadMark(const IoThreadMark&) = delete;
    IoThreadMark& operator=(const IoThreadMark&) = delete;

private:
    const boost::asio::io_context& m_io;
    const std::thread::id m_thread;
};

// Aborts with a PNC line when a started processor or a marked thread runs io and the caller is on another thread.
void checkIoThread(const boost::asio::io_context& io, const char* file, int line);
// The same for a context that may not be bound yet: null has nothing to check.
void checkIoThread(const boost::asio::io_context* io, const char* file, int line);

}  // namespace ASIO

#ifndef NDEBUG
#define CVN_DCHECK_IO_THREAD(io) ::ASIO::checkIoThread(io, __FILE__, __LINE__)
#else
#define CVN_DCHECK_IO_THREAD(io) \
    do {                         \
    } while (0)
#endif
