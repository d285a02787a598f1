#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/HTTPProxyTransport.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_radivo/SPC/Chats.h"
#include "cvn_radivo/SPC/Client.h"
#include "cvn_radivo/SPC/History.h"
#include "cvn_radivo/SPC/NetClient.h"
#include "cvn_radivo/SPC/Timing.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <exception>

namespace SPC {

const Utils::Version RadIVOVersion(0, 17, 1);

namespace {

constexpr uint32_t kHelloVersion = 65539;
constexpr uint32_t kResumeSpacingMs = 1500;
constexpr unsigned kConnectTimeoutSec = 30;

bool isTlsScheme(const Utils::EString& scheme) {
    return (scheme.size() == 5 && strncasecmp(scheme.data(), "HTTPS", 5) == 0) ||
           (scheme.size() == 3 && strncasecmp(scheme.data(), "WSS", 3) == 0);
}

std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

}  // namespace

// The session's frames carry the subscription token: an address may not move a TLS connection to plain text.
bool refusesDowngrade(const std::string& from, const std::string& to) {
    const std::string a = schemeOf(from);
    const std::string b = schemeOf(to);
    return isTlsScheme(Utils::EString(a)) && !isTlsScheme(Utils::EString(b));
}

Protocol::Protocol(NetClient* client, const Protocols::HTTP::URL& url)
    : XFL::WSProtocol(1400, 0x8000), requestPath(url.getPath().toString()), m_client(client, true) {
    url.generateHostValue(hostValue);
}

Protocol::~Protocol() = default;

void Protocol::resetNC() {
    m_client = nullptr;
    session = nullptr;
}

void Protocol::onConnected(ASIO::IOStream* stream) {
    XFL::WSProtocol::onConnected(stream);
    if (!m_client) {
        stream->postClose(true);
        return;
    }
    stream->setIOTimeOut(m_client->connector().ioTimeout(), 4);
    m_client->io_setState(Connected);
    sendHTTPRequest(requestPath.empty() ? std::string("/") : requestPath, hostValue);
}

void Protocol::verifyHTTPResponse(const char* data, unsigned length) {
    if (length >= 12 && std::memcmp(data, "HTTP/1.1 404", 12) == 0) notFound = true;
    XFL::WSProtocol::verifyHTTPResponse(data, length);
}

void Protocol::onHandShakeCompleted() {
    if (m_client && m_client->connector().onConnected()) {
        session = &m_client->connector().session();
        XFL::WSProtocol::onHandShakeCompleted();
        return;
    }
    if (m_stream) m_stream->postClose(true);
}

void Protocol::onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) {
    XFL::WSProtocol::onError(stream, op, error);
    if (!m_client) return;
    if (notFound && m_client->connector().hasSessionId()) {
        m_client->io_onError(4, 404, "Session not found");
        RefObj::Ptr<NetClient> client = m_client;
        resetNC();
        client->connector().onSessionNotFound(stream);
        return;
    }
    m_client->io_onError(3, error.code(), error.message());
}

void Protocol::onClose(ASIO::IOStream* stream) {
    XFL::WSProtocol::onClose(stream);
    if (RefObj::Ptr<NetClient> client = std::move(m_client)) client->connector().onConnectionClosed(stream);
}

bool Protocol::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    if (wsState() == WSOpen && session)
        if (auto* ws = dynamic_cast<XFL::WSSession*>(session)) ws->sendACK();
    return XFL::WSProtocol::onIOIdle(readTicksLeft, writeTicksLeft);
}

Connector::Connector(NetClient* client)
    : m_client(client),
      m_session(true, this),
      m_reconnectTimer(new ASIO::Timer(client->io())),
      m_lostTimer(new ASIO::Timer(client->io())) {}

Connector::~Connector() {
    stopTimers();
    if (m_connection) releaseConnection(true);
}

SPP::HelloCmd Connector::helloFor(const ConnectInfo& info) {
    SPP::HelloCmd hello;
    hello.version = kHelloVersion;
    hello.myName = info.myName;
    hello.subscriptionId = info.subscriptionId;
    hello.subscriptionToken = info.subscriptionToken;
    hello.app = info.app;
    hello.ua = info.ua;
    if (hello.ua.empty()) {
        char text[64];
        std::snprintf(text, sizeof(text), "RadIVO %u.%u.%u on %s", unsigned(RadIVOVersion.majorNumber()),
                      unsigned(RadIVOVersion.minorNumber()), unsigned(RadIVOVersion.buildNumber()), "Linux");
        hello.ua = text;
    }
    return hello;
}

std::string Connector::resumeURL(const std::string& url, const std::string& sid, const std::string& key) {
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    return url + separator + "sid=" + sid + "&key=" + key;
}

void Connector::flush() {
    if (writer().bufferSize() > XFL::BaseFrameWriter::kHeaderReserve) writer().doFlush();
}

void Connector::connect(const ConnectInfo& info) {
    CVN_DCHECK_IO_THREAD(m_client->io());
    if (m_connection) close();
    stopTimers();
    m_session.reset();
    m_sid.clear();
    m_key.clear();
    m_ioTimeout = 16;
    m_sessionWaitTime = 40;
    writer().writeHello(helloFor(info));
    flush();
    m_serverURL = info.url;
    doConnect(m_serverURL, m_serverURL);
}

void Connector::doConnect(const std::string& url, const std::string& shownURL) {
    boost::asio::io_context& io = m_client->io();
    try {
        const Protocols::HTTP::URL parsed(url);
        const std::string host = parsed.getHost().toString();
        auto* protocol = new Protocol(m_client, parsed);
        Protocols::IProtocol* top = protocol;
        // The certificate names the host alone; a port in the host value would never match it.
        if (isTlsScheme(parsed.getScheme())) top = SSLEngine::instance()->createClientTransport(io, top, host.c_str());
        std::string connectHost = host;
        unsigned connectPort = parsed.connectPort();
        const ASIO::BaseHTTPLoader::ProxyInfo proxy = ASIO::BaseHTTPLoader::DefaultProxy();
        if (!proxy.host.empty() && proxy.port != 0) {
            LOGF(Log::DBG, "SPC:: use HTTP proxy [%s]:[%u] for connection", proxy.host.c_str(), proxy.port);
            auto* tunnel = new ASIO::HTTPProxyTransport(io, top);
            tunnel->targetHost = host;
            tunnel->targetPort = parsed.connectPort();
            top = tunnel;
            connectHost = proxy.host;
            connectPort = proxy.port;
        }
        boost::shared_ptr<ASIO::ClientConnection> connection(new ASIO::ClientConnection(io, top, "ClientConnection"));
        m_connection = connection;
        connection->setIOTimeOut(kConnectTimeoutSec, 4);
        connection->connect2all(connectHost, int(connectPort), 0);
        m_client->io_setState(Connecting);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "SPC::Connector fail start connection to url [%s]: %s", shownURL.c_str(), e.what());
        m_client->io_onError(1, 1, e.what());
        if (m_connection) releaseConnection(true);
        m_client->io_onServerLost();
    }
}

void Connector::close() {
    CVN_DCHECK_IO_THREAD(m_client->io());
    if (m_connection)
        if (auto* protocol = dynamic_cast<Protocol*>(m_connection->hlIOStream()->protocol())) protocol->resetNC();
    writer().writeBye(nullptr);
    flush();
    const bool closed = m_session.doCloseWS();
    if (m_connection) releaseConnection(!closed);
    stopTimers();
}

void Connector::releaseConnection(bool closeStream) {
    boost::shared_ptr<ASIO::ClientConnection> connection;
    connection.swap(m_connection);
    if (connection && closeStream) connection->postClose(true);
}

void Connector::stopTimers() {
    m_reconnectTimer->stop();
    m_lostTimer->stop();
    m_lostTimerRunning = false;
}

void Connector::setSessionIOTimeout(uint32_t seconds) {
    if (!m_connection) {
        LOGF(Log::PNC, "SPC::NetClient[%p] fail to set IO timout, connection not found", static_cast<void*>(m_client));
        return;
    }
    m_connection->setIOTimeOut(seconds, 3);
}

bool Connector::isCurrent(ASIO::IOStream* stream) const {
    return stream && m_connection && stream->llIOStream() == m_connection.get();
}

bool Connector::onConnected() {
    if (m_client->active() && m_client->registered()) m_client->io_setState(Ready);
    m_lostTimer->stop();
    m_lostTimerRunning = false;
    return m_client->active();
}

void Connector::onConnectionClosed(ASIO::IOStream* stream) {
    if (!m_client->active()) return;
    // A stream that is not the current connection was given up already.
    if (m_connection && !isCurrent(stream)) return;
    m_connection.reset();
    if (m_sid.empty()) {
        m_client->io_onServerLost();
        return;
    }
    m_client->io_setState(Reconnecting);
    m_reconnectTimer->oneShot(Timing::scaled(kResumeSpacingMs), [this] { onReconnectTimer(); });
    if (!m_lostTimerRunning) {
        LOGF(Log::DBG, "Start lost timer %u sec", m_sessionWaitTime);
        m_lostTimerRunning = true;
        m_lostTimer->oneShot(m_sessionWaitTime * 1000, [this] { onLostTimer(); });
    }
}

void Connector::onSessionNotFound(ASIO::IOStream* stream) {
    stopTimers();
    if (isCurrent(stream)) m_connection.reset();
    m_client->io_onServerLost();
}

void Connector::onReconnectTimer() {
    if (!m_client->client()) return;
    doConnect(resumeURL(m_serverURL, m_sid, m_key), m_serverURL);
}

void Connector::onLostTimer() {
    stopTimers();
    if (m_connection) {
        if (auto* protocol = dynamic_cast<Protocol*>(m_connection->hlIOStream()->protocol())) protocol->resetNC();
        releaseConnection(true);
    }
    m_client->io_onServerLost();
}

void Connector::onACKReceived() {
    m_client->toUI([](AClient& c) { c.onACKReceived(); });
}

void Connector::onWelcome(const SPP::WelcomeCmd& welcome) {
    m_sid = welcome.sid;
    m_key = welcome.key;
    if (!welcome.myURL.empty() && welcome.myURL != m_serverURL) {
        if (refusesDowngrade(m_serverURL, welcome.myURL)) {
            LOGF(Log::WRN, "SPC::Connector refuse server URL [%s] without TLS", welcome.myURL.c_str());
        } else {
            LOGF(Log::EVT, "SPC::Connector change server URL from [%s] to [%s]", m_serverURL.c_str(),
                 welcome.myURL.c_str());
            m_serverURL = welcome.myURL;
        }
    }
    if (welcome.ioTimeout != 0) {
        LOGF(Log::EVT, "SPC::Connector set connection IO timeout to %u", welcome.ioTimeout);
        m_ioTimeout = welcome.ioTimeout;
    }
    if (welcome.sessionWaitTime != 0) {
        LOGF(Log::EVT, "SPC::Connector set reconnect timeout to %u", welcome.sessionWaitTime);
        m_sessionWaitTime = welcome.sessionWaitTime;
    }
    // The network client applies ioTimeout to the open connection.
    m_client->io_onWelcome(welcome);
}

void Connector::onRefer(const std::string& url) {
    LOGF(Log::INF, "SPC:: receive refer request to url [%s]", url.c_str());
    m_client->toUI([url](AClient& c) { c.onRefer(url); });
}

void Connector::onRegistered(const std::string&) { m_client->io_onRegistered(); }

void Connector::onReady(const std::string& phone) {
    m_client->toUI([phone](AClient& c) { c.onReadyReceived(phone); });
}

void Connector::onSubscriptionChanged() {
    m_client->toUI([](AClient& c) { c.onSubscriptionChanged(); });
}

void Connector::onDevice(const SPP::DeviceInfo& device) {
    DeviceInfo info{device.appId, device.appUID, device.stdToken, device.voipToken};
    m_client->toUI([info](AClient& c) { c.onDeviceUpdated(info); });
}

template <class F>
void Connector::toHistory(F fn) {
    m_client->toUI([fn = std::move(fn)](AClient& c) {
        if (AHistory* history = c.history()) fn(*history);
    });
}

void Connector::onHistoryItem(const SPP::HistoryItem& item) { m_client->toHistoryUI(item); }

void Connector::onHistoryLoadStatus(uint32_t count, uint64_t lastMTime) {
    toHistory([count, lastMTime](AHistory& h) { h.historyListEnd(count, lastMTime); });
}

void Connector::onCHIMarkOld(uint64_t callId) {
    toHistory([callId](AHistory& h) { h.markOldItem(callId); });
}

void Connector::onCHIDelete(uint64_t callId) {
    toHistory([callId](AHistory& h) { h.delItem(callId); });
}

void Connector::onCHIClear(uint64_t mtime) {
    toHistory([mtime](AHistory& h) { h.clearItems(mtime); });
}

void Connector::onVoiceMail(const SPP::VoiceMail& voiceMail) {
    toHistory([voiceMail](AHistory& h) { h.addVoiceMail(voiceMail); });
}

void Connector::onVoiceMailListEnd(uint32_t count, uint32_t mtime) {
    toHistory([count, mtime](AHistory& h) { h.voiceMailListEnd(count, mtime); });
}

void Connector::onVMMarkOld(const std::string& id) {
    toHistory([id](AHistory& h) { h.markOldVoiceMail(id); });
}

void Connector::onVMDelete(const std::string& id) {
    toHistory([id](AHistory& h) { h.delVoiceMail(id); });
}

void Connector::onRecording(const SPP::Recording& recording) {
    toHistory([recording](AHistory& h) { h.addRecording(recording); });
}

void Connector::onRecListEnd(uint32_t count, uint32_t mtime) {
    toHistory([count, mtime](AHistory& h) { h.recListEnd(count, mtime); });
}

void Connector::onRecDelete(const std::string& id) {
    toHistory([id](AHistory& h) { h.delRecording(id); });
}

template <class F>
void Connector::toChats(F fn) {
    m_client->toUI([fn = std::move(fn)](AClient& c) {
        if (AChatList* chats = c.chatList()) fn(*chats);
    });
}

void Connector::onChat(const std::string& remote, uint32_t lastTime) {
    toChats([remote, lastTime](AChatList& l) { l.tryAddNewChat(remote, lastTime); });
}

void Connector::onChatListEnd(uint32_t count, uint32_t lastTime) {
    toChats([count, lastTime](AChatList& l) { l.onChatListEnd(count, lastTime); });
}

void Connector::onSMS(const SPP::SMSMessage& message) {
    toChats([message](AChatList& l) { l.processSMSMessage(message); });
}

void Connector::onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime) {
    toChats([remote, count, lastTime](AChatList& l) { l.onChatHistoryEnd(remote, count, lastTime); });
}

void Connector::onCall(const SPP::CallInfo& call) {
    if (m_client->client()) m_client->io_onCall(call);
}

void Connector::onConnectCall(uint64_t callId, bool connected) {
    if (!m_client->client()) return;
    if (connected) {
        LOGF(Log::WRN, "SPC:: ignore connect call command with connected state");
        return;
    }
    m_client->io_askDisconnect(callId);
}

void Connector::onNumberLookupResponse(const SPP::LookupResponse& response) {
    if (m_client->client()) m_client->io_onNumberLookupResponse(response);
}

void Connector::onBye(const std::string& reason) {
    if (!m_client->active()) return;
    m_client->io_onBye(reason);
    if (!m_session.doCloseWS() && m_connection) m_connection->postClose(true);
    // The close that follows is a drop like any other; the client's answer to BYE decides what comes next.
    m_connection.reset();
    stopTimers();
}

}  // namespace SPC
