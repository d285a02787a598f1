// Element timers on the main loop: each a GLib timeout that lives while its element does.
#include "WebKitImpl.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <glib.h>

#include <memory>

namespace cvn::uikit {

namespace {

struct TimerJob {
    WebKitKit::Impl* impl;
    std::weak_ptr<bool> alive;
    Element* element;
    uintptr_t timerId;
};

gboolean onTimer(gpointer data) {
    const auto* job = static_cast<TimerJob*>(data);
    const auto a = job->alive.lock();
    if (!a || !*a) return G_SOURCE_REMOVE;
    // The source is removed with its element, so the element is there.
    WebKitKit::Impl::timer(job->element, job->timerId);
    return G_SOURCE_CONTINUE;
}

void freeJob(gpointer data) { delete static_cast<TimerJob*>(data); }

}  // namespace

bool WebKitKit::setTimer(HELEMENT he, unsigned milliseconds, uintptr_t timerId) {
    CVN_DCHECK_MAIN_THREAD();
    std::pair<uint64_t, int> key;
    // An element on its way out (its behaviours hearing the detach) may still stop its timers.
    const bool known = he && m_impl->keyOf(he, &key);
    const auto it = m_impl->timers.find({he, timerId});
    if (it != m_impl->timers.end()) {
        g_source_remove(it->second);
        m_impl->timers.erase(it);
    }
    if (milliseconds == 0) return he != nullptr;
    if (!known) return false;
    auto* job = new TimerJob{m_impl.get(), m_impl->alive, he, timerId};
    m_impl->timers[{he, timerId}] = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, &onTimer, job, &freeJob);
    return true;
}

void WebKitKit::Impl::endTimers(Element* e) {
    for (auto it = timers.begin(); it != timers.end();) {
        if (it->first.first == e) {
            g_source_remove(it->second);
            it = timers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace cvn::uikit
