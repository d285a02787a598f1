/*
 * Runs the main queue on a manual clock, without real timer waits. Posted functions are pumped in
 * rounds, and timers fire by moving the clock straight to the earliest deadline, with the queue
 * pumped again after each firing. Timers, clock and queue runs belong to the main thread; posts
 * and quit requests from other threads arrive through flags guarded by the wake mutex.
 */
#include "cvn_platform_mainloop/TestMainLoop.h"

#include "MainQueue.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace cvn::mainloop {
namespace {

// A function that keeps posting itself would pump forever.
constexpr size_t kMaxPumpRounds = 100000;
// run() with nothing to wait for but another thread's post gives up after this long.
constexpr auto kIdleBound = std::chrono::seconds(30);

}  // namespace

TestMainLoop::TestMainLoop(uint64_t startMs) : m_now(startMs), m_wake(std::make_shared<Wake>()) {
    setWaker([wake = m_wake] {
        std::lock_guard<std::mutex> guard(wake->mutex);
        wake->posted = true;
        wake->cv.notify_all();
    });
}

TestMainLoop::~TestMainLoop() { setWaker(nullptr); }

size_t TestMainLoop::runPending() {
    CVN_DCHECK_MAIN_THREAD();
    size_t ran = 0;
    for (size_t round = 0; !queueEmpty(); ++round) {
        if (round >= kMaxPumpRounds) throw std::runtime_error("TestMainLoop: queue never empties");
        ran += drainQueue();
    }
    return ran;
}

bool TestMainLoop::fireNextTimerUntil(uint64_t limit) {
    auto next = m_timers.end();
    // On equal deadlines the strict comparison keeps the first match, so the timer with the lower
    // id fires first.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (it->second.deadline <= limit && (next == m_timers.end() || it->second.deadline < next->second.deadline))
            next = it;
    if (next == m_timers.end()) return false;
    // The clock and the next deadline move before the callback, so the callback reads its own
    // deadline as the current time, and a nested run() inside it finds the timer already
    // rescheduled.
    m_now = next->second.deadline;
    next->second.deadline += next->second.period;
    // The callback may remove its own timer.
    boost::function<void()> fn = next->second.fn;
    runPosted(fn);
    runPending();
    return true;
}

void TestMainLoop::advance(Duration d) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t target = m_now + static_cast<uint64_t>(d.count());
    while (fireNextTimerUntil(target)) {
    }
    m_now = target;
    runPending();
}

bool TestMainLoop::waitForPost(Duration bound) {
    CVN_DCHECK_MAIN_THREAD();
    {
        std::unique_lock<std::mutex> lock(m_wake->mutex);
        m_wake->cv.wait_for(lock, bound, [&] { return m_wake->posted || m_wake->quit; });
        m_wake->posted = false;
    }
    // The queue decides the answer, not the flag: a quit, or a post that was already drained, can
    // end the wait with nothing to run.
    return !queueEmpty();
}

bool TestMainLoop::takeQuit() {
    std::lock_guard<std::mutex> guard(m_wake->mutex);
    // Taking the request clears it, so one quit ends one run(): in nested loops the inner one
    // returns and the outer goes on.
    return std::exchange(m_wake->quit, false);
}

void TestMainLoop::run() {
    CVN_DCHECK_MAIN_THREAD();
    ++m_depth;
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard{m_depth};
    for (;;) {
        runPending();
        // Checked after the pump, so functions queued ahead of a quit still run.
        if (takeQuit()) return;
        if (!m_timers.empty()) {
            fireNextTimerUntil(UINT64_MAX);
            continue;
        }
        std::unique_lock<std::mutex> lock(m_wake->mutex);
        if (!m_wake->cv.wait_for(lock, kIdleBound, [&] { return m_wake->posted || m_wake->quit; }))
            throw std::runtime_error("TestMainLoop: run() idle with no timer, post or quit");
        m_wake->posted = false;
    }
}

void TestMainLoop::quit() {
    std::lock_guard<std::mutex> guard(m_wake->mutex);
    m_wake->quit = true;
    m_wake->cv.notify_all();
}

TimerId TestMainLoop::addRepeatingTimer(Duration period, std::function<void()> fn) {
    CVN_DCHECK_MAIN_THREAD();
    if (period.count() <= 0)
        throw std::invalid_argument("timer period " + std::to_string(period.count()) + " ms is not positive");
    const TimerId id = m_nextId++;
    const auto p = static_cast<uint64_t>(period.count());
    // The first firing comes one full period from now, not at once.
    m_timers.emplace(id, Timer{m_now + p, p, std::move(fn)});
    return id;
}

void TestMainLoop::removeTimer(TimerId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_timers.erase(id);
}

}  // namespace cvn::mainloop
