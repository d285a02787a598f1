/*
 * Holds the interface-thread half of the softphone: an AClient with its calls, history and chats,
 * paired with a NetClient that does the io-thread work. Requests go out through the NetClient, and
 * service events come back as functions queued with io_postUICall, which run the handlers of
 * AClient. An ACall carries the flags and links that the client works with and leaves the data and
 * service operations to its ACallImpl. Calls sit in one of two reference-holding lists, active or
 * pending, and a map finds them by id.
 */
#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libws2sip/SPP/Records.h"
#include "cvn_radivo/SPC/NetClient.h"
#include "cvn_radivo/SPC/Numbers.h"
#include "cvn_radivo/SPC/Records.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace SPC {

class ACall;
class AClient;
class AChatList;
class AHistory;

// A call's data and the operations that reach the service. Interface thread.
class ACallImpl {
public:
    // Only the pointer is stored, so the text must outlive the object, as a string literal or
    // static array does.
    explicit ACallImpl(const char* kind) : kind(kind) {}
    virtual ~ACallImpl();
    virtual void callImplDestroy() { delete this; }
    virtual bool isMasterOnly() { return false; }
    // An implementation has no field for the network client, which is why each operation receives
    // it as an argument.
    virtual void accept(NetClient* client, bool ttd, const std::string& destination) = 0;
    virtual void transferToNumber(NetClient* client, const std::string& number) = 0;
    virtual void transferToCall(NetClient* client, uint64_t otherCallId) = 0;
    virtual void setDestination(NetClient* client, const std::string& destination) = 0;
    virtual void setMasterFlag(NetClient* client, bool master) = 0;
    virtual void hungup(NetClient* client) = 0;
    virtual void detach(NetClient* client, bool session) = 0;
    virtual void drop(NetClient* client) = 0;
    virtual void getVoipSBC(NetClient* client, std::string& out);
    virtual void getVoipHostDID(NetClient* client, std::string& out);
    virtual void getVoipParticipantDID(NetClient* client, std::string& out);

    const char* const kind;
    uint64_t id = 0;
    int32_t direction = 0;
    int32_t status = 0;
    int32_t intent = 1;
    std::string local;
    uint64_t localUID = 0;
    std::string remote;
    std::string remoteName;
    std::string remoteProfile;
    std::string authKey;
    Destination destination;
    std::string hostPin;
    std::string sbc;
    bool connectedHere = false;
};

// A call of the softphone service, kept in step with its CALL commands.
class SPCallImpl : public ACallImpl {
public:
    static const char* const kKind;
    explicit SPCallImpl(const SPP::CallInfo& info);

    bool sync(const SPP::CallInfo& info);
    // Compares addresses, not characters, so an equal text stored elsewhere does not match. A true
    // result makes a static_cast to SPCallImpl valid; null gives false.
    static bool IsInstance(const ACallImpl* impl) { return impl && impl->kind == kKind; }

    void accept(NetClient* client, bool ttd, const std::string& destination) override;
    void transferToNumber(NetClient* client, const std::string& number) override;
    void transferToCall(NetClient* client, uint64_t otherCallId) override;
    void setDestination(NetClient* client, const std::string& destination) override;
    void setMasterFlag(NetClient* client, bool master) override;
    void hungup(NetClient* client) override;
    void detach(NetClient* client, bool session) override;
    void drop(NetClient* client) override;
};

// One softphone call as the client and the application see it. Interface thread.
class ACall : public RefObj {
public:
    enum Flags : uint32_t {
        Confirmed = 0x1,
        Dropped = 0x2,
        Master = 0x4,
        Slave = 0x8,
        Transfer = 0x10,
        HungupPending = 0x40,
        ChangePosted = 0x100,
    };

    ACall(NetClient* client, ACallImpl* impl);
    ~ACall() override;

    bool sync(const SPP::CallInfo& info);
    void postCallChanged();
    void accept2(bool ttd, const std::string& destination);
    void moveToMeeting(const std::string& number, const std::string& code);
    void makeMaster();
    void setTransferCallId(uint64_t callId);
    ACall* selectNewMaster();
    static void doHungup(NetClient* client, ACall* call, bool local);
    void hungup(bool local);
    ACall* detach(bool withSlaves, bool session);
    ACall* drop(bool withSlaves);
    std::string voipSBC();
    std::string voipHostDID();

    // True when at least one bit of the argument is set: with flags 0x9 (Confirmed and Slave),
    // has(Master | Slave) tests 0x9 & 0xC = 0x8 and is true. Testing for both needs two calls.
    bool has(uint32_t flag) const { return (flags & flag) != 0; }
    void set(uint32_t flag) { flags |= flag; }
    void clear(uint32_t flag) { flags &= ~flag; }
    ACallImpl* impl() const { return m_impl; }
    // Read from the implementation each time, so a changed impl id shows here at once, while an
    // entry of the client's id map stays under its old key until it is moved.
    uint64_t id() const { return m_impl->id; }
    // The call stores no AClient pointer. Its NetClient answers null once the client is destroyed,
    // so a call that outlives the client needs a check here.
    AClient* client() const;
    NetClient* netClient() const { return m_client.get(); }

    // There is one pair of links, so a call must leave the pending list before it joins the active
    // one.
    ACall* prev = nullptr;
    ACall* next = nullptr;
    uint32_t flags = 0;
    uint32_t created = 0;  // second of the library clock
    // Kept as ids, not pointers, so a call that has ended leaves nothing dangling in the others.
    uint64_t masterId = 0;
    uint64_t transferCallId = 0;

private:
    RefObj::Ptr<NetClient> m_client;
    // An implementation may override callImplDestroy, and a plain delete would bypass that.
    ACallImpl* m_impl;
};

// The calls of one list, linked through the calls; each holds one reference of the list.
struct CallList {
    // The list has no destructor that gives its references back, so calls still linked when it
    // goes keep them; they have to be unlinked first.
    ACall* first = nullptr;
    ACall* last = nullptr;

    void append(ACall* call);
    // The list's reference may be the last one, so code that goes on using the call needs a
    // reference of its own.
    void unlink(ACall* call);
    bool contains(const ACall* call) const;
};

// The softphone client on the interface thread: connection state, reconnection, calls and lookups. The
// application overrides the notifications and io_postUICall.
class AClient {
public:
    using State = ClientState;

    explicit AClient(boost::asio::io_context& io);
    AClient(const AClient&) = delete;
    AClient& operator=(const AClient&) = delete;
    virtual ~AClient();

    virtual AHistory* createHistory(NetClient* client);
    virtual ACall* createCall(ACallImpl* impl);
    // Overriding just one createCall in a subclass hides the other from calls made through that
    // subclass, unless a using-declaration brings it back.
    virtual ACall* createCall(const SPP::CallInfo& info);
    virtual AChatList* createChatList(NetClient* client);
    // The new state comes first; both parameters have the same type, so swapped arguments would
    // still compile.
    virtual void onStateChanged(State /*newState*/, State /*oldState*/) {}
    virtual void onError(int /*type*/, int /*code*/, const std::string& /*text*/) {}
    virtual void onNumberReady(const std::string& /*text*/) {}
    virtual void onConnectionApproved() {}
    // Unlike the empty hooks, this one has a base implementation, which an override replaces
    // unless it calls it.
    virtual void onByeReseived(const std::string& reason);
    virtual void onBlocked(const std::string& /*reason*/) {}
    virtual void onSubscriptionChanged() {}
    virtual void onDeviceUpdated(const DeviceInfo& device);
    virtual void onNewCall(ACall* /*call*/) {}
    virtual void onCallChanged(ACall* /*call*/) {}
    virtual void onCallFinished(ACall* /*call*/, const std::string& /*reason*/) {}
    virtual void onNumberLookupCompleted(const std::string& /*request*/, const std::string& /*response*/,
                                         const std::string& /*status*/) {}
    virtual void onNumberLookupCompletedEx(const LookupResponse& response);
    // Any thread: queue fn to run later on the interface thread, in the order of the calls.
    virtual void io_postUICall(std::function<void()> fn) = 0;
    // Shares the queue of io_postUICall by default, so work posted from either thread keeps one
    // order; an override with another queue gives that up.
    virtual void ui_postUICall(std::function<void()> fn) { io_postUICall(std::move(fn)); }

    // Separate from the constructor, where virtual calls would not yet reach the application's
    // overrides.
    void init();
    void destroy();
    void connect(const ConnectInfo& info, bool autoReconnect);
    void disconnect();
    ACall* startCall(const StartCallRequest& request);
    ACall* findCall(uint64_t id) const;
    void requestNumberLookup(const LookupRequest& request);
    void requestNumberLookup(const std::string& number, const std::string& status);

    // Handlers of the service's events.
    void setState(State state);
    void onWelcome(const SPP::WelcomeCmd& welcome);
    void onACKReceived() {}
    void onReadyReceived(const std::string& text);
    void onCall(const SPP::CallInfo& info);
    void askDisconnect(uint64_t callId);
    void onRefer(const std::string& url);
    void onBye(const std::string& reason);
    void onServerLost();
    void onNumberLookupResponse(const SPP::LookupResponse& response);

    // For the calls.
    void abortPendingCall(ACall* call);
    void onUnconfirmedCallDroped(ACall* call);

    // The values rise from Disconnected (0) to Ready (4), so state() >= Connected holds for
    // Connected (3) and Ready (4).
    State state() const { return m_state; }
    const std::string& ownNumber() const { return m_ownNumber; }
    const std::string& sid() const { return m_sid; }
    const std::string& sbc() const { return m_sbc; }
    const std::string& confDID() const { return m_confDID; }
    bool active() const { return m_active; }
    bool historyAutoLoad() const { return m_historyAutoLoad; }
    AHistory* history() const { return m_history; }
    AChatList* chatList() const { return m_chatList; }
    NetClient* netClient() const { return m_net.get(); }
    // The list is const but its calls are not. A loop that may unlink a call has to read next
    // beforehand.
    const CallList& activeCalls() const { return m_active_calls; }
    const CallList& pendingCalls() const { return m_pending; }
    const ConnectInfo& connectInfo() const { return m_info; }
    uint32_t reconnectAttempts() const { return m_reconnectAttempts; }
    // The pointer is tested first because there may be no timer yet; running() reads an atomic, so
    // the io thread may change it meanwhile.
    bool reconnectTimerRunning() const { return m_reconnectTimer && m_reconnectTimer->running(); }
    // The delay of the back-off step n at the clock value nowMs: the base plus 0 to 9 %.
    static uint32_t reconnectDelay(uint32_t attempt, uint64_t nowMs);

private:
    bool onReconnectTimer();
    void onConnetionLost();
    void tryStartPendingCall(const SPP::CallInfo& info);
    void onCallImplFinished(ACallImpl* impl, const std::string& reason);
    uint64_t findMasterCallIdFor(const std::string& destination) const;
    void classify(ACall* call, bool serviceSaysMaster);
    void postConnect();
    void postDrop(uint64_t id);

    // Calls, timers, history and chats hold references too, so releasing this one need not end the
    // network client.
    RefObj::Ptr<NetClient> m_net;
    AHistory* m_history = nullptr;
    AChatList* m_chatList = nullptr;
    State m_state = Disconnected;
    std::string m_ownNumber;
    std::string m_sid;
    std::string m_sbc;
    std::string m_confDID;
    bool m_active = false;
    bool m_readyNotified = false;
    bool m_readyReceived = false;
    bool m_autoReconnect = false;
    RefObj::Ptr<UICallTimer> m_reconnectTimer;
    uint32_t m_reconnectAttempts = 0;
    CallList m_active_calls;
    // These pointers hold no reference; the one that counts belongs to the list. An entry must go
    // when its call leaves the list, or a lookup could return a freed call.
    std::map<uint64_t, ACall*> m_byId;
    CallList m_pending;
    std::set<uint64_t> m_ignored;
    ConnectInfo m_info;
    bool m_referPending = false;
    // Fixed for the life of the client. AHistory receives it in onClientReady and has its own
    // switches for calls, voice mails and recordings.
    const bool m_historyAutoLoad = true;
};

}  // namespace SPC
