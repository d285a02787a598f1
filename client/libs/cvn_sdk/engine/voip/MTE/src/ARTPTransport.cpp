/*
 * Picks the best of several channels to the other side and moves RTP and RTCP over it. A channel's
 * status change leads into a selection pass, which starts and stops channels, sets the transport
 * state and swaps the active channel under the mutex. Outgoing packets take a snapshot of channel
 * and encryption under that same mutex, then are encrypted and sent without it. Incoming packets
 * are counted, decrypted and handed to the agent. Closing detaches the agent first, so that status
 * changes raised while the channels shut down start no new selection.
 */
#include "cvn_mte/ARTPTransport.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/MTEDebugPlugin.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/MediaSession.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace vz::MTE {

namespace {

const char* channelName(const ARTPChannel* channel) { return channel ? channel->name : "NONE"; }

}  // namespace

// Only the exact text YES counts: an unset variable, "yes" or "1" all give false.
bool isSetFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "YES") == 0;
}

RTPAgent::~RTPAgent() = default;

// A channel that is not established never wins. Among established ones the higher type wins, and
// on equal types the earlier in the list stays, because the comparison is strict. With established
// channels of types 1, 4 and 4, the first 4 is chosen.
bool ARTPChannel::compareActiveChannelCandidate(ARTPChannel* best) {
    if (status != ESTABLISHED) return false;
    if (!best || best->status != ESTABLISHED) return true;
    return type > best->type;
}

// While nothing established is selected, every channel is wanted. Afterwards the selected one
// keeps running, and so do those of a higher type, since they could still replace it. With type 2
// selected, a type 1 channel is stopped and a type 4 channel goes on probing.
bool ARTPChannel::isNeedStartForSelectedActiveChannel(ARTPChannel* selected) {
    if (!selected || selected->status != ESTABLISHED || selected == this) return true;
    return type > selected->type;
}

void ARTPChannel::start(int) { started = true; }
void ARTPChannel::stop() { started = false; }
void ARTPChannel::onTimer() {}
void ARTPChannel::close() { started = false; }
void ARTPChannel::activate() { active = true; }
void ARTPChannel::deactivate() { active = false; }

// The session is dereferenced here and so must not be null. The agent may be null, as its uses are
// guarded. The counters are registered with the debug plugin if one exists, and both close and the
// destructor take them off again.
ARTPTransport::ARTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* agent, int media, int type)
    : media(media),
      session(session->sharedMediaSession()),
      agent(agent),
      io(io),
      stats(new RTPStats(media, type)),
      timer(new ASIO::Timer(io)) {
    LOGF(Log::MA1, "MTE::ARTPTransport[%p]::ARTPTransport(media: %i, type: %i)", static_cast<void*>(this), media, type);
    if (MTEDebugPlugin* plugin = MTEDebugPlugin::s_instance) plugin->addRTPStats(stats.get(), &io);
}

ARTPTransport::~ARTPTransport() {
    LOGF(Log::MA1, "MTE::ARTPTransport[%p]::~ARTPTransport()", static_cast<void*>(this));
    // A transport dropped without close must not stay listed.
    if (MTEDebugPlugin* plugin = MTEDebugPlugin::s_instance) plugin->delRTPStats(stats.get());
    timer->stop();
    // Channels and their sockets hold each other until closed.
    for (auto& channel : channels) channel->close();
    while (!channels.empty()) channels.erase(channels.begin());
}

// The new state is stored before the hook runs, so an override of onStateChanged already reads the
// new value. Setting the current state again does nothing and triggers no hook.
void ARTPTransport::setState(TransportState state) {
    if (state == stats->state) return;
    LOGF(Log::EVT, "MTE::ARTPTransport[%p] state changed from %i to %i", static_cast<void*>(this), int(stats->state),
         int(state));
    stats->state = state;
    onStateChanged();
}

// The flag and the state are handled separately. Selecting a transport that is still in PROBE
// changes just the flag; selectActiveChannel reads it later and goes straight to ACTIVE once a
// channel is established. The agent hears of real changes of the flag, not of repeated calls.
void ARTPTransport::setSelected(bool selected) {
    if (selected != stats->selected) {
        stats->selected = selected;
        if (agent) agent->onTransportSelected(stats->transportType, selected);
    }
    if (selected && stats->state == ESTABLISHED)
        setState(ACTIVE);
    else if (!selected && stats->state == ACTIVE)
        setState(ESTABLISHED);
}

// A null agent means the transport is closed or was created without one, and then no selection is
// made.
void ARTPTransport::onChannelStatusChanged(ARTPChannel*) {
    if (agent) selectActiveChannel(false);
}

void ARTPTransport::onTimer() {
    // A channel's tick may change the list's selection but never the list itself.
    for (size_t i = 0; i < channels.size(); ++i) {
        RefObj::Ptr<ARTPChannel> channel = channels[i];
        if (channel->started) channel->onTimer();
    }
}

// The reference is taken under the mutex, so the caller's channel stays alive even if the
// selection changes right afterwards. The result is empty when no channel is active.
RefObj::Ptr<ARTPChannel> ARTPTransport::activeChannel() const {
    Utils::LockGuard guard(mutex);
    return RefObj::Ptr<ARTPChannel>(m_activeChannel, true);
}

std::shared_ptr<MediaEncryption> ARTPTransport::mediaEncryption() const {
    Utils::LockGuard guard(mutex);
    return encryption;
}

// Takes the mutex itself. The previous object is moved out and released after the inner block, so
// its destructor never runs with the mutex held. A packet already under way keeps its own shared
// reference to it.
void ARTPTransport::setMediaEncryptionLocked(std::shared_ptr<MediaEncryption> value) {
    std::shared_ptr<MediaEncryption> old;
    {
        Utils::LockGuard guard(mutex);
        old = std::exchange(encryption, std::move(value));
    }
}

// One pass finds the best channel, starts or stops the others to match, sets the state and then
// replaces the active channel if it differs. With quiet set, the log line for an unchanged choice
// is left out.
void ARTPTransport::selectActiveChannel(bool quiet) {
    // Starting or stopping a channel below can change its status and call back into this method.
    // The nested call returns here, and the outer pass goes on with the choice it has made.
    if (m_selecting) return;
    if (stats->state == OFF) {
        LOGF(Log::DBG, "MTE::ARTPTransport[%p] skip select active channel for OFF transport", static_cast<void*>(this));
        return;
    }
    m_selecting = true;
    bool replaced = false;
    try {
        ARTPChannel* best = nullptr;
        for (auto& channel : channels)
            if (channel->compareActiveChannelCandidate(best)) best = channel.get();

        // Counts the channels started in this pass, not positions in the list. If the first of
        // three is already running, the other two are started with 0 and 1.
        int index = 0;
        for (size_t i = 0; i < channels.size(); ++i) {
            RefObj::Ptr<ARTPChannel> channel = channels[i];
            const bool need = channel->isNeedStartForSelectedActiveChannel(best);
            if (need && !channel->started) {
                LOGF(Log::DBG, "MTE::ARTPTransport[%p] start channel %s[%p], type: %i, start idx: %i",
                     static_cast<void*>(this), channel->name, static_cast<void*>(channel.get()), int(channel->type),
                     index);
                channel->start(index);
                ++index;
            } else if (!need && channel->started) {
                LOGF(Log::DBG, "MTE::ARTPTransport[%p] stop channel %s[%p], type: %i", static_cast<void*>(this),
                     channel->name, static_cast<void*>(channel.get()), int(channel->type));
                channel->stop();
            }
        }

        // The status is tested again because the starts and stops above may have changed it, and
        // an override of the comparison may pick a channel that is not established. Without an
        // established channel the state falls back to PROBE.
        if (best && best->status == ARTPChannel::ESTABLISHED)
            setState(stats->selected ? ACTIVE : ESTABLISHED);
        else
            setState(PROBE);

        ARTPChannel* const old = m_activeChannel;
        if (best != old) {
            LOGF(Log::DBG, "MTE::ARTPTransport[%p] select channel %s[%p], type: %i as active (prev %s[%p], type: %u)",
                 static_cast<void*>(this), channelName(best), static_cast<void*>(best), best ? int(best->type) : 0,
                 channelName(old), static_cast<void*>(old), old ? old->type : 0u);
            {
                // Both calls and the pointer change happen under the mutex that senders take for
                // their snapshot. A sender therefore gets either the old channel or the new one
                // after its activation, never a state in between.
                Utils::LockGuard guard(mutex);
                if (old) old->deactivate();
                m_activeChannel = best;
                replaced = true;
                if (best) best->activate();
            }
            stats->activeChannelType = best ? int(best->type) : 0;
            if (agent)
                agent->onActiveChannelChanged(old ? int(old->type) : 0, best ? int(best->type) : 0);
            else
                LOGF(Log::PNC, "MTE:: ARTPTransport[%p] select active channel but agent is NULL",
                     static_cast<void*>(this));
            // Cleared before the hook, so that an override may start another selection. The return
            // follows at once, because the local choice may be outdated by then.
            m_selecting = false;
            onActiveChannelChanged();
            return;
        }
        if (!quiet)
            LOGF(Log::DBG, "MTE::ARTPTransport[%p] select same channel %s[%p] (type: %i) as active",
                 static_cast<void*>(this), channelName(best), static_cast<void*>(best), best ? int(best->type) : 0);
        m_selecting = false;
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "MTE:: exception in selectActiveChannel %s", e.what());
        m_selecting = false;
        // The active channel was already replaced when the exception came, so the hook still has
        // to be told.
        if (replaced) onActiveChannelChanged();
    }
}

// From here on, senders find no channel and count a failed send. Packets that took their reference
// earlier still finish on the old channel.
void ARTPTransport::clearActiveChannel() {
    {
        Utils::LockGuard guard(mutex);
        if (m_activeChannel) m_activeChannel->deactivate();
        m_activeChannel = nullptr;
    }
    stats->activeChannelType = 0;
}

void ARTPTransport::close() {
    // Must come first: closing the channels below may report status changes, and with no agent
    // these are ignored.
    agent = nullptr;
    timer->stop();
    clearActiveChannel();
    LOGF(Log::DBG, "MTE::ARTPTransport[%p]::close()", static_cast<void*>(this));
    if (Log::enabled(Log::EVT)) {
        std::string text;
        stats->dump(text);
        LOGF(Log::EVT, "MTE::ARTPTransport[%p] type: %i, media %i stats:\r\n%s", static_cast<void*>(this),
             stats->transportType, media, text.c_str());
    }
    if (MTEDebugPlugin* plugin = MTEDebugPlugin::s_instance) plugin->delRTPStats(stats.get());
    for (size_t i = 0; i < channels.size(); ++i) {
        RefObj::Ptr<ARTPChannel> channel = channels[i];
        channel->close();
    }
}

void ARTPTransport::onIncommingRTP(const uint8_t* data, int length) { incoming(data, length, false); }

void ARTPTransport::onIncommingRTCP(const uint8_t* data, int length) { incoming(data, length, true); }

// Every packet counts as received, also one that is dropped next, so receiveFailed is a part of
// received and not an addition to it.
void ARTPTransport::incoming(const uint8_t* data, int length, bool rtcp) {
    RTPStats::Own& own = rtcp ? stats->rtcp : stats->rtp;
    ++own.received;
    uint8_t plain[kPacketBufferSize];
    std::shared_ptr<MediaEncryption> crypto = mediaEncryption();
    if (length < 0 || unsigned(length) > kPacketBufferSize) {
        // Longer than any path of ours carries (a gateway frame may): dropped rather than cut.
        ++own.receiveFailed;
        return;
    }
    if (crypto) {
        int outLength = 0;
        if (!crypto->decrypt(data, plain, length, &outLength, rtcp)) {
            ++own.receiveFailed;
            return;
        }
        // The plain text lives in this call's stack buffer, so the agent may use the pointer only
        // during its callback.
        data = plain;
        length = outLength;
    }
    // Tested after decryption, so the counters and the decryptor keep following the stream while
    // delivery is switched off.
    if (!m_incomingEnabled.load()) return;
    // Read once, so that the test and the call use the same pointer.
    if (RTPAgent* a = agent) {
        if (rtcp)
            a->onIncomingRTCP(data, length);
        else
            a->onIncomingRTP(data, length);
    }
}

bool ARTPTransport::WEBRTCTransport::SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions&) {
    return send(packet, length, false);
}

bool ARTPTransport::WEBRTCTransport::SendRtcp(const uint8_t* packet, size_t length) {
    return send(packet, length, true);
}

// Each packet that gets here raises exactly one of sent and sendFailed. The result tells whether
// the channel took the packet, not whether it arrived.
bool ARTPTransport::WEBRTCTransport::send(const uint8_t* packet, size_t length, bool rtcp) {
    RefObj::Ptr<ARTPChannel> channel;
    std::shared_ptr<MediaEncryption> crypto;
    {
        // Channel and encryption are copied together, and the mutex is released before the costly
        // work. The references keep both alive even if the io thread replaces them meanwhile.
        Utils::LockGuard guard(m_transport->mutex);
        channel = RefObj::Ptr<ARTPChannel>(m_transport->m_activeChannel, true);
        crypto = m_transport->encryption;
    }
    RTPStats::Own& own = rtcp ? m_transport->stats->rtcp : m_transport->stats->rtp;
    if (!channel) {
        own.sendFailed.fetch_add(1);
        return false;
    }
    // Room for the SRTP trailer: the 10-byte tag and, for RTCP, the 4-byte index before it.
    const size_t trailer = rtcp ? 14 : 10;
    uint8_t protectedPacket[kPacketBufferSize];
    if (crypto) {
        // Checked before encrypting, because the trailer is written behind the payload in the
        // fixed buffer. An RTCP packet of 100 bytes needs room for 114, an RTP packet of the same
        // size 110. Without encryption the packet is passed on from the caller's memory and needs
        // no such room.
        if (length + trailer > kPacketBufferSize) {
            own.sendFailed.fetch_add(1);
            return false;
        }
        int outLength = 0;
        if (!crypto->encrypt(packet, protectedPacket, int(length), &outLength, rtcp)) {
            own.sendFailed.fetch_add(1);
            return false;
        }
        packet = protectedPacket;
        length = size_t(outLength);
    }
    const bool ok =
        rtcp ? channel->webrtc_sendRTCP(packet, unsigned(length)) : channel->webrtc_sendRTP(packet, unsigned(length));
    if (ok)
        own.sent.fetch_add(1);
    else
        own.sendFailed.fetch_add(1);
    return ok;
}

}  // namespace vz::MTE
