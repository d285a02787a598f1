#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_voip/VideoEngine.h"

#include <boost/enable_shared_from_this.hpp>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rz {

class VideoRenderer;

// The call's video controller and the agent of the call's video facade: it tracks which attendee each render stream
// shows, hands frames to the renderers the application registered, passes the engine's notices to the video delegate,
// keeps the local video switch with automatic receive, and sends the two video commands.
//
// SDK io thread, except getVideoSource, which any thread may call. Lock order: targets, then presenters; the state
// lock is taken alone. The delegate's presenting and presenter notices run under the targets lock, and renderers'
// frames under its shared side: none of them may register or remove a renderer or deliver frames from there.
class VideoController : public MeetingControllerBase,
                        public vz::VideoEngine::Agent,
                        public boost::enable_shared_from_this<VideoController> {
public:
    static constexpr unsigned kNoVideoSource = 0xFFFFFFFFu;

    explicit VideoController(const boost::shared_ptr<MeetingClient>& client);
    ~VideoController() override;

    bool isVideoEnabled() const;
    // True when the switch changed; the delegate hears videoEnabled or videoDisabled then.
    bool setVideoEnabled(bool enabled);
    bool isVideoReceiveAutomated() const;
    void enableAutoVideoReceive(bool enable);
    void enableBlackFrames(bool enable);
    bool blackFramesEnabled() const;
    bool enableVideo();
    bool disableVideo(bool demote);
    // False when the decision is left to automatic receive.
    bool startVideo(bool presenter, bool force);
    // Sends "VIDEO-PROPOSAL-GROUP": "True" or "False", then "Moderator" for role 1, else "Speaker".
    void promoteVideoGroup(types::CallRole role, bool promote);
    // Sends "VIDEO-REJECT".
    void rejectVideo();

    // A video presenter in the room (below -1: any room) whose id the list does not hold.
    bool hasVideoPresenter(const std::vector<types::SessionId>& excluded, int room) const;
    // The attendee last reported for that stream; 0 none.
    types::SessionId videoPresenter(unsigned streamId) const;
    void setVideoPresenter(unsigned streamId, types::SessionId id);
    void onVideoPresenterChanged(unsigned streamId, types::SessionId owner, bool blackScreen);
    // Any thread: the lowest stream showing the attendee; kNoVideoSource when none does.
    unsigned getVideoSource(types::SessionId id) const;
    // Not owned; keyed by the renderer's stream id.
    void setVideoRenderer(VideoRenderer* renderer);
    void removeVideoRenderer(unsigned streamId);
    // The bookkeeping of which stream shows whom, from the rendered-streams mask and the new frames.
    void handleTargetChanges(unsigned mask, const std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>>& frames);

    // Conference notices about attendees' video.
    void handleAttendeeJoined(types::SessionId id);
    void handleAttendeeDropped(types::SessionId id);
    void handleAttendeeMediaChanged(types::SessionId id, unsigned flags, unsigned flagsBefore);
    void handleAttendeeSubConferenceEnter(types::SessionId id, int room);
    void handleAttendeeSubConferenceChange(types::SessionId id);
    void handleAttendeeSubConferenceLeave(types::SessionId id);
    // Stores the attendee's video permission; the own attendee's is told to the delegate.
    void handleVideoProposal(types::SessionId id, bool allowed);
    void handleVideoReject();

    // vz::VideoEngine::Agent
    void onVideoFramesAvailable(const std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>>& frames,
                                unsigned mask) override;
    void onVideoStreamingStatusChanged(bool streaming) override;
    void onVideoPresentersChainUpdated(vz::ViE::ViewLayout layout, const std::vector<uint32_t>& chain,
                                       unsigned long stackSize) override;
    void onVideoPresentersStackUpdated(vz::ViE::ViewLayout layout, uint32_t stackSize) override;
    void onVideoRewindingEnded() override;
    void onVideoOveruseDetected(int level) override;
    void onStartCaptureDeviceFailure(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability,
                                     bool fatal) override;

private:
    struct VideoTargetContext {
        VideoRenderer* renderer = nullptr;
        types::SessionId owner;
        bool blackScreen = false;
    };

    void checkThread() const;
    void onPromoteVideoGroupResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    void onRejectVideoResult(unsigned id, types::RTResponseCodes code, const std::string& text);
    // With automatic receive on: start or stop by the presenters in the local attendee's room.
    void followSubConference();
    bool presentersIn(int room) const { return hasVideoPresenter({}, room); }

    mutable Utils::SharedMutex m_stateLock;
    bool m_videoEnabled GUARDED_BY(m_stateLock) = true;
    std::atomic<bool> m_blackFrames{true};
    // SDK io thread.
    bool m_autoReceive = false;
    std::vector<uint32_t> m_chain;

    mutable Utils::SharedMutex m_presentersLock;
    std::map<unsigned, types::SessionId> m_presenters GUARDED_BY(m_presentersLock);

    mutable Utils::SharedMutex m_targetsLock;
    std::map<unsigned, VideoTargetContext> m_targets GUARDED_BY(m_targetsLock);
    std::map<types::SessionId, std::set<unsigned>> m_sources GUARDED_BY(m_targetsLock);
    unsigned m_presentingMask GUARDED_BY(m_targetsLock) = 0;
};

}  // namespace rz
