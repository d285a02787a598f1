#pragma once

#include "cvn_vie/ChannelStatistics.h"
#include "cvn_vie/Engine.h"
#include "cvn_vie/OveruseObserver.h"
#include "cvn_vie/PresentersRelay.h"
#include "cvn_vie/QualityController.h"
#include "cvn_vie/ReceiveStream.h"
#include "cvn_vie/RtcpObserver.h"
#include "cvn_vie/SendStream.h"
#include "cvn_vie/StreamsRouter.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_voip_media/MediaEngine.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vz::ViE {

class Renderer;
class SendStream;

// The video of one call, a media engine of type 8 with no receive port of its own: its call, the send stream with
// the camera (or the application's frames), the renderer, the media transport to the bridge or a peer, and the
// server's flow control, which switches the sent layers; up to 25 receive slots, each opened by its source's first
// key frame (any packet from a peer). It keeps the last configuration it was given. Incoming RTP and RTCP arrive on
// the engine thread.
//
// setup and stop run their work on the engine thread and wait for it (inline when called there, or when no engine
// runs). Held by a shared pointer.
//
// As its presenters relay it turns the conference's presenters into the slots it asks the server for; while the
// session's media carry no video it picks the primary presenter itself. As its overuse observer it scales capture
// and lowers what it asks for when the machine cannot keep up. Each engine tick leaves a statistics record.
class Channel : public MediaEngine,
                public SendStream::Host,
                public RtcpObserver,
                public PresentersRelay,
                public OveruseObserver {
public:
    struct Config : VideoSettings {
        bool operator==(const Config& other) const = default;
        Endpoint destination;
        uint32_t sessionId = 0;
    };
    // What the channel tells its session, on the engine thread; none may wait for other threads.
    struct Notices {
        // The camera could not be made to show pictures.
        std::function<void(const Device&, const DevCapability&, bool)> startFailure;
        // New pictures can be taken with renderFrames; the next notice waits for onVideoFramesAnnounced.
        std::function<void()> framesAvailable;
        // Sending as a whole switched on or off.
        std::function<void(bool)> streamingChanged;
        // The overused sources changed (OveruseDetectionSource bits).
        std::function<void(uint32_t)> overuse;
        // The sessions by view position the user interface shows, and the presenters stack's size.
        std::function<void(ViewLayout, const std::vector<uint32_t>&, size_t)> presentersChain;
        std::function<void(ViewLayout, size_t)> presentersStack;
        std::function<void()> rewindingEnded;
    };

    explicit Channel(uint32_t id);
    ~Channel() override;

    int localReceivePort() const override { return -1; }
    // Any thread; the handler runs on the engine thread. While video is off the channel picks the primary
    // presenter itself from the participants.
    void participantUpdated(uint32_t participantId) override;
    // Any thread; posted. Only while video is off: the presenter goes to the front of the local choices.
    void changePrimaryPresenter(uint32_t presenter);
    // Any thread; posted. Pins the presenter of a view position (0 unpins); 256, the own picture, is ignored.
    // Stops a rewind first.
    void selectPresenter(uint32_t position, uint32_t presenter);
    // Any thread; posted.
    void rewindPresentersChain(RewindDirection direction, uint32_t positions);
    // Any thread: the presenters stack from offset on, circularly, at most limit entries (0: all).
    std::vector<uint32_t> presentersStack(int offset, uint32_t limit) const;
    // Any thread: the stack's size, with the relay's view layout.
    size_t presentersStackSize(ViewLayout& layout) const;
    // Any thread: the record of the last one-second tick.
    ChannelStatistics statistics() const;

    void setup(const Config& config);
    // Starting is setup's work; this only says so.
    void start() override;
    void stop() override;
    void setNotices(Notices notices);
    // Any thread: the views of the pictures to show now, by tile; count is the mask of the tiles.
    void renderFrames(std::map<uint32_t, std::shared_ptr<Frame>>& frames, unsigned& count);
    // Any thread: the frames of the last notice were taken.
    void onVideoFramesAnnounced();
    // Any thread: the tile's picture, held until given back; empty when there is none.
    std::shared_ptr<Frame> lockRenderFrame(uint32_t id);
    void unlockRenderFrame(const std::shared_ptr<Frame>& frame);
    // Any thread: the application's picture, when external capture is applied; false otherwise.
    bool onExternalCaptureFrame(const uint8_t* data, uint64_t size, RawFormat::Type format, uint32_t width,
                                uint32_t height);
    // The engine's one-second tick, engine thread, under the engine lock.
    virtual void onTimerEvent();
    // Any thread: the session's SRTP context reaches the bridge path on the engine thread.
    void onEncryptionEnabled(bool enabled) override;
    // Transport, engine thread: the peer-to-peer path took over (or gave back to the bridge).
    void onTransportSelected(int transportType, bool selected) override;
    void onIncomingRTP(const uint8_t* data, int length) override;
    void onIncomingRTCP(const uint8_t* data, int length) override;

    // RtcpObserver, engine thread.
    void onKeyFrameRequested(unsigned) override {}
    void onFlowControlStatus(int mask) override;
    void onStreamsNumberStatus(unsigned mask) override;

    // PresentersRelay, engine thread.
    Participants getParticipants() override;
    void onPresentersChainChanged(ViewLayout layout, const Chain& chain) override;
    void onPresentersStackChanged(ViewLayout layout, size_t size) override;
    void onRewindingEnded() override;
    bool isCapturingEnabled() override { return m_capturing; }

    // OveruseObserver, engine thread.
    void onOveruseStateChanged(uint32_t mask) override;
    void onCaptureScalingChanged(float factor) override;
    void onRenderAllowedQualityChanged() override { updateClientConfig(); }
    void onRenderAllowedStreamsChanged() override;

    // SendStream::Host, engine thread unless said.
    uint32_t id() const override { return m_id; }
    void onSendQualityChanged(int32_t quality) override;
    void onStartSendStreamFailure(const Device& device, const DevCapability& capability, bool flag) override;
    // RenderHost; any thread.
    uint32_t sessionId() const override { return m_sessionId.load(); }
    bool selfMirroring() const override { return m_selfMirroring.load(); }
    Renderer* renderer() override { return m_renderer.get(); }
    void announceRenderFramesAvailable() override;

    const Config& config() const { return m_config; }
    int setupCountForTesting() const { return m_setups; }
    const std::vector<uint32_t>& updatedParticipantsForTesting() const { return m_updated; }
    const std::map<uint32_t, uint32_t>& slotOwnersForTesting() const { return m_slotOwners; }
    int timerEventsForTesting() const { return m_timerEvents.load(); }
    int32_t sendQualityForTesting() const { return m_sendQuality.load(); }
    bool hasCallForTesting() const { return m_call != nullptr; }
    SendStream& sendStreamForTesting() { return *m_sendStream; }
    // Null when the slot is empty.
    std::shared_ptr<ReceiveStream> receiveStreamForTesting(uint32_t slot);

private:
    // Runs work on the engine thread and waits for it.
    void onEngine(const std::function<void()>& work);
    // Runs work later on the engine thread while the channel lives and is not stopped (inline without an engine).
    void postToEngine(std::function<void()> work);
    void onParticipantChanged(uint32_t id);
    void onPrimaryPresenterChosen(uint32_t id);
    // While video is off: after three ticks the loudest other speaker becomes the primary presenter.
    void choosePrimaryBySpeakerRank();
    // The statistics walk of the tick over the served slots, under the receive lock.
    void gatherReceiveStats(ChannelStatistics& record) REQUIRES(m_receiveLock);
    void gatherTransportStats(ChannelStatistics& record);
    void onSetup(const Config& config);
    void onStop();
    void setupSendStream(const Config& config);
    void setupTransport(const Config& config);
    void deliver(const uint8_t* data, int length);
    void onViewFormatChanged(const Config& config);
    void onNewReceiveStream(const StreamSource& source);
    // Video switched on or off in the session's media: off leaves a black placeholder in each presenter's slot.
    void onMediaStateChanged();
    // Tells the server which slots this side wants, in which quality, and what it sends.
    void updateClientConfig();
    // The view layout or the streams the user interface can show changed: the relay lays the presenters out anew.
    // Nothing outside conference mode.
    void onConferenceModeChanged(const Config& config, bool conferenceMode);
    // With the receive lock: slots beyond what the chain can show give up their streams.
    void cleanReceiveStreams(std::vector<std::shared_ptr<ReceiveStream>>& gone) REQUIRES(m_receiveLock);

    const uint32_t m_id;
    const std::shared_ptr<Engine> m_engine;
    Config m_config;
    int m_setups = 0;
    std::vector<uint32_t> m_updated;
    std::atomic<int> m_timerEvents{0};
    std::atomic<uint32_t> m_sessionId{0};
    std::atomic<bool> m_selfMirroring{true};
    std::atomic<bool> m_externalCapture{false};
    std::atomic<int32_t> m_sendQuality{-1};
    // Engine thread.
    std::unique_ptr<mediakit::Call> m_call;
    std::shared_ptr<Renderer> m_renderer;
    std::shared_ptr<SendStream> m_sendStream;
    bool m_alive = true;
    bool m_configured = false;
    float m_captureScaling = 1.0f;
    bool m_capturing = false;
    // Sessions by view position as last reported to the user interface.
    std::vector<uint32_t> m_frontChain;
    size_t m_reportedStackSize = size_t(-1);
    bool m_p2p = false;
    std::shared_ptr<MediaEncryption> m_encryption;
    // Per flow quality the last flow-control bit; -1 unknown.
    int m_flowStates[3] = {-1, -1, -1};
    uint32_t m_streamsNumber = 0;
    QualityController m_qualityController;
    FlowQuality::Type m_smallTileQuality = FlowQuality::Low;
    FlowQuality::Type m_largeTileQuality = FlowQuality::Low;
    // Receive slot -> the presenter it carries.
    std::map<uint32_t, uint32_t> m_slotOwners;
    // While video is off: the primary presenters chosen here, newest first, and the ticks since the last choice.
    std::vector<uint32_t> m_primaryStack;
    uint32_t m_primaryTicks = 0;
    mutable Utils::Mutex m_statsLock;
    ChannelStatistics m_statistics GUARDED_BY(m_statsLock);
    // The receive lock: the slots against the render side's threads.
    Utils::Mutex m_receiveLock;
    std::shared_ptr<ReceiveStream> m_slots[25] GUARDED_BY(m_receiveLock);
    StreamsRouter m_router GUARDED_BY(m_receiveLock);
    PresentersRelay::Chain m_chain GUARDED_BY(m_receiveLock);
    uint32_t m_streamsMask GUARDED_BY(m_receiveLock) = 0;
    uint32_t m_renderMask GUARDED_BY(m_receiveLock) = 0;
    // Sources without a stream that a key frame was asked for; the flag asks again.
    std::map<uint32_t, bool> m_pendingKeyFrames GUARDED_BY(m_receiveLock);
    Utils::Mutex m_noticesLock;
    Notices m_notices GUARDED_BY(m_noticesLock);
    // The hand-over of new pictures: one notice outstanding at most, those meanwhile collapse into one.
    Utils::Mutex m_announceLock;
    bool m_announcePending GUARDED_BY(m_announceLock) = false;
    bool m_announceReady GUARDED_BY(m_announceLock) = true;
};

}  // namespace vz::ViE
