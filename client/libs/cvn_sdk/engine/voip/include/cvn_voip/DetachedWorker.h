#pragma once

#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace vz {

class MediaEngine;

// A one-shot background thread that runs a function over a copy of a value and then calls onDone. Never reused;
// never joined from its own thread.
template <class T>
class DetachedWorker : public std::enable_shared_from_this<DetachedWorker<T>> {
public:
    using Function = std::function<void(T)>;

    DetachedWorker() = default;
    DetachedWorker(const DetachedWorker&) = delete;
    DetachedWorker& operator=(const DetachedWorker&) = delete;
    virtual ~DetachedWorker() {
        if (!m_thread) return;
        if (m_thread->get_id() == std::this_thread::get_id()) {
            // The thread dropped the last reference itself; it cannot join itself, and it ends right after this.
            m_thread->detach();
        } else if (m_thread->joinable()) {
            m_thread->join();
        }
    }

    // Raises std::bad_weak_ptr unless the worker is shared-owned.
    void exec(Function function, const T& value) {
        m_function = std::move(function);
        m_value = value;
        setWorking(true);
        // The thread may be done, and its owner told to wait for it, before the handle is stored.
        Utils::LockGuard guard(m_threadLock);
        m_thread = std::make_unique<std::thread>([self = this->shared_from_this()] { self->run(); });
    }
    bool isWorking() const {
        Utils::LockGuard guard(m_workingLock);
        return m_working;
    }
    void setWorking(bool working) {
        Utils::LockGuard guard(m_workingLock);
        m_working = working;
    }
    void wait() {
        Utils::LockGuard guard(m_threadLock);
        if (m_thread && m_thread->joinable() && m_thread->get_id() != std::this_thread::get_id()) m_thread->join();
    }

protected:
    virtual void onDone() {}

private:
    void run() {
        // Nothing may escape a thread's body: it would end the process.
        try {
            T copy = m_value;
            m_function(copy);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Detached worker failed: %s", e.what());
        }
        setWorking(false);
        try {
            onDone();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Detached worker failed: %s", e.what());
        }
    }

    Utils::Mutex m_threadLock;
    std::unique_ptr<std::thread> m_thread;  // Guarded by m_threadLock until the worker is dropped.
    bool m_working GUARDED_BY(m_workingLock) = false;
    mutable Utils::Mutex m_workingLock;
    Function m_function;
    T m_value;
};

using MediaEngineSet = std::set<std::shared_ptr<MediaEngine>>;

// Stops a batch of media engines off the VoIP io context; when done it has the registry join and drop it there.
class MediaEngineDetachedWorker : public DetachedWorker<MediaEngineSet> {
protected:
    void onDone() override;
};

}  // namespace vz
