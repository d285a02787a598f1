#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ASIO {
class IoThreadMark;
}

namespace vz {

// The threads of a media engine. A primary thread runs the engine's io context and its start-up work; when that
// work is slow, a backup thread serves the io context until the work ends and the primary thread takes it back.
// stop() is for the engine's owner: on an engine thread it is refused, since that thread cannot join itself.
class EngineThreads {
public:
    // Thrown on an engine thread to end the backup thread's run of the io context; never leaves that thread.
    class BackupThreadInterruptException : public std::exception {
    public:
        const char* what() const noexcept override { return "Backup thread interrupt"; }
    };

    struct Hooks {
        // The log tag ("ViE") and the two thread names.
        std::string tag;
        std::string primaryName;
        std::string backupName;
        // Engine thread: first thing and last thing of each thread (the kit's binding).
        std::function<void(bool primary)> threadBegins;
        std::function<void(bool primary)> threadEnds;
        // Engine thread, when a thread leaves a stopped io context (not a backup thread that handed it back): the
        // engine's timers are cancelled before the handlers still queued run.
        std::function<void()> drain;
        // Engine thread: the engine's start-up work; an exception ends it and leaves the engine not started.
        std::function<void()> startup;
        // Engine thread: posted by stop() while running; takes the engine down and calls stopped().
        std::function<void()> stopWork;
    };

    // The mutex is the engine lock, which also guards the engine's own state; the io context and the mutex
    // outlive this object.
    EngineThreads(boost::asio::io_context& io, Utils::RecursiveMutex& mutex, Hooks hooks);
    // Joins the threads still held, except the calling one, which is ending and cannot join itself.
    ~EngineThreads();
    EngineThreads(const EngineThreads&) = delete;
    EngineThreads& operator=(const EngineThreads&) = delete;

    // Any thread but an engine thread. The owner (the engine) is kept alive by every thread and posted handler.
    // Waits up to startupWait for the start-up work, then starts the backup thread.
    void start(const std::shared_ptr<void>& owner, std::chrono::milliseconds startupWait);
    void stop(const std::shared_ptr<void>& owner);

    // Any thread.
    bool onEngineThread() const;
    bool running() const;
    bool started() const;
    // The engine condition: start-up's end, a handler's failure and the engine's own request replies wake it.
    std::condition_variable_any& condition() { return m_cond; }

    // Engine thread, from the stop work: clears the flags and stops the io context; false when already stopped.
    bool stopped();

private:
    void threadMain(const std::shared_ptr<void>& owner, bool primary);
    void startupWork(const std::shared_ptr<void>& owner);
    void terminateBackupLocked(const std::shared_ptr<void>& owner) REQUIRES(m_mutex);
    void wakeStart();

    boost::asio::io_context& m_io;
    Utils::RecursiveMutex& m_mutex;
    const Hooks m_hooks;
    std::condition_variable_any m_cond;
    std::shared_ptr<std::thread> m_primary GUARDED_BY(m_mutex);
    std::shared_ptr<std::thread> m_backup GUARDED_BY(m_mutex);
    // Threads let go of (a backup thread ending by itself, a primary thread still stuck in its start-up at stop);
    // joined by the next stop or when this object goes.
    std::vector<std::shared_ptr<std::thread>> m_retired GUARDED_BY(m_mutex);
    bool m_running GUARDED_BY(m_mutex) = false;
    bool m_started GUARDED_BY(m_mutex) = false;
    // The primary thread's claim on the io context while the engine is started.
    std::unique_ptr<ASIO::IoThreadMark> m_ioMark GUARDED_BY(m_mutex);
    // Wakes a start() that waits: the start-up work ended or a handler failed.
    bool m_wakeStart GUARDED_BY(m_mutex) = false;
    // The backup thread's acknowledgement of its interrupt. The engine lock is never taken while this one is held.
    std::condition_variable m_interruptCond;
    Utils::Mutex m_interruptMutex;
    bool m_interrupted GUARDED_BY(m_interruptMutex) = false;
};

}  // namespace vz
