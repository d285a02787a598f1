#pragma once

#include "cvn_vie/ChannelStatistics.h"
#include "cvn_vie/ViETypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vz {

class VideoEngineImpl;
class VoIPSession;

// The video facade of one session. It keeps a pending copy of the session's video settings, which update() hands
// whole to the session's media dispatcher; the dispatcher makes, reconfigures or drops the video channel from it.
// Live questions (statistics, presenters, render frames, external frames) go to that channel; the camera lists come
// from the video engine. Events of the channel reach the registered agent.
//
// Setters, update() and the agent link belong to the VoIP service's thread (the SDK thread). The camera lists,
// isStarted, the presenters stack and the render frames may be asked from any thread: they touch no facade state.
class VideoEngine {
public:
    // The meeting client's side. Its events arrive on the VoIP service's thread.
    class Agent {
    public:
        // A registered agent takes itself off its facade.
        virtual ~Agent();
        // Called only with pictures; value is what the channel's renderer returned with them.
        virtual void onVideoFramesAvailable(const std::map<uint32_t, std::shared_ptr<ViE::Frame>>& frames,
                                            unsigned value) = 0;
        virtual void onVideoStreamingStatusChanged(bool streaming) = 0;
        virtual void onVideoPresentersChainUpdated(ViE::ViewLayout layout, const std::vector<uint32_t>& chain,
                                                   unsigned long stackSize) = 0;
        virtual void onVideoPresentersStackUpdated(ViE::ViewLayout layout, uint32_t stackSize) = 0;
        virtual void onVideoRewindingEnded() = 0;
        virtual void onVideoOveruseDetected(int level) = 0;
        virtual void onStartCaptureDeviceFailure(const ViE::Device& device, const ViE::DevCapability& capability,
                                                 bool external) = 0;
        // False makes the session forbid the participant.
        virtual bool isAttendeeAllowed(uint32_t attendeeId);

    private:
        friend class VideoEngine;
        friend class VideoEngineImpl;
        VideoEngineImpl* m_engine = nullptr;
    };

    // The quality asked for one received source; the default means no preference.
    enum SourceQuality : int32_t { SQ_Default = 0, SQ_Low = 1, SQ_Medium = 2, SQ_High = 3 };

    // The video channel's record of its last tick; the default record stands for "no channel".
    using Statistics = ViE::ChannelStatistics;

    // The session's dispatcher is looked up once, here; without one the settings are kept and never handed over.
    explicit VideoEngine(const std::shared_ptr<VoIPSession>& session);
    VideoEngine(const VideoEngine&) = delete;
    VideoEngine& operator=(const VideoEngine&) = delete;
    // A registered agent is let go of, not destroyed.
    virtual ~VideoEngine();

    Agent* agent() const;
    // Null only detaches the previous agent.
    void setAgent(Agent* agent);

    // The setters change the pending settings only; update() hands them over. Each marks the facade changed only
    // when it changes something, except setCaptureDevice, setConferenceMode and resetSourcesQuality, which always do.
    void setCaptureDevice(const ViE::Device& device, const ViE::DevCapability& capability);
    void setRenderFormat(ViE::RawFormat::Type format);
    // Throws VoIPException when receiveStreams is outside 1 to 25; nothing changes then.
    void setConferenceMode(ViE::ViewLayout layout, unsigned receiveStreams, bool discardPrimaryStream,
                           bool forceRefresh);
    // Throws VoIPException when the maximum tile is lower than the minimum one; widths are not ordered.
    void setViewLayoutFormat(const ViE::Size& minTile, const ViE::Size& maxTile);
    void setViewLayoutFlags(int flags);
    void enableSelfView(bool enable);
    void enableSelfMirroring(bool enable);
    // The copy shares the frame's owned bytes.
    void enableExternalCapture(bool enable, const ViE::FrameBuffer& frame);
    void setExternalDevCapability(const ViE::DevCapability& capability);
    // Not owned.
    void setCaptureCallback(ViE::CaptureCallback* callback);
    void forceCaptureOveruse(bool force);
    void enableRenderOveruseHandling(bool enable);
    void suspendFeed(bool suspend);
    // Raises Exception for a quality above SQ_High.
    void selectSourceQuality(unsigned sourceId, SourceQuality quality);
    void resetSourcesQuality();
    // Hands the pending settings to the dispatcher when anything changed since the last hand-over; a forced refresh
    // goes over once.
    void update();

    const ViE::Device& captureDevice() const;
    const ViE::DevCapability& captureCapability() const;
    ViE::DevCapability externalDevCapability() const;
    // The pending settings, handed over or not.
    const ViE::VideoSettings& pendingSettings() const;
    bool isChanged() const;

    // The video engine's; empty while it is not started. Any thread.
    std::vector<ViE::Device> captureDevices() const;
    std::vector<ViE::DevCapability> captureCapabilities(const ViE::Device& device) const;
    bool isStarted() const;

    // The session's video channel; neutral answers without one. Any thread.
    Statistics statistics() const;
    std::vector<uint32_t> presentersStack(int first, unsigned count) const;
    // layout becomes the channel's view layout (0 without a channel).
    unsigned presentersStackSize(ViE::ViewLayout& layout) const;
    // SDK thread; both run later on the video engine's thread.
    void rewind(ViE::RewindDirection direction, unsigned count);
    // sessionId 0 releases the position.
    void selectPresenter(unsigned position, unsigned sessionId);
    // True when the channel took the frame.
    bool onExternalCaptureFrame(unsigned char* data, unsigned size, ViE::RawFormat::Type format, unsigned width,
                                unsigned height);
    std::shared_ptr<ViE::Frame> lockRenderFrame(unsigned id);
    void unlockRenderFrame(const std::shared_ptr<ViE::Frame>& frame);

    // Tests of the callers: the camera lists the engine would give (instead of the engine's), the presenters stack
    // the channel would show (when there is no channel), what was asked of the channel, and the hand-overs.
    void setCaptureDevicesForTesting(std::vector<std::pair<ViE::Device, std::vector<ViE::DevCapability>>> devices);
    void setPresentersStackForTesting(ViE::ViewLayout layout, std::vector<uint32_t> stack);
    const std::vector<std::pair<ViE::RewindDirection, unsigned>>& rewindsForTesting() const;
    const std::map<unsigned, unsigned>& selectedPresentersForTesting() const;
    // The dispatcher's settings (the pending ones when there is no dispatcher).
    const ViE::VideoSettings& appliedForTesting() const;
    unsigned updatesForTesting() const;

private:
    std::unique_ptr<VideoEngineImpl> m_impl;
};

}  // namespace vz
