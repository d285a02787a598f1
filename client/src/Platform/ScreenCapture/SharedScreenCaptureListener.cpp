#include "Platform/ScreenCapture/SharedScreenCaptureListener.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>

Utils::Mutex SharedScreenCaptureListener::m_listenersMutex;
std::set<std::shared_ptr<SharedScreenCaptureListener>> SharedScreenCaptureListener::m_listeners;

void SharedScreenCaptureListener::onVZDCLAdded() {
    std::shared_ptr<SharedScreenCaptureListener> self(weak_from_this());
    Utils::LockGuard lock(m_listenersMutex);
    m_listeners.insert(std::move(self));
}

void SharedScreenCaptureListener::onVZDCLRemoved() {
    // Held past the lock: when the registry's reference was the last, the listener ends here, after the lock
    // is released.
    std::shared_ptr<SharedScreenCaptureListener> self(weak_from_this());
    Utils::LockGuard lock(m_listenersMutex);
    m_listeners.erase(self);
}

bool SharedScreenCaptureListener::isRegistered(const SharedScreenCaptureListener* listener) {
    Utils::LockGuard lock(m_listenersMutex);
    return std::any_of(m_listeners.begin(), m_listeners.end(),
                       [listener](const auto& l) { return l.get() == listener; });
}
