/*
 * Runs one video channel, keeping the relay's presenter layout, the incoming and outgoing streams,
 * the transport and the renderer in step. Setup, stop and presenter requests are carried to the
 * engine thread while it runs, and otherwise execute on the caller's. Incoming packets are matched
 * to one of 25 slots, whose stream is opened when needed, and are then handed to the call.
 * m_receiveLock guards the slots, chain, router and masks that packet, layout and render code
 * share. setup() has to come first, as it creates the call and starts the renderer; after stop()
 * the channel accepts no further setup.
 */
#include "cvn_vie/Channel.h"
#include "cvn_vie/Renderer.h"
#include "cvn_vie/SendStream.h"
#include "cvn_vie/ViETypes.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_mte/P2B/BridgeRTPTransport.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/CopyOnWriteBuffer.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_vie/Payload.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace vz::ViE {

namespace {

// Reverses the byte order: 0x00012345 becomes 0x45230100. It converts between session ids and
// SSRCs in both directions.
uint32_t byteSwap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24); }

}  // namespace

namespace {

// The engine's io context for the bases' thread checks, when its thread runs their calls; otherwise they run
// inline on the caller's.
boost::asio::io_context* engineIoOf(const std::shared_ptr<Engine>& engine) {
    return engine && engine->isStarted() ? &engine->ioService() : nullptr;
}

std::string chainText(const std::vector<uint32_t>& items) {
    std::string text;
    for (uint32_t id : items) text += "[" + std::to_string(id) + "]";
    return text.empty() ? "[]" : text;
}

}  // namespace

// The bases are built before m_engine is set, so each asks Engine::instance() for itself. Without
// an engine m_renderer and m_sendStream stay null, which is why later code tests them before use.
Channel::Channel(uint32_t id)
    : MediaEngine(8),
      PresentersRelay({}, engineIoOf(Engine::instance())),
      OveruseObserver(id, engineIoOf(Engine::instance())),
      m_id(id),
      m_engine(Engine::instance()),
      m_renderer(m_engine ? std::make_shared<Renderer>(*this, m_engine->ioService()) : nullptr),
      m_sendStream(m_engine ? std::make_shared<SendStream>(*this) : nullptr) {
    LOGF(Log::EVT, "ViE::Channel::Channel(%p, id=%u)", static_cast<void*>(this), m_id);
}

// Both helpers hold a reference to this channel, so each is released and then waited for before
// the members they use are destroyed.
Channel::~Channel() {
    LOGF(Log::EVT, "ViE::Channel::~Channel(%p, id=%u)", static_cast<void*>(this), m_id);
    if (const auto engine = Engine::instance()) engine->destroyChannel(m_id);
    // A channel let go of without a stop still leaves no camera, thread or timer behind.
    if (m_alive && m_engine) onEngine([this] { onStop(); });
    // The send stream refers back to this channel, so it goes first. An engine thread may hold it for a moment
    // while a handler of its runs; that handler ends soon, as a stopped stream does nothing.
    const std::weak_ptr<SendStream> stream = m_sendStream;
    m_sendStream.reset();
    // One deadline serves both waits: if the send stream uses four seconds, the renderer has one
    // left. When time runs out the destructor logs it and goes on.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stream.expired() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!stream.expired()) LOGF(Log::FLT, "ViE::Channel(id=%u) send stream still held at the channel's end", m_id);
    // The same for the renderer, whose picture notice may be running on the engine thread: it must end while this
    // channel, its host, is still whole.
    const std::weak_ptr<Renderer> renderer = m_renderer;
    m_renderer.reset();
    while (!renderer.expired() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!renderer.expired()) LOGF(Log::FLT, "ViE::Channel(id=%u) renderer still held at the channel's end", m_id);
}

// Runs work to its end before returning. On the engine thread it must run inline, because waiting
// there for a posted handler would block the very thread that has to run it.
void Channel::onEngine(const std::function<void()>& work) {
    if (!m_engine || m_engine->onEngineThread() || !m_engine->isStarted()) {
        work();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because the caller's frame stays in place until done is set.
    boost::asio::post(m_engine->ioService(), [&] {
        try {
            work();
        } catch (const std::exception& e) {
            // A logged exception still leads to set_value(), so the caller is released. On the
            // inline path above, exceptions reach the caller instead.
            LOGF(Log::FLT, "Channel(id=%u) failure: %s", m_id, e.what());
        }
        done.set_value();
    });
    done.get_future().wait();
}

// Gathers one tick's figures, feeds them to the overuse observer and publishes the result. The
// tick is counted even after the channel has stopped, but nothing else is done then.
void Channel::onTimerEvent() {
    ++m_timerEvents;
    if (!m_alive) return;
    ChannelStatistics record;
    record.p2pConnected = m_p2p;
    {
        // An unknown source is asked for a key frame at most once a second, and forgotten after a silent second.
        Utils::LockGuard lock(m_receiveLock);
        // The flag is false when the source was asked since the last tick and true once a tick has
        // passed. A packet seen while it is true asks again and sets it back to false; otherwise
        // the next tick erases the entry.
        for (auto it = m_pendingKeyFrames.begin(); it != m_pendingKeyFrames.end();) {
            if (it->second) {
                it = m_pendingKeyFrames.erase(it);
            } else {
                it->second = true;
                ++it;
            }
        }
    }
    if (m_config.sessionId != 0) {
        // The relay's layout may have sent a configuration of its own this tick.
        if (!PresentersRelay::onTimerEvent(1000)) updateClientConfig();
        if (m_renderer) m_renderer->onTimerEvent();
    }
    if (m_sendStream) {
        m_sendStream->getStats(record.outStreams, record.capture);
        m_sendStream->onTimerEvent();
    }
    {
        Utils::LockGuard lock(m_receiveLock);
        gatherReceiveStats(record);
    }
    // Without active video no server chain names the primary, so the channel picks it from the
    // speaker ranks.
    if (!m_config.videoActive) choosePrimaryBySpeakerRank();
    // The forced state goes into the figures before the observer reads them below.
    if (m_config.captureOveruse) record.capture.forceOveruse();
    if (m_config.renderOveruse) record.render.forceOveruse();
    onCaptureStats(record.capture);
    record.captureOverused = isCaptureOverused();
    record.render.viewQuality = m_largeTileQuality;
    record.render.streams = uint32_t(std::max(m_config.receiveStreamsNumber, 0));
    // The observer takes the measured figures first; the record then takes the observer's version,
    // so statistics() reports the latter.
    onRenderStats(record.render);
    record.render = renderStats();
    record.renderOverused = isRenderOverused();
    gatherTransportStats(record);
    // The record is filled without this lock and published in one assignment, so a reader never
    // sees two ticks mixed.
    Utils::LockGuard lock(m_statsLock);
    m_statistics = record;
}

// The caller must hold m_receiveLock, as this walks m_slots and asks m_router. Streams are stored
// by slot but reported by screen position: a stream in slot 3 shown at position 1 fills
// inStreams[1].
void Channel::gatherReceiveStats(ChannelStatistics& record) {
    for (uint32_t slot = 0; slot < 25; ++slot) {
        const auto& stream = m_slots[slot];
        if (!(m_streamsMask & (1u << slot)) || !stream) continue;
        // With no video arriving, placeholder streams have to be prompted to draw something on
        // each tick.
        if (!m_config.videoActive) stream->renderEmptyFrame();
        const uint32_t owner = stream->source().owner;
        int position = 0;
        if (slot == 0) {
            stream->getStats(record.inStreams[0]);
        } else {
            position = m_router.frontType(owner);
            if (position > 0 && position < 25) {
                stream->getStats(record.inStreams[position]);
            } else {
                LOGF(Log::FLT, "Failed to find front type for stream owner(%u)", owner);
                // A stream shown nowhere; position 0 is counted with the primary's figures.
                if (position != 0) continue;
            }
        }
        // The own picture is left out of the render load.
        if (owner == m_config.sessionId) continue;
        // A stream counts towards the load only once it has a size and a codec rate. The quality
        // state is looked up by slot, not by position.
        const StreamStats& shown = record.inStreams[position];
        if (shown.width != 0 && shown.height != 0 && shown.codecRate != 0)
            record.render.addStream(shown.codecRate, shown.frameRate, m_qualityController.slotState(slot));
    }
}

void Channel::gatherTransportStats(ChannelStatistics& record) {
    if (!transport) return;
    MTE::ARTPTransport* inUse = transport->bridge();
    // The peer path's figures replace the bridge's only while the peer connection is in use and
    // that path exists.
    if (m_p2p && transport->p2p()) inUse = transport->p2p();
    if (!inUse || !inUse->stats) return;
    onStreamStats(inUse->stats);
    record.transportType = uint32_t(mteChannelTypeToChannelTransportType(inUse->stats->activeChannelType));
}

// Waits for the third tick after the last change of primary, so the picture does not jump with
// every short remark. The counter goes on growing, so after that each tick compares again until a
// new primary resets it.
void Channel::choosePrimaryBySpeakerRank() {
    if (++m_primaryTicks < 3) return;
    const Participant* loudest = nullptr;
    const Participants participants = getParticipants();
    // Ascending ids: the first among equal ranks stays.
    for (const auto& [id, participant] : participants)
        if (id != m_config.sessionId && participant.speakerRank != 0 &&
            (!loudest || participant.speakerRank > loudest->speakerRank))
            loudest = &participant;
    // The pointer leads into the local participants copy, so only the id is passed on.
    if (loudest && (m_primaryStack.empty() || m_primaryStack.front() != loudest->id))
        changePrimaryPresenter(loudest->id);
}

ChannelStatistics Channel::statistics() const {
    Utils::LockGuard lock(m_statsLock);
    return m_statistics;
}

// Queues work without waiting, even when called on the engine thread, so there it runs after the
// current handler. Whether the channel is alive is tested when the work runs, not when it is
// queued.
void Channel::postToEngine(std::function<void()> work) {
    const auto handle = [this, work = std::move(work)] {
        if (m_alive) work();
    };
    if (!m_engine || !m_engine->isStarted()) {
        handle();
        return;
    }
    // The weak reference lets the channel end while work is queued; such work is then dropped.
    // Once locked, it keeps the channel whole until the handler returns.
    const std::weak_ptr<MediaEngine> weak = weak_from_this();
    boost::asio::post(m_engine->ioService(), [weak, handle] {
        if (const auto self = weak.lock()) handle();
    });
}

void Channel::participantUpdated(uint32_t participantId) {
    m_updated.push_back(participantId);
    postToEngine([this, participantId] { onParticipantChanged(participantId); });
}

// While no video flows in conference mode, joins and departures also decide the primary presenter
// here. The relay is told of the change in every case, at the end.
void Channel::onParticipantChanged(uint32_t id) {
    if (m_config.conferenceModeChanged && !m_config.videoActive) {
        Participants candidates = getParticipants();
        std::erase_if(candidates, [](const auto& entry) { return entry.second.privateASD; });
        const uint32_t own = m_config.sessionId;
        if (candidates.count(id) != 0) {
            const bool ownFirst = m_frontChain.empty() || m_frontChain.front() == own;
            // A newcomer takes first place only while that place is empty or holds the own
            // session. Example: alone with own id 5, the arrival of 8 makes 8 primary; a later 9
            // changes nothing once 8 is in front.
            if (candidates.count(own) != 0 && (candidates.size() == 1 || id != own) && ownFirst)
                changePrimaryPresenter(id);
        } else if (!m_primaryStack.empty() && m_primaryStack.front() == id) {
            // When the primary leaves, the one before it returns. With no earlier one, the lowest
            // other id is taken, and the own session only if nobody else is left.
            m_primaryStack.erase(m_primaryStack.begin());
            if (!m_primaryStack.empty()) {
                changePrimaryPresenter(m_primaryStack.front());
            } else if (!candidates.empty()) {
                uint32_t next = own;
                for (const auto& entry : candidates)
                    if (entry.first != own) {
                        next = entry.first;
                        break;
                    }
                changePrimaryPresenter(next);
            }
        }
    }
    onParticipantUpdated(id);
}

// Goes through the queue, so m_primaryStack changes after the caller's handler has finished, not
// during it.
void Channel::changePrimaryPresenter(uint32_t presenter) {
    postToEngine([this, presenter] { onPrimaryPresenterChosen(presenter); });
}

void Channel::onPrimaryPresenterChosen(uint32_t id) {
    if (m_config.videoActive) return;
    // Moves the id to the front without duplicates: choosing 9 in [7,4,9] gives [9,7,4]. The order
    // is what onParticipantChanged() falls back on when a primary leaves.
    std::erase(m_primaryStack, id);
    m_primaryStack.insert(m_primaryStack.begin(), id);
    // Restarts the wait, so a choice made here holds for at least two ticks against the speaker
    // ranks.
    m_primaryTicks = 0;
    onPrimaryPresenterChanged(id);
}

// Position 256 is ignored. Exceptions are caught inside the handler because postToEngine() adds no
// catch of its own.
void Channel::selectPresenter(uint32_t position, uint32_t presenter) {
    postToEngine([this, position, presenter] {
        if (position == 256) return;
        LOGF(Log::EVT, "Channel(id=%u)'s requested presenter for stream(%u) is set to %u", m_id, position, presenter);
        try {
            stopRewinding();
            onPresenterSelected(position, presenter);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Channel(id=%u) failed to select a presenter: %s", m_id, e.what());
        }
    });
}

void Channel::rewindPresentersChain(RewindDirection direction, uint32_t positions) {
    postToEngine([this, direction, positions] { onRewind(direction, positions); });
}

std::vector<uint32_t> Channel::presentersStack(int offset, uint32_t limit) const {
    return stackSnapshot(offset, limit);
}

size_t Channel::presentersStackSize(ViewLayout& layout) const {
    layout = getViewLayout();
    return getStackSize();
}

// onEngine() waits for the work, so the reference to config stays valid throughout.
void Channel::setup(const Config& config) {
    onEngine([&] { onSetup(config); });
}

// Applies only what differs from the stored configuration. The order of the steps matters, since
// later ones read what earlier ones stored or created.
void Channel::onSetup(const Config& config) {
    ++m_setups;
    if (!m_alive) {
        LOGF(Log::WRN, "Channel(id=%u) can't be configured: already stopped", m_id);
        return;
    }
    try {
        // Done on the first call even if config equals the default one, so it must stay above the
        // comparison.
        if (!m_configured) {
            m_configured = true;
            if (m_engine) m_call = m_engine->createCall();
            if (m_renderer) m_renderer->start();
        }
        if (config == m_config) return;
        // A camera counts only when both the device and its capability are set; external capture
        // needs neither.
        m_capturing =
            (config.captureDevice != Device() && config.captureCapability != DevCapability()) || config.externalCapture;
        if (config.sessionId != m_config.sessionId) {
            LOGF(Log::EVT, "Channel(id=%u) got sessionID=%u", m_id, config.sessionId);
            setLocalSSRC(config.sessionId, config.sessionId & 0xFF00);
            setOwnSessionID(config.sessionId);
        }
        if (config.captureOveruse != m_config.captureOveruse) forceCaptureOveruse(config.captureOveruse);
        if (config.renderOveruse != m_config.renderOveruse) forceRenderOveruse(config.renderOveruse);
        if (config.captureOveruseHandling != m_config.captureOveruseHandling)
            enableCaptureOveruse(config.captureOveruseHandling);
        if (config.renderOveruseHandling != m_config.renderOveruseHandling)
            enableRenderOveruse(config.renderOveruseHandling);
        if (config.viewLayout != m_config.viewLayout) resetRenderTracking();
        // These comparisons need the old m_config, so they stand before it is overwritten.
        // forceRefresh counts as a layout change by itself.
        const bool layoutChanged = config.viewLayout != m_config.viewLayout ||
                                   config.viewLayoutFlags != m_config.viewLayoutFlags ||
                                   config.receiveStreamsNumber != m_config.receiveStreamsNumber ||
                                   config.discardPrimaryStream != m_config.discardPrimaryStream || config.forceRefresh;
        const bool wasConferenceMode = m_config.conferenceModeChanged;
        const bool conferenceModeChanged = config.conferenceModeChanged != wasConferenceMode;
        const bool tilesChanged =
            config.minTileSize != m_config.minTileSize || config.maxTileSize != m_config.maxTileSize;
        const bool refresh =
            config.sourcesQuality != m_config.sourcesQuality || config.feedSuspended != m_config.feedSuspended;
        const bool activeChanged = config.videoActive != m_config.videoActive;
        const bool formatChanged = config.renderFormat != m_config.renderFormat;
        // The old destination is put back after the copy, so m_config does not name an address
        // before setupTransport() has dealt with it.
        const Endpoint destination = m_config.destination;
        // Copied before the steps below because updateClientConfig() reads its settings from
        // m_config, not from config.
        m_config = config;
        // Stored by the transport step once it took effect.
        m_config.destination = destination;
        if (tilesChanged) onViewFormatChanged(config);
        if (refresh) updateClientConfig();
        // The one-shot refresh is never kept.
        m_config.forceRefresh = false;
        m_sessionId = config.sessionId;
        // Does nothing if conference mode was off before. The block below handles the switch from
        // off to on, so the relay is told once in either case.
        if (layoutChanged) onConferenceModeChanged(config, wasConferenceMode);
        if (conferenceModeChanged && config.conferenceModeChanged) {
            onConferenceModeChanged(config, true);
            onParticipantUpdated(config.sessionId);
        }
        if (formatChanged) {
            LOGF(Log::EVT, "Channel(id=%u) got render format: %s", m_id, RawFormat::toString(config.renderFormat));
            const RawFormat::Type format =
                config.renderFormat == RawFormat::Unknown ? RawFormat::I420 : config.renderFormat;
            Utils::LockGuard lock(m_receiveLock);
            for (const auto& stream : m_slots)
                if (stream) stream->setRenderFormat(format);
        }
        m_selfMirroring = config.selfMirroring;
        if (m_renderer) {
            m_renderer->enableSelfStream(config.selfViewStream);
            m_renderer->enableSelfMirroring(config.selfMirroring);
        }
        // Must come before setupTransport(): turning video off closes the transport and forgets
        // the destination, which would undo a transport made just before. The send stream comes
        // last, as its configuration takes the transport and the call.
        if (activeChanged) onMediaStateChanged();
        setupTransport(config);
        setupSendStream(config);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) setup failure: %s", m_id, e.what());
    }
}

// An address with port 0 and no host means no destination, and leaves the present transport alone.
// The transport object is created once; a later destination only runs setupRTPTransport() again.
void Channel::setupTransport(const Config& config) {
    const Endpoint& destination = config.destination;
    if (destination.port() == 0 && destination.address().is_unspecified()) return;
    const std::string host = destination.address().to_string();
    // dstHost and dstPort hold the destination last taken up. onMediaStateChanged() clears them,
    // so the same address is accepted again after a teardown.
    if (host == dstHost && int(destination.port()) == dstPort) return;
    LOGF(Log::EVT, "Channel(id=%u) got new destination (%s:%u)", m_id, host.c_str(), unsigned(destination.port()));
    dstHost = host;
    dstPort = destination.port();
    m_config.destination = destination;
    try {
        if (!transport) {
            const auto session = voipSession();
            if (!session) throw VoIPException("no session to send for");
            transport = RefObj::Ptr<MTE::DualRTPTransport>(
                new MTE::DualRTPTransport(m_engine->ioService(), session.get(), this, this, 8));
            // The encryption context may have arrived before there was a transport;
            // onEncryptionEnabled() keeps it for this moment.
            if (m_encryption) transport->bridge()->setMediaEncryption(m_encryption);
            setTransport(transport->webrtcTransport(), false);
        }
        setupRTPTransport();
        // A configuration sent before goes again, to the new path.
        if (clientConfig().revision != 0) updateClientConfig();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) failed to setup video transport: %s", m_id, e.what());
    }
}

void Channel::onViewFormatChanged(const Config& config) {
    LOGF(Log::EVT, "Channel(id=%u) got view format: min_tile=(%s), max_tile=(%s)", m_id,
         config.minTileSize.toString().c_str(), config.maxTileSize.toString().c_str());
    const FlowQuality::Type small = FlowQuality::sizeToType(config.minTileSize);
    const FlowQuality::Type large = FlowQuality::sizeToType(config.maxTileSize);
    // Different sizes can map to the same quality, and then there is nothing new to send.
    if (small == m_smallTileQuality && large == m_largeTileQuality) return;
    m_smallTileQuality = small;
    m_largeTileQuality = large;
    LOGF(Log::EVT, "Channel(id=%u) updated quality to max=%s and min=%s", m_id, FlowQuality::toString(large),
         FlowQuality::toString(small));
    updateClientConfig();
}

// Turns the wishes made per screen position into a request per stream slot and sends it. The
// quality controller is updated even without a transport, because gatherReceiveStats() reads its
// slot states.
void Channel::updateClientConfig() {
    std::map<unsigned, FlowQuality::Type> requested;
    uint32_t streamsMask = 0;
    {
        Utils::LockGuard lock(m_receiveLock);
        streamsMask = m_streamsMask;
        for (const auto& [position, quality] : m_config.sourcesQuality) {
            // Example: if position 3 is carried in slot 1, its wished quality is filed under 1.
            // Position 0 normally has no router state and maps to slot 0; other positions without
            // a slot are left out.
            int slot = m_router.backType(position);
            if (slot == -1 && position == 0) slot = 0;
            if (slot >= 0) requested[unsigned(slot)] = quality;
        }
    }
    // Render overuse may allow only lower qualities (larger numbers).
    const FlowQuality::Type allowed = renderStats().allowedQuality;
    // The larger number wins: with large tiles at 0, small tiles at 2 and 1 allowed, the
    // controller gets 1 for large and 2 for small.
    m_qualityController.update(m_config.viewLayout, std::max(m_smallTileQuality, allowed),
                               std::max(m_largeTileQuality, allowed), streamsMask, requested);
    ClientConfig config;
    config.mask = streamsMask;
    config.txQuality = m_sendQuality;
    config.locks = m_slotOwners;
    // While the feed is suspended the configuration still goes out, but without the controller's
    // slots.
    if (!m_config.feedSuspended) config.slots = m_qualityController.slotsState();
    if (transport) sendClientConfig(config);
}

// The handler holds a shared pointer, so the channel lives until it has run, and a copy of the
// context as it is now. Only enabling is handled here; resetEncryption() is called when video
// ends.
void Channel::onEncryptionEnabled(bool enabled) {
    if (!enabled || !m_engine) return;
    boost::asio::post(m_engine->ioService(),
                      [self = std::static_pointer_cast<Channel>(shared_from_this()), context = encryption] {
                          self->m_encryption = context;
                          if (self->transport) self->transport->bridge()->setMediaEncryption(context);
                      });
}

// Reacts to the peer path only. Switching opens incoming traffic on one path and shuts it on the
// other, so the same stream is not taken from both.
void Channel::onTransportSelected(int transportType, bool selected) {
    if (transportType != MTE::ARTPTransport::P2P) return;
    if (transport) {
        transport->bridge()->setIncomingEnabled(!selected);
        if (transport->p2p()) transport->p2p()->setIncomingEnabled(selected);
    }
    LOGF(Log::EVT, selected ? "Channel(id=%u) is connected to p2p" : "Channel(id=%u) is disconnected from p2p", m_id);
    m_p2p = selected;
    // -1 differs from each value a flow can have, so the call below treats all three as changed
    // and configures the send stream again. It also counts as not flowing, so the listener is told
    // that streaming is on even if it was before.
    for (int& state : m_flowStates) state = -1;
    // A peer wants the best layer only and shows every tile.
    onFlowControlStatus(1);
    // 0xFFFF sets bits 0 to 15, so 16 slots count as streaming.
    onStreamsNumberStatus(0xFFFF);
    setTransport(transport ? transport->webrtcTransport() : nullptr, selected);
    try {
        // The send configuration contains both m_p2p and the transport, which have just changed.
        setupSendStream(m_config);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) setup failure: %s", m_id, e.what());
    }
}

// Finds the source of a packet, opens a stream for it if needed and delivers the data. Packets are
// ignored before the first setup, without a session id and after the stop.
void Channel::onIncomingRTP(const uint8_t* data, int length) {
    if (!m_alive || !m_call || m_config.sessionId == 0 || length <= 0) return;
    try {
        const RTPPacket packet(data, uint32_t(length));
        const uint32_t ssrc = packet.SSRC();
        StreamSource source;
        // Example: for own session id 0x00012345 the byte compared is 0x23, so SSRC 0x02230100
        // passes and 0x02240100 is dropped.
        if (!m_p2p) {
            // Another session's stream under our slot numbers: not for us.
            if (((ssrc >> 16) & 0xFF) != ((m_config.sessionId >> 8) & 0xFF)) return;
            // On the bridge path the source is built from the CSRC list, so a packet without one
            // ends in the catch below and is dropped.
            if (packet.CSRCs().empty()) throw VoIPException("Unindentified source");
            source = StreamSource(ssrc, packet.CSRCs(), 0);
        } else {
            // A peer sends its own session id, least significant byte first; its view position is where the chain
            // has it (the last position is never searched).
            source = StreamSource(ssrc, byteSwap32(ssrc), 0, 0);
            std::vector<uint32_t> back;
            {
                Utils::LockGuard lock(m_receiveLock);
                // A copy is taken because backChain() returns its cache, which may be rebuilt once
                // the lock is released.
                back = m_router.backChain().items;
            }
            // An owner that is not found keeps type 0 and so goes to the first slot.
            for (size_t p = 0; p + 1 < back.size(); ++p)
                if (back[p] == source.owner) {
                    source.type = uint32_t(p);
                    break;
                }
        }
        // A peer may send another codec; only VP8 carries the descriptor.
        const bool vp8 = !m_p2p || packet.payloadType() == Codec().plType();
        const bool keyFrame = vp8 && Payload(packet.payloadData(), packet.payloadSize()).isKeyFrame();
        bool known = false;
        bool open = false;
        {
            Utils::LockGuard lock(m_receiveLock);
            const auto& slot = m_slots[source.type];
            // The slot must hold this very source; a slot taken by another one counts as unknown,
            // so a new stream can replace it.
            known = slot && slot->source() == source;
            if (!known) {
                // Decoding can't start in the middle of a stream, so a bridge source without a key
                // frame is not opened but asked for one, and its packets are dropped until then. A
                // peer's stream is opened at once.
                if (keyFrame || source.bss || m_p2p) {
                    open = true;
                } else {
                    const auto pending = m_pendingKeyFrames.find(ssrc);
                    const bool ask = pending == m_pendingKeyFrames.end() || pending->second;
                    m_pendingKeyFrames[ssrc] = false;
                    if (ask) sendKeyFrameRequest(source.type, ssrc);
                }
            }
        }
        // Called after the lock is released, as it takes the lock itself and stops and starts
        // streams outside it.
        if (open) onNewReceiveStream(source);
        // The packet that caused the opening is delivered too, so the start of its key frame is
        // not lost.
        if (known || open) deliver(data, length);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) failed to process RTP: %s", m_id, e.what());
    }
}

// Replaces what the slot held. Old streams are moved out under the lock, which leaves their slots
// null, and stopped after it is released, so that stopping does not hold up packets or rendering.
void Channel::onNewReceiveStream(const StreamSource& source) {
    std::vector<std::shared_ptr<ReceiveStream>> gone;
    PresentersRelay::Chain back;
    {
        Utils::LockGuard lock(m_receiveLock);
        // A peer's new source replaces everything.
        for (auto& slot : m_slots)
            if (slot && (m_p2p || slot->source().type == source.type || slot->source().ssrc == source.ssrc))
                gone.push_back(std::move(slot));
        m_pendingKeyFrames.erase(source.ssrc);
        back = m_router.backChain();
    }
    for (const auto& stream : gone) stream->stop();
    // Slot 0 and a peer's stream are always accepted; any other slot must have an owner in the
    // back chain. A late packet for a slot given up meanwhile opens nothing.
    const bool wanted = m_p2p || source.type == 0 || (source.type < back.items.size() && back.items[source.type] != 0);
    if (!wanted) {
        LOGF(Log::EVT, "Skipping receive stream(%u)", source.type);
        return;
    }
    ReceiveStream::Config config;
    config.type = source.type;
    config.call = m_call.get();
    config.localSsrc = byteSwap32(m_config.sessionId);
    config.remoteSsrc = source.ssrc;
    config.inactive = !m_config.videoActive;
    config.p2p = m_p2p;
    config.transport = transport ? transport->webrtcTransport() : nullptr;
    auto stream = std::make_shared<ReceiveStream>(*this, m_id, source);
    stream->setRenderFormat(m_config.renderFormat == RawFormat::Unknown ? RawFormat::I420 : m_config.renderFormat);
    {
        Utils::LockGuard lock(m_receiveLock);
        m_slots[source.type] = stream;
    }
    stream->start(config);
    // The own picture's placeholder in a gallery's first place is no speaker: taken for one, the own session would
    // stay primary once video flows and fill the speaker's view with the own picture.
    if ((source.type == 0 || m_p2p) && !(source.bss && source.owner == ownSessionID()))
        onPrimaryPresenterChanged(source.owner);
}

// Turning video on only clears the local choice of primary. Turning it off closes streams and
// transport and then shows a placeholder for each former owner.
void Channel::onMediaStateChanged() {
    if (m_config.videoActive) {
        // The server's chains rule now.
        m_primaryStack.clear();
        m_primaryTicks = 0;
        return;
    }
    std::map<uint32_t, uint32_t> presenters;  // owner -> the slot of its first stream
    std::vector<std::shared_ptr<ReceiveStream>> gone;
    {
        Utils::LockGuard lock(m_receiveLock);
        for (auto& slot : m_slots) {
            if (!slot) continue;
            // emplace() keeps the first entry, so an owner with streams in slots 0 and 4 gets one
            // placeholder, in slot 0. The source is read before the move empties the slot.
            presenters.emplace(slot->source().owner, slot->source().type);
            gone.push_back(std::move(slot));
        }
        m_pendingKeyFrames.clear();
    }
    try {
        for (const auto& stream : gone) stream->stop();
    } catch (const std::exception& e) {
        // Caught here so that a failing stop does not prevent the transport from being closed
        // below.
        LOGF(Log::FLT, "Failed to close receiving streams: %s", e.what());
    }
    // The pointer given out came from this transport, so it is withdrawn before the transport is
    // closed and released.
    setTransport(nullptr, false);
    if (transport) {
        transport->close();
        transport.reset();
    }
    // With the destination forgotten, a later setup with the same address builds the transport
    // anew.
    m_config.destination = Endpoint();
    dstHost.clear();
    dstPort = -1;
    resetEncryption();
    m_p2p = false;
    for (int& state : m_flowStates) state = -1;
    if (!m_alive) return;
    // The made-up SSRC joins owner and slot: owner 0x123 in slot 2 gives 0x00012302, and
    // 0x02230100 after the swap.
    for (const auto& [owner, type] : presenters)
        onNewReceiveStream(StreamSource(byteSwap32(owner * 256 + type), owner | 0x80000000u, 0, -1));
}

// Passes the layout on to the relay, but only in conference mode.
void Channel::onConferenceModeChanged(const Config& config, bool conferenceMode) {
    if (!conferenceMode) return;
    LOGF(Log::EVT, "Channel(id=%u) got %s view layout: streams=%d, primary_discard=%d, flags=0x%x, force=%d", m_id,
         viewLayout2str(config.viewLayout), config.receiveStreamsNumber, config.discardPrimaryStream ? 1 : 0,
         config.viewLayoutFlags, config.forceRefresh ? 1 : 0);
    // Emptied so that the next chain with any items differs from it and is announced, even if its
    // items are the same as before.
    m_frontChain.clear();
    if (!m_config.videoActive) {
        Utils::LockGuard lock(m_receiveLock);
        // With video active the router is kept, so running streams stay in their slots.
        m_router = StreamsRouter();
    }
    // The smaller limit wins: 9 requested and 4 allowed gives 4. A negative request counts as 0
    // before the cast.
    const uint32_t streams = std::min(renderStats().allowedStreams, uint32_t(std::max(config.receiveStreamsNumber, 0)));
    onConfModeChanged(config.viewLayout, int(config.viewLayoutFlags), streams, config.discardPrimaryStream,
                      config.forceRefresh);
}

// Runs the stored configuration again, so the new allowance enters the minimum above.
void Channel::onRenderAllowedStreamsChanged() { onConferenceModeChanged(m_config, m_config.conferenceModeChanged); }

PresentersRelay::Participants Channel::getParticipants() {
    return voipSession() ? voipSession()->participants() : Participants();
}

// Turns a new layout into stream slots, the notices for the user interface and the set of streams
// to keep. It works on copies of chain and router and stores both under one lock, so packet and
// render code see either the old pair or the new one.
void Channel::onPresentersChainChanged(ViewLayout layout, const Chain& chain) {
    Chain copy = chain;
    const uint32_t own = ownSessionID();
    const bool primaryShown = chain.primaryID != 0 && !chain.primaryDiscard;
    const uint32_t primary = primaryShown ? chain.primaryID : (chain.items.empty() ? 0 : chain.items[0]);
    int ownPosition = -1;
    // Example: with own id 5, primary 7 and items [7,5,9], the copy becomes [7,0,9] and
    // ownPosition 1. The zero keeps the other positions in place, and the router gives it no slot.
    if (own != 0 && primary == own) {
        ownPosition = 0;
    } else if (own != 0) {
        // The own picture is never asked of the server.
        for (size_t p = 1; p < copy.items.size(); ++p)
            if (copy.items[p] == own) {
                copy.items[p] = 0;
                ownPosition = int(p);
                break;
            }
    }
    StreamsRouter router;
    {
        Utils::LockGuard lock(m_receiveLock);
        router = m_router;
    }
    m_slotOwners.clear();
    router.onFrontChainUpdated(copy);
    // This call also fills the router's cached back chain, whose length frontMask() tests once the
    // router is stored.
    const std::vector<uint32_t> back = router.backChain().items;
    // Example: back chain [7,0,9] with the primary kept gives mask 5 and owners {0:7, 2:9}.
    uint32_t mask = chain.primaryDiscard ? 0 : 1;
    for (size_t i = 0; i < back.size() && i < 25; ++i)
        if (back[i] != 0) {
            m_slotOwners[uint32_t(i)] = back[i];
            mask |= 1u << i;
        }
    LOGF(Log::EVT, "Channel(id=%u): presenters back chain is %s", m_id, chainText(back).c_str());

    // Built from the original chain, not the copy, so the listener still sees the own session in
    // its place.
    std::vector<uint32_t> front = chain.items;
    if (primaryShown && !front.empty()) front[0] = chain.primaryID;
    if (front != m_frontChain) {
        LOGF(Log::EVT, "Channel(id=%u): presenters front chain is %s", m_id, chainText(front).c_str());
        std::function<void(ViewLayout, const std::vector<uint32_t>&, size_t)> notice;
        {
            Utils::LockGuard lock(m_noticesLock);
            notice = m_notices.presentersChain;
        }
        // The chain is remembered only when somebody was told, so without a listener it is
        // compared afresh next time.
        if (notice) {
            m_frontChain = front;
            onPresentersStackChanged(layout, getStackSize());
            notice(layout, m_frontChain, getStackSize());
        }
    }

    std::vector<std::shared_ptr<ReceiveStream>> gone;
    {
        Utils::LockGuard lock(m_receiveLock);
        m_chain = copy;
        m_router = router;
    }
    // Has to follow the storing of the router, from which it works out the render mask.
    onStreamsNumberStatus(mask);
    if (m_renderer) m_renderer->setSelfPeerID(ownPosition);
    {
        Utils::LockGuard lock(m_receiveLock);
        cleanReceiveStreams(gone);
        // Slots that no longer have an owner are emptied. Slot 0 is not judged here but in
        // cleanReceiveStreams(), by primaryDiscard.
        for (size_t i = 1; i < back.size() && i < 25; ++i)
            if (m_slots[i] && back[i] == 0) {
                m_pendingKeyFrames.erase(m_slots[i]->source().ssrc);
                gone.push_back(std::move(m_slots[i]));
            }
        // While the user rewinds, the presenters who stay in their slots show their last picture again at once.
        if (chain.rewinding)
            for (size_t j = 1; j < back.size() && j < 25; ++j)
                if (m_slots[j] && m_slots[j]->source().owner == back[j]) m_slots[j]->renderLastFrame();
    }
    // Announced outside m_receiveLock, as are the stops below.
    if (chain.rewinding) announceRenderFramesAvailable();
    for (const auto& stream : gone) stream->stop();

    // With video, the server is asked for the new slots and the streams open when their packets
    // arrive. Without it no packets come, so placeholders are opened directly below.
    if (m_config.videoActive) {
        updateClientConfig();
        return;
    }
    for (size_t i = 0; i < m_frontChain.size() && i < 25; ++i) {
        const uint32_t session = m_frontChain[i];
        if (session == 0) continue;
        // The placeholder goes into the router's slot, not the screen position: a session at
        // position 3 carried in slot 1 gets type 1. Without a slot the position itself is used.
        const int backType = router.backType(uint32_t(i));
        const uint32_t type = backType < 0 ? uint32_t(i) : uint32_t(backType);
        onNewReceiveStream(StreamSource(byteSwap32(session * 256 + type), session | 0x80000000u, 0, -1));
    }
}

// Must be called with m_receiveLock held; streams are only moved to gone, for the caller to stop
// later. Example for 4 streams: normally slots 0 to 3 stay, but with the primary discarded slot 0
// goes and 1 to 4 stay.
void Channel::cleanReceiveStreams(std::vector<std::shared_ptr<ReceiveStream>>& gone) {
    const size_t limit = (m_chain.primaryDiscard ? 1 : 0) + size_t(std::max(m_config.receiveStreamsNumber, 0));
    for (size_t i = 0; i < 25; ++i) {
        if (!m_slots[i]) continue;
        if ((i == 0 && m_chain.primaryDiscard) || (i >= 1 && i >= limit)) {
            m_pendingKeyFrames.erase(m_slots[i]->source().ssrc);
            gone.push_back(std::move(m_slots[i]));
        }
    }
}

// The size is noted only after a listener has heard it, so a listener set later is still told. A
// new layout with the same size is not reported.
void Channel::onPresentersStackChanged(ViewLayout layout, size_t size) {
    if (size == m_reportedStackSize) return;
    LOGF(Log::EVT, "Presenters stack changed: size=%zu", size);
    std::function<void(ViewLayout, size_t)> notice;
    {
        Utils::LockGuard lock(m_noticesLock);
        notice = m_notices.presentersStack;
    }
    if (!notice) return;
    notice(layout, size);
    m_reportedStackSize = size;
}

void Channel::onRewindingEnded() {
    std::function<void()> notice;
    {
        Utils::LockGuard lock(m_noticesLock);
        notice = m_notices.rewindingEnded;
    }
    if (notice) notice();
}

void Channel::onOveruseStateChanged(uint32_t mask) {
    std::function<void(uint32_t)> notice;
    {
        Utils::LockGuard lock(m_noticesLock);
        notice = m_notices.overuse;
    }
    if (notice) notice(mask);
}

// The factor is part of the send configuration, so setupSendStream() sees a difference and starts
// the stream again with it.
void Channel::onCaptureScalingChanged(float factor) {
    if (factor == m_captureScaling) return;
    LOGF(Log::EVT, "Channel(id=%u): capture scaling factor is %g", m_id, double(factor));
    m_captureScaling = factor;
    setupSendStream(m_config);
}

std::shared_ptr<ReceiveStream> Channel::receiveStreamForTesting(uint32_t slot) {
    Utils::LockGuard lock(m_receiveLock);
    return slot < 25 ? m_slots[slot] : nullptr;
}

// The data goes first to the channel's own handling and then to the call; if the first step
// throws, the call does not get it.
void Channel::onIncomingRTCP(const uint8_t* data, int length) {
    if (!m_alive || length <= 0) return;
    try {
        onIncomingData(data, size_t(length));
        deliver(data, length);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Channel(id=%u) failed to process RTCP: %s", m_id, e.what());
    }
}

// There is no call before the first setup and after the stop, and packets are then dropped
// silently. A refused packet is only logged.
void Channel::deliver(const uint8_t* data, int length) {
    if (!m_call) return;
    const auto status = m_call->Receiver()->DeliverPacket(mediakit::MediaType::VIDEO,
                                                          mediakit::CopyOnWriteBuffer(data, size_t(length)), -1);
    if (status != mediakit::PacketReceiver::DELIVERY_OK)
        LOGF(Log::FLT, "Channel(id=%u): packet delivery status is %d", m_id, int(status));
}

// Keeps one state per quality: -1 for not known yet, 0 for off, otherwise the mask bit itself.
// Mask 5 gives the states 1, 0 and 4, and configureFlows() gets 5.
void Channel::onFlowControlStatus(int mask) {
    const auto flowing = [this] { return m_flowStates[0] > 0 || m_flowStates[1] > 0 || m_flowStates[2] > 0; };
    const bool before = flowing();
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        const int g = mask & (1 << i);
        if (g == m_flowStates[i]) continue;
        LOGF(Log::EVT, "Channel(id=%u): %s flow is %s", m_id, FlowQuality::toString(FlowQuality::Type(i)),
             g == 0 ? "disabled" : "enabled");
        m_flowStates[i] = g;
        changed = true;
    }
    if (!changed) return;
    // The listener hears only of the step between no flow and some flow. Going from mask 1 to mask
    // 3 configures the send stream but sends no notice.
    if (flowing() != before) {
        LOGF(Log::EVT, "Channel(id=%u): flow is %s", m_id, flowing() ? "enabled" : "disabled");
        std::function<void(bool)> notice;
        {
            Utils::LockGuard guard(m_noticesLock);
            notice = m_notices.streamingChanged;
        }
        if (notice) notice(flowing());
    }
    int bits = 0;
    for (int i = 0; i < 3; ++i)
        if (m_flowStates[i] >= 1) bits |= 1 << i;
    if (m_sendStream) m_sendStream->configureFlows(bits);
}

// Only the lowest 25 bits are counted, one per slot: 0x15 gives 3. That number also limits how
// many positions frontMask() may pick.
void Channel::onStreamsNumberStatus(unsigned mask) {
    m_streamsNumber = uint32_t(__builtin_popcount(mask & 0x1FFFFFF));
    uint32_t renderMask = 0;
    {
        Utils::LockGuard lock(m_receiveLock);
        m_streamsMask = mask;
        renderMask = m_router.frontMask(mask, m_streamsNumber);
        // The streams mask is stored before this return, so the slots stay current even when
        // nothing changes on screen and no announcement is due.
        if (renderMask == m_renderMask) return;
        m_renderMask = renderMask;
    }
    LOGF(Log::EVT, "Channel(id=%u): number of streams is %u(0x%x) and mask(0x%x)", m_id, m_streamsNumber, mask,
         renderMask);
    announceRenderFramesAvailable();
}

// The format and spectator mode are applied on each call; the rest goes into a configuration that
// restarts the stream only when it differs.
void Channel::setupSendStream(const Config& config) {
    if (!m_sendStream) return;
    m_sendStream->setRenderFormat(config.renderFormat == RawFormat::Unknown ? RawFormat::I420 : config.renderFormat);
    m_sendStream->setSpectatorMode(config.spectatorMode);
    SendStream::Config send;
    send.device = config.captureDevice;
    send.captureCapability = config.captureCapability;
    send.sessionId = config.sessionId;
    send.call = m_call.get();
    send.transport = transport ? transport->webrtcTransport() : nullptr;
    send.externalCapability = config.externalCapability;
    send.externalFrame = config.externalFrame;
    send.externalCapture = config.externalCapture;
    send.viewLayout = config.viewLayout;
    send.captureCallback = config.captureCallback;
    send.captureScaleFactor = m_captureScaling;
    send.selfView = config.selfViewStream;
    send.p2p = m_p2p;
    if (send == m_sendStream->config()) return;
    // External frames are refused while the stream restarts. If start() throws, the flag stays
    // false and they are refused until a later start succeeds.
    m_externalCapture = false;
    m_sendStream->start(send);
    m_externalCapture = send.externalCapture;
}

void Channel::start() {
    onEngine([] { LOGF(Log::FLT, "[!] ViE::Channel::onStart() - please use setup() instead"); });
}

// The channel's own parts are stopped first, on the engine thread if it runs, and the base class
// after that.
void Channel::stop() {
    onEngine([this] { onStop(); });
    MediaEngine::stop();
}

// Runs once; later calls return at the first test. Clearing m_alive first makes queued work and
// arriving packets stop at their own tests while the parts are taken down.
void Channel::onStop() {
    if (!m_alive) return;
    m_alive = false;
    try {
        if (m_sendStream) m_sendStream->stop();
        if (m_renderer) m_renderer->stop();
        // Not alive any more: no placeholders.
        m_config.videoActive = false;
        onMediaStateChanged();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to stop channel: %s", e.what());
    }
    m_externalCapture = false;
    // Released only after the send and receive streams have stopped, because their configurations
    // hold it as a plain pointer.
    m_call.reset();
    // The user interface shows nobody any more.
    std::function<void(ViewLayout, const std::vector<uint32_t>&, size_t)> notice;
    {
        Utils::LockGuard lock(m_noticesLock);
        notice = m_notices.presentersChain;
    }
    if (notice) {
        // The ids are zeroed but the length stays, so the listener gets an empty entry for each
        // position it was showing.
        std::fill(m_frontChain.begin(), m_frontChain.end(), 0u);
        notice(m_config.viewLayout, m_frontChain, getStackSize());
    }
    m_slotOwners.clear();
}

// The callers copy a notice under this lock and call it after release, so a listener may replace
// the notices from inside one.
void Channel::setNotices(Notices notices) {
    Utils::LockGuard guard(m_noticesLock);
    m_notices = std::move(notices);
}

// Allows one open announcement at a time. Until onVideoFramesAnnounced() confirms it, further
// calls only set the pending flag, so three of them lead to a single new notice.
void Channel::announceRenderFramesAvailable() {
    std::function<void()> notice;
    {
        Utils::LockGuard guard(m_noticesLock);
        notice = m_notices.framesAvailable;
    }
    Utils::LockGuard guard(m_announceLock);
    if (!m_announceReady) {
        m_announcePending = true;
        return;
    }
    if (!notice) return;
    // Both flags are set before the call, so the announcement already counts as open while the
    // listener runs.
    m_announceReady = false;
    m_announcePending = false;
    notice();
}

void Channel::onVideoFramesAnnounced() {
    bool pending = false;
    {
        Utils::LockGuard guard(m_announceLock);
        m_announceReady = true;
        // The request is taken and cleared in one step under the lock. The new announcement
        // follows after release, since it takes the same lock.
        pending = std::exchange(m_announcePending, false);
    }
    if (pending) announceRenderFramesAvailable();
}

// The renderer looks the id up through m_router, which a layout change may replace, hence the
// lock. Returns null without a renderer.
std::shared_ptr<Frame> Channel::lockRenderFrame(uint32_t id) {
    if (!m_renderer) return nullptr;
    Utils::LockGuard lock(m_receiveLock);
    return m_renderer->lockFrame(m_router, id);
}

void Channel::unlockRenderFrame(const std::shared_ptr<Frame>& frame) {
    if (!m_renderer || !frame) return;
    Utils::LockGuard lock(m_receiveLock);
    m_renderer->unlockFrame(frame);
}

// Chain, router and both masks are read under one lock, so they belong to the same layout. count
// receives the value the renderer wrote to mask, and stays as it was without a renderer.
void Channel::renderFrames(std::map<uint32_t, std::shared_ptr<Frame>>& frames, unsigned& count) {
    if (!m_renderer) return;
    Utils::LockGuard lock(m_receiveLock);
    uint32_t mask = 0;
    m_renderer->renderFrames(m_chain, m_router, m_renderMask, m_streamsMask, frames, mask);
    count = mask;
}

// The quality travels to the server as txQuality in the next client configuration, which is sent
// at once if there is a transport.
void Channel::onSendQualityChanged(int32_t quality) {
    m_sendQuality = quality;
    LOGF(Log::EVT, "Channel(id=%u) updated send quality to %d", m_id, quality);
    updateClientConfig();
}

void Channel::onStartSendStreamFailure(const Device& device, const DevCapability& capability, bool flag) {
    std::function<void(const Device&, const DevCapability&, bool)> notice;
    {
        Utils::LockGuard guard(m_noticesLock);
        notice = m_notices.startFailure;
    }
    if (notice) notice(device, capability, flag);
}

// Returns false, without looking at the frame, unless a send stream with external capture has been
// started.
bool Channel::onExternalCaptureFrame(const uint8_t* data, uint64_t size, RawFormat::Type format, uint32_t width,
                                     uint32_t height) {
    if (!m_externalCapture || !m_sendStream) return false;
    return m_sendStream->onExternalCaptureFrame(data, size, format, width, height);
}

}  // namespace vz::ViE
