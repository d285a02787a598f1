/*
 * Runs a proxy node that joins a conference on the fake server and relays packets between the
 * peers that connect to it. Each connection has its own serve() loop, which opens with a hello,
 * then reads packets and sends what others left in its Link. Packets for another peer go through
 * forward() or queueTo() into that peer's outbox, not straight to its socket. For screen streams
 * the proxy subscribes at the source, stores the data in a Kept and copies it to the subscribers.
 * m_lock guards the tables the loops share and is taken before a Link's own lock.
 */
#include "cvn_testing/FakeSystemProxyNode.h"

#include "cvn_testing/DataWire.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <utility>

namespace cvn::testing {

namespace dw = datawire;

// The mailbox of one connection. Other loops append whole packets and only the connection's own
// serve() loop sends them, so two packets never mix on the socket.
struct FakeSystemProxyNode::Link {
    std::mutex lock;
    std::string outbox;  // Guarded by lock.
};

// What a newcomer to one screen stream needs, each item stamped with when it came, so that a newcomer gets them in
// the order they came. Packets are kept whole with their DP id; blocks as their coded bytes.
struct FakeSystemProxyNode::Kept {
    struct Item {
        uint64_t stamp = 0;
        uint32_t id = 0;
        std::string packet;
    };
    struct Block {
        uint64_t stamp = 0;
        uint32_t id = 0;
        std::string coded;
    };
    // Stamps put items and blocks of all kinds into one order of arrival; the ids come from the
    // sender and tell what a subscriber already has.
    uint64_t nextStamp = 0;
    std::optional<Item> meta;
    // One block per index: a newer one replaces the older, so this holds the latest picture and
    // not its history.
    std::map<uint16_t, Block> blocks;
    std::optional<Item> cursors;
    std::deque<Item> raw;
    std::map<uint32_t, Item> singleRaw;
    // True from an end-of-frame packet until the next block packet or meta; lastEndOfFrame is the
    // id of that packet.
    bool frameComplete = false;
    uint32_t lastEndOfFrame = 0;

    // Takes one P2PStrmData packet (whole, header included).
    void add(const std::string& packet);
    // What a subscriber that has everything up to `after` is missing, as packets, in the order kept.
    std::vector<std::string> since(uint32_t after, uint32_t conference, uint32_t stream) const;
    // The id of the oldest item, for the subscriber's answer; 0xFFFFFFFF when nothing is kept.
    uint32_t headId() const;

private:
    void block(uint16_t index, uint32_t id, std::string coded);
};

namespace {

constexpr uint32_t kP2PHello = 0x1001, kP2PWelcome = 0x1002, kP2PNodeData = 0x100D, kP2PDCNodeData = 0x100E;
constexpr uint32_t kP2PStrmData = 0x1003, kP2PStrmSubscribe = 0x1004, kP2PStrmUnSubscribe = 0x1005,
                   kP2PStrmSubscribed = 0x1006, kP2PStrmRData = 0x100F, kP2PStrmRDataAck = 0x1010;
// Screen data types of a stream's data packets, and what of them is kept.
constexpr uint16_t kMeta = 1, kBlock = 2, kBlockEndOfFrame = 3, kRaw = 4, kCursors = 5, kSingleRaw = 6, kBlocks = 8,
                   kBlocksEndOfFrame = 9;
constexpr size_t kKeptRaw = 64;
// A merged BLOCKS packet's records stay below this many bytes unless a single block is larger.
constexpr size_t kBlocksRecordBytes = 2000;
// Size, type, conference and stream take 4 bytes each, data type and count 2 each, the id 4: the
// payload starts at 24.
constexpr size_t kDataHeader = 24;
// The bound of one read in serve(), and so roughly how long a queued packet waits while the peer
// itself is quiet.
constexpr Millis kProxySlice{20};
constexpr Millis kAskAgain{200};
constexpr uint32_t kMaxProxyPacket = 1u << 19;

}  // namespace

void FakeSystemProxyNode::Kept::block(uint16_t index, uint32_t id, std::string coded) {
    auto it = blocks.find(index);
    // A block older than the one held for its place is stale.
    if (it != blocks.end() && it->second.id > id) return;
    // A replaced block gets a fresh stamp, so it moves behind everything kept before it.
    blocks[index] = Block{nextStamp++, id, std::move(coded)};
}

void FakeSystemProxyNode::Kept::add(const std::string& packet) {
    if (packet.size() < kDataHeader) return;
    const uint16_t type = dw::u16At(packet, 16);
    const uint32_t id = dw::u32At(packet, 20);
    const std::string payload = packet.substr(kDataHeader);
    switch (type) {
        case kMeta:
            // A new screen geometry: the blocks of the old one are of no use.
            meta = Item{nextStamp++, id, packet};
            blocks.clear();
            frameComplete = false;
            return;
        case kBlock:
        case kBlockEndOfFrame:
            // Without a meta, blocks are dropped. The index sits in the last four bytes: a payload
            // of 104 bytes gives 100 coded bytes, then the index, cut to 16 bits.
            if (!meta || payload.size() < 4) return;
            if (frameComplete) frameComplete = false;
            block(uint16_t(dw::u32At(payload, payload.size() - 4)), id, payload.substr(0, payload.size() - 4));
            break;
        case kBlocks:
        case kBlocksEndOfFrame: {
            if (!meta) return;
            if (frameComplete) frameComplete = false;
            const uint16_t count = dw::u16At(packet, 18);
            size_t at = 0;
            // Bounds are checked before a record's header and again before its body, so a record
            // that runs past the payload ends the loop and those before it stay stored.
            for (uint16_t k = 0; k < count && at + 4 <= payload.size(); ++k) {
                const uint16_t index = dw::u16At(payload, at);
                const uint16_t length = dw::u16At(payload, at + 2);
                if (at + 4 + length > payload.size()) break;
                // The packet carries the id of its last block and the others count back from it:
                // with id 50 and count 3 the records get 48, 49 and 50.
                block(index, id - count + 1 + k, payload.substr(at + 4, length));
                at += 4 + size_t(length);
            }
            break;
        }
        case kRaw:
            raw.push_back(Item{nextStamp++, id, packet});
            if (raw.size() > kKeptRaw) raw.pop_front();
            return;
        case kCursors:
            cursors = Item{nextStamp++, id, packet};
            return;
        case kSingleRaw:
            if (payload.size() < 4) return;
            singleRaw[dw::u32At(payload, payload.size() - 4)] = Item{nextStamp++, id, packet};
            return;
        default:
            return;
    }
    if (type == kBlockEndOfFrame || type == kBlocksEndOfFrame) {
        frameComplete = true;
        lastEndOfFrame = id;
    }
}

uint32_t FakeSystemProxyNode::Kept::headId() const {
    std::optional<std::pair<uint64_t, uint32_t>> head;
    const auto consider = [&](uint64_t stamp, uint32_t id) {
        // Stamps are unique, so there are no ties and the order of the calls below does not
        // matter.
        if (!head || stamp < head->first) head = std::make_pair(stamp, id);
    };
    if (meta) consider(meta->stamp, meta->id);
    if (cursors) consider(cursors->stamp, cursors->id);
    for (const Item& item : raw) consider(item.stamp, item.id);
    for (const auto& [key, item] : singleRaw) consider(item.stamp, item.id);
    for (const auto& [index, kept] : blocks) consider(kept.stamp, kept.id);
    return head ? head->second : 0xFFFFFFFF;
}

// Collects what has an id above the given one, sorts it by stamp, then writes single items as the
// packets they came in and packs runs of blocks anew. The entries point into this object, so it
// must not change meanwhile; the caller holds m_lock.
std::vector<std::string> FakeSystemProxyNode::Kept::since(uint32_t after, uint32_t conference, uint32_t stream) const {
    // (stamp, packet) or (stamp, block index) in the order kept.
    struct Entry {
        uint64_t stamp;
        const Item* item;
        uint16_t block;
    };
    std::vector<Entry> entries;
    const auto keep = [&](const Item& item) {
        if (item.id > after) entries.push_back({item.stamp, &item, 0});
    };
    if (meta) keep(*meta);
    if (cursors) keep(*cursors);
    for (const Item& item : raw) keep(item);
    for (const auto& [key, item] : singleRaw) keep(item);
    for (const auto& [index, kept] : blocks)
        if (kept.id > after) entries.push_back({kept.stamp, nullptr, index});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.stamp < b.stamp; });
    std::vector<std::string> out;
    for (size_t i = 0; i < entries.size();) {
        if (entries[i].item) {
            out.push_back(entries[i++].item->packet);
            continue;
        }
        // Blocks that follow each other go into one BLOCKS packet of at most the record bytes a sender uses.
        std::string records;
        uint16_t count = 0;
        uint32_t lastId = 0;
        while (i < entries.size() && !entries[i].item) {
            const Block& kept = blocks.at(entries[i].block);
            // With 1500 bytes of records, a block of 495 still fits (1999) and one of 496 starts a
            // new packet. The count test lets a larger block through alone; without it the outer
            // loop would never advance.
            if (count > 0 && records.size() + kept.coded.size() + 4 >= kBlocksRecordBytes) break;
            // The record is built as a packet and its header cut off again, which leaves index,
            // length and coded bytes as add() reads them.
            records += dw::Writer()
                           .u16(entries[i].block)
                           .u16(uint16_t(kept.coded.size()))
                           .raw(kept.coded)
                           .packet(0)
                           .substr(dw::kHeaderSize);
            ++count;
            lastId = kept.id;
            ++i;
        }
        // Only a run whose last block ended the latest frame is marked as its end. Once another
        // block packet has begun a new frame, frameComplete is false and no run is marked.
        const bool ends = frameComplete && lastId == lastEndOfFrame;
        out.push_back(dw::Writer()
                          .u32(conference)
                          .u32(stream)
                          .u16(ends ? kBlocksEndOfFrame : kBlocks)
                          .u16(count)
                          .u32(lastId)
                          .raw(records)
                          .packet(kP2PStrmData));
    }
    return out;
}

FakeSystemProxyNode::FakeSystemProxyNode(FakeDataProtocolServer& server, uint32_t conference, uint32_t netId,
                                         Millis lifetime)
    : m_server(server),
      m_lifetime(lifetime),
      m_conference(conference),
      m_listener([this](TcpPeer& peer) { serve(peer); }) {
    // The listener already has its port here, as it is built in the initializer list. The node
    // that announce() returns carries the did and key that serve() demands in a hello.
    FakeDataProtocolServer::Node node;
    node.name = "SystemProxy";
    node.flags = 0x2;
    node.netId = netId;
    node.localIp = 0x7F000001;
    node.p2pPort = m_listener.port();
    m_node = m_server.announce(conference, node);
}

FakeSystemProxyNode::~FakeSystemProxyNode() { m_stop = true; }

// One entry for each accepted hello, in order. A peer that leaves stays in the list, and one that
// comes twice is in it twice.
std::vector<uint32_t> FakeSystemProxyNode::peers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_peers;
}

std::vector<uint32_t> FakeSystemProxyNode::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

// For callers that do not hold m_lock. Those that do must use queueTo(), because one thread cannot
// lock a std::mutex twice.
void FakeSystemProxyNode::forward(uint32_t did, const std::string& packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    queueTo(did, packet);
}

// Needs m_lock held. A packet for a did without a link is dropped.
void FakeSystemProxyNode::queueTo(uint32_t did, const std::string& packet) {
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
            // Swapped out under the lock and sent after it, so a peer that reads slowly does not
            // hold up those that queue for it.
            out.swap(link->outbox);
        }
        if (!out.empty()) peer.sendAll(out);
        if (peerDid) subscribeUpstream(peerDid);
        // First the 8 bytes of size and type, then the rest: a packet of 40 bytes takes reads of 8
        // and 32. If only 3 of the first 8 came, 5 are wanted next, as pending lasts over the
        // turns.
        const size_t want = pending.size() < 8 ? 8 - pending.size() : dw::u32At(pending, 0) - pending.size();
        pending += peer.readExactly(want, kProxySlice);
        if (peer.peerClosed() && (pending.size() < 8 || pending.size() < dw::u32At(pending, 0))) break;
        if (pending.size() < 8) continue;
        const uint32_t size = dw::u32At(pending, 0);
        // Must come before the next turn, which subtracts the bytes already read from this size: a
        // size below 8 would wrap around there.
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
                // What others queue from here on waits for the next turn, so the welcome is still
                // the first thing the peer gets.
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
        // The two node data types lie inside this numeric range and are taken out by name. The 16
        // bytes cover the conference and stream that onStreamPacket() reads.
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
            // A node name counts up to its first colon, or whole if it has none. Each match gets a
            // copy, and queueTo() passes over those not connected here.
            for (const auto& member : m_server.nodes())
                if (member.name.substr(0, member.name.find(':')) == to->value) forward(member.did, packet);
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (!peerDid) return;
    m_links.erase(peerDid);
    for (auto& [stream, subscribers] : m_subscribers) subscribers.erase(peerDid);
}

// Asks the peer for the streams it is the source of, from id 0. A request is repeated after 200 ms
// at the earliest, until kP2PStrmSubscribed puts the stream into m_upstream.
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
                // A repeated answer stops here, so the proxy joins a stream once. The guard ends
                // before joinStream(): m_server is not called with m_lock held.
                if (!m_upstream.insert(stream).second) return;
            }
            m_server.joinStream(m_conference, stream, m_node.did, source, 1, 0);
            return;
        case kP2PStrmSubscribe: {
            // The answer, then what it is missing of what is kept, then the stream as it comes: all under the
            // lock that the stream's data takes too, so that nothing is sent twice or lost in between.
            std::lock_guard<std::mutex> guard(m_lock);
            m_subscribers[stream].insert(peerDid);
            const auto kept = m_kept.find(stream);
            const uint32_t head = kept == m_kept.end() ? 0xFFFFFFFF : kept->second->headId();
            queueTo(peerDid,
                    dw::Writer().u32(m_conference).u32(stream).u32(head).u32(1).u32(0).packet(kP2PStrmSubscribed));
            // A subscribe shorter than 20 bytes carries no last id; it gets the answer and the
            // live data but nothing kept.
            if (kept != m_kept.end() && packet.size() >= 20)
                for (const std::string& missing : kept->second->since(dw::u32At(packet, 16), m_conference, stream))
                    queueTo(peerDid, missing);
            return;
        }
        case kP2PStrmUnSubscribe: {
            std::lock_guard<std::mutex> guard(m_lock);
            m_subscribers[stream].erase(peerDid);
            return;
        }
        case kP2PStrmData: {
            if (peerDid != source) return;
            std::lock_guard<std::mutex> guard(m_lock);
            // Data is kept even while nobody subscribes, so that the first subscriber finds what
            // came before it.
            auto& kept = m_kept[stream];
            if (!kept) kept = std::make_unique<Kept>();
            kept->add(packet);
            for (uint32_t did : m_subscribers[stream]) {
                queueTo(did, packet);
                // Counts copies, not packets: one packet to three subscribers adds 3.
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
