#include "cvn_platform_mainloop/MainLoop.h"

#include "cvn_platform_mainloop/MainThread.h"

#include "MainQueue.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace cvn::mainloop {
namespace {

struct Queue {
    Utils::Mutex mutex;
    std::deque<boost::function<void()>> items GUARDED_BY(mutex);
    // Main thread only: what a drain took from `items` and has not run yet, oldest first. A nested drain goes on
    // with these before anything posted later.
    std::deque<boost::function<void()>> ready;
    std::function<void()> wake;
};

Queue& queue() {
    static Queue* q = new Queue();  // Lives to process exit: io threads may still post while statics unwind.
    return *q;
}

std::atomic<MainLoop*> s_current{nullptr};
std::atomic<std::thread::id> s_mainThread{};
std::atomic<LogSink> s_logSink{nullptr};

}  // namespace

void setLogSink(LogSink sink) { s_logSink.store(sink); }

LogSink logSink() { return s_logSink.load(); }

void logLine(LogLevel level, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (LogSink sink = s_logSink.load()) {
        sink(level, line);
        return;
    }
    std::fprintf(stderr, "%s\n", line);
}

void runPosted(const boost::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        logLine(LogLevel::Fault, "[mainloop] posted function threw: %s", e.what());
    } catch (...) {
        logLine(LogLevel::Fault, "[mainloop] posted function threw a non-standard exception");
    }
}

MainLoop::MainLoop() {
    MainLoop* expected = nullptr;
    if (!s_current.compare_exchange_strong(expected, this)) throw std::logic_error("a main loop already exists");
    s_mainThread.store(std::this_thread::get_id());
}

MainLoop::~MainLoop() {
    std::deque<boost::function<void()>> dropped;
    {
        Queue& q = queue();
        Utils::LockGuard guard(q.mutex);
        q.wake = nullptr;
        dropped.swap(q.ready);
        for (auto& fn : q.items) dropped.push_back(std::move(fn));
        q.items.clear();
    }
    s_mainThread.store(std::thread::id());
    s_current.store(nullptr);
    if (!dropped.empty())
        logLine(LogLevel::Info, "[mainloop] dropped %zu queued functions at loop end", dropped.size());
    // In the order they were posted, as they would have run: a later post may hold what an earlier one's captures
    // still need (an io context that the objects of an earlier post were made on). A deque's own destructor goes
    // block by block, not in order.
    while (!dropped.empty()) dropped.pop_front();
}

MainLoop* MainLoop::current() { return s_current.load(); }

void MainLoop::setWaker(std::function<void()> wake) {
    Queue& q = queue();
    Utils::LockGuard guard(q.mutex);
    q.wake = std::move(wake);
}

size_t MainLoop::drainQueue() {
    Queue& q = queue();
    {
        // Everything posted so far under one lock, not one lock a function: a thread that posts a burst meets the
        // lock once per drain instead of once per function.
        Utils::LockGuard guard(q.mutex);
        if (q.ready.empty()) {
            q.ready.swap(q.items);
        } else {
            for (auto& fn : q.items) q.ready.push_back(std::move(fn));
            q.items.clear();
        }
    }
    const size_t budget = q.ready.size();
    size_t ran = 0;
    // A nested drain inside one of them may have run the rest already.
    while (ran < budget && !q.ready.empty()) {
        boost::function<void()> fn = std::move(q.ready.front());
        q.ready.pop_front();
        ++ran;
        runPosted(fn);
    }
    return ran;
}

bool MainLoop::queueEmpty() {
    Queue& q = queue();
    Utils::LockGuard guard(q.mutex);
    return q.ready.empty() && q.items.empty();
}

bool isMainThread() { return s_current.load() != nullptr && s_mainThread.load() == std::this_thread::get_id(); }

uint64_t nowMs() {
    if (MainLoop* loop = s_current.load()) return loop->nowMs();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void checkMainThread(const char* file, int line) {
    if (s_current.load() == nullptr || isMainThread()) return;
    logLine(LogLevel::Panic, "[mainloop] main-thread call from another thread at %s:%d", file, line);
    std::abort();
}

}  // namespace cvn::mainloop

void post_to_main_thread(const boost::function<void()>& fn) {
    if (fn.empty()) {
        cvn::mainloop::logLine(cvn::mainloop::LogLevel::Warning, "[mainloop] empty function posted; dropped");
        return;
    }
    auto& q = cvn::mainloop::queue();
    std::function<void()> wake;
    {
        Utils::LockGuard guard(q.mutex);
        // A loop looks at the queue before it sleeps and drains it until it is empty: only a post into an empty
        // queue can find it asleep. A burst from an io thread then costs one wake, not one each.
        if (q.items.empty()) wake = q.wake;
        q.items.push_back(fn);
    }
    // Outside the lock: waking a loop may take the loop's own lock.
    if (wake) wake();
}
