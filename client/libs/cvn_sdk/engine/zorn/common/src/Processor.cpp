/*
 * Runs an io context on a dedicated thread with hooks around its loop, and keeps a process-wide
 * table of which threads run which context. start spawns the thread, and both sides meet at a
 * barrier once the handle and table entry are in place. run then calls the start hook, wakes
 * wait4Run, loops, calls the stop hook and drains leftover work. checkIoThread consults the table
 * and aborts the process on a call from a foreign thread.
 */
#include "cvn_common/ASIO/Processor.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

namespace ASIO {
namespace {

// Log formats for one hook, one per kind of exception that callHook catches. engine takes two
// strings, boost and standard take one and unknown takes none, which must match the arguments
// given there.
struct HookTexts {
    const char* engine;
    const char* boost;
    const char* standard;
    const char* unknown;
};

constexpr HookTexts kOnStartTexts{"%s in Processor::onStart() - %s", "Boost erro in Processor::onStart() - %s",
                                  "Error in Processor::onStart() - %s", "Error in Processor::onStart() - UNKNOWN"};
constexpr HookTexts kOnStopTexts{"%s in Processor::onStop() - %s", "Boost error in Processor::onStop() - %s",
                                 "Error in Processor::onStop() - %s", "Error in Processor::onStop() - UNKNOWN"};

// The io contexts that started processors or marked threads run, with their threads: a check on a bare io context
// finds its owners here.
struct Owner {
    // Compared by address and not dereferenced.
    const boost::asio::io_context* io;
    // Null for a marked thread.
    const Processor* processor;
    std::thread::id thread;
};

Utils::Mutex& ownersLock() {
    static auto* lock = new Utils::Mutex();  // Lives to process exit: processors may stop while statics unwind.
    return *lock;
}

// Never freed, like its lock. Callers must hold that lock for as long as they use the returned
// reference.
std::vector<Owner>& owners() REQUIRES(ownersLock()) {
    static auto* list = new std::vector<Owner>();
    return *list;
}

void addOwner(const Processor* processor, std::thread::id thread) {
    Utils::LockGuard guard(ownersLock());
    owners().push_back({&processor->ioService(), processor, thread});
}

// Erases one matching entry, so two marks for the same context and thread need two removals.
void removeMark(const boost::asio::io_context* io, std::thread::id thread) {
    Utils::LockGuard guard(ownersLock());
    auto& list = owners();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Owner& o) {
        return o.processor == nullptr && o.io == io && o.thread == thread;
    });
    if (it != list.end()) list.erase(it);
}

// May run twice for one processor: run calls it as the thread ends and the destructor calls it
// again, when nothing is left to erase.
void removeOwner(const Processor* processor) {
    Utils::LockGuard guard(ownersLock());
    auto& list = owners();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Owner& o) { return o.processor == processor; }),
               list.end());
}

}  // namespace

Processor::Processor(std::string name) : EventLoop(true), m_name(std::move(name)) {}

Processor::~Processor() {
    removeOwner(this);
    // The handle is copied so that the join below runs without m_threadLock, which the loop thread
    // may need in onOwnThread.
    std::shared_ptr<std::thread> thread;
    {
        Utils::LockGuard guard(m_threadLock);
        thread = m_thread;
    }
    if (!thread || !thread->joinable()) return;
    // The thread runs this object's loop: it has to end before the object goes.
    LOGF(Log::PNC, "Processor %s destroyed before its thread was joined", m_name.c_str());
    stopLoop();
    if (thread->get_id() != std::this_thread::get_id()) thread->join();
}

void Processor::start() {
    {
        Utils::LockGuard guard(m_threadLock);
        // Neither stop nor wait clears m_thread, so a processor can be started once.
        if (m_thread) Exception::raise("ASIO::Processor already started");
        LOGF(Log::DBG, "Processor::start()");
        m_thread = std::make_shared<std::thread>([this] { run(); });
        m_threadId = m_thread->get_id();
        // Takes ownersLock while m_threadLock is held; code that needs both has to keep this
        // order.
        addOwner(this, m_threadId);
    }
    m_startBarrier.arrive_and_wait();
}

void Processor::wait4Run() {
    Utils::UniqueLock lock(m_startedLock);
    // The flag serves a caller that arrives after the notify, and guards against spurious wakeups.
    lock.wait(m_startedCond, [this]() REQUIRES(m_startedLock) { return m_started; });
}

void Processor::stop(bool wait) {
    stopLoop();
    if (wait) this->wait();
}

bool Processor::onOwnThread() const {
    Utils::LockGuard guard(m_threadLock);
    return m_thread && m_threadId == std::this_thread::get_id();
}

// A context without entries is open to any thread. One with entries is open to the threads they
// name, and since there may be several, a mismatch does not end the search.
bool Processor::callerMayUse(const boost::asio::io_context& io) {
    const std::thread::id self = std::this_thread::get_id();
    Utils::LockGuard guard(ownersLock());
    bool owned = false;
    for (const Owner& o : owners()) {
        if (o.io != &io) continue;
        if (o.thread == self) return true;
        owned = true;
    }
    return !owned;
}

IoThreadMark::IoThreadMark(const boost::asio::io_context& io, std::thread::id thread) : m_io(io), m_thread(thread) {
    Utils::LockGuard guard(ownersLock());
    owners().push_back({&io, nullptr, thread});
}

IoThreadMark::~IoThreadMark() { removeMark(&m_io, m_thread); }

void checkIoThread(const boost::asio::io_context& io, const char* file, int line) {
    if (Processor::callerMayUse(io)) return;
    LOGF(Log::PNC, "io-thread call from another thread at %s:%d", file, line);
    // The logger may have no sink yet or buffer its lines; the reason must reach stderr before the abort.
    std::fprintf(stderr, "[asio] io-thread call from another thread at %s:%d\n", file, line);
    std::abort();
}

void checkIoThread(const boost::asio::io_context* io, const char* file, int line) {
    if (io != nullptr) checkIoThread(*io, file, line);
}

// Copies the handle and id under m_threadLock and joins without it. The saved id is needed because
// a joined std::thread no longer reports one.
void Processor::wait() {
    std::shared_ptr<std::thread> thread;
    std::thread::id id;
    {
        Utils::LockGuard guard(m_threadLock);
        thread = m_thread;
        id = m_threadId;
    }
    if (!thread) return;
    // A thread that joins itself would never finish, so a call from the loop thread, for example
    // from a hook, throws instead.
    if (id == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "boost thread: trying joining itself");
    // Lets several threads wait: the second one gets here after the first join is done and finds
    // the thread no longer joinable.
    Utils::LockGuard guard(m_joinLock);
    if (thread->joinable()) thread->join();
}

// Exceptions are logged and swallowed, so run goes on to the loop after a failed onStart and to
// the final drain after a failed onStop. The boost clause precedes the std one because an
// exception may derive from both, and its diagnostic information would then be lost.
void Processor::callHook(bool starting) {
    const HookTexts& texts = starting ? kOnStartTexts : kOnStopTexts;
    try {
        if (starting)
            onStart();
        else
            onStop();
    } catch (const Exception& e) {
        LOGF(Log::FLT, texts.engine, e.name(), e.what());
    } catch (const boost::exception& e) {
        LOGF(Log::FLT, texts.boost, boost::diagnostic_information(e).c_str());
    } catch (const std::exception& e) {
        LOGF(Log::FLT, texts.standard, e.what());
    } catch (...) {
        LOGF(Log::FLT, "%s", texts.unknown);
    }
}

void Processor::run() {
    m_startBarrier.arrive_and_wait();
    if (Log::Logger* logger = Log::Logger::instance()) logger->setThreadName(m_name.c_str());
    LOGF(Log::INF, "Processor::run ...");
    {
        // Work posted by onStart must not let a run end early.
        auto work = boost::asio::make_work_guard(ioService());
        callHook(true);
    }
    // An io_context that has stopped runs no handlers until restart clears that state.
    ioService().restart();
    {
        Utils::LockGuard guard(m_startedLock);
        m_started = true;
    }
    m_startedCond.notify_all();

    doLoop();
    safePoll(true);
    callHook(false);
    // Closing connections and releasing objects post work during the stop; it still runs on this thread.
    LOGF(Log::INF, "Process remain tasks");
    while (safePoll(true)) {
    }
    LOGF(Log::INF, "Processor::run - FINISHED.");
    // The thread ends here: whoever holds the context now may use it.
    removeOwner(this);
}

}  // namespace ASIO
