#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libws2sip/SPP/Session.h"
#include "cvn_libws2sip/XFL/WSProtocol.h"
#include "cvn_radivo/SPC/Records.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ASIO {
class ClientConnection;
class Timer;
}  // namespace ASIO
namespace Protocols::HTTP {
class URL;
}

namespace SPC {

class AClient;
class NetClient;

enum ClientState : int32_t { Disconnected = 0, Reconnecting = 1, Connecting = 2, Connected = 3, Ready = 4 };

// The WebSocket of one connection attempt. Owned by its stream; io thread only.
class Protocol : public XFL::WSProtocol {
public:
    Protocol(NetClient* client, const Protocols::HTTP::URL& url);
    ~Protocol() override;

    // From now on the protocol reports nothing and lets the network client go.
    void resetNC();

    void onConnected(ASIO::IOStream* stream) override;
    void verifyHTTPResponse(const char* data, unsigned length) override;
    void onHandShakeCompleted() override;
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override;
    void onClose(ASIO::IOStream* stream) override;
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;

    const std::string requestPath;
    std::string hostValue;
    bool notFound = false;

private:
    // A counted reference, so that a stream closing late never reaches a freed network client.
    RefObj::Ptr<NetClient> m_client;
};

// The link to the softphone service: the frame session across connections, session resume and the service's
// commands. A member of its network client; io thread only.
class Connector : public SPP::FrameParserListener {
public:
    explicit Connector(NetClient* client);
    ~Connector() override;

    void connect(const ConnectInfo& info);
    void close();
    void setSessionIOTimeout(uint32_t seconds);
    // Flushes when commands were written since the last flush.
    void flush();
    SPP::FrameWriter& writer() { return m_session.frameWriter(); }
    SPP::Session& session() { return m_session; }

    // From the protocol of the current connection.
    bool onConnected();
    void onConnectionClosed(ASIO::IOStream* stream);
    void onSessionNotFound(ASIO::IOStream* stream);
    bool hasSessionId() const { return !m_sid.empty(); }
    uint32_t ioTimeout() const { return m_ioTimeout; }
    const std::string& serverURL() const { return m_serverURL; }
    // The resume address for a session: sid and key appended to the URL.
    static std::string resumeURL(const std::string& url, const std::string& sid, const std::string& key);
    // The HELLO of a fresh session.
    static SPP::HelloCmd helloFor(const ConnectInfo& info);

    void onACKReceived() override;
    void onWelcome(const SPP::WelcomeCmd& welcome) override;
    void onRefer(const std::string& url) override;
    void onRegistered(const std::string& phone) override;
    void onReady(const std::string& phone) override;
    void onSubscriptionChanged() override;
    void onDevice(const SPP::DeviceInfo& device) override;
    void onHistoryItem(const SPP::HistoryItem& item) override;
    void onHistoryLoadStatus(uint32_t count, uint64_t lastMTime) override;
    void onCHIMarkOld(uint64_t callId) override;
    void onCHIDelete(uint64_t callId) override;
    void onCHIClear(uint64_t mtime) override;
    void onVoiceMail(const SPP::VoiceMail& voiceMail) override;
    void onVoiceMailListEnd(uint32_t count, uint32_t mtime) override;
    void onVMMarkOld(const std::string& id) override;
    void onVMDelete(const std::string& id) override;
    void onRecording(const SPP::Recording& recording) override;
    void onRecListEnd(uint32_t count, uint32_t mtime) override;
    void onRecDelete(const std::string& id) override;
    void onChat(const std::string& remote, uint32_t lastTime) override;
    void onChatListEnd(uint32_t count, uint32_t lastTime) override;
    void onSMS(const SPP::SMSMessage& message) override;
    void onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime) override;
    void onCall(const SPP::CallInfo& call) override;
    void onConnectCall(uint64_t callId, bool connected) override;
    void onNumberLookupResponse(const SPP::LookupResponse& response) override;
    void onBye(const std::string& reason) override;

private:
    void doConnect(const std::string& url, const std::string& shownURL);
    void onReconnectTimer();
    void onLostTimer();
    void stopTimers();
    void releaseConnection(bool closeStream);
    bool isCurrent(ASIO::IOStream* stream) const;
    // Posts fn(history) to the interface thread while the client has a history.
    template <class F>
    void toHistory(F fn);
    template <class F>
    void toChats(F fn);

    NetClient* m_client;  // Owns this connector.
    std::string m_serverURL;
    boost::shared_ptr<ASIO::ClientConnection> m_connection;
    SPP::Session m_session;
    std::string m_sid;
    std::string m_key;
    uint32_t m_ioTimeout = 16;
    uint32_t m_sessionWaitTime = 40;
    RefObj::Ptr<ASIO::Timer> m_reconnectTimer;
    RefObj::Ptr<ASIO::Timer> m_lostTimer;
    bool m_lostTimerRunning = false;
};

// The io-thread half of a softphone client: its connector, registration, pending number lookups and the
// teardown handshake with the interface thread. io_ operations run on the io context only. Its last reference may
// go on any thread (a timer's, a call's, the history's); the client itself ends on its io thread.
class NetClient : public CustomRefObj {
public:
    NetClient(boost::asio::io_context& io, AClient* client);
    ~NetClient() override;

    boost::asio::io_context& io() const { return m_io; }
    // Any thread; null once destroyed.
    AClient* client() const { return m_clientPtr.load(); }
    bool active() const { return m_active; }
    bool registered() const { return m_registered; }
    const std::string& phoneNumber() const { return m_phone; }
    Connector& connector() { return m_connector; }

    // Posts fn(network client) to the io context with a counted reference.
    void post(std::function<void(NetClient&)> fn);
    // Queues fn on the interface thread; it runs only while the client is still there. Io thread.
    void toUI(std::function<void(AClient&)> fn);
    // Queues the record for the client's history on the interface thread, as toUI would. Io thread. The records
    // that one turn of the io context gathers cross in one hand-off, still in order with every other one: a page of
    // the history costs one post to the interface thread, not one a record.
    void toHistoryUI(const SPP::HistoryItem& record);
    // Hands the gathered records over now; toUI and the timers' ticks do so first. Io thread.
    void io_flushHistory();

    // Interface thread, never the io thread. Returns once the io thread has let the client go.
    void ui_destroy();

    void io_connect(const ConnectInfo& info);
    void io_disconnect();
    void io_onServerLost();
    void io_setState(ClientState state);
    void io_onError(int type, int code, const std::string& text);

    void io_loadHistory(uint64_t from, uint32_t limit);
    void io_markOldCalls(const std::vector<uint64_t>& ids);
    void io_deleteCall(uint64_t id);
    void io_deleteAllCalls(uint64_t mtime);
    void io_loadVoiceMails(uint32_t limit);
    void io_markOldVMs(const std::vector<std::string>& ids);
    void io_deleteVoiceMail(const std::string& id);
    void io_deleteAllVoiceMails();
    void io_loadRecordings(uint32_t limit);
    void io_deleteRecording(const std::string& id);
    void io_deleteAllRecordings();
    void io_loadRecentChats(uint32_t limit);
    void io_loadChatHistory(const std::string& remote, uint32_t limit);
    void io_sendSMS(const std::string& remote, const std::string& text, const std::string& url);
    void io_startCall(const SPP::StartCall& call);
    void io_acceptCall(const SPP::AcceptCall& call);
    void io_updateCall(const SPP::UpdateCallInfo& call);
    void io_blindTransfer(uint64_t callId, const std::string& number);
    void io_completeWarmTransfer(uint64_t callId, uint64_t otherCallId);
    void io_hungupCall(uint64_t callId);
    void io_dropCall(const SPP::DropCall& call);
    void io_detachCall(const SPP::DropCall& call, bool sessionMode);
    void io_requestNumberLookup(const std::string& requestId, const LookupRequest& request);

    // From the connector.
    void io_onWelcome(const SPP::WelcomeCmd& welcome);
    void io_onRegistered();
    void io_onCall(const SPP::CallInfo& call);
    void io_askDisconnect(uint64_t callId);
    void io_onNumberLookupResponse(const SPP::LookupResponse& response);
    void io_onBye(const std::string& reason);

private:
    // The io thread may still be finishing the connection's last writes, which share the session's frames: the
    // client is deleted there, after the work queued before.
    void onLastRefReleased() override;
    void io_destroy();
    // Runs write with the writer when the client is set, then flushes.
    void io_write(const std::function<void(SPP::FrameWriter&)>& write);

    boost::asio::io_context& m_io;
    std::atomic<AClient*> m_clientPtr;
    std::barrier<> m_teardown{2};
    bool m_active = false;
    bool m_welcomed = false;
    bool m_registered = false;
    DeviceInfo m_device;
    std::string m_phone;
    std::map<std::string, SPP::LookupRequest> m_pendingLookups;
    // The records gathered for the interface thread and not handed over yet; shared with the hand-off, so that the
    // interface layer's copies of it do not copy the records.
    std::shared_ptr<std::vector<SPP::HistoryItem>> m_historyRun;
    Connector m_connector;  // Last: its stream callbacks use the members above.
};

// A timer that waits on the io thread and ticks on the interface thread.
class UITimer : public RefObj {
public:
    UITimer(NetClient* client, bool singleShot);
    ~UITimer() override;

    // Any thread.
    void start(uint32_t milliseconds);
    void stop();
    bool running() const { return m_running.load(); }

    // True keeps the timer running.
    virtual bool onTick() = 0;

private:
    void io_start(uint32_t milliseconds);
    void io_arm();
    void ui_tick();

    RefObj::Ptr<NetClient> m_client;
    boost::asio::steady_timer m_timer;
    uint32_t m_period = 0;  // io thread
    std::atomic<bool> m_running{false};
    const bool m_singleShot;
};

class UICallTimer : public UITimer {
public:
    UICallTimer(NetClient* client, std::function<bool()> fn, bool singleShot)
        : UITimer(client, singleShot), m_fn(std::move(fn)) {}
    bool onTick() override { return m_fn(); }

private:
    std::function<bool()> m_fn;
};

}  // namespace SPC
