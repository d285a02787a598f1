/*
 * Keeps the state of a conference's nodes and streams and passes stream data on to subscribers. A
 * packet enters at onDataReceive, which checks its index and gives it to the stream's data
 * manager; the manager decides what to keep and what to forward to each subscriber. On the seeder
 * side, delay reports update an average, and noticeable changes are announced to subscribers and
 * the server. Stream methods expect the io context's thread, while the stream-node map has a lock
 * for readers elsewhere. createDataManagers must succeed before a stream takes subscribers or
 * data.
 */
#include "cvn_libdp/DP/BaseStream.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libdp/DP/P2PBaseProtocol.h"
#include "cvn_libdp/DP/VizianoSDM.h"

#include "ThreadCheck.h"

#include <cstring>

namespace DP {

using namespace Packets;

std::atomic<int32_t> BaseNode::s_baseNodesCount{0};
std::atomic<int32_t> BaseStream::s_baseStreamsCount{0};
std::atomic<int32_t> StreamSubscriberCount{0};

namespace {

// Null for a missing connection or one that runs another protocol, so callers test the result.
P2PBaseProtocol* p2pOf(ASIO::IOStream* connection) {
    return connection ? dynamic_cast<P2PBaseProtocol*>(connection->protocol()) : nullptr;
}

}  // namespace

// Stream-node and node-to-node maps.

SNMEntry StrmNodeMap::update(uint32_t ln, uint32_t sn, int32_t level, uint32_t delay) {
    const SNMEntry entry{ln, sn, level, delay};
    // No seeder together with level -1 means the node has left the stream. The lookups return the
    // same 0 and -1 for an absent node, so a removed entry and one that never existed look alike.
    if (sn == 0 && level == -1) {
        m_entries.erase(ln);
    } else {
        m_entries[ln] = entry;
    }
    return entry;
}

uint32_t StrmNodeMap::seeder4(uint32_t did) const {
    auto it = m_entries.find(did);
    return it == m_entries.end() ? 0 : it->second.sn;
}

int32_t StrmNodeMap::level4(uint32_t did) const {
    auto it = m_entries.find(did);
    return it == m_entries.end() ? -1 : it->second.level;
}

std::vector<SNMEntry> StrmNodeMap::entries() const {
    std::vector<SNMEntry> out;
    out.reserve(m_entries.size());
    for (const auto& [did, entry] : m_entries) out.push_back(entry);
    return out;
}

uint32_t StrmNodeMap::delay4(uint32_t did) const {
    auto it = m_entries.find(did);
    // An unknown node gets a very large delay rather than 0, which would look like the best one.
    return it == m_entries.end() ? 1000000 : it->second.delay;
}

void N2NMap::update(uint32_t did, int32_t balance, bool connected, int32_t minRtt, int32_t avgRtt, int32_t maxRtt) {
    Utils::LockGuard hold(m_lock);
    m_entries[did] = N2NEntry{balance, connected, minRtt, avgRtt, maxRtt};
}

N2NEntry N2NMap::get(uint32_t did) const {
    Utils::LockGuard hold(m_lock);
    auto it = m_entries.find(did);
    // An unknown node yields a default entry, so callers can't tell it from a stored entry with
    // the same values.
    return it == m_entries.end() ? N2NEntry{} : it->second;
}

// Nodes.

BaseNode::BaseNode(uint32_t did, uint32_t key) : m_did(did), m_key(key) {
    s_baseNodesCount.fetch_add(1);
    LOGF(Log::MA1, "Node::Node(%u)", did);
}

BaseNode::~BaseNode() {
    LOGF(Log::MA1, "Node::~Node(%u: %s)", m_did, m_name.c_str());
    s_baseNodesCount.fetch_sub(1);
}

std::string BaseNode::namePrefix() const {
    const size_t colon = m_name.find(':');
    // "room:anna" gives "room"; a name without a colon, or one starting with it, gives an empty
    // string.
    return colon == std::string::npos ? std::string() : m_name.substr(0, colon);
}

// Each value is read only if its stored type matches the key. An entry with another type, or an
// unknown key, is skipped and leaves the field as it was.
void BaseNode::loadKV(const KVPacket::Iterator& it) {
    switch (it.name()) {
        case kKeyName:
            if (it.kvType() == kCString) m_name = it.getCStr();
            break;
        case kKeyNodeFlags:
            if (it.kvType() == kUInt32) m_flags = it.getUInt32();
            break;
        case kKeyNodeKey:
            if (it.kvType() == kUInt32) m_key = it.getUInt32();
            break;
        case kKeyNodeWord:
            if (it.kvType() == kUInt32) m_nodeWord = it.getUInt32();
            break;
        case kKeyHWAddr:
            if (it.kvType() == kHWAddr) std::memcpy(m_hwAddr.data(), it.getHWAddr(), 6);
            break;
        default:
            break;
    }
}

void BaseNode::loadFrom(const NodeInfo& info) {
    for (KVPacket::Iterator it = info.iterator(); it.next();) loadKV(it);
    // Called once after all entries, so the hook sees the complete update and not a half-loaded
    // node.
    onNodeInfoChanged();
}

void BaseNode::addUse() {
    ++m_useCount;
    LOGF(Log::MA2, "Node[%u: %s] INC use count to %u", m_did, m_name.c_str(), unsigned(m_useCount));
}

void BaseNode::releaseUse() {
    --m_useCount;
    LOGF(Log::MA2, "Node[%u: %s] DEC use count to %i", m_did, m_name.c_str(), m_useCount);
    // The last statement on purpose: nothing here touches the node once onNodeUnused has run.
    if (m_useCount <= 0) onNodeUnused();
}

void BaseNode::replaceP2PConnection(ASIO::IOStream* connection) {
    // This copy keeps the old connection alive until every manager has been told about the change.
    // By then the node already holds the new one, or none if `connection` is null.
    boost::shared_ptr<ASIO::IOStream> old = m_p2pConnection;
    if (connection) {
        m_p2pConnection = connection->shared_from_this();
    } else {
        m_p2pConnection.reset();
    }
    // A stream joins this list in its constructor but gets its manager later in
    // createDataManagers, hence the null test.
    for (BaseStream* s = m_myStreams; s; s = s->m_nextMyStream)
        if (s->rdm()) s->rdm()->onN0ConnectionChanged(old.get(), m_p2pConnection.get());
}

void BaseNode::addMyStream(BaseStream* stream) {
    stream->m_nextMyStream = m_myStreams;
    m_myStreams = stream;
}

void BaseNode::delMyStream(BaseStream* stream) {
    // Walks the links rather than the streams, so removing the head needs no special case. In A,
    // B, C, removing B writes C into A's link.
    for (BaseStream** link = &m_myStreams; *link; link = &(*link)->m_nextMyStream) {
        if (*link == stream) {
            *link = stream->m_nextMyStream;
            stream->m_nextMyStream = nullptr;
            return;
        }
    }
    LOGF(Log::PNC, "Can't remove 'my stream' %p from node %p", static_cast<void*>(stream), static_cast<void*>(this));
}

// Subscribers and data managers.

StreamSubscriber::StreamSubscriber(ASIO::IOStream* c, uint32_t version)
    : connection(c->shared_from_this()), peerVersion(version) {
    StreamSubscriberCount.fetch_add(1);
}

StreamSubscriber::~StreamSubscriber() { StreamSubscriberCount.fetch_sub(1); }

AbstractSDM::~AbstractSDM() = default;

StreamSubscriber* AbstractSDM::createSubscriber(ASIO::IOStream* connection, uint32_t peerVersion) {
    return new StreamSubscriber(connection, peerVersion);
}

bool AbstractSDM::sendBrodcastDataTo(StreamSubscriber* subscriber, P2PStrmData* packet) {
    if (!subscriber->active) return false;
    // sendBuffer uses up a reference, so each subscriber needs one of its own; the caller's stays
    // untouched. An inactive subscriber takes none.
    packet->addRef();
    // Index 0 marks data outside the numbered sequence and must not reset the position.
    if (packet->index()) subscriber->lastIndexSent = packet->index();
    subscriber->connection->sendBuffer(packet);
    return true;
}

TestSDM::~TestSDM() {
    for (P2PStrmData* packet : m_kept) packet->releaseRef();
}

void TestSDM::onStrmData(P2PStrmData* packet) {
    m_stream->sendData2AllSubscribers(packet);
    addData(packet);
}

void TestSDM::addData(P2PStrmData* packet) {
    packet->addRef();
    m_kept.push_back(packet);
    // The bound also protects kept(), which copies into an array of kKept entries without
    // checking.
    while (m_kept.size() > kKept) {
        m_kept.front()->releaseRef();
        m_kept.pop_front();
    }
}

size_t TestSDM::kept(P2PStrmData* (&out)[kKept]) const {
    size_t n = 0;
    for (P2PStrmData* packet : m_kept) out[n++] = packet;
    return n;
}

size_t TestSDM::keptCount() const {
    P2PStrmData* packets[kKept];
    return kept(packets);
}

void TestSDM::fixUpSubscribedPacket(P2PStrmSubscribed& packet) {
    P2PStrmData* packets[kKept];
    // Replaces the 0xFFFFFFFF set by createSubscribedPacket with the oldest index still on offer;
    // with nothing kept, that value stays.
    if (kept(packets) != 0) packet.putU32(16, packets[0]->index());
}

void TestSDM::onNewSubscriber(StreamSubscriber* subscriber, uint32_t peerIndex) {
    P2PStrmData* packets[kKept];
    const size_t n = kept(packets);
    for (size_t i = 0; i < n; ++i) {
        P2PStrmData* packet = packets[i];
        // Sends only what the peer lacks: with 5, 6 and 7 kept and a peer at 5, it gets 6 and 7.
        // Packets with index 0 never pass this test.
        if (packet->index() <= peerIndex) continue;
        packet->addRef();
        if (packet->index()) subscriber->lastIndexSent = packet->index();
        subscriber->connection->sendBuffer(packet);
    }
}

void AbstractSDM::onIgnorePacket(P2PStrmData* packet, uint32_t lastIndex) {
    LOGF(Log::WRN, "AbstractSDM::onIgnorePacket() - ignore packet (packet IDX: %u, last received IDX: %u)",
         packet->index(), lastIndex);
}

void AbstractSDM::onDataLost(uint32_t lastIndex, uint32_t newIndex) {
    LOGF(Log::WRN, "AbstractSDM::onDataLost(%u, %u)", lastIndex, newIndex);
}

RDataManager::~RDataManager() = default;

void RDataManager::sendNewData(P2PStrmRData* packet, bool) {
    LOGF(Log::PNC, "DP::%s::sendNewData - not supported", m_name);
    // The packet was handed over, so it is released even though it isn't sent.
    packet->destroyBuffer();
}

void RDataManager::onNewDataReceived(P2PStrmRData*, ASIO::IOStream*) {
    LOGF(Log::PNC, "DP::%s::onNewDataReceived - not supported", m_name);
}

void RDataManager::onDataAckReceived(const P2PStrmRDataAck&) {
    LOGF(Log::PNC, "DP::%s::onDataAckReceived - not supported", m_name);
}

// Streams.

BaseStream::BaseStream(uint32_t conferenceId, uint32_t streamId, uint32_t type, std::string name, BaseNode* n0)
    : m_conferenceId(conferenceId),
      m_streamId(streamId),
      m_type(type),
      m_name(std::move(name)),
      m_n0(n0, true),
      m_n0Did(n0->did()) {
    // Dereferences n0 and links the stream into the node's list, which the destructor must undo.
    n0->addMyStream(this);
    s_baseStreamsCount.fetch_add(1);
}

// The order matters. Unsubscribing still calls the data manager, so it comes before destroySDM,
// and the stream must leave the node's list while m_n0 still holds the node.
BaseStream::~BaseStream() {
    unSubscribeAll();
    if (m_sdm) m_sdm->destroySDM();
    if (m_rdm) m_rdm->destroyRDM();
    m_n0->delMyStream(this);
    m_n0.reset();
    s_baseStreamsCount.fetch_sub(1);
}

AbstractSDM* BaseStream::createSDM(uint32_t type) {
    if (type == 1) return new TestSDM(this);
    if (type == 2) return new VizianoSDM(this);
    return nullptr;
}

// Runs after construction and before anything else uses the stream: subscribe and onDataReceive
// call m_sdm without a null test. Raises if either manager can't be made.
void BaseStream::createDataManagers() {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    m_sdm = createSDM(m_type);
    if (!m_sdm) Exception::raisef("BaseStream::BaseStream() - can't create SDM for stream type %u", m_type);
    m_rdm = createRDM(m_type);
    if (!m_rdm) Exception::raisef("BaseStream::BaseStream() - can't create RDM for stream type %u", m_type);
    // replaceP2PConnection reports changes only, so a connection that was already up has to be
    // announced here.
    if (m_n0->p2pConnection()) m_rdm->onN0ConnectionChanged(nullptr, m_n0->p2pConnection().get());
}

void BaseStream::onSNMEntry(const SNMEntry& e) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    LOGF(Log::DBG, "DP:: onSNMEntry(cnf:%u, strm:%u, sn:%u, ln:%u, level:%u, delay:%u)", m_conferenceId, m_streamId,
         e.sn, e.ln, unsigned(e.level), e.delay);
    Utils::WriteLock hold(m_snmLock);
    m_snm.update(e.ln, e.sn, e.level, e.delay);
}

// All three lookups run under one read lock, so the fields belong together. An unknown node reads
// as seeder 0, level -1, delay 1000000.
SNMEntry BaseStream::snmEntry(uint32_t did) const {
    Utils::ReadLock hold(m_snmLock);
    return SNMEntry{did, m_snm.seeder4(did), m_snm.level4(did), m_snm.delay4(did)};
}

std::vector<SNMEntry> BaseStream::snmEntries() const {
    Utils::ReadLock hold(m_snmLock);
    return m_snm.entries();
}

void BaseStream::loadInfo(const StrmInfo& info) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    for (KVPacket::Iterator it = info.iterator(); it.next();)
        if (it.name() == kKeySNMEntry && it.kvType() == kSNMEntry) onSNMEntry(it.getSNMEntry());
}

void BaseStream::onStreamJoined(const StrmJoined& joined) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    Utils::WriteLock hold(m_snmLock);
    // Reads the layout written by sendJoinPacket: node at 20, its seeder at 16, level at 24 and
    // delay at 28.
    m_snm.update(joined.u32At(20), joined.u32At(16), int32_t(joined.u32At(24)), joined.u32At(28));
}

StreamSubscriber* BaseStream::subscriber(ASIO::IOStream* connection) const {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    auto it = m_subscribers.find(connection);
    return it == m_subscribers.end() ? nullptr : it->second;
}

// Returns false, and sends nothing, if the connection is already subscribed.
bool BaseStream::subscribe(ASIO::IOStream* connection, uint32_t peerIndex) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    LOGF(Log::DBG, "Subscribe connection %p to stream %u: %s fromIdx: %u", static_cast<void*>(connection), m_streamId,
         m_name.c_str(), peerIndex);
    if (subscriber(connection)) {
        LOGF(Log::WRN, "BaseStream::subscribe(%p) - connection already subscribed for stream %u: '%s'",
             static_cast<void*>(connection), m_streamId, m_name.c_str());
        return false;
    }
    // Queued before onNewSubscriber, which may send kept data, so that the peer sees the answer
    // ahead of the first packet.
    connection->sendBuffer(createSubscribedPacket());
    P2PBaseProtocol* protocol = p2pOf(connection);
    // A connection without the peer protocol counts as version 0.
    StreamSubscriber* made = m_sdm->createSubscriber(connection, protocol ? protocol->peerVersion() : 0);
    StreamSubscriber*& slot = m_subscribers[connection];
    delete slot;
    slot = made;
    m_sdm->onNewSubscriber(made, peerIndex);
    if (protocol) protocol->onSubscribed(this);
    return true;
}

void BaseStream::unSubscribe(ASIO::IOStream* connection, bool notify) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    auto it = m_subscribers.find(connection);
    if (it == m_subscribers.end()) {
        LOGF(Log::DBG, "BaseStream::unSubscribe(%p) - subscriber not found", static_cast<void*>(connection));
        return;
    }
    StreamSubscriber* gone = it->second;
    // Removed before the hooks run, so a nested call for the same connection finds nothing and
    // can't delete it twice.
    m_subscribers.erase(it);
    LOGF(Log::DBG, "BaseStream::unSubscribe(%p) - subscriber removed", static_cast<void*>(connection));
    onUnSubscribe(gone);
    if (notify)
        if (P2PBaseProtocol* protocol = p2pOf(connection)) protocol->onUnsubscribed(this);
    // Comes last: the subscriber's shared pointer may be what keeps `connection` alive for the
    // calls above.
    delete gone;
}

void BaseStream::unSubscribeAll() {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    std::map<ASIO::IOStream*, StreamSubscriber*> all;
    // The loop works on a private copy, so a callback that unsubscribes can't invalidate its
    // iterator.
    all.swap(m_subscribers);
    for (auto& [connection, subscriber] : all) {
        if (P2PBaseProtocol* protocol = p2pOf(connection)) {
            try {
                protocol->onUnsubscribed(this);
            } catch (const Exception& e) {
                // Logged and not passed on, so that the remaining subscribers are still released;
                // the destructor also comes through here.
                LOGF(Log::PNC, "%s", e.what());
            }
        }
        onUnSubscribe(subscriber);
        delete subscriber;
    }
}

void BaseStream::onUnSubscribe(StreamSubscriber* subscriber) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    if (m_sdm) m_sdm->onUnsubscribe(subscriber);
}

// The caller keeps its own reference and must release it afterwards, as brodcastStreamInfo does.
void BaseStream::sendPacket2AllSubscribers(BasePacket* packet) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    for (auto& entry : m_subscribers) {
        packet->addRef();
        entry.second->connection->sendBuffer(packet);
    }
}

BaseStream::WriteHold::WriteHold(const BaseStream& stream) {
    DP_DCHECK_CONTEXT_THREAD(stream.m_io);
    // Reserved up front so that push_back can't fail after holdWrites and leave a connection held
    // with no release.
    m_held.reserve(stream.m_subscribers.size());
    for (const auto& entry : stream.m_subscribers) {
        entry.second->connection->holdWrites();
        // Holds the connections rather than the subscribers, so one that unsubscribes meanwhile is
        // still released. Later subscribers aren't part of the hold.
        m_held.push_back(entry.second->connection);
    }
}

BaseStream::WriteHold::~WriteHold() {
    for (const auto& connection : m_held) connection->releaseWrites();
}

void BaseStream::sendData2AllSubscribers(P2PStrmData* packet) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    // Goes through the manager, not straight to the connection, so that it can skip or reshape the
    // packet for each subscriber.
    for (auto& entry : m_subscribers) m_sdm->sendBrodcastDataTo(entry.second, packet);
}

bool BaseStream::isHaveActiveSubscribers() const {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    for (const auto& entry : m_subscribers)
        if (entry.second->active) return true;
    return false;
}

// Numbered packets must rise. After 7, another 7 is ignored and 8 is normal; 10 first reports a
// loss (7, 10) and is then handled, after which a late 8 or 9 is ignored. Index 0 stands outside
// this order and leaves m_lastIndex alone.
void BaseStream::onDataReceive(P2PStrmData* packet) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    const uint32_t i = packet->index();
    if (i == 0) {
        m_sdm->onStrmZeroData(packet);
        return;
    }
    if (i <= m_lastIndex) {
        m_sdm->onIgnorePacket(packet, m_lastIndex);
        return;
    }
    if (i != m_lastIndex + 1) m_sdm->onDataLost(m_lastIndex, i);
    m_lastIndex = i;
    m_sdm->onStrmData(packet);
}

// Returns a packet with one reference for the caller. Offset 16 starts as 0xFFFFFFFF and is the
// manager's to fill.
P2PStrmSubscribed* BaseStream::createSubscribedPacket() {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    auto* packet = new P2PStrmSubscribed();
    packet->putU32(8, m_conferenceId);
    packet->putU32(12, m_streamId);
    packet->putU32(16, 0xFFFFFFFF);
    packet->putU32(20, uint32_t(m_level));
    packet->putU32(24, announcedDelay());
    if (m_sdm) m_sdm->fixUpSubscribedPacket(*packet);
    return packet;
}

void BaseStream::sendJoinPacket(uint32_t seederDid) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    auto* packet = new StrmJoined();
    packet->putU32(8, m_streamId);
    packet->putU32(12, m_conferenceId);
    packet->putU32(16, seederDid);
    // The place of the joining node's id, as onStreamJoined reads it, is sent as 0.
    packet->putU32(20, 0);
    packet->putU32(24, uint32_t(m_level));
    packet->putU32(28, announcedDelay());
    send2Server(packet);
}

// Tells subscribers and server alike. The packet is shared by all subscribers, and destroyBuffer
// drops only the reference made here.
void BaseStream::brodcastStreamInfo() {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    P2PStrmSubscribed* packet = createSubscribedPacket();
    sendPacket2AllSubscribers(packet);
    packet->destroyBuffer();
    sendJoinPacket(m_seederDid);
}

void BaseStream::onSubscribed(const P2PStrmSubscribed& packet, BaseNode* seeder) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    // One level below the seeder: if it announces 0, this node is at 1.
    m_level = int32_t(packet.u32At(20)) + 1;
    m_seederDelay = packet.u32At(24);
    m_seederDid = seeder->did();
    onSeederConnectionUpdated(seeder, true);
}

namespace {

// Clears the numbers but keeps the window and its storage. With count at 0, the next putVal
// returns true, so the first measurement on a new connection is announced at once.
void resetStat(PingStat& stat) {
    stat.min = stat.max = stat.sum = stat.avg = stat.count = stat.last = 0;
    stat.reported = 0;
    // The window's values are overwritten before they are read again: count is 0.
}

}  // namespace

// Restarts the delay measurement when the seeder's connection changes. On the same connection with
// samples present, the average stays valid and is only announced if asked. Otherwise the
// connection's ping average serves as a first estimate, and the news always goes out.
void BaseStream::onSeederConnectionUpdated(BaseNode* seeder, bool announce) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    const boost::shared_ptr<ASIO::IOStream>& connection = seeder->p2pConnection();
    if (connection) {
        if (connection->streamId() != m_seederConnection) {
            m_seederConnection = connection->streamId();
            resetStat(m_seederStat);
        } else if (m_seederStat.count != 0) {
            if (announce) brodcastStreamInfo();
            return;
        }
        auto* protocol = dynamic_cast<BaseProtocol*>(connection->protocol());
        m_seederRtt = protocol ? protocol->pingStat().avg : 0;
        brodcastStreamInfo();
        return;
    }
    m_seederConnection = 0;
    resetStat(m_seederStat);
    m_seederRtt = 0;
    LOGF(Log::WRN, "BaseStream::onSeederConnectionUpdated() - seederNode not have a connection !!!");
    brodcastStreamInfo();
}

void BaseStream::onSubscriberAllBuffersWriten(ASIO::IOStream* connection) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    if (StreamSubscriber* s = subscriber(connection)) {
        m_sdm->onAllBuffersWriten(s);
        return;
    }
    LOGF(Log::PNC, "BaseStream::onSubscriberAllBuffersWriten(%p) - subscriber not found!",
         static_cast<void*>(connection));
}

void BaseStream::onPong(const P2PStrmPong& pong, ASIO::IOStream* connection) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    if (!connection) {
        // A pong read after its connection went has nobody to send the measure to.
        LOGF(Log::WRN, "BaseStream::onPong() - no connection");
        return;
    }
    auto* stat = new P2PStrmStat(m_conferenceId, m_streamId);
    // Now minus the time carried by the pong, in 32 bits, so a clock wrap does no harm.
    stat->putU32(16, uint32_t(Utils::HRClock::msec64()) - pong.word());
    if (StreamSubscriber* s = subscriber(connection)) {
        m_sdm->fixUpStatPacket(s, *stat);
    } else {
        // The stat still goes out below, with the round trip but without the manager's additions.
        LOGF(Log::WRN, "BaseStream::onPong() - subscriber not found for connection %p", static_cast<void*>(connection));
    }
    connection->sendBuffer(stat);
}

void BaseStream::onStat(const P2PStrmStat& stat, ASIO::IOStream* connection) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    // Measurements from a former seeder's connection would spoil the average of the current one.
    if (!connection || connection->streamId() != m_seederConnection) {
        LOGF(Log::WRN, "BaseStream::onStat() - receive stat from %p but current seeder is %llu",
             static_cast<void*>(connection), static_cast<unsigned long long>(m_seederConnection));
        return;
    }
    const auto now = uint32_t(Utils::HRClock::msec64());
    // Every value enters the average, but a change counts only if 30 seconds have passed since the
    // last announcement; the first value is exempt. The comparison is with the last announced
    // average, so a slow drift is still noticed in time.
    if (m_seederStat.putVal(stat.delay(), now - m_lastAnnounce >= 30000)) {
        m_seederRtt = m_seederStat.avg;
        m_lastAnnounce = now;
        brodcastStreamInfo();
    }
    m_sdm->onSeederStat(stat);
}

void BaseStream::onDataAck(ASIO::IOStream* connection, const P2PStrmDataAck& ack) {
    DP_DCHECK_CONTEXT_THREAD(m_io);
    if (StreamSubscriber* s = subscriber(connection)) {
        m_sdm->onDataAck(s, ack);
        return;
    }
    LOGF(Log::WRN, "BaseStream::onDataAck() - subscriber %p not found", static_cast<void*>(connection));
}

}  // namespace DP
