/*
 * Carries the control conversation with the server, from the first hello to the loss of the
 * connection. Public calls on Client mostly post a do... method to the session's io thread, where
 * the connection is opened, used and dropped; in the other direction CSProtocol decodes the
 * server's packets and passes them to the conference manager, the path finder, the client and the
 * event listener. A connection becomes usable in steps: Ready from the server triggers our Hello,
 * and Welcome brings the identity and raises the Ready event. m_serverConnection holds the
 * low-level stream and serves as the mark of the current connection, while packets go out through
 * its high-level stream.
 */
#include "cvn_libnode/DP/Client.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/LibNodeDbg.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace DP {

using namespace Packets;

namespace {

// Packets may lack the key; the fixed text then stands in, so the result can go straight to the
// log and the events.
const char* textOr(const KVPacket& packet, uint32_t key) { return packet.getCString(key, "UNKNOWN"); }

}  // namespace

// The protocol holds an internal reference on the session from here to its destructor, so the
// session can't go while a connection may still call into it. Whoever creates a protocol that no
// stream takes over must delete it.
CSProtocol::CSProtocol(SessionImpl* session) : m_session(session) { m_session->addInternalRef(); }

CSProtocol::~CSProtocol() { m_session->releaseInternalRef(); }

// On a session already stopped the base class is not told of the connection, so its part of the
// conversation doesn't start.
void CSProtocol::onConnected(ASIO::IOStream* stream) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (m_session->isStarted()) ControlProtocol::onConnected(stream);
}

// The base class finishes with the stream first. The client gets the low-level stream because that
// is what it compares with its current connection; a close of some other stream changes nothing
// there.
void CSProtocol::onClose(ASIO::IOStream* stream) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    ControlProtocol::onClose(stream);
    m_session->client().onServerDisconnected(stream ? stream->llIOStream() : nullptr);
}

// The packet's type alone decides the cast, so a case must name the class that belongs to its
// constant. Once the session is stopped packets are ignored, which keeps late ones from creating
// conferences again; types without a case go to the base class.
void CSProtocol::applyPacket(BasePacket* packet) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (!m_session->isStarted()) return;
    switch (packet->type()) {
        case kNodeInfo:
            return onNodeInfo(*static_cast<NodeInfo*>(packet));
        case kWelcome:
            return onWelcome(*static_cast<Welcome*>(packet));
        case kCnfJoined:
            return onCnfJoined(*static_cast<CnfJoined*>(packet));
        case kCnfLeave:
            return onCnfLeave(*static_cast<CnfLeave*>(packet));
        case kCnfKicked:
            return onCnfKicked(*static_cast<CnfKicked*>(packet));
        case kReady:
            return onReady();
        case kHelloDeclined:
            return onHelloDecline(*static_cast<HelloDeclined*>(packet));
        case kCnfDeclined:
            return onCnfDeclined(*static_cast<CnfDeclined*>(packet));
        case kStrmStarted:
            return onStrmStarted(*static_cast<StrmStarted*>(packet));
        case kStrmJoined:
            return onStrmJoined(*static_cast<StrmJoined*>(packet));
        case kStrmStoped:
            return onStrmStoped(*static_cast<StrmStoped*>(packet));
        case kStrmInfo:
            return onStrmInfo(*static_cast<StrmInfo*>(packet));
        case kStrmDeclined:
            return onStrmDeclined(*static_cast<StrmDeclined*>(packet));
        case kN2NInfo:
            return onN2NInfo(*static_cast<N2NInfo*>(packet));
        default:
            return ControlProtocol::applyPacket(packet);
    }
}

// One Hello per protocol object, and so per connection: a second Ready from the server raises. The
// port sent is the one iosStart() stored, 0 when no listener is open, so iosStart() has to run
// before the server's Ready arrives.
void CSProtocol::onReady() {
    if (m_helloSent) Exception::raise("CSProtocol::onReady() - hello packet already sent !");
    Client& client = m_session->client();
    Hello* hello = new Hello(m_session->getLocalIP(m_stream), client.p2pPort(), client.nodeName().c_str());
    sendPacket(hello);
    m_helloSent = true;
}

void CSProtocol::onWelcome(const Welcome& packet) {
    const uint32_t did = packet.u32At(8), key = packet.u32At(12), net = packet.u32At(16);
    // The identity is stored before the connection is reported ready, so code reacting to the
    // Ready event already reads the new DID and key.
    m_session->client().setIdentity(did, key, net);
    LOGF(Log::DBG, "DP:: My DID %u, My KEY 0x%08X, MyNet: 0x%08X", did, key, net);
    m_session->client().onConnectionReady(m_stream ? m_stream->llIOStream() : nullptr);
}

// A refusal is only logged: no event is raised, and this handler leaves the connection as it is.
void CSProtocol::onHelloDecline(const HelloDeclined& packet) {
    LOGF(Log::FLT, "DP:: server decline our HELLO packet: %s", textOr(packet, kKeyReason));
}

// The conference name is read as text from byte 16 of the packet, not by key as in the declined
// packets.
void CSProtocol::onCnfJoined(const CnfJoined& packet) {
    LOGF(Log::DBG, "CSProtocol::onCnfJoined(%u)", packet.conferenceId());
    m_session->cnfManager().createConference(
        packet.conferenceId(), reinterpret_cast<const char*>(packet.bufferData() + 16), packet.seederPriority());
}

void CSProtocol::onCnfDeclined(const CnfDeclined& packet) {
    const char* name = textOr(packet, kKeyName);
    const char* reason = textOr(packet, kKeyReason);
    LOGF(Log::FLT, "DP:: server decline join to conference '%s': %s", name, reason);
    m_session->events().onCnfDeclined(name, reason);
}

void CSProtocol::onCnfKicked(const CnfKicked& packet) {
    const uint32_t id = packet.u32At(8);
    LOGF(Log::INF, "DP:: onCnfKicked(%u)", id);
    // The conference is closed before the listener hears of the kick.
    m_session->cnfManager().closeConference(id);
    m_session->events().onCnfKicked(id);
}

void CSProtocol::onCnfLeave(const CnfLeave& packet) {
    const uint32_t id = packet.u32At(8), did = packet.u32At(12);
    LOGF(Log::DG2, "DP:: receive CnfLeave CID: %u, NID: %u", id, did);
    if (RefObj::Ptr<Conference> conference = m_session->cnfManager().get(id))
        conference->onNodeLeave(did);
    else
        LOGF(Log::PNC, "CSProtocol::onCnfLeave conference %u not found", id);
}

void CSProtocol::onNodeInfo(const NodeInfo& packet) {
    const uint32_t did = packet.u32At(8), id = packet.u32At(12);
    LOGF(Log::DG2, "DP:: receive Node info for CID: %u, NID: %u", id, did);
    if (RefObj::Ptr<Conference> conference = m_session->cnfManager().get(id))
        conference->onNodeInfo(packet);
    else
        LOGF(Log::PNC, "DP:: onNodeInfo conference %u not found", id);
}

void CSProtocol::onStrmStarted(const StrmStarted& packet) {
    LOGF(Log::DBG, "DP:: onStrmStarted(cnf:%u, node:%u, strm:%u)", packet.conferenceId(), packet.n0(),
         packet.streamId());
    if (RefObj::Ptr<Conference> conference = m_session->cnfManager().get(packet.conferenceId()))
        conference->onStreamStarted(packet.streamId(), packet.streamType(),
                                    reinterpret_cast<const char*>(packet.bufferData() + 24), packet.n0());
    else
        LOGF(Log::PNC, "CSProtocol::onStrmStarted() conference %u not found", packet.conferenceId());
}

// Unlike StrmStarted, which has the stream's name at byte 24, this packet carries it under a key,
// with further details for the stream to load.
void CSProtocol::onStrmInfo(const StrmInfo& packet) {
    const uint32_t id = packet.u32At(8), streamId = packet.u32At(12), n0 = packet.u32At(20);
    LOGF(Log::DBG, "DP:: onStrmInfo(cnf:%u, n0:%u, strm:%u)", id, n0, streamId);
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(id);
    if (!conference) {
        LOGF(Log::PNC, "CSProtocol::onStrmInfo() conference %u not found", id);
        return;
    }
    conference->onStreamStarted(streamId, packet.u32At(16), textOr(packet, kKeyName), n0);
    // Looked up only after onStreamStarted(), which is what makes a stream new to this node known
    // to the conference. If there is still none, the details are dropped.
    if (RefObj::Ptr<Stream> stream = conference->getStream(streamId)) stream->loadInfo(packet);
}

// Here the stream id comes first, at byte 8, and the conference id second, at byte 12; StrmInfo
// and StrmStoped have them the other way round.
void CSProtocol::onStrmJoined(const StrmJoined& packet) {
    const uint32_t streamId = packet.u32At(8), id = packet.u32At(12);
    LOGF(Log::DBG, "DP:: onStrmJoined(cnf:%u, strm:%u, sn:%u, ln:%u, level:%u, delay:%u)", id, streamId,
         packet.u32At(16), packet.u32At(20), packet.u32At(24), packet.u32At(28));
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(id);
    if (!conference) {
        LOGF(Log::PNC, "CSProtocol::onStrmJoined() conference %u not found", id);
        return;
    }
    if (RefObj::Ptr<Stream> stream = conference->getStream(streamId))
        stream->onStreamJoined(packet);
    else
        LOGF(Log::PNC, "CSProtocol::onStrmJoined() stream %u not found in conference %u", streamId, id);
}

void CSProtocol::onStrmStoped(const StrmStoped& packet) {
    const uint32_t id = packet.u32At(8), streamId = packet.u32At(12);
    LOGF(Log::DBG, "DP:: onStrmStoped(cnf:%u, strm:%u)", id, streamId);
    if (RefObj::Ptr<Conference> conference = m_session->cnfManager().get(id))
        conference->onStrmStoped(packet);
    else
        LOGF(Log::PNC, "CSProtocol::onStrmStoped() conference %u not found", id);
}

// The ids and texts are found by key. A packet without a conference id is reported to the listener
// with id 0.
void CSProtocol::onStrmDeclined(const StrmDeclined& packet) {
    const uint32_t id = packet.getUint32(kKeyConferenceId, 0);
    const char* name = textOr(packet, kKeyName);
    const char* reason = textOr(packet, kKeyReason);
    LOGF(Log::FLT, "DP:: server decline start stream '%s' in conference %u: %s", name, id, reason);
    m_session->events().onStrmDeclined(id, name, reason);
}

// Link figures for a node the path finder doesn't know are dropped without a log line. The flag at
// byte 20 takes two bytes, so the next fields stand at 22, 26 and 30. The casts make the figures
// signed: 0xFFFFFFFF arrives as -1.
void CSProtocol::onN2NInfo(const N2NInfo& packet) {
    RefObj::Ptr<Node> node = m_session->pathFinder().getNode(packet.u32At(8), false);
    if (!node) return;
    node->n2nMap().update(packet.u32At(12), int32_t(packet.u32At(16)), packet.u16At(20) != 0, int32_t(packet.u32At(22)),
                          int32_t(packet.u32At(26)), int32_t(packet.u32At(30)));
}

Client::Client(SessionImpl* session) : m_session(session) { LOGF(Log::MA1, "DP::Client[%p]::Client()", this); }

Client::~Client() { m_debugPlugin.reset(); }

uint32_t Client::did() {
    Utils::LockGuard guard(m_lock);
    return m_did;
}

uint32_t Client::key() {
    Utils::LockGuard guard(m_lock);
    return m_key;
}

void Client::setIdentity(uint32_t did, uint32_t key, uint32_t netId) {
    {
        Utils::LockGuard guard(m_lock);
        m_did = did;
    }
    {
        Utils::LockGuard guard(m_lock);
        m_key = key;
    }
    m_netId = netId;
}

// Flushing counts as ready too, so packets can still be handed over while earlier data is going
// out. A stream that is still connecting does not count.
bool Client::isServerConnectionReady() const {
    if (!m_serverConnection) return false;
    const uint32_t state = m_serverConnection->streamState();
    return state == ASIO::IOStream::Connected || state == ASIO::IOStream::Flushing;
}

// Answers 1 when a connection object exists, even one still connecting, and 0 when the request was
// posted. The 0 doesn't promise a connection: later progress shows only in the events. Two calls
// made before the posted work runs can both get 0; doConnectToServer() then keeps the first.
int Client::connectToServer(const std::string& host, int port, const char* nodeName, uint32_t timeoutSec) {
    if (m_serverConnection) return 1;
    m_nodeName = nodeName ? nodeName : "STDNODE";
    LOGF(Log::DBG, "DProxy::connectToServer ...");
    m_session->events().onSrvConnectionChanged(ConnectRequested);
    boost::asio::post(m_session->ioService(),
                      [this, host, port, timeoutSec] { doConnectToServer(host, port, timeoutSec); });
    return 0;
}

void Client::doConnectToServer(const std::string& host, int port, uint32_t timeoutSec) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    try {
        if (m_serverConnection) Exception::raise("Server connection object already exist");
    } catch (const Exception& e) {
        // Two requests overtook each other; the first one stands.
        LOGF(Log::FLT, "%s", e.what());
        return;
    }
    LOGF(Log::DBG, "DProxy::doConnectToServer %s:%i ...", host.c_str(), port);
    if (!m_session->isStarted()) return;
    auto* protocol = new CSProtocol(m_session);
    boost::shared_ptr<ASIO::IOStream> stream = m_session->createConnection(
        host, uint32_t(port), std::string(), std::string(), timeoutSec, SessionImpl::ServerKind, protocol);
    if (!stream) {
        // No connection took the protocol over; it would hold the session forever.
        delete protocol;
        return;
    }
    // The stream returned may be a layer above the transport. The low-level one is kept, since
    // onWelcome() and onClose() pass that one for comparison; keeping the upper layer would make
    // Ready and Lost miss their connection.
    m_serverConnection = stream->llIOStream()->shared_from_this();
    m_session->events().onSrvConnectionChanged(Connecting);
}

// Called on the io thread, dispatch may run the work before this returns, so the Lost event can
// come from inside the call; from another thread it is posted.
int Client::disconnect() {
    boost::asio::dispatch(m_session->ioService(), [this] { doDisconnect(); });
    return 0;
}

void Client::doDisconnect() {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (!m_serverConnection) return;
    // bye() or close() may lead back through onClose() to lost(), which resets m_serverConnection.
    // This copy keeps the stream alive until the method ends.
    boost::shared_ptr<ASIO::IOStream> held = m_serverConnection;
    ControlProtocol* control = nullptr;
    // A ready connection says goodbye through its control protocol. One that is not ready, or
    // whose protocol is of another kind, is just closed.
    if (isServerConnectionReady())
        if (ASIO::IOStream* high = held->hlIOStream()) control = dynamic_cast<ControlProtocol*>(high->protocol());
    if (control)
        control->bye();
    else
        held->close();
    // Covers a close that is reported later or not at all. When onClose() does come afterwards,
    // m_serverConnection is already empty and onServerDisconnected() ignores it, so Lost is raised
    // once.
    if (m_serverConnection) lost();
}

// On the io thread the swap happens at once and the answer is exact: 0 replaced, 2 when oldStream
// was not the current connection. From another thread 0 means only that the swap was posted; a
// mismatch then shows just in the log. The shared pointers keep both streams alive until the
// posted work has run.
int Client::replaceServerConnection(ASIO::IOStream* oldStream, ASIO::IOStream* newStream) {
    boost::shared_ptr<ASIO::IOStream> oldHeld = oldStream ? oldStream->shared_from_this() : nullptr;
    boost::shared_ptr<ASIO::IOStream> newHeld = newStream ? newStream->shared_from_this() : nullptr;
    if (m_session->ioService().get_executor().running_in_this_thread()) {
        // Has to be worked out before the swap, which changes m_serverConnection.
        const bool current = m_serverConnection && m_serverConnection == oldHeld;
        iosReplaceServerConnection(oldHeld, newHeld);
        return current ? 0 : 2;
    }
    boost::asio::post(m_session->ioService(),
                      [this, oldHeld, newHeld] { iosReplaceServerConnection(oldHeld, newHeld); });
    return 0;
}

// newStream is stored as given, so it must be the low-level stream that later Welcome and close
// notices will name. With another oldStream the current connection stays.
void Client::iosReplaceServerConnection(const boost::shared_ptr<ASIO::IOStream>& oldStream,
                                        const boost::shared_ptr<ASIO::IOStream>& newStream) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (m_serverConnection && m_serverConnection == oldStream) {
        m_serverConnection = newStream;
        return;
    }
    LOGF(Log::PNC, "DProxy::iosReplaceServerConnection failed. Current connection is %p but try replace %p",
         static_cast<void*>(m_serverConnection.get()), static_cast<void*>(oldStream.get()));
}

// 2 means there is no connection object at all. With 0 the request may still be dropped:
// doJoin2Conference() only logs when the connection isn't ready by then. A successful join arrives
// later as CnfJoined, a refusal as CnfDeclined.
int Client::join2Conference(const std::string& name) {
    if (!m_serverConnection) return 2;
    LOGF(Log::DBG, "DProxy::join2Conference(%s) ...", name.c_str());
    boost::asio::post(m_session->ioService(), [this, name] { doJoin2Conference(name); });
    return 0;
}

void Client::doJoin2Conference(const std::string& name) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (!isServerConnectionReady()) {
        LOGF(Log::PNC, "DProxy::doJoin2Conference(%s) - srvConnection not exists or not connected!", name.c_str());
        return;
    }
    LOGF(Log::DBG, "DProxy::doJoin2Conference() ....");
    m_serverConnection->hlIOStream()->sendBuffer(new CnfJoin(name.c_str()));
}

void Client::cnfLeave(uint32_t conferenceId) {
    boost::asio::post(m_session->ioService(), [this, conferenceId] { doCnfLeave(conferenceId); });
}

void Client::doCnfLeave(uint32_t conferenceId) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (!isServerConnectionReady()) {
        LOGF(Log::FLT, "DProxy::doCnfLeave() - not connected to server.");
        return;
    }
    // The server is told which node leaves, so this needs the DID from Welcome; lost() sets it
    // back to 0.
    m_serverConnection->hlIOStream()->sendBuffer(new CnfLeave(conferenceId, did()));
}

void Client::startStream(uint32_t conferenceId, uint32_t type, const std::string& name) {
    boost::asio::post(m_session->ioService(),
                      [this, conferenceId, type, name] { doStartStream(conferenceId, type, name); });
}

void Client::doStartStream(uint32_t conferenceId, uint32_t type, const std::string& name) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (RefObj::Ptr<Conference> conference = m_session->cnfManager().get(conferenceId))
        conference->startStream(type, name.c_str());
    else
        LOGF(Log::PNC, "DProxy::doStartStream(%u, %s) - conference not found", conferenceId, name.c_str());
}

// The packet is filled on the caller's thread with the layout onStrmStoped() reads, conference at
// byte 8 and stream at byte 12. Its ownership passes to the posted call.
void Client::stopStream(uint32_t conferenceId, uint32_t streamId) {
    StrmStoped* packet = new StrmStoped();
    packet->putU32(8, conferenceId);
    packet->putU32(12, streamId);
    boost::asio::post(m_session->ioService(), [this, packet] { send2Server(packet); });
}

// Takes the packet over in both cases: it is handed to the stream or destroyed here, so the caller
// must not touch it afterwards. True means handed to the stream, not received by the server.
bool Client::send2Server(BasePacket* packet) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    boost::shared_ptr<ASIO::IOStream> held = m_serverConnection;
    if (m_session->isStarted() && held && isServerConnectionReady()) {
        held->hlIOStream()->sendBuffer(packet);
        return true;
    }
    LOGF(Log::FLT, "DProxy::send2Server(0x%04X) - connection not ready, packet droped", packet->type());
    packet->destroyBuffer();
    return false;
}

// Only the current connection may raise Ready. A Welcome that comes over a stream since replaced
// or dropped ends in a warning.
void Client::onConnectionReady(ASIO::IOStream* stream) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (stream && m_serverConnection.get() == stream) {
        m_session->events().onSrvConnectionChanged(Ready);
        return;
    }
    LOGF(Log::WRN, "DProxy::onConnectionReady(%p) but current connection is %p", static_cast<void*>(stream),
         static_cast<void*>(m_serverConnection.get()));
}

// Closes of streams that are no longer current end here, such as the old stream after a
// replacement or one that doDisconnect() has already given up.
void Client::onServerDisconnected(ASIO::IOStream* stream) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (!stream || m_serverConnection.get() != stream) return;
    lost();
}

// Forgets the identity and the connection, then tells the managers, and raises Lost last, when
// they have already been told.
void Client::lost() {
    {
        Utils::LockGuard guard(m_lock);
        m_did = 0;
    }
    {
        Utils::LockGuard guard(m_lock);
        m_key = 0;
    }
    // Reset before the managers are called, so whatever they try to send through send2Server()
    // during their clean-up finds no connection and is destroyed there.
    m_serverConnection.reset();
    m_session->cnfManager().onSrvConnectionClosed();
    m_session->p2pManager().onSrvConnectionClosed();
    m_session->pathFinder().onSrvConnectionClosed();
    m_session->events().onSrvConnectionChanged(Lost);
}

// A failure in the try block is logged and leaves the session running without a listener: it can
// then still open connections to peers, but takes none on a port of its own.
void Client::iosStart() {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    try {
        if (m_session->useP2P && m_session->acceptP2P) {
            m_listener = std::make_shared<P2PListener>(m_session);
            m_listener->start();
        } else {
            LOGF(Log::INF, "DProxy::onStart() - don't open P2P port");
        }
        m_debugPlugin = std::make_unique<LibNodeDbg>(m_session);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "DProxy::onStart() - Can't init P2P port: %s.", e.what());
        m_listener.reset();
    }
    // Ask the listener for the port rather than assume the base port. By default ports 5040 to
    // 5050 are tried, then any the system gives; if 5040 is taken and 5041 is free, 5041 is what
    // the Hello must announce.
    m_p2pPort = m_listener ? m_listener->port() : 0;
    if (m_listener) LOGF(Log::DBG, "Bind P2PListener on %u port", m_p2pPort);
}

void Client::iosStop() {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    // Called directly rather than through disconnect(), so that the connection is dropped and the
    // managers have been told before they are closed below.
    doDisconnect();
    if (m_listener) m_listener->stop();
    m_debugPlugin.reset();
    m_session->cnfManager().close();
    m_session->pathFinder().close();
}

}  // namespace DP
