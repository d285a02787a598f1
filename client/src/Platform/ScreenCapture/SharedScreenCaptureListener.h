#pragma once

#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <memory>
#include <mutex>
#include <set>

// A capture-thread listener owned through shared references: while the capture thread has it registered, a
// process-wide registry holds one more, so it cannot be destroyed while the thread may still call it. The
// registry's reference may be the last; the listener then ends inside onVZDCLRemoved, on the capture thread, and
// its destructor must not reach the registry.
class SharedScreenCaptureListener : public VZDesktopCaptureThread::Listener,
                                    public std::enable_shared_from_this<SharedScreenCaptureListener> {
public:
    using Listener::Listener;

    // Capture thread. Throw std::bad_weak_ptr when no shared reference owns the listener; the registry then
    // stays as it was.
    void onVZDCLAdded() override;
    void onVZDCLRemoved() override;

    // Whether the registry holds the listener. Any thread.
    static bool isRegistered(const SharedScreenCaptureListener* listener);

private:
    static Utils::Mutex m_listenersMutex;
    static std::set<std::shared_ptr<SharedScreenCaptureListener>> m_listeners GUARDED_BY(m_listenersMutex);
};
