// The meeting client's operations on the video engine of its VoIP client: remembered settings, presenters pinned by
// source type, and the screen-sharing statistics.
#include "GroupDescriptor.h"
#include "MeetingClient.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_mte/Clock.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <mutex>

namespace {

// The last reading anywhere in the process: its second and the bits it saw.
struct LastBitrateReading {
    // Covers all three values as one unit: a rate is a difference of bits over a difference of
    // seconds, so a second from one reading paired with bits from another would make it
    // meaningless.
    Utils::Mutex lock;
    int64_t second GUARDED_BY(lock) = 0;
    uint64_t receivedBits GUARDED_BY(lock) = 0;
    uint64_t sentBits GUARDED_BY(lock) = 0;
};

// A function-local static is built on the first call, and C++ makes that construction thread-safe,
// so the first reading needs no start-up order between source files.
LastBitrateReading& lastBitrateReading() {
    static LastBitrateReading reading;
    return reading;
}

}  // namespace

// Stores the byte totals in this object and derives both rates from the growth since the previous
// reading, which any other ScreenSharingStats object may have made. The shared reading stays
// locked from the first use of its second to the last store, so two threads can't both measure
// from the same starting point.
void ScreenSharingStats::setBytes(unsigned long long received, unsigned long long sent) {
    receivedBytes = received;
    sentBytes = sent;
    LastBitrateReading& last = lastBitrateReading();
    Utils::LockGuard guard(last.lock);
    // Whole seconds of the media clock.
    const int64_t now = int64_t(vz::MTE::clockMs() / 1000);
    // The difference is taken before the stored second is overwritten; swapping the two lines
    // would make it zero every time.
    const int64_t elapsedUs = (now - last.second) * 1000000;
    last.second = now;
    // The difference is a whole number of seconds in microseconds, so the fallback of 1 is taken
    // just when both readings fall in the same second. It prevents a division by zero and reports
    // the growth as if it took one second.
    const uint64_t seconds =
        elapsedUs >= 1000000 || elapsedUs <= -1000000 ? uint64_t(elapsedUs / 1000000) : uint64_t(1);
    // Bytes become bits before the subtraction, since the stored totals are bits. With 8000 bits
    // stored at second 100 and 6000 bytes received at second 104, the rate is (48000 - 8000) / 4 =
    // 10000 bits per second. The stored total may be replaced only after this line.
    receiveBitrate = (uint64_t(received) * 8 - last.receivedBits) / seconds;
    last.receivedBits = uint64_t(received) * 8;
    sendBitrate = (uint64_t(sent) * 8 - last.sentBits) / seconds;
    last.sentBits = uint64_t(sent) * 8;
}

namespace rz {

namespace {

using ReadLock = Utils::ReadLock;
using WriteLock = Utils::WriteLock;

}  // namespace

// Takes the pointer as an argument so that it serves both the member read under its lock and a
// private copy. The raw result is good only while the caller keeps that lock or that copy.
vz::VideoEngine* MeetingClient::videoEngineOf(const boost::shared_ptr<VoIPClientProxy>& client) const {
    return client ? client->videoEngine() : nullptr;
}

// Engine calls "under V" hold the VoIP-client lock shared; the others hold a copy of the client instead, which keeps
// the engine alive without the lock. Without an engine nothing is called.
#define RZ_UNDER_V(none, ...)                               \
    ReadLock voipLock(m_xVoIPClientMutex);                  \
    vz::VideoEngine* engine = videoEngineOf(m_pVoIPClient); \
    if (!engine) return none;                               \
    __VA_ARGS__
// Both macros declare locals and return from the enclosing function, so each can appear once per
// scope, and whatever follows it is skipped when there is no engine. The statements arrive as
// variadic arguments because the commas in calls and structured bindings would otherwise split
// them.
#define RZ_UNLOCKED(none, ...)                                      \
    const boost::shared_ptr<VoIPClientProxy> client = voipClient(); \
    vz::VideoEngine* engine = videoEngineOf(client);                \
    if (!engine) return none;                                       \
    __VA_ARGS__

// The format is remembered even when false is returned for want of an engine, and
// setCaptureDevice() applies it later. The state lock ends with its block, so it is not held
// during the engine call.
bool MeetingClient::setRenderFormat(vz::ViE::RawFormat::Type format) {
    {
        WriteLock lock(m_xStateMutex);
        m_eRenderFormat = format;
    }
    RZ_UNLOCKED(false, engine->setRenderFormat(format); return true;)
}

void MeetingClient::setCaptureCallback(vz::ViE::CaptureCallback* callback) {
    RZ_UNLOCKED(, engine->setCaptureCallback(callback); engine->update();)
}

// Copies the remembered format under the state lock, then gives it to the engine ahead of the
// device, so an engine that appeared after setRenderFormat() still gets it. Stopping capture comes
// through here too, with a default-constructed device.
bool MeetingClient::setCaptureDevice(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability) {
    vz::ViE::RawFormat::Type format;
    {
        ReadLock lock(m_xStateMutex);
        format = m_eRenderFormat;
    }
    RZ_UNLOCKED(false, engine->setRenderFormat(format); engine->setCaptureDevice(device, capability); return true;)
}

std::vector<vz::ViE::Device> MeetingClient::getCaptureDevices() const {
    RZ_UNDER_V({}, return engine->captureDevices();)
}

vz::ViE::Device MeetingClient::getCaptureDevice() const { RZ_UNDER_V({}, return engine->captureDevice();) }

vz::ViE::DevCapability MeetingClient::getCaptureCapability() const {
    RZ_UNLOCKED({}, return engine->captureCapability();)
}

std::vector<vz::ViE::DevCapability> MeetingClient::getCaptureCapabilities(const vz::ViE::Device& device) const {
    RZ_UNDER_V({}, return engine->captureCapabilities(device);)
}

bool MeetingClient::forceCaptureOveruse(bool force) {
    RZ_UNLOCKED(false, engine->forceCaptureOveruse(force); engine->update(); return true;)
}

bool MeetingClient::enableRenderOveruse(bool enable) {
    RZ_UNLOCKED(false, engine->enableRenderOveruseHandling(enable); engine->update(); return true;)
}

bool MeetingClient::updateVideoEngine() { RZ_UNDER_V(false, engine->update(); return true;) }

void MeetingClient::enableSelfView(bool enable) {
    {
        WriteLock lock(m_xStateMutex);
        m_bSelfView = enable;
    }
    RZ_UNDER_V(, engine->enableSelfView(enable); engine->update();)
}

void MeetingClient::enableSelfMirroring(bool enable) {
    {
        WriteLock lock(m_xStateMutex);
        m_bSelfMirroring = enable;
    }
    RZ_UNDER_V(, engine->enableSelfMirroring(enable);)
}

void MeetingClient::selectSourceQuality(unsigned source, vz::VideoEngine::SourceQuality quality) {
    RZ_UNLOCKED(, engine->selectSourceQuality(source, quality); engine->update();)
}

// Applies the whole batch and then updates the engine once, instead of once per source as repeated
// calls of the other overload would. An empty map leaves before the engine is touched.
void MeetingClient::selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>& qualities) {
    if (qualities.empty()) return;
    RZ_UNLOCKED(, for (const auto& [source, quality]
                       : qualities) engine->selectSourceQuality(source, quality);
                engine->update();)
}

void MeetingClient::resetSourcesQuality() { RZ_UNLOCKED(, engine->resetSourcesQuality(); engine->update();) }

void MeetingClient::rewindVideoSlots(vz::ViE::RewindDirection direction, unsigned count) {
    RZ_UNLOCKED(, engine->rewind(direction, count);)
}

void MeetingClient::suspendFeed(bool suspend) { RZ_UNLOCKED(, engine->suspendFeed(suspend);) }

// The engine receives the caller's layout by reference. Without an engine the result is 0 and the
// layout keeps its value.
uint32_t MeetingClient::presentersStackSize(vz::ViE::ViewLayout& layout) {
    RZ_UNDER_V(0, return engine->presentersStackSize(layout);)
}

std::vector<uint32_t> MeetingClient::presentersStack(int first, unsigned count) {
    RZ_UNDER_V({}, return engine->presentersStack(first, count);)
}

// The inner block releases the VoIP-client lock before the state lock is taken, so the two are not
// nested. Its early return leaves the whole method: without an engine the flag is not remembered,
// unlike the self-view settings.
void MeetingClient::enableExternalCapture(bool enable) {
    { RZ_UNDER_V(, engine->enableExternalCapture(enable, vz::ViE::FrameBuffer()); engine->update();) }
    WriteLock lock(m_xStateMutex);
    m_bExternalCapture = enable;
}

vz::ViE::DevCapability MeetingClient::externalDevCapability() const {
    RZ_UNDER_V({}, return engine->externalDevCapability();)
}

void MeetingClient::setExternalDevCapability(const vz::ViE::DevCapability& capability) {
    RZ_UNLOCKED(, engine->setExternalDevCapability(capability); engine->update();)
}

bool MeetingClient::onExternalCaptureFrame(unsigned char* data, unsigned size, vz::ViE::RawFormat::Type format,
                                           unsigned width, unsigned height) {
    RZ_UNLOCKED(false, return engine->onExternalCaptureFrame(data, size, format, width, height);)
}

// The VoIP-client lock covers just the call, not the time the caller holds the frame. The frame
// goes back through unlockRenderFrame(), which does nothing if the engine has gone by then.
std::shared_ptr<vz::ViE::Frame> MeetingClient::lockRenderFrame(unsigned id) {
    RZ_UNDER_V(nullptr, return engine->lockRenderFrame(id);)
}

void MeetingClient::unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>& frame) {
    RZ_UNDER_V(, engine->unlockRenderFrame(frame);)
}

void MeetingClient::setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary) {
    RZ_UNDER_V(, engine->setViewLayoutFormat(primary, secondary); engine->update();)
}

// The cast keeps the bit pattern of a negative value and extends its sign: -1 arrives as an
// unsigned long with every bit set.
void MeetingClient::setViewLayoutFlags(int flags) {
    RZ_UNDER_V(, engine->setViewLayoutFlags(static_cast<unsigned long>(flags)); engine->update();)
}

bool MeetingClient::isVideoEngineStarted() const { RZ_UNDER_V(false, return engine->isStarted();) }

// The lock is held until isStarted() has answered, because the audio engine is reached through a
// raw pointer. No client or no audio engine counts as not started.
bool MeetingClient::isAudioEngineStarted() const {
    ReadLock lock(m_xVoIPClientMutex);
    vz::AudioEngine* audio = m_pVoIPClient ? m_pVoIPClient->audioEngine() : nullptr;
    return audio && audio->isStarted();
}

vz::ScreenSharingEngine* MeetingClient::screenSharingEngine() {
    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    return client ? client->screenSharingEngine() : nullptr;
}

vz::VideoEngine::Statistics MeetingClient::getVideoStatistics() const { RZ_UNDER_V({}, return engine->statistics();) }

#undef RZ_UNDER_V
#undef RZ_UNLOCKED

// Renderers belong to the video controller and not to the engine, so this fails only when there is
// no controller.
bool MeetingClient::setRenderer(VideoRenderer* renderer) {
    const boost::shared_ptr<VideoController> video = getVideoController();
    if (!video) return false;
    video->setVideoRenderer(renderer);
    return true;
}

void MeetingClient::removeRenderer(unsigned id) {
    if (const boost::shared_ptr<VideoController> video = getVideoController()) video->removeVideoRenderer(id);
}

// Each call moves the process-wide reading through setBytes(), so the rates cover the time since
// the previous call from anywhere, not since this client's own last call.
ScreenSharingStats MeetingClient::getScreenSharingStatistics() {
    ScreenSharingStats stats;
    vz::ScreenSharingEngine::IOStats io;
    if (vz::ScreenSharingEngine* sharing = screenSharingEngine()) io = sharing->ioStats();
    stats.setBytes(io.bytesReceived, io.bytesSent);
    return stats;
}

bool MeetingClient::isQASession() const {
    ReadLock lock(m_xStateMutex);
    return m_pConferenceDescriptor && m_pConferenceDescriptor->isQA();
}

GroupState MeetingClient::getGroupState(types::CallRole role) const {
    ReadLock lock(m_xStateMutex);
    return m_pGroupDescriptor ? m_pGroupDescriptor->getGroupState(role) : GroupState();
}

void MeetingClient::setConferenceMode(const types::ConferenceMode& mode) {
    {
        WriteLock lock(m_xStateMutex);
        m_xConferenceMode = mode;
        // Forcing is meant for this one call: the engine below gets the caller's flag, while the
        // remembered mode has it cleared and can't force again when reused.
        m_xConferenceMode.force = false;
    }
    ReadLock voipLock(m_xVoIPClientMutex);
    vz::VideoEngine* engine = videoEngineOf(m_pVoIPClient);
    if (!engine) return;
    engine->setConferenceMode(mode.layout, mode.recvStreams, mode.discardPrimaryStream, mode.force);
    LOGF(Log::INF, "MeetingClient::setConferenceMode: layout=%d recvStreams=%d discardPrimary=%d", int(mode.layout),
         int(mode.recvStreams), mode.discardPrimaryStream ? 1 : 0);
    engine->update();
}

// Pins a session as presenter for a source type; a default-constructed SessionId removes the pin.
// The order is engine, delegate, then the remembered map. Without an engine it stops at once, with
// no notification and no change to the map.
void MeetingClient::selectPresenter(unsigned sourceType, types::SessionId sessionId) {
    const boost::shared_ptr<VoIPClientProxy> client = voipClient();
    vz::VideoEngine* engine = videoEngineOf(client);
    if (!engine) return;
    {
        ReadLock lock(m_xStateMutex);
        const auto it = m_xSelectedPresenters.find(sourceType);
        const types::SessionId previous = it == m_xSelectedPresenters.end() ? types::SessionId() : it->second;
        engine->selectPresenter(sourceType, sessionId.value());
        LOGS(Log::INF, "MeetingClient::selectPresenter sourceType = " + std::to_string(sourceType) +
                           " selectedPresenter = " + std::to_string(previous.value()) +
                           " sessionId = " + std::to_string(sessionId.value()));
    }
    // Runs between the two state locks, so the delegate is called while this method holds neither.
    // The map still has the previous choice at this moment.
    getVideoNotificationsDelegate()->videoSelectPresenterModeChanged(sourceType, sessionId,
                                                                     sessionId != types::SessionId());
    WriteLock lock(m_xStateMutex);
    // No pin is stored as a missing entry, never as an empty session, which matches the lookup
    // above that reads a missing entry as the default SessionId.
    if (sessionId == types::SessionId())
        m_xSelectedPresenters.erase(sourceType);
    else
        m_xSelectedPresenters[sourceType] = sessionId;
}

// Locking pins whichever session the video controller names as presenter for the type at this
// moment; a later change of presenter does not move the pin. Should it name the default SessionId,
// selectPresenter() treats the call as an unpin. Unlocking needs no controller.
void MeetingClient::lockVideoPresenter(unsigned sourceType, bool lock) {
    if (!lock) {
        selectPresenter(sourceType, types::SessionId());
        return;
    }
    // A session from the pre-lobby has no video controller and so no presenter shown.
    const boost::shared_ptr<VideoController> video = getVideoController();
    if (!video) return;
    LOGS(Log::INF, "MeetingClient::lockVideoPresenter sourceType = " + std::to_string(sourceType) + " lock = 1");
    selectPresenter(sourceType, video->videoPresenter(sourceType));
}

}  // namespace rz
