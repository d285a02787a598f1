#pragma once

#include "cvn_voip/VZDesktopCaptureThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The capture thread on Linux: a plain thread "VZDCT" that waits for its next tick on a condition, so a stop wakes
// it at once. Nothing is captured yet, so it needs no display.
class LinuxDesktopCaptureThread final : public VZDesktopCaptureThread {
public:
    LinuxDesktopCaptureThread(Listener* listener, unsigned periodMs);
    ~LinuxDesktopCaptureThread() override;

    void startDCT() override;
    void stopDCT() override;

private:
    void threadMain();
    void finish();

    const unsigned m_periodMs;

    std::mutex m_controlLock;  // Serialises start, stop and the join.
    std::thread m_thread;      // Guarded by m_controlLock; kept after a stop, so the thread never starts again.
    bool m_launched = false;   // Guarded by m_controlLock.

    std::mutex m_stateLock;
    std::condition_variable m_stateCond;
    bool m_running = false;    // Guarded by m_stateLock; set by the thread once it runs.
    bool m_cancelled = false;  // Guarded by m_stateLock.
};
