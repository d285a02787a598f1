#pragma once

#include "cvn_common/RefObj.h"

#include <atomic>
#include <cstdint>
#include <set>

// The process's screen-capture thread: a named thread that ticks at a fixed period and, once the capture engine
// is in place, hands each listener the image of its selection. Reference counted; created not running.
class VZDesktopCaptureThread : public virtual RefObj {
public:
    // Told on the capture thread; not owned, and must outlive its registration.
    class Listener {
    public:
        virtual ~Listener();
        virtual void onVZDCTStarted() {}
        virtual void onVZDCTStoped() {}
    };

    // A new thread object holding one reference (the creator's), not running. The listener, when given, is
    // registered without being told; periodMs is the tick period (at least 1 ms).
    static VZDesktopCaptureThread* createInstance(Listener* listener, unsigned periodMs);
    // Drops the creator's reference; null is ignored. Stop the thread first.
    static void destroyInstance(VZDesktopCaptureThread* thread);
    // The process-wide thread: a plain pointer, no reference; null clears it.
    static void setGlobalCaptureThread(VZDesktopCaptureThread* thread);
    static std::atomic<VZDesktopCaptureThread*> s_globalCaptureThread;

    // Any thread. Returns once the thread runs; raises Exception when it was started before, also after a stop.
    virtual void startDCT() = 0;
    // Any thread but the capture thread. Asks the thread to finish and returns once it has; nothing when not
    // running.
    virtual void stopDCT() = 0;

    // Ticks of every capture thread of the process so far.
    static int32_t tickCount();

protected:
    explicit VZDesktopCaptureThread(Listener* listener);
    ~VZDesktopCaptureThread() override;

    // On the capture thread.
    void onTimerTick();
    void notifyStarted();
    void notifyStopped();

private:
    // Filled by the constructor; the thread's start orders it before the capture thread reads it.
    std::set<Listener*> m_listeners;
};
