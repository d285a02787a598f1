/*
 * Plays the server end of a data protocol for tests, each connection handled on its own in serve
 * or converse. In the plain mode packets are recorded and echoed, while in data server mode
 * converse gathers bytes into packets and apply turns them into changes of nodes, conferences and
 * streams. Packets for other members are queued in their Link and written by that link's own
 * thread. m_lock guards the shared tables and is taken before a Link's lock where both are needed.
 * Ready must go out before a Hello is accepted, and Welcome must precede conference and stream
 * packets.
 */
#include "cvn_testing/FakeDataProtocolServer.h"

#include "cvn_testing/DataWire.h"
#include "cvn_testing/TlsServer.h"

#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace cvn::testing {

namespace dw = datawire;

// One accepted connection of the data server. Other connections' handlers queue packets for it; its own thread
// writes them between reads, so that a TLS session is only ever driven by one thread.
struct FakeDataProtocolServer::Link {
    int number = 0;
    // Zero until welcome admits the node. converse uses that to enforce the handshake limit, and
    // gone to see that there is nothing to undo.
    uint32_t did = 0;
    bool readySent = false;
    bool helloSeen = false;
    std::mutex lock;
    // Whole packets are appended, so everything queued between two turns of converse goes out in
    // one write, in queue order.
    std::string outbox;  // Guarded by lock, like closing.
    bool closing = false;
};

namespace {

constexpr uint32_t kHeaderSize = 8;
// The limit, 1048576 bytes, applies to the size field, which counts the 8 header bytes too.
constexpr uint32_t kMaxPacket = 1u << 20;
// Each read waits at most one slice so that the server notices its end; a connection lives at most this many.
constexpr Millis kSlice{50};
// 600 slices of 50 ms allow about 30 seconds of waiting.
constexpr int kMaxSlices = 600;

// Little-endian, so the bytes 10 02 00 00 give 0x0210, or 528. The casts to uint8_t keep a byte
// above 0x7F from being sign-extended into the higher bits. The caller must make sure that four
// bytes exist at `at`.
uint32_t le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Reads exactly `count` bytes in slices; fewer when the peer went or the server stops.
std::string readCount(size_t count, const std::function<std::string(size_t)>& readSlice,
                      const std::function<bool()>& gone, const std::atomic<bool>& stop, int& slicesLeft) {
    std::string out;
    // A count of 0, as for the body of a packet that is only a header, returns at once and uses no
    // slice. The budget belongs to the caller, so the waits for header and body draw on the same
    // one.
    while (out.size() < count && slicesLeft-- > 0 && !stop) {
        out += readSlice(count - out.size());
        // Checked only when bytes are still lacking, so data that arrived just before the peer
        // closed is still returned in full.
        if (out.size() < count && gone()) break;
    }
    return out;
}

}  // namespace

FakeDataProtocolServer::FakeDataProtocolServer(Options options) : m_options(std::move(options)) {
    m_server = listenOnPortOrAny([this](TcpPeer& peer) { serve(peer); }, m_options.port, m_options.maxConnections,
                                 m_options.connectionsPerPeer);
}

// The loops in serve and converse test this flag between their waits and run out once it is set.
FakeDataProtocolServer::~FakeDataProtocolServer() { m_stop = true; }

std::vector<FakeDataProtocolServer::Packet> FakeDataProtocolServer::packets() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets;
}

std::vector<std::string> FakeDataProtocolServer::serverNames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serverNames;
}

// Hashes the DER form and writes two upper-case hex digits per byte without separators: 20 bytes
// become 40 characters, and a byte of 10 becomes "0A".
std::string FakeDataProtocolServer::sha1Fingerprint(const TestCertificate& certificate) {
    const std::vector<uint8_t> der = certificate.der();
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(der.data(), der.size(), digest);
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        hex += pair;
    }
    return hex;
}

// Takes m_lock itself, so it must not be called with that lock held; converse therefore pushes to
// m_packets directly inside its locked section.
void FakeDataProtocolServer::record(Packet packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_packets.push_back(std::move(packet));
}

void FakeDataProtocolServer::serve(TcpPeer& peer) {
    // Silent wins over dataServer: such a connection is held open without reading or answering
    // until the peer closes, the server stops or the slices run out.
    if (m_options.dataServer && !m_options.silent) return converse(peer);
    int slicesLeft = kMaxSlices;
    if (m_options.silent) {
        while (slicesLeft-- > 0 && !m_stop && !peer.peerClosed()) std::this_thread::sleep_for(kSlice);
        return;
    }
    // Null while the connection is in clear. readSlice and gone test it on each call, so they
    // switch to TLS as soon as the session is made.
    std::unique_ptr<TlsServerSession> tls;
    auto readSlice = [&](size_t count) {
        return tls ? tls->readExactly(count, kSlice) : peer.readExactly(count, kSlice);
    };
    auto gone = [&] { return tls ? tls->clientGone() : peer.peerClosed(); };
    while (!m_stop && slicesLeft > 0) {
        std::string header = readCount(kHeaderSize, readSlice, gone, m_stop, slicesLeft);
        if (header.size() < kHeaderSize) return;
        // The size includes the header, so a size of 12 means 4 bytes of body. Rejecting sizes
        // below 8 also keeps the unsigned subtraction for the body from wrapping.
        const uint32_t size = le32(header, 0);
        if (size < kHeaderSize || size > kMaxPacket) return;  // Not the data protocol: drop the client.
        std::string body = readCount(size - kHeaderSize, readSlice, gone, m_stop, slicesLeft);
        if (body.size() < size - kHeaderSize) return;
        Packet packet;
        packet.type = le32(header, 4);
        packet.body = body;
        packet.raw = header + body;
        packet.overTls = tls != nullptr;
        // Type and raw bytes are copied first because record takes the packet by move.
        const uint32_t type = packet.type;
        const std::string raw = packet.raw;
        record(std::move(packet));
        if (type == kStartTLS) {
            // StartTLS is recorded but otherwise ignored when no TLS is configured or the session
            // is already encrypted.
            if (!m_options.tls || tls) continue;
            // With the option set, the first StartTLS of the whole server waits for m_released and
            // later ones on other connections go straight through. Without it the count does not
            // advance.
            if (m_options.holdFirstHandshake && m_handshakes++ == 0)
                while (!m_released && !m_stop && slicesLeft-- > 0) std::this_thread::sleep_for(kSlice);
            tls = std::make_unique<TlsServerSession>(peer, *m_options.tls);
            const bool done = tls->handshake();
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // A failed handshake adds an empty name, so the list has one entry per attempt.
                m_serverNames.push_back(done ? tls->serverName() : std::string());
            }
            if (!done) return;
        } else if (type != kConnect && type != kBye) {
            // Packets other than StartTLS, Connect and Bye are echoed unchanged, over TLS once it
            // is up.
            if (tls)
                tls->write(raw);
            else
                peer.sendAll(raw);
        }
    }
}

std::vector<FakeDataProtocolServer::Node> FakeDataProtocolServer::nodes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Node> out;
    for (const auto& [did, node] : m_nodes) out.push_back(node);
    return out;
}

// Returns a copy of the first node with this name. Nodes stay in m_nodes after their connection
// ends, so one that has left can still be found.
std::optional<FakeDataProtocolServer::Node> FakeDataProtocolServer::node(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [did, node] : m_nodes)
        if (node.name == name) return node;
    return std::nullopt;
}

// Returns 0 when no conference has this name. A conference outlives its last member and keeps its
// id.
uint32_t FakeDataProtocolServer::conferenceId(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [id, conference] : m_conferences)
        if (conference.name == name) return id;
    return 0;
}

std::vector<uint32_t> FakeDataProtocolServer::members(uint32_t conference) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_conferences.find(conference);
    return it == m_conferences.end() ? std::vector<uint32_t>() : it->second.members;
}

std::vector<uint32_t> FakeDataProtocolServer::streams(uint32_t conference) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> out;
    const auto it = m_conferences.find(conference);
    if (it != m_conferences.end())
        for (const auto& [id, stream] : it->second.streams) out.push_back(id);
    return out;
}

// Checks for a connection first because sendToMember drops the packet silently without one. True
// means queued, not yet written.
bool FakeDataProtocolServer::sendTo(uint32_t did, const std::string& packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_links.count(did)) return false;
    sendToMember(did, packet);
    return true;
}

// Membership is tested here because leave does nothing, and reports nothing, for a node that is
// not a member.
bool FakeDataProtocolServer::kick(uint32_t did, uint32_t conference) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_conferences.find(conference);
    if (it == m_conferences.end()) return false;
    const auto& members = it->second.members;
    if (std::find(members.begin(), members.end(), did) == members.end()) return false;
    leave(did, conference, true);
    return true;
}

// Adds a node that has no connection. It gets its DID and key even if the conference is unknown,
// in which case it just joins nothing.
FakeDataProtocolServer::Node FakeDataProtocolServer::announce(uint32_t conference, Node node) {
    std::lock_guard<std::mutex> guard(m_lock);
    node = admit(node);
    auto it = m_conferences.find(conference);
    if (it == m_conferences.end()) return node;
    // The present members are told before the node is added to the list, so it is not announced to
    // itself.
    for (uint32_t member : it->second.members) sendToMember(member, nodeInfo(node, conference));
    it->second.members.push_back(node.did);
    return node;
}

// Only marks the link. Its own thread writes what is still queued and then ends the connection, so
// packets sent just before a drop still go out.
void FakeDataProtocolServer::drop(uint32_t did) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_links.find(did);
    if (it == m_links.end()) return;
    std::lock_guard<std::mutex> linkGuard(it->second->lock);
    it->second->closing = true;
}

// Assigns the DID and key, overwriting any the caller put in, and stores the node. The caller must
// hold m_lock.
FakeDataProtocolServer::Node FakeDataProtocolServer::admit(Node node) {
    node.did = m_nextDid++;
    // Any number the node cannot guess from its DID alone will do.
    node.key = node.did * 2654435761u ^ 0x5EED5EEDu;
    m_nodes[node.did] = node;
    return node;
}

// The caller must hold m_lock, which keeps m_links steady; the link's own lock then protects the
// outbox from the thread that is emptying it.
void FakeDataProtocolServer::sendToMember(uint32_t did, const std::string& packet) {
    const auto it = m_links.find(did);
    if (it == m_links.end()) return;  // An announced node without a connection.
    std::lock_guard<std::mutex> guard(it->second->lock);
    it->second->outbox += packet;
}

// Builds what one member is told about another. Both address entries carry localIp, and the
// priority is 0 when no priorityOf is set.
std::string FakeDataProtocolServer::nodeInfo(const Node& node, uint32_t conference) const {
    const uint32_t priority = m_options.priorityOf ? m_options.priorityOf(node.name) : 0;
    return dw::Writer()
        .u32(node.did)
        .u32(conference)
        .kvText(dw::KeyName, node.name)
        .kvU32(dw::KeyFlags, node.flags)
        .kvU32(dw::KeyNodeKey, node.key)
        .kvU32(dw::KeyNetId, node.netId)
        .kvU32(dw::KeyInternetIp, node.localIp)
        .kvU32(dw::KeyLocalIp, node.localIp)
        .kvU16(dw::KeyLocalPort, node.p2pPort)
        .kvU32(dw::KeySeedPriority, priority)
        .packet(dw::NodeInfo);
}

std::string FakeDataProtocolServer::streamInfo(const Conference& conference, const Stream& stream) const {
    dw::Writer writer;
    writer.u32(conference.id).u32(stream.id).u32(stream.type).u32(stream.n0).kvText(dw::KeyName, stream.name);
    // The entry fields are in the order passJoin stores them: ln, sn, level, delay. Level is
    // passed on as a signed value.
    for (const auto& entry : stream.joined)
        writer.kvSnm(dw::KeySnmEntry, entry[0], entry[1], int32_t(entry[2]), entry[3]);
    return writer.packet(dw::StrmInfo);
}

void FakeDataProtocolServer::converse(TcpPeer& peer) {
    auto link = std::make_shared<Link>();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        link->number = ++m_connections;
    }
    std::unique_ptr<TlsServerSession> tls;
    const auto came = std::chrono::steady_clock::now();
    // With no handshake timeout the limit falls back to the connection's whole lifetime.
    const auto deadline = came + m_options.lifetime;
    // A node that is not welcomed in time gives its place back.
    const auto handshakeEnd = m_options.handshakeTimeout.count() > 0 ? came + m_options.handshakeTimeout : deadline;
    // Time of the last complete packet or finished handshake. Ready is held until the line has
    // been quiet for readyQuiet, which leaves a client room to send StartTLS first.
    auto quietSince = came;
    auto lastWrite = quietSince;
    std::string pending;
    auto write = [&](const std::string& bytes) {
        if (tls)
            tls->write(bytes);
        else
            peer.sendAll(bytes);
        lastWrite = std::chrono::steady_clock::now();
    };
    // Sends Ready at most once, whether the quiet period or a Connect packet triggers it.
    auto queueReady = [&] {
        std::lock_guard<std::mutex> guard(link->lock);
        if (link->readySent) return;
        link->readySent = true;
        link->outbox += dw::Writer().packet(dw::Ready);
    };
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        if (!link->did && std::chrono::steady_clock::now() >= handshakeEnd) break;
        if (!m_options.readyAfterConnect && std::chrono::steady_clock::now() - quietSince >= m_options.readyQuiet)
            queueReady();
        std::string out;
        bool closing = false;
        {
            std::lock_guard<std::mutex> guard(link->lock);
            // KeepAlive goes out only after Ready and only when nothing else is queued, since
            // other packets already reset lastWrite.
            if (link->readySent && link->outbox.empty() &&
                std::chrono::steady_clock::now() - lastWrite >= m_options.keepAlive)
                link->outbox = dw::Writer().packet(dw::KeepAlive);
            // Taking the queue by swap lets the write happen without the lock, so a slow peer does
            // not hold up the threads that queue for it.
            out.swap(link->outbox);
            closing = link->closing;
        }
        if (!out.empty()) write(out);
        // Tested after the write, so that a last packet such as HelloDeclined reaches the client
        // before the connection ends.
        if (closing) break;
        // Asks for the rest of the header, then for the rest of the packet: with 8 bytes held and
        // a size of 12, for 4 more. It never reads into the next packet, which matters because the
        // bytes after StartTLS belong to the TLS handshake. The size was checked below in the turn
        // that completed the header, so the subtraction cannot wrap.
        const size_t want =
            pending.size() < kHeaderSize ? kHeaderSize - pending.size() : le32(pending, 0) - pending.size();
        // A read ends when the quiet that lets Ready go does, not a slice later.
        Millis slice = kSlice;
        bool readyWaits;
        {
            std::lock_guard<std::mutex> guard(link->lock);
            readyWaits = !link->readySent;
        }
        if (!m_options.readyAfterConnect && readyWaits) {
            const auto left = std::chrono::duration_cast<Millis>(quietSince + m_options.readyQuiet -
                                                                 std::chrono::steady_clock::now());
            // The cast to milliseconds cuts off the fraction, so one is added to wake after the
            // quiet ends and not just before. With 12.7 ms left the read waits 13 ms, with 80 ms
            // left the full slice of 50, and when the time has passed 1 ms.
            slice = std::clamp(left + Millis(1), Millis(1), kSlice);
        }
        pending += tls ? tls->readExactly(want, slice) : peer.readExactly(want, slice);
        if (tls ? tls->clientGone() : peer.peerClosed()) {
            // A packet that was completed just as the peer closed is still handled.
            if (pending.size() < kHeaderSize || pending.size() < le32(pending, 0)) break;
        }
        if (pending.size() < kHeaderSize) continue;
        const uint32_t size = le32(pending, 0);
        if (size < kHeaderSize || size > kMaxPacket) break;  // Not the data protocol: drop the client.
        if (pending.size() < size) continue;
        Packet packet;
        packet.type = le32(pending, 4);
        packet.raw = pending;
        packet.body = pending.substr(kHeaderSize);
        packet.overTls = tls != nullptr;
        packet.connection = link->number;
        pending.clear();
        quietSince = std::chrono::steady_clock::now();
        if (packet.type == kStartTLS) {
            record(packet);
            if (!m_options.tls || tls) continue;
            // Waits for release like the hold in serve, but is bounded by the connection's
            // deadline.
            if (m_options.holdFirstHandshake && m_handshakes++ == 0)
                while (!m_released && !m_stop && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(kSlice);
            tls = std::make_unique<TlsServerSession>(peer, *m_options.tls);
            // The handshake gets what remains of the welcome limit. A long hold can use that up,
            // hence the lower bound of zero.
            const auto left = std::chrono::duration_cast<Millis>(handshakeEnd - std::chrono::steady_clock::now());
            const bool done = tls->handshake(std::clamp(left, Millis(0), kWaitBound));
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_serverNames.push_back(done ? tls->serverName() : std::string());
            }
            if (!done) break;
            // The quiet period starts anew, so the time spent in the handshake does not release
            // Ready at once.
            quietSince = std::chrono::steady_clock::now();
            continue;
        }
        if (packet.type == kConnect) {
            record(packet);
            queueReady();
            continue;
        }
        std::vector<uint32_t> opened;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Stamped before apply runs, so the Hello itself is recorded with a DID of 0 and the
            // packets after Welcome with the node's own.
            packet.did = link->did;
            m_packets.push_back(packet);
            // Recording and applying share one hold of m_lock, so a test that sees the effect of a
            // packet also finds it in packets().
            apply(*link, packet);
            // The link becomes reachable for other connections only here, after welcome has queued
            // its answer; Welcome thus comes before anything they send.
            if (link->did && !m_links.count(link->did)) m_links[link->did] = link;
            opened.swap(m_opened);
        }
        // Called without m_lock, which is not recursive, so the callback may use the public
        // methods of this server.
        if (m_options.onConferenceOpened)
            for (uint32_t id : opened) m_options.onConferenceOpened(id);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    gone(*link);
}

// Runs with m_lock held, as do the handlers it calls, so none of them may take it again. Ping and
// Bye work even before Welcome.
void FakeDataProtocolServer::apply(Link& link, const Packet& packet) {
    auto closeLink = [&] {
        std::lock_guard<std::mutex> guard(link.lock);
        link.closing = true;
    };
    auto queue = [&](const std::string& bytes) {
        std::lock_guard<std::mutex> guard(link.lock);
        link.outbox += bytes;
    };
    const std::string& raw = packet.raw;
    switch (packet.type) {
        case dw::Hello:
            return welcome(link, packet);
        case dw::Bye:
            return closeLink();
        case dw::KeepAlive:
            return;
        case dw::Ping:
            // Eight header bytes and the four-byte value that Pong returns.
            if (raw.size() != 12) return closeLink();
            return queue(dw::Writer().u32(dw::u32At(raw, 8)).packet(dw::Pong));
        case dw::Pong:
            return;
        default:
            break;
    }
    if (!link.did) return;  // Nothing but Hello before Welcome.
    switch (packet.type) {
        case dw::CnfJoin: {
            const auto name = dw::textAt(raw, 8);
            // The name must be ended by a zero byte that is also the last byte of the packet.
            if (!name || raw.back() != '\0') return closeLink();
            return join(link, *name);
        }
        case dw::CnfLeave:
            // Header, conference and DID make 16 bytes. A node may only take itself out, so
            // another DID closes the link.
            if (raw.size() != 16 || dw::u32At(raw, 12) != link.did) return closeLink();
            return leave(link.did, dw::u32At(raw, 8), false);
        case dw::StrmStart:
            return startStream(link, packet);
        case dw::StrmJoined:
            return streamJoined(link, packet);
        case dw::StrmStoped:
            return stopStream(link, packet);
        default:
            return;  // Recorded; N2NInfo and the rest need no answer.
    }
}

// Accepts one Hello per connection, and only after Ready. The answer is put straight into the
// outbox because the link is not in m_links yet, where sendToMember would look for it.
void FakeDataProtocolServer::welcome(Link& link, const Packet& packet) {
    const std::string& raw = packet.raw;
    auto decline = [&](const std::string& reason) {
        std::lock_guard<std::mutex> guard(link.lock);
        link.outbox += dw::Writer().kvText(dw::KeyReason, reason).packet(dw::HelloDeclined);
        link.closing = true;  // HelloDeclined closes the connection once written.
    };
    if (!link.readySent || link.helloSeen) return decline("Hello out of turn");
    link.helloSeen = true;
    const auto elements = dw::elements(raw, 32);
    if (raw.size() < 32 || dw::u32At(raw, 8) != dw::kVersion || !elements) return decline("Malformed hello");
    if (!m_options.helloDecline.empty()) return decline(m_options.helloDecline);
    Node node;
    const dw::Element* name = dw::find(*elements, dw::KeyName, dw::CString);
    // A Hello without a name is accepted and gives a node with an empty name.
    node.name = name ? name->value : std::string();
    node.netId = m_options.netIdOf ? m_options.netIdOf(node.name) : kNetId;
    node.localIp = dw::u32At(raw, 16);
    node.p2pPort = dw::u16At(raw, 20);
    node = admit(node);
    link.did = node.did;
    std::lock_guard<std::mutex> guard(link.lock);
    link.outbox += dw::Writer().u32(node.did).u32(node.key).u32(node.netId).packet(dw::Welcome);
}

void FakeDataProtocolServer::join(Link& link, const std::string& name) {
    // Looked up before the conference is created, so a declined name neither opens one nor uses up
    // an id.
    const auto declined = m_options.conferenceDeclines.find(name);
    if (declined != m_options.conferenceDeclines.end()) {
        sendToMember(
            link.did,
            dw::Writer().kvText(dw::KeyName, name).kvText(dw::KeyReason, declined->second).packet(dw::CnfDeclined));
        return;
    }
    Conference* conference = nullptr;
    for (auto& [id, held] : m_conferences)
        if (held.name == name) conference = &held;
    if (!conference) {
        Conference created;
        created.id = m_nextConference++;
        created.name = name;
        conference = &(m_conferences[created.id] = created);
        // Only noted here, under m_lock; converse takes the list and calls onConferenceOpened once
        // the lock is free.
        m_opened.push_back(created.id);
    }
    auto& members = conference->members;
    // Joining again is ignored without an answer.
    if (std::find(members.begin(), members.end(), link.did) != members.end()) return;
    const Node& self = m_nodes[link.did];
    const uint32_t priority = m_options.priorityOf ? m_options.priorityOf(self.name) : 0;
    sendToMember(link.did, dw::Writer().u32(conference->id).u32(priority).text(name).packet(dw::CnfJoined));
    // If 3 joins members 1 and 2, it receives CnfJoined and then the infos of 1, 2 and 3, while 1
    // and 2 each receive the info of 3. The running streams follow last, when the newcomer knows
    // the members.
    for (uint32_t member : members) {
        sendToMember(link.did, nodeInfo(m_nodes[member], conference->id));
        sendToMember(member, nodeInfo(self, conference->id));
    }
    sendToMember(link.did, nodeInfo(self, conference->id));
    members.push_back(link.did);
    for (const auto& [id, stream] : conference->streams) sendToMember(link.did, streamInfo(*conference, stream));
}

// Shared by CnfLeave, kick and gone. The node is taken off the list first, so the packets to the
// members do not go to it, and only a kicked node gets a notice of its own.
void FakeDataProtocolServer::leave(uint32_t did, uint32_t conferenceId, bool kicked) {
    const auto it = m_conferences.find(conferenceId);
    if (it == m_conferences.end()) return;
    Conference& conference = it->second;
    auto& members = conference.members;
    const auto at = std::find(members.begin(), members.end(), did);
    if (at == members.end()) return;
    members.erase(at);
    if (kicked) sendToMember(did, dw::Writer().u32(conferenceId).packet(dw::CnfKicked));
    for (uint32_t member : members) sendToMember(member, dw::Writer().u32(conferenceId).u32(did).packet(dw::CnfLeave));
    // Streams end with their source: those the node started are reported as stopped and erased.
    // erase returns the next position, so the iterator advances by hand only when a stream is
    // kept.
    for (auto stream = conference.streams.begin(); stream != conference.streams.end();) {
        if (stream->second.n0 != did) {
            ++stream;
            continue;
        }
        for (uint32_t member : members)
            sendToMember(member, dw::Writer().u32(conferenceId).u32(stream->first).packet(dw::StrmStoped));
        stream = conference.streams.erase(stream);
    }
}

void FakeDataProtocolServer::startStream(Link& link, const Packet& packet) {
    const std::string& raw = packet.raw;
    const auto name = dw::textAt(raw, 16);
    const uint32_t conferenceId = dw::u32At(raw, 8);
    // Header, conference and type take 16 bytes, and the name at least its closing zero.
    if (raw.size() < 17 || !name || raw.back() != '\0') {
        std::lock_guard<std::mutex> guard(link.lock);
        link.closing = true;
        return;
    }
    const auto it = m_conferences.find(conferenceId);
    const auto declined = m_options.streamDeclines.find(*name);
    const bool member = it != m_conferences.end() && std::find(it->second.members.begin(), it->second.members.end(),
                                                               link.did) != it->second.members.end();
    if (!member || declined != m_options.streamDeclines.end()) {
        sendToMember(link.did, dw::Writer()
                                   .kvU32(dw::KeyConference, conferenceId)
                                   .kvText(dw::KeyName, *name)
                                   .kvText(dw::KeyReason, member ? declined->second : "Not a member")
                                   .packet(dw::StrmDeclined));
        return;
    }
    Stream stream;
    // The id is fresh for each start, so two streams in a conference may share a name.
    stream.id = m_nextStream++;
    stream.type = dw::u32At(raw, 12);
    stream.n0 = link.did;
    stream.name = *name;
    it->second.streams[stream.id] = stream;
    const std::string started = dw::Writer()
                                    .u32(stream.id)
                                    .u32(conferenceId)
                                    .u32(stream.type)
                                    .u32(stream.n0)
                                    .text(stream.name)
                                    .packet(dw::StrmStarted);
    // The starter is among the members and learns the stream's id from this packet.
    for (uint32_t other : it->second.members) sendToMember(other, started);
}

void FakeDataProtocolServer::streamJoined(Link& link, const Packet& packet) {
    const std::string& raw = packet.raw;
    if (raw.size() != 32) return;
    // An ln of 0 stands for the sender itself.
    const uint32_t ln = dw::u32At(raw, 20) ? dw::u32At(raw, 20) : link.did;
    passJoin(dw::u32At(raw, 12), dw::u32At(raw, 8), ln, dw::u32At(raw, 16), dw::u32At(raw, 24), dw::u32At(raw, 28),
             link.did);
}

// Records that ln takes the stream from sn and tells the members other than the sender. The caller
// must hold m_lock.
bool FakeDataProtocolServer::passJoin(uint32_t conference, uint32_t streamId, uint32_t ln, uint32_t sn, uint32_t level,
                                      uint32_t delay, uint32_t sender) {
    const auto it = m_conferences.find(conference);
    if (it == m_conferences.end()) return false;
    const auto stream = it->second.streams.find(streamId);
    if (stream == it->second.streams.end()) return false;
    auto& joined = stream->second.joined;
    // A new join replaces the older entry of the same ln, so streamInfo lists each ln once.
    joined.erase(std::remove_if(joined.begin(), joined.end(), [&](const auto& entry) { return entry[0] == ln; }),
                 joined.end());
    joined.push_back({ln, sn, level, delay});
    const std::string passed =
        dw::Writer().u32(streamId).u32(conference).u32(sn).u32(ln).u32(level).u32(delay).packet(dw::StrmJoined);
    for (uint32_t member : it->second.members)
        if (member != sender) sendToMember(member, passed);
    return true;
}

bool FakeDataProtocolServer::joinStream(uint32_t conference, uint32_t stream, uint32_t ln, uint32_t sn, uint32_t level,
                                        uint32_t delay) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The joining node counts as the sender here and so gets no copy.
    return passJoin(conference, stream, ln, sn, level, delay, ln);
}

uint32_t FakeDataProtocolServer::streamSource(uint32_t conference, uint32_t stream) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_conferences.find(conference);
    if (it == m_conferences.end()) return 0;
    const auto found = it->second.streams.find(stream);
    return found == it->second.streams.end() ? 0 : found->second.n0;
}

void FakeDataProtocolServer::stopStream(Link& link, const Packet& packet) {
    const std::string& raw = packet.raw;
    const auto it = m_conferences.find(dw::u32At(raw, 8));
    if (raw.size() != 16 || it == m_conferences.end()) return;
    const auto stream = it->second.streams.find(dw::u32At(raw, 12));
    // Only the node that started a stream can stop it; requests from others are dropped silently.
    if (stream == it->second.streams.end() || stream->second.n0 != link.did) return;
    it->second.streams.erase(stream);
    // The request already has the form members expect, so it is passed on unchanged, also to the
    // source itself.
    for (uint32_t member : it->second.members) sendToMember(member, raw);
}

// Cleans up when converse ends, with m_lock held. A link that was never welcomed is in no table.
void FakeDataProtocolServer::gone(Link& link) {
    if (!link.did) return;
    std::vector<uint32_t> joined;
    for (const auto& [id, conference] : m_conferences)
        if (std::find(conference.members.begin(), conference.members.end(), link.did) != conference.members.end())
            joined.push_back(id);
    // Removed before leaving the conferences, so nothing more is queued for a connection that is
    // no longer served.
    m_links.erase(link.did);
    for (uint32_t id : joined) leave(link.did, id, false);
}

}  // namespace cvn::testing
