/*
 * Keeps the state of joined conferences: CnfManager maps ids to Conference objects, and a
 * Conference owns one list of streams and one of member nodes. News of nodes and streams comes in
 * through the on... methods of Conference, which change these lists and, except for a stopped
 * stream, raise a session event. Outgoing data leaves through sendData2Node and sendDCNodeData,
 * over a peer link or a system proxy. The manager and both lists have a lock of their own; entries
 * are taken out under it and closed or released once it is dropped. A member entry holds one use
 * of its node, got from PathFinder and given back on leave or close.
 */
#include "cvn_libnode/DP/Conference.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"

namespace DP {

using namespace Packets;

// Counts live Conference objects across the process, not entries in a CnfManager: a conference
// already closed but still held by some pointer is included. LibNodeDbg prints it in the memory
// statistics.
std::atomic<int32_t> Conference::s_conferencesCount{0};

StrmList::~StrmList() { stopAll(); }

// Throws if the id is taken. The id is checked twice: the first check avoids building a stream for
// nothing, the second, done by emplace, catches another thread that added the same id while the
// lock was free. n0 must not be null, since its did goes into the error text.
RefObj::Ptr<Stream> StrmList::create(uint32_t conferenceId, uint32_t streamId, uint32_t type, const char* name,
                                     BaseNode* n0) {
    auto taken = [&] {
        Utils::LockGuard guard(m_lock);
        return m_streams.count(streamId) != 0;
    };
    if (taken()) Exception::raisef("StrmList::create(%u, %s, %u) - stream already exists", streamId, name, n0->did());
    // Made outside the list's lock: the reliable-data sender looks its conference up, and the conference manager
    // takes the stream lists' locks under its own.
    RefObj::Ptr<Stream> stream(new Stream(m_session, conferenceId, streamId, type, name, n0));
    stream->createDataManagers();
    {
        Utils::LockGuard guard(m_lock);
        if (m_streams.emplace(streamId, stream).second) return stream;
    }
    // The loser of such a race has its data managers already, so it is closed before the exception
    // drops the last local pointer to it.
    stream->close();
    Exception::raisef("StrmList::create(%u, %s, %u) - stream already exists", streamId, name, n0->did());
}

// Returns false for an unknown id. The local pointer keeps the stream alive after the erase, so
// that close() can run without the list's lock.
bool StrmList::removeStream(uint32_t streamId) {
    RefObj::Ptr<Stream> stream;
    {
        Utils::LockGuard guard(m_lock);
        const auto it = m_streams.find(streamId);
        if (it == m_streams.end()) return false;
        stream = it->second;
        m_streams.erase(it);
    }
    stream->close();
    return true;
}

RefObj::Ptr<Stream> StrmList::get(uint32_t streamId) {
    Utils::LockGuard guard(m_lock);
    const auto it = m_streams.find(streamId);
    return it == m_streams.end() ? RefObj::Ptr<Stream>() : it->second;
}

// Works on a copy of the list, so unSubscribe is called with the lock free; a stream added after
// the copy was made is not visited.
void StrmList::unSubscribeFromAll(ASIO::IOStream* connection) {
    std::vector<RefObj::Ptr<Stream>> all;
    getAll(all);
    for (auto& stream : all) stream->unSubscribe(connection, true);
}

// Appends and never clears out, which CnfManager::getAllStreams relies on to gather the streams of
// several conferences in one vector.
void StrmList::getAll(std::vector<RefObj::Ptr<Stream>>& out) {
    Utils::LockGuard guard(m_lock);
    for (auto& [id, stream] : m_streams) out.push_back(stream);
}

// Takes one stream per round and looks at the map afresh each time, because the lock is free
// during close() and the map may change. A stream added meanwhile is closed too; the loop ends
// only when it finds the map empty.
void StrmList::stopAll() {
    for (;;) {
        RefObj::Ptr<Stream> stream;
        {
            Utils::LockGuard guard(m_lock);
            if (m_streams.empty()) return;
            stream = m_streams.begin()->second;
            m_streams.erase(m_streams.begin());
        }
        stream->close();
    }
}

void StrmList::dbgList(std::string& out) {
    Utils::LockGuard guard(m_lock);
    for (auto& [id, stream] : m_streams)
        Utils::strcatf(out, "  Stream %u '%s' (node0: %u, leeches (hav/had): %s/%s)\r\n", id, stream->name().c_str(),
                       stream->n0Did(), stream->isHaveActiveSubscribers() ? "YES" : "NO",
                       stream->isHadSubscribers() ? "YES" : "NO");
}

size_t StrmList::size() {
    Utils::LockGuard guard(m_lock);
    return m_streams.size();
}

CnfNodeList::~CnfNodeList() = default;

// Finds a member or, with create set, adds it. Adding takes one use of the node through
// getNode(did, true), and whoever removes the entry has to give that use back. The priority counts
// only for a new entry; a known member keeps its first one. With create false and no such member,
// created is left untouched, so callers set it to false beforehand. The result is a copy, so
// changing it does not change the list.
CnfNode CnfNodeList::node(uint32_t did, bool create, bool& created, uint32_t priority) {
    Utils::LockGuard guard(m_lock);
    const auto it = m_nodes.find(did);
    if (it != m_nodes.end()) {
        created = false;
        return it->second;
    }
    if (!create) return CnfNode();
    CnfNode entry;
    // PathFinder's lock is taken here while this list's lock is held, so code holding PathFinder's
    // lock must not call into a member list.
    entry.node = m_session->pathFinder().getNode(did, true);
    entry.seedPriority = priority;
    m_nodes[did] = entry;
    created = true;
    return entry;
}

// The caller takes over the entry's use of the node and must call releaseUse() on it, as
// Conference::onNodeLeave does. An empty entry means the node was no member.
CnfNode CnfNodeList::extract(uint32_t did) {
    Utils::LockGuard guard(m_lock);
    const auto it = m_nodes.find(did);
    if (it == m_nodes.end()) return CnfNode();
    CnfNode entry = it->second;
    m_nodes.erase(it);
    return entry;
}

void CnfNodeList::setDecline4(uint32_t did, uint32_t reason, uint32_t expiry) {
    LOGF(Log::DBG, "Set Decline for CnfNode %u, reason: %u, expired: %u ...", did, reason, expiry);
    Utils::LockGuard guard(m_lock);
    const auto it = m_nodes.find(did);
    if (it == m_nodes.end()) {
        LOGF(Log::PNC, "CnfNodeList::setDecline4() - node %u not found!", did);
        return;
    }
    it->second.declineReason = reason;
    it->second.declineExpiry = expiry;
}

// The map is emptied in one swap and the uses are given back without the lock. A second call finds
// an empty map and does nothing.
void CnfNodeList::releaseAll() {
    std::map<uint32_t, CnfNode> taken;
    {
        Utils::LockGuard guard(m_lock);
        taken.swap(m_nodes);
    }
    for (auto& [did, entry] : taken)
        if (entry.node) entry.node->releaseUse();
}

// Returns the system proxy with the lowest did other than skip, as the map is ordered by did. It
// may have no link at the moment, so callers check p2pConnection() as well.
RefObj::Ptr<Node> CnfNodeList::getSystemProxy(uint32_t skip) {
    Utils::LockGuard guard(m_lock);
    for (auto& [did, entry] : m_nodes)
        if (did != skip && entry.node && entry.node->isSystemProxy()) return entry.node;
    return RefObj::Ptr<Node>();
}

// Picks the member with the smallest seedPriority, leaving out skip and system proxies; on a tie
// the lower did wins. With 7 at priority 20, 9 at 10 and 12 at 10, 7 is taken first, 9 replaces it
// because 10 < 20, and 12 does not because 10 < 10 is false, so the result is 9. Zero means no
// candidate, so 0 cannot serve as a real did here.
uint32_t CnfNodeList::getPreferedSeeder(uint32_t skip) {
    Utils::LockGuard guard(m_lock);
    uint32_t chosen = 0;
    uint32_t best = 0;
    for (auto& [did, entry] : m_nodes) {
        if (did == skip || !entry.node || entry.node->isSystemProxy()) continue;
        if (chosen == 0 || entry.seedPriority < best) {
            chosen = did;
            best = entry.seedPriority;
        }
    }
    return chosen;
}

bool CnfNodeList::isMePreferedSeeder(uint32_t skip) { return m_session->client().did() == getPreferedSeeder(skip); }

void CnfNodeList::dbgList(std::string& out) {
    Utils::LockGuard guard(m_lock);
    for (auto& [did, entry] : m_nodes)
        Utils::strcatf(out, "  Node %u '%s', seed priority: %u\r\n", did, entry.node ? entry.node->name().c_str() : "",
                       entry.seedPriority);
}

size_t CnfNodeList::size() {
    Utils::LockGuard guard(m_lock);
    return m_nodes.size();
}

Conference::Conference(SessionImpl* session, uint32_t id, std::string name, uint32_t seedPriority)
    : m_session(session),
      m_id(id),
      m_name(std::move(name)),
      m_seedPriority(seedPriority),
      m_members(session),
      m_streams(session) {
    ++s_conferencesCount;
    LOGF(Log::MA1, "DP::Conference::Conference(%u: %s)", m_id, m_name.c_str());
}

// The close() here does nothing more if CnfManager has already closed the conference, since both
// lists are then empty.
Conference::~Conference() {
    close();
    --s_conferencesCount;
    LOGF(Log::MA1, "DP::Conference::~Conference(%u: %s)", m_id, m_name.c_str());
}

// Streams are closed first, while the member entries still hold their uses of the nodes.
void Conference::close() {
    m_streams.stopAll();
    m_members.releaseAll();
}

void Conference::dbgInfo(std::string& out) {
    Utils::strcatf(out, "Conference #%u '%s'. My seeder priority: %u\r\n", m_id, m_name.c_str(), m_seedPriority);
    out += "Nodes:\r\n";
    m_members.dbgList(out);
    out += "\r\nStreams:\r\n";
    m_streams.dbgList(out);
}

// Handles both a new member and fresh data for a known one. The node's fields are loaded before
// the event is raised, so a handler sees the new values. A packet without a seed priority counts
// as priority 0.
void Conference::onNodeInfo(const NodeInfo& packet) {
    const uint32_t did = packet.u32At(8);
    bool created = false;
    CnfNode entry = m_members.node(did, true, created, packet.getUint32(kKeySeedPriority, 0));
    if (entry.node) entry.node->loadFrom(packet);
    if (created)
        m_session->events().onAddNewNode(did, m_id);
    else
        m_session->events().onGetNodeInfo(did, m_id);
}

void Conference::onNodeLeave(uint32_t did) {
    CnfNode entry = m_members.extract(did);
    if (!entry.node) {
        LOGF(Log::WRN, "DP::Conference::onNodeLeave() - node %u not found in conference %u: %s", did, m_id,
             m_name.c_str());
        return;
    }
    entry.node->releaseUse();
    if (entry.node->p2pConnection()) m_streams.unSubscribeFromAll(entry.node->p2pConnection().get());
    m_session->events().onNodeLeave(did, m_id);
}

// Raises no event if the stream id is already in use, because create() throws first. The lookup
// passes create as false, so an unknown source does not become a member.
void Conference::onStreamStarted(uint32_t streamId, uint32_t type, const char* name, uint32_t n0Did) {
    bool created = false;
    CnfNode n0 = m_members.node(n0Did, false, created, 0);
    RefObj::Ptr<BaseNode> source = n0.node;
    if (!source) {
        LOGF(Log::PNC, "DP Conference %u stream %u started but N0 %u not found (create fake node)", m_id, streamId,
             n0Did);
        // This node is put neither in the member list nor in PathFinder, so lookups by did will
        // not find it.
        source = RefObj::Ptr<BaseNode>(new Node(m_session, n0Did));
    }
    RefObj::Ptr<Stream> stream = m_streams.create(m_id, streamId, type, name, source.get());
    if (stream->isMy()) stream->sendJoinPacket(m_session->client().did());
    m_session->events().onStrmStarted(m_id, streamId);
}

// The stream id is read at offset 12; an id not in the list is ignored.
void Conference::onStrmStoped(const StrmStoped& packet) { m_streams.removeStream(packet.u32At(12)); }

// Only sends the request to the server. No stream exists locally until onStreamStarted() is
// called.
void Conference::startStream(uint32_t type, const char* name) {
    m_session->client().send2Server(new StrmStart(m_id, type, name));
}

// Tries the direct link first, then a system proxy of this conference. True means the packet was
// handed to a connection, not that it arrived. sendBuffer() takes over the packet, so only the
// path that finds no link destroys it.
bool Conference::sendData2Node(Node* node, const void* data, uint32_t length) {
    P2PNodeData* packet = new P2PNodeData(length, data);
    packet->putU32(8, m_id);
    packet->putU32(12, m_session->client().did());
    packet->putU32(16, node->did());
    packet->putU32(20, 0);
    packet->setSendFlags(ASIO::IOStream::NoDelaySend);
    if (node->p2pConnection()) {
        LOGF(Log::DG2, "DP::Conference::sendData2Node() - Send directly to node");
        node->p2pConnection()->sendBuffer(packet);
        return true;
    }
    RefObj::Ptr<Node> proxy = m_members.getSystemProxy(0);
    if (proxy && proxy->p2pConnection()) {
        LOGF(Log::DG2, "DP::Conference::sendData2Node() - Send via SystemProxy ...");
        proxy->p2pConnection()->sendBuffer(packet);
        return true;
    }
    LOGF(Log::FLT, "DP::Conference[%u]::sendData2Node(%u) - not have connection with node and system proxy", m_id,
         node->did());
    packet->destroyBuffer();
    return false;
}

// Addresses the receiver by name and not by did, so there is no direct link to look up and a
// system proxy is the only route. A null target is sent as an empty name.
bool Conference::sendDCNodeData(const char* target, const void* data, uint32_t length) {
    const std::string& own = m_session->client().nodeName();
    const size_t colon = own.find(':');
    // The sender name is the part of the own node name before the first colon: "room:12" gives
    // "room", and a name with no colon gives an empty string.
    const std::string prefix = colon == std::string::npos ? std::string() : own.substr(0, colon);
    P2PDCNodeData* packet = new P2PDCNodeData(260);
    packet->trimToFixed();
    packet->putU32(8, m_id);
    packet->addCString(kKeySenderName, prefix);
    packet->addCString(kKeyDestinationName, target ? target : "");
    packet->addBinary(kKeyPayload, length, data);
    packet->setSendFlags(ASIO::IOStream::NoDelaySend);
    RefObj::Ptr<Node> proxy = m_members.getSystemProxy(0);
    if (proxy && proxy->p2pConnection()) {
        proxy->p2pConnection()->sendBuffer(packet);
        return true;
    }
    LOGF(Log::FLT, "Conference[%u]::sendDCNodeData(%s) - not have connection with node and system proxy", m_id,
         target ? target : "");
    packet->destroyBuffer();
    return false;
}

CnfManager::~CnfManager() { close(); }

void CnfManager::createConference(uint32_t id, const std::string& name, uint32_t seedPriority) {
    {
        Utils::LockGuard guard(m_lock);
        if (m_conferences.count(id)) {
            LOGF(Log::PNC, "CnfManager::createConference() - conference %u already exist", id);
            return;
        }
        m_conferences[id] = RefObj::Ptr<Conference>(new Conference(m_session, id, name, seedPriority));
    }
    // Raised after the lock is released, so a handler can call get() on this manager and find the
    // new conference.
    m_session->events().onCnfJoined(id);
}

RefObj::Ptr<Conference> CnfManager::get(uint32_t id) {
    Utils::LockGuard guard(m_lock);
    const auto it = m_conferences.find(id);
    return it == m_conferences.end() ? RefObj::Ptr<Conference>() : it->second;
}

RefObj::Ptr<Stream> CnfManager::getStream(uint32_t conferenceId, uint32_t streamId) {
    RefObj::Ptr<Conference> conference = get(conferenceId);
    return conference ? conference->getStream(streamId) : RefObj::Ptr<Stream>();
}

// Once erased, the conference is no longer found by get(), though a caller that fetched it earlier
// still holds a valid but closed object.
void CnfManager::closeConference(uint32_t id) {
    RefObj::Ptr<Conference> conference;
    {
        Utils::LockGuard guard(m_lock);
        const auto it = m_conferences.find(id);
        if (it != m_conferences.end()) {
            conference = it->second;
            m_conferences.erase(it);
        }
    }
    if (!conference) {
        LOGF(Log::WRN, "CnfManager::closeConference(%u) - conference not found", id);
        return;
    }
    conference->close();
}

void CnfManager::close() {
    std::map<uint32_t, RefObj::Ptr<Conference>> taken;
    {
        Utils::LockGuard guard(m_lock);
        taken.swap(m_conferences);
    }
    for (auto& [id, conference] : taken) conference->close();
}

// Node::replaceP2PConnection calls this before the node's link is swapped. newConnection is null
// when the link is being dropped. Own streams are skipped, and the cast passes over streams whose
// rdm() is not an RDataSender.
void CnfManager::onSystemProxyConnectionChanged(uint32_t did, ASIO::IOStream* oldConnection,
                                                ASIO::IOStream* newConnection) {
    std::vector<RefObj::Ptr<Stream>> streams;
    getAllStreams(streams);
    for (auto& stream : streams)
        if (!stream->isMy())
            if (auto* sender = dynamic_cast<RDataSender*>(stream->rdm()))
                sender->onSystemProxyConnectionChanged(did, oldConnection, newConnection);
}

void CnfManager::getAllStreams(std::vector<RefObj::Ptr<Stream>>& out) {
    Utils::LockGuard guard(m_lock);
    for (auto& [id, conference] : m_conferences) conference->streams().getAll(out);
}

// Takes the locks of the member and stream lists under the manager's own, the same order as in
// getAllStreams().
void CnfManager::dbgList(std::string& out) {
    Utils::LockGuard guard(m_lock);
    Utils::strcatf(out, "Found %u conference(s):\r\n", unsigned(m_conferences.size()));
    for (auto& [id, conference] : m_conferences)
        Utils::strcatf(out, "  #%u '%s' (nodes: %u, streams: %u)\r\n", id, conference->name().c_str(),
                       unsigned(conference->members().size()), unsigned(conference->streams().size()));
}

size_t CnfManager::size() {
    Utils::LockGuard guard(m_lock);
    return m_conferences.size();
}

}  // namespace DP
