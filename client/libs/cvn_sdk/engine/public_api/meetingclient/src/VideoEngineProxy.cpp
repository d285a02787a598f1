/*
 * Offers the meeting client's video operations to the application and decides on which thread each
 * one runs. Commands are packed into closures that own copies of their arguments and are queued
 * for the SDK thread, so they return before they take effect. Many queries send a closure too, but
 * wait for its answer up to a limit and carry a fallback value. The device lists, frame locking,
 * the engine's started state and the video dump call the client directly on the caller's thread.
 * Starting capture by size also scores the device's capabilities to choose one.
 */
#include "cvn_meetingclient/rz/VideoEngineProxy.h"

#include "EngineProxyWork.h"
#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_meetingclient/rz/call/sync.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>

namespace rz {

namespace {

// Together these rank capture capabilities, lowest score first. A size that is off by the whole
// requested width plus height costs 1000, a frame rate 30 away from the reference costs 10, and a
// format other than the preferred MJPEG costs 100. Size therefore outweighs format, and format
// outweighs moderate differences in frame rate.
constexpr int64_t kReferenceFps = 30;
constexpr float kFpsWeight = 10.0f;
constexpr float kSizeWeight = 1000.0f;
constexpr int64_t kFormatPenalty = 100;
// An upper bound, combined with the proxy's own limit by taking the smaller: a proxy limit of 2
// seconds waits 2, one of 20 seconds waits 5.
constexpr boost::chrono::seconds kRendererStopLimit{5};

}  // namespace

VideoRenderer::~VideoRenderer() = default;

VideoEngineProxy::VideoEngineProxy(const boost::shared_ptr<MeetingClient>& client, boost::chrono::seconds waitLimit)
    : m_pMeetingClient(client), m_xWaitLimit(waitLimit) {}

VideoEngineProxy::~VideoEngineProxy() = default;

// Uses shared_from_this(), so a shared_ptr must already own the proxy; that rules out calls from
// the constructor or destructor.
void VideoEngineProxy::queue(std::function<void(MeetingClient&)> work) {
    detail::queueEngineWork(m_pMeetingClient, shared_from_this(), std::move(work));
}

// Callers spell out T because it can't be deduced from a lambda passed as a std::function. The
// closure may still run after the caller has given up, so it must not refer to the caller's
// locals.
template <class T>
T VideoEngineProxy::waited(std::function<T(MeetingClient&)> work, T fallback) const {
    return detail::waitEngineWork<T>(m_pMeetingClient, std::move(work), m_xWaitLimit, std::move(fallback));
}

// Asks the client on the calling thread, without the queue or the wait limit; no client gives an
// empty list.
std::vector<vz::ViE::Device> VideoEngineProxy::getCaptureDevices() const {
    return m_pMeetingClient ? m_pMeetingClient->getCaptureDevices() : std::vector<vz::ViE::Device>();
}

vz::ViE::Device VideoEngineProxy::getCaptureDevice() const {
    return waited<vz::ViE::Device>([](MeetingClient& c) { return c.getCaptureDevice(); }, vz::ViE::Device());
}

vz::ViE::DevCapability VideoEngineProxy::getCaptureCapability() const {
    return waited<vz::ViE::DevCapability>([](MeetingClient& c) { return c.getCaptureCapability(); },
                                          vz::ViE::DevCapability());
}

std::vector<vz::ViE::DevCapability> VideoEngineProxy::getCaptureCapabilities(const vz::ViE::Device& device) const {
    return m_pMeetingClient ? m_pMeetingClient->getCaptureCapabilities(device) : std::vector<vz::ViE::DevCapability>();
}

void VideoEngineProxy::setRenderFormat(vz::ViE::RawFormat::Type format) {
    queue([format](MeetingClient& c) { c.setRenderFormat(format); });
}

// The flag changes here, before the queued work runs, so isVideoCapturingStarted() tells what was
// last requested and not whether the engine succeeded. An empty device counts as a stop.
void VideoEngineProxy::startVideoCapturing(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability) {
    m_bCapturing = !device.empty();
    queue([device, capability](MeetingClient& c) { c.setCaptureDevice(device, capability); });
}

void VideoEngineProxy::startVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height) {
    m_bCapturing = !device.empty();
    if (!m_pMeetingClient) return;
    // Capturing self keeps the proxy alive until the queued work has run, since that work calls
    // back into a member function.
    queue([self = shared_from_this(), device, width, height](MeetingClient&) {
        self->onStartVideoCapturing(device, width, height);
    });
}

// Picks the capability nearest to the requested size and hands it to the client. For 1280x720 the
// span is 2000: 640x480 at 30 fps is 640 + 240 = 880 away and scores 440, while 1280x720 at 15 fps
// scores 0 for size plus 5 for frame rate and wins. With MJPEG preferred, a raw format adds 100 to
// either.
void VideoEngineProxy::onStartVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height) {
    if (!m_pMeetingClient) return;
    vz::ViE::DevCapability choice;
    // This bare size is what the client gets when the device lists no capabilities.
    choice.size = {width, height};
    const std::vector<vz::ViE::DevCapability> capabilities = m_pMeetingClient->getCaptureCapabilities(device);
    if (!capabilities.empty() && width + height == 0) {
        // Nothing to measure a distance against: the device's first capability, unscored.
        choice = capabilities.front();
    } else if (!capabilities.empty()) {
        // Clears the requested size, so that from here on the choice is either a listed capability
        // or a blank one.
        choice = vz::ViE::DevCapability();
        int64_t minimum = std::numeric_limits<int64_t>::max();
        const float span = float(uint32_t(width + height));
        for (const vz::ViE::DevCapability& c : capabilities) {
            const int64_t distance = std::llabs(int64_t(c.size.width) - int64_t(width)) +
                                     std::llabs(int64_t(c.size.height) - int64_t(height));
            // Single precision throughout. A span that wraps to zero gives an infinite or undefined size term: such a
            // score is kept as it is (never below the minimum) instead of being cut to an integer, which is undefined.
            const float sizeTerm = float(distance) / span * kSizeWeight;
            const int64_t penalty = m_bPreferMjpeg && c.rawType != vz::ViE::RawFormat::MJPEG ? kFormatPenalty : 0;
            const float fpsTerm =
                float(std::llabs(int64_t(c.maxFPS) - kReferenceFps)) / float(kReferenceFps) * kFpsWeight;
            // The size term loses its fraction before the penalty is added, while the frame-rate
            // term keeps its own: 440.7 with 5 for frame rate gives 445.
            const float score = std::isfinite(sizeTerm) ? fpsTerm + float(int64_t(sizeTerm) + penalty) : sizeTerm;
            if (Log::enabled(Log::INF)) {
                std::ostringstream text;
                text << "[capture] candidate =" << c.toString() << "p = " << score;
                LOGS(Log::INF, text.str());
            }
            // Written as a negation so that an undefined score is skipped too: every comparison
            // with NaN is false.
            if (!(score < float(minimum))) continue;
            choice = c;
            // Zero can't be beaten, so the search ends. It takes exactly 30 fps, no format penalty
            // and a size term below 1.
            if (score == 0.0f) break;
            // The minimum keeps just the whole part. After 13 fps at the exact size scores 5.67, a
            // later candidate must score below 5, so 14 fps with 5.33 does not replace it.
            minimum = int64_t(score);
        }
    }
    if (Log::enabled(Log::INF)) LOGS(Log::INF, "VideoEngineProxy::onStartVideoCapturing - " + choice.toString());
    m_pMeetingClient->setCaptureDevice(device, choice);
}

// Stopping is the same client call as starting, with an empty device and a blank capability.
void VideoEngineProxy::stopVideoCapturing() {
    m_bCapturing = false;
    queue([](MeetingClient& c) { c.setCaptureDevice(vz::ViE::Device(), vz::ViE::DevCapability()); });
}

bool VideoEngineProxy::isVideoCapturingStarted() const { return m_bCapturing; }

// Only the raw pointer is queued, so the renderer must stay alive until it has been removed again.
void VideoEngineProxy::startVideoRenderer(VideoRenderer* renderer) {
    queue([renderer](MeetingClient& c) { c.setRenderer(renderer); });
}

void VideoEngineProxy::stopVideoRenderer(VideoRenderer* renderer) {
    if (renderer == nullptr) return;
    // The SDK thread hands frames to the renderer until the removal has run there, so the caller, who may destroy
    // the renderer as soon as this returns, waits for it; a stuck SDK thread holds it a few seconds at most.
    const unsigned streamId = renderer->streamId();
    // The closure carries the stream id, read beforehand on the calling thread, and not the
    // pointer. If the limit passes first, a late run still doesn't touch the renderer object. The
    // answer itself is ignored.
    detail::waitEngineWork<bool>(
        m_pMeetingClient,
        [streamId](MeetingClient& c) {
            c.removeRenderer(streamId);
            return true;
        },
        std::min(m_xWaitLimit, kRendererStopLimit), false);
}

// Unlike the overload above, this one returns without waiting, so its return doesn't mean that the
// renderer is no longer in use.
void VideoEngineProxy::stopVideoRenderer(unsigned streamId) {
    queue([streamId](MeetingClient& c) { c.removeRenderer(streamId); });
}

vz::VideoEngine::Statistics VideoEngineProxy::getVideoStatistics() const {
    return waited<vz::VideoEngine::Statistics>([](MeetingClient& c) { return c.getVideoStatistics(); },
                                               vz::VideoEngine::Statistics());
}

ScreenSharingStats VideoEngineProxy::getScreenSharingStatistics() const {
    return waited<ScreenSharingStats>([](MeetingClient& c) { return c.getScreenSharingStatistics(); },
                                      ScreenSharingStats());
}

void VideoEngineProxy::selectPresenter(unsigned sourceType, types::SessionId sessionId) {
    queue([sourceType, sessionId](MeetingClient& c) { c.selectPresenter(sourceType, sessionId); });
}

void VideoEngineProxy::lockVideoPresenter(unsigned sourceType, bool lock) {
    queue([sourceType, lock](MeetingClient& c) { c.lockVideoPresenter(sourceType, lock); });
}

void VideoEngineProxy::update() {
    queue([](MeetingClient& c) { c.updateVideoEngine(); });
}

void VideoEngineProxy::enableSelfView(bool enable) {
    queue([enable](MeetingClient& c) { c.enableSelfView(enable); });
}

void VideoEngineProxy::enableSelfMirroring(bool enable) {
    queue([enable](MeetingClient& c) { c.enableSelfMirroring(enable); });
}

void VideoEngineProxy::selectSourceQuality(unsigned source, vz::VideoEngine::SourceQuality quality) {
    queue([source, quality](MeetingClient& c) { c.selectSourceQuality(source, quality); });
}

// The closure holds its own copy of the map, so the caller may change or destroy the original at
// once.
void VideoEngineProxy::selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>& qualities) {
    queue([qualities](MeetingClient& c) { c.selectSourceQuality(qualities); });
}

void VideoEngineProxy::resetSourcesQuality() {
    queue([](MeetingClient& c) { c.resetSourcesQuality(); });
}

void VideoEngineProxy::suspendFeed(bool suspend) {
    queue([suspend](MeetingClient& c) { c.suspendFeed(suspend); });
}

bool VideoEngineProxy::isStarted() const { return m_pMeetingClient && m_pMeetingClient->isVideoEngineStarted(); }

void VideoEngineProxy::rewindVideoSlots(vz::ViE::RewindDirection direction, unsigned count) {
    queue([direction, count](MeetingClient& c) { c.rewindVideoSlots(direction, count); });
}

// Without an answer the result is 0 and the caller's layout stays as it was. The optional tells
// that case from a real answer of size 0, which does update the layout.
unsigned VideoEngineProxy::presentersStackSize(vz::ViE::ViewLayout& layout) const {
    // The layout travels by value: a late answer must not write into the caller's variable.
    using Answer = std::optional<std::pair<unsigned, vz::ViE::ViewLayout>>;
    const Answer answer = waited<Answer>(
        [layout](MeetingClient& c) mutable {
            const unsigned size = c.presentersStackSize(layout);
            return Answer(std::make_pair(size, layout));
        },
        Answer());
    if (!answer) return 0;
    layout = answer->second;
    return answer->first;
}

// Copied element by element because uint32_t and unsigned need not be the same type, and vectors
// of different types don't convert.
std::vector<unsigned> VideoEngineProxy::presentersStack(int position, unsigned count) const {
    return waited<std::vector<unsigned>>(
        [position, count](MeetingClient& c) {
            const std::vector<uint32_t> stack = c.presentersStack(position, count);
            return std::vector<unsigned>(stack.begin(), stack.end());
        },
        std::vector<unsigned>());
}

// Goes straight to the client, so fetching a frame doesn't wait behind queued work. No client
// gives a null frame.
std::shared_ptr<vz::ViE::Frame> VideoEngineProxy::lockRenderFrame(unsigned streamId) {
    return m_pMeetingClient ? m_pMeetingClient->lockRenderFrame(streamId) : nullptr;
}

void VideoEngineProxy::unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>& frame) {
    if (m_pMeetingClient) m_pMeetingClient->unlockRenderFrame(frame);
}

void VideoEngineProxy::forceCaptureOveruse(bool force) {
    queue([force](MeetingClient& c) { c.forceCaptureOveruse(force); });
}

void VideoEngineProxy::enableRenderOveruse(bool enable) {
    queue([enable](MeetingClient& c) { c.enableRenderOveruse(enable); });
}

void VideoEngineProxy::configureVideoDump(const DumpWriter::Parameters& parameters) {
    if (m_pMeetingClient) m_pMeetingClient->configureVideoDump(parameters);
}

void VideoEngineProxy::setVideoDumpMetadata(const std::string& text) {
    if (m_pMeetingClient) m_pMeetingClient->setVideoDumpMetadata(text);
}

void VideoEngineProxy::startVideoDumpWrite() const {
    if (m_pMeetingClient) m_pMeetingClient->startVideoDumpWrite();
}

void VideoEngineProxy::stopVideoDumpWrite() const {
    if (m_pMeetingClient) m_pMeetingClient->stopVideoDumpWrite();
}

}  // namespace rz
