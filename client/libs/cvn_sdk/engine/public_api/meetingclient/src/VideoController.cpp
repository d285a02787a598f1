#include "cvn_meetingclient/rz/VideoController.h"

#include "BasicHandlerSupport.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"

#include <algorithm>

namespace rz {

namespace {

constexpr unsigned kReceiveSlots = 25;
// Any conference room.
constexpr int kAnyRoom = -2;

template <class F>
void tell(const boost::shared_ptr<MeetingClient>& client, F f) {
    if (!client) return;
    if (IVideoNotificationsDelegate* delegate = client->getVideoNotificationsDelegate()) f(*delegate);
}

}  // namespace

VideoController::VideoController(const boost::shared_ptr<MeetingClient>& client) : MeetingControllerBase(client) {}

VideoController::~VideoController() {
    LOGF(Log::EVT, "VideoController::~VideoController - %p", static_cast<void*>(this));
}

void VideoController::checkThread() const {
    if (meetingClient && meetingClient->ioService()) CVN_DCHECK_IO_THREAD(*meetingClient->ioService());
}

// --- switches -------------------------------------------------------------------------------------------------------

bool VideoController::isVideoEnabled() const {
    checkThread();
    Utils::ReadLock lock(m_stateLock);
    return m_videoEnabled;
}

bool VideoController::setVideoEnabled(bool enabled) {
    checkThread();
    {
        Utils::WriteLock lock(m_stateLock);
        if (m_videoEnabled == enabled) return false;
        m_videoEnabled = enabled;
    }
    tell(meetingClient, [enabled](IVideoNotificationsDelegate& d) { enabled ? d.videoEnabled() : d.videoDisabled(); });
    return true;
}

bool VideoController::isVideoReceiveAutomated() const {
    checkThread();
    return m_autoReceive;
}

void VideoController::enableAutoVideoReceive(bool enable) {
    checkThread();
    m_autoReceive = enable;
    LOGF(Log::INF, "[video_receive] enableAutoVideoReceive=%d", enable ? 1 : 0);
    if (!enable || !isVideoEnabled() || !meetingClient) return;
    const bool presenters = presentersIn(kAnyRoom);
    const bool receiving = meetingClient->hasVideo();
    if (presenters && !receiving)
        meetingClient->startVideo(false, true);
    else if (!presenters && receiving)
        meetingClient->stopVideo(false);
}

void VideoController::enableBlackFrames(bool enable) {
    checkThread();
    Utils::WriteLock lock(m_stateLock);
    m_blackFrames.exchange(enable);
}

bool VideoController::blackFramesEnabled() const {
    checkThread();
    Utils::ReadLock lock(m_stateLock);
    return m_blackFrames.load();
}

bool VideoController::startVideo(bool presenter, bool force) {
    checkThread();
    if (!meetingClient) return false;
    if (presenter) {
        meetingClient->startVideo(true, force);
        return true;
    }
    if (meetingClient->isVideoPresenter() || !m_autoReceive) {
        meetingClient->startVideo(false, force);
        return true;
    }
    return false;
}

bool VideoController::enableVideo() {
    checkThread();
    if (meetingClient && !meetingClient->hasVideo() && (!m_autoReceive || presentersIn(kAnyRoom)))
        meetingClient->startVideo();
    return setVideoEnabled(true);
}

bool VideoController::disableVideo(bool demote) {
    checkThread();
    if (setVideoEnabled(false) && meetingClient && meetingClient->hasVideo()) return meetingClient->stopVideo(demote);
    return false;
}

// --- presenters and renderers ---------------------------------------------------------------------------------------

bool VideoController::hasVideoPresenter(const std::vector<types::SessionId>& excluded, int room) const {
    checkThread();
    const boost::shared_ptr<AttendeesManager> store =
        meetingClient ? meetingClient->getAttendeesManager() : boost::shared_ptr<AttendeesManager>();
    if (!store) return false;
    types::AttendeeQueryParams params;
    params.room = room;
    params.includeModeratorConsole = true;
    params.includeBroadcasters = true;
    params.includePrivateAsd = true;
    bool found = false;
    store->queryAbstractAttendees(
        [&](const boost::shared_ptr<IMeetingAttendeePrivate>& attendee) {
            if (!attendee || !attendee->isVideoPresenter() || !attendee->isInRoom(room)) return true;
            if (std::find(excluded.begin(), excluded.end(), attendee->getId()) != excluded.end()) return true;
            found = true;
            return false;
        },
        params);
    return found;
}

types::SessionId VideoController::videoPresenter(unsigned streamId) const {
    checkThread();
    Utils::ReadLock lock(m_presentersLock);
    const auto it = m_presenters.find(streamId);
    return it == m_presenters.end() ? types::EMPTY_SESSION_ID : it->second;
}

void VideoController::setVideoPresenter(unsigned streamId, types::SessionId id) {
    checkThread();
    Utils::WriteLock lock(m_presentersLock);
    m_presenters[streamId] = id;
}

void VideoController::onVideoPresenterChanged(unsigned streamId, types::SessionId owner, bool blackScreen) {
    setVideoPresenter(streamId, owner);
    tell(meetingClient, [&](IVideoNotificationsDelegate& d) { d.videoPresenterChanged(streamId, owner, blackScreen); });
}

unsigned VideoController::getVideoSource(types::SessionId id) const {
    Utils::ReadLock lock(m_targetsLock);
    const auto it = m_sources.find(id);
    return it == m_sources.end() || it->second.empty() ? kNoVideoSource : *it->second.begin();
}

void VideoController::setVideoRenderer(VideoRenderer* renderer) {
    checkThread();
    if (!renderer) return;
    Utils::WriteLock lock(m_targetsLock);
    m_targets[renderer->streamId()].renderer = renderer;
}

void VideoController::removeVideoRenderer(unsigned streamId) {
    checkThread();
    Utils::WriteLock lock(m_targetsLock);
    m_targets.erase(streamId);
    if (!m_targets.empty()) return;
    m_presentingMask = 0;
    tell(meetingClient, [](IVideoNotificationsDelegate& d) { d.videoPresentingChanged(0); });
}

void VideoController::handleTargetChanges(unsigned mask,
                                          const std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>>& frames) {
    checkThread();
    Utils::WriteLock lock(m_targetsLock);
    if (mask != m_presentingMask) {
        for (unsigned stream = 0; stream < kReceiveSlots; ++stream) {
            if (mask & (1u << stream)) continue;
            const auto it = m_targets.find(stream);
            if (it == m_targets.end()) continue;
            m_sources[it->second.owner].erase(stream);
            if (!it->second.renderer) m_targets.erase(it);
        }
        tell(meetingClient, [mask](IVideoNotificationsDelegate& d) { d.videoPresentingChanged(mask); });
        m_presentingMask = mask;
    }
    bool reported = false;
    for (const auto& [stream, frame] : frames) {
        if (!frame) continue;
        const types::SessionId owner(frame->ownerID());
        const bool black = frame->isBSFrame();
        auto it = m_targets.find(stream);
        if (it == m_targets.end()) {
            m_targets.emplace(stream, VideoTargetContext{nullptr, owner, black});
            m_sources[owner].insert(stream);
        } else if (it->second.owner != owner) {
            const auto old = m_sources.find(it->second.owner);
            if (old != m_sources.end()) {
                old->second.erase(stream);
                if (old->second.empty()) m_sources.erase(old);
            }
            it->second.owner = owner;
            m_sources[owner].insert(stream);
            it->second.blackScreen = black;
        } else if (it->second.blackScreen != black) {
            it->second.blackScreen = black;
        } else {
            continue;
        }
        onVideoPresenterChanged(stream, owner, black);
        reported = true;
    }
    if (!reported) return;
    std::map<unsigned, types::SessionId> presenters;
    {
        Utils::ReadLock presentersLock(m_presentersLock);
        presenters = m_presenters;
    }
    tell(meetingClient, [&](IVideoNotificationsDelegate& d) { d.videoPresentersChanged(presenters); });
}

// --- agent ----------------------------------------------------------------------------------------------------------

void VideoController::onVideoFramesAvailable(const std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>>& frames,
                                             unsigned mask) {
    checkThread();
    handleTargetChanges(mask, frames);
    const bool blackFrames = m_blackFrames.load();
    Utils::ReadLock lock(m_targetsLock);
    for (const auto& [stream, frame] : frames) {
        const auto it = m_targets.find(stream);
        if (!frame || it == m_targets.end() || !it->second.renderer) continue;
        if (blackFrames || !frame->isBSFrame()) it->second.renderer->onFrameAvailable(frame);
    }
}

void VideoController::onVideoStreamingStatusChanged(bool streaming) {
    checkThread();
    tell(meetingClient, [streaming](IVideoNotificationsDelegate& d) { d.videoStreamingStatusChanged(streaming); });
}

void VideoController::onVideoPresentersChainUpdated(vz::ViE::ViewLayout layout, const std::vector<uint32_t>& chain,
                                                    unsigned long stackSize) {
    checkThread();
    const std::vector<unsigned int> shown(chain.begin(), chain.end());
    tell(meetingClient,
         [&](IVideoNotificationsDelegate& d) { d.videoPresentersChainUpdated2(layout, shown, stackSize); });
    if (m_chain.size() != chain.size()) m_chain.resize(chain.size(), 0);
    for (size_t i = 0; i < chain.size(); ++i) {
        if (m_chain[i] == chain[i] || (i == 0 && chain[i] == 0)) continue;
        tell(meetingClient, [&](IVideoNotificationsDelegate& d) {
            d.videoPresenterChanging(unsigned(i), types::SessionId(chain[i]));
        });
    }
    m_chain = chain;
}

void VideoController::onVideoPresentersStackUpdated(vz::ViE::ViewLayout layout, uint32_t stackSize) {
    checkThread();
    tell(meetingClient, [&](IVideoNotificationsDelegate& d) { d.videoPresentersStackUpdated2(layout, stackSize); });
}

void VideoController::onVideoRewindingEnded() {
    checkThread();
    tell(meetingClient, [](IVideoNotificationsDelegate& d) { d.videoRewindingEnded(); });
}

void VideoController::onVideoOveruseDetected(int level) {
    checkThread();
    tell(meetingClient, [level](IVideoNotificationsDelegate& d) { d.videoOveruseDetected(level); });
}

void VideoController::onStartCaptureDeviceFailure(const vz::ViE::Device&, const vz::ViE::DevCapability&, bool fatal) {
    checkThread();
    tell(meetingClient, [fatal](IVideoNotificationsDelegate& d) { d.videoStartCaptureDeviceFailure(fatal); });
}

// --- in-call notices ------------------------------------------------------------------------------------------------

void VideoController::handleAttendeeJoined(types::SessionId id) {
    checkThread();
    if (!meetingClient) return;
    const boost::shared_ptr<AttendeesManager> store = meetingClient->getAttendeesManager();
    const boost::shared_ptr<MeetingAttendee> attendee =
        store ? store->getAttendee(id) : boost::shared_ptr<MeetingAttendee>();
    if (attendee && attendee->isVideoPresenter())
        tell(meetingClient, [id](IVideoNotificationsDelegate& d) { d.videoPresenterStarted(id); });
    if (m_autoReceive && !meetingClient->hasVideo() && isVideoEnabled()) meetingClient->startVideo();
}

void VideoController::handleAttendeeDropped(types::SessionId id) {
    checkThread();
    if (!meetingClient) return;
    const boost::shared_ptr<AttendeesManager> store = meetingClient->getAttendeesManager();
    const boost::shared_ptr<MeetingAttendee> attendee =
        store ? store->getAttendee(id) : boost::shared_ptr<MeetingAttendee>();
    if (attendee && attendee->isVideoPresenter())
        tell(meetingClient, [id](IVideoNotificationsDelegate& d) { d.videoPresenterStopped(id); });
}

void VideoController::handleAttendeeMediaChanged(types::SessionId id, unsigned flags, unsigned flagsBefore) {
    checkThread();
    LOGF(Log::DBG, "[video_receive] handleAttendeeMediaChanged sessionId=%ld flags=%d flags_before=%d",
         long(id.value()), int(flags), int(flagsBefore));
    if (!meetingClient) return;
    const unsigned presenterBit = types::MEDIA_VIDEO_PRESENTER;
    const bool started = (flags & presenterBit) && !(flagsBefore & presenterBit);
    const bool stopped = !(flags & presenterBit) && (flagsBefore & presenterBit);
    const boost::shared_ptr<AttendeesManager> store = meetingClient->getAttendeesManager();
    const boost::shared_ptr<MeetingAttendee> self =
        store ? store->getAttendee(meetingClient->getClientId()) : boost::shared_ptr<MeetingAttendee>();
    int room = 0;
    if (id.value() != 0 && id == meetingClient->getClientId()) {
        LOGS(Log::DBG, "[video_receive] handleAttendeeMediaChanged handle for self_attendee");
        // Until the local attendee is in the store there is no room to follow.
        if (!self) return;
        room = self->conferenceRoom();
    } else {
        LOGF(Log::DBG, "[video_receive] handleAttendeeMediaChanged handle for attendee=%ld", long(id.value()));
        const boost::shared_ptr<MeetingAttendee> attendee =
            store ? store->getAttendee(id) : boost::shared_ptr<MeetingAttendee>();
        if (!attendee || !self || !self->isInRoom(attendee->conferenceRoom())) return;
        room = attendee->conferenceRoom();
    }
    if (started)
        tell(meetingClient, [id](IVideoNotificationsDelegate& d) { d.videoPresenterStarted(id); });
    else if (stopped)
        tell(meetingClient, [id](IVideoNotificationsDelegate& d) { d.videoPresenterStopped(id); });
    LOGF(Log::DBG, "[video_receive] handleAttendeeMediaChanged isVideoReceiveAutomated=%d", m_autoReceive ? 1 : 0);
    if (!m_autoReceive) return;
    const bool receiving = meetingClient->hasVideo();
    const bool presenting = meetingClient->isVideoPresenter();
    const bool presenters = presentersIn(room);
    LOGF(Log::DBG, "[video_receive] handleAttendeeMediaChanged hasVideo=%d hasVideoPresenters=%d", receiving ? 1 : 0,
         presenters ? 1 : 0);
    if (!receiving) {
        if (isVideoEnabled() && started) meetingClient->startVideo();
    } else if (!presenting && !presentersIn(room)) {
        meetingClient->stopVideo(false);
        LOGS(Log::DBG, "[video_receive] handleAttendeeMediaChanged stoppedVideo");
    }
}

void VideoController::handleAttendeeSubConferenceEnter(types::SessionId, int) { followSubConference(); }

void VideoController::handleAttendeeSubConferenceChange(types::SessionId) { followSubConference(); }

void VideoController::handleAttendeeSubConferenceLeave(types::SessionId) { followSubConference(); }

void VideoController::followSubConference() {
    checkThread();
    if (!m_autoReceive || !meetingClient) return;
    const boost::shared_ptr<AttendeesManager> store = meetingClient->getAttendeesManager();
    const boost::shared_ptr<MeetingAttendee> self =
        store ? store->getAttendee(meetingClient->getClientId()) : boost::shared_ptr<MeetingAttendee>();
    // Until the local attendee is in the store there is no room to follow.
    if (!self) return;
    const bool presenters = presentersIn(self->conferenceRoom());
    if (isVideoEnabled() && !meetingClient->hasVideo() && presenters)
        meetingClient->startVideo();
    else if (!meetingClient->isVideoPresenter())
        meetingClient->stopVideo(false);
}

void VideoController::handleVideoProposal(types::SessionId id, bool allowed) {
    checkThread();
    if (!meetingClient) return;
    const boost::shared_ptr<AttendeesManager> store = meetingClient->getAttendeesManager();
    const boost::shared_ptr<MeetingAttendee> attendee =
        store ? store->getAttendee(id) : boost::shared_ptr<MeetingAttendee>();
    if (!attendee) return;
    attendee->allowVideo(allowed);
    if (id.value() != 0 && id == meetingClient->getClientId())
        tell(meetingClient, [&](IVideoNotificationsDelegate& d) { d.videoProposal(id, allowed); });
}

void VideoController::handleVideoReject() {
    checkThread();
    tell(meetingClient, [](IVideoNotificationsDelegate& d) { d.videoRejected(); });
}

// --- commands -------------------------------------------------------------------------------------------------------

void VideoController::promoteVideoGroup(types::CallRole role, bool promote) {
    checkThread();
    const boost::shared_ptr<RTNotificationsController> rt =
        meetingClient ? meetingClient->getRTNotificationsController() : boost::shared_ptr<RTNotificationsController>();
    if (!rt) return;
    const std::string arguments = std::string(promote ? RT_TRUE : RT_FALSE) + " " +
                                  (role == types::CallRole::Moderator ? RT_CALL_ROLE_MODERATOR : RT_CALL_ROLE_SPEAKER);
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_VIDEO_PROPOSAL_GROUP_TOKEN, arguments,
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          self->onPromoteVideoGroupResult(id, code, text);
                      });
}

void VideoController::rejectVideo() {
    checkThread();
    const boost::shared_ptr<RTNotificationsController> rt =
        meetingClient ? meetingClient->getRTNotificationsController() : boost::shared_ptr<RTNotificationsController>();
    if (!rt) return;
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_VIDEO_REJECT_TOKEN, "",
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          self->onRejectVideoResult(id, code, text);
                      });
}

// The bridge's answers carry nothing the meeting acts on.
void VideoController::onPromoteVideoGroupResult(unsigned, types::RTResponseCodes, const std::string&) {}

void VideoController::onRejectVideoResult(unsigned, types::RTResponseCodes, const std::string&) {}

}  // namespace rz
