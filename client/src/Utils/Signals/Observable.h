#pragma once

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <functional>
#include <set>

namespace vz {

// An ordered set of listeners, called in ascending pointer order. Any thread; the lock is recursive and held
// while the listeners run, so a listener may add another (or call back into the observable's owner) from inside
// a call. Listeners are not owned: each removes itself before it is destroyed, and never from inside its own call.
template <class Listener>
class Observable {
public:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    ~Observable() {
        Utils::RecursiveLockGuard guard(m_lock);
        m_listeners.clear();
    }

    void add(Listener* listener) {
        Utils::RecursiveLockGuard guard(m_lock);
        m_listeners.insert(listener);
    }
    void remove(Listener* listener) {
        Utils::RecursiveLockGuard guard(m_lock);
        m_listeners.erase(listener);
    }
    void raise(const std::function<void(Listener*)>& fn) {
        Utils::RecursiveLockGuard guard(m_lock);
        const std::function<void(Listener*)> call = fn;
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) call(*it);
    }

private:
    Utils::RecursiveMutex m_lock;
    std::set<Listener*> m_listeners GUARDED_BY(m_lock);
};

}  // namespace vz
