/*
 * Runs the signalling of one call over a WebSocket to the gateway and keeps the call alive when
 * the connection drops. startCall() connects and writes HELLO; the gateway's WELCOME supplies the
 * session id and key with which later connects rejoin the same session. WS2SIP reports the opening
 * and closing of a connection, and m_connectionState decides whether a close leads to a reconnect
 * or to the end of the channel. Closing starts in closeChannel() and finishes in
 * terminateChannel(), which tells the SIP engine. Connection data shared with the VoIP session
 * sits in m_sbcInfo under its own lock.
 */
#include "cvn_voip/WSChannel.h"

#include "WS2SIPProtocol.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/HTTPProxyTransport.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"
#include "cvn_voip/MediaParams.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip/WSCDebugPlugin.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_voip_core/VoIPException.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace vz {

namespace {

// Minimum distance between the starts of two connection attempts.
constexpr uint32_t kReconnectSpacingMs = 500;
// Time allowed, from the loss of an established connection, to get connected again before the call
// ends.
constexpr uint32_t kReconnectWindowMs = 52000;
constexpr uint32_t kFlushAbove = 64;
constexpr unsigned kConnectTimeoutSec = 5;

// One clock for the whole process, so a test clock affects all channels. An empty function selects
// the real clock.
std::function<uint64_t()>& testClock() {
    static std::function<uint64_t()> clock;
    return clock;
}

// Cut to 32 bits, so the value wraps after about 49.7 days. Unsigned subtraction still gives the
// right distance across a wrap: from 4294967196 to 100 is 200 ms.
uint32_t nowMs() {
    const auto& clock = testClock();
    return uint32_t(clock ? clock() : Utils::HRClock::msec64());
}

bool isSecureScheme(const std::string& scheme) {
    return strcasecmp(scheme.c_str(), "wss") == 0 || strcasecmp(scheme.c_str(), "https") == 0;
}

// Takes the text before the first colon. Without a colon the scheme is empty, and isSecureUrl()
// then counts the URL as insecure.
std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

bool isSecureUrl(const std::string& url) { return isSecureScheme(schemeOf(url)); }

// The gateway session key travels in the query; it never reaches a log line.
std::string maskUrl(const std::string& url) {
    std::string out = url;
    // Only a parameter named exactly "key" is masked: in "?monkey=5&key=77" the first match
    // follows an 'n' and is passed over, which gives "?monkey=5&key=***". The search resumes
    // behind each match, so the loop ends.
    for (size_t at = out.find("key="); at != std::string::npos; at = out.find("key=", at)) {
        if (at > 0 && out[at - 1] != '?' && out[at - 1] != '&') {
            at += 4;
            continue;
        }
        const size_t start = at + 4;
        // The value reaches to the next '&' or, without one, to the end of the text.
        const size_t end = out.find('&', start);
        out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
        at = start + 3;
    }
    return out;
}

// The leading decimal digits of an environment value; 0 when there are none.
uint32_t leadingNumber(const char* text) {
    // "12ab" gives 12 and "-5" gives 0. The text must not be null, and values beyond 32 bits wrap.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + uint32_t(*text - '0');
    return value;
}

// An empty URL stays empty instead of turning into a lone "/".
std::string withSlash(const std::string& url) {
    if (url.empty() || url.back() == '/') return url;
    return url + "/";
}

}  // namespace

// Application "App", version "2.1" and system "OS" give "App_2.1/OS". Both HELLO and the HTTP user
// agent use this name.
std::string buildUserAgentName() {
    VoIPService* service = VoIPService::instance();
    return service->getAppName() + "_" + service->getAppVersion() + "/" + service->getOSName();
}

void WSChannel::setClockForTesting(std::function<uint64_t()> clock) { testClock() = std::move(clock); }

// Starts no connection: doConnect() needs shared_from_this(), which works only once a shared_ptr
// owns the channel.
WSChannel::WSChannel(const SIPNotice& notice) : VoIPChannel(notice), m_session(true, this) {
    boost::asio::io_context& io = SIPEngine::instance()->ioService();
    m_reconnectTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
    m_reconnectWindowTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
    m_noticeRetryTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
    LOGF(Log::MA1, "WSChannel::WSChannel(%p)", static_cast<void*>(this));

    {
        Utils::LockGuard guard(m_callInfoLock);
        m_callInfo.deserialize(notice.attribute("info"));
    }
    // Working on a copy means m_callInfoLock is not held while m_sbcInfo->lock is taken below.
    const VoIPClient::CallInfo info = callInfo();
    // Sharing the session's object lets the session see what WELCOME later stores in it; a channel
    // without one gets an object of its own.
    if (voipSession && voipSession->sbcInfo())
        m_sbcInfo = voipSession->sbcInfo();
    else
        m_sbcInfo = RefObj::Ptr<SBCInfo>(new SBCInfo());

    {
        Utils::LockGuard guard(m_sbcInfo->lock);
        // The object may come from the session and already carry values, so these fields are reset
        // before the new ones are set.
        m_sbcInfo->welcomeTime = 0;
        m_sbcInfo->sessionId = 0;
        m_sbcInfo->sessionKey = 0;
        m_sbcInfo->rtpKey = 0;
        m_sbcInfo->protocolVersion = 0;
        m_sbcInfo->gatewayUrl.clear();
        m_sbcInfo->nat64Prefix.clear();
        m_sbcInfo->sbcAddress = withSlash(info.SbcUrl);
        m_sbcInfo->sessionId = info.SessionId;
        // A non-zero id means joining an existing gateway session, so the key goes with it and the
        // first connect asks for a replacement. Otherwise the two environment variables can supply
        // such a session, but only when both are set.
        if (info.SessionId != 0) {
            m_sbcInfo->sessionKey = info.SessionKey;
            m_replaceSession = true;
        } else {
            const char* sid = std::getenv("WS_SID");
            const char* key = std::getenv("WS_KEY");
            if (sid && key) {
                LOGF(Log::INF, "Use WS_SID=[%s] and WS_KEY=[%s] env vars", sid, "***");
                m_sbcInfo->sessionId = leadingNumber(sid);
                m_sbcInfo->sessionKey = leadingNumber(key);
                m_replaceSession = true;
            }
        }
    }
    // Registered last, with both locks released and the fields that dumpInfo() reads already
    // filled.
    if (WSCDebugPlugin::s_instance) WSCDebugPlugin::s_instance->addChannel(this);
}

WSChannel::~WSChannel() {
    LOGF(Log::MA1, "WSChannel::~WSChannel(%p)", static_cast<void*>(this));
    // The plugin holds raw pointers, so the channel must be out of its set before it disappears.
    if (WSCDebugPlugin::s_instance) WSCDebugPlugin::s_instance->delChannel(this);
    for (auto* timer : {&m_reconnectTimer, &m_reconnectWindowTimer, &m_noticeRetryTimer})
        if (*timer) (*timer)->stop();
}

VoIPClient::CallInfo WSChannel::callInfo() const {
    Utils::LockGuard guard(m_callInfoLock);
    return m_callInfo;
}

std::string WSChannel::baseUrl() const {
    Utils::LockGuard guard(m_callInfoLock);
    return m_callInfo.SbcUrl;
}

// Updates both copies of the URL, taking the two locks one after the other and never nested. The
// caller must not hold m_sbcInfo->lock.
void WSChannel::setBaseUrl(const std::string& url) {
    {
        Utils::LockGuard guard(m_callInfoLock);
        m_callInfo.SbcUrl = url;
    }
    Utils::LockGuard guard(m_sbcInfo->lock);
    m_sbcInfo->sbcAddress = withSlash(url);
}

// HELLO is written right after the connect has been started; onWSConnectionReady() attaches the
// stream to the session and then flushes. If doConnect() throws, no HELLO is written.
void WSChannel::startCall(const SIPNotice& notice) {
    doConnect(true);
    VoIPChannel::startCall(notice);
    const VoIPClient::CallInfo info = callInfo();
    ::WS2SIP::HelloCmd hello;
    hello.version = 65545;
    hello.to = info.ToNumber;
    hello.userName = info.UserName;
    hello.userEmail = info.UserEmail;
    hello.userNumber = info.UserNumber;
    hello.userToken = info.UserToken;
    hello.ua = buildUserAgentName();
    hello.rtp = true;
    hello.chat = ::WS2SIP::ChatMode(info.ChatMode);
    m_session.frameWriter().writeHello(hello);
}

// Opens a connection for a new call or redirect (`first`) or for a reconnect. Id 17 with key 99
// gives "ws2sip.17?key=99", plus "&mode=replace" on a first connect that takes over a session; id
// 0 gives "ws2sip.new".
void WSChannel::doConnect(bool first) {
    uint32_t sessionId;
    uint32_t sessionKey;
    {
        Utils::LockGuard guard(m_sbcInfo->lock);
        sessionId = m_sbcInfo->sessionId;
        sessionKey = m_sbcInfo->sessionKey;
    }
    std::string text = baseUrl();
    if (sessionId != 0) {
        Utils::strcatf(text, "ws2sip.%u?key=%u", sessionId, sessionKey);
        if (m_replaceSession && first) text += "&mode=replace";
    } else {
        text += "ws2sip.new";
    }
    const Protocols::HTTP::URL url(text);
    const std::string host = url.getHost().toString();
    const unsigned port = url.connectPort();
    std::string path = url.getPath().toString();
    if (path.empty()) path = "/";
    const bool tls = isSecureScheme(url.getScheme().toString());

    VoIPService* service = VoIPService::instance();
    const std::string proxy = service->proxyUsageEnabled() ? service->proxyAddress() : std::string();
    // Just the masked form goes to the log, because `text` contains the session key.
    const std::string shown = maskUrl(text);
    if (!proxy.empty())
        LOGF(Log::INF, "Try call to [%s] via [%s]", shown.c_str(), proxy.c_str());
    else
        LOGF(Log::INF, "Try call to [%s]", shown.c_str());

    const Utils::Version version = VoIPService::version();
    std::string userAgent = buildUserAgentName();
    Utils::strcatf(userAgent, " (VOIP %i.%i.%i)", int(version.majorNumber()), int(version.minorNumber()),
                   int(version.buildNumber()));

    boost::asio::io_context& io = SIPEngine::instance()->ioService();
    auto* protocol = new WS2SIP(shared_from_this(), path, host);
    protocol->userAgent = userAgent;
    Protocols::IProtocol* top = protocol;
    // Layers are wrapped from the inside out: WebSocket, then TLS, then the proxy tunnel. TLS
    // therefore runs through the tunnel to the gateway, and it is given the gateway's host name
    // even when the socket goes to a proxy.
    if (tls) top = SSLEngine::instance()->createClientTransport(io, top, host.c_str());
    std::string connectHost = host;
    unsigned connectPort = port;
    if (!proxy.empty()) {
        auto* tunnel = new ASIO::HTTPProxyTransport(io, top);
        tunnel->targetHost = host;
        tunnel->targetPort = port;
        top = tunnel;
        // host[:port]; colons at the very start belong to no separator.
        const size_t start = proxy.find_first_not_of(':');
        const size_t colon = start == std::string::npos ? std::string::npos : proxy.find(':', start);
        connectHost = proxy.substr(0, colon);
        // 80 is the default: "proxyhost" and "proxyhost:" use it, while "proxyhost:3128" yields
        // 3128.
        connectPort = 80;
        if (colon != std::string::npos && colon + 1 < proxy.size())
            connectPort = Utils::EString(proxy.data() + colon + 1, uint32_t(proxy.size() - colon - 1)).parseUnsigned();
    }

    // Taken at the start of the attempt, so tryReconnect() spaces attempts by their starts, not by
    // their failures.
    m_lastConnectTime = nowMs();
    boost::shared_ptr<ASIO::ClientConnection> connection(new ASIO::ClientConnection(io, top, "ClientConnection"));
    // Connection and state are set before connecting, because onWSConnectionClosed() uses them to
    // recognise the connection and to choose what follows.
    m_connection = connection;
    m_connectionState = first ? Connecting : Reconnecting;
    connection->setIOTimeOut(12, 6);
    connection->connect2all(connectHost, int(connectPort), kConnectTimeoutSec);
}

bool WSChannel::onWSConnectionReady(ASIO::IOStream* stream) {
    // A handshake can complete after the call has been ended. The stream is then closed, and false
    // keeps WS2SIP from taking up the session.
    if (m_connectionState == Closing || m_connectionState == Terminated) {
        LOGF(Log::PNC, "WSChannel::onWSConnectionReady() - channel already in state %i", int(m_connectionState));
        stream->close();
        return false;
    }
    m_connectionState = Connected;
    m_session.attachConnection(stream->hlIOStream());

    // The session talks to the top of the stream stack, while the peer's and local addresses are
    // known to the lowest stream.
    if (auto* connection = dynamic_cast<ASIO::Connection*>(stream->llIOStream())) {
        if (connection->isIPv6()) {
            LOGF(Log::INF, "WSChannel connected via IPv6");
            ASIO::IPv6Addr address{};
            connection->remoteIPv6(address);
            // The last four bytes become the groups 0001:0001, which print as "1:1" when leading
            // zeros are dropped. Cutting these three characters leaves the text of the prefix in
            // front, whatever the real ending was.
            address[12] = 0;
            address[13] = 1;
            address[14] = 0;
            address[15] = 1;
            char text[64];
            Utils::ip62str(text, address.data());
            std::string prefix = text;
            prefix.resize(prefix.size() >= 3 ? prefix.size() - 3 : 0);
            LOGF(Log::INF, "WSChannel connected via IPv6 [%s]", prefix.c_str());
            Utils::LockGuard guard(m_sbcInfo->lock);
            m_sbcInfo->nat64Prefix = prefix;
            // Each branch clears the other's field, so after a reconnect over a different network
            // the two never describe different connections.
            m_sbcInfo->localIPv4Hex.clear();
        } else {
            LOGF(Log::INF, "WSChannel connected via IPv4");
            char text[16];
            std::snprintf(text, sizeof(text), "%08X", connection->localIp4());
            Utils::LockGuard guard(m_sbcInfo->lock);
            m_sbcInfo->nat64Prefix.clear();
            m_sbcInfo->localIPv4Hex = text;
        }
    }
    setTransportReady(true);
    flushIfNeeded();
    // Connected again in time, so the window that would end the call is called off.
    m_reconnectWindowTimer->stop();
    return true;
}

void WSChannel::onWSConnectionClosed(ASIO::IOStream* stream, bool mayReconnect) {
    ASIO::IOStream* lowest = stream->llIOStream();
    // A close counts only for the current connection. After a redirect the old connection still
    // reports its close, and acting on that would tear down the new one.
    if (lowest != m_connection.get()) {
        if (m_connection)
            LOGF(Log::WRN, "WSChannel::onWSConnectionClosed(%p (ll: %p)) - current connection is %p",
                 static_cast<void*>(stream), static_cast<void*>(lowest), static_cast<void*>(m_connection.get()));
        return;
    }
    setTransportReady(false);
    // Connection and stream are dropped first, so that terminateChannel() does not write a STOP to
    // a closed stream.
    m_connection.reset();
    m_session.detachConnection(stream->hlIOStream());
    if (!mayReconnect) {
        terminateChannel();
        return;
    }
    switch (m_connectionState) {
        // A first connect that fails is not retried, and in Closing the close is the one
        // closeChannel() asked for. Both end the channel.
        case Connecting:
        case Closing:
            terminateChannel();
            return;
        case Connected: {
            std::shared_ptr<WSChannel> self = shared_from_this();
            // Armed once, when an established connection is lost. Failed attempts land in the
            // Reconnecting case, which leaves it running, so 52 seconds cover the whole series of
            // attempts.
            m_reconnectWindowTimer->oneShot(kReconnectWindowMs, [self] { self->iosReconnectTimer(true); });
            m_connectionState = ReconnectPending;
            tryReconnect();
            return;
        }
        case Reconnecting:
            m_connectionState = ReconnectPending;
            tryReconnect();
            return;
        case Terminated:
            return;
        case Idle:
        case ReconnectPending:
            LOGF(Log::PNC, "WSChannel::onWSConnectionClosed() - unsuportet conection state %i", int(m_connectionState));
            return;
    }
}

void WSChannel::tryReconnect() {
    // The timer may fire after the channel was closed or terminated; the state check makes that
    // late call harmless.
    if (m_connectionState != ReconnectPending) {
        LOGF(Log::INF, "Ignore tryReconnect for state %i", int(m_connectionState));
        return;
    }
    // If the last attempt started 200 ms ago, the next one waits 300 ms; from 500 ms on it starts
    // at once.
    const uint32_t elapsed = nowMs() - m_lastConnectTime;
    if (elapsed >= kReconnectSpacingMs) {
        try {
            doConnect(false);
        } catch (const std::exception& e) {
            // A base URL that no longer parses cannot come back; the call ends.
            LOGF(Log::FLT, "WSChannel[%p] reconnect failed: %s", static_cast<void*>(this), e.what());
            terminateChannel();
        }
        return;
    }
    LOGF(Log::INF, "Try reconnect in %u msec", kReconnectSpacingMs - elapsed);
    std::shared_ptr<WSChannel> self = shared_from_this();
    m_reconnectTimer->oneShot(kReconnectSpacingMs - elapsed, [self] { self->tryReconnect(); });
}

void WSChannel::iosReconnectTimer(bool expired) {
    // A reconnect that succeeded just before the timer fired leaves the state at Connected, and
    // the call goes on.
    if (expired && m_connectionState != Connected) terminateChannel();
}

void WSChannel::flushIfNeeded() {
    XFL::BaseFrameWriter& writer = m_session.frameWriter();
    // The limit is exclusive: a size of 64 stays in the writer, 65 is flushed.
    if (writer.bufferSize() > kFlushAbove) writer.doFlush();
}

void WSChannel::sendInvite(std::shared_ptr<MediaParams> params) {
    m_session.frameWriter().writeInvite(params->sdpOffer());
    // A call that takes over an existing session sends the refresh once, after its first INVITE.
    // Clearing the flag also stops later redirects from adding "mode=replace".
    if (m_replaceSession) {
        m_session.frameWriter().writeMessage("REFRESH 0");
        m_replaceSession = false;
    }
    flushIfNeeded();
}

void WSChannel::sendResponse(std::shared_ptr<MediaParams> params) {
    m_session.frameWriter().writeResponse(200, params->sdpOffer());
    flushIfNeeded();
}

void WSChannel::sendMessage(const std::string& text) {
    m_session.frameWriter().writeMessage(text);
    flushIfNeeded();
}

void WSChannel::sendChatMessage(const VoIPClient::ChatMessage& message) {
    ::WS2SIP::ChatMessage out;
    out.fromSID = message.from;
    out.toSID = message.to;
    out.text = message.text;
    out.meta = message.meta;
    m_session.frameWriter().writeChatMessage(out);
    flushIfNeeded();
}

void WSChannel::sendVQR(const std::string& report) {
    m_session.frameWriter().writeVQR(report);
    flushIfNeeded();
}

// Detaches the session and forgets the connection at once but only posts the close, because a
// redirect can arrive from inside that connection's own HTTP answer handling. Since m_connection
// is cleared, the later close report is ignored as belonging to an old connection.
void WSChannel::closeConnectionLater() {
    m_session.detachConnection(nullptr);
    if (m_connection) m_connection->postClose(true);
    m_connection.reset();
}

void WSChannel::onRedirect(const std::string& url) {
    // Out of band: a refused redirect ends the call here, as one in the upgrade answer does.
    try {
        followRedirect(url);
    } catch (const Exception& e) {
        LOGF(Log::FLT, "Bad redirect from WS2SIP Server %s", e.what());
        terminateChannel();
    }
}

void WSChannel::followRedirect(const std::string& url) {
    const std::string current = baseUrl();
    const std::string shown = maskUrl(url);
    LOGF(Log::INF, "VOIP:: Redirect to new SBC URL [%s] from [%s]", shown.c_str(), maskUrl(current).c_str());
    // Both refusals come before anything is changed, so the connection is still the current one
    // when the caller ends the call. The comparison is on the exact text of the URLs.
    if (url == current) Exception::raise("Try redirect to same URL");
    // Signalling that started out encrypted stays encrypted.
    if (isSecureUrl(current) && !isSecureUrl(url))
        Exception::raisef("Redirect to insecure URL [%s] refused", shown.c_str());
    closeConnectionLater();
    // Must precede doConnect(), which builds its address from the base URL. Connecting with
    // `first` set means that a failure at the new address ends the call instead of starting
    // reconnects.
    setBaseUrl(url);
    m_connectionState = Connecting;
    doConnect(true);
}

void WSChannel::onHello(const ::WS2SIP::HelloCmd& cmd) {
    LOGF(Log::PNC, "Server sent HELLO ??? [%s, %s, %s]", cmd.userName.c_str(), cmd.userEmail.c_str(), cmd.to.c_str());
}

void WSChannel::onWelcome(const ::WS2SIP::WelcomeCmd& cmd) {
    bool changeUrl = false;
    {
        Utils::LockGuard guard(m_sbcInfo->lock);
        // Zero means not yet known, so the first WELCOME fills in id and key. After a reconnect
        // the gateway must repeat the same values; a different one raises, because it would belong
        // to another session.
        if (m_sbcInfo->sessionId == 0)
            m_sbcInfo->sessionId = cmd.sid;
        else if (m_sbcInfo->sessionId != cmd.sid)
            Exception::raisef("WSChannel::setWS2SIPSessionId() - try set %u but current id is %u", cmd.sid,
                              m_sbcInfo->sessionId);
        if (m_sbcInfo->sessionKey == 0)
            m_sbcInfo->sessionKey = cmd.key;
        else if (m_sbcInfo->sessionKey != cmd.key)
            // The key is a secret: the message names neither value.
            Exception::raise("WSChannel::setWS2SIPSessionKey() - try set *** but current key is ***");
        m_sbcInfo->protocolVersion = cmd.version;
        m_sbcInfo->rtpKey = cmd.rtpKey;
    }
    const std::string current = baseUrl();
    if (!cmd.sbcURL.empty() && cmd.sbcURL != current) {
        // Unlike an insecure redirect, this does not end the call: the offered URL is ignored and
        // the current one kept.
        if (isSecureUrl(current) && !isSecureUrl(cmd.sbcURL)) {
            LOGF(Log::WRN, "WSChannel[%p] - ignore insecure base URL '%s' from welcome", static_cast<void*>(this),
                 maskUrl(cmd.sbcURL).c_str());
        } else {
            LOGF(Log::INF, "WSChannel[%p] - change base URL from '%s' to '%s'", static_cast<void*>(this),
                 maskUrl(current).c_str(), maskUrl(cmd.sbcURL).c_str());
            changeUrl = true;
        }
    }
    // Runs between the two guarded sections because setBaseUrl() takes m_sbcInfo->lock itself. The
    // open connection stays; the new URL is used by the next connect.
    if (changeUrl) setBaseUrl(cmd.sbcURL);
    Utils::LockGuard guard(m_sbcInfo->lock);
    m_sbcInfo->gatewayUrl = cmd.gwURL;
    m_sbcInfo->vqrUrl = cmd.vqr;
    m_sbcInfo->welcomeTime = nowMs();
    m_sbcInfo->stunServer = cmd.stun;
}

void WSChannel::onInvite(const std::string& sdp) {
    try {
        onSDPOffer(MediaParams::paramsFromSDPOffer(sdp, *localMedia()));
    } catch (const std::exception& e) {
        endCallOnBadDescription("offer", e);
    }
}

// 180 reports ringing, 200 carries the answer's SDP, and 491, SIP's "request pending", asks for a
// later repeat. Other codes are logged and leave the call as it is.
void WSChannel::onResponse(int status, const std::string& sdp) {
    switch (status) {
        case 180:
            setCallState(VoIPClient::ST_Ringing);
            return;
        case 491:
            onNoticeRetry();
            return;
        case 200:
            try {
                onSDPAnswer(MediaParams::paramsFromSDPOffer(sdp, *localMedia()));
            } catch (const std::exception& e) {
                endCallOnBadDescription("answer", e);
            }
            return;
        default:
            LOGF(Log::FLT, "WSChannel::onResponse() - bad response status %i", status);
    }
}

// A description the call cannot follow ends the call. Left to the frame layer, the exception would only drop the
// connection: the reconnect keeps the call, its head notice waits for an answer that never comes, and every later
// request of the call (in-call commands, hang-up) queues behind it.
void WSChannel::endCallOnBadDescription(const char* what, const std::exception& e) {
    LOGF(Log::FLT, "WSChannel[%p] - call ends on the gateway's %s: %s", static_cast<void*>(this), what, e.what());
    setCallState(VoIPClient::ST_Terminating);
    closeChannel();
}

void WSChannel::onNoticeRetry() {
    busy = false;
    // A second 491 restarts the wait instead of adding another repeat.
    m_noticeRetryTimer->stop();
    // The clock's milliseconds spread the delay over 1000 to 1999 ms: a reading of 123456 gives
    // 1456. Varying delays make it less likely that both sides collide again.
    const uint32_t delay = 1000 + uint32_t((testClock() ? testClock()() : Utils::HRClock::msec64()) % 1000);
    std::shared_ptr<WSChannel> self = shared_from_this();
    m_noticeRetryTimer->oneShot(delay, [self] { self->fixUpNotices(); });
    // Once the repeat is armed: whoever reads the line may count on it.
    LOGF(Log::EVT, "Receive 491 on invite response, repeat last notice in 1-2 seconds");
}

void WSChannel::onMessage(const std::string& text) { VoIPChannel::onMessage(text); }

void WSChannel::onChatMessage(const ::WS2SIP::ChatMessage& cmd) {
    VoIPClient::ChatMessage message;
    message.from = cmd.fromSID;
    message.to = cmd.toSID;
    message.text = cmd.text;
    message.meta = cmd.meta;
    VoIPChannel::onChatMessage(message);
}

void WSChannel::onStoped(const std::string& reason) {
    LOGF(Log::INF, "Receive STOPED with reason '%s'", reason.c_str());
    setCallState(VoIPClient::ST_Terminating);
    closeChannel();
}

void WSChannel::onConnectionReplaced() {
    LOGF(Log::INF, "Receive REPLACED ");
    setCallState(VoIPClient::ST_Terminating);
    closeChannel();
}

void WSChannel::onDTMF(const std::string& event) { LOGF(Log::PNC, "Bridge send DTMF [%s]", event.c_str()); }

void WSChannel::onASNMode(bool) { LOGF(Log::PNC, "Bridge send ASN mode"); }

// Orderly close: with an attached stream it sends STOP and starts the WebSocket close, and
// onWSConnectionClosed() finishes the job later. Without a stream, for example between two
// reconnect attempts, nothing would report a close, so the channel terminates directly.
void WSChannel::closeChannel() {
    if (WSCDebugPlugin::s_instance) WSCDebugPlugin::s_instance->delChannel(this);
    if (!m_session.connectionStream()) {
        terminateChannel();
        return;
    }
    try {
        // Set before the close begins, so that the resulting close report ends the channel instead
        // of starting a reconnect.
        m_connectionState = Closing;
        m_session.frameWriter().writeStop("bye");
        flushIfNeeded();
        m_session.doCloseWS();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Exception on close WSChannel: %s", e.what());
        terminateChannel();
    }
}

void WSChannel::terminateChannel() {
    if (WSCDebugPlugin::s_instance) WSCDebugPlugin::s_instance->delChannel(this);
    // Keeps the channel alive to the end of this step: the engine drops its reference below.
    std::shared_ptr<WSChannel> self = shared_from_this();
    try {
        if (m_session.connectionStream()) {
            m_session.frameWriter().writeStop("bye");
            flushIfNeeded();
            m_session.doCloseWS();
        } else if (m_connection) {
            m_connection->close();
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Exception on terminate WSChannel: %s", e.what());
    }
    m_connectionState = Terminated;
    setCallState(VoIPClient::ST_Terminating);
    // A pending timer could otherwise start a reconnect, a repeat or a second termination on a
    // finished channel.
    m_reconnectWindowTimer->stop();
    m_reconnectTimer->stop();
    m_noticeRetryTimer->stop();
    SIPEngine::instance()->onWSChannelClosed(voipSession.get(), this);
}

// Appends to `out` without a line break, which the caller adds. The locks are taken one after the
// other, and the line is formatted from copies after both are released.
void WSChannel::dumpInfo(std::string& out) const {
    uint32_t sessionId;
    {
        Utils::LockGuard guard(m_sbcInfo->lock);
        sessionId = m_sbcInfo->sessionId;
    }
    std::string to;
    std::string url;
    {
        Utils::LockGuard guard(m_callInfoLock);
        to = m_callInfo.LogNumber.empty() ? m_callInfo.ToNumber : m_callInfo.LogNumber;
        url = m_callInfo.SbcUrl;
    }
    Utils::strcatf(out, "WS Channel %p to:[%s], sid:%u, sbc:%s", static_cast<const void*>(this), to.c_str(), sessionId,
                   url.c_str());
}

}  // namespace vz
