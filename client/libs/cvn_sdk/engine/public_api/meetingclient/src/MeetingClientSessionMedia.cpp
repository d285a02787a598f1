// The session's audio, video, layout, screen-sharing, whiteboard and remote-control operations.
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VideoEngineProxy.h"
#include "cvn_voip/ScreenSharingEngine.h"

namespace rz {

namespace {

constexpr unsigned kVideoMedia = 4;

boost::shared_ptr<MeetingAttendee> ownAttendee(const MeetingClient& client) {
    const boost::shared_ptr<AttendeesManager> store = client.getAttendeesManager();
    return store ? store->getAttendee(client.getClientId()) : nullptr;
}

// Runs the call on the client's video controller; nothing without one.
template <class Call>
std::function<void(MeetingClient&)> onVideo(Call call) {
    return [call = std::move(call)](MeetingClient& client) {
        if (const boost::shared_ptr<VideoController> video = client.getVideoController()) call(*video);
    };
}

template <class Call>
std::function<void(MeetingClient&)> onSharing(Call call) {
    return [call = std::move(call)](MeetingClient& client) {
        if (const boost::shared_ptr<ScreenSharingController> sharing = client.getScreenSharingController())
            call(*sharing);
    };
}

// A video-controller flag read on the SDK thread; false without a controller.
template <class Read>
std::function<bool(MeetingClient&)> videoFlag(Read read) {
    return [read = std::move(read)](MeetingClient& client) {
        const boost::shared_ptr<VideoController> video = client.getVideoController();
        return video && read(*video);
    };
}

}  // namespace

// --- audio, video and layout --------------------------------------------------------------------------------------

types::ConferenceMode MeetingClientSession::getConferenceMode() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getConferenceMode");
    return client ? client->conferenceMode() : types::ConferenceMode();
}

void MeetingClientSession::setConferenceMode(const types::ConferenceMode& mode) {
    if (!configuredClient("setConferenceMode")) return;
    waitForVoid(clientWork<bool>([mode](MeetingClient& client) {
        client.setConferenceMode(mode);
        return true;
    }));
}

void MeetingClientSession::setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary) {
    if (!configuredClient("setViewLayoutFormat")) return;
    dispatchWithClient([primary, secondary](MeetingClient& client) { client.setViewLayoutFormat(primary, secondary); });
}

void MeetingClientSession::setViewLayoutFlags(int flags) {
    if (!configuredClient("setViewLayoutFlags")) return;
    dispatchWithClient([flags](MeetingClient& client) { client.setViewLayoutFlags(flags); });
}

void MeetingClientSession::rewindVideoSlots(bool forward, unsigned count) {
    if (const boost::shared_ptr<VideoEngineProxy> video = videoEngineProxy())
        video->rewindVideoSlots(forward ? vz::ViE::RD_Forward : vz::ViE::RD_Backward, count);
}

unsigned MeetingClientSession::presentersStackSize(vz::ViE::ViewLayout& layout) {
    const boost::shared_ptr<VideoEngineProxy> video = videoEngineProxy();
    return video ? video->presentersStackSize(layout) : 0;
}

std::vector<unsigned> MeetingClientSession::presentersStack(int position, unsigned count) {
    const boost::shared_ptr<VideoEngineProxy> video = videoEngineProxy();
    return video ? video->presentersStack(position, count) : std::vector<unsigned>();
}

void MeetingClientSession::startAudioCall() {
    if (!configuredClient("startAudioCall")) return;
    dispatchWithClient([](MeetingClient& client) { client.startAudio(); });
}

void MeetingClientSession::stopAudioCall() {
    if (!configuredClient("stopAudioCall")) return;
    dispatchWithClient([](MeetingClient& client) {
        client.stopAudio();
        if (const boost::shared_ptr<MeetingAttendee> own = ownAttendee(client))
            own->setActiveSpeakerState(ActiveSpeakerState::Idle);
    });
}

void MeetingClientSession::toggleClientMute() {
    if (!configuredClient("toggleClientMute")) return;
    dispatchWithClient([](MeetingClient& client) { client.toggleMute(); });
}

void MeetingClientSession::sendDTMFCommand(const std::string& digits) {
    if (!configuredClient("sendDTMFCommand")) return;
    dispatchWithClient([digits](MeetingClient& client) { client.sendDTMFCommand(digits); });
}

void MeetingClientSession::enableAutoVideoReceive(bool enable) {
    if (!configuredClient("enableAutoVideoReceive")) return;
    dispatchWithClient(onVideo([enable](VideoController& video) { video.enableAutoVideoReceive(enable); }));
}

bool MeetingClientSession::isAutoVideoReceiveEnabled() const {
    if (!configuredClient("isAutoVideoReceiveEnabled")) return false;
    return waitFor(clientWork(videoFlag([](VideoController& video) { return video.isVideoReceiveAutomated(); })));
}

void MeetingClientSession::startVideoCall(bool presenter, bool force) {
    if (!configuredClient("startVideoCall")) return;
    dispatchWithClient(onVideo([presenter, force](VideoController& video) { video.startVideo(presenter, force); }));
}

void MeetingClientSession::stopVideoCall() {
    if (!configuredClient("stopVideoCall")) return;
    dispatchWithClient([](MeetingClient& client) { client.stopVideo(false); });
}

bool MeetingClientSession::isVideoCallActive() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("isVideoCallActive");
    return client && (client->getClientMedias() & kVideoMedia) != 0;
}

bool MeetingClientSession::isVideoEnabled() const {
    if (!configuredClient("isVideoEnabled")) return false;
    return waitFor(clientWork(videoFlag([](VideoController& video) { return video.isVideoEnabled(); })));
}

void MeetingClientSession::enableVideo() {
    if (!configuredClient("enableVideo")) return;
    dispatchWithClient(onVideo([](VideoController& video) { video.enableVideo(); }));
}

void MeetingClientSession::disableVideo(bool force) {
    if (!configuredClient("disableVideo")) return;
    dispatchWithClient(onVideo([force](VideoController& video) { video.disableVideo(force); }));
}

bool MeetingClientSession::isVideoPresenter() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("isVideoPresenter");
    return client && client->isVideoPresenter();
}

void MeetingClientSession::promoteVideoGroup(types::CallRole role, bool enable) {
    if (!configuredClient("promoteVideoGroup")) return;
    dispatchWithClient(onVideo([role, enable](VideoController& video) { video.promoteVideoGroup(role, enable); }));
}

void MeetingClientSession::enableBlackFrames(bool enable) {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client || !client->getVideoController()) return;
    dispatchWithClient(onVideo([enable](VideoController& video) { video.enableBlackFrames(enable); }));
}

bool MeetingClientSession::blackFramesEnabled() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client || !client->getVideoController()) return false;
    return waitFor(clientWork(videoFlag([](VideoController& video) { return video.blackFramesEnabled(); })));
}

bool MeetingClientSession::isVideoAllowed() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client) return false;
    const boost::shared_ptr<MeetingAttendee> own = ownAttendee(*client);
    return own && own->isVideoAllowed();
}

types::SessionId MeetingClientSession::videoPresenter(unsigned slot) const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("videoPresenter");
    if (!client) return types::SessionId();
    const boost::shared_ptr<VideoController> video = client->getVideoController();
    return video ? video->videoPresenter(slot) : types::SessionId();
}

void MeetingClientSession::rejectVideo() {
    if (!configuredClient("rejectVideo")) return;
    dispatchWithClient(onVideo([](VideoController& video) { video.rejectVideo(); }));
}

// --- screen sharing, whiteboard and remote control ----------------------------------------------------------------

void MeetingClientSession::setScreenSharingMode() {
    dispatchWithClient([](MeetingClient& client) { client.setScreenSharingMode(); });
}

void MeetingClientSession::setWhiteboardSharingMode() {
    dispatchWithClient([](MeetingClient& client) { client.setWhiteboardSharingMode(); });
}

bool MeetingClientSession::isScreenSharingMode() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client && client->isScreenSharingMode();
}

bool MeetingClientSession::isWhiteboardSharingMode() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client && client->isWhiteboardSharingMode();
}

void MeetingClientSession::setWhiteboardSize(int width, int height) {
    dispatchWithClient([width, height](MeetingClient& client) { client.setWhiteboardSize(width, height); });
}

void MeetingClientSession::setRemoteWhiteboardAllowed(bool allowed) {
    dispatchWithClient([allowed](MeetingClient& client) { client.setRemoteWhiteboardAllowed(allowed); });
}

bool MeetingClientSession::isWhiteboardAllowed() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client && client->isWhiteboardAllowed();
}

void MeetingClientSession::requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) {
    dispatchWork([this, id, action] { onRequestWhiteboardAction(id, action); });
}

void MeetingClientSession::requestPainter(unsigned painterId) {
    dispatchWithClient([painterId](MeetingClient& client) {
        if (vz::ScreenSharingEngine* engine = client.screenSharingEngine()) engine->requestPainter(painterId);
    });
}

RefObj::Ptr<WhiteBoard::Painter> MeetingClientSession::getWhiteboardPainter() {
    return waitFor(clientWork<RefObj::Ptr<WhiteBoard::Painter>>([](MeetingClient& client) {
        const boost::shared_ptr<ScreenSharingController> sharing = client.getScreenSharingController();
        return sharing ? sharing->currentPainter() : RefObj::Ptr<WhiteBoard::Painter>();
    }));
}

void MeetingClientSession::startScreenSharing(bool force) {
    dispatchWork([this, force] { onStartScreenSharing(force); });
}

void MeetingClientSession::enableScreenSharing() {
    dispatchWork([this] { onEnableScreenSharing(); });
}

void MeetingClientSession::disableScreenSharing() {
    dispatchWork([this] { onDisableScreenSharing(); });
}

void MeetingClientSession::stopScreenSharing() {
    if (!configuredClient("stopScreenSharing")) return;
    dispatchWithClient([](MeetingClient& client) { client.stopScreenSharing(); });
}

void MeetingClientSession::toggleScreenSharingPause() {
    if (!configuredClient("toggleScreenSharingPause")) return;
    dispatchWithClient(onSharing([](ScreenSharingController& sharing) { sharing.togglePaused(); }));
}

void MeetingClientSession::toggleScreenSharingSuspended() {
    if (!configuredClient("toggleScreenSharingSuspended")) return;
    dispatchWithClient(onSharing([](ScreenSharingController& sharing) { sharing.toggleSuspended(); }));
}

void MeetingClientSession::promoteAsPresenter(types::SessionId id, bool takeControl) {
    if (!configuredClient("promoteAsPresenter")) return;
    dispatchWithClient(onSharing(
        [id, takeControl](ScreenSharingController& sharing) { sharing.promoteAsPresenter(id, takeControl); }));
}

void MeetingClientSession::initiateTakeBackSequence() {
    if (!configuredClient("initiateTakeBackSequence")) return;
    dispatchWithClient(onSharing([](ScreenSharingController& sharing) { sharing.initiateTakeBackSequence(); }));
}

void MeetingClientSession::cancelBroadcastPromotion() {
    if (!configuredClient("cancelBroadcastPromotion")) return;
    dispatchWithClient(onSharing([](ScreenSharingController& sharing) { sharing.cancelBroadcastPromotion(); }));
}

void MeetingClientSession::stopBroadcastPromotion() {
    if (!configuredClient("stopBroadcastPromotion")) return;
    dispatchWithClient(onSharing([](ScreenSharingController& sharing) { sharing.stopBroadcastPromotion(); }));
}

void MeetingClientSession::stopPresenter() {
    if (!configuredClient("stopPresenter")) return;
    dispatchWithClient(onSharing([](ScreenSharingController& sharing) { sharing.stopPresenter(); }));
}

void MeetingClientSession::directorRequest(types::SessionId id) {
    dispatchWork([this, id] { onDirectorRequest(id); });
}

void MeetingClientSession::directorPromote(types::SessionId id) {
    dispatchWork([this, id] { onDirectorPromote(id); });
}

void MeetingClientSession::directorPromoteStatus(types::SessionId id, unsigned status) {
    dispatchWork([this, id, status] { onDirectorPromoteStatus(id, status); });
}

void MeetingClientSession::directorCancelRemoteControl(types::SessionId id) {
    if (!configuredClient("directorCancelRemoteControl")) return;
    dispatchWithClient([id](MeetingClient& client) { client.directorCancelRemoteControl(id); });
}

void MeetingClientSession::directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode,
                                                bool keyDown, bool autorepeat, unsigned modifiers) {
    dispatchWork([this, id, characters, keyCode, keyDown, autorepeat, modifiers] {
        onDirectorKeyboardData(id, characters, keyCode, keyDown, autorepeat, modifiers);
    });
}

void MeetingClientSession::directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y,
                                             unsigned modifiers) {
    dispatchWork([this, id, type, button, clicks, x, y, modifiers] {
        onDirectorMouseData(id, type, button, clicks, x, y, modifiers);
    });
}

void MeetingClientSession::directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers) {
    dispatchWork([this, id, deltaX, deltaY, modifiers] { onDirectorScrollWheelData(id, deltaX, deltaY, modifiers); });
}

void MeetingClientSession::directorClipboardData(types::SessionId id) {
    dispatchWork([this, id] { onDirectorClipboardData(id); });
}

void MeetingClientSession::presenterTakeControl(types::SessionId id) {
    dispatchWork([this, id] { onPresenterTakeControl(id); });
}

void MeetingClientSession::presenterReleaseControl(types::SessionId id) {
    dispatchWork([this, id] { onPresenterReleaseControl(id); });
}

// The posted halves run while their unit holds the session.

void MeetingClientSession::onStartScreenSharing(bool force) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->startScreenSharing(force);
}

void MeetingClientSession::onEnableScreenSharing() {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client) return;
    if (const boost::shared_ptr<ScreenSharingController> sharing = client->getScreenSharingController())
        sharing->enableScreenSharing();
}

void MeetingClientSession::onDisableScreenSharing() {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    if (!client) return;
    if (const boost::shared_ptr<ScreenSharingController> sharing = client->getScreenSharingController())
        sharing->disableScreenSharing();
}

void MeetingClientSession::onRequestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->requestWhiteboardAction(id, action);
}

void MeetingClientSession::onDirectorRequest(types::SessionId id) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->directorRequest(id);
}

void MeetingClientSession::onDirectorPromote(types::SessionId id) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->directorPromote(id);
}

void MeetingClientSession::onDirectorPromoteStatus(types::SessionId id, unsigned status) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->directorPromoteStatus(id, status);
}

void MeetingClientSession::onDirectorKeyboardData(types::SessionId id, const std::string& characters, int keyCode,
                                                  bool keyDown, bool autorepeat, unsigned modifiers) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient())
        client->directorKeyboardData(id, characters, keyCode, keyDown, autorepeat, modifiers);
}

void MeetingClientSession::onDirectorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y,
                                               unsigned modifiers) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient())
        client->directorMouseData(id, type, button, clicks, x, y, modifiers);
}

void MeetingClientSession::onDirectorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient())
        client->directorScrollWheelData(id, deltaX, deltaY, modifiers);
}

void MeetingClientSession::onDirectorClipboardData(types::SessionId id) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->directorClibpoardData(id);
}

void MeetingClientSession::onPresenterTakeControl(types::SessionId id) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->presenterTakeControl(id);
}

void MeetingClientSession::onPresenterReleaseControl(types::SessionId id) {
    if (const boost::shared_ptr<MeetingClient> client = meetingClient()) client->presenterReleaseControl(id);
}

}  // namespace rz
