#include "cvn_voip_core/EngineThreads.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <utility>

namespace vz {

namespace {

thread_local const EngineThreads* t_threads = nullptr;

using Lock = Utils::RecursiveUniqueLock;
using Guard = Utils::RecursiveLockGuard;

// Marks the calling thread as one of ours for as long as its body runs.
class OnEngineThread {
public:
    explicit OnEngineThread(const EngineThreads* threads) { t_threads = threads; }
    ~OnEngineThread() { t_threads = nullptr; }
    OnEngineThread(const OnEngineThread&) = delete;
    OnEngineThread& operator=(const OnEngineThread&) = delete;
};

}  // namespace

EngineThreads::EngineThreads(boost::asio::io_context& io, Utils::RecursiveMutex& mutex, Hooks hooks)
    : m_io(io), m_mutex(mutex), m_hooks(std::move(hooks)) {}

EngineThreads::~EngineThreads() {
    std::vector<std::shared_ptr<std::thread>> threads;
    {
        Guard guard(m_mutex);
        threads = {m_primary, m_backup};
        threads.insert(threads.end(), m_retired.begin(), m_retired.end());
    }
    for (const auto& t : threads) {
        if (!t || !t->joinable()) continue;
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
}

void EngineThreads::start(const std::shared_ptr<void>& owner, std::chrono::milliseconds startupWait) {
    LOGF(Log::EVT, "[%s] Starting...", m_hooks.tag.c_str());
    Lock lock(m_mutex);
    if (m_primary) {
        LOGF(Log::WRN, "[%s] Already started", m_hooks.tag.c_str());
        return;
    }
    m_wakeStart = false;
    // A stopped engine starts again on the same io context, which its last thread left stopped.
    m_io.restart();
    // Running from here, not from when a thread first gets the processor: work posted meanwhile queues, and a stop
    // always reaches threads that haven't been scheduled yet.
    m_running = true;
    m_primary = std::make_shared<std::thread>([this, owner] { threadMain(owner, true); });
    if (!lock.waitFor(m_cond, startupWait, [this]() REQUIRES(m_mutex) { return m_wakeStart; })) {
        LOGF(Log::WRN, "[%s] Starting timeout", m_hooks.tag.c_str());
        m_backup = std::make_shared<std::thread>([this, owner] { threadMain(owner, false); });
    }
    LOGF(Log::EVT, "[%s] Started", m_hooks.tag.c_str());
}

void EngineThreads::stop(const std::shared_ptr<void>& owner) {
    LOGF(Log::EVT, "[%s] Stopping...", m_hooks.tag.c_str());
    if (onEngineThread()) {
        LOGF(Log::FLT, "[%s] stop() refused: called on an engine thread", m_hooks.tag.c_str());
        return;
    }
    std::shared_ptr<std::thread> primary;
    std::shared_ptr<std::thread> backup;
    {
        Guard guard(m_mutex);
        primary = std::move(m_primary);
        backup = std::move(m_backup);
        if (m_running && (primary || backup)) boost::asio::post(m_io, [this, owner] { m_hooks.stopWork(); });
    }
    std::shared_ptr<std::thread> stuck;
    if (backup) {
        // A primary thread still inside a slow start-up ends when that work returns; it is not waited for.
        if (backup->joinable()) backup->join();
        stuck = std::move(primary);
    } else if (primary && primary->joinable()) {
        primary->join();
    }
    std::vector<std::shared_ptr<std::thread>> retired;
    {
        Guard guard(m_mutex);
        retired = std::move(m_retired);
        if (stuck) m_retired.push_back(std::move(stuck));
    }
    // Backup threads let go of earlier end by themselves.
    for (const auto& t : retired)
        if (t->joinable()) t->join();
    LOGF(Log::EVT, "[%s] Stopped", m_hooks.tag.c_str());
}

bool EngineThreads::onEngineThread() const { return t_threads == this; }

bool EngineThreads::running() const {
    Guard guard(m_mutex);
    return m_running;
}

bool EngineThreads::started() const {
    Guard guard(m_mutex);
    return m_started;
}

bool EngineThreads::stopped() {
    {
        Guard guard(m_mutex);
        if (!m_running) return false;
        m_running = false;
        m_started = false;
        m_ioMark.reset();
        m_io.stop();
    }
    // A primary thread still in its start-up may wait for a backup thread that now leaves without acknowledging.
    Utils::LockGuard guard(m_interruptMutex);
    m_interrupted = true;
    m_interruptCond.notify_all();
    return true;
}

void EngineThreads::threadMain(const std::shared_ptr<void>& owner, bool primary) {
    const OnEngineThread mark(this);
    if (Log::Logger* logger = Log::Logger::instance())
        logger->setThreadName((primary ? m_hooks.primaryName : m_hooks.backupName).c_str());
    if (m_hooks.threadBegins) m_hooks.threadBegins(primary);
    if (primary) {
        boost::asio::post(m_io, [this, owner] { startupWork(owner); });
    } else {
        Lock lock(m_mutex);
        if (m_started) {
            LOGS(Log::EVT, "Primary thread is already started, quiting...");
            terminateBackupLocked(owner);
            lock.unlock();
            if (m_hooks.threadEnds) m_hooks.threadEnds(false);
            return;
        }
        lock.unlock();
        LOGS(Log::EVT, "Started backup thread");
    }

    bool interrupted = false;
    while (running()) {
        try {
            m_io.run();
            break;
        } catch (const BackupThreadInterruptException&) {
            if (primary) {
                LOGS(Log::FLT, "Primary thread got interrupt request");
                continue;
            }
            LOGS(Log::EVT, "Backup thread is interrupted");
            Utils::LockGuard guard(m_interruptMutex);
            m_interrupted = true;
            m_interruptCond.notify_all();
            interrupted = true;
            break;
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "%s", e.what());
            wakeStart();
        }
    }

    bool handedOver = false;
    {
        Guard guard(m_mutex);
        handedOver = !primary && (interrupted || m_started);
    }
    if (handedOver) {
        // The primary thread has taken the io context over, with the engine's timers.
        LOGS(Log::EVT, "Backup thread is stopped");
        if (m_hooks.threadEnds) m_hooks.threadEnds(false);
        return;
    }
    if (m_hooks.drain) m_hooks.drain();
    if (m_hooks.threadEnds) m_hooks.threadEnds(primary);
    // Work posted before the stop still runs, so that it lets go of its references to the engine.
    m_io.restart();
    for (;;) {
        try {
            m_io.poll();
            break;
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "%s", e.what());
        }
    }
    // Stopped again, so that the other engine thread, if one is still inside a handler, also ends its run.
    m_io.stop();
}

void EngineThreads::startupWork(const std::shared_ptr<void>& owner) {
    try {
        m_hooks.startup();
        bool hadBackup = false;
        {
            Guard guard(m_mutex);
            hadBackup = m_backup != nullptr;
        }
        if (hadBackup) {
            LOGS(Log::EVT, "Interrupting backup thread...");
            {
                Utils::LockGuard guard(m_interruptMutex);
                m_interrupted = false;
            }
            // A stop that came first has already sent the backup thread away; a later one wakes this wait.
            if (running()) {
                Utils::UniqueLock interruptLock(m_interruptMutex);
                boost::asio::post(m_io, [] { throw BackupThreadInterruptException(); });
                // Only the backup thread can take the interrupt while this one waits here.
                interruptLock.wait(m_interruptCond, [this]() REQUIRES(m_interruptMutex) { return m_interrupted; });
            }
            LOGS(Log::EVT, "Interrupted backup thread");
        }
        Guard guard(m_mutex);
        // A stop during a slow start-up has already taken the engine down.
        if (m_running) {
            m_started = true;
            // From now on the io context is this thread's alone, for the io-thread checks; before, while the
            // engine starts, callers may run its work themselves.
            m_ioMark = std::make_unique<ASIO::IoThreadMark>(m_io, std::this_thread::get_id());
        }
        if (hadBackup && m_backup) terminateBackupLocked(owner);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "%s", e.what());
    }
    wakeStart();
}

void EngineThreads::terminateBackupLocked(const std::shared_ptr<void>& owner) {
    LOGS(Log::EVT, "Terminating backup thread...");
    boost::asio::post(m_io, [this, owner] {
        LOGS(Log::EVT, "Backup thread terminated");
        Guard guard(m_mutex);
        if (m_backup) m_retired.push_back(std::move(m_backup));
    });
}

void EngineThreads::wakeStart() {
    Guard guard(m_mutex);
    m_wakeStart = true;
    m_cond.notify_all();
}

}  // namespace vz
