#include "cvn_testing/FakeSystemProxyNode.h"

#include "cvn_testing/DataWire.h"

#include <chrono>

namespace cvn::testing {

namespace dw = datawire;

struct FakeSystemProxyNode::Link {
    std::mutex lock;
    std::string outbox;  // Guarded by lock.
};

namespace {

constexpr uint32_t kP2PHello = 0x1001, kP2PWelcome = 0x1002, kP2PNodeData = 0x100D, kP2PDCNodeData = 0x100E;
constexpr uint32_t kP2PStrmData = 0x1003, kP2PStrmSubscribe = 0x1004, kP2PStrmUnSubscribe = 0x1005,
                   kP2PStrmSubscribed = 0x1006, kP2PStrmRData = 0x100F, kP2PStrmRDataAck = 0x1010;
constexpr Millis kProxySlice{20};
constexpr Millis kAskAgain{200};
constexpr uint32_t kMaxProxyPacket = 1u << 19;

}  // namespace

FakeSystemProxyNode::FakeSystemProxyNode(FakeDataProtocolServer& server, uint32_t conference, uint32_t netId,
                                         Millis lifetime)
    : m_server(server),
      m_lifetime(lifetime),
      m_conference(conference),
      m_listener([this](TcpPeer& peer) { serve(peer); }) {
    FakeDataProtocolServer::Node node;
    node.name = "SystemProxy";
    node.flags = 0x2;
    node.netId = netId;
    node.localIp = 0x7F000001;
    node.p2pPort = m_listener.port();
    m_node = m_server.announce(conference, node);
}

FakeSystemProxyNode::~FakeSystemProxyNode() { m_stop = true; }

std::vector<uint32_t> FakeSystemProxyNode::peers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_peers;
}

std::vector<uint32_t> FakeSystemProxyNode::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

void FakeSystemProxyNode::forward(uint32_t did, const std::string& packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_links.find(did);
    if (it == m_links.end()) return;
    std::lock_guard<std::mutex> linkGuard(it->second->lock);
    it->second->outbox += packet;
}

void FakeSystemProxyNode::serve(TcpPeer& peer) {
    auto link = std::make_shared<Link>();
    uint32_t peerDid = 0;
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + m_lifetime;
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        std::string out;
        {
            std::lock_guard<std::mutex> guard(link->lock);
            out.swap(link->outbox);
        }
        if (!out.empty()) peer.sendAll(out);
        if (peerDid) subscribeUpstream(peerDid);
        const size_t want = pending.size() < 8 ? 8 - pending.size() : dw::u32At(pending, 0) - pending.size();
        pending += peer.readExactly(want, kProxySlice);
        if (peer.peerClosed() && (pending.size() < 8 || pending.size() < dw::u32At(pending, 0))) break;
        if (pending.size() < 8) continue;
        const uint32_t size = dw::u32At(pending, 0);
        if (size < 8 || size > kMaxProxyPacket) break;
        if (pending.size() < size) continue;
        const std::string packet = pending;
        pending.clear();
        const uint32_t type = dw::u32At(packet, 4);
        if (!peerDid) {
            // Only a hello that proves the peer was told this proxy's identity opens the connection.
            if (type != kP2PHello || packet.size() != 28 || dw::u32At(packet, 12) != m_node.did ||
                dw::u32At(packet, 16) != m_node.key) {
                ++m_refused;
                break;
            }
            peerDid = dw::u32At(packet, 20);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_links[peerDid] = link;
                m_peers.push_back(peerDid);
            }
            peer.sendAll(dw::Writer()
                             .u32(dw::kVersion)
                             .u32(peerDid)
                             .u32(dw::u32At(packet, 24))
                             .u32(m_node.did)
                             .u32(m_node.key)
                             .packet(kP2PWelcome));
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.push_back(type);
        }
        if (type >= kP2PStrmData && type <= kP2PStrmRDataAck && type != kP2PNodeData && type != kP2PDCNodeData &&
            packet.size() >= 16) {
            onStreamPacket(peerDid, type, packet);
        } else if (type == dw::Ping) {
            peer.sendAll(dw::Writer().u32(dw::u32At(packet, 8)).packet(dw::Pong));
        } else if (type == kP2PNodeData && packet.size() >= 24) {
            forward(dw::u32At(packet, 16), packet);
        } else if (type == kP2PDCNodeData && packet.size() >= 12) {
            const auto elements = dw::elements(packet, 12);
            const dw::Element* to = elements ? dw::find(*elements, 17, dw::CString) : nullptr;
            if (!to) continue;
            for (const auto& member : m_server.nodes())
                if (member.name.substr(0, member.name.find(':')) == to->value) forward(member.did, packet);
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (!peerDid) return;
    m_links.erase(peerDid);
    for (auto& [stream, subscribers] : m_subscribers) subscribers.erase(peerDid);
}

void FakeSystemProxyNode::subscribeUpstream(uint32_t peerDid) {
    for (uint32_t stream : m_server.streams(m_conference)) {
        if (m_server.streamSource(m_conference, stream) != peerDid) continue;
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_upstream.count(stream)) continue;
            const auto asked = m_asked.find(stream);
            if (asked != m_asked.end() && now - asked->second < kAskAgain) continue;
            m_asked[stream] = now;
        }
        forward(peerDid, dw::Writer().u32(m_conference).u32(stream).u32(0).packet(kP2PStrmSubscribe));
    }
}

void FakeSystemProxyNode::onStreamPacket(uint32_t peerDid, uint32_t type, const std::string& packet) {
    const uint32_t stream = dw::u32At(packet, 12);
    const uint32_t source = m_server.streamSource(dw::u32At(packet, 8), stream);
    switch (type) {
        case kP2PStrmSubscribed:
            // The source serves this proxy: one step below it.
            if (peerDid != source) return;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (!m_upstream.insert(stream).second) return;
            }
            m_server.joinStream(m_conference, stream, m_node.did, source, 1, 0);
            return;
        case kP2PStrmSubscribe: {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_subscribers[stream].insert(peerDid);
            }
            forward(
                peerDid,
                dw::Writer().u32(m_conference).u32(stream).u32(0xFFFFFFFF).u32(1).u32(0).packet(kP2PStrmSubscribed));
            return;
        }
        case kP2PStrmUnSubscribe: {
            std::lock_guard<std::mutex> guard(m_lock);
            m_subscribers[stream].erase(peerDid);
            return;
        }
        case kP2PStrmData: {
            if (peerDid != source) return;
            std::set<uint32_t> subscribers;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                subscribers = m_subscribers[stream];
            }
            for (uint32_t did : subscribers) {
                forward(did, packet);
                ++m_relayed;
            }
            return;
        }
        case kP2PStrmRData:
            // A viewer's reliable data goes to the source, which acknowledges it through here.
            if (peerDid != source) forward(source, packet);
            return;
        case kP2PStrmRDataAck:
            if (peerDid == source && packet.size() >= 20) forward(dw::u32At(packet, 16), packet);
            return;
        default:
            return;
    }
}

}  // namespace cvn::testing
