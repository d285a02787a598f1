/*
 * Joins a bridge RTP transport and an optional peer-to-peer one behind a single sending interface.
 * m_adapter keeps the bridge in slot 0 and the peer-to-peer transport in slot 1, and an atomic
 * index picks the slot for outgoing RTP and RTCP. selectP2P() switches that index together with
 * the selected state of both transports. Calls that control the peer-to-peer side are ignored once
 * closed() is true.
 */
#include "cvn_mte/DualRTPTransport.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_mte/MTEDebugPlugin.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/RTFilter.h"

namespace vz::MTE {

namespace {

// fetch_add() returns the old value, so the constructor adds 1 and numbering starts at 1.
std::atomic<uint32_t> s_dualNumber{0};

}  // namespace

DualRTPTransport::WEBRTCTransport::WEBRTCTransport(DualRTPTransport*) {}

bool DualRTPTransport::WEBRTCTransport::SendRtp(const uint8_t* packet, size_t length,
                                                const mediakit::PacketOptions& options) {
    // The index is read once for each packet, so a switch needs no lock and applies from the next
    // packet on. The mask keeps it within the two slots, and an empty slot makes the send return
    // false.
    mediakit::Transport* target = transports[sendIndex.load() & 1];
    return target && target->SendRtp(packet, length, options);
}

bool DualRTPTransport::WEBRTCTransport::SendRtcp(const uint8_t* packet, size_t length) {
    mediakit::Transport* target = transports[sendIndex.load() & 1];
    return target && target->SendRtcp(packet, length);
}

DualRTPTransport::DualRTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* bridgeAgent,
                                   RTPAgent* p2pAgent, int media)
    : number(s_dualNumber.fetch_add(1) + 1), m_io(io), m_media(media), m_session(session->sharedMediaSession()) {
    LOGF(Log::MA1, "MTE::DualRTPTransport[%p]::DualRTPTransport(media: %i, b2pAgent: %p, p2pAgent: %p)",
         static_cast<void*>(this), media, static_cast<void*>(bridgeAgent), static_cast<void*>(p2pAgent));
    m_bridge = new P2B::BridgeRTPTransport(io, session, bridgeAgent, media);
    m_adapter.transports[0] = m_bridge->webrtcTransport();
    if (p2pAgent) {
        m_p2p = new P2P::DirectRTPTransport(io, session, p2pAgent, media);
        m_adapter.transports[1] = m_p2p->webrtcTransport();
        // Registered only when there is a peer-to-peer side; close() undoes it under the same
        // condition.
        if (RTFilterPlugin* rt = plugin()) rt->any_addTransport(this);
        // Possible only now, as the bridge is built first and needs the statistics of the finished
        // peer-to-peer transport.
        m_bridge->setPeerStats(m_p2p->stats);
    }
    if (MTEDebugPlugin* debug = MTEDebugPlugin::s_instance) debug->addDualTransport(this);
}

DualRTPTransport::~DualRTPTransport() {
    LOGF(Log::MA1, "MTE::DualRTPTransport[%p]::~DualRTPTransport()", static_cast<void*>(this));
    // Covers a transport destroyed without close(). After a close() this is the second removal, so
    // delDualTransport() has to accept one that is already gone.
    if (MTEDebugPlugin* debug = MTEDebugPlugin::s_instance) debug->delDualTransport(this);
}

RTFilterPlugin* DualRTPTransport::plugin() const {
    RTFilterPlugin* rt = m_session->rtFilter().pluginFor(m_media);
    if (!rt) LOGF(Log::PNC, "No MTE::RT filter plugin for media %i", m_media);
    return rt;
}

void DualRTPTransport::startP2P() {
    if (closed()) {
        LOGF(Log::WRN, "MTE:: DualRTPTransport[%p] ignore startP2P for closed transport", static_cast<void*>(this));
        return;
    }
    if (!m_p2p) {
        LOGF(Log::PNC, "MTE::DualRTPTransport[%p] not have a P2P transport", static_cast<void*>(this));
        return;
    }
    if (m_p2p->isStarted()) {
        LOGF(Log::PNC, "MTE::DualRTPTransport[%p] P2P transport already started", static_cast<void*>(this));
        return;
    }
    m_p2p->start(plugin());
}

void DualRTPTransport::stopP2P() {
    if (closed()) {
        LOGF(Log::WRN, "MTE:: DualRTPTransport[%p] ignore stopP2P for closed transport", static_cast<void*>(this));
        return;
    }
    if (!m_p2p) return;
    // Sending goes back to the bridge first, so that new packets don't go to a transport that is
    // being stopped.
    selectP2P(false);
    if (m_p2p->isStarted())
        m_p2p->stop();
    else
        LOGF(Log::DBG, "MTE:: DualRTPTransport[%p] P2P transport already stoped", static_cast<void*>(this));
}

void DualRTPTransport::selectP2P(bool p2p) {
    if (closed()) {
        LOGF(Log::WRN, "MTE:: DualRTPTransport[%p] ignore selectP2P for closed transport", static_cast<void*>(this));
        return;
    }
    if (!m_p2p) return;
    m_bridge->setSelected(!p2p);
    m_p2p->setSelected(p2p);
    // Switched last: until this store packets still take the old route, and by then both
    // transports know their new role.
    m_adapter.sendIndex.store(p2p ? 1 : 0);
}

void DualRTPTransport::setP2PPeerInfo(uint32_t, const std::string& info) {
    if (closed()) {
        LOGF(Log::WRN, "MTE:: DualRTPTransport[%p] ignore peer info for closed transport", static_cast<void*>(this));
        return;
    }
    if (!m_p2p) {
        LOGF(Log::PNC, "MTE:: DualRTPTransport[%p] not have P2P part", static_cast<void*>(this));
        return;
    }
    m_p2p->setPeerInfo(Utils::EString(info));
}

void DualRTPTransport::addP2PICE(const std::string& candidate) {
    if (closed()) {
        LOGF(Log::WRN, "MTE:: DualRTPTransport[%p] ignore peer ice for closed transport", static_cast<void*>(this));
        return;
    }
    if (!m_p2p) {
        LOGF(Log::PNC, "MTE:: DualRTPTransport[%p] not have P2P part", static_cast<void*>(this));
        return;
    }
    m_p2p->addPeerICECandidate(Utils::EString(candidate));
}

void DualRTPTransport::close() {
    if (MTEDebugPlugin* debug = MTEDebugPlugin::s_instance) debug->delDualTransport(this);
    // The bridge exists in every instance and needs no check, unlike the peer-to-peer transport
    // below.
    m_bridge->close();
    if (m_p2p) {
        m_p2p->close();
        if (RTFilterPlugin* rt = plugin()) rt->any_delTransport(this);
    }
}

}  // namespace vz::MTE
