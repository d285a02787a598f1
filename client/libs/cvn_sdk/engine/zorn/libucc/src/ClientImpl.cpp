/*
 * Ties one connection to its chat manager and listener, and moves work from calling threads to the
 * io context. post() and postExec() put work on a lock-free list; the hand-over that finds the
 * list empty posts one handler, which takes the whole list and runs it oldest first in runQueue().
 * Packets leave through sendPacket(), which stamps them with the channel of the user they speak
 * for. setState() and the sub-channel callbacks update shared state and tell the listener. m_mutex
 * guards the own contact info, the channel table and the server time, and is not held while the
 * listener or chat manager is called.
 */
#include "cvn_libucc/UCC/ClientImpl.h"

#include "MessageArena.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Requests.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace UCC {

namespace {
std::atomic<uint32_t> s_instances{0};
// Queued work run between two writes of what it sent.
constexpr size_t kWorkPerWrite = 1024;
}  // namespace

ClientImpl::ClientImpl(boost::asio::io_context& io, Client::Listener* listener, std::string clientText)
    : instanceNumber(s_instances.fetch_add(1) + 1),
      m_io(io),
      m_listener(listener),
      m_transport(this),
      m_chatManager(std::make_unique<ChatManagerImpl>(this)),
      m_myInfo(new RosterContactInfo()),
      m_clientText(std::move(clientText)) {
    LOGF(Log::MA1, "UCC::ClientImpl[%p]::ClientImpl()", static_cast<void*>(this));
}

namespace {

// Deletes itself after running or being dropped, so it must come from new and must not be touched
// after either call. The private destructor keeps other code from deleting it.
class PostedFunction final : public QueuedWork {
public:
    explicit PostedFunction(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void runQueued() override {
        m_fn();
        delete this;
    }
    void dropQueued() override { delete this; }

private:
    ~PostedFunction() = default;
    std::function<void()> m_fn;
};

}  // namespace

// The handler that empties the queue. Destroyed without having run (its io context went first), it drops the work,
// which may hold the client itself.
class QueueHandlerState {
public:
    explicit QueueHandlerState(ClientImpl* client) : client(client, true) {}
    QueueHandlerState(const QueueHandlerState&) = delete;
    QueueHandlerState& operator=(const QueueHandlerState&) = delete;
    ~QueueHandlerState() {
        if (client.get()) client->dropQueue();
    }
    RefObj::Ptr<ClientImpl> client;
};

ClientImpl::~ClientImpl() {
    LOGF(Log::MA1, "UCC::ClientImpl[%p]::~ClientImpl()", static_cast<void*>(this));
    dropQueue();
    dropChain(std::exchange(m_heldHead, nullptr));
    // This destroys the manager, unlike m_chatManager->reset() in shutdown(), which keeps the
    // object and calls its own method.
    m_chatManager.reset();
    m_transport.resetConnection();
    if (m_listener) m_listener->destroyUCCListener();
}

void ClientImpl::post(std::function<void()> fn) { postExec(new PostedFunction(std::move(fn))); }

// The link inside the work serves the held chain first and the shared list later, so a piece of
// work may be queued only once at a time. On the holding thread it joins a private chain, which
// goes on when it reaches kWorkPerHandOver pieces or at endHold().
void ClientImpl::postExec(QueuedWork* work) {
    work->m_nextQueued = nullptr;
    // Relaxed order is enough, as a thread finds its own id here only if it stored it itself.
    if (m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        if (m_heldTail)
            m_heldTail->m_nextQueued = work;
        else
            m_heldHead = work;
        m_heldTail = work;
        if (++m_heldCount == kWorkPerHandOver) handOverHeld();
        return;
    }
    handOver(work, work);
}

void ClientImpl::beginHold() { m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed); }

// A chain shorter than kWorkPerHandOver stays invisible to runQueue() until this call, so a
// beginHold() needs its endHold() on the same thread. From a thread that is not the holder it does
// nothing.
void ClientImpl::endHold() {
    if (m_holder.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    m_holder.store(std::thread::id(), std::memory_order_relaxed);
    handOverHeld();
}

void ClientImpl::handOverHeld() {
    if (!m_heldHead) return;
    QueuedWork* head = std::exchange(m_heldHead, nullptr);
    QueuedWork* tail = std::exchange(m_heldTail, nullptr);
    m_heldCount = 0;
    handOver(head, tail);
}

// Held work A, B, C is relinked as C, B, A; then A points at the former top and C becomes the new
// one. Once the exchange succeeds the io side may already have run and freed the work, so none of
// it is touched afterwards.
void ClientImpl::handOver(QueuedWork* head, QueuedWork* tail) {
    // The chain goes on newest first, as the queue lists it.
    QueuedWork* newest = head;
    if (head != tail) {
        QueuedWork* reversed = nullptr;
        for (QueuedWork* work = head; work;) {
            QueuedWork* next = work->m_nextQueued;
            work->m_nextQueued = reversed;
            reversed = work;
            work = next;
        }
        newest = reversed;
    }
    QueuedWork* top = m_queueTop.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads top, so the link is set again on each try. The release order
        // pairs with the acquire in takeQueue(), which makes the links and the work's contents
        // visible there.
        head->m_nextQueued = top;
    } while (!m_queueTop.compare_exchange_weak(top, newest, std::memory_order_release, std::memory_order_relaxed));
    // The handler keeps the client alive until the queue it takes has run.
    if (!top)
        boost::asio::post(m_io, [state = std::make_unique<QueueHandlerState>(this)] {
            // Moving the reference out marks the handler as run: ~QueueHandlerState() then finds
            // no client and does not drop work queued since for the next handler.
            const RefObj::Ptr<ClientImpl> self = std::move(state->client);
            self->runQueue();
        });
}

// One exchange empties the list, so the next hand-over posts a new handler. Relinking C, B, A
// gives A, B, C, the order in which the work was handed over; an empty list gives null.
QueuedWork* ClientImpl::takeQueue() {
    QueuedWork* oldest = nullptr;
    for (QueuedWork* work = m_queueTop.exchange(nullptr, std::memory_order_acquire); work;) {
        QueuedWork* next = work->m_nextQueued;
        work->m_nextQueued = oldest;
        oldest = work;
        work = next;
    }
    return oldest;
}

void ClientImpl::dropQueue() { dropChain(takeQueue()); }

void ClientImpl::dropChain(QueuedWork* work) {
    while (work) {
        QueuedWork* next = work->m_nextQueued;
        work->dropQueued();
        work = next;
    }
}

void ClientImpl::runQueue() {
    QueuedWork* work = takeQueue();
    // The requests of a burst go out in writes of many each, the first while the rest are still being filed.
    std::optional<Transport::WriteHold> hold(std::in_place, m_transport);
    // The messages let go as they are written give back their chunks a chunk at a time.
    const UCP::MessageArena::DropBatch drops;
    size_t held = 0;
    // What the work hands in meanwhile waits for the next handler.
    while (work) {
        // Read before the work runs, because the work may free itself in runQueued(), as
        // PostedFunction does.
        QueuedWork* next = work->m_nextQueued;
        work->runQueued();
        work = next;
        // With 2500 pieces the hold is renewed after 1024 and after 2048, and the last 452 are
        // covered until the function ends. The test of work avoids a fresh hold when nothing is
        // left to run.
        if (++held == kWorkPerWrite && work) {
            hold.reset();
            hold.emplace(m_transport);
            held = 0;
        }
    }
}

void ClientImpl::shutdown() {
    m_transport.resetConnection();
    m_chatManager->reset();
}

void ClientImpl::connect(const ConnectionInfo& info) {
    {
        Utils::LockGuard guard(m_mutex);
        m_serverTime = 0;
    }
    m_transport.connect(info);
}

void ClientImpl::postPacket(UCP::PKT::BasePacket* packet, uint64_t uid) {
    post([this, packet, uid] { sendPacket(packet, uid); });
}

// Takes over the caller's reference: a dropped packet is released here, any other is passed to the
// transport. A uid of 0 skips the channel lookup and leaves the flags as they are.
void ClientImpl::sendPacket(UCP::PKT::BasePacket* packet, uint64_t uid) {
    if (m_state != Established) {
        LOGF(Log::WRN, "UCC:: ClientImpl[%p] drop packet %p", static_cast<void*>(this), static_cast<void*>(packet));
        packet->releaseRef();
        return;
    }
    if (uid != 0) {
        const uint32_t channel = uid2ChannelId(uid);
        // A user without a sub-channel must not be spoken for as the signed-in user.
        if (channel == 0 && uid != myUID()) {
            LOGF(Log::PNC, "UCC:: ClientImpl[%p] drop packet %p for uid %llu without channel", static_cast<void*>(this),
                 static_cast<void*>(packet), static_cast<unsigned long long>(uid));
            packet->releaseRef();
            return;
        }
        // The channel sits in the top byte of the flags, so channel 3 adds 0x03000000.
        // onSubChannelReady() refuses ids above 255, which keeps it within those eight bits.
        packet->setFlags(packet->flags() | channel << 24);
    }
    m_transport.send(packet);
}

void ClientImpl::setState(ConnectionState state) {
    if (m_state == state) return;
    LOGF(Log::DBG, "UCC:: Set new client state %u", unsigned(state));
    m_state = state;
    // On a disconnect the listener is told while the old info and channel table can still be read;
    // the chat manager is told last, after both are cleared.
    m_listener->uccStateChanged(state);
    if (state != Disconnected) return;
    {
        Utils::LockGuard guard(m_mutex);
        m_myInfo = RefObj::Ptr<RosterContactInfo>(new RosterContactInfo());
        m_channelUids.clear();
    }
    m_chatManager->onClientDisconnected();
}

void ClientImpl::setServerTime(uint64_t time) {
    m_listener->onServerTime(time);
    Utils::LockGuard guard(m_mutex);
    m_serverTime = time;
}

void ClientImpl::setMyInfo(RosterContactInfo* info) {
    RefObj::Ptr<RosterContactInfo> next(info, true);
    Utils::LockGuard guard(m_mutex);
    m_myInfo = std::move(next);
}

void ClientImpl::setOnlineStatusI(int code, const std::string& text) {
    m_myStatus.setStatusCode(code);
    m_myStatus.text = text;
    if (m_state == Established) sendStatus();
}

void ClientImpl::sendStatus() {
    auto* packet = new UCP::PKT::ClientStatus(uint32_t(m_myStatus.show.size() + m_myStatus.text.size() + 16));
    saveContactStatus(packet, m_myStatus);
    m_transport.send(packet);
}

// Asking again for a kind sets its value back to 0 and so discards what storeUserData() kept for
// it.
void ClientImpl::requestUserData(uint32_t kind) {
    m_userDataRequests[kind] = 0;
    if (m_state == Established)
        LOGF(Log::PNC, "UCC:: ClientImpl::requestUserData() - not implemented for established state");
}

void ClientImpl::storeUserData(uint32_t kind, uint64_t value) { m_userDataRequests[kind] = value; }

void ClientImpl::addUserDataRequest(UCP::PKT::KVPacket* packet) {
    for (auto& [kind, value] : m_userDataRequests) packet->kvAddUserDataInfo(42, kind, value);
}

// Returns 0 both for the signed-in user and for an unknown uid, which is why sendPacket() also
// compares with myUID(). It should not be asked about uid 0, since the slot of a closed channel
// holds 0.
uint32_t ClientImpl::uid2ChannelId(uint64_t uid) const {
    Utils::LockGuard guard(m_mutex);
    if (uid == m_myInfo->uid) return 0;
    for (size_t n = 0; n < m_channelUids.size(); ++n)
        if (m_channelUids[n] == uid) return uint32_t(n + 1);
    LOGF(Log::PNC, "UCC:: channel for uid %llu not found", static_cast<unsigned long long>(uid));
    return 0;
}

uint64_t ClientImpl::channel2uid(uint32_t channel) const {
    Utils::LockGuard guard(m_mutex);
    if (channel == 0) return m_myInfo->uid;
    if (channel <= m_channelUids.size()) {
        uint64_t uid = m_channelUids[channel - 1];
        if (uid == 0) LOGF(Log::PNC, "UCC:: request UID for channel %u, but UID for this channel is zero", channel);
        return uid;
    }
    LOGF(Log::PNC, "UCC:: request UID for channel %u, channels count is %u", channel, unsigned(m_channelUids.size()));
    return 0;
}

RefObj::Ptr<RosterContactInfo> ClientImpl::myInfo() const {
    Utils::LockGuard guard(m_mutex);
    return m_myInfo;
}

uint64_t ClientImpl::myUID() const {
    Utils::LockGuard guard(m_mutex);
    return m_myInfo->uid;
}

uint64_t ClientImpl::ioMyUID() const { return myUID(); }

uint64_t ClientImpl::serverTime() const {
    Utils::LockGuard guard(m_mutex);
    return m_serverTime;
}

void ClientImpl::onSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token) {
    LOGF(Log::INF, "UCC:: assign channel %u to uid %llu (token of %u bytes)", channel,
         static_cast<unsigned long long>(uid), unsigned(token.size()));
    if (channel == 0 || channel > 255) {
        LOGF(Log::PNC, "UCC:: bad channel id %u for uid %llu", channel, static_cast<unsigned long long>(uid));
        return;
    }
    {
        Utils::LockGuard guard(m_mutex);
        // Channel n is kept at index n - 1 and ids may arrive in any order: if 3 comes first, the
        // table becomes {0, 0, uid}, with zeros for channels not yet assigned.
        if (m_channelUids.size() < channel) m_channelUids.resize(channel, 0);
        m_channelUids[channel - 1] = uid;
    }
    m_listener->uccOnSubChannelReady(channel, uid, token);
}

void ClientImpl::onSubChannelClosed(uint32_t channel, uint64_t uid) {
    LOGF(Log::INF, "UCC:: unassign channel %u from uid %llu ...", channel, static_cast<unsigned long long>(uid));
    {
        Utils::LockGuard guard(m_mutex);
        // The slot is zeroed and not erased, as erasing would shift the channels behind it to
        // wrong numbers.
        if (channel >= 1 && channel <= m_channelUids.size()) m_channelUids[channel - 1] = 0;
    }
    // Closing is reported through the same callback as opening; channel 0 with an empty token
    // tells the two apart, since onSubChannelReady() never passes channel 0 on.
    m_listener->uccOnSubChannelReady(0, uid, std::string());
}

}  // namespace UCC
