/*
 * Runs direct connections between nodes: the handshake, the dispatch of incoming packets, the
 * queue of outgoing attempts and the listening socket. A connecting protocol sends a hello once
 * its socket is up and the accepting one answers with a welcome; on these, both ends ask the
 * session's connection manager, which frees the pending slot and lets the path finder accept or
 * refuse the connection. Stream packets are then routed by conference and stream id, with the last
 * stream cached between packets. A close goes back through the manager, which may start queued
 * attempts or a reconnect. Packet, pong and close handlers run on the session's io thread.
 */
#include "cvn_libnode/DP/P2P.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/Session.h"

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <exception>
#include <vector>

namespace DP {

using namespace Packets;

// Verification is pending only on the connecting side. The first packet received settles it as a
// success in applyPacket(); a close before that settles it as a failure in onClose(). The internal
// reference taken here is given back in the destructor.
P2PProtocol::P2PProtocol(SessionImpl* session, Mode mode)
    : m_session(session), m_mode(mode), m_verificationPending(mode != Accepting) {
    m_name = mode == Accepting ? "DP::P2PSrvProto" : "DP::P2PCliProto";
    m_session->addInternalRef();
}

P2PProtocol::~P2PProtocol() {
    // The stream needs the session while it goes.
    m_lastStream = RefObj::Ptr<Stream>();
    // Must stay the last step: m_session may not be used once the reference is given back.
    m_session->releaseInternalRef();
}

void P2PProtocol::onConnected(ASIO::IOStream* stream) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    P2PBaseProtocol::onConnected(stream);
    // Writes gather everything queued, so holding back a short tail only adds the peer's delayed
    // acknowledgement to a stream's latency.
    stream->setNoDelay(true);
    // The accepting side stays silent, as it does not know who called until the hello arrives.
    if (m_mode == Accepting) return;
    P2PHello* hello = new P2PHello();
    // Offsets 12 and 16 name the node being called, 20 and 24 the caller. onHello() checks the
    // first pair against its own did and key and takes the second pair as its peer, so both ends
    // must keep to this layout.
    hello->putU32(12, m_peerDid);
    hello->putU32(16, m_peerKey);
    hello->putU32(20, m_session->client().did());
    hello->putU32(24, m_session->client().key());
    send(hello);
}

void P2PProtocol::onClose(ASIO::IOStream* stream) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    P2PBaseProtocol::onClose(stream);
    // Done before the session check below, so that the cached stream is let go on a stopped
    // session too.
    m_lastStream = RefObj::Ptr<Stream>();
    ASIO::IOStream* connection = stream ? stream->llIOStream() : nullptr;
    // A stopped session asks for no new connections.
    if (!m_session->isStarted()) return;
    // A did of 0 means that no peer was assigned: an accepted connection that closes before its
    // hello tells the manager nothing. The failure is reported ahead of onConnectionClosed(), so
    // the node has it when a reconnect is weighed there.
    if (m_verificationPending && m_peerDid) m_session->p2pManager().onFailVP(m_peerDid, connection);
    m_verificationPending = false;
    if (m_peerDid) m_session->p2pManager().onConnectionClosed(m_peerDid, connection);
}

// Leaves the caller's pointer as it was when nothing is found. findStream() only lends its result,
// so a reference is taken here for the caller.
void P2PProtocol::getStream(uint32_t conferenceId, uint32_t streamId, RefObj::Ptr<BaseStream>& stream) {
    if (Stream* found = findStream(conferenceId, streamId, "getStream")) stream = RefObj::Ptr<BaseStream>(found, true);
}

// Returns a borrowed pointer that m_lastStream keeps alive, good only until that member is reset
// or replaced. An unknown conference or stream gives null; a missing peer raises, since stream
// packets make no sense before the handshake.
Stream* P2PProtocol::findStream(uint32_t conferenceId, uint32_t streamId, const char* operation) {
    if (!m_peerDid)
        Exception::raise(std::string("P2PProtocol::") + operation + " - node not assigned. Missing HELLO/Welcome ?");
    // Consecutive packets of one stream skip both lookups. A closed stream is dropped and the full
    // lookup follows, as the same ids may by now belong to another stream object.
    if (Stream* last = m_lastStream.get()) {
        if (last->closed())
            m_lastStream = RefObj::Ptr<Stream>();
        else if (last->streamId() == streamId && last->conferenceId() == conferenceId)
            return last;
    }
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(conferenceId);
    if (!conference) {
        LOGF(Log::FLT, "P2PProtocol::%s - conference %u not found", operation, conferenceId);
        return nullptr;
    }
    RefObj::Ptr<Stream> found = conference->getStream(streamId);
    if (!found) {
        LOGF(Log::FLT, "P2PProtocol::%s - stream %u not found in conference %u '%s'", operation, streamId, conferenceId,
             conference->name().c_str());
        return nullptr;
    }
    m_lastStream = found;
    return m_lastStream.get();
}

// Works in two switches. The first takes packets that need no stream, and stream data, which has
// its own way of holding one. The second only picks a handler name for the text findStream() logs
// or raises; after the shared lookup a third switch makes the call. Types unknown here go to the
// base class, but only once a peer is assigned.
void P2PProtocol::applyPacket(BasePacket* packet) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    // A stopped session takes nothing more. It no longer holds a connection that was still in its handshake when
    // it stopped, and the peer's keep-alives would hold that one open for good: it ends here.
    if (!m_session->isStarted()) {
        if (m_stream) m_stream->close();
        return;
    }
    ASIO::IOStream* connection = m_stream ? m_stream->llIOStream() : nullptr;
    if (m_verificationPending) {
        // Cleared before the call, so that a close caused by the callback does not report a
        // failure as well. Whatever its type, the first packet counts as the success.
        m_verificationPending = false;
        m_session->p2pManager().onReceiveVP(m_peerDid, connection);
    }
    switch (packet->type()) {
        // The accepting end gets this after its welcome was taken. onWelcome() performs the same
        // two steps on the connecting end, so round trips are measured from both sides once the
        // handshake is over.
        case kReady:
            --m_pingsOutstanding;
            ping();
            return;
        case kP2PHello:
            return onHello(*packet);
        case kP2PWelcome:
            return onWelcome(*packet);
        case kP2PStrmData: {
            if (!findStream(packet->u32At(8), packet->u32At(12), "onStrmData")) {
                // Tells the peer to stop sending a stream that nobody here takes.
                unSubscribe(packet->u32At(8), packet->u32At(12));
                return;
            }
            // Held here while it takes the data, whatever its listeners do to this connection meanwhile; moved,
            // not copied, as a count changed per packet costs more than the rest of the lookup.
            RefObj::Ptr<Stream> held = std::move(m_lastStream);
            held->onStreamData(static_cast<P2PStrmData*>(packet), m_peerDid, connection);
            // The cache is refilled only if the call left it empty, the connection is still up and
            // the stream is open. Otherwise a stream cached meanwhile would be overwritten, or the
            // release made by onClose() undone.
            if (!m_lastStream && m_connected && !held->closed()) m_lastStream = std::move(held);
            return;
        }
        case kP2PNodeData:
            return onNodeData(*packet);
        case kP2PDCNodeData:
            return onDCNodeData(*static_cast<P2PDCNodeData*>(packet));
        case kP2PLimitsInfo: {
            RefObj::Ptr<Node> peer = m_session->pathFinder().getNode(m_peerDid, false);
            // Counts only when it comes over the connection the node uses now, not over a second
            // one to the same peer. The value is read as signed, so 0xFFFFFFFF becomes -1 and
            // updateLimit4() ignores it instead of seeing a huge limit.
            if (peer && connection && peer->p2pConnection().get() == connection)
                m_session->pathFinder().updateLimit4(peer.get(), int32_t(packet->u32At(8)));
            return;
        }
        default:
            break;
    }
    const char* handler = nullptr;
    switch (packet->type()) {
        case kP2PStrmSubscribe:
            handler = "onStrmSubscribe";
            break;
        case kP2PStrmUnSubscribe:
            handler = "onStrmUnSubscribe";
            break;
        case kP2PStrmSubscribed:
            handler = "onStrmSubscribed";
            break;
        case kP2PStrmDataAck:
            handler = "onStrmDataAck";
            break;
        case kP2PStrmDecline:
            handler = "onStrmDecline";
            break;
        default:
            if (!m_peerDid) Exception::raise("P2PProtocol::applyPacket - node not assigned. Missing HELLO/Welcome ?");
            return P2PBaseProtocol::applyPacket(packet);
    }
    Stream* found = findStream(packet->u32At(8), packet->u32At(12), handler);
    // Subscriptions belong to a connection; a protocol already detached from its own serves none.
    if (!found || !connection) return;
    // Holds the stream through the call, because a handler that closes this connection makes
    // onClose() drop the cached reference.
    const RefObj::Ptr<Stream> own(found, true);
    switch (packet->type()) {
        case kP2PStrmSubscribe:
            own->subscribeCon(connection, packet->u32At(16));
            break;
        case kP2PStrmUnSubscribe:
            own->unSubscribe(connection, true);
            break;
        case kP2PStrmSubscribed:
            own->onSubscribed(*static_cast<P2PStrmSubscribed*>(packet), m_peerDid, connection);
            break;
        case kP2PStrmDataAck:
            own->onDataAck(connection, *static_cast<P2PStrmDataAck*>(packet));
            break;
        // Only kP2PStrmDecline can get here; the switch above has returned for types it does not
        // name.
        default:
            own->onStrmDecline(connection, packet->u32At(16));
    }
}

bool P2PProtocol::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    // A closed stream may hold this connection through its seeder: it is let go here if no packet came since.
    if (m_lastStream && m_lastStream->closed()) m_lastStream = RefObj::Ptr<Stream>();
    return P2PBaseProtocol::onIOIdle(readTicksLeft, writeTicksLeft);
}

// Returns true for the first pong and for one that beats the old minimum. With a minimum of 80, a
// pong of 60 goes on to the path finder, while one of 90 returns false and changes no seeder.
bool P2PProtocol::onPong(uint32_t roundTrip) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    // Read before the base class handles the pong, as the comparison below needs the minimum
    // without this round trip.
    const uint32_t best = m_pingStat.min;
    const bool first = P2PBaseProtocol::onPong(roundTrip);
    const bool improved = !first && roundTrip < best;
    if (!first && !improved) return false;
    RefObj::Ptr<Node> peer = m_session->pathFinder().getNode(m_peerDid, false);
    ASIO::IOStream* connection = m_stream ? m_stream->llIOStream() : nullptr;
    if (peer && connection && peer->p2pConnection().get() == connection) {
        // An improved time still above the limit cannot make the peer a valid seeder, so another
        // measurement is asked for instead of an update. The first pong is passed on however slow
        // it is.
        if (improved && roundTrip > PathFinder::kMaxSeederRtt) {
            ping();
        } else {
            peer->sendN2NInfo();
            m_session->pathFinder().onNodeUpdated(peer.get());
        }
    }
    return true;
}

// A regular peer may send only in its own name. A sender other than the peer is accepted only over
// a system proxy's connection, which carries data for other nodes. Data addressed to another node
// raises.
void P2PProtocol::onNodeData(BasePacket& packet) {
    const uint32_t own = m_session->client().did();
    const uint32_t sender = packet.u32At(12), destination = packet.u32At(16);
    if (destination != own)
        Exception::raisef("P2PProtocol::onNodeData() receive node data to %u but our node is %u", destination, own);
    if (sender != m_peerDid) {
        RefObj::Ptr<Node> peer = m_session->pathFinder().getNode(m_peerDid, false);
        if (!peer) Exception::raisef("P2PProtocol::onNodeData() - node %u not found for connection", m_peerDid);
        if (!peer->isSystemProxy())
            Exception::raisef("P2PProtocol::onNodeData() - sender %u but this connection relate to %u", sender,
                              m_peerDid);
    }
    // The wrapper is built from a raw pointer and may outlive this call, so the packet gets a
    // reference for it first.
    packet.addRef();
    RefObj::Ptr<Data> data(new NodeDataImpl(*m_session, static_cast<P2PNodeData*>(&packet)));
    m_session->events().onNodeData(sender, data);
}

void P2PProtocol::onDCNodeData(const P2PDCNodeData& packet) {
    RefObj::Ptr<Node> peer = m_session->pathFinder().getNode(m_peerDid, false);
    if (!peer) Exception::raisef("P2PProtocol::onDCNodeData() - node %u not found for connection", m_peerDid);
    if (!peer->isSystemProxy())
        Exception::raise("P2PProtocol::onDCNodeData() - receive DC N2N data from regular node (not a system proxy)");
    const uint32_t conferenceId = packet.u32At(8);
    if (!m_session->cnfManager().get(conferenceId))
        Exception::raisef("Receive DC Node data to unknown conference %u", conferenceId);
    std::string sender, destination;
    uint32_t length = 0;
    const uint8_t* payload = nullptr;
    // The pairs may come in any order, and those with another key or an unexpected type are
    // skipped. Without a payload pair the event gets a null pointer and length 0.
    for (KVPacket::Iterator it = packet.iterator(); it.next();) {
        if (it.name() == kKeySenderName && it.kvType() == kCString) sender = it.getCStr();
        if (it.name() == kKeyDestinationName && it.kvType() == kCString) destination = it.getCStr();
        if (it.name() == kKeyPayload && it.kvType() == kBin) it.getBinary(length, payload);
    }
    const std::string& own = m_session->client().nodeName();
    // Only the part of the own name before the first colon counts: "room:2" accepts data for
    // "room". A name without a colon is compared whole, since find() then returns npos.
    if (destination != own.substr(0, own.find(':')))
        Exception::raise("Receive DC Node data for different node [" + destination + "]");
    m_session->events().onDCNodeData(Utils::EString(sender), payload, length);
}

void P2PProtocol::onHello(const BasePacket& hello) {
    if (!m_session->isStarted()) {
        LOGF(Log::INF, "Receive HELLO to closed DP Session");
        bye();
        return;
    }
    const uint32_t ownDid = m_session->client().did(), ownKey = m_session->client().key();
    if (hello.u32At(12) != ownDid)
        Exception::raisef("P2PProtocol::onHello() incorrect DID (got %u need %u)", hello.u32At(12), ownDid);
    if (hello.u32At(16) != ownKey)
        Exception::raisef("P2PProtocol::onHello() incorrect KEY (got %u need %u)", hello.u32At(16), ownKey);
    // Set before the manager is asked, so that onClose() can report this peer even if the
    // connection is refused below.
    m_peerDid = hello.u32At(20);
    m_peerKey = hello.u32At(24);
    if (!m_session->p2pManager().onHandShakeFinished(m_peerDid, m_stream ? m_stream->llIOStream() : nullptr)) {
        bye();
        return;
    }
    m_peerVersion = hello.u32At(8);
    P2PWelcome* welcome = new P2PWelcome();
    // Same layout as the hello, seen from this end: the receiver's did and key first, then the
    // sender's. onWelcome() checks offset 12 against its own did.
    welcome->putU32(12, m_peerDid);
    welcome->putU32(16, m_peerKey);
    welcome->putU32(20, ownDid);
    welcome->putU32(24, ownKey);
    send(welcome);
}

// Valid only on the connecting side. The peer's did is not read from the packet: setPeer() stored
// it before the connection was made. A welcome for another node ends in bye(), where onHello()
// raises on a mismatch.
void P2PProtocol::onWelcome(const BasePacket& welcome) {
    if (m_mode == Accepting) Exception::raise("Received WELCOME packet on server side!");
    if (!m_session->isStarted()) {
        LOGF(Log::INF, "Receive WELCOME to closed DP Session");
        bye();
        return;
    }
    const uint32_t ownDid = m_session->client().did();
    if (welcome.u32At(12) != ownDid) {
        LOGF(Log::FLT, "Receive WELCOME for not our node (receive: %u %u, have: %u, %u)", welcome.u32At(12),
             welcome.u32At(16), ownDid, m_session->client().key());
        bye();
        return;
    }
    if (!m_session->p2pManager().onHandShakeFinished(m_peerDid, m_stream ? m_stream->llIOStream() : nullptr)) {
        LOGF(Log::DBG, "HandShake ignored, close this P2P connection");
        bye();
        return;
    }
    m_peerVersion = welcome.u32At(8);
    send(Ready::instance());
    --m_pingsOutstanding;
    ping();
}

P2PConManager::P2PConManager(SessionImpl* session) : m_session(session) {
    LOGF(Log::MA1, "DP::P2PConManager::P2PConManager()");
}

P2PConManager::~P2PConManager() {
    LOGF(Log::MA1, "DP::P2PConManager::~P2PConManager()");
    clearMaps();
}

// Keeps at most one request per did over the pending map and the queue; a repeat is dropped even
// if its address or port differs. A system proxy never waits in the queue, so the pending map can
// grow beyond kMaxPending.
void P2PConManager::tryConnectTo(uint32_t did, uint32_t key, uint32_t address, uint32_t port, bool systemProxy) {
    if (m_pending.count(did)) {
        LOGF(Log::DG2, "P2PConManager::tryConnectTo() - %u found in pending list", did);
        return;
    }
    for (const CR& queued : m_queue)
        if (queued.did == did) {
            LOGF(Log::DG2, "P2PConManager::tryConnectTo() - %u found in CR queue", did);
            return;
        }
    const CR request{did, key, address, port, systemProxy, {}};
    if (m_pending.size() < kMaxPending || systemProxy) {
        tryConnect(request);
        return;
    }
    LOGF(Log::DG2, "P2PConManager::tryConnectTo() - add node %u to CR queue", did);
    m_queue.push_back(request);
}

void P2PConManager::tryConnect(const CR& request) {
    // Checked now and not when the request was made, as it may have waited in the queue while the
    // node went away or got connected by other means.
    RefObj::Ptr<Node> node = m_session->pathFinder().getNode(request.did, false);
    if (!node || !node->isNeedConnect()) {
        LOGF(Log::DG2, "Cancel connection request to node %u", request.did);
        return;
    }
    LOGF(Log::DBG, "Try connect to node %u", request.did);
    auto* protocol = new P2PProtocol(m_session, P2PProtocol::Connecting);
    protocol->setPeer(request.did, request.key);
    char host[32];
    Utils::ip2str(host, sizeof host, request.address);
    // Entered before the connection is made, so that an attempt ending inside createConnection()
    // finds its entry to remove, and a repeated request sees the did as pending.
    m_pending[request.did] = request;
    const boost::shared_ptr<ASIO::IOStream> connection = m_session->createConnection(
        host, request.port, node->fingerprint(), node->tlsName(), 10,
        request.systemProxy ? SessionImpl::SystemProxyKind : SessionImpl::NodeKind, protocol);
    if (!connection) {
        // Nothing took the protocol over: the attempt ends here.
        delete protocol;
        // Erased directly, without going through removeFromPending(): when pumpQueue() made this
        // call, its loop takes the next request by itself.
        m_pending.erase(request.did);
        return;
    }
    // The attempt may have ended already, and a system proxy's next one begun, while the connection was made.
    const auto it = m_pending.find(request.did);
    // An expired pointer here means that no connection was recorded yet, so a newer attempt's one
    // is not overwritten. The map holds it weakly and does not keep the connection alive.
    if (it != m_pending.end() && it->second.connection.expired()) it->second.connection = connection;
}

void P2PConManager::removeFromPending(uint32_t did, ASIO::IOStream* connection) {
    auto* protocol = connection ? dynamic_cast<P2PProtocol*>(connection->protocol()) : nullptr;
    // A peer may connect to this node while this node is still connecting to it. The accepted
    // connection must not end the outgoing attempt, which keeps its slot until its own connection
    // finishes or closes.
    if (protocol && protocol->mode() != P2PProtocol::Connecting) return;
    if (!m_pending.erase(did)) return;
    pumpQueue();
}

void P2PConManager::pumpQueue() {
    while (m_pending.size() < kMaxPending && !m_queue.empty()) {
        // Copied and popped before the attempt, which can come back into this method through
        // removeFromPending() and must not find the same request again. The loop goes on because a
        // cancelled attempt takes no slot: after two cancelled requests, the third gets it.
        const CR request = m_queue.front();
        m_queue.pop_front();
        tryConnect(request);
    }
}

void P2PConManager::onReceiveVP(uint32_t did, ASIO::IOStream*) {
    if (RefObj::Ptr<Node> node = m_session->pathFinder().getNode(did, false)) node->onVerificationPacket(true);
}

void P2PConManager::onFailVP(uint32_t did, ASIO::IOStream*) {
    if (RefObj::Ptr<Node> node = m_session->pathFinder().getNode(did, false)) node->onVerificationPacket(false);
}

// The slot is freed even when the path finder then refuses the connection. A false result makes
// the protocol say bye.
bool P2PConManager::onHandShakeFinished(uint32_t did, ASIO::IOStream* connection) {
    LOGF(Log::DBG, "P2PConManager::onHandShakeFinished(%u)", did);
    removeFromPending(did, connection);
    return m_session->pathFinder().acceptP2PConnection(did, connection);
}

void P2PConManager::onConnectionClosed(uint32_t did, ASIO::IOStream* connection) {
    LOGF(Log::DBG, "P2PConManager::onConnectionClosed(%u)", did);
    removeFromPending(did, connection);
    // Comes before the test of p2pConnection() below, which must see the state after this close.
    // If the node still has a connection, no reconnect is made.
    m_session->pathFinder().onP2PConnectionClosed(did, connection);
    RefObj::Ptr<Node> node = m_session->pathFinder().getNode(did, false);
    // A system proxy comes back at once; another node after a pause, unless too many attempts at it failed.
    if (!node || node->p2pConnection()) return;
    if (node->isSystemProxy())
        node->tryReconnect();
    else if (node->vbBalance() >= Node::kReconnectBalance)
        node->tryReconnectIn(Node::kReconnectSeconds);
}

void P2PConManager::onSessionStoped() {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    // Strong references are gathered first, because the entries hold weak ones and are about to be
    // cleared. Closing after the loop also keeps callbacks from changing m_pending while it is
    // walked.
    std::vector<boost::shared_ptr<ASIO::IOStream>> attempts;
    for (const auto& [did, request] : m_pending)
        if (boost::shared_ptr<ASIO::IOStream> connection = request.connection.lock()) attempts.push_back(connection);
    clearMaps();
    // Their protocols see a stopped session and ask for nothing more.
    for (const auto& connection : attempts) connection->close();
}

void P2PConManager::clearMaps() {
    m_pending.clear();
    m_queue.clear();
}

namespace {

// The listener's connections, each with an accepting protocol of the session.
class AcceptFactory : public ASIO::IConnectionFactory {
public:
    explicit AcceptFactory(SessionImpl* session) : m_session(session) {}
    ASIO::Connection* newConnection(unsigned) override {
        return new ASIO::Connection(m_session->ioService(), new P2PProtocol(m_session, P2PProtocol::Accepting),
                                    "P2PConnectionS");
    }
    void onConnected(ASIO::Connection* connection, unsigned) override {
        char remote[32];
        Utils::ip2str(remote, sizeof remote, connection->remoteIp4());
        LOGF(Log::INF, "New P2P client connected to %s: %p from %s:%u", connection->streamName(),
             static_cast<void*>(connection), remote, connection->remotePort());
        connection->onSocketConnected();
    }

private:
    SessionImpl* m_session;
};

}  // namespace

P2PListener::P2PListener(SessionImpl* session)
    : m_session(session), m_factory(std::make_unique<AcceptFactory>(session)) {}

P2PListener::~P2PListener() { stop(); }

// Tries kPortsTried ports in a row from the base, so 5000 is followed by 5001. A configured value
// of 0, or text that atoi() reads as 0, skips them and goes straight to a port chosen by the
// system.
void P2PListener::start() {
    const char* configured = std::getenv("QX_DP_P2PPORT");
    const int base = configured ? std::atoi(configured) : kBasePort;
    auto open = [&](int port) {
        // The acceptor gets a plain pointer to the factory, so m_factory must outlive it.
        auto acceptor = boost::make_shared<ASIO::TCPAcceptor>(m_factory.get(), m_session->ioService());
        acceptor->setAddr("0.0.0.0", port);
        acceptor->prepare(false);
        return acceptor;
    };
    if (base != 0) {
        for (int i = 0; i < kPortsTried && !m_acceptor; ++i) {
            try {
                m_acceptor = open(base + i);
            } catch (const std::exception& e) {
                // Caught per port so that the next one is tried; m_acceptor stays empty, as open()
                // threw before the assignment.
                LOGF(Log::WRN, "Failed bind P2P listener on port %i: %s", base + i, e.what());
            } catch (...) {
                LOGF(Log::PNC, "Failed bind P2P listener on port %i: general error", base + i);
            }
        }
    }
    try {
        // Port 0 lets the system pick a free port, which port() then reports. If this fails as
        // well, the acceptor is dropped, port() gives 0 and the caller gets the exception.
        if (!m_acceptor) m_acceptor = open(0);
        m_acceptor->start();
    } catch (const std::exception& e) {
        m_acceptor.reset();
        Exception::raisef("Can't open P2P server socket on: %s", e.what());
    }
}

void P2PListener::stop() {
    if (m_acceptor) m_acceptor->close();
}

uint16_t P2PListener::port() const { return m_acceptor ? uint16_t(m_acceptor->localPort()) : 0; }

Limits::Limits(SessionImpl* session, int initial) : balance(initial), m_session(session) {
    LOGF(Log::MA1, "Limits::Limits()");
}

Limits::~Limits() { LOGF(Log::MA1, "Limits::~Limits()"); }

// Tells the peers only when the balance rises from zero or less to above zero. From -1, releasing
// 2 gives 1 and is sent; from 1 to 3, or from -3 to -1, nothing is. On the receiving side
// updateLimit4() then looks again at streams this node had declined.
void Limits::release(int units) {
    const int old = balance;
    balance = old + units;
    if (old >= 1 || balance <= 0) return;
    P2PLimitsInfo* info = new P2PLimitsInfo(balance);
    m_session->pathFinder().brodcastP2P(info);
    info->destroyBuffer();
}

}  // namespace DP
