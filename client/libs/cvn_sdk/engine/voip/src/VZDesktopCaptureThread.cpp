/*
 * Runs one desktop capture pass per timer tick and hands the screen image to the listeners that
 * are ready for it. onTimerTick() walks m_listeners, reuses an image while consecutive ready
 * listeners share a config, resets the capture engine after a long idle stretch and logs
 * statistics from counters shared by all capture threads. Listeners are added and removed by
 * posted calls, because the tick reads the set without a lock; those calls and the tick therefore
 * have to run on one thread.
 */
#include "cvn_voip/VZDesktopCaptureThread.h"

#include "LinuxDesktopCaptureThread.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/MMALVal.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <mutex>

namespace {

// Ticks in a row without a ready listener before the engine is reset. Counting from 0, 400 such
// ticks raise m_idleTicks to 400 and the next one resets.
constexpr uint32_t kIdleTicksBeforeReset = 400;
constexpr uint32_t kReportPeriodMs = 30000;

std::atomic<int32_t> g_tickCount{0};
std::atomic<int32_t> g_captureCount{0};
std::atomic<int32_t> g_captureErrors{0};
// Ticks now running, raised on entry to onTimerTick() and lowered at its end. The report is logged
// from inside a tick, so it shows at least 1.
std::atomic<int32_t> g_balance{0};

// Written by capture threads only; one at a time in practice, the lock keeps two threads apart.
struct Report {
    std::mutex lock;
    Utils::MMALVal<unsigned> captureTime{100};
    uint32_t lastReportMs = 0;
    unsigned grab = 0, map = 0, clip = 0;
};
Report g_report;

}  // namespace

std::atomic<VZDesktopCaptureThread*> VZDesktopCaptureThread::s_globalCaptureThread{nullptr};

VZDesktopCaptureThread::Listener::Listener(SILConfig* config) : m_config(config) {}

// Gives back one reference to the config. The constructor adds none, so the listener takes over
// the reference its creator held.
VZDesktopCaptureThread::Listener::~Listener() {
    if (m_config) m_config->releaseRef();
}

VZDesktopCaptureThread* VZDesktopCaptureThread::createInstance(Listener* listener, unsigned periodMs) {
    return new LinuxDesktopCaptureThread(listener, periodMs);
}

void VZDesktopCaptureThread::destroyInstance(VZDesktopCaptureThread* thread) {
    if (thread) thread->releaseRef();
}

void VZDesktopCaptureThread::setGlobalCaptureThread(VZDesktopCaptureThread* thread) { s_globalCaptureThread = thread; }

int32_t VZDesktopCaptureThread::tickCount() { return g_tickCount.load(); }
int32_t VZDesktopCaptureThread::captureCount() { return g_captureCount.load(); }
int32_t VZDesktopCaptureThread::captureErrorCount() { return g_captureErrors.load(); }

VZDesktopCaptureThread::VZDesktopCaptureThread(Listener* listener) : m_capture(new VZDesktopCapture) {
    if (listener) m_listeners.insert(listener);
}

VZDesktopCaptureThread::~VZDesktopCaptureThread() {
    m_listeners.clear();
    m_capture->releaseRef();
}

// The posted call holds a counted pointer to the thread object but a bare pointer to the listener,
// which must stay alive until the call has run.
void VZDesktopCaptureThread::addListener(Listener* listener) {
    postCall([self = RefObj::Ptr<VZDesktopCaptureThread>(this, true), listener] { self->doAddListener(listener); });
}

void VZDesktopCaptureThread::removeListener(Listener* listener) {
    postCall([self = RefObj::Ptr<VZDesktopCaptureThread>(this, true), listener] { self->doRemoveListener(listener); });
}

void VZDesktopCaptureThread::doAddListener(Listener* listener) {
    m_listeners.insert(listener);
    listener->onVZDCLAdded();
}

void VZDesktopCaptureThread::doRemoveListener(Listener* listener) {
    m_listeners.erase(listener);
    // Last use of the listener here, so its owner has to keep it alive until this callback.
    listener->onVZDCLRemoved();
}

void VZDesktopCaptureThread::onTimerTick() {
    g_balance.fetch_add(1);
    g_tickCount.fetch_add(1);
    VZScreenImage const* image = nullptr;
    bool haveImage = false;  // this tick holds the image of the last capture
    bool captured = false;   // a capture ran in this tick
    bool lastGood = false;
    SILConfig* lastConfig = nullptr;
    uint32_t lastStartMs = 0;
    unsigned duration = 0;
    for (Listener* listener : m_listeners) {
        if (!listener->isReadyForDC()) continue;
        m_idleTicks = 0;
        // The config is compared by pointer with that of the previous ready listener alone.
        // Configs A, A, B, A give three captures, the second listener sharing the first image. A
        // shared delivery counts as a success but adds no capture time.
        if (haveImage && listener->config() == lastConfig) {
            g_captureCount.fetch_add(1);
        } else {
            if (!haveImage) {
                // Goes to every listener, ready or not. It is not repeated for a second config in
                // the same tick, but it is after a failed capture, since haveImage is then false
                // again.
                for (Listener* l : m_listeners) l->onVZDCTImageWillCpature();
            }
            const uint64_t start = Utils::HRClock::msec64();
            image = m_capture->captureScreen(listener->config());
            // Both readings are cut to 32 bits; the unsigned difference stays right when the clock
            // wraps between them.
            duration = unsigned(uint32_t(Utils::HRClock::msec64()) - uint32_t(start));
            lastStartMs = uint32_t(start);
            captured = true;
            if (image) {
                std::lock_guard<std::mutex> lock(g_report.lock);
                g_report.captureTime.add(duration);
                g_captureCount.fetch_add(1);
            } else {
                g_captureErrors.fetch_add(1);
            }
            haveImage = image != nullptr;
        }
        lastGood = image != nullptr;
        listener->onVZDCTImageCaptured(image, duration);
        lastConfig = listener->config();
    }
    if (!lastGood) {
        if (m_idleTicks >= kIdleTicksBeforeReset) {
            LOGS(Log::DBG, "VZDCT reset capture engine by idle ...");
            m_capture->resetEngine();
            m_idleTicks = 0;
        } else {
            ++m_idleTicks;
        }
    }
    if (captured) {
        std::lock_guard<std::mutex> lock(g_report.lock);
        if (lastStartMs - g_report.lastReportMs >= kReportPeriodMs) {
            g_report.lastReportMs = lastStartMs;
            if (image && image->samples != 0) {
                // The image carries running sums. They are zeroed once read, so the next report
                // averages only what was added since; the const_cast is there for that reset.
                auto* stats = const_cast<VZScreenImage*>(image);
                g_report.grab = unsigned(stats->grabUs / stats->samples);
                g_report.map = unsigned(stats->mapUs / stats->samples);
                g_report.clip = unsigned(stats->clipUs / stats->samples);
                stats->grabUs = stats->mapUs = stats->clipUs = stats->samples = 0;
            } else {
                g_report.grab = g_report.map = g_report.clip = 0;
            }
            const auto& t = g_report.captureTime;
            LOGF(Log::EVT,
                 "VZ capture stats: \r\n"
                 "    Viziano DCT total ticks                         : %i\r\n"
                 "    Viziano DCT idle  ticks                         : %i\r\n"
                 "    Viziano DCT snapshots success                   : %i\r\n"
                 "    Viziano DCT snapshots failed                    : %i\r\n"
                 "    Viziano DCT balance valued                      : %i\r\n"
                 "    Viziano DCT snapshot time [min/avg/max, last] ms: %u/%u/%u, %u\r\n"
                 "    Viziano DCT snapshot parts (grab, map, clip)  us: %u,%u,%u",
                 g_tickCount.load(), int(m_idleTicks), g_captureCount.load(), g_captureErrors.load(), g_balance.load(),
                 t.min, t.avg, t.max, t.last, g_report.grab, g_report.map, g_report.clip);
        }
    }
    g_balance.fetch_sub(1);
}

void VZDesktopCaptureThread::notifyStarted() {
    for (Listener* listener : m_listeners) listener->onVZDCTStarted();
}

void VZDesktopCaptureThread::notifyStopped() {
    for (Listener* listener : m_listeners) listener->onVZDCTStoped();
}
