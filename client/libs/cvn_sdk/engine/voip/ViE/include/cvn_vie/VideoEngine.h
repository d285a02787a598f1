#pragma once

#include "cvn_vie/ViETypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vz {

class MediaSession;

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

    enum SourceQuality : int32_t { SQ_Low = 0, SQ_Medium = 1, SQ_High = 2 };

    // The video channel's record of its last one-second tick; the default record stands for "no session".
    struct Statistics {
        bool operator==(const Statistics& other) const = default;

        ViE::CaptureStats capture;
        // As the overuse observer adjusted it: the allowed quality and stream count are its own.
        ViE::RenderStats render;
        // By sent layer: 720p, 360p, 180p.
        ViE::StreamStats outStreams[3];
        // By view position.
        ViE::StreamStats inStreams[25];
        // Of the active transport's channel (mteChannelTypeToChannelTransportType).
        uint32_t transportType = 0;
        bool p2pConnected = false;
        bool captureOverused = false;
        bool renderOverused = false;
    };

    // The settings the setters record; update() applies them to the channel.
    struct Settings {
        bool operator==(const Settings& other) const = default;

        ViE::RawFormat::Type renderFormat = ViE::RawFormat::I420;
        ViE::ViewLayout layout = ViE::VL_Default;
        unsigned recvStreams = 1;
        bool discardPrimaryStream = false;
        bool forceConferenceMode = false;
        bool selfView = false;
        bool selfMirroring = false;
        bool externalCapture = false;
        int viewLayoutFormat = 0;
        unsigned long viewLayoutFlags = 0;
        std::map<unsigned, SourceQuality> sourceQualities;
        bool captureOveruse = false;
        bool renderOveruseHandling = true;
        ViE::CaptureCallback* captureCallback = nullptr;
        ViE::DevCapability externalDevCapability;
        bool feedSuspended = false;
        ViE::Device device;
        ViE::DevCapability capability;
        ViE::Size viewLayoutPrimary;
        ViE::Size viewLayoutSecondary;
    };

    explicit VideoEngine(std::shared_ptr<MediaSession> session);
    VideoEngine(const VideoEngine&) = delete;
    VideoEngine& operator=(const VideoEngine&) = delete;
    virtual ~VideoEngine();

    // Null while none is attached; the agent is not owned.
    Agent* agent() const { return m_agent; }
    void setAgent(Agent* agent) { m_agent = agent; }

    // The setters record the value and mark the engine changed; nothing reaches the channel before update().
    // A default device with a default capability selects none, which stops capturing once applied.
    void setCaptureDevice(const ViE::Device& device, const ViE::DevCapability& capability);
    void setRenderFormat(ViE::RawFormat::Type format);
    // Throws VoIPException when the receive-stream count is outside 1 to 25; nothing is recorded then.
    void setConferenceMode(ViE::ViewLayout layout, unsigned recvStreams, bool discardPrimaryStream, bool force);
    void enableSelfView(bool enable);
    void enableSelfMirroring(bool enable);
    void enableExternalCapture(bool enable);
    void setViewLayoutFormat(int format);
    void setViewLayoutFlags(unsigned long flags);
    void selectSourceQuality(unsigned source, SourceQuality quality);
    void resetSourcesQuality();
    void forceCaptureOveruse(bool force);
    void enableRenderOveruseHandling(bool enable);
    // Not owned.
    void setCaptureCallback(ViE::CaptureCallback* callback);
    void setExternalDevCapability(const ViE::DevCapability& capability);
    void suspendFeed(bool suspend);
    // Applies the recorded settings when any changed since the last update.
    void update();

    const ViE::Device& captureDevice() const { return m_settings.device; }
    const ViE::DevCapability& captureCapability() const { return m_settings.capability; }
    const ViE::DevCapability& externalDevCapability() const { return m_settings.externalDevCapability; }
    // The recorded settings, applied or not.
    const Settings& settings() const { return m_settings; }
    bool isChanged() const { return m_changed; }
    bool isStarted() const { return m_started; }
    Statistics statistics() const { return {}; }

    // Presenters, render frames, external frames and device lists of the video channel. Until the channel exists
    // the lists are empty, no frame is lent, pinned presenters and rewinds are only kept, and external frames are
    // counted while external capture is applied.
    std::vector<ViE::Device> captureDevices() const;
    std::vector<ViE::DevCapability> captureCapabilities(const ViE::Device& device) const;
    // sessionId 0 releases the pin of that source type.
    void selectPresenter(unsigned sourceType, unsigned sessionId);
    unsigned presentersStackSize(ViE::ViewLayout& layout) const;
    std::vector<uint32_t> presentersStack(int first, unsigned count) const;
    void rewind(ViE::RewindDirection direction, unsigned count);
    std::shared_ptr<ViE::Frame> lockRenderFrame(unsigned id);
    void unlockRenderFrame(const std::shared_ptr<ViE::Frame>& frame);
    // The buffer is where external frames are written; the channel's own when empty.
    void enableExternalCapture(bool enable, const ViE::FrameBuffer& buffer);
    // True when the frame was taken.
    bool onExternalCaptureFrame(unsigned char* data, unsigned size, ViE::RawFormat::Type format, unsigned width,
                                unsigned height);
    void setViewLayoutFormat(const ViE::Size& primary, const ViE::Size& secondary);

    // What the channel's stand-in was told, for tests of the callers.
    const std::map<unsigned, unsigned>& selectedPresentersForTesting() const { return m_selectedPresenters; }
    const std::vector<std::pair<ViE::RewindDirection, unsigned>>& rewindsForTesting() const { return m_rewinds; }
    unsigned externalFramesForTesting() const { return m_externalFrames; }
    void setPresentersStackForTesting(ViE::ViewLayout layout, std::vector<uint32_t> stack);
    // The cameras the lists show, each with its capabilities in the order given.
    void setCaptureDevicesForTesting(std::vector<std::pair<ViE::Device, std::vector<ViE::DevCapability>>> devices);

    // The settings the last update applied, and how many updates applied something.
    const Settings& appliedForTesting() const { return m_applied; }
    unsigned updatesForTesting() const { return m_updates; }

private:
    template <class F>
    void change(F f) {
        f(m_settings);
        m_changed = true;
    }

    std::shared_ptr<MediaSession> m_session;
    Agent* m_agent = nullptr;
    Settings m_settings;
    Settings m_applied;
    bool m_changed = false;
    bool m_started = false;
    unsigned m_updates = 0;
    std::map<unsigned, unsigned> m_selectedPresenters;
    std::vector<std::pair<ViE::RewindDirection, unsigned>> m_rewinds;
    ViE::ViewLayout m_stackLayout = ViE::VL_Default;
    std::vector<uint32_t> m_stack;
    std::vector<std::pair<ViE::Device, std::vector<ViE::DevCapability>>> m_captureDevices;
    unsigned m_externalFrames = 0;
};

}  // namespace vz
