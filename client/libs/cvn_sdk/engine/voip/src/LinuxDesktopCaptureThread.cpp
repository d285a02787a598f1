/*
 * Runs the base class's periodic tick on a thread of its own, between one started and one stopped
 * notice. startDCT launches the thread and waits until it reports that it runs; stopDCT sets the
 * cancel flag, wakes the thread and joins it. One mutex serialises start and stop, a second guards
 * the two flags that the threads exchange. An object runs at most one thread in its life, as a
 * second start raises.
 */
#include "LinuxDesktopCaptureThread.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// Listener code runs on our thread; nothing it throws may end the process.
template <class Call>
void guarded(const char* what, Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "VZDCT %s failed: %s", what, e.what());
    } catch (...) {
        LOGF(Log::FLT, "VZDCT %s failed: UNKNOWN", what);
    }
}

}  // namespace

LinuxDesktopCaptureThread::LinuxDesktopCaptureThread(Listener* listener, unsigned periodMs)
    : VZDesktopCaptureThread(listener), m_periodMs(std::max(periodMs, 1u)) {}

LinuxDesktopCaptureThread::~LinuxDesktopCaptureThread() {
    // Owners stop the thread before the last release; a running thread would outlive the object it ticks.
    std::lock_guard<std::mutex> control(m_controlLock);
    if (!m_thread.joinable()) return;
    LOGS(Log::FLT, "LinuxDesktopCaptureThread destroyed while running; stopping it");
    finish();
}

void LinuxDesktopCaptureThread::startDCT() {
    std::lock_guard<std::mutex> control(m_controlLock);
    if (m_launched) Exception::raise("LinuxDesktopCaptureThread::startDCT() - already started");
    m_launched = true;
    LOGS(Log::DBG, "Starting NSDCT ..");
    m_thread = std::thread([this] { threadMain(); });
    std::unique_lock<std::mutex> state(m_stateLock);
    m_stateCond.wait(state, [this] { return m_running; });
    LOGS(Log::DBG, "NSDCT STARTED.");
}

void LinuxDesktopCaptureThread::stopDCT() {
    std::lock_guard<std::mutex> control(m_controlLock);
    if (!m_thread.joinable()) return;
    // A thread that joined itself would wait for its own end, so a listener must not stop the
    // thread from inside a callback.
    if (m_thread.get_id() == std::this_thread::get_id())
        Exception::raise("LinuxDesktopCaptureThread::stopDCT() - called on the capture thread");
    finish();
}

void LinuxDesktopCaptureThread::finish() {
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        // Set under the state lock, so the thread cannot test the flag, miss the notify and then
        // sleep.
        m_cancelled = true;
    }
    m_stateCond.notify_all();
    m_thread.join();
}

void LinuxDesktopCaptureThread::threadMain() {
    if (Log::Logger* logger = Log::Logger::instance()) logger->setThreadName("VZDCT");
    LOGS(Log::INF, "Starting ...");
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        m_running = true;
    }
    m_stateCond.notify_all();
    guarded("start", [this] { notifyStarted(); });

    const auto period = std::chrono::milliseconds(m_periodMs);
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> state(m_stateLock);
            // False means that the deadline passed and a tick is due. The lock is released before
            // the tick, so a stop can set the flag meanwhile.
            if (m_stateCond.wait_until(state, next, [this] { return m_cancelled; })) break;
        }
        guarded("tick", [this] { onTimerTick(); });
        // Late ticks are not made up for: after a stall the next one comes a whole period later.
        next += period;
        const auto now = std::chrono::steady_clock::now();
        // With a period of 100 ms, a tick due at 100 that ends at 250 finds next at 200, already
        // past, and moves it to 350.
        if (next < now) next = now + period;
    }

    guarded("stop", [this] { notifyStopped(); });
    LOGS(Log::INF, "FINISHED.");
}
