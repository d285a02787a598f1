/*
 * Carries work between the main thread, where AClient is called, and the io thread, where the
 * connector is used. Requests come in through post, run as io_ methods and leave as frames through
 * io_write; events go the other way through toUI, or through toHistoryUI for call records, which
 * are gathered into runs. client() turns null at teardown and is checked on both sides, so late
 * work is dropped. A session goes through io_connect, io_onWelcome and io_onRegistered in that
 * order. Timing adds a replaceable clock, and UITimer waits on the io thread but ticks on the main
 * thread.
 */
#include "cvn_radivo/SPC/NetClient.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_radivo/SPC/Client.h"
#include "cvn_radivo/SPC/History.h"
#include "cvn_radivo/SPC/Timing.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <memory>
#include <mutex>

namespace SPC {

namespace {
Utils::Mutex& timingLock() {
    static Utils::Mutex lock;
    return lock;
}
Timing& timing() REQUIRES(timingLock()) {
    static Timing t;
    return t;
}
}  // namespace

// Copies the function under the lock and calls it after the release, so a replacement clock may
// itself call into Timing without a deadlock. With none set, HRClock answers.
uint64_t Timing::nowMs() {
    std::function<uint64_t()> clock;
    {
        Utils::LockGuard guard(timingLock());
        clock = timing().clock;
    }
    return clock ? clock() : Utils::HRClock::msec64();
}

uint32_t Timing::scaled(uint32_t periodMs) {
    std::function<uint32_t(uint32_t)> period;
    {
        Utils::LockGuard guard(timingLock());
        period = timing().period;
    }
    return period ? period(periodMs) : periodMs;
}

void Timing::setForTesting(Timing t) {
    Utils::LockGuard guard(timingLock());
    timing() = std::move(t);
}

NetClient::NetClient(boost::asio::io_context& io, AClient* client) : m_io(io), m_clientPtr(client), m_connector(this) {
    LOGF(Log::DBG, "SPC::NetClient[%p]::NetClient()", static_cast<void*>(this));
}

NetClient::~NetClient() { LOGF(Log::DBG, "SPC::NetClient[%p]::~NetClient()", static_cast<void*>(this)); }

// asio's post never runs the call inline, even on the io thread. self holds a reference, so the
// object lives until fn has run.
void NetClient::post(std::function<void(NetClient&)> fn) {
    RefObj::Ptr<NetClient> self(this, true);
    boost::asio::post(m_io, [self, fn = std::move(fn)] { fn(*self); });
}

// Drops fn if the client is gone at either check: the one here on the io thread, or the one on the
// main thread, since ui_destroy may have run in between.
void NetClient::toUI(std::function<void(AClient&)> fn) {
    CVN_DCHECK_IO_THREAD(m_io);
    // Records gathered so far must arrive ahead of this call. Should a list end overtake them,
    // AHistory would still hold their ids as unconfirmed and delete the entries.
    io_flushHistory();
    AClient* owner = client();
    if (!owner) return;
    RefObj::Ptr<NetClient> self(this, true);
    owner->io_postUICall([self, fn = std::move(fn)] {
        if (AClient* c = self->client()) fn(*c);
    });
}

// The first record of a turn opens a run and posts the flush, and later ones just join it, so
// fifty records from one read cost one main thread call instead of fifty.
void NetClient::toHistoryUI(const SPP::HistoryItem& record) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) return;
    if (!m_historyRun) {
        m_historyRun = std::make_shared<std::vector<SPP::HistoryItem>>();
        // The rest of this turn (a read holds whole pages) joins the run; it goes over once the turn ends.
        RefObj::Ptr<NetClient> self(this, true);
        boost::asio::post(m_io, [self] { self->io_flushHistory(); });
    }
    m_historyRun->push_back(record);
}

void NetClient::io_flushHistory() {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!m_historyRun) return;
    // The move leaves m_historyRun null, so the next record opens a new run and this one no longer
    // changes while the main thread reads it.
    std::shared_ptr<const std::vector<SPP::HistoryItem>> run = std::move(m_historyRun);
    AClient* owner = client();
    if (!owner) return;
    RefObj::Ptr<NetClient> self(this, true);
    owner->io_postUICall([self, run] {
        // Each record as its own hand-off would: none once the client has gone, even part way through.
        for (const SPP::HistoryItem& record : *run) {
            // Asked again for every record, because a hook run by addItem may itself bring the
            // client down.
            AClient* c = self->client();
            if (!c) return;
            if (AHistory* history = c->history()) history->addItem(record);
        }
    });
}

// The last reference can go on the main thread, for instance with a finished UI call, while the
// connector belongs to the io thread. So the object is deleted in place only when callerMayUse
// allows it.
void NetClient::onLastRefReleased() {
    if (ASIO::Processor::callerMayUse(m_io)) {
        delete this;
        return;
    }
    // Deleted when the posted call runs, or with the context should it never run.
    std::shared_ptr<NetClient> ending(this);
    boost::asio::post(m_io, [ending] {});
}

// Cuts the client off and returns once the io thread can no longer reach it. A handler that read
// client() earlier finishes before io_destroy starts, so its raw pointer holds until then; main
// thread calls still queued find null and do nothing. The wait blocks the main thread, so an io
// handler must never wait for that thread.
void NetClient::ui_destroy() {
    CVN_DCHECK_MAIN_THREAD();
    if (!client()) {
        LOGF(Log::DBG, "SPC::NetClient[%p]::ui_destroy() already destroyed, ignore", static_cast<void*>(this));
        return;
    }
    if (m_io.stopped()) {
        // Nobody runs the io context any more: nothing can call back, and nothing would meet us at the barrier.
        m_clientPtr.store(nullptr);
        m_active = false;
        return;
    }
    LOGF(Log::DBG, "SPC::NetClient[%p]::ui_destroy() ....", static_cast<void*>(this));
    post([](NetClient& self) { self.io_destroy(); });
    m_teardown.arrive_and_wait();
    LOGF(Log::DBG, "SPC::NetClient[%p]::ui_destroy() no more callbacks expected", static_cast<void*>(this));
}

void NetClient::io_destroy() {
    CVN_DCHECK_IO_THREAD(m_io);
    LOGF(Log::DBG, "SPC::NetClient[%p]::io_destroy() ....", static_cast<void*>(this));
    m_clientPtr.store(nullptr);
    m_active = false;
    m_teardown.arrive_and_wait();
    // Closed after the barrier, so the main thread isn't held up by it, and whatever the close
    // reports finds no client.
    m_connector.close();
}

void NetClient::io_connect(const ConnectInfo& info) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) {
        LOGF(Log::PNC, "SPC::NetClient[%p]::io_connect - client destroyed", static_cast<void*>(this));
        return;
    }
    m_active = true;
    // A new connection starts its handshake over: with the flag down, the next welcome sends the
    // device and the phone number again.
    m_welcomed = false;
    m_registered = false;
    // A lone * is kept as it is: normalizePhoneNumber would strip it and leave an empty number,
    // which io_onWelcome doesn't register.
    m_phone = info.phone == "*" ? info.phone : normalizePhoneNumber(info.phone);
    m_device = DeviceInfo{info.appId, info.appUID, info.stdToken, info.voipToken};
    LOGF(Log::DBG, "SPC::NetClient[%p]::io_connect(%s, %s)", static_cast<void*>(this), info.url.c_str(),
         m_phone.c_str());
    m_connector.connect(info);
}

void NetClient::io_disconnect() {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) {
        LOGF(Log::PNC, "SPC::NetClient[%p]::io_disconnect - client destroyed", static_cast<void*>(this));
        return;
    }
    m_active = false;
    m_connector.close();
    io_setState(Disconnected);
}

void NetClient::io_onServerLost() {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) return;
    m_active = false;
    toUI([](AClient& c) { c.onServerLost(); });
}

void NetClient::io_setState(ClientState state) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) {
        LOGF(Log::DBG, "SPC::NetClient[%p] ignore setState for inactive client", static_cast<void*>(this));
        return;
    }
    toUI([state](AClient& c) { c.setState(state); });
}

void NetClient::io_onError(int type, int code, const std::string& text) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) {
        LOGF(Log::DBG, "SPC::NetClient[%p] ignore error %i : %i : [%s] for inactive client", static_cast<void*>(this),
             type, code, text.c_str());
        return;
    }
    toUI([type, code, text](AClient& c) { c.onError(type, code, text); });
}

// The shared way out for requests. write is called before this returns, so callers may capture
// their arguments by reference. All it writes goes out with one flush: three ids in
// io_markOldCalls make three frames and one flush. Without a client the request is dropped without
// a log line.
void NetClient::io_write(const std::function<void(SPP::FrameWriter&)>& write) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) return;
    write(m_connector.writer());
    m_connector.flush();
}

void NetClient::io_loadHistory(uint64_t from, uint32_t limit) {
    io_write([&](SPP::FrameWriter& w) { w.writeHistoryRequest(from, limit); });
}

void NetClient::io_markOldCalls(const std::vector<uint64_t>& ids) {
    io_write([&](SPP::FrameWriter& w) {
        for (uint64_t id : ids) w.writeCHIMarkOld(id);
    });
}

void NetClient::io_deleteCall(uint64_t id) {
    io_write([&](SPP::FrameWriter& w) { w.writeCHIDelete(id); });
}

void NetClient::io_deleteAllCalls(uint64_t mtime) {
    io_write([&](SPP::FrameWriter& w) { w.writeCHIClear(mtime); });
}

void NetClient::io_loadVoiceMails(uint32_t limit) {
    io_write([&](SPP::FrameWriter& w) { w.writeVMailLoad(limit); });
}

void NetClient::io_markOldVMs(const std::vector<std::string>& ids) {
    io_write([&](SPP::FrameWriter& w) {
        for (const std::string& id : ids) w.writeVMMarkOld(id);
    });
}

void NetClient::io_deleteVoiceMail(const std::string& id) {
    io_write([&](SPP::FrameWriter& w) { w.writeVMDelete(id); });
}

void NetClient::io_deleteAllVoiceMails() {
    io_write([](SPP::FrameWriter& w) { w.writeVMDeleteAll(); });
}

void NetClient::io_loadRecordings(uint32_t limit) {
    io_write([&](SPP::FrameWriter& w) { w.writeRecLoad(limit); });
}

void NetClient::io_deleteRecording(const std::string& id) {
    io_write([&](SPP::FrameWriter& w) { w.writeRecDelete(id); });
}

void NetClient::io_deleteAllRecordings() {
    io_write([](SPP::FrameWriter& w) { w.writeRecDeleteAll(); });
}

void NetClient::io_loadRecentChats(uint32_t limit) {
    io_write([&](SPP::FrameWriter& w) { w.writeLoadRecentChats(limit); });
}

void NetClient::io_loadChatHistory(const std::string& remote, uint32_t limit) {
    io_write([&](SPP::FrameWriter& w) { w.writeLoadChatHistory(remote, limit); });
}

void NetClient::io_sendSMS(const std::string& remote, const std::string& text, const std::string& url) {
    io_write([&](SPP::FrameWriter& w) { w.writeSendSMS(remote, text, url); });
}

void NetClient::io_startCall(const SPP::StartCall& call) {
    io_write([&](SPP::FrameWriter& w) { w.writeStartCall(call); });
}

void NetClient::io_acceptCall(const SPP::AcceptCall& call) {
    io_write([&](SPP::FrameWriter& w) { w.writeAcceptCall(call); });
}

void NetClient::io_updateCall(const SPP::UpdateCallInfo& call) {
    io_write([&](SPP::FrameWriter& w) { w.writeUpdateCall(call); });
}

// Both transfers use the same structure: this one names a number and leaves the second call id 0,
// io_completeWarmTransfer gives two call ids and an empty number.
void NetClient::io_blindTransfer(uint64_t callId, const std::string& number) {
    io_write([&](SPP::FrameWriter& w) { w.writeTransfer(SPP::TransferCall{callId, 0, number}); });
}

void NetClient::io_completeWarmTransfer(uint64_t callId, uint64_t otherCallId) {
    io_write([&](SPP::FrameWriter& w) { w.writeTransfer(SPP::TransferCall{callId, otherCallId, std::string()}); });
}

void NetClient::io_hungupCall(uint64_t callId) {
    io_write([&](SPP::FrameWriter& w) { w.writeHungupCall(callId); });
}

void NetClient::io_dropCall(const SPP::DropCall& call) {
    io_write([&](SPP::FrameWriter& w) { w.writeDropCall(call); });
}

void NetClient::io_detachCall(const SPP::DropCall& call, bool sessionMode) {
    io_write([&](SPP::FrameWriter& w) { w.writeDetachCall(call, sessionMode); });
}

// The request is stored before it is sent, so it outlives a lost connection: io_onWelcome sends
// whatever is still unanswered. A second request with the same id replaces the first in the map.
void NetClient::io_requestNumberLookup(const std::string& requestId, const LookupRequest& request) {
    CVN_DCHECK_IO_THREAD(m_io);
    SPP::LookupRequest pending;
    pending.id = requestId;
    pending.request = request.number;
    pending.status = request.status;
    pending.profile = request.profile;
    pending.price = request.price;
    m_pendingLookups[requestId] = pending;
    if (client() && m_active && m_welcomed) io_write([&](SPP::FrameWriter& w) { w.writeNumberLookupRequest(pending); });
}

void NetClient::io_onWelcome(const SPP::WelcomeCmd& welcome) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) return;
    if (!m_welcomed) {
        m_welcomed = true;
        SPP::FrameWriter& w = m_connector.writer();
        if (!m_device.appId.empty() && !m_device.appUID.empty())
            w.writeDevice(SPP::DeviceInfo{m_device.appId, m_device.appUID, m_device.stdToken, m_device.voipToken});
        if (!m_phone.empty()) {
            w.writeRegister(m_phone);
        } else {
            LOGF(Log::INF, "SPC:: don't register empty phone number");
            // With nothing to register, Ready can't wait for io_onRegistered and is reported right
            // away.
            io_setState(Ready);
        }
        m_connector.flush();
    }
    toUI([welcome](AClient& c) { c.onWelcome(welcome); });
    if (welcome.ioTimeout != 0) m_connector.setSessionIOTimeout(welcome.ioTimeout);
    if (!m_pendingLookups.empty()) {
        // Covers requests made before the welcome and those an earlier connection left unanswered.
        // They stay stored until io_onNumberLookupResponse erases them.
        for (const auto& [id, request] : m_pendingLookups) m_connector.writer().writeNumberLookupRequest(request);
        m_connector.flush();
    }
}

void NetClient::io_onRegistered() {
    CVN_DCHECK_IO_THREAD(m_io);
    m_registered = true;
    io_setState(Ready);
}

void NetClient::io_onCall(const SPP::CallInfo& call) {
    CVN_DCHECK_IO_THREAD(m_io);
    toUI([call](AClient& c) { c.onCall(call); });
}

void NetClient::io_askDisconnect(uint64_t callId) {
    CVN_DCHECK_IO_THREAD(m_io);
    toUI([callId](AClient& c) { c.askDisconnect(callId); });
}

void NetClient::io_onNumberLookupResponse(const SPP::LookupResponse& response) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (!client()) return;
    // Erasing doubles as the check: an id never asked for, or already answered once, gives 0 and
    // doesn't reach the client.
    if (m_pendingLookups.erase(response.id) == 0) {
        LOGF(Log::WRN, "SPC:: number lookup request [%s] for [%s] not found", response.id.c_str(),
             response.request.c_str());
        return;
    }
    toUI([response](AClient& c) { c.onNumberLookupResponse(response); });
}

void NetClient::io_onBye(const std::string& reason) {
    CVN_DCHECK_IO_THREAD(m_io);
    toUI([reason](AClient& c) { c.onBye(reason); });
}

UITimer::UITimer(NetClient* client, bool singleShot)
    : m_client(client, true), m_timer(client->io()), m_singleShot(singleShot) {}

UITimer::~UITimer() = default;

void UITimer::start(uint32_t milliseconds) {
    m_running.store(true);
    RefObj::Ptr<UITimer> self(this, true);
    boost::asio::post(m_client->io(), [self, milliseconds] { self->io_start(milliseconds); });
}

// Clearing the flag at once silences a tick already queued for the main thread; the posted
// io_start(0) then cancels the wait itself.
void UITimer::stop() {
    m_running.store(false);
    RefObj::Ptr<UITimer> self(this, true);
    boost::asio::post(m_client->io(), [self] { self->io_start(0); });
}

void UITimer::io_start(uint32_t milliseconds) {
    m_timer.cancel();
    if (!m_client->client()) return;
    m_period = milliseconds;
    if (m_period == 0) return;
    io_arm();
}

// Each wait holds a reference, so an armed timer stays alive without an owner. A repeating one
// goes on until it is stopped or the client goes.
void UITimer::io_arm() {
    m_timer.expires_after(std::chrono::milliseconds(m_period));
    RefObj::Ptr<UITimer> self(this, true);
    m_timer.async_wait([self](const boost::system::error_code& error) {
        if (error) return;
        AClient* client = self->m_client->client();
        // cancel() can't recall a handler that is already queued, and that one arrives without an
        // error. After a stop, the zero period catches it.
        if (!client || self->m_period == 0) return;
        RefObj::Ptr<UITimer> ticking = self;
        self->m_client->io_flushHistory();
        client->io_postUICall([ticking] { ticking->ui_tick(); });
        if (!self->m_singleShot) self->io_arm();
    });
}

// onTick returns true to keep going. On false a repeating timer needs stop to cancel its next
// wait, while a single shot has none and just drops the flag. A single shot that calls start from
// onTick has to return true, or the cleared flag would swallow the new tick.
void UITimer::ui_tick() {
    if (!m_client->client() || !m_running.load()) return;
    if (onTick()) return;
    if (m_singleShot)
        m_running.store(false);
    else
        stop();
}

}  // namespace SPC
