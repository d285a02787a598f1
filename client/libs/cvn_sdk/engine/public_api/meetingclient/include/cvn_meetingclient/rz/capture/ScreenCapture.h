#pragma once

#include "cvn_apigate/rz/ComponentCache.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <boost/shared_ptr.hpp>

class MonitorsList;
class SILConfig;
class SharedItemsList;
struct CursorInfo;

namespace rz::capture {

// Listeners of capture events: told on the capture thread (started and stopped, added and removed, an image
// about to be captured, each image).
using ScreenCaptureListener = VZDesktopCaptureThread::Listener;

// The SDK's desktop capture: the share selections, monitors and windows of the process-wide capture thread.
// Configuration, start and stop on the application's main thread; cursor queries and listeners from stream code.
// Errors of the capture objects pass through: addListener and removeListener throw std::runtime_error while the
// thread does not run.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void getCursorInfo(CursorInfo& info) = 0;
    virtual void getCursorShape(CursorShapeInfo& shape) = 0;
    virtual void addListener(ScreenCaptureListener* listener) = 0;
    virtual void removeListener(ScreenCaptureListener* listener) = 0;
    virtual void setShareDesktop(bool share) = 0;
    virtual void setShareNewWindows(bool share) = 0;
    virtual unsigned selectMonitor(unsigned index) = 0;
    virtual unsigned selectedMonitorIdx() = 0;
    virtual void setNormalizeDPI(bool normalize) = 0;
    // A new selection loaded from the main one, with one reference the caller owns.
    virtual SILConfig* createNewConfig() = 0;
    // Owned by the capture.
    virtual SILConfig* mainConfig() = 0;
    virtual MonitorsList* monitors() = 0;
    virtual SharedItemsList* sharedItems() = 0;
    virtual void addIgnoreWindow(unsigned windowId) = 0;
    virtual void removeIgnoreWindow(unsigned windowId) = 0;
    // Windows always captured (the client's highlight frame, drawing tools).
    virtual void addForceCaptureWindow(unsigned windowId) = 0;
    virtual void removeForceCaptureWindow(unsigned windowId) = 0;
    virtual bool isActiveWindowShared() = 0;
    // Whether the main selection captures the on-screen window with this X window id.
    virtual bool isWindowShared(unsigned windowId) = 0;
    virtual void setMainWindow(unsigned windowId) = 0;
    virtual bool isDesktopPointShared(int x, int y) = 0;
    virtual void selectEngine(unsigned id) = 0;
    virtual unsigned currentEngine() = 0;
    // Re-reads the windows and monitors.
    virtual void refresh() = 0;
};

// The module "screen_capture", made and declared to the SDK on first use.
boost::shared_ptr<ScreenCapture> getScreenCapture();

}  // namespace rz::capture

namespace rz {
template <>
boost::shared_ptr<capture::ScreenCapture> Builder<capture::ScreenCapture>::create();
}
