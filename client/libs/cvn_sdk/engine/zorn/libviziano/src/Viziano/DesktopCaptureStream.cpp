#include "cvn_libviziano/Viziano/DesktopCaptureStream.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcodec/ARGBImage.h"

#include <utility>

namespace Viziano {

void DCTaskThread::locked_onFirstTaskAdded() {
    if (VZDesktopCaptureThread* dct = VZDesktopCaptureThread::s_globalCaptureThread.load()) {
        dct->postCall([self = RefObj::Ptr<DCTaskThread>(this, true)] { self->unlocked_processAllTasks(); });
    }
}

DesktopCaptureStream::DesktopCaptureStream(AClient* client, const char* name, std::function<uint64_t()> clock)
    : AHostStream(client, name, clock),
      m_clock(clock ? std::move(clock) : std::function<uint64_t()>([] { return Utils::HRClock::msec64(); })) {
    RefObj::Ptr<DCTaskThread> thread(new DCTaskThread);
    setAppThread(thread.get());
    m_listener = std::make_unique<DCTListener>(this);
}

DesktopCaptureStream::~DesktopCaptureStream() = default;

void DesktopCaptureStream::startCapture() {
    Utils::LockGuard lock(m_captureLock);
    VZDesktopCaptureThread* dct = VZDesktopCaptureThread::s_globalCaptureThread.load();
    if (m_captureHold || !dct) return;
    addRef();
    std::shared_ptr<void> hold(this, [](DesktopCaptureStream* stream) { stream->releaseRef(); });
    dct->addListener(m_listener.get());
    m_captureHold = std::move(hold);
}

void DesktopCaptureStream::stopCapture() {
    std::shared_ptr<void> hold;
    {
        Utils::LockGuard lock(m_captureLock);
        hold = std::move(m_captureHold);
        if (!hold) return;
        if (VZDesktopCaptureThread* dct = VZDesktopCaptureThread::s_globalCaptureThread.load()) {
            dct->removeListener(m_listener.get());
            // Runs after the removal; an ended thread drops it here, letting the hold go at once.
            dct->postCall([hold] {});
        }
    }
    // The last reference may go here; the stream then hands itself back to its client.
    hold.reset();
}

bool DesktopCaptureStream::isCapturing() const {
    Utils::LockGuard lock(m_captureLock);
    return m_captureHold != nullptr;
}

void DesktopCaptureStream::app_onScreenSizeChanged() { app_fixUpPainter(); }

void DesktopCaptureStream::app_fixUpPainter() {
    const unsigned id = requestedPainter();
    if (id != 0) {
        if (m_width != 0 && m_height != 0) app_createPainter(id, m_width, m_height, 0);
        return;
    }
    if (RefObj::Ptr<WhiteBoard::Painter> current = painter()) {
        LOGF(Log::DBG, "Viziano::DesktopCaptureStream[%p] reset painter %p", static_cast<void*>(this),
             static_cast<void*>(current.get()));
        app_createPainter(0, 0, 0, 0);
    }
}

DesktopCaptureStream::DCTListener::DCTListener(DesktopCaptureStream* stream)
    : m_stream(stream), m_lastWarningMs(uint32_t(stream->m_clock()) - kWarningIntervalMs) {}

bool DesktopCaptureStream::DCTListener::isReadyForDC() { return m_stream->appStream() != nullptr; }

void DesktopCaptureStream::DCTListener::onVZDCTImageWillCpature() {
    DP::VZStream* stream = m_stream->appStream();
    RefObj::Ptr<WhiteBoard::Painter> held = m_stream->painter();
    if (!stream || !held) return;
    auto& queue = m_stream->m_drawStates;
    while (!queue.empty()) {
        const DrawStateEntry& entry = queue.front();
        LOGF(Log::DBG, "Viziano::DesktopCaptureStream[%p] set draw state for user %u to %u.%u",
             static_cast<void*>(m_stream), entry.userId, entry.state.id, entry.state.version);
        const uint32_t record[2] = {entry.state.id, entry.state.version};
        stream->putSingleRaw(record, sizeof(record), entry.userId | kPainterKey);
        queue.pop_front();
        m_statesSent = true;
    }
    auto* board = static_cast<WhiteBoard::LocalPainter*>(held.get());
    board->image.lock.lock();
    WhiteBoard::PainterDrawState state;
    for (unsigned user = board->locked_flushPeerState(state); user != 0; user = board->locked_flushPeerState(state)) {
        queue.push_back({user, state});
    }
    m_stream->painterFlushMark = board->changeCount;
    m_stream->app_processDrawInfoRequestAndUnlockPainter(board);
}

void DesktopCaptureStream::DCTListener::onVZDCTImageCaptured(VZScreenImage const* image, unsigned /*ms*/) {
    DP::VZStream* stream = m_stream->appStream();
    if (!stream || !image) {
        const auto now = uint32_t(m_stream->m_clock());
        if (now - m_lastWarningMs >= kWarningIntervalMs) {
            LOGF(Log::WRN, "Viziano::DesktopCaptureStream not ready or IMG is NULL (%p, %p)",
                 static_cast<void*>(stream), static_cast<const void*>(image));
            m_lastWarningMs = now;
        }
        return;
    }
    if (image->width != m_stream->m_width || image->height != m_stream->m_height) {
        m_stream->m_width = image->width;
        m_stream->m_height = image->height;
        m_stream->app_onScreenSizeChanged();
    }
    ARGB::ImageView view;
    view.pixels = reinterpret_cast<ARGB::Pixel*>(image->pixels);
    view.stride = image->bytesPerRow;
    view.width = image->width;
    view.height = image->height;
    m_stream->encoder().putImage(view, true, m_statesSent);
    m_statesSent = false;
}

}  // namespace Viziano
