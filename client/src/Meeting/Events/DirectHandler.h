#pragma once

#include "cvn_platform_mainloop/MainLoop.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <condition_variable>
#include <mutex>

namespace Meeting {

// A single handler written on the main thread and called on the SDK thread. Replacing or clearing it waits until
// no SDK-thread call through the old one is in progress, so a handler that clears itself in its destructor is never
// destroyed during a call. The SDK thread never waits for the main thread here.
template <class T>
class DirectHandler {
public:
    DirectHandler() = default;
    DirectHandler(const DirectHandler&) = delete;

    // Main thread only.
    DirectHandler& operator=(T* handler) {
        CVN_DCHECK_MAIN_THREAD();
        Utils::UniqueLock lock(m_mutex);
        lock.wait(m_idle, [this]() REQUIRES(m_mutex) { return m_calls == 0; });
        m_handler = handler;
        return *this;
    }
    T* get() const {
        Utils::LockGuard guard(m_mutex);
        return m_handler;
    }

    // SDK thread. Calls f(handler) when one is set; returns whether it did.
    template <class F>
    bool callIfSet(F&& f) {
        T* handler;
        {
            Utils::LockGuard guard(m_mutex);
            handler = m_handler;
            if (handler == nullptr) return false;
            ++m_calls;
        }
        struct Done {
            DirectHandler& owner;
            ~Done() {
                Utils::LockGuard guard(owner.m_mutex);
                if (--owner.m_calls == 0) owner.m_idle.notify_all();
            }
        } done{*this};
        f(*handler);
        return true;
    }

private:
    mutable Utils::Mutex m_mutex;
    std::condition_variable m_idle;
    T* m_handler GUARDED_BY(m_mutex) = nullptr;
    int m_calls GUARDED_BY(m_mutex) = 0;
};

}  // namespace Meeting
