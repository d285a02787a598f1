#include "cvn_meetingclient/rz/VideoController.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"

#include "cvn_common/Log/Logger.h"

namespace rz {

VideoController::VideoController(const boost::shared_ptr<MeetingClient>& client) : MeetingControllerBase(client) {}

VideoController::~VideoController() = default;

bool VideoController::isVideoEnabled() const {
    Utils::ReadLock lock(m_xMutex);
    return m_bVideoEnabled;
}

bool VideoController::isVideoReceiveAutomated() const {
    Utils::ReadLock lock(m_xMutex);
    return m_bAutoVideoReceive;
}

void VideoController::enableAutoVideoReceive(bool enable) {
    LOGF(Log::INF, "[video_receive] enableAutoVideoReceive=%d", enable);
    bool videoEnabled = false;
    {
        Utils::WriteLock lock(m_xMutex);
        m_bAutoVideoReceive = enable;
        videoEnabled = m_bVideoEnabled;
    }
    if (!enable || !videoEnabled || !meetingClient) return;
    const bool presenter = hasVideoPresenter();
    const bool running = meetingClient->hasVideo();
    if (presenter && !running)
        meetingClient->startVideo();
    else if (!presenter && running)
        meetingClient->stopVideo(false);
}

bool VideoController::hasVideoPresenter() const {
    Utils::ReadLock lock(m_xMutex);
    return !m_xPresenters.empty();
}

void VideoController::enableBlackFrames(bool enable) {
    Utils::WriteLock lock(m_xMutex);
    m_bBlackFrames = enable;
}

bool VideoController::blackFramesEnabled() const {
    Utils::ReadLock lock(m_xMutex);
    return m_bBlackFrames;
}

void VideoController::enableVideo() {
    bool automated = false;
    {
        Utils::WriteLock lock(m_xMutex);
        m_bVideoEnabled = true;
        automated = m_bAutoVideoReceive;
    }
    if (!meetingClient || meetingClient->hasVideo()) return;
    if (automated && !hasVideoPresenter()) return;
    meetingClient->startVideo();
}

bool VideoController::disableVideo(bool force) {
    {
        Utils::WriteLock lock(m_xMutex);
        m_bVideoEnabled = false;
    }
    if (!meetingClient || !meetingClient->hasVideo()) return false;
    return meetingClient->stopVideo(force);
}

// Under automatic receive only a video presenter sends; the others receive what the presenters send.
bool VideoController::startVideo(bool send, bool force) {
    if (!meetingClient) return false;
    const bool automated = isVideoReceiveAutomated();
    if (!send && automated && !meetingClient->isVideoPresenter()) return false;
    return meetingClient->startVideo(automated ? false : send, force);
}

types::SessionId VideoController::videoPresenter(unsigned slot) const {
    Utils::ReadLock lock(m_xMutex);
    auto it = m_xPresenters.find(slot);
    return it == m_xPresenters.end() ? types::SessionId() : it->second;
}

void VideoController::setVideoPresenter(unsigned slot, types::SessionId id) {
    Utils::WriteLock lock(m_xMutex);
    if (id == types::SessionId())
        m_xPresenters.erase(slot);
    else
        m_xPresenters[slot] = id;
}

unsigned VideoController::getVideoSource(types::SessionId id) const {
    Utils::ReadLock lock(m_xMutex);
    auto it = m_xSources.find(id);
    return it == m_xSources.end() ? kNoVideoSource : it->second;
}

void VideoController::setVideoRenderer(VideoRenderer*) {}

void VideoController::removeVideoRenderer(unsigned id) {
    Utils::WriteLock lock(m_xMutex);
    m_xRenderers.erase(id);
}

void VideoController::onVideoFramesAvailable(const std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>>&, unsigned) {}
void VideoController::onVideoStreamingStatusChanged(bool) {}
void VideoController::onVideoPresentersChainUpdated(vz::ViE::ViewLayout, const std::vector<uint32_t>&, unsigned long) {}
void VideoController::onVideoPresentersStackUpdated(vz::ViE::ViewLayout, uint32_t) {}
void VideoController::onVideoRewindingEnded() {}
void VideoController::onVideoOveruseDetected(int) {}
void VideoController::onStartCaptureDeviceFailure(const vz::ViE::Device&, const vz::ViE::DevCapability&, bool) {}

void VideoController::promoteVideoGroup(types::CallRole role, bool enable) {
    auto rt =
        meetingClient ? meetingClient->getRTNotificationsController() : boost::shared_ptr<RTNotificationsController>();
    if (!rt) return;
    const std::string arguments =
        std::string(enable ? "True" : "False") + " " + (role == types::CallRole::Moderator ? "Moderator" : "Speaker");
    rt->sendRTCommand("VIDEO-PROPOSAL-GROUP", arguments,
                      [self = shared_from_this()](uint32_t id, types::RTResponseCodes code, const std::string&) {
                          LOGF(Log::DBG, "[rz][video] VIDEO-PROPOSAL-GROUP answered id=%u code=%d", id,
                               static_cast<int>(code));
                      });
}

void VideoController::rejectVideo() {
    auto rt =
        meetingClient ? meetingClient->getRTNotificationsController() : boost::shared_ptr<RTNotificationsController>();
    if (!rt) return;
    rt->sendRTCommand("VIDEO-REJECT", "",
                      [self = shared_from_this()](uint32_t id, types::RTResponseCodes code, const std::string&) {
                          LOGF(Log::DBG, "[rz][video] VIDEO-REJECT answered id=%u code=%d", id, static_cast<int>(code));
                      });
}

}  // namespace rz
