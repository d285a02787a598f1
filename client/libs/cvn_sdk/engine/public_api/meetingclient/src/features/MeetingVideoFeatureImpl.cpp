/*
 * Forwards a meeting's video controls to the session or to the session's video engine. A call
 * takes a fresh reference to its target, tests it, and then passes the arguments on, so a feature
 * object may be used after the session is gone. Setters then do nothing, and getters return a
 * default value. Where a call is traced, the trace comes before the test, so the log also shows
 * requests that were dropped. Some engine changes are followed by update(), either always or when
 * the caller asks for it.
 */
#include "features/MeetingVideoFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"
#include "cvn_vie/Channel.h"

#include <sstream>
#include <utility>

namespace rz::meeting {

namespace {

// Turns the mode into text for the trace call, as the type prints itself to a stream.
std::string printed(const types::ConferenceMode& mode) {
    std::ostringstream os;
    mode.printOn(os);
    return os.str();
}

}  // namespace

MeetingVideoFeatureImpl::MeetingVideoFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingVideoFeature>(session, std::move(tag)) {}

MeetingVideoFeatureImpl::~MeetingVideoFeatureImpl() = default;

// Hands EngineRef the locked session together with the accessor to use on it. The session may be
// null at this point, so callers must test the returned ref before they use it, and they should
// take a new one for each operation instead of storing it.
EngineRef<VideoEngineProxy> MeetingVideoFeatureImpl::videoEngine() const {
    return EngineRef<VideoEngineProxy>(m_pSession->lockSession(), &MeetingClientSession::videoEngineProxy);
}

// The process's video engine, not the session's: cameras come and go also between meetings.
void MeetingVideoFeatureImpl::onCaptureDevicesNumberChanged() {
    // The shared pointer declared in the condition holds the engine until the notification
    // returns. With no engine instance the event is ignored.
    if (const std::shared_ptr<vz::ViE::Engine> engine = vz::ViE::Engine::instance()) engine->onNewDeviceFound();
}

// Only SendReceive asks the session to send, and any other transmission value passes false. A true
// result means the request reached a session, not that video is already running.
bool MeetingVideoFeatureImpl::start(VideoTransmission transmission, bool force) {
    trace("start", static_cast<int32_t>(transmission), force);
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    s->startVideoCall(transmission == VideoTransmission::SendReceive, force);
    return true;
}

// As with start, true says only that there was a session to ask. It does not tell whether a call
// was active.
bool MeetingVideoFeatureImpl::stop() {
    trace("stop");
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    s->stopVideoCall();
    return true;
}

void MeetingVideoFeatureImpl::enableAutoReceive(bool enable) {
    trace("enableAutoReceive", enable);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->enableAutoVideoReceive(enable);
}

// False can mean either that automatic receiving is off or that there is no session.
bool MeetingVideoFeatureImpl::isAutoReceiveEnabled() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isAutoVideoReceiveEnabled();
}

void MeetingVideoFeatureImpl::setConferenceMode(const types::ConferenceMode& mode) {
    // The mode is converted to text before the session is looked up, so the requested mode is
    // traced even when it cannot be applied.
    trace("setConferenceMode", printed(mode));
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->setConferenceMode(mode);
}

// A default-constructed mode stands in when there is no session, so the result alone does not show
// whether the mode came from a session.
types::ConferenceMode MeetingVideoFeatureImpl::getConferenceMode() {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return types::ConferenceMode();
    return s->getConferenceMode();
}

void MeetingVideoFeatureImpl::setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary) {
    trace("setViewLayoutFormat", primary.toString(), secondary.toString());
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession())
        s->setViewLayoutFormat(primary, secondary);
}

void MeetingVideoFeatureImpl::setViewLayoutFlags(int flags) {
    trace("setViewLayoutFlags", flags);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->setViewLayoutFlags(flags);
}

// The layout is a non-const reference passed through to the session. Without a session it is left
// untouched and the result is 0, so do not rely on its contents in that case.
unsigned MeetingVideoFeatureImpl::presentersStackSize(vz::ViE::ViewLayout& layout) {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return 0;
    return s->presentersStackSize(layout);
}

// Position and count go to the session unchecked by this layer. An empty vector is also the answer
// when the session is gone.
std::vector<unsigned> MeetingVideoFeatureImpl::presentersStack(int position, unsigned count) {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return {};
    return s->presentersStack(position, count);
}

// Splits the signed step into a direction and an unsigned distance. With 3 the session gets (true,
// 3), with -2 it gets (false, 2), and with 0 it gets (false, 0).
void MeetingVideoFeatureImpl::rewindSecondaryStreams(int steps) {
    trace("rewindSecondaryStreams", steps);
    // The negation is done in unsigned arithmetic because negating the smallest int would
    // overflow. With a 32-bit int, -2147483648 becomes 2147483648.
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession())
        s->rewindVideoSlots(steps > 0, steps < 0 ? 0u - static_cast<unsigned>(steps) : static_cast<unsigned>(steps));
}

// Asks the session, not the engine. isVideoEngineStarted below answers for the engine, so the two
// need not agree.
bool MeetingVideoFeatureImpl::isVideoCallActive() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isVideoCallActive();
}

bool MeetingVideoFeatureImpl::isVideoEnabled() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isVideoEnabled();
}

void MeetingVideoFeatureImpl::enableVideo() {
    trace("enableVideo");
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->enableVideo();
}

// The force flag is passed through unchanged; its effect is decided by the session.
void MeetingVideoFeatureImpl::disableVideo(bool force) {
    trace("disableVideo", force);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->disableVideo(force);
}

// Without a session video counts as not allowed, so a caller that gates its controls on this keeps
// them off.
bool MeetingVideoFeatureImpl::isVideoAllowed() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isVideoAllowed();
}

void MeetingVideoFeatureImpl::rejectVideo() {
    trace("rejectVideo");
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->rejectVideo();
}

bool MeetingVideoFeatureImpl::isVideoPresenter() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->isVideoPresenter();
}

// Gives a default-constructed id when there is no session.
types::SessionId MeetingVideoFeatureImpl::getVideoPresenter(unsigned slot) const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return types::SessionId();
    return s->videoPresenter(slot);
}

// 0 is also returned without a session, so it does not prove that the session was asked.
unsigned MeetingVideoFeatureImpl::getVideoSource(types::SessionId id) const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return 0;
    return s->getVideoSource(id);
}

// An empty list may mean that the engine cannot be reached as well as that it reported no devices.
std::vector<vz::ViE::Device> MeetingVideoFeatureImpl::getCaptureDevices() const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return {};
    return e->getCaptureDevices();
}

vz::ViE::Device MeetingVideoFeatureImpl::getCaptureDevice() const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return vz::ViE::Device();
    return e->getCaptureDevice();
}

// Capture is started first and update() follows on the same engine reference. With update false
// the second call is left out, so a caller making several changes can ask for it on the last one
// only.
void MeetingVideoFeatureImpl::startVideoCapturing(const vz::ViE::Device& device,
                                                  const vz::ViE::DevCapability& capability, bool update) {
    trace("startVideoCapturing", device.name, capability.toString(), update);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return;
    e->startVideoCapturing(device, capability);
    if (update) e->update();
}

// Takes a plain width and height in place of a capability, and treats update like the overload
// above.
void MeetingVideoFeatureImpl::startVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height,
                                                  bool update) {
    trace("startVideoCapturing", device.name, width, height, update);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return;
    e->startVideoCapturing(device, width, height);
    if (update) e->update();
}

// The same update switch applies to stopping: true calls update() after the capture was told to
// stop.
void MeetingVideoFeatureImpl::stopVideoCapturing(bool update) {
    trace("stopVideoCapturing", update);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return;
    e->stopVideoCapturing();
    if (update) e->update();
}

bool MeetingVideoFeatureImpl::isVideoCapturingStarted() const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return false;
    return e->isVideoCapturingStarted();
}

// A default-constructed capability is returned when the engine cannot be reached.
vz::ViE::DevCapability MeetingVideoFeatureImpl::getCaptureCapability() const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return vz::ViE::DevCapability();
    return e->getCaptureCapability();
}

// The device is chosen by the caller and need not be the one now capturing.
std::vector<vz::ViE::DevCapability> MeetingVideoFeatureImpl::getCaptureCapabilities(
    const vz::ViE::Device& device) const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return {};
    return e->getCaptureCapabilities(device);
}

// The renderer travels as a raw pointer and is not deleted here, so its lifetime stays the
// caller's concern. This overload pair, start and stop by pointer, writes no trace.
void MeetingVideoFeatureImpl::startVideoRenderer(VideoRenderer* renderer) {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->startVideoRenderer(renderer);
}

void MeetingVideoFeatureImpl::stopVideoRenderer(VideoRenderer* renderer) {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->stopVideoRenderer(renderer);
}

// Stops by stream id for callers that do not hold the renderer object, and unlike the pointer
// overload it is traced.
void MeetingVideoFeatureImpl::stopVideoRenderer(unsigned streamId) {
    trace("stopVideoRenderer", streamId);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->stopVideoRenderer(streamId);
}

// Returns the statistics by value, default-constructed if there is no engine to ask.
vz::VideoEngine::Statistics MeetingVideoFeatureImpl::getVideoStatistics() const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return vz::VideoEngine::Statistics();
    return e->getVideoStatistics();
}

void MeetingVideoFeatureImpl::forceCaptureOveruse(bool force) {
    trace("forceCaptureOveruse", force);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->forceCaptureOveruse(force);
}

void MeetingVideoFeatureImpl::enableRenderOveruse(bool enable) {
    trace("enableRenderOveruse", enable);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->enableRenderOveruse(enable);
}

ScreenSharingStats MeetingVideoFeatureImpl::getScreenSharingStatistics() const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return ScreenSharingStats();
    return e->getScreenSharingStatistics();
}

// The choice goes to the engine, while getVideoPresenter reads the slot back from the session.
void MeetingVideoFeatureImpl::selectVideoPresenter(unsigned slot, types::SessionId id) {
    trace("selectVideoPresenter", slot, id);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->selectPresenter(slot, id);
}

// Locking and unlocking share one engine call that differs only in its flag, true here and false
// in unlockVideoPresenter.
void MeetingVideoFeatureImpl::lockVideoPresenter(unsigned slot) {
    trace("lockVideoPresenter", slot);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->lockVideoPresenter(slot, true);
}

void MeetingVideoFeatureImpl::unlockVideoPresenter(unsigned slot) {
    trace("unlockVideoPresenter", slot);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->lockVideoPresenter(slot, false);
}

void MeetingVideoFeatureImpl::enableSelfView(bool enable) {
    trace("enableSelfView", enable);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->enableSelfView(enable);
}

void MeetingVideoFeatureImpl::enableSelfMirroring(bool enable) {
    trace("enableSelfMirroring", enable);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->enableSelfMirroring(enable);
}

// The enum is cast to an integer so that the trace shows its numeric value.
void MeetingVideoFeatureImpl::selectSourceQuality(unsigned source, vz::VideoEngine::SourceQuality quality) {
    trace("selectSourceQuality", source, static_cast<int32_t>(quality));
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->selectSourceQuality(source, quality);
}

// Passes the whole map in one engine call. The trace holds just the number of entries, so a map
// with three sources is logged as 3 without their ids or qualities.
void MeetingVideoFeatureImpl::selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>& qualities) {
    trace("selectSourceQuality", qualities.size());
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->selectSourceQuality(qualities);
}

void MeetingVideoFeatureImpl::resetSourcesQuality() {
    trace("resetSourcesQuality");
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->resetSourcesQuality();
}

// External capture is handled by the session, not the engine: this switch, the capability below
// and the incoming frames all go through lockSession().
void MeetingVideoFeatureImpl::enableExternalCapture(bool enable) {
    trace("enableExternalCapture", enable);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->enableExternalCapture(enable);
}

void MeetingVideoFeatureImpl::setExternalDevCapability(const vz::ViE::DevCapability& capability) {
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession())
        s->setExternalDevCapability(capability);
}

// A default-constructed capability is returned if the session is gone, even if one was set
// earlier.
vz::ViE::DevCapability MeetingVideoFeatureImpl::externalDevCapability() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return vz::ViE::DevCapability();
    return s->externalDevCapability();
}

// The format must be set before update() is called. There is no update parameter here, so a caller
// cannot put off the second step.
void MeetingVideoFeatureImpl::setRenderFormat(vz::ViE::RawFormat::Type format) {
    trace("setRenderFormat", static_cast<int32_t>(format));
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return;
    e->setRenderFormat(format);
    e->update();
}

// Entry point for frames supplied by the caller, left untraced. The buffer is passed on as a raw
// pointer with its size and is not freed here. False means either that no session was there or
// that the session itself returned false.
bool MeetingVideoFeatureImpl::handleExternalCaptureFrame(unsigned char* data, unsigned int size,
                                                         vz::ViE::RawFormat::Type format, unsigned int width,
                                                         unsigned int height) {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return false;
    return s->onExternalCaptureFrame(data, size, format, width, height);
}

void MeetingVideoFeatureImpl::promoteVideoGroup(types::CallRole role, bool enable) {
    trace("promoteVideoGroup", static_cast<int32_t>(role), enable);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->promoteVideoGroup(role, enable);
}

void MeetingVideoFeatureImpl::enableBlackFrames(bool enable) {
    trace("enableBlackFrames", enable);
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->enableBlackFrames(enable);
}

// The exception among the yes-or-no getters here: without a session it answers true, where the
// others answer false. Keep this in mind before folding them into one helper.
bool MeetingVideoFeatureImpl::blackFramesEnabled() const {
    const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession();
    if (!s) return true;
    return s->blackFramesEnabled();
}

bool MeetingVideoFeatureImpl::isVideoEngineStarted() const {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return false;
    return e->isStarted();
}

// Gives null when the engine cannot be reached, so test the result before reading the frame. A
// frame obtained here is meant to go back through unlockRenderFrame.
std::shared_ptr<vz::ViE::Frame> MeetingVideoFeatureImpl::lockRenderFrame(unsigned streamId) {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return nullptr;
    return e->lockRenderFrame(streamId);
}

// If the engine went away between the two calls, the unlock is skipped and the caller's shared
// pointer still releases its own share of the frame.
void MeetingVideoFeatureImpl::unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>& frame) {
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->unlockRenderFrame(frame);
}

// One method serves both directions through its flag, and update() follows each time, after the
// new state has been set.
void MeetingVideoFeatureImpl::suspendFeed(bool suspend) {
    trace("suspendFeed");
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (!e) return;
    e->suspendFeed(suspend);
    e->update();
}

// The handler is passed to the session as a raw pointer and is not deleted here, so ownership does
// not move to this class.
void MeetingVideoFeatureImpl::setCaptureHandler(VideoProcessing::CaptureHandlerAbstract* handler) {
    if (const boost::shared_ptr<MeetingClientSession> s = m_pSession->lockSession()) s->setCaptureHandler(handler);
}

void MeetingVideoFeatureImpl::configureVideoDump(const DumpWriter::Parameters& parameters) {
    trace("configureVideoDump");
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->configureVideoDump(parameters);
}

// Uses the same engine call as configureVideoDump, with a parameter set built from the folder. It
// therefore submits a complete set of parameters, not a change to a single field.
void MeetingVideoFeatureImpl::setVideoDumpLocation(const std::string& folder) {
    trace("setVideoDumpLocation", folder);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->configureVideoDump(DumpWriter::Parameters{folder, std::string()});
}

// Metadata has its own engine call and does not pass through the dump parameters.
void MeetingVideoFeatureImpl::setVideoDumpMetadata(const std::string& text) {
    trace("setVideoDumpMetadata", text);
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->setVideoDumpMetadata(text);
}

// Can be const because the change happens in the engine, not in this object. Returns no result, so
// a missing engine goes unnoticed by the caller.
void MeetingVideoFeatureImpl::startVideoDump() const {
    trace("startVideoDump");
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->startVideoDumpWrite();
}

// Looks the engine up anew, so it does not depend on the reference used when the dump was started.
void MeetingVideoFeatureImpl::stopVideoDump() const {
    trace("stopVideoDump");
    const EngineRef<VideoEngineProxy> e = videoEngine();
    if (e) e->stopVideoDumpWrite();
}

}  // namespace rz::meeting
