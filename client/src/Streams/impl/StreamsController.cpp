/*
 * Creates the numbered render streams, resolves an id to its stream and connects render
 * destinations to it. The slots are filled by start and emptied by stop; outside that span lookups
 * give null and the group calls do nothing. A periodic watchdog compares each video stream's last
 * frame time with the clock and turns a stalled one black. The streams report back through the
 * event methods at the end, which repost to the main thread before anything is raised.
 */
#include "Streams/impl/StreamsController.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <chrono>
#include <string>

namespace Streams {

namespace {

// A steady clock, so changes to the system time cannot make a stream look stalled.
uint64_t steadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

StreamsController::StreamsController() : StreamsController(Environment()) {}

StreamsController::StreamsController(Environment env) : m_env(std::move(env)) {
    // updateProc calls this clock unconditionally, and calling an empty std::function throws; a
    // clock supplied by the environment is kept.
    if (!m_env.services.nowMs) m_env.services.nowMs = steadyMs;
}

StreamsController::~StreamsController() {
    if (m_watchdog) m_watchdog->cancel();
}

// Needs an owning shared pointer already, because createTimeoutTask calls shared_from_this. Each
// stream gets this controller as its event sink.
void StreamsController::start() {
    CVN_DCHECK_MAIN_THREAD();
    createTimeoutTask(kWatchdogIntervalMs);
    // The array index doubles as the stream id, and getStream relies on that.
    for (uint32_t id = 0; id < m_peers.size(); ++id)
        m_peers[id] = std::make_shared<PeerVideoStream>(id, this, m_env.services);
    m_selfView = std::make_shared<PeerVideoStream>(PeerVideoStream::kSelfView, this, m_env.services);
    m_screenSharing = std::make_shared<ScreenSharingStream>(this, m_env.setScreenSharingView);
    m_whiteboard =
        std::make_shared<WhiteboardStream>(this, m_env.services, [this]() -> IStreamsController* { return this; });
    // Monitor n gets id 350 + n, so ten monitors take 350 to 359.
    for (uint32_t n = 0; n < m_monitors.size(); ++n)
        m_monitors[n] = std::make_shared<SnapshotStream>(SnapshotStream::kFirstMonitor + n, this, m_env.snapshots);
    m_presented = std::make_shared<SnapshotStream>(SnapshotStream::kPresented, this, m_env.snapshots);
}

// Slots are null before start and after stop, so callers test each entry.
std::vector<std::shared_ptr<Stream>> StreamsController::all() const {
    std::vector<std::shared_ptr<Stream>> streams(m_peers.begin(), m_peers.end());
    streams.push_back(m_selfView);
    streams.push_back(m_screenSharing);
    streams.push_back(m_whiteboard);
    for (const auto& monitor : m_monitors) streams.push_back(monitor);
    streams.push_back(m_presented);
    return streams;
}

void StreamsController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // Every stream is stopped before the first slot is cleared. A second call finds only null
    // slots and does nothing.
    for (const auto& stream : all())
        if (stream) stream->stop();
    for (auto& peer : m_peers) peer.reset();
    m_selfView.reset();
    m_screenSharing.reset();
    m_whiteboard.reset();
    for (auto& monitor : m_monitors) monitor.reset();
    m_presented.reset();
    if (m_watchdog) m_watchdog->cancel();
    m_watchdog.reset();
}

bool StreamsController::createTimeoutTask(uint32_t intervalMs) {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    // The closure holds the controller strongly and the controller holds the task, so the two keep
    // each other alive until stop drops the task.
    m_watchdog = std::make_shared<async::cancellablePeriodicTask>(intervalMs, [self] { self->updateProc(); });
    async::add_task(m_watchdog);
    return true;
}

void StreamsController::updateProc() {
    CVN_DCHECK_MAIN_THREAD();
    // Only the peers and the self view are watched; a shared screen or a preview is never turned
    // black here.
    std::vector<std::shared_ptr<PeerVideoStream>> watched(m_peers.begin(), m_peers.end());
    watched.push_back(m_selfView);
    const uint64_t now = m_env.services.nowMs();
    for (const auto& stream : watched) {
        if (!stream || !stream->is_alive()) continue;
        const uint64_t last = stream->lastFrameTime();
        // A frame may be stamped after now was read; without the test the unsigned difference
        // would wrap to a huge age and blacken a live stream.
        const uint64_t since = now > last ? now - last : 0;
        // With a last frame at 10000, a tick at 11400 gives 1400 and passes, while one at 12400
        // gives 2400 and turns the stream black. A stream already black is skipped, so the change
        // is not reported on every tick.
        if (since <= kNoFramesMs || stream->blackScreen()) continue;
        LOGF(Log::WRN, "[streams][%d] no frames received, switching to black screen", int(stream->id()));
        stream->setBlackScreen(true);
        stream->events()->streamBlackScreenFrameChanged(stream->id(), true);
    }
}

// Gives null for an unknown id as well as for a stream not created yet. For example 352 yields
// m_monitors[2], while 360 falls through to the default.
std::shared_ptr<Stream> StreamsController::getStream(uint32_t id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id < m_peers.size()) return m_peers[id];
    if (id >= 350 && id < 350 + m_monitors.size()) return m_monitors[id - 350];
    switch (id) {
        case PeerVideoStream::kSelfView:
            return m_selfView;
        case ScreenSharingStream::kId:
            return m_screenSharing;
        case 400:
            return m_presented;
        case 500:
            return m_whiteboard;
        default:
            return nullptr;
    }
}

void StreamsController::registerDestination(uint32_t id, RenderDestination* destination) {
    CVN_DCHECK_MAIN_THREAD();
    // An element without a usable src arrives here as -1 cast to unsigned, matches no stream and
    // ends in the warning.
    if (const auto stream = getStream(id))
        stream->addDestination(destination);
    else
        LOGS(Log::WRN, "[streams] Cannot register unknown streamId: " + std::to_string(id));
}

void StreamsController::unregisterDestination(uint32_t id, RenderDestination* destination) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto stream = getStream(id))
        stream->removeDestination(destination);
    else
        LOGS(Log::WRN, "[streams] Cannot unregister unknown streamId: " + std::to_string(id));
}

// Covers the peers and the self view only; the other streams are left as they are.
void StreamsController::startVideoStreams() {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& peer : m_peers)
        if (peer) peer->start();
    if (m_selfView) m_selfView->start();
}

// Unlike stop, this keeps the stream objects and the watchdog, so destinations can still be
// registered and the videos started again.
void StreamsController::stopAllStreams() {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& stream : all())
        if (stream) stream->stop();
}

void StreamsController::streamStarted(uint32_t) {}

void StreamsController::streamRestarted(uint32_t, uint32_t, uint32_t) {}

// The reports hop to the main thread holding the controller weakly: one that has gone by then raises nothing (its
// own stop posts the streams' last reports).
void StreamsController::streamStopped(uint32_t id) {
    post_to_main_thread([weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) self->stopped(id);
    });
}

// The frame size is dropped; only the id is passed on.
void StreamsController::streamFirstFrame(uint32_t id, uint32_t, uint32_t) {
    post_to_main_thread([weak = weak_from_this(), id] {
        if (const auto self = weak.lock()) self->firstFrameReceived(id);
    });
}

void StreamsController::streamArea(uint32_t id, uint32_t width, uint32_t height, const rz::types::Rect& area) {
    // The area is captured by value, since the caller's reference may be gone when the closure
    // runs.
    post_to_main_thread([weak = weak_from_this(), id, width, height, area] {
        if (const auto self = weak.lock()) self->areaChanged(id, width, height, area);
    });
}

// updateProc also arrives here, through the stream's events, so its black-screen switches take the
// same posted path as the streams' own.
void StreamsController::streamBlackScreenFrameChanged(uint32_t id, bool black) {
    post_to_main_thread([weak = weak_from_this(), id, black] {
        if (const auto self = weak.lock()) self->blackScreenChanged(id, black);
    });
}

}  // namespace Streams
