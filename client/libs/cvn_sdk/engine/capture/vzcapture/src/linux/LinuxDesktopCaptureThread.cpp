#include "LinuxDesktopCaptureThread.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace {

// Listener code runs on our thread; nothing it throws may end the process.
template <class Call>
void guarded(const char* what, Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "VZDCT %s failed: %s", what, e.what());
    } catch (...) {
        LOGF(Log::FLT, "VZDCT %s failed: UNKNOWN", what);
    }
}

}  // namespace

LinuxDesktopCaptureThread::LinuxDesktopCaptureThread(Listener* listener, unsigned periodMs)
    : VZDesktopCaptureThread(listener), m_periodMs(std::max(periodMs, 1u)) {}

LinuxDesktopCaptureThread::~LinuxDesktopCaptureThread() {
    destroyCursorSource();
    // Owners stop the thread before the last release; a running thread would outlive the object it ticks.
    Utils::LockGuard control(m_controlLock);
    if (!m_thread.joinable()) return;
    LOGS(Log::FLT, "LinuxDesktopCaptureThread destroyed while running; stopping it");
    finish();
}

void LinuxDesktopCaptureThread::startDCT() {
    Utils::LockGuard control(m_controlLock);
    if (m_launched) Exception::raise("LinuxDesktopCaptureThread::startDCT() - already started");
    m_launched = true;
    LOGS(Log::DBG, "Starting NSDCT ..");
    m_thread = std::thread([this] { threadMain(); });
    Utils::UniqueLock state(m_stateLock);
    state.wait(m_stateCond, [this]() REQUIRES(m_stateLock) { return m_running; });
    LOGS(Log::DBG, "NSDCT STARTED.");
}

void LinuxDesktopCaptureThread::stopDCT() {
    Utils::LockGuard control(m_controlLock);
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id())
        Exception::raise("LinuxDesktopCaptureThread::stopDCT() - called on the capture thread");
    finish();
}

void LinuxDesktopCaptureThread::finish() {
    {
        Utils::LockGuard state(m_stateLock);
        m_cancelled = true;
    }
    m_stateCond.notify_all();
    m_thread.join();
}

void LinuxDesktopCaptureThread::threadMain() {
    if (Log::Logger* logger = Log::Logger::instance()) logger->setThreadName("VZDCT");
    LOGS(Log::INF, "Starting ...");
    {
        Utils::LockGuard state(m_stateLock);
        m_running = true;
    }
    m_stateCond.notify_all();
    guarded("start", [this] { notifyStarted(); });

    const auto period = std::chrono::milliseconds(m_periodMs);
    auto next = std::chrono::steady_clock::now() + period;
    for (;;) {
        std::deque<std::function<void()>> calls;
        {
            Utils::UniqueLock state(m_stateLock);
            const bool woken = state.waitUntil(
                m_stateCond, next, [this]() REQUIRES(m_stateLock) { return m_cancelled || !m_calls.empty(); });
            if (m_cancelled) break;
            if (woken) calls.swap(m_calls);
        }
        if (!calls.empty()) {
            for (auto& call : calls) guarded("call", call);
            continue;
        }
        guarded("tick", [this] { onTimerTick(); });
        // Late ticks are not made up for: after a stall the next one comes a whole period later.
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now + period;
    }

    {
        // Calls posted from now on are dropped; those still queued are dropped with them.
        Utils::LockGuard state(m_stateLock);
        m_finished = true;
        m_calls.clear();
    }
    guarded("stop", [this] { notifyStopped(); });
    LOGS(Log::INF, "FINISHED.");
}

void LinuxDesktopCaptureThread::postCall(std::function<void()> const& call) {
    {
        Utils::LockGuard state(m_stateLock);
        if (m_finished || m_cancelled) return;
        if (!m_running) throw std::runtime_error("LinuxDesktopCaptureThread is not launched");
        m_calls.push_back(call);
    }
    m_stateCond.notify_all();
}

cvn::screencapture::ScreenSource* LinuxDesktopCaptureThread::cursorSource() {
    if (!m_cursorSourceTried) {
        m_cursorSourceTried = true;
        std::string reason;
        m_cursorSource = cvn::screencapture::ScreenSource::openX11({}, &reason);
        if (!m_cursorSource) LOGF(Log::WRN, "[capture] no cursor: %s", reason.c_str());
    }
    return m_cursorSource.get();
}

void LinuxDesktopCaptureThread::destroyCursorSource() { m_cursorSource.reset(); }

void LinuxDesktopCaptureThread::getCursorInfo(CursorInfo& info) {
    auto* source = cursorSource();
    const auto position = source ? source->cursorPosition() : std::nullopt;
    info.x = position ? position->first : 0;
    info.y = position ? position->second : 0;
    // Positions come from the top-left already.
    capture()->fixUpCursorPos(info, false);
    if (!m_haveShape) {
        info.shapeChanged = true;
        return;
    }
    const auto image = source ? source->cursorImage() : std::nullopt;
    info.shapeChanged = image && image->serial != m_shapeSerial;
}

void LinuxDesktopCaptureThread::getCursorShape(CursorShapeInfo& shape) {
    m_haveShape = false;
    auto* source = cursorSource();
    const auto image = source ? source->cursorImage() : std::nullopt;
    if (!image || image->width <= 0 || image->height <= 0) return;
    int32_t height = image->height;
    // A shape far taller than wide (a text beam drawn at full line height) is cut.
    if (image->height / double(image->width) > 5) height = int32_t(1.5 * image->width);
    shape.png = cvn::screencapture::encodeCursorPng(*image, image->width, height);
    shape.hotX = image->hotX;
    shape.hotY = image->hotY;
    m_haveShape = true;
    m_shapeSerial = image->serial;
}
