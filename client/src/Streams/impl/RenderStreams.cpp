/*
 * Delivers the meeting's decoded videos and the received screen share to the page elements as
 * 4-byte pixels, and holds the process's controller. The base stream keeps the flags and geometry
 * and reports starts and stops; the two streams here call it from their own start and stop. A
 * video frame is locked in the SDK, shrunk to the largest size a live destination shows, converted
 * once and handed to each live destination. A screen picture is drawn straight from the caller's
 * memory, or copied and held until the stream runs and has a live destination. Both streams guard
 * destinations and drawing with one lock, taken before the geometry lock.
 */
#include "Streams/impl/RenderStreams.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_vie/ViETypes.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace Streams {

namespace {
// Built on first use. This pointer owns a share of the controller, while getStreams hands out a
// plain pointer that owns nothing.
std::shared_ptr<IStreamsController>& processStreams() {
    static std::shared_ptr<IStreamsController> streams;
    return streams;
}

// The three planes of an I420 picture, each with its row stride.
struct Planes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int yStride, uStride, vStride;
    uint32_t width, height;
};

// Bytes of an I420 picture without row padding. The chroma sides round up so that odd sizes keep
// their last column and row: 5 x 3 takes 15 + 2 * (3 * 2) = 27 bytes.
size_t i420Bytes(uint32_t width, uint32_t height) {
    return size_t(width) * height + size_t((width + 1) / 2) * ((height + 1) / 2) * 2;
}

// The picture halved by averaging, into scratch, for as long as it stays at least width x height: the rest of the
// way (less than half) is interpolated, which keeps fine detail from aliasing at a fraction of what averaging the
// whole way costs. Without room in scratch the picture stays as it was.
void halveToward(Planes& p, uint32_t width, uint32_t height, std::vector<uint8_t>& scratch) {
    size_t total = 0;
    uint32_t w = p.width, h = p.height;
    // A dry run that finds the final size and the room for all levels together, since growing
    // scratch between levels would invalidate the planes being read. For 1280x720 toward 300x168
    // the levels are 640x360 (345600 bytes) and 320x180 (86400), 432000 in all; 160x90 would be
    // too small. An odd side ends the halving.
    for (; w % 2 == 0 && h % 2 == 0 && w / 2 >= width && h / 2 >= height; w /= 2, h /= 2)
        total += i420Bytes(w / 2, h / 2);
    if (total == 0) return;
    try {
        if (scratch.size() < total) scratch.resize(total);
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(scratch);
        return;
    }
    uint8_t* out = scratch.data();
    // Each pass reads the level before it, which after the first pass lies in scratch itself, so
    // the levels are laid out one behind the other and never overlap. At the end p points into
    // scratch and is valid only until scratch is resized or freed.
    while (p.width != w) {
        const uint32_t hw = p.width / 2, hh = p.height / 2;
        const int chroma = int((hw + 1) / 2);
        uint8_t* y = out;
        uint8_t* u = y + size_t(hw) * hh;
        uint8_t* v = u + size_t(chroma) * ((hh + 1) / 2);
        libyuv::I420Scale(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, int(p.width), int(p.height), y, int(hw), u,
                          chroma, v, chroma, int(hw), int(hh), libyuv::kFilterBox);
        p = Planes{y, u, v, int(hw), chroma, chroma, hw, hh};
        out += i420Bytes(hw, hh);
    }
}
}  // namespace

IStreamsController* getStreams() {
    CVN_DCHECK_MAIN_THREAD();
    return processStreams().get();
}

// Drops the process's share of the previous controller, so a pointer taken from getStreams must
// not be kept across this call.
void setStreams(std::shared_ptr<IStreamsController> streams) {
    CVN_DCHECK_MAIN_THREAD();
    processStreams() = std::move(streams);
}

Stream::Stream(uint32_t id, StreamEvents* events) : m_id(id), m_events(events) {}

Stream::~Stream() = default;

// The peer, screen share and snapshot streams call this while holding their own lock, so the
// streamStarted handler runs under that lock, and before m_alive is set.
bool Stream::start() {
    LOGS(Log::EVT, "[streams] stream::start " + std::to_string(m_id));
    if (m_events) m_events->streamStarted(m_id);
    m_alive = true;
    return true;
}

bool Stream::stop() {
    LOGS(Log::EVT, "[streams] stream::stop " + std::to_string(m_id));
    if (m_events) m_events->streamStopped(m_id);
    m_alive = false;
    // With the flag and the geometry cleared, the next run reports a first frame again and its
    // first picture counts as a change of size.
    m_firstFrameSeen = false;
    {
        Utils::LockGuard guard(m_geometryLock);
        m_geometry = {};
    }
    m_blackScreen = false;
    return true;
}

Stream::Geometry Stream::geometry() const {
    Utils::LockGuard guard(m_geometryLock);
    return m_geometry;
}

PeerVideoStream::PeerVideoStream(uint32_t id, StreamEvents* events, StreamServices services)
    : Stream(id, events), rz::VideoRenderer(id), m_services(std::move(services)) {}

PeerVideoStream::~PeerVideoStream() = default;

// Null is an ordinary result: start then only marks the stream alive, and onFrameAvailable drops
// the frame before locking anything.
rz::meeting::MeetingVideoFeature* PeerVideoStream::sdkVideo() const {
    const auto session = m_services.session ? m_services.session() : nullptr;
    if (!session) return nullptr;
    if (m_id != kSelfView && !session->isActive()) return nullptr;
    return session->video();
}

bool PeerVideoStream::start() {
    // A frame delivered while the renderer is being started waits for this lock before it is
    // drawn.
    Utils::LockGuard guard(m_destinationsLock);
    if (auto* video = sdkVideo()) video->startVideoRenderer(this);
    return Stream::start();
}

bool PeerVideoStream::stop() {
    // The SDK keeps a pointer to the renderer: it goes whenever a session can be asked, active or not. Not under the
    // destinations' lock: the stop waits for the SDK thread, which may be drawing a frame here under that lock.
    const auto session = m_services.session ? m_services.session() : nullptr;
    if (auto* video = session ? session->video() : nullptr) video->stopVideoRenderer(this);
    Utils::LockGuard guard(m_destinationsLock);
    Stream::stop();
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<uint8_t>().swap(m_buffer);
    std::vector<uint8_t>().swap(m_scaled);
    std::vector<uint8_t>().swap(m_between);
    // This has to go together with the geometry reset in Stream::stop: onFrameAvailable grows the
    // buffer only when the frame size differs from the stored one, so a kept geometry would leave
    // a restarted stream of the same size without a buffer.
    m_capacity = 0;
    return true;
}

void PeerVideoStream::addDestination(RenderDestination* destination) {
    Utils::LockGuard guard(m_destinationsLock);
    m_destinations.insert(destination);
}

void PeerVideoStream::removeDestination(RenderDestination* destination) {
    Utils::LockGuard guard(m_destinationsLock);
    m_destinations.erase(destination);
}

uint32_t PeerVideoStream::bufferCapacityForTesting() const {
    Utils::LockGuard guard(m_destinationsLock);
    return m_capacity;
}

void PeerVideoStream::onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>& frame) {
    auto* video = sdkVideo();
    if (!video) return;
    // The pixels are read from this locked frame; the argument serves only for the size in the
    // first-frame event. No path below returns before the unlock at the end, and a new early
    // return would have to unlock too.
    const std::shared_ptr<vz::ViE::Frame> locked = video->lockRenderFrame(m_id);
    if (!locked) return;
    m_lastFrameTime = m_services.nowMs ? m_services.nowMs() : 0;
    const bool black = locked->isBSFrame();
    // exchange yields the previous value, so the event is raised only when the state flips, in
    // either direction.
    if (black != m_blackScreen.exchange(black) && m_events) m_events->streamBlackScreenFrameChanged(m_id, black);
    if (!m_firstFrameSeen.exchange(true) && m_events) {
        const uint32_t width = frame ? frame->buffer().width() : 0;
        const uint32_t height = frame ? frame->buffer().height() : 0;
        m_events->streamFirstFrame(m_id, width, height);
    }

    Utils::LockGuard guard(m_destinationsLock);
    if (!black && !m_destinations.empty() && locked->buffer().data() != nullptr) {
        const uint32_t w = locked->buffer().width();
        const uint32_t h = locked->buffer().height();
        bool sizeChanged = false;
        {
            Utils::LockGuard geometry(m_geometryLock);
            if (w != m_geometry.frameWidth || h != m_geometry.frameHeight) {
                m_geometry.frameWidth = w;
                m_geometry.frameHeight = h;
                sizeChanged = true;
            }
            const rz::types::Rect whole{0, 0, int32_t(w), int32_t(h)};
            if (!(m_geometry.area == whole)) m_geometry.area = whole;
        }
        const uint64_t bytes = uint64_t(w) * h * 4;
        // The buffer only grows while the stream runs: 1280x720 needs 3686400 bytes, and a later
        // 640x360 frame reuses them. The upper bound keeps the byte count within the 32-bit size
        // that render_frame takes.
        if (sizeChanged && bytes > m_capacity && bytes <= UINT32_MAX) {
            try {
                m_buffer.resize(bytes);
                m_capacity = uint32_t(bytes);
            } catch (const std::bad_alloc&) {
                std::vector<uint8_t>().swap(m_buffer);
                m_capacity = 0;
            }
        }
        // A frame larger than the buffer (its growth failed) is not drawn.
        if (!m_buffer.empty() && bytes <= m_capacity) {
            using Plane = vz::ViE::Frame::PlaneType;
            // Drawn at the largest size a destination shows it at: a tile smaller than the frame gets a picture of
            // its own size, scaled here from the planes, which is less to convert and to copy into the page.
            uint32_t sw = 0, sh = 0;
            // One picture serves all destinations, so the largest fitted area wins: with tiles of
            // 320x180 and 640x360 on a 1280x720 frame, both receive 640x360.
            for (RenderDestination* destination : m_destinations) {
                if (!destination->is_alive()) continue;
                uint32_t dw = w, dh = h;
                destination->fittedSize(dw, dh);
                // An empty or larger answer falls back to the frame's own size. Nothing is ever
                // enlarged, so the result fits in m_buffer, which was sized for the whole frame.
                if (dw == 0 || dh == 0 || dw > w || dh > h) dw = w, dh = h;
                if (uint64_t(dw) * dh > uint64_t(sw) * sh) sw = dw, sh = dh;
            }
            if (sw == 0) sw = w, sh = h;
            Planes p{locked->strideBuffer(Plane::Y),
                     locked->strideBuffer(Plane::U),
                     locked->strideBuffer(Plane::V),
                     locked->strideSize(Plane::Y),
                     locked->strideSize(Plane::U),
                     locked->strideSize(Plane::V),
                     w,
                     h};
            if (sw != w || sh != h) halveToward(p, sw, sh, m_scaled);
            // For 1280x720 shown at 500x281 the halving stops at 640x360, and this step covers the
            // rest. If scratch could not grow, p is still the whole frame and the step starts from
            // there.
            if (p.width != sw || p.height != sh) {
                // The last step, interpolated, is taken after the conversion, where it is cheaper.
                try {
                    const size_t between = size_t(p.width) * p.height * 4;
                    if (m_between.size() < between) m_between.resize(between);
                } catch (const std::bad_alloc&) {
                    std::vector<uint8_t>().swap(m_between);
                }
                // Without the intermediate buffer the picture goes out at the size the halving
                // reached; the conversion below then handles it, as p now matches the target.
                if (m_between.empty()) {
                    sw = p.width, sh = p.height;
                } else {
                    libyuv::I420ToARGB(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, m_between.data(),
                                       int(p.width * 4), int(p.width), int(p.height));
                    libyuv::ARGBScale(m_between.data(), int(p.width * 4), int(p.width), int(p.height), m_buffer.data(),
                                      int(sw * 4), int(sw), int(sh), libyuv::kFilterBilinear);
                    // The interpolation rounds the opaque alpha down a little; the page would show through it.
                    uint8_t* pixel = m_buffer.data();
                    for (size_t i = 0, end = size_t(sw) * sh * 4; i < end; i += 4) {
                        // The four bytes B, G, R, A load as one little-endian word with alpha on
                        // top. memcpy avoids any assumption about the alignment or type of the
                        // buffer.
                        uint32_t bgra;
                        std::memcpy(&bgra, pixel + i, 4);
                        bgra |= 0xff000000u;
                        std::memcpy(pixel + i, &bgra, 4);
                    }
                }
            }
            // Taken when no interpolation was done: full size, a size reached by halving alone, or
            // the fallback above. After an interpolation p still has the larger size, so the
            // finished picture is not overwritten.
            if (p.width == sw && p.height == sh)
                libyuv::I420ToARGB(p.y, p.yStride, p.u, p.uStride, p.v, p.vStride, m_buffer.data(), int(sw * 4),
                                   int(sw), int(sh));
            const uint32_t shown = sw * sh * 4;
            for (RenderDestination* destination : m_destinations)
                if (destination->is_alive()) destination->render_frame(sw, sh, m_buffer.data(), shown);
        }
    }
    video->unlockRenderFrame(locked);
}

ScreenSharingStream::ScreenSharingStream(StreamEvents* events, AttachView attach)
    : Stream(kId, events), m_attach(std::move(attach)) {
    // Done in the body, once every member including the lock is constructed, because pictures may
    // arrive as soon as the view is attached.
    if (m_attach) m_attach(this);
}

ScreenSharingStream::~ScreenSharingStream() {
    // Waits for a picture being delivered; none comes after.
    if (m_attach) m_attach(nullptr);
}

bool ScreenSharingStream::start() {
    Utils::LockGuard guard(m_streamLock);
    // The base start comes first because showKept does nothing until m_alive is set. The kept
    // picture then raises its events and is drawn as if it had just arrived.
    const bool started = Stream::start();
    showKept();
    return started;
}

bool ScreenSharingStream::stop() {
    Utils::LockGuard guard(m_streamLock);
    // Only the held picture is forgotten. The destination and the cursor stay, so a restarted
    // stream draws into the same element.
    m_kept.reset();
    return Stream::stop();
}

void ScreenSharingStream::addDestination(RenderDestination* destination) {
    Utils::LockGuard guard(m_streamLock);
    m_destination = destination;
    showKept();
}

void ScreenSharingStream::showKept() {
    if (!m_alive || !m_kept) return;
    // Moved out first because show may store the picture in m_kept again when there is still no
    // live destination; the local copy keeps its source apart from the slot being written.
    const Kept kept = std::move(*m_kept);
    m_kept.reset();
    show(kept.pixels.data(), kept.width, kept.height, kept.area);
}

void ScreenSharingStream::removeDestination(RenderDestination*) {
    Utils::LockGuard guard(m_streamLock);
    m_destination = nullptr;
}

void ScreenSharingStream::postCursorPosition(RenderDestination& destination) {
    const rz::types::Rect area = geometry().area;
    // Shifts the cursor from frame to area coordinates and clamps it to the area's edges. With
    // area.x = 100 and width 800, a cursor at 50 gives 0, one at 300 gives 200 and one at 1000
    // gives 800.
    destination.postCursorPosition(std::max(0, std::min(area.width, m_cursor.x - area.x)),
                                   std::max(0, std::min(area.height, m_cursor.y - area.y)));
}

void ScreenSharingStream::updateSnapshot(const unsigned char* pixels, int width, int height, const rz::types::Rect& r,
                                         unsigned char, const std::vector<rz::types::Rect>&) {
    Utils::LockGuard guard(m_streamLock);
    show(pixels, width, height, r);
}

void ScreenSharingStream::show(const unsigned char* pixels, int width, int height, const rz::types::Rect& r) {
    const bool drawn = m_alive && m_destination && m_destination->is_alive();
    // The caller's pixels are valid only during the call, so an undrawn picture is copied whole,
    // rows of width * 4 bytes. It replaces any picture kept earlier, and is kept even before the
    // stream starts.
    if (!drawn && pixels != nullptr && width > 0 && height > 0) {
        Kept kept{{}, width, height, r};
        kept.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
        m_kept = std::move(kept);
    }
    if (!m_alive) return;
    // Clips the area to the frame, in 64 bits so that the sums cannot overflow. An area at (-10,
    // 20) of 200x100 in a 100x80 frame becomes (0, 20) of 100x60.
    const int64_t x0 = std::max<int64_t>(r.x, 0);
    const int64_t y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(r.y) + r.height, height);
    rz::types::Rect area;
    if (x1 >= x0 && y1 >= y0) area = {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
    const uint32_t w = uint32_t(std::max(width, 0));
    const uint32_t h = uint32_t(std::max(height, 0));
    bool sizeChanged = false;
    bool areaChanged = false;
    {
        Utils::LockGuard geometry(m_geometryLock);
        sizeChanged = w != m_geometry.frameWidth || h != m_geometry.frameHeight;
        areaChanged = !(area == m_geometry.area);
        if (sizeChanged) {
            m_geometry.frameWidth = w;
            m_geometry.frameHeight = h;
        }
        if (areaChanged) m_geometry.area = area;
    }
    // Raised after the geometry lock is released, so a handler may call geometry(); the stream
    // lock is still held.
    if ((sizeChanged || areaChanged) && m_events) m_events->streamArea(m_id, w, h, area);
    // A first picture also changes the size, so it is tested first and is not reported as a
    // restart too. A change of area alone raises only streamArea.
    if (!m_firstFrameSeen) {
        if (m_events) m_events->streamFirstFrame(m_id, w, h);
        m_firstFrameSeen = true;
        LOGS(Log::INF, "screen_sharing_stream::updateSnapshot streaming started");
    } else if (sizeChanged) {
        if (m_events) m_events->streamRestarted(m_id, w, h);
        LOGS(Log::INF, "screen_sharing_stream::updateSnapshot streaming restarted");
    }
    if (!m_destination || !m_destination->is_alive() || pixels == nullptr) return;
    const uint32_t stride = w * 4;
    // No copy is made: the pointer moves to the area's first pixel and the stride stays that of
    // the whole frame. An area at (10, 20) in a frame 100 wide starts at 20 * 400 + 40 = 8040
    // bytes.
    m_destination->render_frame(uint32_t(area.width), uint32_t(area.height),
                                pixels + size_t(area.y) * stride + size_t(area.x) * 4, uint32_t(area.height) * stride,
                                stride);
    // The cursor is sent again after every drawn picture, so a destination attached later gets it
    // without waiting for the cursor to move.
    if (!m_cursor.image.empty() && (m_cursor.x >= 0 || m_cursor.y >= 0)) {
        postCursorPosition(*m_destination);
        m_destination->postCursorImage(m_cursor.image, m_cursor.hotSpotX, m_cursor.hotSpotY);
    }
}

void ScreenSharingStream::updateCursorPosition(const std::vector<std::pair<int, int>>& positions) {
    if (positions.empty()) {
        // Marks that there is no position, which makes show leave the cursor out. Of several
        // positions only the last counts.
        m_cursor.x = -1;
        m_cursor.y = -1;
    } else {
        m_cursor.x = positions.back().first;
        m_cursor.y = positions.back().second;
    }
    Utils::LockGuard guard(m_streamLock);
    if (m_alive && m_destination) postCursorPosition(*m_destination);
}

void ScreenSharingStream::updateCursorImage(const std::vector<unsigned char>& image, int x, int y) {
    if (&image != &m_cursor.image) m_cursor.image = image;
    // Stored even while stopped or without a destination; show posts the picture and its hot spot
    // after the next drawn frame.
    m_cursor.hotSpotX = x;
    m_cursor.hotSpotY = y;
    Utils::LockGuard guard(m_streamLock);
    if (m_alive && m_destination) m_destination->postCursorImage(image, x, y);
}

}  // namespace Streams
