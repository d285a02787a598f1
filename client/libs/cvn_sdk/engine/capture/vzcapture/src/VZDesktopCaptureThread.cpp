#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include "linux/LinuxDesktopCaptureThread.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/MMALVal.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_vzcapture/VZDCTDbgPlugin.h"

#include <cstring>

namespace {

constexpr uint32_t kIdleTicksBeforeReset = 400;
constexpr uint32_t kReportPeriodMs = 30000;

std::atomic<int32_t> g_tickCount{0};
std::atomic<int32_t> g_captureCount{0};
std::atomic<int32_t> g_captureErrors{0};
std::atomic<int32_t> g_balance{0};
// The current run of idle ticks of the thread that ticked last, for the console.
std::atomic<int32_t> g_idleRun{0};

// Written by capture threads; the console reads it too.
struct Report {
    Utils::Mutex lock;
    Utils::MMALVal<unsigned> captureTime GUARDED_BY(lock){100};
    uint32_t lastReportMs GUARDED_BY(lock) = 0;
    unsigned grab GUARDED_BY(lock) = 0;
    unsigned map GUARDED_BY(lock) = 0;
    unsigned clip GUARDED_BY(lock) = 0;
};
Report g_report;

// Set by tests before any capture thread runs.
std::function<uint64_t()> g_clock;

uint64_t nowMs() { return g_clock ? g_clock() : Utils::HRClock::msec64(); }

// The figures of a report, in the order both the log line and the console print them.
struct Figures {
    int32_t ticks, idle, success, failed, balance;
    unsigned min, avg, max, last, grab, map, clip;
};

Figures figures() {
    Utils::LockGuard lock(g_report.lock);
    return {g_tickCount.load(),
            g_idleRun.load(),
            g_captureCount.load(),
            g_captureErrors.load(),
            g_balance.load(),
            g_report.captureTime.min,
            g_report.captureTime.avg,
            g_report.captureTime.max,
            g_report.captureTime.last,
            g_report.grab,
            g_report.map,
            g_report.clip};
}

}  // namespace

VZDCT_DbgPlugin* VZDCT_DbgPlugin::s_instance =
    Utils::registerStaticObject<VZDCT_DbgPlugin>(&VZDCT_DbgPlugin::s_instance, 99);

VZDCT_DbgPlugin::VZDCT_DbgPlugin() = default;

VZDCT_DbgPlugin::~VZDCT_DbgPlugin() { unregisterPlugin(); }

void VZDCT_DbgPlugin::appDbgShowSupportedCommands(ASIO::IOStream* stream) {
    sendText(stream,
             "  --- Viziano Capture Thread plugin commands ---\r\n"
             "  vzdct_stat - Show Viziano Capture Thread statistic\r\n");
}

bool VZDCT_DbgPlugin::appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args&) {
    static constexpr char kCommand[] = "vzdct_stat";
    if (command.size() != sizeof kCommand - 1 || std::memcmp(command.data(), kCommand, sizeof kCommand - 1) != 0)
        return false;
    const Figures f = figures();
    sendTextf(stream,
              "Viziano DCT total ticks                        : %i\r\n"
              "Viziano DCT idle  ticks                        : %i\r\n"
              "Viziano DCT snapshots success                  : %i\r\n"
              "Viziano DCT snapshots failed                   : %i\r\n"
              "Viziano DCT balance valued                     : %i\r\n"
              "Viziano DCT snapshot time [min/avg/max | last] : %u/%u/%u | %u\r\n"
              "Viziano DCT snapshot parts (grab, map, clip) us: %u,%u,%u\r\n",
              f.ticks, f.idle, f.success, f.failed, f.balance, f.min, f.avg, f.max, f.last, f.grab, f.map, f.clip);
    return true;
}

std::atomic<VZDesktopCaptureThread*> VZDesktopCaptureThread::s_globalCaptureThread{nullptr};

VZDesktopCaptureThread::Listener::Listener(SILConfig* config) : m_config(config) {}

VZDesktopCaptureThread::Listener::~Listener() {
    if (m_config) m_config->releaseRef();
}

void VZDesktopCaptureThread::Listener::setConfig(SILConfig* config) {
    if (m_config) m_config->releaseRef();
    m_config = config;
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

void VZDesktopCaptureThread::setClockForTesting(std::function<uint64_t()> msec) { g_clock = std::move(msec); }

void VZDesktopCaptureThread::resetStatisticsForTesting() {
    g_tickCount = g_captureCount = g_captureErrors = g_balance = g_idleRun = 0;
    Utils::LockGuard lock(g_report.lock);
    g_report.captureTime = Utils::MMALVal<unsigned>(100);
    g_report.lastReportMs = 0;
    g_report.grab = g_report.map = g_report.clip = 0;
}

VZDesktopCaptureThread::VZDesktopCaptureThread(Listener* listener) : m_capture(new VZDesktopCapture) {
    if (listener) m_listeners.insert(listener);
}

VZDesktopCaptureThread::~VZDesktopCaptureThread() {
    m_listeners.clear();
    m_capture->releaseRef();
}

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
        if (haveImage && listener->config() == lastConfig) {
            g_captureCount.fetch_add(1);
        } else {
            if (!haveImage) {
                for (Listener* l : m_listeners) l->onVZDCTImageWillCpature();
            }
            const uint64_t start = nowMs();
            image = m_capture->captureScreen(listener->config());
            duration = unsigned(uint32_t(nowMs()) - uint32_t(start));
            lastStartMs = uint32_t(start);
            captured = true;
            if (image) {
                Utils::LockGuard lock(g_report.lock);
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
    g_idleRun = int32_t(m_idleTicks);
    if (captured) report(image, lastStartMs);
    g_balance.fetch_sub(1);
}

void VZDesktopCaptureThread::notifyStarted() {
    for (Listener* listener : m_listeners) listener->onVZDCTStarted();
}

void VZDesktopCaptureThread::notifyStopped() {
    for (Listener* listener : m_listeners) listener->onVZDCTStoped();
}

void VZDesktopCaptureThread::report(VZScreenImage const* image, uint32_t captureStartMs) {
    {
        Utils::LockGuard lock(g_report.lock);
        if (captureStartMs - g_report.lastReportMs < kReportPeriodMs) return;
        g_report.lastReportMs = captureStartMs;
        if (image && image->samples != 0) {
            // The engine sums its parts' times until a report takes them.
            auto* stats = const_cast<VZScreenImage*>(image);
            g_report.grab = unsigned(stats->grabUs / stats->samples);
            g_report.map = unsigned(stats->mapUs / stats->samples);
            g_report.clip = unsigned(stats->clipUs / stats->samples);
            stats->grabUs = stats->mapUs = stats->clipUs = stats->samples = 0;
        } else {
            g_report.grab = g_report.map = g_report.clip = 0;
        }
    }
    const Figures f = figures();
    LOGF(Log::EVT,
         "VZ capture stats: \r\n"
         "    Viziano DCT total ticks                         : %i\r\n"
         "    Viziano DCT idle  ticks                         : %i\r\n"
         "    Viziano DCT snapshots success                   : %i\r\n"
         "    Viziano DCT snapshots failed                    : %i\r\n"
         "    Viziano DCT balance valued                      : %i\r\n"
         "    Viziano DCT snapshot time [min/avg/max, last] ms: %u/%u/%u, %u\r\n"
         "    Viziano DCT snapshot parts (grab, map, clip)  us: %u,%u,%u",
         f.ticks, f.idle, f.success, f.failed, f.balance, f.min, f.avg, f.max, f.last, f.grab, f.map, f.clip);
}
