/*
 * Feeds previews of the local screen capture and the whiteboard's picture to page elements. A
 * snapshot stream joins the capture as a listener when a destination is added and asks to leave
 * when it is removed; in between it paces the captures and passes on the shared part of each
 * picture. Removals are confirmed later by a callback, so a count of pending ones makes the
 * destructor and the next connection wait. The whiteboard stream works on the main thread: a poll
 * reads the painter's picture and redraws it when its version, the share's area or the set of
 * destinations has changed.
 */
#include "Streams/impl/SnapshotStreams.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_vzcapture/SILConfig.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <chrono>
#include <exception>
#include <string>

namespace Streams {

namespace {

// A steady clock, because the pacing compares two readings and a change of the system time must
// not stretch or shrink the interval.
uint64_t snapshotSteadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

SnapshotStream::SnapshotStream(uint32_t id, StreamEvents* events, SnapshotServices services)
    : Stream(id, events), m_services(std::move(services)) {
    // Empty services are replaced here so that the other methods can call them unchecked. The
    // default capture yields an empty pointer, with which connectAsListener logs and leaves the
    // stream unconnected.
    if (!m_services.nowMs) m_services.nowMs = snapshotSteadyMs;
    // The program's capture and selections come from the composition (a library cannot reach them itself); without
    // them a preview has nothing to show.
    if (!m_services.capture) m_services.capture = [] { return boost::shared_ptr<rz::capture::ScreenCapture>(); };
    if (!m_services.captureConfig) m_services.captureConfig = [](bool, int) -> SILConfig* { return nullptr; };
}

SnapshotStream::~SnapshotStream() {
    // Raises the pending count before it asks for the removal, so the wait below cannot find a
    // zero that is merely too early.
    connectAsListener(false);
    // The capture thread may call the listener until it has confirmed the removal.
    Utils::UniqueLock lock(m_removalLock);
    if (!lock.waitFor(m_removalDone, std::chrono::milliseconds(kRemovalWaitMs),
                      [this]() REQUIRES(m_removalLock) { return m_pendingRemovals == 0; }))
        LOGF(Log::FLT, "[streams][%d] the screen capture did not confirm the removal", int(m_id));
}

bool SnapshotStream::start() {
    Utils::LockGuard lock(m_streamLock);
    return Stream::start();
}

bool SnapshotStream::stop() {
    Utils::LockGuard lock(m_streamLock);
    return Stream::stop();
}

void SnapshotStream::addDestination(RenderDestination* destination) {
    {
        // The destination is set before connecting so that the first callback finds it. The stream
        // lock is released first: it is never held together with m_connectLock, and a callback
        // that needs it can proceed while the listener is being added.
        Utils::LockGuard lock(m_streamLock);
        m_destination = destination;
    }
    connectAsListener(true);
}

void SnapshotStream::removeDestination(RenderDestination*) {
    connectAsListener(false);
    // Waits for a picture being drawn. One that arrives later finds no destination, so the element
    // is no longer used once this returns, even if the removal is still unconfirmed.
    Utils::LockGuard lock(m_streamLock);
    m_destination = nullptr;
}

bool SnapshotStream::connectedForTesting() {
    Utils::LockGuard lock(m_connectLock);
    return m_connected;
}

void SnapshotStream::connectAsListener(bool connect) {
    Utils::LockGuard guard(m_connectLock);
    // Repeated requests do nothing: replacing a destination without removing the old one keeps the
    // single listener.
    if (connect == m_connected) return;
    const auto capture = m_services.capture();
    if (!capture) {
        LOGS(Log::FLT, "No valid RZ capture feature found");
        return;
    }
    if (!connect) {
        {
            // Counted before the request because the confirmation may come on another thread
            // before removeListener returns, and onVZDCLRemoved takes it for one asked for only if
            // the count is above zero.
            Utils::LockGuard lock(m_removalLock);
            ++m_pendingRemovals;
        }
        try {
            capture->removeListener(this);
        } catch (const std::exception& e) {
            // No capture thread runs: nobody calls the listener any more.
            LOGS(Log::FLT, std::string("[streams] the screen capture refused a removal: ") + e.what());
            Utils::LockGuard lock(m_removalLock);
            // A refused removal will not be confirmed, so its count is taken back; otherwise the
            // destructor and the next connection would wait for the full limit.
            --m_pendingRemovals;
            m_removalDone.notify_all();
        }
        m_connected = false;
        return;
    }
    SILConfig* config = nullptr;
    // The offset from kFirstMonitor is the monitor index: id kFirstMonitor + 3 asks for the config
    // of monitor 3. Any other id except kPresented stays unconnected.
    if (m_id >= kFirstMonitor && m_id < kFirstMonitor + kMonitors) {
        config = m_services.captureConfig(false, int(m_id - kFirstMonitor));
    } else if (m_id == kPresented) {
        config = m_services.captureConfig(true, 0);
    } else {
        LOGF(Log::INF, "Unknown SnapshotStream stream id: %d", int(m_id));
        return;
    }
    {
        // The selection is read by the capture thread while it has the listener: a removal still in flight ends
        // first.
        Utils::UniqueLock lock(m_removalLock);
        lock.waitFor(m_removalDone, std::chrono::milliseconds(kRemovalWaitMs),
                     [this]() REQUIRES(m_removalLock) { return m_pendingRemovals == 0; });
    }
    // A null config is accepted: it is set as it is, and the listener is still added.
    if (config) config->addRef();
    setConfig(config);
    try {
        capture->addListener(this);
        // Set only after addListener returns. If it throws, the stream counts as unconnected and
        // the next addDestination tries again.
        m_connected = true;
    } catch (const std::exception& e) {
        LOGS(Log::FLT, std::string("[streams] the screen capture refused a listener: ") + e.what());
    }
}

void SnapshotStream::onVZDCLRemoved() {
    bool asked = false;
    {
        // Notified under the lock: once a waiting destructor sees the count, the stream may go at once.
        Utils::LockGuard lock(m_removalLock);
        asked = m_pendingRemovals > 0;
        if (asked) --m_pendingRemovals;
        m_removalDone.notify_all();
    }
    // The capture dropped the presented content's listener on its own: the next destination connects again. A
    // removal this stream asked for has already disconnected it.
    if (!asked && m_id == kPresented) connectAsListener(false);
}

bool SnapshotStream::isReadyForDC() {
    Utils::LockGuard lock(m_streamLock);
    // The unsigned 32-bit difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. Without a destination no capture is wanted.
    return m_destination && uint32_t(now32() - m_lastCaptureMs) > kPeriodMs;
}

void SnapshotStream::onVZDCTImageCaptured(VZScreenImage const* image, unsigned) {
    if (!image) return;
    const rz::types::Rect rect{image->sharedLeft, image->sharedTop, image->sharedRight - image->sharedLeft,
                               image->sharedBottom - image->sharedTop};
    Utils::LockGuard lock(m_streamLock);
    m_captureRect = rect;
    // Unlike the screen share, a rectangle that leaves the picture is not clipped: the picture is
    // skipped. The row check ensures that each row really holds width pixels of 4 bytes.
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                        rect.x + rect.width <= image->width && rect.y + rect.height <= image->height &&
                        image->bytesPerRow >= image->width * 4;
    if (m_destination && inside && m_destination->is_alive()) {
        const size_t stride = size_t(image->bytesPerRow);
        // The stride may include row padding. With left 100, top 50 and 5120 bytes per row, the
        // first pixel lies at 50 * 5120 + 400 = 256400.
        m_destination->render_frame(uint32_t(rect.width), uint32_t(rect.height),
                                    image->pixels + size_t(rect.y) * stride + size_t(rect.x) * 4,
                                    uint32_t(size_t(rect.height) * stride), uint32_t(stride));
    }
    // Updated even when nothing was drawn, so a skipped picture also starts a new period.
    m_lastCaptureMs = now32();
}

// --- the whiteboard --------------------------------------------------------------------------------------------

WhiteboardStream::WhiteboardStream(StreamEvents* events, StreamServices services,
                                   std::function<IStreamsController*()> controller)
    : Stream(kId, events), m_services(std::move(services)), m_controller(std::move(controller)) {}

WhiteboardStream::~WhiteboardStream() = default;

bool WhiteboardStream::start() {
    CVN_DCHECK_MAIN_THREAD();
    m_upToDate = false;
    auto* controller = m_controller ? m_controller() : nullptr;
    if (controller) {
        m_areaConnection = controller->areaChanged.connect(
            [this](uint32_t id, uint32_t width, uint32_t height, const rz::types::Rect& area) {
                onScreensharingAreaChanged(id, width, height, area);
            });
        // The signal brings only later changes, so the share's present geometry is read once here;
        // otherwise a share already running would be ignored until its area next changed.
        if (const auto share = controller->getStream(ScreenSharingStream::kId)) {
            const auto geometry = share->geometry();
            m_shareWidth = int32_t(geometry.frameWidth);
            m_shareHeight = int32_t(geometry.frameHeight);
            m_shareArea = geometry.area;
        }
    }
    return Stream::start();
}

bool WhiteboardStream::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_areaConnection.disconnect();
    return Stream::stop();
}

void WhiteboardStream::addDestination(RenderDestination* destination) {
    CVN_DCHECK_MAIN_THREAD();
    // Forces the next poll to draw even if the version is unchanged; a new element would otherwise
    // stay empty until somebody draws on the whiteboard.
    m_upToDate = false;
    m_destinations.insert(destination);
}

void WhiteboardStream::removeDestination(RenderDestination* destination) {
    CVN_DCHECK_MAIN_THREAD();
    m_destinations.erase(destination);
}

void WhiteboardStream::onScreensharingAreaChanged(uint32_t id, uint32_t width, uint32_t height,
                                                  const rz::types::Rect& area) {
    CVN_DCHECK_MAIN_THREAD();
    if (id != ScreenSharingStream::kId) return;
    // Only remembered here; clearing m_upToDate makes the next poll draw with the new area.
    m_shareWidth = int32_t(width);
    m_shareHeight = int32_t(height);
    m_shareArea = area;
    m_upToDate = false;
}

void WhiteboardStream::updateSnapshot(uint32_t version, const uint8_t* data, int32_t width, int32_t height,
                                      uint32_t stride) {
    CVN_DCHECK_MAIN_THREAD();
    // Returns without recording the version, so the picture is still due when a destination
    // arrives.
    if (m_destinations.empty()) return;
    if (m_firstFrameSeen && version == m_lastVersion && m_upToDate) return;
    rz::types::Rect area{0, 0, width, height};
    // A whiteboard of the same size as the share's frame is cropped like the share, so that the
    // two line up. With a 1920x1080 share showing 1280x720, a 1920x1080 whiteboard is cut to that
    // area, while an 800x600 one is shown whole.
    if (width == m_shareWidth && height == m_shareHeight &&
        (m_shareArea.width != m_shareWidth || m_shareArea.height != m_shareHeight))
        area = m_shareArea;
    // An area the picture does not hold would send the destinations outside it.
    if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || area.x + area.width > width ||
        area.y + area.height > height)
        area = {0, 0, width, height};
    bool sizeChanged = false;
    bool areaChanged = false;
    {
        Utils::LockGuard geometry(m_geometryLock);
        sizeChanged = uint32_t(width) != m_geometry.frameWidth || uint32_t(height) != m_geometry.frameHeight;
        areaChanged = !(area == m_geometry.area);
        m_geometry.frameWidth = uint32_t(width);
        m_geometry.frameHeight = uint32_t(height);
        m_geometry.area = area;
    }
    // Raised once the geometry lock is released, and before the first-frame or restart event, so
    // handlers learn the area first.
    if ((sizeChanged || areaChanged) && m_events) m_events->streamArea(m_id, uint32_t(width), uint32_t(height), area);
    if (!m_firstFrameSeen) {
        if (m_events) m_events->streamFirstFrame(m_id, uint32_t(area.width), uint32_t(area.height));
        m_firstFrameSeen = true;
        LOGS(Log::INF, "whiteboard::updateSnapshot streaming started");
    } else if (sizeChanged) {
        if (m_events) m_events->streamRestarted(m_id, uint32_t(area.width), uint32_t(area.height));
        LOGS(Log::INF, "whiteboard::updateSnapshot streaming restarted");
    }
    // An empty picture still updates the geometry and raises its events; only the drawing is
    // skipped.
    if (width > 0 && height > 0 && data) {
        for (auto* destination : m_destinations) {
            if (!destination->is_alive()) continue;
            destination->render_frame(uint32_t(area.width), uint32_t(area.height),
                                      data + size_t(area.x) * 4 + size_t(area.y) * stride,
                                      uint32_t(area.width) * uint32_t(area.height) * 4, stride);
        }
    }
    m_lastVersion = version;
    m_upToDate = true;
}

void WhiteboardStream::poll() {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = m_services.session ? m_services.session() : nullptr;
    if (!session || !session->isActive()) return;
    auto* screen = session->screen();
    if (!screen) return;
    auto painter = screen->getPainter();
    if (!painter) return;
    // Held until updateSnapshot returns, so the pixels and the change count belong together and
    // the painter cannot alter the picture while it is being drawn. Event handlers called from
    // there run under this lock as well.
    Utils::LockGuard lock(painter->image.lock);
    const auto& picture = painter->image.pixels;
    updateSnapshot(uint32_t(painter->changeCount), reinterpret_cast<const uint8_t*>(picture.pixels), picture.width,
                   picture.height, uint32_t(picture.stride));
}

void WhiteboardStream::updateSnapshot() {
    CVN_DCHECK_MAIN_THREAD();
    auto* streams = getStreams();
    if (!streams) return;
    // Polls the stream registered under the whiteboard's id; the cast yields null, and nothing
    // happens, if there is none or it is of another type.
    if (auto whiteboard = std::dynamic_pointer_cast<WhiteboardStream>(streams->getStream(kId))) whiteboard->poll();
}

}  // namespace Streams
