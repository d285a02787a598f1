#pragma once

#include "cvn_vie/ViETypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vz {

class VoIPSession;

// The video facade of one session; the meeting client receives video events through its agent.
class VideoEngine {
public:
    class Agent {
    public:
        virtual ~Agent();
        virtual void onVideoFramesAvailable(const std::map<uint32_t, std::shared_ptr<ViE::Frame>>& frames,
                                            unsigned count) = 0;
        virtual void onVideoStreamingStatusChanged(bool streaming) = 0;
        virtual void onVideoPresentersChainUpdated(ViE::ViewLayout layout, const std::vector<uint32_t>& chain,
                                                   unsigned long flags) = 0;
        virtual void onVideoPresentersStackUpdated(ViE::ViewLayout layout, uint32_t presenter) = 0;
        virtual void onVideoRewindingEnded() = 0;
        virtual void onVideoOveruseDetected(int level) = 0;
        virtual void onStartCaptureDeviceFailure(const ViE::Device& device, const ViE::DevCapability& capability,
                                                 bool external) = 0;
        virtual bool isAttendeeAllowed(uint32_t attendeeId);
    };

    explicit VideoEngine(std::shared_ptr<VoIPSession> session);
    VideoEngine(const VideoEngine&) = delete;
    VideoEngine& operator=(const VideoEngine&) = delete;
    virtual ~VideoEngine();

    // Null while none is attached; the agent is not owned.
    Agent* agent() const { return m_agent; }
    void setAgent(Agent* agent) { m_agent = agent; }

private:
    std::shared_ptr<VoIPSession> m_session;
    Agent* m_agent = nullptr;
};

}  // namespace vz
