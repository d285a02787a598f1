#pragma once

#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/Loopback.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cvn::testing {

// A conference's system proxy on 127.0.0.1: announced by the data server as a member with node flag 0x2, its
// port and the members' network id. It takes a peer connection only when the peer's P2PHello names the DID and
// KEY the server gave the proxy, and passes node data on: by DID, and by name to the member whose node name up to
// its first ':' is the destination. It subscribes to every stream of the conference at the stream's source once
// the source is connected, reports to the server that it takes the stream at level 1, and relays the stream's
// data to its own subscribers; reliable data goes the other way, to the source, and the source's acknowledgements
// back to the sender they name. Like every node that relays a screen stream, it keeps what a newcomer needs to
// show the current screen (the newest META, each block's newest content, the newest cursors, the last 64 RAW and
// the newest SINGLE RAW of each key) and sends a new subscriber what it holds beyond the index it asks from.
class FakeSystemProxyNode {
public:
    FakeSystemProxyNode(FakeDataProtocolServer& server, uint32_t conference,
                        uint32_t netId = FakeDataProtocolServer::kNetId, Millis lifetime = Millis(60000));
    ~FakeSystemProxyNode();
    FakeSystemProxyNode(const FakeSystemProxyNode&) = delete;
    FakeSystemProxyNode& operator=(const FakeSystemProxyNode&) = delete;

    const FakeDataProtocolServer::Node& node() const { return m_node; }
    uint16_t port() const { return m_listener.port(); }
    // DIDs of the peers whose handshake it took, in order.
    std::vector<uint32_t> peers() const;
    int refused() const { return m_refused.load(); }
    // Types of the packets the peers sent after their handshakes.
    std::vector<uint32_t> received() const;
    // Stream data packets passed on to subscribers.
    int relayed() const { return m_relayed.load(); }

private:
    struct Link;
    void serve(TcpPeer& peer);
    void forward(uint32_t did, const std::string& packet);
    // A stream packet from a peer, after the handshake.
    void onStreamPacket(uint32_t peerDid, uint32_t type, const std::string& packet);
    void subscribeUpstream(uint32_t peerDid);
    // Under m_lock: queues the packet for the peer.
    void queueTo(uint32_t did, const std::string& packet);

    FakeDataProtocolServer& m_server;
    FakeDataProtocolServer::Node m_node;
    const Millis m_lifetime;
    std::atomic<int> m_refused{0};
    std::atomic<int> m_relayed{0};
    const uint32_t m_conference;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::map<uint32_t, std::shared_ptr<Link>> m_links;  // Guarded by m_lock, like the two below.
    std::vector<uint32_t> m_peers;
    std::vector<uint32_t> m_received;
    // Streams asked of their source, with when they were last asked; asked again until the source answers, as
    // the source may hear of its stream after this proxy does.
    std::map<uint32_t, std::chrono::steady_clock::time_point> m_asked;
    std::set<uint32_t> m_upstream;                         // streams the source serves here
    std::map<uint32_t, std::set<uint32_t>> m_subscribers;  // stream to the DIDs that take it from here
    struct Kept;
    std::map<uint32_t, std::unique_ptr<Kept>> m_kept;  // stream to what a newcomer needs of it
    // Last: its threads stop before the members they use go.
    LoopbackServer m_listener;
};

}  // namespace cvn::testing
