#include "RTPGWProtocol.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/HTTPProxyTransport.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_mte/P2B/BridgeRTPTransport.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_voip_core/VoIPEnvironment.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <strings.h>
#include <cstdio>
#include <exception>

namespace vz::MTE::P2B {

namespace {

constexpr int kRetryLost = 2;
constexpr int kRetryFailed = 80;

bool isTlsScheme(const Utils::EString& scheme) {
    const std::string text = scheme.toString();
    return strcasecmp(text.c_str(), "wss") == 0 || strcasecmp(text.c_str(), "https") == 0;
}

}  // namespace

// --- RTPGWProtocol ----------------------------------------------------------------------------------------------

RTPGWProtocol::RTPGWProtocol(GWRTPChannel* channel, std::string requestTarget, std::string host)
    : WEBSocket(1400, 32768), m_requestTarget(std::move(requestTarget)), m_host(std::move(host)), m_channel(channel) {
    // The gateway carries RTP and RTCP in frames of these two reserved opcodes.
    acceptOpcode(OpRTP);
    acceptOpcode(OpRTCP);
    LOGF(Log::MA1, "MTE::RTPGWProtocol[%p]::RTPGWProtocol(%p)", static_cast<void*>(this), static_cast<void*>(channel));
}

RTPGWProtocol::~RTPGWProtocol() {
    LOGF(Log::MA1, "MTE::RTPGWProtocol[%p]::~RTPGWProtocol()", static_cast<void*>(this));
}

void RTPGWProtocol::onConnected(ASIO::IOStream* stream) {
    stream->setIOTimeOut(10, 4);
    WEBSocket::onConnected(stream);
    stream->setNoDelay(true);
    if (m_channel)
        sendHTTPRequest(m_requestTarget, m_host);
    else
        LOGF(Log::WRN, "MTE:: RTPGWProtocol connected but channel is NULL");
}

void RTPGWProtocol::onHandShakeCompleted() {
    if (!m_channel || !m_channel->transport()) {
        LOGF(Log::WRN, "MTE:: RTPGWProtocol ready but channel is NULL");
        return;
    }
    char text[300];
    std::snprintf(text, sizeof(text), "SETDST %s:%u", m_channel->transport()->dstHost().c_str(),
                  m_channel->transport()->dstPort());
    sendText(text);
}

void RTPGWProtocol::onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) {
    if (!m_channel) {
        LOGF(Log::DBG, "MTE::RTPGWProtocol[%p] ignore WS frame %u", static_cast<void*>(this), opcode);
        return;
    }
    switch (opcode) {
        case OpRTCP:
            m_channel->onPacket(data, length, true);
            return;
        case OpRTP:
            m_channel->onPacket(data, length, false);
            return;
        case OpText:
            onCommand(reinterpret_cast<const char*>(data), length);
            return;
        default:
            LOGF(Log::PNC, "MTE::RTPGWProtocol[%p] unknown frame data type=%u", static_cast<void*>(this), opcode);
    }
}

void RTPGWProtocol::onCommand(const char* text, uint32_t length) {
    if (Log::enabled(Log::DBG))
        LOGF(Log::DBG, "MTE::RTPGWProtocol[%p] command [%.*s]", static_cast<void*>(this), int(length), text);
    if (length == 5 && std::memcmp(text, "READY", 5) == 0 && m_channel) m_channel->onConnectionReady(this);
}

void RTPGWProtocol::onClose(ASIO::IOStream* stream) {
    WEBSocket::onClose(stream);
    if (GWRTPChannel* channel = std::exchange(m_channel, nullptr)) channel->onConnectionClosed();
}

void RTPGWProtocol::doShutdown(ASIO::IOStream* stream) {
    m_channel = nullptr;
    doCloseWS(stream);
}

// --- GWRTPChannel -----------------------------------------------------------------------------------------------

GWRTPChannel::GWRTPChannel(BridgeRTPTransport* transport, uint32_t type, bool proxy)
    : BridgeRTPChannel(transport, type, proxy ? "PROXY_GW" : "DIRECT_GW"), m_proxy(proxy) {
    LOGF(Log::MA1, "MTE::GWRTPChannel[%p]::GWRTPChannel()", static_cast<void*>(this));
}

GWRTPChannel::~GWRTPChannel() {
    LOGF(Log::MA1, "MTE::GWRTPChannel[%p]::~GWRTPChannel()", static_cast<void*>(this));
    resetConnection();
}

std::string GWRTPChannel::gatewayAddress() const {
    if (!m_transport) return std::string();
    const SBCInfo& sbc = *m_transport->voipSession()->sbcInfo();
    std::string base;
    uint32_t id;
    {
        Utils::LockGuard guard(sbc.lock);
        base = sbc.sbcAddress;
        id = sbc.sessionId;
    }
    char tail[96];
    std::snprintf(tail, sizeof(tail), "rtp.gw?ses=%u&strm=%u&ch=%u", id, m_transport->stats->id, m_proxy ? 2u : 1u);
    return base + tail;
}

void GWRTPChannel::start(int index) {
    started = true;
    m_countdown = index * 2;
    if (index == 0) {
        LOGF(Log::DBG, "MTE::GWRTPChannel[%p, type:%i] start now", static_cast<void*>(this), int(type));
        doStart();
    } else {
        LOGF(Log::DBG, "MTE::GWRTPChannel[%p, type:%i] start in %i ticks", static_cast<void*>(this), int(type),
             m_countdown);
    }
}

void GWRTPChannel::onTimer() {
    if (m_countdown > 0 && --m_countdown == 0) {
        LOGF(Log::DBG, "MTE::GWRTPChannel[%p, type:%i] start by timer", static_cast<void*>(this), int(type));
        doStart();
    }
}

void GWRTPChannel::stop() {
    started = false;
    resetConnection();
    setStatus(DOWN);
}

void GWRTPChannel::close() {
    BridgeRTPChannel::close();
    resetConnection();
    setStatus(DOWN);
}

void GWRTPChannel::activate() {
    ARTPChannel::activate();
    if (RTPGWProtocol* protocol = m_ready.load()) protocol->doActivate();
}

void GWRTPChannel::deactivate() {
    ARTPChannel::deactivate();
    if (RTPGWProtocol* protocol = m_ready.load()) protocol->doDeactivate();
}

void GWRTPChannel::resetConnection() {
    if (!m_connection) return;
    m_ready.store(nullptr);
    RTPGWProtocol* protocol = std::exchange(m_protocol, nullptr);
    boost::shared_ptr<ASIO::ClientConnection> connection = std::move(m_connection);
    m_connection.reset();
    if (protocol) protocol->doShutdown(protocol->stream());
    // A connection that never opened its WebSocket is closed at once; an open one after the close handshake.
    if (!protocol || protocol->wsState() < Protocols::WEBSocket::WSOpen) connection->postClose(true);
}

void GWRTPChannel::doStart() {
    resetConnection();
    if (!m_transport) return;
    const std::string proxyAddress = VoIPEnvironment::instance().proxyAddress();
    if (m_proxy && proxyAddress.empty()) {
        setStatus(DOWN);
        m_countdown = kRetryFailed;
        LOGF(Log::DBG, "MTE::GWRTPChannel[%p] require a proxy, but proxy not found, retry in 20 seconds ...",
             static_cast<void*>(this));
        return;
    }
    try {
        const Protocols::HTTP::URL url(gatewayAddress());
        const std::string host = url.getHost().toString();
        const unsigned port = url.connectPort();
        std::string target = url.getPath().toString();
        if (target.empty()) target = "/";
        auto* protocol = new RTPGWProtocol(this, target, host);
        Protocols::IProtocol* top = protocol;
        if (isTlsScheme(url.getScheme()))
            top = SSLEngine::instance()->createClientTransport(m_transport->ioContext(), top, host.c_str());
        boost::shared_ptr<ASIO::ClientConnection> connection(
            new ASIO::ClientConnection(m_transport->ioContext(), top, "ClientConnection"));
        m_protocol = protocol;
        m_connection = connection;
        if (!m_proxy) {
            connection->connect2all(host, int(port), 15);
        } else {
            auto* tunnel = new ASIO::HTTPProxyTransport(m_transport->ioContext(), top);
            tunnel->targetHost = host;
            tunnel->targetPort = port;
            connection->setProtocol(tunnel);
            // host ":" port, the first colon after a non-empty part.
            size_t start = proxyAddress.find_first_not_of(':');
            const size_t colon = start == std::string::npos ? std::string::npos : proxyAddress.find(':', start);
            if (colon == std::string::npos || colon + 1 >= proxyAddress.size())
                throw std::runtime_error("Requested vector element 1 but size is 1");
            const std::string proxyHost = proxyAddress.substr(start, colon - start);
            const int proxyPort = std::stoi(proxyAddress.substr(colon + 1));
            connection->connect2all(proxyHost, proxyPort, 15);
        }
        setStatus(PENDING);
    } catch (const std::exception& e) {
        m_protocol = nullptr;
        if (m_connection) {
            m_connection->postClose(true);
            m_connection.reset();
        }
        setStatus(DOWN);
        m_countdown = kRetryFailed;
        LOGF(Log::PNC, "MTE::GWRTPChannel[%p] fail start channel with error [%s], retry in 20 seconds ...",
             static_cast<void*>(this), e.what());
    }
}

void GWRTPChannel::onConnectionReady(RTPGWProtocol* protocol) {
    m_ready.store(protocol);
    // The selection that follows makes this channel active and sends "ACTIVATE" itself.
    setStatus(ESTABLISHED);
}

void GWRTPChannel::onConnectionClosed() {
    m_ready.store(nullptr);
    m_protocol = nullptr;
    if (!started) return;
    LOGF(Log::FLT, "MTE::GWRTPChannel[%p] lost connection, retry in 500ms", static_cast<void*>(this));
    m_connection.reset();
    setStatus(DOWN);
    m_countdown = kRetryLost;
}

bool GWRTPChannel::webrtcSend(const uint8_t* data, unsigned length, uint32_t opcode) {
    if (!m_ready.load()) return false;
    auto* buffer = new Utils::Buffer(Protocols::WEBSocket::frameHeaderSize(length, true) + length);
    Protocols::WEBSocket::createFrame(*buffer, true, opcode, true, data, length);
    RefObj::Ptr<GWRTPChannel> self(this, true);
    boost::asio::post(m_transport ? m_transport->ioContext() : VoIPEnvironment::instance().ioService(),
                      [self, buffer] { self->sendFrame(buffer); });
    return true;
}

bool GWRTPChannel::webrtc_sendRTP(const uint8_t* data, unsigned length) {
    return webrtcSend(data, length, RTPGWProtocol::OpRTP);
}

bool GWRTPChannel::webrtc_sendRTCP(const uint8_t* data, unsigned length) {
    return webrtcSend(data, length, RTPGWProtocol::OpRTCP);
}

void GWRTPChannel::sendFrame(Utils::IBuffer* buffer) {
    RTPGWProtocol* protocol = m_ready.load();
    if (protocol && protocol->stream()) {
        protocol->stream()->sendBuffer(buffer);
        return;
    }
    LOGF(Log::WRN, "MTE::GWRTPChannel[%p] drop frame", static_cast<void*>(this));
    buffer->destroyBuffer();
}

bool GWRTPChannel::ioSend(const uint8_t* data, unsigned length, uint32_t opcode) {
    RTPGWProtocol* protocol = m_ready.load();
    if (!protocol || !protocol->stream()) return false;
    auto* buffer = new Utils::Buffer(Protocols::WEBSocket::frameHeaderSize(length, true) + length);
    Protocols::WEBSocket::createFrame(*buffer, true, opcode, true, data, length);
    protocol->stream()->sendBuffer(buffer);
    return true;
}

bool GWRTPChannel::sendRTP(const uint8_t* data, unsigned length) { return ioSend(data, length, RTPGWProtocol::OpRTP); }

bool GWRTPChannel::sendRTCP(const uint8_t* data, unsigned length) {
    return ioSend(data, length, RTPGWProtocol::OpRTCP);
}

}  // namespace vz::MTE::P2B
