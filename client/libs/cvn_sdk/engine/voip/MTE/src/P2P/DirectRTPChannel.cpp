#include "../LE.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_mte/AUDPSocket.h"
#include "cvn_mte/Clock.h"
#include "cvn_mte/P2P/DirectRTPTransport.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/SBCInfo.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace vz::MTE::P2P {

namespace asio = boost::asio;

namespace {

// Dotted IPv4 text as a host-order number; 0 when it is not one.
uint32_t dottedToNumber(const std::string& text) {
    boost::system::error_code ec;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(text, ec);
    return ec ? 0u : address.to_uint();
}

std::string numberToDotted(uint32_t ip) { return asio::ip::address_v4(ip).to_string(); }

const char* statusName(int status) {
    switch (status) {
        case ARTPChannel::DOWN:
            return "DOWN";
        case ARTPChannel::PENDING:
            return "PENDING";
        case ARTPChannel::ESTABLISHED:
            return "ESTABLISHED";
        default:
            return "UNKNOWN";
    }
}

}  // namespace

class DirectRTPChannel::UDPSocket : public AUDPSocket {
public:
    UDPSocket(asio::io_context& io, DirectRTPChannel* channel) : AUDPSocket(io), m_channel(channel, true) {}
    void close() override {
        AUDPSocket::close();
        m_channel = nullptr;
    }
    void start() {
        armReceive([this](const uint8_t* data, size_t size) {
            if (RefObj::Ptr<DirectRTPChannel> channel = m_channel) channel->onPacket(data, unsigned(size));
        });
    }

private:
    RefObj::Ptr<DirectRTPChannel> m_channel;
};

DirectRTPChannel::DirectRTPChannel(DirectRTPTransport* transport, uint32_t type, const char* name)
    : ARTPChannel(type, name), m_transport(transport), m_statusTime(clockMs32()) {
    Utils::LockGuard guard(m_lock);
    m_socket = new UDPSocket(transport->ioContext(), this);
}

DirectRTPChannel::~DirectRTPChannel() = default;

uint16_t DirectRTPChannel::localPort() const {
    const RefObj::Ptr<UDPSocket> socket = currentSocket();
    return socket ? uint16_t(socket->localPort()) : 0;
}

RefObj::Ptr<DirectRTPChannel::UDPSocket> DirectRTPChannel::currentSocket() const {
    Utils::LockGuard guard(m_lock);
    return m_socket;
}

uint16_t DirectRTPChannel::peerPort() const {
    Utils::LockGuard guard(m_lock);
    return m_peerPort;
}

void DirectRTPChannel::onPacket(const uint8_t* data, unsigned length) {
    if (!m_transport) return;
    RefObj::Ptr<DirectRTPChannel> self(this, true);
    if (length < 8) {
        LOGF(Log::FLT, "MTE::P2P::DirectRTPChannel[%p] too small UDP packet %u", static_cast<void*>(this), length);
        ++m_transport->stats->rtp.receiveFailed;
        return;
    }
    if (getLE32(data) != 0) {
        const uint8_t second = data[1];
        if (second == 0xC0 || (second & 0xF8) == 0xC8)
            m_transport->onIncommingRTCP(data, int(length));
        else
            m_transport->onIncommingRTP(data, int(length));
        return;
    }
    const uint32_t type = getLE32(data + 4);
    if (type == 1 && length == PingPacket::kSize) {
        uint8_t packet[PingPacket::kSize];
        std::memcpy(packet, data, sizeof(packet));
        const uint32_t flags = getLE32(packet + PingPacket::kFlags);
        if (flags & PingPacket::Pong)
            onPong(packet);
        else
            onPing(packet);
        const bool mark = (flags & PingPacket::ActiveOnSender) != 0;
        if (mark != m_activeOnPeer && m_transport) {
            m_activeOnPeer = mark;
            m_statusTime = clockMs32();
            LOGF(Log::DBG, "MTE::P2P::DirectRTPChannel[%p] set ActiveOnPeer mark to %s", static_cast<void*>(this),
                 mark ? "TRUE" : "FALSE");
            if (mark && !started) m_transport->onChannelStatusChanged(this);
        }
        return;
    }
    if (type == 2 && length == STUNPacket::kSize) {
        onSTUNResponse(data);
        return;
    }
    ++m_transport->stats->rtp.receiveFailed;
    LOGF(Log::FLT, "MTE::P2P::DirectRTPChannel[%p] bad command packet type %u size %u", static_cast<void*>(this), type,
         length);
}

void DirectRTPChannel::setStatus(Status value) {
    if (value == status) return;
    LOGF(Log::DBG, "MTE::P2P DirectRTPChannel[%p, %s]::setStatus(%i) - old status %i", static_cast<void*>(this), name,
         int(value), int(status));
    status = value;
    if (m_transport) m_transport->onChannelStatusChanged(this);
    if (value != ESTABLISHED && m_activeOnPeer) {
        m_activeOnPeer = false;
        LOGF(Log::DBG, "MTE::P2P DirectRTPChannel[%p, %s] reset ActiveOnPeer mark", static_cast<void*>(this), name);
    }
    m_statusTime = clockMs32();
}

void DirectRTPChannel::fixUp() {
    bool ready = started && m_transport && m_transport->isStarted();
    if (ready) {
        const auto& peer = m_transport->peerInfo();
        ready = peer.id != 0 && peer.strm != 0 && !peer.sec.empty();
    }
    if (ready) {
        const RefObj::Ptr<UDPSocket> socket = currentSocket();
        ready = socket && socket->isOpen() && m_myCandidate && m_peerCandidate;
    }
    if (status != DOWN && !ready)
        setStatus(DOWN);
    else if (status == DOWN && ready)
        setStatus(PENDING);
    sendPing();
}

void DirectRTPChannel::countActiveSend(bool ok) {
    if (!active || !m_transport) return;
    if (ok) {
        m_transport->stats->rtp.sent.fetch_add(1);
        ++m_transport->stats->rtp.pingsSent;
    } else {
        m_transport->stats->rtp.sendFailed.fetch_add(1);
    }
}

bool DirectRTPChannel::sendToPeer(const uint8_t* data, unsigned length) {
    RefObj::Ptr<UDPSocket> socket;
    uint32_t ip;
    uint16_t port;
    {
        Utils::LockGuard guard(m_lock);
        socket = m_socket;
        ip = m_peerIp;
        port = m_peerPort;
    }
    if (!socket) return false;
    return socket->sendTo(data, int(length), asio::ip::udp::endpoint(asio::ip::address_v4(ip), port));
}

void DirectRTPChannel::sendPing() {
    if (status == DOWN || !m_transport || peerPort() == 0) return;
    uint8_t packet[PingPacket::kSize] = {};
    putLE32(packet + 4, 1);
    putLE32(packet + 8, 1);
    putLE32(packet + 12, 1);
    putLE32(packet + PingPacket::kFlags, active ? uint32_t(PingPacket::ActiveOnSender) : 0u);
    const auto& mine = m_transport->myInfo();
    const auto& peer = m_transport->peerInfo();
    putLE32(packet + PingPacket::kSender, mine.id);
    putLE32(packet + PingPacket::kSender + 4, mine.key);
    putLE32(packet + PingPacket::kSender + 8, mine.strm);
    putLE32(packet + PingPacket::kSender + 12, m_myCandidate ? m_myCandidate->id : 0);
    putLE32(packet + PingPacket::kReceiver, peer.id);
    putLE32(packet + PingPacket::kReceiver + 4, peer.key);
    putLE32(packet + PingPacket::kReceiver + 8, peer.strm);
    putLE32(packet + PingPacket::kReceiver + 12, m_peerCandidate ? m_peerCandidate->id : 0);
    m_transport->stats->saveLocalStats(packet);
    putLE32(packet + PingPacket::kSendTime, clockMs32());
    countActiveSend(sendToPeer(packet, sizeof(packet)));
}

bool DirectRTPChannel::testPingPeer(bool mine, const uint8_t* block, ICECandidate* candidate, const char* label) {
    const auto& info = mine ? m_transport->myInfo() : m_transport->peerInfo();
    const uint32_t id = getLE32(block), key = getLE32(block + 4), strm = getLE32(block + 8), cand = getLE32(block + 12);
    if (candidate && id == info.id && key == info.key && strm == info.strm && cand == candidate->id) return true;
    if (candidate)
        LOGF(Log::FLT, "MTE::P2P decline P2P ping packet, bad %s ([%u, %u, %u, %u] vs [%u, %u, %u, %u])", label,
             info.id, info.key, info.strm, candidate->id, id, key, strm, cand);
    else
        LOGF(Log::FLT, "MTE::P2P decline P2P ping packet, bad %s ([%u, %u, %u, (nil)] vs [%u, %u, %u, %u])", label,
             info.id, info.key, info.strm, id, key, strm, cand);
    return false;
}

void DirectRTPChannel::onPing(uint8_t* packet) {
    if (!testPingPeer(true, packet + PingPacket::kReceiver, m_myCandidate.get(), "PING Receiver")) return;
    if (!testPingPeer(false, packet + PingPacket::kSender, m_peerCandidate.get(), "PING Sender")) return;
    if (active) {
        ++m_transport->stats->rtp.received;
        m_transport->stats->onP2PPing(packet, -1);
        putLE32(packet + PingPacket::kFlags, PingPacket::Pong | PingPacket::ActiveOnSender);
    } else {
        putLE32(packet + PingPacket::kFlags, PingPacket::Pong);
    }
    m_transport->stats->saveLocalStats(packet);
    const bool ok = sendToPeer(packet, PingPacket::kSize);
    if (status == PENDING) {
        LOGF(Log::DBG, "MTE::P2P::DirectRTPChannel[%p] receive PING on pending channel, send PING now",
             static_cast<void*>(this));
        sendPing();
    }
    countActiveSend(ok);
}

void DirectRTPChannel::onPong(const uint8_t* packet) {
    if (!testPingPeer(true, packet + PingPacket::kSender, m_myCandidate.get(), "PONG Sender")) return;
    if (!testPingPeer(false, packet + PingPacket::kReceiver, m_peerCandidate.get(), "PONG Receiver")) return;
    const uint32_t now = clockMs32();
    m_lastPong = now;
    const uint32_t rtt = now - getLE32(packet + PingPacket::kSendTime);
    m_ping.add(rtt);
    if (status == PENDING) {
        LOGF(Log::DBG,
             "MTE::P2P:: DirectRTPChannel[%p] receive PONG on pending channel, swich to ESTABLISHED (RTT: %u)",
             static_cast<void*>(this), rtt);
        setStatus(ESTABLISHED);
    }
    if (active && m_transport) {
        ++m_transport->stats->rtp.received;
        m_transport->stats->onP2PPing(packet, int(rtt));
    }
}

void DirectRTPChannel::onTimer() {
    sendPing();
    if (status == ESTABLISHED && clockMs32() - m_lastPong > 2000) {
        LOGF(Log::FLT, "MTE::P2P DirectRTPChannel[%p] last PONG received more then %u msec ago, switch to pending ...",
             static_cast<void*>(this), 2000u);
        setStatus(PENDING);
    }
}

bool DirectRTPChannel::compareActiveChannelCandidate(ARTPChannel* other) {
    const bool otherEstablished = other && other->status == ESTABLISHED;
    if (!otherEstablished) return active ? true : ARTPChannel::compareActiveChannelCandidate(other);
    if (status != ESTABLISHED || other == this) return false;
    auto* peer = static_cast<DirectRTPChannel*>(other);
    const uint32_t now = clockMs32();
    if (now - m_statusTime < 5001 || now - peer->m_statusTime < 5001) return active;
    unsigned mine = m_ping.avg;
    if (!active) mine += mine / 6 + 5;
    unsigned theirs = peer->m_ping.avg;
    if (!peer->active) theirs += mine / 6 + 5;
    return mine < theirs;
}

bool DirectRTPChannel::isNeedStartForSelectedActiveChannel(ARTPChannel* selected) {
    if (!selected || selected->status != ESTABLISHED || selected == this) return true;
    const uint32_t now = clockMs32();
    return active || m_activeOnPeer || now - m_statusTime < 30000 ||
           now - static_cast<DirectRTPChannel*>(selected)->m_statusTime < 30000;
}

void DirectRTPChannel::start(int) {
    started = true;
    m_statusTime = clockMs32();
}

void DirectRTPChannel::stop() {
    started = false;
    fixUp();
}

void DirectRTPChannel::close() {
    started = false;
    m_transport = nullptr;
    RefObj::Ptr<UDPSocket> socket;
    {
        Utils::LockGuard guard(m_lock);
        socket = std::move(m_socket);
    }
    if (socket) socket->close();
}

void DirectRTPChannel::activate() {
    active = true;
    m_statusTime = clockMs32();
}

void DirectRTPChannel::deactivate() {
    active = false;
    m_statusTime = clockMs32();
}

void DirectRTPChannel::resetP2P() {
    m_myCandidate.reset();
    m_peerCandidate.reset();
    RefObj::Ptr<UDPSocket> old;
    {
        Utils::LockGuard guard(m_lock);
        old = std::move(m_socket);
        if (m_transport) m_socket = new UDPSocket(m_transport->ioContext(), this);
        m_peerPort = 0;
    }
    if (old) old->close();
}

void DirectRTPChannel::onPeerInfoChanged() {
    fixUp();
    sendPing();
    sendPing();
}

bool DirectRTPChannel::addCandidate(ICECandidate*, ICECandidate*) { return false; }

bool DirectRTPChannel::takeCandidate(ICECandidate* candidate, ICECandidate* stored, uint32_t kind) {
    if (candidate->type != kind) return false;
    if (m_peerCandidate && m_peerCandidate.get() != stored && m_transport)
        m_transport->delPeerICECandidate(m_peerCandidate.get());
    m_peerCandidate = RefObj::Ptr<ICECandidate>(candidate, true);
    onPeerCandidateUpdated();
    return true;
}

void DirectRTPChannel::onPeerCandidateUpdated() {
    {
        Utils::LockGuard guard(m_lock);
        m_peerIp = m_peerCandidate->ip4;
        m_peerPort = uint16_t(m_peerCandidate->port);
    }
    fixUp();
    sendPing();
    sendPing();
}

bool DirectRTPChannel::webrtc_sendRTP(const uint8_t* data, unsigned length) { return sendToPeer(data, length); }
bool DirectRTPChannel::webrtc_sendRTCP(const uint8_t* data, unsigned length) { return sendToPeer(data, length); }
bool DirectRTPChannel::sendRTP(const uint8_t* data, unsigned length) { return sendToPeer(data, length); }
bool DirectRTPChannel::sendRTCP(const uint8_t* data, unsigned length) { return sendToPeer(data, length); }

void DirectRTPChannel::dumpInfo(std::string& out) const {
    Utils::strcatf(out, "%s started: %s, state: %s, active: %s, active on peer: %s, ping: %u/%u/%u/%u, age: %u sec",
                   name, started ? "YES" : "NO", statusName(status), active ? "YES" : "NO",
                   m_activeOnPeer ? "YES" : "NO", m_ping.max, m_ping.avg, m_ping.min, m_ping.last,
                   (clockMs32() - m_statusTime) / 1000);
}

void DirectRTPChannel::replaceCandidate(RefObj::Ptr<ICECandidate>& slot, ICECandidate* fresh) {
    if (slot && m_transport) m_transport->delMyICECandidate(slot.get());
    slot = RefObj::Ptr<ICECandidate>(fresh);
    if (m_transport) m_transport->addMyICECandidate(slot.get());
}

// --- LAN --------------------------------------------------------------------------------------------------------

namespace {

std::string localAddressHex(DirectRTPTransport& transport) {
    const SBCInfo& sbc = *transport.voipSession()->sbcInfo();
    Utils::LockGuard guard(sbc.lock);
    return sbc.localIPv4Hex;
}

}  // namespace

void LANRTPChannel::start(int index) {
    DirectRTPChannel::start(index);
    if (!m_transport) return;
    if (!m_myCandidate) {
        const RefObj::Ptr<UDPSocket> socket = currentSocket();
        if (localAddressHex(*m_transport).empty()) {
            LOGF(Log::WRN, "MTE::P2P::LANRTPChannel::start() local IP is empty");
        } else if (socket && socket->bind(m_transport->media == 1)) {
            syncCandidate();
            socket->start();
        }
    }
    syncCandidate();
    fixUp();
}

void LANRTPChannel::syncCandidate() {
    const RefObj::Ptr<UDPSocket> socket = currentSocket();
    if (!m_transport || !socket || !socket->isOpen() || socket->localPort() == 0) return;
    const std::string hex = localAddressHex(*m_transport);
    if (hex.empty()) return;
    uint32_t ip = Utils::EString(hex).parseHex();
    const uint32_t port = socket->localPort();
    if (const char* forced = std::getenv("QX_P2P_LOCAL_IP")) {
        LOGF(Log::WRN, "MTE::P2P replace local IP [%s] to [%s] by QX_P2P_LOCAL_IP environment variable",
             numberToDotted(ip).c_str(), forced);
        ip = dottedToNumber(forced);
    }
    if (m_myCandidate && m_myCandidate->ip4 == ip && m_myCandidate->port == port) return;
    if (m_myCandidate)
        LOGF(Log::DBG, "MTE::P2P::LANRTPChannel[%p] My ICE candidate changed, update it ...", static_cast<void*>(this));
    replaceCandidate(m_myCandidate, new ICECandidate(ICECandidate::Local, 80000, ip, port));
}

void LANRTPChannel::onTimer() {
    DirectRTPChannel::onTimer();
    syncCandidate();
}

bool LANRTPChannel::addCandidate(ICECandidate* candidate, ICECandidate* stored) {
    return takeCandidate(candidate, stored, ICECandidate::Local);
}

// --- STUN -------------------------------------------------------------------------------------------------------

void STUNRTPChannel::start(int index) {
    DirectRTPChannel::start(index);
    if (!m_transport) return;
    if (m_transport->stunPort() == 0) {
        LOGF(Log::WRN, "MTE::P2P::STUNRTPChannel[%p] STUN address unknown, skip STUN channel",
             static_cast<void*>(this));
        return;
    }
    const RefObj::Ptr<UDPSocket> socket = currentSocket();
    if (!socket || socket->localPort() != 0) return;
    try {
        if (!socket->bind(m_transport->media == 1)) return;
        m_serverIp = dottedToNumber(m_transport->stunHost());
        m_serverPort = uint16_t(m_transport->stunPort());
        socket->start();
        sendSTUN();
        sendSTUN();
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "MTE::P2P::STUNRTPChannel[%p] fail start channel: %s", static_cast<void*>(this), e.what());
    }
}

void STUNRTPChannel::sendSTUN() {
    const RefObj::Ptr<UDPSocket> socket = currentSocket();
    if (m_serverPort == 0 || !m_transport || !socket) return;
    uint8_t packet[STUNPacket::kSize] = {};
    putLE32(packet + 4, 2);
    putLE32(packet + 8, 1);
    const auto& mine = m_transport->myInfo();
    putLE32(packet + STUNPacket::kId, mine.id);
    putLE32(packet + STUNPacket::kKey, mine.key);
    putLE32(packet + STUNPacket::kStream, mine.strm);
    socket->sendTo(packet, sizeof(packet), asio::ip::udp::endpoint(asio::ip::address_v4(m_serverIp), m_serverPort));
}

void STUNRTPChannel::onTimer() {
    DirectRTPChannel::onTimer();
    if (status == ESTABLISHED) return;
    if (m_countdown <= 0) {
        sendSTUN();
        m_countdown = peerPort() != 0 ? 1 : 0;
    } else {
        --m_countdown;
    }
}

void STUNRTPChannel::onSTUNResponse(const uint8_t* packet) {
    if (!m_transport) return;
    const auto& mine = m_transport->myInfo();
    const uint32_t id = getLE32(packet + STUNPacket::kId), key = getLE32(packet + STUNPacket::kKey),
                   strm = getLE32(packet + STUNPacket::kStream), last = getLE32(packet + STUNPacket::kLast);
    if (id != mine.id || key != mine.key || strm != mine.strm || last != 0) {
        LOGF(Log::FLT, "MTE::P2P:: decline STUN response ([%u, %u, %u, %u] vs [%u, %u, %u, %u])", mine.id, mine.key,
             mine.strm, 0u, id, key, strm, last);
        return;
    }
    const uint32_t ip = getLE32(packet + STUNPacket::kIp4), port = getLE32(packet + STUNPacket::kPort);
    if (m_myCandidate) {
        if (m_myCandidate->ip4 == ip && m_myCandidate->port == port) return;
        LOGF(Log::DBG, "MTE::P2P::STUNRTPChannel[%p] My ICE candidate changed, update it ...",
             static_cast<void*>(this));
    } else {
        LOGF(Log::DBG, "MTE::P2P::STUNRTPChannel[%p] receive STUN response %08X:%u", static_cast<void*>(this), ip,
             port);
    }
    replaceCandidate(m_myCandidate, new ICECandidate(ICECandidate::Stun, 60000, ip, port));
    fixUp();
}

bool STUNRTPChannel::addCandidate(ICECandidate* candidate, ICECandidate* stored) {
    return takeCandidate(candidate, stored, ICECandidate::Stun);
}

}  // namespace vz::MTE::P2P
