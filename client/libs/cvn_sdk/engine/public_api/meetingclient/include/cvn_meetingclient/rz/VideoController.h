#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_voip/VideoEngine.h"

#include <boost/enable_shared_from_this.hpp>

#include <map>

namespace rz {

class VideoRenderer;

// The call's video controller and the video engine's agent. SDK io thread; the flag getters may be read from any
// thread.
class VideoController : public MeetingControllerBase,
                        public vz::VideoEngine::Agent,
                        public boost::enable_shared_from_this<VideoController> {
public:
    static constexpr unsigned kNoVideoSource = 0xFFFFFFFFu;

    explicit VideoController(const boost::shared_ptr<MeetingClient>& client);
    ~VideoController() override;

    bool isVideoEnabled() const;
    bool isVideoReceiveAutomated() const;
    void enableAutoVideoReceive(bool enable);
    void enableBlackFrames(bool enable);
    bool blackFramesEnabled() const;
    void enableVideo();
    bool disableVideo(bool force);
    bool startVideo(bool send, bool force);
    // Asks the conference to allow (or stop) video for the whole group of a role.
    // Sends "VIDEO-PROPOSAL-GROUP": "True" or "False", then "Moderator" for role 1, else "Speaker".
    void promoteVideoGroup(types::CallRole role, bool enable);
    // Sends "VIDEO-REJECT".
    void rejectVideo();
    // The attendee shown in that slot; 0 none.
    types::SessionId videoPresenter(unsigned slot) const;
    void setVideoPresenter(unsigned slot, types::SessionId id);
    // kNoVideoSource when the attendee has none.
    unsigned getVideoSource(types::SessionId id) const;
    void setVideoRenderer(VideoRenderer* renderer);
    void removeVideoRenderer(unsigned id);

    // Conference notifications about attendees' video; each tells the video delegate what changed.
    void handleAttendeeJoined(types::SessionId id);
    void handleAttendeeDropped(types::SessionId id);
    void handleAttendeeMediaChanged(types::SessionId id, unsigned newFlags, unsigned oldFlags);
    void handleAttendeeSubConferenceEnter(types::SessionId id, int room);
    void handleAttendeeSubConferenceLeave(types::SessionId id);
    // Stores the attendee's video permission; the own attendee's is told to the delegate.
    void handleVideoProposal(types::SessionId id, bool allowed);
    void handleVideoReject();

    // vz::VideoEngine::Agent
    void onVideoFramesAvailable(const std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>>& frames,
                                unsigned count) override;
    void onVideoStreamingStatusChanged(bool streaming) override;
    void onVideoPresentersChainUpdated(vz::ViE::ViewLayout layout, const std::vector<uint32_t>& chain,
                                       unsigned long flags) override;
    void onVideoPresentersStackUpdated(vz::ViE::ViewLayout layout, uint32_t presenter) override;
    void onVideoRewindingEnded() override;
    void onVideoOveruseDetected(int level) override;
    void onStartCaptureDeviceFailure(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability,
                                     bool external) override;

private:
    bool hasVideoPresenter() const;

    mutable Utils::SharedMutex m_xMutex;
    bool m_bVideoEnabled GUARDED_BY(m_xMutex) = false;
    bool m_bAutoVideoReceive GUARDED_BY(m_xMutex) = false;
    bool m_bBlackFrames GUARDED_BY(m_xMutex) = false;
    std::map<unsigned, types::SessionId> m_xPresenters GUARDED_BY(m_xMutex);
    std::map<types::SessionId, unsigned> m_xSources GUARDED_BY(m_xMutex);
    std::map<unsigned, VideoRenderer*> m_xRenderers GUARDED_BY(m_xMutex);
};

}  // namespace rz
