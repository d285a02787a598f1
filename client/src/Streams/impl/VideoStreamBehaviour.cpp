/*
 * Connects a page's video element to a render stream: the element's src attribute gives the stream
 * id, and the video destination offered by the kit is registered with the streams controller under
 * that id. Frames then come in through render_frame, which restarts the destination when the
 * picture size changes, and cursor updates leave as events for the page's script. One lock guards
 * the destination, the sizes and the element handles, while calls into the destination run outside
 * it on a counted reference. Binding must follow attaching, because registration uses the id
 * parsed there.
 */
#include "Streams/impl/VideoStreamBehaviour.h"

#include "Streams/impl/SnapshotStreams.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdio>
#include <string>

namespace Streams {

namespace {

// Has to equal WhiteboardStream::kId, as the timer below is set only for this id.
constexpr int32_t kWhiteboardStream = 500;
constexpr unsigned kWhiteboardPollMs = 33;

void receiveAttribute(const char16_t* text, unsigned length, void* param) {
    static_cast<std::u16string*>(param)->assign(text, length);
}

std::string address(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace

video_ucc_factory video_generated_stream_factory_instance;

// Skips leading white space, takes an optional sign and then digits, and ignores whatever follows:
// " +12px" gives 12. Text without digits gives 0; a missing or empty attribute gives -1, which
// names no stream.
int32_t parseStreamId(const char16_t* text, size_t length, bool present) {
    if (!present || length == 0) return -1;
    size_t i = 0;
    while (i < length && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < length && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // 64 bits hold the largest step, 2147483648 * 10 + 9, after which the value stops growing.
    int64_t v = 0;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Saturates rather than wrapping, so that a long digit run cannot name a real stream.
        if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (text[i] - u'0');
    }
    // The sign is applied before clamping, so "-2147483648" comes out exact, while "99999999999"
    // becomes INT32_MAX.
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return int32_t(v);
}

sciter::event_handler* video_ucc_factory::create(HELEMENT) {
    auto* behaviour = new ucc_video_stream();
    behaviour->asset_add_ref();  // the creation reference, released when the kit detaches it
    return behaviour;
}

ucc_video_stream::ucc_video_stream() = default;

// Gives back the reference on_event took; detaching alone does not release it.
ucc_video_stream::~ucc_video_stream() {
    Utils::LockGuard lock(m_lock);
    if (m_destination) m_destination->release();
    m_destination = nullptr;
}

bool ucc_video_stream::subscription(HELEMENT, unsigned& eventGroups) {
    CVN_DCHECK_MAIN_THREAD();
    // Timer events drive the whiteboard poll and behaviour events carry the bind request; no other
    // group is asked for.
    eventGroups = HANDLE_TIMER | HANDLE_BEHAVIOR_EVENT;
    return true;
}

void ucc_video_stream::attached(HELEMENT he) {
    CVN_DCHECK_MAIN_THREAD();
    std::u16string src;
    const bool present = SciterGetAttributeByNameCB(he, "src", &receiveAttribute, &src);
    m_streamId = parseStreamId(src.data(), src.size(), present);
    // The object's own address serves as the timer id, so detached can name the same timer and
    // stop it with a period of 0.
    if (m_streamId == kWhiteboardStream) SciterSetTimer(he, kWhiteboardPollMs, reinterpret_cast<uintptr_t>(this));
}

void ucc_video_stream::detached(HELEMENT he) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_streamId == kWhiteboardStream) SciterSetTimer(he, 0, reinterpret_cast<uintptr_t>(this));
    LOGS(Log::EVT, "[video] Detached ucc for " + std::to_string(m_streamId) + " " + address(this));
    if (auto* streams = getStreams()) streams->unregisterDestination(uint32_t(m_streamId), this);
    // Must stay last: it may drop the final reference and destroy this object, so the stream has
    // to forget the pointer first.
    asset_release();
}

bool ucc_video_stream::on_event(HELEMENT he, HELEMENT target, unsigned code, uintptr_t reason) {
    CVN_DCHECK_MAIN_THREAD();
    if (code != VIDEO_BIND_RQ) return false;
    auto* offered = reinterpret_cast<sciter::video_destination*>(reason);
    // The first phase asks only whether this behaviour provides frames.
    if (!offered) return true;
    sciter::video_destination* previous = nullptr;
    {
        Utils::LockGuard lock(m_lock);
        // Zeroed sizes make the next frame differ from the last, so prepare calls start_streaming
        // on the new destination even if the picture size is unchanged.
        m_lastWidth = 0;
        m_lastHeight = 0;
        // Offering the same destination again keeps the single reference already held.
        if (offered != m_destination) {
            offered->add_ref();
            previous = m_destination;
            m_destination = offered;
        }
        m_element = he;
        m_target = target;
    }
    // Released after the lock is dropped, so the destination's own code never runs under m_lock.
    if (previous) previous->release();
    LOGS(Log::EVT, "[video] Attached ucc for " + std::to_string(m_streamId) + " " + address(this));
    // Done once the destination is stored and the lock is free, because a stream that renders at
    // once takes m_lock itself.
    if (auto* streams = getStreams()) streams->registerDestination(uint32_t(m_streamId), this);
    return true;
}

bool ucc_video_stream::handle_timer(HELEMENT, TIMER_PARAMS&) {
    CVN_DCHECK_MAIN_THREAD();
    // The whiteboard's picture is polled on this beat.
    WhiteboardStream::updateSnapshot();
    // True keeps the timer running.
    return true;
}

// The reference is added under the lock, so a rebind cannot free the destination in between. The
// caller must release a non-null result.
sciter::video_destination* ucc_video_stream::destination() {
    Utils::LockGuard lock(m_lock);
    if (m_destination) m_destination->add_ref();
    return m_destination;
}

bool ucc_video_stream::is_alive() {
    sciter::video_destination* d = destination();
    if (!d) return false;
    const bool alive = d->is_alive();
    d->release();
    return alive;
}

// Returns the destination with a reference for the caller, or null when none is bound. After a
// bind, a first 640x360 frame starts streaming, further ones of that size do not, and a 1280x720
// frame starts it again.
sciter::video_destination* ucc_video_stream::prepare(uint32_t width, uint32_t height) {
    sciter::video_destination* d = nullptr;
    bool restart = false;
    {
        Utils::LockGuard lock(m_lock);
        if (!m_destination) return nullptr;
        d = m_destination;
        d->add_ref();
        if (width != m_lastWidth || height != m_lastHeight || m_restart) {
            m_lastWidth = width;
            m_lastHeight = height;
            m_restart = false;
            restart = true;
        }
    }
    if (restart) d->start_streaming(int(width), int(height), COLOR_SPACE_RGB32, nullptr);
    return d;
}

bool ucc_video_stream::render_frame(uint32_t width, uint32_t height, const uint8_t* data, uint32_t size) {
    sciter::video_destination* d = prepare(width, height);
    if (!d) return false;
    const bool shown = d->render_frame(data, size);
    d->release();
    return shown;
}

// As above, for rows whose length in bytes is given by stride.
bool ucc_video_stream::render_frame(uint32_t width, uint32_t height, const uint8_t* data, uint32_t size,
                                    uint32_t stride) {
    sciter::video_destination* d = prepare(width, height);
    if (!d) return false;
    const bool shown = d->render_frame(data, size, stride);
    d->release();
    return shown;
}

void ucc_video_stream::fittedSize(uint32_t& width, uint32_t& height) {
    {
        Utils::LockGuard lock(m_lock);
        if (width != m_sourceWidth || height != m_sourceHeight) {
            // Two source sizes can fit to the same output, which prepare could not tell apart by
            // size; the flag forces a restart then. The first source size needs none.
            m_restart = m_sourceWidth != 0;
            m_sourceWidth = width;
            m_sourceHeight = height;
        }
    }
    sciter::video_destination* d = destination();
    if (!d) return;
    // Works on copies, so a rejected answer leaves the caller's size untouched. A 640x360 source
    // offered 1280x720 stays 640x360.
    unsigned w = width, h = height;
    d->fitted_size(w, h);
    d->release();
    // Only ever smaller, and never empty.
    if (w == 0 || h == 0 || w > width || h > height) return;
    width = w;
    height = h;
}

void ucc_video_stream::post(const char* name, const sciter::value& data) {
    BEHAVIOR_EVENT_PARAMS p;
    p.cmd = CUSTOM;
    p.name = sciter::utf8_to_utf16(name);
    p.data = data;
    {
        // on_event sets both handles under this lock, so they belong to the same bind.
        Utils::LockGuard lock(m_lock);
        p.he = m_element;
        p.heTarget = m_target;
    }
    // Posted, never sent: the page's script runs it on the main thread.
    SciterFireEvent(&p, true, nullptr);
}

void ucc_video_stream::postCursorPosition(int32_t x, int32_t y) {
    if (!is_alive()) {
        LOGS(Log::WRN, "[streams] Failed to post cursor pos. Not alive.");
        return;
    }
    sciter::value data = sciter::value::make_map();
    data.set_item("x", sciter::value(int(x)));
    data.set_item("y", sciter::value(int(y)));
    post("update-cursor-pos", data);
}

void ucc_video_stream::postCursorImage(const std::vector<uint8_t>& image, int32_t hotSpotX, int32_t hotSpotY) {
    if (!is_alive()) {
        LOGS(Log::WRN, "[streams] Failed to post cursor image. Not alive.");
        return;
    }
    // The page's script values carry no byte strings: the bytes go as an array of integers.
    sciter::value::array_t bytes;
    // One script value per byte, so the count is known beforehand.
    bytes.reserve(image.size());
    for (uint8_t b : image) bytes.emplace_back(int(b));
    sciter::value data = sciter::value::make_map();
    data.set_item("imageBytes", sciter::value::make_array(std::move(bytes)));
    data.set_item("hotSpotX", sciter::value(int(hotSpotX)));
    data.set_item("hotSpotY", sciter::value(int(hotSpotY)));
    post("update-cursor-image", data);
}

}  // namespace Streams
