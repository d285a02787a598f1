#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libviziano/Viziano/HostStream.h"
#include "cvn_libviziano/Viziano/TaskThread.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace Viziano {

// A task queue drained on the process's capture thread, so a stream's own work and its captures share one thread.
class DCTaskThread : public ATaskThread {
protected:
    void locked_onFirstTaskAdded() override REQUIRES(m_lock);
};

// The presenter's screen: the images of the global capture thread go into the host stream's encoder, each after
// the whiteboard states merged since the last capture. The application thread is a DCTaskThread.
class DesktopCaptureStream : public AHostStream {
public:
    struct DrawStateEntry {
        uint32_t userId;
        WhiteBoard::PainterDrawState state;
    };

    class DCTListener : public VZDesktopCaptureThread::Listener {
    public:
        static constexpr uint32_t kWarningIntervalMs = 2500;

        explicit DCTListener(DesktopCaptureStream* stream);
        bool isReadyForDC() override;
        void onVZDCTImageWillCpature() override;
        void onVZDCTImageCaptured(VZScreenImage const* image, unsigned ms) override;

    private:
        DesktopCaptureStream* const m_stream;
        bool m_statesSent = false;
        uint32_t m_lastWarningMs;
    };

    // The clock is the host stream's and the not-ready warning's, in ms; the process clock without one.
    DesktopCaptureStream(AClient* client, const char* name, std::function<uint64_t()> clock = {});
    ~DesktopCaptureStream() override;

    // Any thread, one at a time; both post to the global capture thread.
    void startCapture() EXCLUDES(m_captureLock);
    void stopCapture() EXCLUDES(m_captureLock);
    bool isCapturing() const EXCLUDES(m_captureLock);

    void app_fixUpPainter() override;
    virtual void app_onScreenSizeChanged();

    DCTListener* listener() const { return m_listener.get(); }
    int32_t lastWidth() const { return m_width; }
    int32_t lastHeight() const { return m_height; }

private:
    std::function<uint64_t()> m_clock;
    std::unique_ptr<DCTListener> m_listener;
    mutable Utils::Mutex m_captureLock;
    // Holds the stream while the capture thread may still call its listener; the last copy releases it, after the
    // removal ran on the capture thread or at once when the thread has ended and dropped the removal.
    std::shared_ptr<void> m_captureHold GUARDED_BY(m_captureLock);
    // Capture thread.
    std::deque<DrawStateEntry> m_drawStates;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace Viziano
