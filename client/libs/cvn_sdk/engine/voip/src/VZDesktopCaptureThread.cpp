#include "cvn_voip/VZDesktopCaptureThread.h"

#include "LinuxDesktopCaptureThread.h"

namespace {

std::atomic<int32_t> g_tickCount{0};

}  // namespace

std::atomic<VZDesktopCaptureThread*> VZDesktopCaptureThread::s_globalCaptureThread{nullptr};

VZDesktopCaptureThread::Listener::~Listener() = default;

VZDesktopCaptureThread* VZDesktopCaptureThread::createInstance(Listener* listener, unsigned periodMs) {
    return new LinuxDesktopCaptureThread(listener, periodMs);
}

void VZDesktopCaptureThread::destroyInstance(VZDesktopCaptureThread* thread) {
    if (thread) thread->releaseRef();
}

void VZDesktopCaptureThread::setGlobalCaptureThread(VZDesktopCaptureThread* thread) { s_globalCaptureThread = thread; }

int32_t VZDesktopCaptureThread::tickCount() { return g_tickCount.load(); }

VZDesktopCaptureThread::VZDesktopCaptureThread(Listener* listener) {
    if (listener) m_listeners.insert(listener);
}

VZDesktopCaptureThread::~VZDesktopCaptureThread() = default;

void VZDesktopCaptureThread::onTimerTick() {
    // No capture engine yet: a tick only counts.
    g_tickCount.fetch_add(1);
}

void VZDesktopCaptureThread::notifyStarted() {
    for (Listener* listener : m_listeners) listener->onVZDCTStarted();
}

void VZDesktopCaptureThread::notifyStopped() {
    for (Listener* listener : m_listeners) listener->onVZDCTStoped();
}
