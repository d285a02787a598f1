/*
 * Runs the client's session on the interface thread: it connects and reconnects, tracks calls, and
 * passes server events on to history, chats and the on... hooks. A call started here waits in
 * m_pending without an id until a CallStatusNew record matches its remote number; it then moves to
 * m_active_calls and m_byId, which have to change together. Losing the connection strips calls of
 * Confirmed, and those the server has not reported again by the time it is ready are finished as
 * lost. Commands leave through NetClient::post with copied data. After destroy there is no m_net,
 * which is why so many places test it.
 */
#include "cvn_radivo/SPC/Client.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_radivo/SPC/Chats.h"
#include "cvn_radivo/SPC/History.h"
#include "cvn_radivo/SPC/Timing.h"

namespace SPC {

// onRefer passes the current URL first and the offered one second; true makes it keep the current
// URL.
bool refusesDowngrade(const std::string& from, const std::string& to);

namespace {

// In seconds and compared with a strict greater-than: a pending call aged 19 is restarted, one
// aged 20 is finished as lost.
constexpr uint32_t kPendingCallMaxAge = 19;

// Uses the same clock and division as ACall::created, so the difference of the two is an age in
// seconds.
uint32_t nowSec() { return uint32_t(Timing::nowMs() / 1000); }

bool isConference(DestinationType type) { return type == DT_MEETING || type == DT_GCCONF; }

// Built from the fields stored on the call, so the first send in startCall and a restart in
// onReadyReceived describe the call the same way.
SPP::StartCall startCallOf(const ACall* call) {
    SPP::StartCall start;
    start.phone = call->impl()->local;
    start.to = call->impl()->remote;
    start.destination = call->impl()->destination.text();
    start.intent = call->impl()->intent == 2 ? SPP::IntentMeet : SPP::IntentCall;
    return start;
}

}  // namespace

AClient::AClient(boost::asio::io_context& io) : m_net(new NetClient(io, this)) {
    LOGF(Log::MA1, "SPC::AClient[%p]::AClient()", static_cast<void*>(this));
    m_reconnectTimer = RefObj::Ptr<UICallTimer>(new UICallTimer(
        m_net.get(), [this] { return onReconnectTimer(); }, true));
}

AClient::~AClient() {
    LOGF(Log::MA1, "SPC::AClient[%p]::~AClient()", static_cast<void*>(this));
    // Comes first, so the timer is stopped and the network client let go before the objects they
    // report to are taken apart.
    destroy();
    if (m_history) {
        AHistory* history = m_history;
        // The member is cleared before the object is destroyed, so code reached during its
        // destruction does not find it through the client.
        m_history = nullptr;
        history->destroyHistory();
    }
    if (m_chatList) {
        AChatList* chats = m_chatList;
        m_chatList = nullptr;
        chats->destroyChatList();
    }
    // The list a call is in holds one reference to it, given back here without onCallFinished.
    // m_byId holds plain pointers and is just cleared.
    for (CallList* list : {&m_active_calls, &m_pending}) {
        while (ACall* call = list->first) {
            list->unlink(call);
            call->releaseRef();
        }
    }
    m_byId.clear();
}

AHistory* AClient::createHistory(NetClient* client) { return new AHistory(client); }

ACall* AClient::createCall(ACallImpl* impl) { return new ACall(m_net.get(), impl); }

ACall* AClient::createCall(const SPP::CallInfo& info) { return createCall(new SPCallImpl(info)); }

AChatList* AClient::createChatList(NetClient* client) { return new AChatList(client); }

void AClient::onByeReseived(const std::string& reason) {
    LOGF(Log::FLT, "SPC:: receive bye from server [%s]", reason.c_str());
}

void AClient::onDeviceUpdated(const DeviceInfo& device) {
    LOGF(Log::DBG, "SPC:: device updated, app id [%s], app UID [%s]", device.appId.c_str(), device.appUID.c_str());
}

void AClient::onNumberLookupCompletedEx(const LookupResponse& response) {
    onNumberLookupCompleted(response.request, response.response, response.status);
}

// Creates only what is missing, so it can be repeated. connect does the same for a client on which
// it was not called.
void AClient::init() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_history) m_history = createHistory(m_net.get());
    if (!m_chatList) m_chatList = createChatList(m_net.get());
}

// Can run more than once, as the destructor calls it again. Afterwards connect returns at once and
// commands are not sent.
void AClient::destroy() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_reconnectTimer) m_reconnectTimer->stop();
    m_active = false;
    if (m_net) {
        m_net->ui_destroy();
        m_net = nullptr;
    }
}

void AClient::postConnect() {
    if (!m_net) return;
    // The lambda works on a copy, because connect or onRefer may change m_info while the io thread
    // still reads.
    const ConnectInfo info = m_info;
    m_net->post([info](NetClient& nc) { nc.io_connect(info); });
}

void AClient::postDrop(uint64_t id) {
    if (!m_net) return;
    const SPP::DropCall drop{id, m_ownNumber};
    m_net->post([drop](NetClient& nc) { nc.io_dropCall(drop); });
}

void AClient::connect(const ConnectInfo& info, bool autoReconnect) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_net) return;
    if (!m_history) {
        m_history = createHistory(m_net.get());
        m_chatList = createChatList(m_net.get());
    }
    // A timer left from an earlier loss would otherwise start a second connection attempt.
    m_reconnectTimer->stop();
    m_active = true;
    // Reset so that the steps done once per session, in setState and onReadyReceived, run again
    // for the new connection.
    m_readyNotified = false;
    m_referPending = false;
    m_readyReceived = false;
    m_autoReconnect = autoReconnect;
    // The "*" is a marker and not a number, so it is kept as it is.
    m_ownNumber = info.phone == "*" ? info.phone : normalizePhoneNumber(info.phone);
    m_info = info;
    postConnect();
}

void AClient::disconnect() {
    CVN_DCHECK_MAIN_THREAD();
    // Read before the next line clears m_readyNotified. The chats are told here only if this
    // session had reached Ready.
    if (m_readyNotified && m_chatList) m_chatList->onClientDisconnected();
    m_active = m_readyNotified = m_referPending = m_readyReceived = m_autoReconnect = false;
    if (m_reconnectTimer) m_reconnectTimer->stop();
    if (m_net) m_net->post([](NetClient& nc) { nc.io_disconnect(); });
}

void AClient::setState(State state) {
    CVN_DCHECK_MAIN_THREAD();
    if (state == m_state) return;
    // onRefer closed the connection in order to move, so this Disconnected becomes a new connect
    // with the stored URL and is reported as Reconnecting. After disconnect() m_active is false
    // and the state passes through unchanged.
    if (m_referPending && m_active && state == Disconnected) {
        m_referPending = false;
        LOGF(Log::DBG, "SPC: start new connection for apply refer command");
        postConnect();
        state = Reconnecting;
        // The state was just replaced, so the test for no change has to be repeated.
        if (state == m_state) return;
    }
    const State old = m_state;
    m_state = state;
    LOGF(Log::DBG, "SPC::AClient[%p] state changed from %i to %i", static_cast<void*>(this), int(old), int(state));
    onStateChanged(state, old);
    // Tests m_state instead of the argument, as onStateChanged may itself have led to another
    // state.
    if (m_state == Disconnected) {
        onConnetionLost();
    } else if (m_state == Ready) {
        if (!m_readyNotified) {
            m_readyNotified = true;
            if (m_history) m_history->onClientReady(m_historyAutoLoad);
        }
        // Reaching Ready is what brings the reconnect delay back to its shortest step; starting a
        // connection does not.
        m_reconnectAttempts = 0;
    }
}

// Active calls are kept, since the server may still have them after a reconnect. Without
// Confirmed, onReadyReceived can tell which ones it did not report again.
void AClient::onConnetionLost() {
    for (ACall* call = m_active_calls.first; call;) {
        ACall* next = call->next;
        if (call->has(ACall::Confirmed)) {
            LOGF(Log::INF, "SPC::AClient[%p] mark call %p %llu as not confirmed", static_cast<void*>(this),
                 static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
            // Must precede the next line: for a call that is still Confirmed,
            // onUnconfirmedCallDroped would only send another drop. That function can also release
            // the call, hence the saved next.
            call->clear(ACall::Confirmed);
            if (call->has(ACall::Dropped)) onUnconfirmedCallDroped(call);
        }
        call = next;
    }
    m_readyNotified = false;
    m_readyReceived = false;
    if (m_history) m_history->onClientDisconnected();
    if (m_chatList) m_chatList->onClientDisconnected();
}

// Grows from 1500 ms through 5000 ms steps, reaches 30000 at attempt 6 and stays there. The clock
// adds 0 to 9 percent so that clients do not all return at the same moment: attempt 3 with m % 10
// equal to 7 gives 15000 + 1050 = 16050 ms.
uint32_t AClient::reconnectDelay(uint32_t attempt, uint64_t nowMs) {
    uint32_t base;
    if (attempt == 0)
        base = 1500;
    else if (attempt * 5 < 31)
        base = attempt * 5000;
    else
        base = 30000;
    const uint32_t m = uint32_t(nowMs & 0xFFFFFFFFu);
    return base + base * (m % 10) / 100;
}

void AClient::onServerLost() {
    CVN_DCHECK_MAIN_THREAD();
    // Cleared first, so setState does not mistake this loss for the disconnect that onRefer asked
    // for.
    m_referPending = false;
    if (m_autoReconnect) {
        // A repeated report of the loss must neither restart the running timer nor raise the
        // attempt count.
        if (m_state == Reconnecting && reconnectTimerRunning()) {
            LOGF(Log::DBG, "SPC:: ignore server lost, already in reconnect state");
            return;
        }
        // setState calls this only for Disconnected, so the way to Reconnecting has to do it
        // directly.
        onConnetionLost();
        setState(Reconnecting);
        const uint32_t delay = reconnectDelay(m_reconnectAttempts, Timing::nowMs());
        ++m_reconnectAttempts;
        LOGF(Log::INF, "SPC:: reconnect in %u ms", delay);
        m_reconnectTimer->start(Timing::scaled(delay));
        return;
    }
    // Without automatic reconnect the session ends here; setState(Disconnected) runs
    // onConnetionLost itself.
    m_active = false;
    setState(Disconnected);
    if (m_net) m_net->post([](NetClient& nc) { nc.io_disconnect(); });
}

bool AClient::onReconnectTimer() {
    LOGF(Log::DBG, "AClient::onReconnectTimer() ...");
    // Does nothing if the session was ended while the timer was pending.
    if (m_active) postConnect();
    return false;
}

// The sbc and confDID kept here are the session-wide values ACallImpl uses to build its addresses
// when the call has none of its own.
void AClient::onWelcome(const SPP::WelcomeCmd& welcome) {
    CVN_DCHECK_MAIN_THREAD();
    m_sid = welcome.sid;
    m_sbc = welcome.sbc;
    m_confDID = welcome.confDID;
    LOGF(Log::DBG, "SPC::AClient[%p] configure session sid: %s, sbc: %s, conf_did: %s", static_cast<void*>(this),
         m_sid.c_str(), m_sbc.c_str(), m_confDID.c_str());
}

// The first part runs once per session, the two checks below on each call. The server's records
// for live calls have to be handled before this, because an active call that is still unconfirmed
// is taken as gone.
void AClient::onReadyReceived(const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_readyReceived) {
        m_readyReceived = true;
        onNumberReady(text);
        if (m_chatList) m_chatList->onClientReady();
    }
    LOGF(Log::DBG, "SPC::AClient[%p] verify pending calls list ...", static_cast<void*>(this));
    const uint32_t now = nowSec();
    for (ACall* call = m_pending.first; call;) {
        ACall* next = call->next;
        const uint32_t age = now - call->created;
        if (call->has(ACall::Dropped) || age > kPendingCallMaxAge) {
            LOGF(Log::INF, "SPC::AClient[%p] drop pending call %p with age %u (droped: %i)", static_cast<void*>(this),
                 static_cast<void*>(call), age, int(call->has(ACall::Dropped)));
            // Unlinked before the callback and released after it, since onCallFinished still uses
            // the call.
            m_pending.unlink(call);
            onCallFinished(call, "lost");
            call->releaseRef();
        } else {
            LOGF(Log::INF, "SPC::AClient[%p] restart outgoing call %p", static_cast<void*>(this),
                 static_cast<void*>(call));
            const SPP::StartCall start = startCallOf(call);
            // The call stays in m_pending; it leaves when the server answers with a new call for
            // its remote number.
            if (m_net) m_net->post([start](NetClient& nc) { nc.io_startCall(start); });
        }
        call = next;
    }
    LOGF(Log::DBG, "SPC::AClient[%p] verify active calls list ...", static_cast<void*>(this));
    for (ACall* call = m_active_calls.first; call;) {
        ACall* next = call->next;
        // Calls reported again since the loss got the flag back in ACall::sync, so the rest no
        // longer exist on the server.
        if (!call->has(ACall::Confirmed)) {
            LOGF(Log::WRN, "SPC::AClient[%p] found unconfirmed server call %p %llu", static_cast<void*>(this),
                 static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
            m_active_calls.unlink(call);
            m_byId.erase(call->id());
            onCallFinished(call, "lost");
            call->releaseRef();
        }
        call = next;
    }
}

// The server's word decides first. Otherwise a conference call becomes the slave of an active
// master with the same destination text, or the master if there is none. With two calls to
// "gcconf:55", call 10 finds no master and gets Master, then call 11 gets Slave with masterId 10.
// Other calls get neither flag.
void AClient::classify(ACall* call, bool serviceSaysMaster) {
    if (serviceSaysMaster) {
        call->set(ACall::Master);
        return;
    }
    if (!isConference(call->impl()->destination.type())) return;
    const uint64_t master = findMasterCallIdFor(call->impl()->destination.text());
    if (master != 0) {
        call->set(ACall::Slave);
        call->masterId = master;
    } else {
        LOGF(Log::DBG, "SPC::AClient[%p] mark call %016llX as virtual master", static_cast<void*>(this),
             static_cast<unsigned long long>(call->id()));
        // Set only locally; unlike makeMaster, nothing is sent to the server.
        call->set(ACall::Master);
    }
}

// A new status answers a call started here. A known id is updated or finished, and an unknown one
// becomes a new call unless it is already finished or on the ignore list.
void AClient::onCall(const SPP::CallInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    if (info.status == SPP::CallStatusNew) {
        tryStartPendingCall(info);
        return;
    }
    auto it = m_byId.find(info.id);
    if (it != m_byId.end()) {
        ACall* call = it->second;
        if (info.status == SPP::CallStatusFinished) {
            onCallImplFinished(call->impl(), info.reason);
            return;
        }
        // Taken before sync, so that a call is classified only when it moves into a conference,
        // not on each later update.
        const DestinationType before = call->impl()->destination.type();
        if (!call->sync(info)) {
            LOGF(Log::EVT, "SPC::AClient[%p] call %llu unchanged", static_cast<void*>(this),
                 static_cast<unsigned long long>(info.id));
            return;
        }
        if (isConference(call->impl()->destination.type()) && !isConference(before)) classify(call, info.master);
        onCallChanged(call);
        return;
    }
    if (info.status == SPP::CallStatusFinished) {
        LOGF(Log::WRN, "SPC::AClient[%p] not found finished call %llu", static_cast<void*>(this),
             static_cast<unsigned long long>(info.id));
        // The call is over, so its id no longer needs to be remembered.
        m_ignored.erase(info.id);
        return;
    }
    // Records for a call dropped in tryStartPendingCall may arrive before the drop takes effect
    // and would otherwise show up as a new call.
    if (m_ignored.count(info.id)) {
        LOGF(Log::PNC, "SPC::AClient[%p] ignore call %llu", static_cast<void*>(this),
             static_cast<unsigned long long>(info.id));
        return;
    }
    ACall* call = createCall(info);
    call->set(ACall::Confirmed);
    classify(call, info.master);
    // List and map are filled before onNewCall, so the hook can already find the call by id.
    m_active_calls.append(call);
    m_byId[call->id()] = call;
    onNewCall(call);
}

// Matches by the exact remote text, in the order the calls were started: with two pending calls to
// one number, the older takes the first record.
void AClient::tryStartPendingCall(const SPP::CallInfo& info) {
    ACall* call = m_pending.first;
    while (call && call->impl()->remote != info.remote) call = call->next;
    if (!call) {
        LOGF(Log::FLT, "Pending call for phone [%s] not found, drop it", info.remote.c_str());
        // The server has started a call nobody here waits for, so it is ended and its later
        // records are ignored.
        postDrop(info.id);
        m_ignored.insert(info.id);
        return;
    }
    m_pending.unlink(call);
    m_active_calls.append(call);
    // Uses info.id because the call's own id is still 0 until the sync on the next line.
    m_byId[info.id] = call;
    call->sync(info);
    if (call->has(ACall::Transfer)) {
        auto it = m_byId.find(call->transferCallId);
        if (it != m_byId.end()) {
            LOGF(Log::INF, "SPC:: In transfer call %p %016llX started for original call %016llX",
                 static_cast<void*>(call), static_cast<unsigned long long>(call->id()),
                 static_cast<unsigned long long>(call->transferCallId));
            // The new call has named the original since startCall, but had no id to be named by.
            // Now the original can point back to it.
            it->second->setTransferCallId(call->id());
            onCallChanged(it->second);
        } else {
            LOGF(Log::FLT,
                 "SPC:: In transfer call %p started, but related call %016llX not found, remove transfer flag ...",
                 static_cast<void*>(call), static_cast<unsigned long long>(call->transferCallId));
            call->clear(ACall::Transfer);
            call->transferCallId = 0;
        }
    }
    onCallChanged(call);
}

// A call with an id is looked up in m_byId, one without by its impl pointer in m_pending. In both
// cases the list's reference is released last, after the hooks have run.
void AClient::onCallImplFinished(ACallImpl* impl, const std::string& reason) {
    if (impl->id != 0) {
        auto it = m_byId.find(impl->id);
        if (it == m_byId.end()) {
            LOGF(Log::PNC, "SPC:: call impl with id %llu not found", static_cast<unsigned long long>(impl->id));
            return;
        }
        ACall* call = it->second;
        m_active_calls.unlink(call);
        m_byId.erase(it);
        // Done after unlinking, so the finished call is no longer in the list that is walked. Its
        // id is still needed to recognise its slaves.
        if (call->has(ACall::Master)) call->selectNewMaster();
        onCallFinished(call, reason);
        // When one side of a transfer ends for another reason, the surviving call must not go on
        // pointing at it. After a completed transfer the link is left alone.
        if (call->has(ACall::Transfer) && reason != "detached:transfered") {
            auto other = m_byId.find(call->transferCallId);
            if (other != m_byId.end()) {
                LOGF(Log::INF, "SPC:: transfer call %016llX finished, remove transfer flag for %016llX",
                     static_cast<unsigned long long>(call->id()), static_cast<unsigned long long>(other->first));
                other->second->clear(ACall::Transfer);
                other->second->transferCallId = 0;
                onCallChanged(other->second);
            } else {
                LOGF(Log::WRN, "SPC:: transfer call %016llX not found for finished call %016llX",
                     static_cast<unsigned long long>(call->transferCallId),
                     static_cast<unsigned long long>(call->id()));
            }
        }
        call->releaseRef();
        return;
    }
    ACall* call = m_pending.first;
    while (call && call->impl() != impl) call = call->next;
    if (!call) {
        LOGF(Log::PNC, "SPC:: Call for zero call impl %p not found", static_cast<void*>(impl));
        return;
    }
    m_pending.unlink(call);
    onCallFinished(call, reason);
    call->releaseRef();
}

// Compares the whole destination text, type name included. Returns 0 when no active master
// matches, which callers read as none.
uint64_t AClient::findMasterCallIdFor(const std::string& destination) const {
    for (ACall* call = m_active_calls.first; call; call = call->next)
        if (call->has(ACall::Master) && call->impl()->destination.text() == destination) return call->id();
    return 0;
}

// Has three outcomes: nothing for a call not connected here, a confirmation if a hangup from here
// was already under way, and otherwise a hangup now.
void AClient::askDisconnect(uint64_t callId) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_byId.find(callId);
    if (it == m_byId.end()) {
        LOGF(Log::DBG, "SPC:: call %016llX not found for disconnect", static_cast<unsigned long long>(callId));
        return;
    }
    ACall* call = it->second;
    if (!call->impl()->connectedHere) {
        LOGF(Log::DBG, "SPC:: call %016llX already disconnected", static_cast<unsigned long long>(callId));
        return;
    }
    // The request answers our own hangup, so it only completes the local state and sends no second
    // command.
    if (call->has(ACall::HungupPending)) {
        LOGF(Log::EVT, "SPC::ACall[%p] %016llX hungup confirmed", static_cast<void*>(call),
             static_cast<unsigned long long>(callId));
        call->impl()->connectedHere = false;
        call->clear(ACall::HungupPending);
        onCallChanged(call);
        return;
    }
    LOGF(Log::EVT, "SPC::ACall[%p] %016llX receive ask disconnect, hungup now", static_cast<void*>(call),
         static_cast<unsigned long long>(callId));
    call->hungup(true);
}

void AClient::onRefer(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state != Ready) {
        LOGF(Log::WRN, "SPC:: ignore refer in state %i", int(m_state));
        return;
    }
    // Following the refer means closing the connection, so it is declined while a call is active
    // or pending.
    if (m_active_calls.first || m_pending.first) {
        LOGF(Log::WRN, "SPC:: ignore refer with active calls");
        return;
    }
    if (!url.empty()) {
        if (refusesDowngrade(m_info.url, url)) {
            LOGF(Log::WRN, "SPC:: ignore refer to [%s] without TLS", url.c_str());
            return;
        }
        LOGF(Log::INF, "SPC:: process refer to new URL [%s]", url.c_str());
        // Stored in m_info, so later automatic reconnects go to the new URL too.
        m_info.url = url;
    } else {
        LOGF(Log::INF, "SPC:: process refer to same URL [%s]", m_info.url.c_str());
    }
    // Set before the disconnect is posted, because setState looks for it when Disconnected
    // arrives.
    m_referPending = true;
    if (m_net) m_net->post([](NetClient& nc) { nc.io_disconnect(); });
}

void AClient::onBye(const std::string& reason) {
    CVN_DCHECK_MAIN_THREAD();
    Utils::EString rest(reason);
    // Cuts the prefix off: "blocked:limit" leaves "limit" for onBlocked, while onByeReseived later
    // gets the full text.
    if (rest.lcut("blocked:")) {
        const std::string why = rest.toString();
        LOGF(Log::FLT, "SPC::AClient[%p] client blocked with reason [%.*s]", static_cast<void*>(this), int(why.size()),
             why.data());
        // Has to be cleared before onServerLost below, which then disconnects instead of starting
        // the reconnect timer.
        m_autoReconnect = false;
        onBlocked(why);
    }
    onServerLost();
    onByeReseived(reason);
}

void AClient::abortPendingCall(ACall* call) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::DBG, "SPC:: abort pending call %p", static_cast<void*>(call));
    // The list's reference is not released here. ACall::doHungup, which calls this, gives it back
    // in its queued task.
    m_pending.unlink(call);
}

void AClient::onUnconfirmedCallDroped(ACall* call) {
    CVN_DCHECK_MAIN_THREAD();
    // The server reported the call between the drop and this task, so it is left to end the usual
    // way, with a finished record.
    if (call->has(ACall::Confirmed)) {
        LOGF(Log::WRN, "SPC::AClient[%p] call %p %llu become confirmed, just send DROP command",
             static_cast<void*>(this), static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
        postDrop(call->id());
        return;
    }
    if (call->id() != 0) {
        // The call may have been finished by another path before the queued task ran; going on
        // would release the list's reference twice.
        if (!m_active_calls.contains(call)) {
            LOGF(Log::PNC, "SPC::AClient[%p] unconfirmed call %p %llu not found for DROP", static_cast<void*>(this),
                 static_cast<void*>(call), static_cast<unsigned long long>(call->id()));
            return;
        }
        m_active_calls.unlink(call);
        m_byId.erase(call->id());
    } else {
        if (!m_pending.contains(call)) {
            LOGF(Log::PNC, "SPC::AClient[%p] unconfirmed pending call %p not found for DROP", static_cast<void*>(this),
                 static_cast<void*>(call));
            return;
        }
        m_pending.unlink(call);
    }
    onCallFinished(call, "canceled");
    call->releaseRef();
}

// Returns a call that is owned by m_pending and has no id yet. It is sent at once when the number
// is ready and otherwise waits for onReadyReceived.
ACall* AClient::startCall(const StartCallRequest& request) {
    CVN_DCHECK_MAIN_THREAD();
    std::string destination = dt2str(request.destinationType).str().toString() + ":" + request.destinationTarget;
    ACall* master = nullptr;
    if (request.masterCallId != 0) {
        auto it = m_byId.find(request.masterCallId);
        if (it != m_byId.end()) {
            master = it->second;
            if (!master->has(ACall::Master)) master->makeMaster();
            // Read after makeMaster, which may have moved the master to a gcconf destination; the
            // new call has to carry the same text to join it. An unknown master id leaves the
            // requested destination in place.
            destination = master->impl()->destination.text();
        } else {
            LOGF(Log::PNC, "SPC:: master call %llu not found for new call",
                 static_cast<unsigned long long>(request.masterCallId));
        }
    }
    SPP::CallInfo info;
    info.dir = SPP::DirOut;
    info.status = SPP::CallStatusNew;
    info.intent = request.intent == 2 ? SPP::IntentMeet : SPP::IntentCall;
    info.local = request.local.empty() ? m_ownNumber : request.local;
    // A zero UID in the request falls back to the subscription id, parsed as a number.
    info.localUID = request.localUID != 0 ? request.localUID : Utils::EString(m_info.subscriptionId).parseU64();
    info.remote = request.remote;
    info.destination = destination;
    info.remoteName = request.remoteName;
    info.remoteProfile = request.remoteProfile;
    ACall* call = createCall(new SPCallImpl(info));
    m_pending.append(call);
    // Without this askDisconnect would treat the call as already disconnected and not hang it up.
    call->impl()->connectedHere = true;
    if (request.transferCallId != 0) call->setTransferCallId(request.transferCallId);
    if (master) {
        call->masterId = master->id();
        call->set(ACall::Slave);
    }
    if (m_readyReceived) {
        const SPP::StartCall start = startCallOf(call);
        if (m_net) m_net->post([start](NetClient& nc) { nc.io_startCall(start); });
    } else {
        LOGF(Log::WRN, "SPC:: try start call to [%s] but local number not yet ready, delay start",
             request.remote.c_str());
    }
    return call;
}

// Pending calls are not in the map, so only calls that have received a server id are found.
ACall* AClient::findCall(uint64_t id) const {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

void AClient::requestNumberLookup(const LookupRequest& request) {
    CVN_DCHECK_MAIN_THREAD();
    // Gives "user:id:7" when an id is present, even if a number is too, and "user:pn:" plus the
    // number otherwise. onNumberLookupResponse sorts the answers by this prefix.
    const std::string requestId = "user:" + (request.id.empty() ? "pn:" + request.number : "id:" + request.id);
    if (m_net) m_net->post([requestId, request](NetClient& nc) { nc.io_requestNumberLookup(requestId, request); });
}

void AClient::requestNumberLookup(const std::string& number, const std::string& status) {
    CVN_DCHECK_MAIN_THREAD();
    LookupRequest request;
    request.number = number;
    request.status = status;
    requestNumberLookup(request);
}

void AClient::onNumberLookupResponse(const SPP::LookupResponse& response) {
    CVN_DCHECK_MAIN_THREAD();
    Utils::EString id(response.id);
    if (id.lcut("user:")) {
        LookupResponse out;
        // Only a lookup made by id returns one; after a lookup by number the id stays empty.
        if (id.lcut("id:")) out.id = id.toString();
        out.request = response.request;
        out.response = response.response;
        out.inCountry = response.inCountry;
        out.callPrice = response.callPrice;
        out.smsPrice = response.smsPrice;
        out.name = response.name;
        out.profile = response.profile;
        out.status = response.status;
        onNumberLookupCompletedEx(out);
        return;
    }
    // Answers the lookup sent by the AChat constructor. The title notice is raised only if the
    // display text really changed.
    if (id.lcut("chat:")) {
        if (!m_chatList) return;
        if (AChat* chat = m_chatList->findChat(response.response)) {
            if (chat->updateFormattedNumber(response.response)) chat->onTitleChanged();
        } else {
            LOGF(Log::PNC, "SPC chat not found for formated number [%s]", response.response.c_str());
        }
        return;
    }
    LOGF(Log::PNC, "SPC: unknown number lookup request id [%s]", response.id.c_str());
}

}  // namespace SPC
