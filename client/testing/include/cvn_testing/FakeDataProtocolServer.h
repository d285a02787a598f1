#pragma once

#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {

// A data-protocol server on 127.0.0.1: packets of an 8-byte header (size with the header, then type, both
// 32-bit little-endian) and a body. After a StartTLS packet it continues as a TLS server with the given
// certificate. It records every packet. As a plain echo, packets other than StartTLS, Connect and Bye come back
// unchanged; as the data server (Options::dataServer) it holds the conversation of a node with the server: Ready,
// Hello answered by Welcome or HelloDeclined, conferences with their members, streams, Ping, KeepAlive (sent as well
// as taken) and Bye.
class FakeDataProtocolServer {
public:
    static constexpr uint32_t kStartTLS = 2563;
    static constexpr uint32_t kConnect = 2562;
    static constexpr uint32_t kBye = 10;

    struct Options {
        // Without one a StartTLS is recorded and the connection stays plain.
        std::optional<TestCertificate> tls;
        // Accepts and never reads nor answers: a server that hangs the client.
        bool silent = false;
        // The first connection's TLS handshake waits for release(): a channel that becomes ready late.
        bool holdFirstHandshake = false;
        // Answers as the data server instead of echoing.
        bool dataServer = false;
        // Ready goes after a Connect, or when the client stayed quiet this long since it connected or finished
        // its TLS handshake; with readyAfterConnect only after a Connect.
        Millis readyQuiet{300};
        bool readyAfterConnect = false;
        // Every Hello is declined with this reason when it is not empty.
        std::string helloDecline{};
        // Joins of these conference names, and starts of these stream names, are declined with the reason.
        std::map<std::string, std::string> conferenceDeclines{};
        std::map<std::string, std::string> streamDeclines{};
        // The network id each node is given, by its Hello's name; unset gives every node kNetId.
        std::function<uint32_t(const std::string& name)> netIdOf{};
        // This node's seeder priority in every conference it joins, by name; unset gives 0.
        std::function<uint32_t(const std::string& name)> priorityOf{};
        // How long one connection may live.
        Millis lifetime{30000};
        // As the data server, a KeepAlive goes to a node that has been sent nothing for this long since its Ready:
        // a node ends a server connection that stays silent for 20 s.
        Millis keepAlive{5000};
        // Told of each conference the first join opened, on a connection's thread, outside the server's lock.
        std::function<void(uint32_t conference)> onConferenceOpened{};
        // Connections served at once, and of them at most connectionsPerPeer from one peer (TcpPeer::peerIdentity);
        // one past them is closed at once, unread. 0 leaves a bound out.
        size_t maxConnections = 0;
        size_t connectionsPerPeer = 0;
        // As the data server, a connection whose node is not welcomed this long after it came (its StartTLS
        // handshake included) is closed. 0: only the lifetime bounds it.
        Millis handshakeTimeout{0};
        // The port it listens on while that is free, as a restarted service's, which its nodes reconnect to; 0 or
        // a taken one gives a port of its own. Last: callers give the first members by position.
        uint16_t port = 0;
    };

    static constexpr uint32_t kNetId = 0x0A000001;
    static constexpr uint32_t kFirstDid = 101;
    static constexpr uint32_t kFirstConference = 7001;
    static constexpr uint32_t kFirstStream = 1;

    // A node admitted by Welcome.
    struct Node {
        uint32_t did = 0;
        uint32_t key = 0;
        uint32_t netId = 0;
        std::string name;
        uint32_t localIp = 0;
        uint16_t p2pPort = 0;
        // Key 2 of its NodeInfo: 0x2 marks a system proxy.
        uint32_t flags = 0;
    };

    struct Packet {
        uint32_t type = 0;
        std::string body;
        // The whole packet as it arrived, header included.
        std::string raw;
        // Whether it came over TLS.
        bool overTls = false;
        // The sender's DID when it had one, and the number of its connection (1 for the first accepted).
        uint32_t did = 0;
        int connection = 0;
    };

    explicit FakeDataProtocolServer(Options options);
    ~FakeDataProtocolServer();
    FakeDataProtocolServer(const FakeDataProtocolServer&) = delete;
    FakeDataProtocolServer& operator=(const FakeDataProtocolServer&) = delete;

    uint16_t port() const { return m_server->port(); }
    int connections() const { return m_server->accepted(); }
    std::vector<Packet> packets() const;
    // The names the clients announced (SNI) in their TLS handshakes, in order; empty entries for none.
    std::vector<std::string> serverNames() const;

    void release() { m_released = true; }

    // The data server's view; all of them may be called on any thread.
    std::vector<Node> nodes() const;
    std::optional<Node> node(const std::string& name) const;
    // 0 for a conference nobody joined.
    uint32_t conferenceId(const std::string& name) const;
    std::vector<uint32_t> members(uint32_t conference) const;
    // Stream ids of a conference in the order they started.
    std::vector<uint32_t> streams(uint32_t conference) const;
    // Sends a packet as it is to a connected node; false when the node has no connection.
    bool sendTo(uint32_t did, const std::string& packet);
    // Removes a member and tells it CnfKicked, the others CnfLeave; false when it was no member.
    bool kick(uint32_t did, uint32_t conference);
    // A node without a connection of its own (a system proxy, for one) joins a conference: announced to every
    // member by NodeInfo like a node that joined. Its DID and KEY come from the server, as for any node.
    Node announce(uint32_t conference, Node node);
    // Ends a node's connection as if it went away.
    void drop(uint32_t did);
    // The stream's source, 0 for a stream it does not hold.
    uint32_t streamSource(uint32_t conference, uint32_t stream) const;
    // A node without a connection of its own (a system proxy) reports that it takes a stream from sn: recorded and
    // passed on to the members like a StrmJoined; false for an unknown conference or stream.
    bool joinStream(uint32_t conference, uint32_t stream, uint32_t ln, uint32_t sn, uint32_t level, uint32_t delay);

    // The SHA-1 of the certificate's DER bytes as 40 upper-case hexadecimal digits.
    static std::string sha1Fingerprint(const TestCertificate& certificate);

private:
    struct Link;
    struct Stream {
        uint32_t id = 0;
        uint32_t type = 0;
        uint32_t n0 = 0;
        std::string name;
        // Who joined it: ln, sn, level, delay.
        std::vector<std::vector<uint32_t>> joined;
    };
    struct Conference {
        uint32_t id = 0;
        std::string name;
        std::vector<uint32_t> members;
        std::map<uint32_t, Stream> streams;
    };

    void serve(TcpPeer& peer);
    void converse(TcpPeer& peer);
    void record(Packet packet);
    // The data server's handling of one packet, under m_lock.
    void apply(Link& link, const Packet& packet);
    void welcome(Link& link, const Packet& packet);
    void join(Link& link, const std::string& name);
    void leave(uint32_t did, uint32_t conference, bool kicked);
    void startStream(Link& link, const Packet& packet);
    void streamJoined(Link& link, const Packet& packet);
    // Under m_lock; every member but the sender hears it.
    bool passJoin(uint32_t conference, uint32_t stream, uint32_t ln, uint32_t sn, uint32_t level, uint32_t delay,
                  uint32_t sender);
    void stopStream(Link& link, const Packet& packet);
    void gone(Link& link);
    void sendToMember(uint32_t did, const std::string& packet);
    std::string nodeInfo(const Node& node, uint32_t conference) const;
    std::string streamInfo(const Conference& conference, const Stream& stream) const;
    Node admit(Node node);

    const Options m_options;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_handshakes{0};
    mutable std::mutex m_lock;
    std::vector<Packet> m_packets;
    std::vector<std::string> m_serverNames;
    int m_connections = 0;
    uint32_t m_nextDid = kFirstDid;
    uint32_t m_nextConference = kFirstConference;
    uint32_t m_nextStream = kFirstStream;
    std::map<uint32_t, Node> m_nodes;
    std::map<uint32_t, std::shared_ptr<Link>> m_links;
    std::map<uint32_t, Conference> m_conferences;
    // Opened by joins and not yet told to onConferenceOpened.
    std::vector<uint32_t> m_opened;
    // Last: its threads stop before the members they use go.
    std::unique_ptr<LoopbackServer> m_server;
};

}  // namespace cvn::testing
