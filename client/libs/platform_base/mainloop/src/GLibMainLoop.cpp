/*
 * Runs the main loop on GLib's default context, with the posted functions and the timers as
 * sources beside each other. A post into an empty queue wakes the context, the queue source finds
 * the queue filled, and its dispatch drains it on the main thread. Nested runs form a stack under
 * a mutex, since quit may come from another thread; the timers have no lock and stay on the main
 * thread.
 */
#include "cvn_platform_mainloop/MainLoop.h"

#include "MainQueue.h"

#include "cvn_platform_cholders/Glib.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cvn::mainloop {
namespace {

using cholders::GMainLoopPtr;

using cholders::GSourcePtr;

// The source that drains the posted functions: ready whenever the queue holds something.
struct QueueSource {
    // Must stay first: GLib hands back a GSource pointer that is cast to QueueSource.
    GSource base;
    size_t (*drain)();
    bool (*empty)();
};

// Sets no timeout of its own: an idle loop sleeps until another source or the waker ends the poll,
// and then queueCheck looks again.
gboolean queuePrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return !reinterpret_cast<QueueSource*>(source)->empty();
}

gboolean queueCheck(GSource* source) { return !reinterpret_cast<QueueSource*>(source)->empty(); }

gboolean queueDispatch(GSource* source, GSourceFunc, gpointer) {
    // runPosted inside catches everything, so nothing unwinds through GLib.
    reinterpret_cast<QueueSource*>(source)->drain();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs s_queueFuncs = {queuePrepare, queueCheck, queueDispatch, nullptr, nullptr, nullptr};

struct TimerData {
    std::function<void()> fn;
};

gboolean timerFired(gpointer data) {
    const auto* timer = static_cast<TimerData*>(data);
    runPosted(timer->fn);
    return G_SOURCE_CONTINUE;
}

void deleteTimerData(gpointer data) { delete static_cast<TimerData*>(data); }

class GLibMainLoop final : public MainLoop {
public:
    GLibMainLoop() : m_context(g_main_context_default()) {
        auto* source = reinterpret_cast<QueueSource*>(g_source_new(&s_queueFuncs, sizeof(QueueSource)));
        source->drain = &MainLoop::drainQueue;
        source->empty = &MainLoop::queueEmpty;
        // A posted function may run a nested loop; the queue must go on draining inside it.
        g_source_set_can_recurse(&source->base, TRUE);
        g_source_set_name(&source->base, "cvn-main-queue");
        g_source_attach(&source->base, m_context);
        m_queueSource.reset(&source->base);
        // The waker captures the context, not this: a posting thread copies it under the queue
        // lock and calls it afterwards, possibly when the loop object is already gone.
        GMainContext* context = m_context;
        setWaker([context] { g_main_context_wakeup(context); });
    }

    ~GLibMainLoop() override {
        setWaker(nullptr);
        m_timers.clear();
        m_queueSource.reset();
    }

    void run() override {
        CVN_DCHECK_MAIN_THREAD();
        GMainLoop* loop;
        {
            Utils::LockGuard guard(m_mutex);
            // A quit that came before this run is used up here; several of them still end one run,
            // as the flag does not count.
            if (std::exchange(m_pendingQuit, false)) return;
            loop = g_main_loop_new(m_context, FALSE);
            m_running.emplace_back(loop);
        }
        // Runs outside the lock, or a quit from another thread would block for the whole run.
        g_main_loop_run(loop);
        Utils::LockGuard guard(m_mutex);
        m_running.pop_back();
    }

    void quit() override {
        Utils::LockGuard guard(m_mutex);
        if (m_running.empty()) {
            m_pendingQuit = true;
            return;
        }
        g_main_loop_quit(m_running.back().get());
    }

    TimerId addRepeatingTimer(Duration period, std::function<void()> fn) override {
        CVN_DCHECK_MAIN_THREAD();
        // The cast below is to unsigned: -1 would turn into a period of 4294967295 ms.
        if (period.count() <= 0)
            throw std::invalid_argument("timer period " + std::to_string(period.count()) + " ms is not positive");
        GSource* source = g_timeout_source_new(static_cast<guint>(period.count()));
        // GLib owns the TimerData from here and frees it through deleteTimerData.
        g_source_set_callback(source, timerFired, new TimerData{std::move(fn)}, deleteTimerData);
        g_source_attach(source, m_context);
        const TimerId id = m_nextTimer++;
        m_timers.emplace(id, GSourcePtr(source));
        return id;
    }

    void removeTimer(TimerId id) override {
        CVN_DCHECK_MAIN_THREAD();
        m_timers.erase(id);
    }

    uint64_t nowMs() const override { return static_cast<uint64_t>(g_get_monotonic_time() / 1000); }

private:
    GMainContext* m_context;  // The default context; GLib keeps it for the process.
    GSourcePtr m_queueSource;
    // Main thread only.
    std::map<TimerId, GSourcePtr> m_timers;
    // Counts up and is not reused, so a stale id cannot remove a newer timer.
    TimerId m_nextTimer = 1;
    // Any thread (quit): the stack of runs in progress, innermost last.
    Utils::Mutex m_mutex;
    std::vector<GMainLoopPtr> m_running GUARDED_BY(m_mutex);
    bool m_pendingQuit GUARDED_BY(m_mutex) = false;
};

}  // namespace

std::unique_ptr<MainLoop> createGLibMainLoop() { return std::make_unique<GLibMainLoop>(); }

}  // namespace cvn::mainloop
