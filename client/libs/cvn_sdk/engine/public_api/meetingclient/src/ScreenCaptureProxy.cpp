#include "ScreenCaptureProxy.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <boost/make_shared.hpp>

#include <exception>

namespace rz {

ScreenCaptureProxy::ScreenCaptureProxy() : m_thread(VZDesktopCaptureThread::s_globalCaptureThread.load()) {
    if (m_thread) return;
    m_thread = VZDesktopCaptureThread::createInstance(nullptr, kCapturePeriodMs);
    VZDesktopCaptureThread::setGlobalCaptureThread(m_thread);
    m_ownsThread = true;
}

ScreenCaptureProxy::~ScreenCaptureProxy() {
    try {
        if (!m_stopped) m_thread->stopDCT();
        if (m_ownsThread) {
            VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
            VZDesktopCaptureThread::destroyInstance(m_thread);
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[capture] screen capture module ended with an exception: %s", e.what());
    } catch (...) {
        LOGS(Log::FLT, "[capture] screen capture module ended with an unknown exception");
    }
}

VZDesktopCapture* ScreenCaptureProxy::capture() const { return m_thread->capture(); }

void ScreenCaptureProxy::start() {
    if (m_started) return;
    m_thread->startDCT();
    m_started = true;
    m_stopped = false;
}

void ScreenCaptureProxy::stop() {
    if (m_stopped) return;
    m_thread->stopDCT();
    m_started = false;
    m_stopped = true;
}

void ScreenCaptureProxy::getCursorInfo(CursorInfo& info) { m_thread->getCursorInfo(info); }
void ScreenCaptureProxy::getCursorShape(CursorShapeInfo& shape) { m_thread->getCursorShape(shape); }
void ScreenCaptureProxy::addListener(capture::ScreenCaptureListener* l) { m_thread->addListener(l); }
void ScreenCaptureProxy::removeListener(capture::ScreenCaptureListener* l) { m_thread->removeListener(l); }
void ScreenCaptureProxy::setShareDesktop(bool share) { capture()->mainConfig()->desktopShared = share; }
void ScreenCaptureProxy::setShareNewWindows(bool share) { capture()->mainConfig()->newItemsSelected = share; }
unsigned ScreenCaptureProxy::selectMonitor(unsigned index) { return capture()->mainConfig()->selectMonitor(index); }
unsigned ScreenCaptureProxy::selectedMonitorIdx() { return capture()->mainConfig()->selectedMonitorIdx(); }
void ScreenCaptureProxy::setNormalizeDPI(bool normalize) { capture()->setNormalizeDPI(normalize); }
SILConfig* ScreenCaptureProxy::createNewConfig() { return capture()->createNewConfig(); }
SILConfig* ScreenCaptureProxy::mainConfig() { return capture()->mainConfig(); }
MonitorsList* ScreenCaptureProxy::monitors() { return capture()->monitors(); }
SharedItemsList* ScreenCaptureProxy::sharedItems() { return capture()->items(); }
void ScreenCaptureProxy::addIgnoreWindow(unsigned windowId) { addForceCaptureWindow(windowId); }
void ScreenCaptureProxy::removeIgnoreWindow(unsigned windowId) { removeForceCaptureWindow(windowId); }
void ScreenCaptureProxy::addForceCaptureWindow(unsigned windowId) { capture()->addDrawToolWindow(windowId); }
void ScreenCaptureProxy::removeForceCaptureWindow(unsigned windowId) { capture()->delDrawToolWindow(windowId); }
bool ScreenCaptureProxy::isActiveWindowShared() { return capture()->isActiveWindowShared(); }
bool ScreenCaptureProxy::isWindowShared(unsigned windowId) { return capture()->isWindowShared(windowId); }
void ScreenCaptureProxy::setMainWindow(unsigned windowId) { capture()->setSelfMainWindow(windowId, true, true); }
bool ScreenCaptureProxy::isDesktopPointShared(int x, int y) { return capture()->isDesktopPointShared(x, y); }
void ScreenCaptureProxy::selectEngine(unsigned id) { capture()->selectEngine(id); }
unsigned ScreenCaptureProxy::currentEngine() { return capture()->currentEngine(); }
void ScreenCaptureProxy::refresh() { capture()->refresh(); }

template <>
boost::shared_ptr<capture::ScreenCapture> Builder<capture::ScreenCapture>::create() {
    auto proxy = boost::make_shared<ScreenCaptureProxy>();
    proxy->declare();
    return proxy;
}

namespace capture {

boost::shared_ptr<ScreenCapture> getScreenCapture() { return ComponentCache<ScreenCapture>::getComponent(); }

}  // namespace capture
}  // namespace rz
