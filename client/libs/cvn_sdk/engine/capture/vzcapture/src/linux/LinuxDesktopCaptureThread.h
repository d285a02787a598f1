#pragma once

#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cvn::screencapture {
class ScreenSource;
}

// The capture thread on Linux: a plain thread "VZDCT" that waits for its next tick or a posted call on a
// condition, so a stop wakes it at once. The cursor getters use an X connection of their own, opened by the first.
class LinuxDesktopCaptureThread final : public VZDesktopCaptureThread {
public:
    LinuxDesktopCaptureThread(Listener* listener, unsigned periodMs);
    ~LinuxDesktopCaptureThread() override;

    void startDCT() override;
    void stopDCT() override;
    void postCall(std::function<void()> const& call) override;
    void getCursorInfo(CursorInfo& info) override;
    void getCursorShape(CursorShapeInfo& shape) override;

private:
    void threadMain();
    void finish();
    cvn::screencapture::ScreenSource* cursorSource();
    void destroyCursorSource();

    const unsigned m_periodMs;

    std::mutex m_controlLock;  // Serialises start, stop and the join.
    std::thread m_thread;      // Guarded by m_controlLock; kept after a stop, so the thread never starts again.
    bool m_launched = false;   // Guarded by m_controlLock.

    std::mutex m_stateLock;
    std::condition_variable m_stateCond;
    bool m_running = false;                     // Guarded by m_stateLock; set by the thread once it runs.
    bool m_cancelled = false;                   // Guarded by m_stateLock.
    bool m_finished = false;                    // Guarded by m_stateLock.
    std::deque<std::function<void()>> m_calls;  // Guarded by m_stateLock.

    // The cursor getters' caller thread only.
    std::unique_ptr<cvn::screencapture::ScreenSource> m_cursorSource;
    bool m_cursorSourceTried = false;
    bool m_haveShape = false;
    uint64_t m_shapeSerial = 0;
};
