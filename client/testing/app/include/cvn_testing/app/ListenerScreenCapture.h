#pragma once

#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_testing/app/CallLog.h"

#include <mutex>
#include <vector>

namespace cvn::testing {

// The SDK's capture module as far as listeners go: additions and removals recorded, and handed to a capture thread
// when the test gives one; without one each is confirmed at once, as the thread would.
class ListenerScreenCapture final : public rz::capture::ScreenCapture {
public:
    explicit ListenerScreenCapture(CallLog& log, VZDesktopCaptureThread* thread = nullptr)
        : m_log(log), m_thread(thread) {}

    void addListener(rz::capture::ScreenCaptureListener* listener) override {
        m_log.record("capture.addListener");
        if (m_thread) {
            m_thread->addListener(listener);
        } else {
            listener->onVZDCLAdded();
        }
    }
    void removeListener(rz::capture::ScreenCaptureListener* listener) override {
        m_log.record("capture.removeListener");
        if (holdRemovals) {
            std::lock_guard<std::mutex> lock(m_heldLock);
            m_held.push_back(listener);
        } else if (m_thread) {
            m_thread->removeListener(listener);
        } else {
            listener->onVZDCLRemoved();
        }
    }
    // Removals kept for the test to confirm later (a busy capture thread).
    bool holdRemovals = false;
    // The last removal kept, or null; any thread.
    rz::capture::ScreenCaptureListener* lastHeld() {
        std::lock_guard<std::mutex> lock(m_heldLock);
        return m_held.empty() ? nullptr : m_held.back();
    }

    // The monitors the module lists, or none; the test keeps it.
    MonitorsList* monitorList = nullptr;

    void start() override {}
    void stop() override {}
    void getCursorInfo(CursorInfo&) override {}
    void getCursorShape(CursorShapeInfo&) override {}
    void setShareDesktop(bool) override {}
    void setShareNewWindows(bool) override {}
    unsigned selectMonitor(unsigned index) override { return index; }
    unsigned selectedMonitorIdx() override { return 0; }
    void setNormalizeDPI(bool) override {}
    SILConfig* createNewConfig() override { return nullptr; }
    SILConfig* mainConfig() override { return nullptr; }
    MonitorsList* monitors() override { return monitorList; }
    SharedItemsList* sharedItems() override { return nullptr; }
    void addIgnoreWindow(unsigned) override {}
    void removeIgnoreWindow(unsigned) override {}
    void addForceCaptureWindow(unsigned) override {}
    void removeForceCaptureWindow(unsigned) override {}
    bool isActiveWindowShared() override { return false; }
    bool isWindowShared(unsigned) override { return false; }
    void setMainWindow(unsigned) override {}
    bool isDesktopPointShared(int, int) override { return false; }
    void selectEngine(unsigned) override {}
    unsigned currentEngine() override { return 0; }
    void refresh() override {}

private:
    CallLog& m_log;
    VZDesktopCaptureThread* m_thread;
    std::mutex m_heldLock;
    std::vector<rz::capture::ScreenCaptureListener*> m_held;
};

}  // namespace cvn::testing
