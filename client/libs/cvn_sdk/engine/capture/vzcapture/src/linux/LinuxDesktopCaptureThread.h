#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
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
    void finish() REQUIRES(m_controlLock);
    cvn::screencapture::ScreenSource* cursorSource();
    void destroyCursorSource();

    const unsigned m_periodMs;

    Utils::Mutex m_controlLock;  // Serialises start, stop and the join.
    // Kept after a stop, so the thread never starts again.
    std::thread m_thread GUARDED_BY(m_controlLock);
    bool m_launched GUARDED_BY(m_controlLock) = false;

    Utils::Mutex m_stateLock;
    std::condition_variable m_stateCond;
    // Set by the thread once it runs.
    bool m_running GUARDED_BY(m_stateLock) = false;
    bool m_cancelled GUARDED_BY(m_stateLock) = false;
    bool m_finished GUARDED_BY(m_stateLock) = false;
    std::deque<std::function<void()>> m_calls GUARDED_BY(m_stateLock);

    // The cursor getters' caller thread only.
    std::unique_ptr<cvn::screencapture::ScreenSource> m_cursorSource;
    bool m_cursorSourceTried = false;
    bool m_haveShape = false;
    uint64_t m_shapeSerial = 0;
};
