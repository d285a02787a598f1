#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libws2sip/WS2SIP/Commands.h"
#include "cvn_libws2sip/WS2SIP/Session.h"
#include "cvn_voip/VoIPChannel.h"
#include "cvn_voip/VoIPClient.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ASIO {
class ClientConnection;
class IOStream;
class Timer;
}  // namespace ASIO

namespace vz {

class MediaParams;
class SBCInfo;
class SIPNotice;

// The user agent text of this client: application name "_" version "/" operating system.
std::string buildUserAgentName();

// The signalling channel of one call: the gateway commands over one WebSocket to the session border controller,
// kept across reconnects and redirects. Always held by a shared pointer; everything runs on the signalling
// engine's thread except dumpInfo.
class WSChannel : public VoIPChannel,
                  public ::WS2SIP::FrameParserListener,
                  public std::enable_shared_from_this<WSChannel> {
public:
    enum ConnectionState : int32_t {
        Idle = 0,
        Connecting = 1,
        Connected = 2,
        ReconnectPending = 3,
        Reconnecting = 4,
        Closing = 5,
        Terminated = 6,
    };

    // Raises VoIPException when the notice has no "info".
    explicit WSChannel(const SIPNotice& notice);
    ~WSChannel() override;
    WSChannel(const WSChannel&) = delete;
    WSChannel& operator=(const WSChannel&) = delete;

    // Raises "Malformed URL '%s'" for a base URL that is not one.
    void startCall(const SIPNotice& notice) override;

    void sendInvite(std::shared_ptr<MediaParams> params) override;
    void sendResponse(std::shared_ptr<MediaParams> params) override;
    void sendMessage(const std::string& text) override;
    void sendChatMessage(const VoIPClient::ChatMessage& message) override;
    void sendVQR(const std::string& report);

    void closeChannel() override;
    void terminateChannel();

    // Any thread: the debug console reads it.
    void dumpInfo(std::string& out) const;

    // Gateway commands.
    void onRedirect(const std::string& url) override;
    void onHello(const ::WS2SIP::HelloCmd& cmd) override;
    void onWelcome(const ::WS2SIP::WelcomeCmd& cmd) override;
    void onInvite(const std::string& sdp) override;
    void onResponse(int status, const std::string& sdp) override;
    void onMessage(const std::string& text) override;
    void onChatMessage(const ::WS2SIP::ChatMessage& cmd) override;
    void onStoped(const std::string& reason) override;
    void onConnectionReplaced() override;
    void onDTMF(const std::string& event) override;
    void onASNMode(bool on) override;

    // From the handshake object of the current attempt. followRedirect raises "Try redirect to same URL" and
    // "Redirect to insecure URL [%s] refused".
    void followRedirect(const std::string& url);
    bool onWSConnectionReady(ASIO::IOStream* stream);
    void onWSConnectionClosed(ASIO::IOStream* stream, bool mayReconnect);

    // The gateway session, kept across connections.
    ::WS2SIP::Session& gatewaySession() { return m_session; }
    ConnectionState connectionState() const { return m_connectionState; }
    // The base URL the channel connects to now.
    std::string baseUrl() const;

    // Milliseconds of the monotonic clock that spaces connection attempts; null restores the real one.
    static void setClockForTesting(std::function<uint64_t()> clock);

private:
    void doConnect(bool first);
    void tryReconnect();
    void iosReconnectTimer(bool expired);
    void onNoticeRetry();
    void endCallOnBadDescription(const char* what, const std::exception& e);
    void flushIfNeeded();
    void setBaseUrl(const std::string& url);
    void closeConnectionLater();
    VoIPClient::CallInfo callInfo() const EXCLUDES(m_callInfoLock);

    ::WS2SIP::Session m_session;
    bool m_replaceSession = false;
    RefObj::Ptr<SBCInfo> m_sbcInfo;
    // The channel's thread writes the call's record (its base address on a redirect); dumpInfo reads it on the
    // console's thread.
    mutable Utils::Mutex m_callInfoLock;
    VoIPClient::CallInfo m_callInfo GUARDED_BY(m_callInfoLock);
    boost::shared_ptr<ASIO::ClientConnection> m_connection;
    ConnectionState m_connectionState = Idle;
    uint32_t m_lastConnectTime = 0;
    RefObj::Ptr<ASIO::Timer> m_reconnectTimer;
    RefObj::Ptr<ASIO::Timer> m_reconnectWindowTimer;
    RefObj::Ptr<ASIO::Timer> m_noticeRetryTimer;
};

}  // namespace vz
