/*
 * Holds the session's view of other nodes: Node manages one peer's link, address data and seeding
 * score, and PathFinder keeps the nodes in use plus a small cache of unused ones. getNode(did,
 * true) adds a use, and when a node falls out of use onNodeUnused hands it to moveNodeToUnsed,
 * which closes its link and caches it. Links arrive through acceptP2PConnection and are lost
 * through onP2PConnectionClosed, which then has the affected streams choose again. Node timers
 * capture a counted pointer to their node, so they are armed only while the node is in use.
 * Changes of link or score are reported to the server by sendN2NInfo.
 */
#include "cvn_libnode/DP/Node.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"

#include <algorithm>

namespace DP {

using namespace Packets;

Node::Node(SessionImpl* session, uint32_t did)
    : BaseNode(did, 0),
      m_session(session),
      m_statTimer(new ASIO::Timer(session->ioService())),
      m_reconnectTimer(new ASIO::Timer(session->ioService())) {}

Node::~Node() {
    m_statTimer->stop();
    m_reconnectTimer->stop();
}

// Drops the link without sending an N2NInfo. The timer is stopped first, so an attempt armed
// earlier does not bring the link back.
void Node::reset() {
    m_reconnectTimer->stop();
    closeConnection(false);
}

void Node::tryReconnectIn(uint32_t seconds) {
    // A link lost after its node left every conference (the server's word can come first) is not asked for again:
    // the armed callback would be the node's only holder, kept past the session's end.
    if (useCount() <= 0) return;
    // The callback owns this pointer, so the node lives at least until the timer fires or is
    // stopped. The delay is given in seconds and the timer counts milliseconds: 5 becomes 5000.
    RefObj::Ptr<Node> self(this, true);
    m_reconnectTimer->oneShot(seconds * 1000, [self] { self->tryReconnect(); });
}

// Takes the keys that only Node knows and passes the others to BaseNode. Network id, local address
// and local port must all have arrived before tryReconnect() will do anything.
void Node::loadKV(const KVPacket::Iterator& it) {
    switch (it.name()) {
        case kKeyNetworkId:
            m_netId = it.getUInt32();
            break;
        case kKeyInternetIp:
            m_internetIp = it.getUInt32();
            break;
        case kKeyLocalIp:
            m_localIp = it.getUInt32();
            break;
        case kKeyLocalPort:
            m_localPort = it.getUInt16();
            break;
        case kKeyFingerprint:
            m_fingerprint = it.getCStr();
            break;
        case kKeyTLSName:
            m_tlsName = it.getCStr();
            break;
        default:
            BaseNode::loadKV(it);
    }
}

void Node::onNodeUnused() {
    m_statTimer->stop();
    m_reconnectTimer->stop();
    // With the recovery timer stopped, a negative balance would no longer climb back by itself, so
    // a node reused from the cache would still be shut out. A balance of zero or more is kept.
    if (m_statBalance < 0) m_statBalance = kStatStart;
    m_session->pathFinder().moveNodeToUnsed(this);
}

// The cap limits how much credit a long good run can build up, and with it how many bad reports
// are needed to push the balance below zero.
int32_t Node::onGoodStat(int weight) {
    ++m_goodTicks;
    m_statBalance = std::min(m_statBalance + weight, kStatCap);
    return m_statBalance;
}

// A balance of 5 with weight 10 becomes -5, and the extra drop makes it -1005. The next report
// with weight 10 gives -1015: below -999 the extra drop is not applied again, so it hits once per
// fall. The timer is armed only for a negative balance.
int32_t Node::onBadStat(int weight) {
    LOGF(Log::DBG, "Node::onBadStat(%i) on node %u '%s'", weight, did(), name().c_str());
    ++m_badTicks;
    m_statBalance -= weight;
    if (m_statBalance >= 0) return m_statBalance;
    LOGF(Log::DBG, "Node::onBadStat() - Get bad statBalance %i for node %u '%s'", m_statBalance, did(), name().c_str());
    // A node that has just turned negative drops well below, so that it stays out for a while.
    if (m_statBalance >= -999) m_statBalance -= 1000;
    setupStatTimer();
    return m_statBalance;
}

void Node::setupStatTimer() {
    if (useCount() <= 0) return;
    RefObj::Ptr<Node> self(this, true);
    m_statTimer->oneShot(kStatPeriodMs, [self] { self->onStatTimer(); });
}

// Raises a negative balance in steps. The share of good ticks, cut off at 50 percent, is
// multiplied by 10; below 5 percent, or with no ticks at all, the step is 50, so the balance
// always moves up. With 30 good and 10 bad ticks the share is 75, the step 500, and -1005 goes to
// -505, -5 and then 495, which ends the wait. The ticks are kept between steps and cleared only on
// recovery.
void Node::onStatTimer() {
    const uint32_t total = m_goodTicks + m_badTicks;
    const uint32_t ratio = total ? m_goodTicks * 100 / total : 0;
    m_statBalance += ratio < 5 ? 50 : int32_t(std::min<uint32_t>(ratio, 50) * 10);
    LOGF(Log::DBG, "Node::iosStatTimer() - Update statBalance to %i for node %u '%s'", m_statBalance, did(),
         name().c_str());
    if (m_statBalance < 0) {
        setupStatTimer();
        return;
    }
    // The value reached is not kept; a recovered node begins again from the usual start, and
    // PathFinder is told that it can be considered.
    m_statBalance = kStatStart;
    m_goodTicks = 0;
    m_badTicks = 0;
    m_session->pathFinder().onNodeUpdated(this);
}

// A link is wanted only to a node that is in use, has none yet and is not this client. System
// proxies then always qualify; other peers need useP2P and the same network id as the client.
bool Node::isNeedConnect() {
    if (p2pConnection() || useCount() <= 0) return false;
    if (did() == m_session->client().did()) return false;
    if (isSystemProxy()) return true;
    if (!m_session->useP2P) return false;
    return m_netId == m_session->client().netId();
}

void Node::tryReconnect() {
    if (!m_localIp || !m_localPort || !m_netId || !isNeedConnect() || p2pConnection()) return;
    // Ordinary peers get here only when they share the client's network, so their local address
    // will do. The internet address is used only for a system proxy, and only if the session asks
    // for it.
    const uint32_t address = isSystemProxy() && m_session->proxyInternetAddress ? m_internetIp : m_localIp;
    m_session->p2pManager().tryConnectTo(did(), key(), address, m_localPort, isSystemProxy());
}

// False means the node did not take the connection and nothing has changed. An unused node takes
// none, as no member entry would be there to release it later.
bool Node::setConnection(ASIO::IOStream* connection) {
    if (useCount() <= 0) {
        LOGF(Log::WRN, "Ignore connection for unused node %u", did());
        return false;
    }
    const uint32_t own = m_session->client().did();
    if (p2pConnection()) {
        auto* protocol = dynamic_cast<P2PProtocol*>(connection->hlIOStream()->protocol());
        // When two nodes connect to each other at the same time, both must keep the same link, and
        // that is the one opened by the node with the higher did. If this client is 10 and the
        // peer 20, the link opened here is refused and the one from 20 replaces it; on node 20 the
        // same tests refuse the link from 10. A connection without a P2PProtocol counts as not
        // opened here.
        const bool opened = protocol && protocol->mode() == P2PProtocol::Connecting;
        if (did() > own && opened) return false;
        if (did() < own && !opened) return false;
        LOGF(Log::DG2, "REPLACE CONNECTION !");
        // No report is sent for the old link, because sendN2NInfo() below reports the final state.
        closeConnection(false);
    }
    LOGF(Log::DG2, "Assign connection %p to node %u", static_cast<void*>(connection), did());
    replaceP2PConnection(connection);
    sendN2NInfo();
    return true;
}

// For a system proxy the streams are told first, while p2pConnection() still returns the old link;
// after the base call it could no longer be passed on.
void Node::replaceP2PConnection(ASIO::IOStream* connection) {
    if (isSystemProxy())
        m_session->cnfManager().onSystemProxyConnectionChanged(did(), p2pConnection().get(), connection);
    BaseNode::replaceP2PConnection(connection);
}

void Node::closeConnection(bool notify) {
    if (!p2pConnection()) return;
    // Keeps the connection object alive while the node's own pointer to it is cleared below.
    boost::shared_ptr<ASIO::IOStream> held = p2pConnection();
    auto* protocol = dynamic_cast<P2PProtocol*>(held->hlIOStream()->protocol());
    if (protocol)
        protocol->bye();
    else
        held->close();
    replaceP2PConnection(nullptr);
    // Sent after the link is cleared, so the report says "not connected". When there was no link
    // to begin with, the method has already returned and nothing is sent.
    if (notify) sendN2NInfo();
}

void Node::unSubscribe(uint32_t conferenceId, uint32_t streamId) {
    if (!p2pConnection()) return;
    if (auto* protocol = dynamic_cast<P2PProtocol*>(p2pConnection()->hlIOStream()->protocol()))
        protocol->unSubscribe(conferenceId, streamId);
}

// Adds 1 for a good packet and takes 1 off for a bad one, and reports the new balance to the
// server each time.
void Node::onVerificationPacket(bool ok) {
    m_vbBalance += ok ? 1 : -1;
    sendN2NInfo();
    LOGF(Log::DG2, "Node %u: '%s' vbBalance=%i", did(), name().c_str(), m_vbBalance);
}

void Node::sendN2NInfo() {
    N2NInfo* info = new N2NInfo();
    const uint32_t own = m_session->client().did();
    // -1 stands for "no measurement" and stays in place without a link or a P2PProtocol. The cast
    // to uint32_t sends it as 0xFFFFFFFF.
    int32_t rtt[3] = {-1, -1, -1};
    const bool connected = p2pConnection() != nullptr;
    if (connected)
        if (auto* protocol = dynamic_cast<P2PProtocol*>(p2pConnection()->hlIOStream()->protocol())) {
            const PingStat& stat = protocol->pingStat();
            rtt[0] = int32_t(stat.min);
            rtt[1] = int32_t(stat.avg);
            rtt[2] = int32_t(stat.max);
        }
    info->putU32(8, own);
    info->putU32(12, did());
    info->putU32(16, uint32_t(m_vbBalance));
    // This field is 16 bits wide, so the round-trip times follow at 22, 26 and 30 and not on
    // multiples of four.
    info->putU16(20, connected ? 1 : 0);
    info->putU32(22, uint32_t(rtt[0]));
    info->putU32(26, uint32_t(rtt[1]));
    info->putU32(30, uint32_t(rtt[2]));
    // The same figures go into the own node's map, so the local dump agrees with what the server
    // is told. This is left out if PathFinder does not have the own node.
    if (RefObj::Ptr<Node> self = m_session->pathFinder().getNode(own, false))
        self->n2nMap().update(did(), m_vbBalance, connected, rtt[0], rtt[1], rtt[2]);
    m_session->client().send2Server(info);
}

void Node::generateDbgInfo(std::string& out) {
    const uint32_t own = m_session->client().did();
    char inet[32], local[32];
    Utils::ip2str(inet, sizeof inet, m_internetIp);
    Utils::ip2str(local, sizeof local, m_localIp);
    Utils::strcatf(out, "NODE #%u '%s'%s\r\n", did(), name().c_str(), did() == own ? " - SELF" : "");
    Utils::strcatf(out, "  Key: 0x%08X\r\n  Flags: 0x%08X\r\n  NetId: %u (0x%08X)\r\n", key(), flags(), m_netId,
                   m_netId);
    Utils::strcatf(out, "  Inet IP: %s\r\n  Local IP: %s\r\n  Local Port: %u\r\n", inet, local, unsigned(m_localPort));
    Utils::strcatf(out, "  SSL Certificate Fingerprint: %s\r\n", m_fingerprint.c_str());
    Utils::strcatf(out, "  Seeder stat balance: %i, good ticks: %u, bad ticks: %u\r\n\r\n", m_statBalance, m_goodTicks,
                   m_badTicks);
    out += "Streams info: \r\n";
    std::vector<RefObj::Ptr<Stream>> streams;
    m_session->cnfManager().getAllStreams(streams);
    for (const auto& stream : streams) {
        const SNMEntry mine = stream->snmEntry(did());
        Utils::strcatf(out, " Stream %u '%s' level %i from %u", stream->streamId(), stream->name().c_str(), mine.level,
                       mine.sn);
        if (RefObj::Ptr<Node> seeder = m_session->pathFinder().getNode(mine.sn, false))
            Utils::strcatf(out, " '%s'", seeder->name().c_str());
        RefObj::Ptr<Conference> conference = m_session->cnfManager().get(stream->conferenceId());
        bool created = false;
        if (conference) {
            // All member lookups in this dump pass create as false, so printing changes neither
            // the member list nor the use counts.
            const CnfNode member = conference->members().node(did(), false, created, 0);
            if (member.node) Utils::strcatf(out, ", seed priority: %u", member.seedPriority);
        }
        // The nodes that take the stream from this one.
        std::string leeches;
        uint32_t count = 0;
        for (const SNMEntry& entry : stream->snmEntries()) {
            if (entry.sn != did()) continue;
            ++count;
            const CnfNode leech = conference ? conference->members().node(entry.ln, false, created, 0) : CnfNode();
            if (leech.node)
                Utils::strcatf(leeches, "   --> %u '%s' with level %i SP: %u\r\n", entry.ln, leech.node->name().c_str(),
                               entry.level, leech.seedPriority);
            else
                Utils::strcatf(leeches, "   --> %u with level %i\r\n", entry.ln, entry.level);
        }
        if (count)
            Utils::strcatf(out, ". Leeches (%u):\r\n", count);
        else
            out += ".\r\n";
        out += leeches;
    }
    out += "\r\nActive nodes in same netowork (+ system proxy): \r\n";
    std::vector<RefObj::Ptr<Node>> nodes;
    m_session->pathFinder().addAllActiveNodes(nodes);
    for (const auto& node : nodes) {
        if (node->netId() != m_netId && !node->isSystemProxy()) continue;
        // Read from the map of the node being dumped, so the line shows its links to the others
        // and not those of this client.
        const N2NEntry entry = m_n2n.get(node->did());
        Utils::strcatf(out, "  %u '%s' vpBalance=%i %s (PING: %i, %i, %i)\r\n", node->did(), node->name().c_str(),
                       entry.balance, entry.connected ? "CONNECTED" : "", entry.minRtt, entry.avgRtt, entry.maxRtt);
    }
}

PathFinder::PathFinder(SessionImpl* session) : m_session(session) { LOGF(Log::MA1, "DP::PathFinder::PathFinder()"); }

PathFinder::~PathFinder() { LOGF(Log::MA1, "DP::PathFinder::~PathFinder()"); }

// With use set, this finds the node, moves it out of the cache or creates it, and adds one use
// that the caller must release. Without it, it only looks, in both lists, and may return null.
RefObj::Ptr<Node> PathFinder::getNode(uint32_t did, bool use) {
    RefObj::Ptr<Node> node;
    {
        Utils::LockGuard guard(m_lock);
        const auto used = m_used.find(did);
        if (used != m_used.end()) {
            node = used->second;
        } else {
            for (auto it = m_unused.begin(); it != m_unused.end(); ++it) {
                if ((*it)->did() != did) continue;
                node = *it;
                if (use) {
                    LOGF(Log::DBG, "Move node %u to used nodes list", did);
                    m_used[did] = node;
                    // The erase makes the iterator invalid, so the loop must end here and not
                    // advance it.
                    m_unused.erase(it);
                }
                break;
            }
            if (!node && use) {
                node = RefObj::Ptr<Node>(new Node(m_session, did));
                m_used[did] = node;
            }
        }
    }
    // Called after the lock has been released; the local pointer keeps the node alive in between.
    if (node && use) node->addUse();
    return node;
}

void PathFinder::moveNodeToUnsed(Node* node) {
    // Erasing the entry from m_used may drop the last other pointer, and the node is still needed
    // after that.
    RefObj::Ptr<Node> held(node, true);
    m_index.resetNode(node->did());
    node->reset();
    {
        Utils::LockGuard guard(m_lock);
        const auto used = m_used.find(node->did());
        if (used == m_used.end()) {
            LOGF(Log::PNC, "PathFinder::moveNodeToUnsed() - node %u not found in used list", node->did());
        } else {
            bool cached = false;
            for (const auto& entry : m_unused) cached = cached || entry.get() == node;
            if (cached) {
                LOGF(Log::PNC, "PathFinder::moveNodeToUnsed() - node %u already in unused list", node->did());
            } else {
                LOGF(Log::DBG, "Move node %u to UNused nodes list", node->did());
                // New entries go in front and the surplus is cut from the back, so the nodes
                // unused for longest leave the cache first.
                m_unused.push_front(held);
                m_used.erase(used);
                while (m_unused.size() > kUnusedCache) m_unused.pop_back();
            }
        }
    }
    node->closeConnection(true);
}

// Null or a refusal by setConnection() gives false, and the connection is then not assigned.
// onNodeUpdated() runs only after the link is in place.
bool PathFinder::acceptP2PConnection(uint32_t did, ASIO::IOStream* connection) {
    RefObj::Ptr<Node> node = getNode(did, false);
    if (!node) {
        LOGF(Log::WRN, "Node %u not found", did);
        return false;
    }
    const bool taken = node->setConnection(connection);
    if (taken) onNodeUpdated(node.get());
    return taken;
}

void PathFinder::onP2PConnectionClosed(uint32_t did, ASIO::IOStream* connection) {
    RefObj::Ptr<Node> node = getNode(did, false);
    // A link that was already replaced may report its end late; comparing pointers keeps that from
    // closing the newer link.
    if (!node || !connection || node->p2pConnection().get() != connection) return;
    // The link is cleared before the streams are fixed up, so the selection no longer finds it on
    // the node.
    node->closeConnection(true);
    for (const StreamId& id : m_index.streams4(did))
        if (RefObj::Ptr<Stream> stream = m_session->cnfManager().getStream(id.first, id.second))
            fixUpStream(stream.get());
}

void PathFinder::brodcastP2P(Packets::BasePacket* packet) {
    Utils::LockGuard guard(m_lock);
    for (auto& [did, node] : m_used)
        if (node->p2pConnection()) {
            // sendBuffer() uses up one reference per call, so one is added for each linked node:
            // three links, three references. The caller's own reference is left as it was.
            packet->addRef();
            node->p2pConnection()->sendBuffer(packet);
        }
}

// Both lists are emptied under the lock, and the nodes are reset afterwards without it, since
// closing a system proxy's link calls into the conference manager. Cached nodes were reset when
// they became unused and are simply let go.
void PathFinder::close() {
    std::map<uint32_t, RefObj::Ptr<Node>> used;
    std::list<RefObj::Ptr<Node>> unused;
    {
        Utils::LockGuard guard(m_lock);
        used.swap(m_used);
        unused.swap(m_unused);
    }
    for (auto& [did, node] : used) node->reset();
}

// Appends counted pointers, so the caller can walk through the nodes without the lock even if they
// leave the list meanwhile.
void PathFinder::addAllActiveNodes(std::vector<RefObj::Ptr<Node>>& out) {
    Utils::LockGuard guard(m_lock);
    for (auto& [did, node] : m_used) out.push_back(node);
}

void PathFinder::addAllInActiveNodes(std::vector<RefObj::Ptr<Node>>& out) {
    Utils::LockGuard guard(m_lock);
    for (auto& node : m_unused) out.push_back(node);
}

size_t PathFinder::usedCount() {
    Utils::LockGuard guard(m_lock);
    return m_used.size();
}

size_t PathFinder::unusedCount() {
    Utils::LockGuard guard(m_lock);
    return m_unused.size();
}

}  // namespace DP
