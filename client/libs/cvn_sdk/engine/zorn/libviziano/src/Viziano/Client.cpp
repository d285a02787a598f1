#include "cvn_libviziano/Viziano/Client.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/Viziano/DPStream.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <vector>

namespace Viziano {

AClient::AClient(boost::asio::io_context& io) : m_io(io) {
    LOGF(Log::MA1, "Viziano::AClient[%p]::Client()", static_cast<void*>(this));
    m_tick = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_io));
}

AClient::~AClient() {
    LOGF(Log::MA1, "Viziano::AClient[%p]::~AClient()", static_cast<void*>(this));
    m_tick->stop();
    // A listed stream holds a reference to its client, so this finds one only when a hand-back never ran (its io
    // context went first); such a stream's reference to this client is already spent.
    while (ADPStream* stream = m_first) {
        unlink(stream);
        stream->m_holdsClient = false;
        delete stream;
    }
    m_activeStreams.clear();
    resetDPSession();
    m_nodeToSession.clear();
    m_sessionToNode.clear();
}

ADPStream* AClient::createParticipantStream(DP::VZStream* stream, unsigned) {
    delete stream;
    return nullptr;
}

void AClient::onError(unsigned kind, int code, const char* text) {
    LOGF(Log::FLT, "Viziano::AClient::onError(%u, %i, %s)", kind, code, text);
}

void AClient::onDataFrom(unsigned sender, const char*, unsigned length) {
    LOGF(Log::WRN, "Viziano:: ignore %u bytes from %u", length, sender);
}

void AClient::connect(const std::string& host, uint32_t port, const std::string& conferenceName) {
    resetDPSession();
    m_conferenceId = 0;
    m_pending = kNone;
    m_serverState = kDisconnected;
    m_active = true;
    LOGF(Log::EVT, "Connect to dp server: [%s:%u], conference: [%s] ...", host.c_str(), port, conferenceName.c_str());
    m_serverHost = host;
    m_serverPort = port;
    m_conferenceName = conferenceName;
    std::string url;
    Utils::strcatf(url, "dp://%s:%u/", host.c_str(), port);
    m_session = DP::SessionImpl::retainSession(url, m_io, this);
    configureDPSession(m_session);
    // The session's listener registration holds the client until detstroyEventListener.
    addRef();
    m_session->start(this);
    fixUpState(kNone);
    m_tick->start(kTickMs, [this] { onTick(); });
}

void AClient::disconnect() {
    m_active = false;
    m_tick->stop();
    resetDPSession();
}

void AClient::resetDPSession() {
    DP::SessionImpl* session = std::exchange(m_session, nullptr);
    if (!session) return;
    if (session->isConnected()) session->disconnect();
    session->stop();
    DP::SessionImpl::releaseSession(session, false);
    // A stopped session tells nothing more, not even the lost connection: its data streams end here. An unheld
    // viewer would otherwise stay listed for good, holding this client.
    detachAll();
}

void AClient::detachAll() {
    m_nodeToSession.clear();
    m_sessionToNode.clear();
    std::vector<ADPStream*> attached;
    for (const auto& [id, stream] : m_activeStreams) attached.push_back(stream);
    m_activeStreams.clear();
    for (ADPStream* stream : attached) stream->attachVZStream(nullptr);
    for (ADPStream* s = m_first; s; s = s->next) s->startRequested = false;
}

void AClient::startStream(ADPStream* stream) {
    stream->prev = m_last;
    stream->next = nullptr;
    if (m_last) {
        m_last->next = stream;
    } else {
        m_first = stream;
    }
    m_last = stream;
    fixUpState(kNone);
}

void AClient::unlink(ADPStream* stream) {
    if (stream->prev) {
        stream->prev->next = stream->next;
    } else if (m_first == stream) {
        m_first = stream->next;
    }
    if (stream->next) {
        stream->next->prev = stream->prev;
    } else if (m_last == stream) {
        m_last = stream->prev;
    }
    stream->prev = stream->next = nullptr;
}

ADPStream* AClient::searchStreamByName(const std::string& name) const {
    for (ADPStream* s = m_first; s; s = s->next) {
        if (s->name() == name) return s;
    }
    return nullptr;
}

ADPStream* AClient::activeStream(uint32_t dataStreamId) const {
    auto it = m_activeStreams.find(dataStreamId);
    return it == m_activeStreams.end() ? nullptr : it->second;
}

uint32_t AClient::sessionIdForNode(uint32_t did) const {
    auto it = m_nodeToSession.find(did);
    if (it != m_nodeToSession.end()) return it->second;
    LOGF(Log::WRN, "Viziano:: session not found for node id %u", did);
    return 0;
}

bool AClient::sendDataTo(const void* data, int length, unsigned sessionId) {
    if (!m_session || m_conferenceId == 0) {
        LOGF(Log::FLT, "Viziano:: fail send data to %u, client not ready", sessionId);
        return false;
    }
    auto it = m_sessionToNode.find(sessionId);
    if (it != m_sessionToNode.end() && it->second != 0) {
        const int result = m_session->sendNodeData(m_conferenceId, it->second, data, uint32_t(length));
        if (result == 0) return true;
        LOGF(Log::FLT, "Viziano:: fail send data to node %u, error: %u", it->second, unsigned(result));
        return false;
    }
    std::string target;
    Utils::strcatf(target, "%u", sessionId);
    const int result = m_session->sendDCNodeData(m_conferenceId, target.c_str(), data, uint32_t(length));
    if (result == 0) return true;
    LOGF(Log::FLT, "Viziano:: fail send data to DC node '%s', error: %u", target.c_str(), unsigned(result));
    return false;
}

void AClient::postFixUpState(uint32_t operation) {
    RefObj::Ptr<AClient> self(this, true);
    boost::asio::post(m_io, [self, operation] { self->fixUpState(operation); });
}

void AClient::onTick() { fixUpState(kNone); }

void AClient::finishOperation(uint32_t operation) {
    if (operation == m_pending) {
        LOGF(Log::DBG, "Operation %u completed", operation);
        m_pending = kNone;
    } else {
        LOGF(Log::PNC, "Finished operation is %u but pending is %u", operation, m_pending);
    }
}

void AClient::fixUpState(uint32_t operation) {
    if (operation != kNone) finishOperation(operation);
    if (!m_session || m_pending != kNone) return;
    if (m_serverState == kDisconnected) {
        m_pending = kConnect;
        m_session->connectToServer(m_serverHost, int(m_serverPort), m_nodeName.c_str(), kConnectTimeoutSec);
        return;
    }
    if (m_conferenceId == 0) {
        m_pending = kJoin;
        LOGF(Log::DBG, "Try join to conference [%s] ...", m_conferenceName.c_str());
        m_session->join2Conference(m_conferenceName.c_str());
        return;
    }
    for (ADPStream* s = m_first; s; s = s->next) {
        if (s->isHost() && !s->startRequested) {
            m_pending = kStartStream;
            m_session->startStream(m_conferenceId, s->streamType(), s->name().c_str());
            s->startRequested = true;
            return;
        }
    }
}

void AClient::detstroyEventListener() {
    LOGF(Log::EVT, "Viziano::AClient[%p]::detstroyEventListener()", static_cast<void*>(this));
    releaseRef();
}

void AClient::onSrvConnectionChanged(int state) {
    LOGF(Log::EVT, "Viziano::AClient::onSrvConnectionChanged(%u)", unsigned(state));
    m_serverState = uint32_t(state);
    if (m_serverState == kWelcomed) {
        postFixUpState(kConnect);
        return;
    }
    if (m_serverState != kDisconnected) return;
    detachAll();
    if (m_active) onError(1, -1, "Fail connect to server");
    onDisconnected();
    if (m_active) {
        m_conferenceId = 0;
        m_pending = kNone;
        m_serverState = kDisconnected;
    } else {
        disconnect();
    }
}

void AClient::onCnfJoined(uint32_t conferenceId) {
    LOGF(Log::EVT, "Viziano::AClient::onCnfJoined(%u)", conferenceId);
    m_conferenceId = conferenceId;
    postFixUpState(kJoin);
    onConferenceJoined();
}

void AClient::onCnfKicked(uint32_t conferenceId) {
    LOGF(Log::WRN, "Viziano::AClient::onCnfKicked(%u)", conferenceId);
    if (m_active) onError(2, -1, "Kicked");
    if (m_active) {
        if (m_session) m_session->disconnect();
    } else {
        disconnect();
    }
}

void AClient::onCnfDeclined(const char* name, const char* reason) {
    LOGF(Log::WRN, "Viziano::AClient::onCnfDeclined(%s, %s)", name, reason);
    if (m_active) onError(2, -1, reason);
    if (m_active) {
        finishOperation(kJoin);
    } else {
        disconnect();
    }
}

void AClient::onAddNewNode(uint32_t did, uint32_t conferenceId) {
    LOGF(Log::DBG, "Viziano::AClient::onAddNewNode(%u, %u)", did, conferenceId);
    if (!m_session || conferenceId != m_conferenceId) return;
    RefObj::Ptr<DP::Node> node = m_session->pathFinder().getNode(did, false);
    if (!node) return;
    const std::string& name = node->name();
    // The node's name is the session id, a colon and the host name.
    const uint32_t sessionId = Utils::EString(name).parseUnsigned();
    if (sessionId == 0) return;
    m_nodeToSession[did] = sessionId;
    m_sessionToNode[sessionId] = did;
}

void AClient::onGetNodeInfo(uint32_t did, uint32_t conferenceId) {
    LOGF(Log::DBG, "Viziano::AClient::onGetNodeInfo(%u, %u)", did, conferenceId);
}

void AClient::onNodeLeave(uint32_t did, uint32_t conferenceId) {
    LOGF(Log::DBG, "Viziano::AClient::onNodeLeave(%u, %u)", did, conferenceId);
    auto it = m_nodeToSession.find(did);
    if (it == m_nodeToSession.end()) {
        LOGF(Log::FLT, "Viziano::AClinet[%p] leave node %u not found", static_cast<void*>(this), did);
        return;
    }
    m_sessionToNode.erase(it->second);
    m_nodeToSession.erase(it);
}

void AClient::onNodeData(uint32_t senderDid, RefObj::Ptr<DP::Data>& data) {
    onDataFrom(sessionIdForNode(senderDid), reinterpret_cast<const char*>(data->data()), data->size());
}

void AClient::onDCNodeData(const Utils::EString& sender, const uint8_t* data, uint32_t length) {
    onDataFrom(sender.toUnsigned(), reinterpret_cast<const char*>(data), length);
}

void AClient::onStrmStarted(uint32_t conferenceId, uint32_t streamId) {
    LOGF(Log::EVT, "Viziano::AClient::onStrmStarted(%u, %u)", conferenceId, streamId);
    if (!m_session) return;
    RefObj::Ptr<DP::Stream> found = m_session->cnfManager().getStream(conferenceId, streamId);
    if (!found) {
        LOGF(Log::PNC, "Stream %u:%u not found", conferenceId, streamId);
        return;
    }
    LOGF(Log::EVT, "DP stream name [%s]", found->name().c_str());
    DP::VZStream* data = m_session->vzStream(conferenceId, streamId);
    if (!data) {
        // Not a screen stream: nothing of this library's.
        return;
    }
    const bool own = found->n0Did() == m_session->myNodeDid();
    ADPStream* match = nullptr;
    for (ADPStream* s = m_first; s && !match; s = s->next) {
        if (s->isHost() != own) continue;
        if (own && (!s->startRequested || s->dataStreamId() != 0)) continue;
        if (s->name() != found->name() || s->streamType() != found->type()) continue;
        match = s;
    }
    if (match) {
        if (match->dataStreamId() != 0) m_activeStreams.erase(match->dataStreamId());
        match->attachVZStream(data);
        m_activeStreams[match->dataStreamId()] = match;
        if (own) postFixUpState(kStartStream);
        return;
    }
    if (own) {
        LOGF(Log::EVT, "My stream started, but APP close it. Stop stream now");
        m_session->stopStream(conferenceId, streamId);
        postFixUpState(kStartStream);
        delete data;
        return;
    }
    if (ADPStream* viewer = createParticipantStream(data, found->type())) {
        viewer->prev = m_last;
        viewer->next = nullptr;
        if (m_last) {
            m_last->next = viewer;
        } else {
            m_first = viewer;
        }
        m_last = viewer;
        m_activeStreams[viewer->dataStreamId()] = viewer;
        // Listed and unheld: it waits for a holder or for its data stream to stop.
        viewer->releaseRef();
    }
}

void AClient::onStrmJoined(uint32_t conferenceId, uint32_t streamId) {
    LOGF(Log::DBG, "Viziano::AClient::onStrmJoined(%u, %u)", conferenceId, streamId);
}

void AClient::onStrmData(uint32_t, uint32_t streamId) {
    if (ADPStream* stream = activeStream(streamId)) {
        stream->onData();
    } else {
        LOGF(Log::FLT, "Active stream %u not found", streamId);
    }
}

void AClient::onStrmRData(uint32_t, uint32_t streamId) {
    if (ADPStream* stream = activeStream(streamId)) {
        stream->onRData();
    } else {
        LOGF(Log::FLT, "Active stream %u not found", streamId);
    }
}

void AClient::onStrmStoped(uint32_t conferenceId, uint32_t streamId) {
    LOGF(Log::EVT, "Viziano::AClient::onStrmStoped(%u, %u)", conferenceId, streamId);
    auto it = m_activeStreams.find(streamId);
    if (it == m_activeStreams.end()) {
        LOGF(Log::WRN, "Stream %u, %u not found in active map", conferenceId, streamId);
        return;
    }
    ADPStream* stream = it->second;
    m_activeStreams.erase(it);
    stream->attachVZStream(nullptr);
}

void AClient::onStrmDeclined(uint32_t conferenceId, const char* name, const char* reason) {
    LOGF(Log::WRN, "VZ::Client::onStrmDeclined(%u, %s, %s)", conferenceId, name, reason);
    if (m_active) onError(2, -1, reason);
    if (!m_active) {
        disconnect();
        return;
    }
    for (ADPStream* s = m_first; s; s = s->next) {
        if (s->isHost() && s->startRequested && s->name() == name) {
            s->startRequested = false;
            finishOperation(kStartStream);
            break;
        }
    }
}

uint32_t AClient::getLocalIp(ASIO::IOStream* stream) {
    auto* connection = stream ? dynamic_cast<ASIO::Connection*>(stream->llIOStream()) : nullptr;
    return connection ? connection->localIp4() : 0;
}

boost::shared_ptr<ASIO::IOStream> AClient::createConnection(const std::string& host, uint32_t port, const std::string&,
                                                            const std::string&, uint32_t timeoutSec, uint32_t,
                                                            boost::asio::io_context&, Protocols::IProtocol* protocol) {
    auto connection = boost::make_shared<ASIO::ClientConnection>(m_io, protocol, "ClientConnection");
    connection->connect(host, int(port), timeoutSec);
    return connection;
}

void AClient::onUnusedStream(ADPStream* stream) {
    if (stream->dropClaim() != 0) {
        LOGF(Log::DBG, "Viziano::AClient[%p]::onUnusedStream(%p) is not zero stream", static_cast<void*>(this),
             static_cast<void*>(stream));
        return;
    }
    LOGF(Log::DBG, "Viziano::AClient[%p]::onUnusedStream(%p)", static_cast<void*>(this), static_cast<void*>(stream));
    if (stream->dataStreamId() != 0) {
        if (!stream->isHost()) return;  // a running viewer stays listed and attached
        m_activeStreams.erase(stream->dataStreamId());
        if (m_session) {
            m_session->stopStream(m_conferenceId, stream->dataStreamId());
        } else {
            LOGF(Log::WRN, "Viziano::Aclient[%p] dp ession already closed", static_cast<void*>(this));
        }
    }
    unlink(stream);
    delete stream;
}

}  // namespace Viziano
