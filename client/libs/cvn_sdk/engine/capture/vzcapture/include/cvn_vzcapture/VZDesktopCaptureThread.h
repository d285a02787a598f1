#pragma once

#include "cvn_common/RefObj.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class SILConfig;
class VZDesktopCapture;
struct CursorInfo;
struct VZScreenImage;

// The pointer's image as PNG, with its hot spot.
struct CursorShapeInfo {
    std::vector<uint8_t> png;
    int32_t hotX = 0;
    int32_t hotY = 0;
};

// The process's screen-capture thread: a named thread that ticks at a fixed period and hands each ready listener
// the image of its selection. Reference counted; created not running, and never started twice.
class VZDesktopCaptureThread : public virtual RefObj {
public:
    // Told on the capture thread; not owned, and must outlive its registration.
    class Listener {
    public:
        // Takes over one reference of the selection; null is the facade's main selection.
        explicit Listener(SILConfig* config = nullptr);
        virtual ~Listener();
        virtual bool isReadyForDC() { return true; }
        virtual void onVZDCTStarted() {}
        virtual void onVZDCTStoped() {}
        virtual void onVZDCLAdded() {}
        virtual void onVZDCLRemoved() {}
        virtual void onVZDCTImageWillCpature() {}
        // The image (null when the capture failed), valid for the call, and the capture's time in ms.
        virtual void onVZDCTImageCaptured(VZScreenImage const* image, unsigned ms) = 0;

        SILConfig* config() const { return m_config; }
        // Takes over one reference of the selection and releases the one held; only while no capture thread has
        // the listener.
        void setConfig(SILConfig* config);

    private:
        SILConfig* m_config;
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
    // Runs the call on the capture thread between ticks. Throws std::runtime_error before the start; dropped
    // after the stop.
    virtual void postCall(std::function<void()> const& call) = 0;
    // One caller thread at a time (the cursor getters keep the last shape between them). Position in the captured
    // monitor's coordinates; the shape counts as changed until it was fetched once.
    virtual void getCursorInfo(CursorInfo& info) = 0;
    virtual void getCursorShape(CursorShapeInfo& shape) = 0;

    // Through postCall; the listener is told (onVZDCLAdded, onVZDCLRemoved) whether or not the set changed.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Owned by this thread object, one reference; lives as long as it.
    VZDesktopCapture* capture() const { return m_capture; }

    // Process-wide statistics of every capture thread so far.
    static int32_t tickCount();
    static int32_t captureCount();
    static int32_t captureErrorCount();

    // One tick on the calling thread, for a thread that was never started.
    void tickForTesting() { onTimerTick(); }
    // The milliseconds that capture times and the 30 s report are measured in; empty is the process clock. Set
    // while no capture thread runs.
    static void setClockForTesting(std::function<uint64_t()> msec);
    // Every process-wide statistic back to zero, no report made yet; while no capture thread runs.
    static void resetStatisticsForTesting();

protected:
    explicit VZDesktopCaptureThread(Listener* listener);
    ~VZDesktopCaptureThread() override;

    // On the capture thread.
    void onTimerTick();
    void notifyStarted();
    void notifyStopped();

private:
    void doAddListener(Listener* listener);
    void doRemoveListener(Listener* listener);
    // Logs the statistics when the last report is at least 30 s older than the tick's last capture.
    void report(VZScreenImage const* image, uint32_t captureStartMs);

    VZDesktopCapture* m_capture;
    // Capture thread only (filled by the constructor before the thread exists).
    std::set<Listener*> m_listeners;
    uint32_t m_idleTicks = 0;
};
