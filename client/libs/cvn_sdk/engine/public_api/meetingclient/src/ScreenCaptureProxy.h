#pragma once

#include "cvn_apigate/rz/SdkModule.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"

class VZDesktopCapture;

namespace rz {

// The module over the process-wide capture thread: uses the one that exists, or makes, registers and owns one.
// Takes no lock and posts nothing; the capture objects do their own locking.
class ScreenCaptureProxy final : public capture::ScreenCapture, public SdkModule {
public:
    static constexpr unsigned kCapturePeriodMs = 40;

    ScreenCaptureProxy();
    // Stops the thread unless stopped; an owned one is destroyed and unregistered. Nothing it throws escapes.
    ~ScreenCaptureProxy() override;

    void start() override;
    void stop() override;
    void getCursorInfo(CursorInfo& info) override;
    void getCursorShape(CursorShapeInfo& shape) override;
    void addListener(capture::ScreenCaptureListener* listener) override;
    void removeListener(capture::ScreenCaptureListener* listener) override;
    void setShareDesktop(bool share) override;
    void setShareNewWindows(bool share) override;
    unsigned selectMonitor(unsigned index) override;
    unsigned selectedMonitorIdx() override;
    void setNormalizeDPI(bool normalize) override;
    SILConfig* createNewConfig() override;
    SILConfig* mainConfig() override;
    MonitorsList* monitors() override;
    SharedItemsList* sharedItems() override;
    void addIgnoreWindow(unsigned windowId) override;
    void removeIgnoreWindow(unsigned windowId) override;
    void addForceCaptureWindow(unsigned windowId) override;
    void removeForceCaptureWindow(unsigned windowId) override;
    bool isActiveWindowShared() override;
    bool isWindowShared(unsigned windowId) override;
    void setMainWindow(unsigned windowId) override;
    bool isDesktopPointShared(int x, int y) override;
    void selectEngine(unsigned id) override;
    unsigned currentEngine() override;
    void refresh() override;

    const char* moduleName() const override { return "screen_capture"; }
    void onSdkTerminate() override { stop(); }
    void onDeclare(ModuleVersion*) override {}

private:
    VZDesktopCapture* capture() const;

    VZDesktopCaptureThread* m_thread;
    bool m_ownsThread = false;
    bool m_started = false;
    bool m_stopped = false;
};

}  // namespace rz
