/*
 * Runs one conference stream on a node: it picks the peer to receive from, passes data on to
 * subscribers and reports changes to the session's events. A candidate goes through
 * selectSeeder(), updateSeeder() and doUpdateSeeder(), which sends the subscribe request;
 * onSubscribed() then makes it the current seeder, while a decline puts it on hold and starts a
 * new path search. Outgoing packets from other threads are queued and drained on the io thread,
 * where the seeder logic also runs. Timers and posted handlers hold a reference to the stream, and
 * close() makes later work stop early.
 */
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/RData.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_libnode/DP/VZStream.h"

#include <boost/asio/post.hpp>

namespace DP {

using namespace Packets;

namespace {

// The P2P protocol sits on the upper stream when the connection has one, otherwise on the
// connection itself. Null comes back for a null connection or one that runs another protocol, so
// callers test the result.
P2PProtocol* p2pProtocolOf(ASIO::IOStream* connection) {
    if (!connection) return nullptr;
    ASIO::IOStream* high = connection->hlIOStream();
    return dynamic_cast<P2PProtocol*>((high ? high : connection)->protocol());
}

}  // namespace

// Seconds during which a node that declined is held back. subscribeCon() sends reason 3 for a
// closed stream, giving 5 seconds, and reason 2 when the balance is used up, giving 120.
uint32_t Stream::declineHoldSeconds(uint32_t reason) {
    switch (reason) {
        case 1:
        case 3:
            return 5;
        case 2:
            return 120;
        default:
            return 30;
    }
}

// 0 stands for no node or no connection. The seeder slots use the id to tell a node's present
// connection from an earlier one.
uint64_t Stream::connectionIdOf(Node* node) {
    return node && node->p2pConnection() ? node->p2pConnection()->streamId() : 0;
}

// The creation time is cut to 32 bits. Unsigned subtraction still gives the right age across a
// wrap: created at 4294967290 and read at 10 gives 16.
Stream::Stream(SessionImpl* session, uint32_t conferenceId, uint32_t streamId, uint32_t type, const char* name,
               BaseNode* n0)
    : BaseStream(conferenceId, streamId, type, name ? name : "", n0),
      m_session(session),
      m_created(uint32_t(session->nowMs())),
      m_subscriberTimer(new ASIO::Timer(session->ioService())),
      m_seederTimer(new ASIO::Timer(session->ioService())),
      m_declineTimer(new ASIO::Timer(session->ioService())) {
    bindIoContext(session->ioService());
    LOGF(Log::MA1, "Stream::Stream(%u: %s)", streamId, m_name.c_str());
    // Keeps the session alive for as long as the stream exists; the destructor gives this
    // reference back as its last step, after the timers and seeders that depend on the session.
    m_session->addInternalRef();
    // We are the source of our own stream, so it sits at level 0 with no delay or round trip to a
    // seeder.
    if (isMy()) {
        m_level = 0;
        m_seederDelay = 0;
        m_seederRtt = 0;
    }
}

Stream::~Stream() {
    LOGF(Log::MA1, "Stream::~Stream(%u: %s)", m_streamId, m_name.c_str());
    m_subscriberTimer->stop();
    m_seederTimer->stop();
    m_declineTimer->stop();
    setCurrentSeeder(SeederSlot());
    m_selectedSeeder.clear();
    {
        // Left when the io context went without running the handler that sends them.
        Utils::LockGuard guard(m_pendingLock);
        for (P2PStrmData* packet : m_pendingData) packet->releaseRef();
        m_pendingData.clear();
    }
    m_session->releaseInternalRef();
}

AbstractSDM* Stream::createSDM(uint32_t type) {
    if (type == 2) return new CVizianoSDM(m_session, this);
    if (type == 1) return new CTestSDM(this, &m_session->events());
    return BaseStream::createSDM(type);
}

// The direction depends on who owns the stream and not on the argument: the source node receives
// RData, the other nodes send it.
RDataManager* Stream::createRDM(uint32_t) {
    if (isMy()) {
        SessionImpl* session = m_session;
        return new RDataReceiver([session](uint32_t conferenceId, uint32_t streamId) {
            session->events().onStrmRData(conferenceId, streamId);
        });
    }
    return new RDataSender(this, m_session->client().did(), this);
}

// conferenceFound lets the caller tell a missing conference from a conference without a suitable
// proxy, as both return null.
BaseNode* Stream::findSystemProxy(uint32_t exclude, bool& conferenceFound) {
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(m_conferenceId);
    conferenceFound = conference != nullptr;
    // The member list keeps the node while it is a member.
    return conference ? conference->members().getSystemProxy(exclude).get() : nullptr;
}

void Stream::send2Server(BasePacket* packet) { m_session->client().send2Server(packet); }

// Takes over the packet in every case: it goes to the seeder's connection or is destroyed here, so
// the caller must not use it afterwards.
void Stream::send2Seeder(BasePacket* packet) {
    Node* seeder = m_currentSeeder.member.node.get();
    if (seeder && seeder->p2pConnection()) {
        seeder->p2pConnection()->sendBuffer(packet);
        return;
    }
    if (!seeder)
        LOGF(Log::FLT, "Stream::send2Seeder() - can't send packet to seeder because no seeder for this stream!");
    else
        LOGF(Log::FLT, "Stream::send2Seeder() - can't send packet to seeder because seeder not have a connection!");
    packet->destroyBuffer();
}

bool Stream::isMy() const { return m_n0Did == m_session->client().did(); }

void Stream::sendData(P2PStrmData* packet) { sendData(&packet, 1); }

// Takes over one reference to each packet. On a closed stream they are destroyed at once;
// otherwise doSendData() drops them after sending.
void Stream::sendData(P2PStrmData* const* packets, size_t count) {
    if (count == 0) return;
    if (m_closed) {
        for (size_t i = 0; i < count; ++i) packets[i]->destroyBuffer();
        return;
    }
    // On the io thread packets are sent directly, without a post. Draining the queue first keeps
    // them behind those queued earlier by other threads.
    if (m_session->ioService().get_executor().running_in_this_thread()) {
        const WriteHold hold(*this);
        sendPendingData();  // what other threads queued goes first
        for (size_t i = 0; i < count; ++i) doSendData(packets[i]);
        return;
    }
    // Packets from other threads wait in one list that a single handler empties: one post and one wake per
    // burst instead of one each, and the connections get the whole burst queued for one gathered write.
    bool first = false;
    {
        Utils::LockGuard guard(m_pendingLock);
        // Only the caller that finds the list empty posts a handler. If one thread queues 3
        // packets and another adds 2 before the handler runs, there is one post and it sends all
        // 5.
        first = m_pendingData.empty();
        m_pendingData.insert(m_pendingData.end(), packets, packets + count);
        if (first) m_havePending.store(true, std::memory_order_release);
    }
    if (!first) return;
    RefObj::Ptr<Stream> self(this, true);
    boost::asio::post(m_session->ioService(), [self] { self->sendPendingData(); });
}

void Stream::sendPendingData() {
    // A direct send on the io thread may have emptied the list before the posted handler runs; the
    // flag lets that handler return without taking the lock.
    if (!m_havePending.load(std::memory_order_acquire)) return;
    // A send from within doSendData comes back here and finds the spare list taken: it then makes its own.
    std::vector<P2PStrmData*> burst;
    burst.swap(m_spareData);
    {
        Utils::LockGuard guard(m_pendingLock);
        // The swap leaves the empty spare list as the new queue. The flag is cleared under the
        // same lock, so a packet added right after it sets the flag again and posts a new handler.
        burst.swap(m_pendingData);
        m_havePending.store(false, std::memory_order_release);
    }
    {
        const WriteHold hold(*this);
        for (P2PStrmData* packet : burst) doSendData(packet);
    }
    burst.clear();
    // Keeps the larger of the two buffers, so that later bursts can reuse its memory.
    if (burst.capacity() > m_spareData.capacity()) m_spareData.swap(burst);
}

void Stream::doSendData(P2PStrmData* packet) {
    // Tested again here because the stream may have been closed while the packet waited in the
    // queue. The reference is dropped either way.
    if (!m_closed) {
        m_sdm->onN0DataSend(packet, true);
        sendData2AllSubscribers(packet);
    }
    packet->releaseRef();
}

void Stream::onSNMEntry(const SNMEntry& entry) {
    Utils::LockGuard guard(m_lock);
    BaseStream::onSNMEntry(entry);
}

// Tells the RData sender about a system proxy we are already connected to. Nothing happens if the
// node is not a member, is not a proxy, has no connection, or m_rdm is not an RDataSender, as on
// our own stream.
void Stream::announceProxyConnection(uint32_t did) {
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(m_conferenceId);
    if (!conference) {
        LOGF(Log::PNC, "Conference not found %u", m_conferenceId);
        return;
    }
    bool created = false;
    const CnfNode member = conference->members().node(did, false, created, 0);
    if (!member.node) {
        LOGF(Log::DBG, "Node %u not found", did);
        return;
    }
    if (member.node->isSystemProxy() && member.node->p2pConnection())
        if (auto* sender = dynamic_cast<RDataSender*>(m_rdm))
            sender->onSystemProxyConnectionChanged(did, nullptr, member.node->p2pConnection().get());
}

// The base class stores the entries first, because the event handler and the path search that
// follow work on the loaded stream.
void Stream::loadInfo(const StrmInfo& info) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    BaseStream::loadInfo(info);
    m_session->events().onStrmJoined(m_conferenceId, m_streamId);
    m_session->pathFinder().fixUpStream(this);
    if (isMy()) return;
    if (!m_session->cnfManager().get(m_conferenceId)) {
        LOGF(Log::PNC, "Conference not found %u", m_conferenceId);
        return;
    }
    // Each entry names a node in ln, and any of them may be a system proxy that the RData sender
    // has to know about.
    for (KVPacket::Iterator it = info.iterator(); it.next();)
        if (it.name() == kKeySNMEntry && it.kvType() == kSNMEntry) announceProxyConnection(it.getSNMEntry().ln);
}

void Stream::onStreamJoined(const StrmJoined& joined) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    const uint32_t ln = joined.u32At(20);
    // The old entry must be copied before the base class overwrites it, or there would be nothing
    // to compare with.
    const SNMEntry before = snmEntry(ln);
    BaseStream::onStreamJoined(joined);
    // Level -1 marks a node without an entry. If a node was at level 2 behind sn 7 and the packet
    // says the same, the event and the path search are skipped; a new sn or level lets them run.
    if (before.level != -1 && before.sn == joined.u32At(16) && before.level == int32_t(joined.u32At(24))) return;
    m_session->events().onStrmJoined(m_conferenceId, m_streamId);
    m_session->pathFinder().fixUpStream(this);
    if (!isMy()) announceProxyConnection(ln);
}

// Both the node and the connection must match: after a reconnect the same node does not count as
// the seeder until the slot has the new connection id.
bool Stream::isSeeder(Node* node) const {
    return m_currentSeeder.member.node && m_currentSeeder.member.node->did() == node->did() &&
           m_currentSeeder.connection == connectionIdOf(node);
}

// Records a candidate and returns true if updateSeeder() has something new to act on. A known node
// is accepted again only when its connection differs from the one already in use or already asked.
bool Stream::selectSeeder(CnfNode& candidate) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (Node* node = candidate.node.get()) {
        const uint64_t present = connectionIdOf(node);
        Node* current = m_currentSeeder.member.node.get();
        if (current && current->did() == node->did() && present == m_currentSeeder.connection) {
            LOGF(Log::DBG, "Stream::selectSeeder() - Try ReSelect CURRENT seeder - IGNORED.");
            return false;
        }
        Node* selected = m_selectedSeeder.member.node.get();
        if (selected && selected->did() == node->did() &&
            (m_selectedSeeder.connection == 0 || m_selectedSeeder.connection == present)) {
            LOGF(Log::DBG, "Stream::selectSeeder() - Same node and connection - IGNORED.");
            return false;
        }
    }
    m_selectedSeeder.member = candidate;
    // 0 means that no subscribe has been sent yet. doUpdateSeeder() puts the real id here once it
    // has sent one, and declines are matched against it.
    m_selectedSeeder.connection = 0;
    return true;
}

// The handler owns a reference, so the stream cannot go away while the timer is pending. m_closed
// is tested when it fires, so a handler that comes after close() does nothing.
void Stream::restart(RefObj::Ptr<ASIO::Timer>& timer, uint32_t ms, void (Stream::*handler)()) {
    RefObj::Ptr<Stream> self(this, true);
    timer->oneShot(ms, [self, handler] {
        if (!self->m_closed) (self.get()->*handler)();
    });
}

// Decides when the selected seeder is asked: later, for a system proxy on a young stream, to give
// other nodes time to turn up; at once, if there is no connected seeder; otherwise after a short
// delay. A preferred seeder skips the proxy wait.
void Stream::updateSeeder(bool preferedSeeder) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    Node* selected = m_selectedSeeder.member.node.get();
    if (!selected) return;
    const uint32_t elapsed = uint32_t(m_session->nowMs()) - m_created;
    if (!preferedSeeder && selected->isSystemProxy() && elapsed < kProxyGraceMs) {
        // The wait is counted from the creation of the stream, not from now. kProxyWaitMs must not
        // be less than kProxyGraceMs, or this unsigned subtraction could wrap to a huge delay.
        const uint32_t wait = kProxyWaitMs - elapsed;
        LOGF(Log::DBG, "Will subscribe to sysProxy in %u msec ...", wait);
        restart(m_seederTimer, wait, &Stream::doUpdateSeeder);
        return;
    }
    Node* current = m_currentSeeder.member.node.get();
    if (!current || !current->p2pConnection()) {
        doUpdateSeeder();
        return;
    }
    LOGF(Log::DBG, "Will subscribe to this seeder in 200 msec ...");
    // doUpdateSeeder() reads the selection when the timer fires, so a candidate chosen during the
    // delay replaces this one without a subscribe being sent to both.
    restart(m_seederTimer, kSwitchDelayMs, &Stream::doUpdateSeeder);
}

void Stream::doUpdateSeeder() {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    LOGF(Log::DBG, "DP::Stream::doUpdateSeeder() ...");
    // The current seeder may have changed or improved while the timer ran, so the two are compared
    // again before anything is sent.
    if (!m_session->pathFinder().compareSeeders(this, m_currentSeeder.member, m_selectedSeeder.member)) {
        LOGF(Log::DBG, "Stream::doUpdateSeeder() - current seeder is better now");
        m_selectedSeeder.clear();
        return;
    }
    Node* selected = m_selectedSeeder.member.node.get();
    if (m_currentSeeder.member.node && m_currentSeeder.member.node->did() == selected->did() &&
        m_currentSeeder.connection == connectionIdOf(selected)) {
        m_selectedSeeder.clear();
        LOGF(Log::DBG, "DP::Stream::doUpdateSeeder() - same node and connection - IGNORE");
        return;
    }
    // A valid seeder is connected.
    LOGF(Log::DBG, "Send Subscribe packet to %u with lastDataIdx=%u", selected->did(), m_lastIndex);
    P2PProtocol* protocol = p2pProtocolOf(selected->p2pConnection().get());
    if (!protocol) return;
    // Asks for data from our last index on. The current seeder stays in place until onSubscribed()
    // confirms the new one, so data can keep coming from it in the meantime.
    protocol->subscribe(m_conferenceId, m_streamId, m_lastIndex);
    m_selectedSeeder.connection = connectionIdOf(selected);
}

// Handles a peer's confirmation. Whenever it cannot be used, the peer is told to unsubscribe,
// otherwise it would go on sending data that onStreamData() turns away.
void Stream::onSubscribed(const P2PStrmSubscribed& packet, uint32_t sender, ASIO::IOStream* connection) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    P2PProtocol* on = p2pProtocolOf(connection);
    auto unsubscribeHere = [&] {
        if (on) on->unSubscribe(m_conferenceId, m_streamId);
    };
    if (m_closed) return unsubscribeHere();
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(m_conferenceId);
    if (!conference) {
        LOGF(Log::PNC, "Stream::onSubscribed() - conference %u not found !", m_conferenceId);
        return unsubscribeHere();
    }
    bool created = false;
    CnfNode member = conference->members().node(sender, false, created, 0);
    if (!member.node) {
        LOGF(Log::WRN, "Stream::onSubscribed() - conference node %u not found !", sender);
        return unsubscribeHere();
    }
    Node* node = member.node.get();
    // The node may have reconnected since the request. The subscription is then asked for again on
    // its present connection, if it has one, and the old connection is unsubscribed in both cases.
    if (node->p2pConnection().get() != connection) {
        if (P2PProtocol* present = p2pProtocolOf(node->p2pConnection().get())) {
            LOGF(Log::WRN,
                 "Stream::onSubscribed() - receive subscribe from connection which not assigned to node. Send "
                 "resubscribe to new connection ...");
            present->subscribe(m_conferenceId, m_streamId, m_lastIndex);
        } else {
            LOGF(Log::WRN,
                 "Stream::onSubscribed() - receive subscribe from connection which not assigned to node. Send "
                 "unsubscribe to this connection ...");
        }
        return unsubscribeHere();
    }
    // The same node confirmed again, for example over a new connection. Only the connection id
    // changes, so there is no comparison and no unsubscribe.
    if (m_currentSeeder.member.node && m_currentSeeder.member.node->did() == sender) {
        LOGF(Log::DBG, "Stream::onSubscribed() - receive subscribe for current seeder, update our stream info ...");
        m_currentSeeder.connection = connection->streamId();
        BaseStream::onSubscribed(packet, node);
    } else if (m_session->pathFinder().compareSeeders(this, m_currentSeeder.member, member)) {
        LOGF(Log::DBG, "Stream::onSubscribed() - assign new seeder");
        // The old seeder has to be unsubscribed while the slot still refers to it, before the next
        // line overwrites the slot.
        if (m_currentSeeder.member.node) m_currentSeeder.member.node->unSubscribe(m_conferenceId, m_streamId);
        setCurrentSeeder(SeederSlot{member, connection->streamId()});
        BaseStream::onSubscribed(packet, node);
    } else {
        LOGF(Log::WRN, "Stream::onSubscribed() - current seeder is better, ignore this seeder (%u).", sender);
        node->unSubscribe(m_conferenceId, m_streamId);
    }
    // The request has been answered whether the node won or lost, so the selection is cleared and
    // the node can be selected again later.
    if (m_selectedSeeder.member.node && m_selectedSeeder.member.node->did() == sender) {
        LOGF(Log::DBG, "Stream::onSubscribed() - Reset selected seeder");
        m_selectedSeeder.clear();
    }
}

void Stream::onStreamData(P2PStrmData* packet, uint32_t sender, ASIO::IOStream* connection) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    Node* current = m_currentSeeder.member.node.get();
    // Data counts only from the current seeder on the connection it was confirmed on. Late packets
    // from a former seeder or an old connection are answered with an unsubscribe.
    if (current && current->did() == sender && connection && m_currentSeeder.connection == connection->streamId()) {
        // Stray packets are counted and reported in one line when good data arrives: after 5 of
        // them there is one warning with 5, and the count starts again at 0.
        if (m_misrouted != 0) {
            LOGF(Log::WRN, "Stream::onStreamData() - Receive %u packets from incorrect node or connection",
                 m_misrouted);
            m_misrouted = 0;
        }
        onDataReceive(packet);
        return;
    }
    if (P2PProtocol* on = p2pProtocolOf(connection)) on->unSubscribe(m_conferenceId, m_streamId);
    ++m_misrouted;
}

// Stores the decline with the time at which it ends and plans a new path search. The member must
// have a node, which the caller has checked.
void Stream::onStrmDecline(Conference* conference, const CnfNode& member, uint32_t reason) {
    const uint32_t hold = declineHoldSeconds(reason);
    if (reason != 1 && reason != 2 && reason != 3)
        LOGF(Log::PNC, "Stream::onStrmDecline() - unknowdn reason %u", reason);
    conference->members().setDecline4(member.node->did(), reason, m_session->nowSec() + hold);
    // The timer fires 2 seconds after the hold ends, so the search finds the node available again:
    // reason 2 gives 120 seconds of hold and a timer of 122000 ms.
    restart(m_declineTimer, (hold + 2) * 1000, &Stream::onDeclineTimer);
}

void Stream::onDeclineTimer() { m_session->pathFinder().fixUpStream(this); }

// Sorts a decline by the slot its sender is in. From the current or selected seeder it counts only
// on the connection in that slot; it then frees the slot and starts a new search. From another
// node it is just recorded, if it came over that node's present connection.
void Stream::onStrmDecline(ASIO::IOStream* connection, uint32_t reason) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    P2PProtocol* on = p2pProtocolOf(connection);
    const uint32_t sender = on ? on->peerDid() : 0;
    LOGF(Log::DBG, "Stream::onStrmDecline(%u, %u)", sender, reason);
    if (m_closed) {
        LOGF(Log::DBG, "Stream::onStrmDecline() for closed stream - ignore");
        return;
    }
    RefObj::Ptr<Conference> conference = m_session->cnfManager().get(m_conferenceId);
    if (!conference) {
        LOGF(Log::PNC, "Stream::onStrmDecline() - conference %u not found !", m_conferenceId);
        return;
    }
    bool created = false;
    const CnfNode member = conference->members().node(sender, false, created, 0);
    if (!member.node) {
        LOGF(Log::WRN, "Stream::onStrmDecline() - conference node %u not found !", sender);
        return;
    }
    const uint64_t id = connection ? connection->streamId() : 0;
    auto isOf = [&](const SeederSlot& slot) { return slot.member.node && slot.member.node->did() == sender; };
    if (isOf(m_currentSeeder)) {
        if (m_currentSeeder.connection != id) {
            LOGF(Log::DBG, "Stream::onStrmDecline() - receive decline from OLD seeder connection, ignore it.");
            return;
        }
        LOGF(Log::WRN, "Stream::onStrmDecline() - Receive decline (%u) from current seeder %u.", reason, sender);
        onStrmDecline(conference.get(), member, reason);
        // The decline is recorded before the slot is emptied and the search starts, so that the
        // search can take it into account and not pick the same node again.
        setCurrentSeeder(SeederSlot());
        m_session->pathFinder().fixUpStream(this);
        return;
    }
    if (isOf(m_selectedSeeder)) {
        if (m_selectedSeeder.connection != id) {
            LOGF(Log::DBG, "Stream::onStrmDecline() - receive decline from OLD SELECTED seeder connection, ignore it.");
            return;
        }
        LOGF(Log::WRN, "Stream::onStrmDecline() - receive decline(%u) from selected seeder %u.", reason, sender);
        onStrmDecline(conference.get(), member, reason);
        m_selectedSeeder.clear();
        m_session->pathFinder().fixUpStream(this);
        return;
    }
    LOGF(Log::DBG,
         "Stream::onStrmDecline() - Receive decline from unknown node (not current and not selected seeders).");
    if (member.node->p2pConnection().get() == connection) onStrmDecline(conference.get(), member, reason);
}

// Accepts a peer as subscriber or answers with a decline, whose reason sets how long the peer
// holds back if it uses declineHoldSeconds().
void Stream::subscribeCon(ASIO::IOStream* connection, uint32_t peerIndex) {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (m_closed) {
        connection->sendBuffer(new P2PStrmDecline(m_conferenceId, m_streamId, 3));
        return;
    }
    // With no balance left only system proxies are still accepted. A peer whose node cannot be
    // found is treated like an ordinary one and declined.
    if (m_session->limits().balance <= 0) {
        P2PProtocol* on = p2pProtocolOf(connection);
        RefObj::Ptr<Node> peer = on ? m_session->pathFinder().getNode(on->peerDid(), false) : RefObj::Ptr<Node>();
        if (!peer || !peer->isSystemProxy()) {
            connection->sendBuffer(new P2PStrmDecline(m_conferenceId, m_streamId, 2));
            return;
        }
    }
    if (!subscribe(connection, peerIndex)) return;
    m_haveSubscribers = true;
    m_subscriberTimer->stop();
    // The flag stays set for a while after the last subscriber leaves, so one that returns within
    // that time does not start another path search.
    if (!m_isHadSubscribers) {
        m_isHadSubscribers = true;
        m_session->pathFinder().fixUpStream(this);
    }
}

void Stream::onUnSubscribe(StreamSubscriber* subscriber) {
    BaseStream::onUnSubscribe(subscriber);
    // m_haveSubscribers follows the count at once, while m_isHadSubscribers is left to the timer.
    m_haveSubscribers = subscriberCount() != 0;
    if (subscriberCount() == 0) resetHadSubscribersWithDelay();
}

void Stream::resetHadSubscribersWithDelay() {
    if (m_closed) return;
    if (subscriberCount() != 0) {
        LOGF(Log::DBG, "Stream::resetHadSubscribersWithDelay() - have active subscribers - ignore");
        return;
    }
    LOGF(Log::DBG, "Stream::resetHadSubscribersWithDelay() - set timer ...");
    restart(m_subscriberTimer, kHadSubscribersMs, &Stream::onSubscriberTimer);
}

void Stream::onSubscriberTimer() {
    // The count is read again because a subscriber may have come while the timer was running.
    m_isHadSubscribers = subscriberCount() != 0;
    LOGF(Log::DBG, "Stream::iosTimerExpired() - set m_isHadSubscribers to %i", int(m_isHadSubscribers));
    m_session->pathFinder().fixUpStream(this);
}

// System proxies are left out of the statistics here and in onGoodStat(); just ordinary nodes are
// rated as seeders.
void Stream::onBadStat(int n) {
    Node* seeder = m_currentSeeder.member.node.get();
    if (seeder && !seeder->isSystemProxy()) seeder->onBadStat(n);
}

void Stream::onGoodStat(int n) {
    Node* seeder = m_currentSeeder.member.node.get();
    if (seeder && !seeder->isSystemProxy()) seeder->onGoodStat(n);
}

void Stream::close() {
    CVN_DCHECK_IO_THREAD(m_session->ioService());
    if (m_closed) return;
    // Set before anything else, so that calls made during the shutdown see a closed stream.
    // resetHadSubscribersWithDelay(), for one, no longer arms its timer.
    m_closed = true;
    P2PStrmDecline* decline = new P2PStrmDecline(m_conferenceId, m_streamId, 3);
    // The decline has to go out before unSubscribeAll(), while the subscriber list still says whom
    // to tell. Afterwards our own hold on the packet is dropped.
    sendPacket2AllSubscribers(decline);
    decline->destroyBuffer();
    m_subscriberTimer->stop();
    m_seederTimer->stop();
    m_declineTimer->stop();
    unSubscribeAll();
    m_session->pathFinder().onStreamStoped(m_conferenceId, m_streamId);
    m_session->events().onStrmStoped(m_conferenceId, m_streamId);
}

// The slot is replaced under m_slotLock because dbgInfo() copies the node from it under the same
// lock.
void Stream::setCurrentSeeder(const SeederSlot& slot) {
    Utils::LockGuard guard(m_slotLock);
    m_currentSeeder = slot;
}

void Stream::dbgInfo(std::string& out) {
    Utils::strcatf(out, "  Last received data IDX: %u\r\n", m_lastIndex);
    RefObj::Ptr<Node> shown;
    {
        Utils::LockGuard guard(m_slotLock);
        // The copy holds a reference, so the node stays valid while it is printed, even if the
        // seeder is replaced after the lock is released.
        shown = m_currentSeeder.member.node;
    }
    if (Node* seeder = shown.get()) {
        Utils::strcatf(out, "  Current seeder %u '%s' (level: %i, delay: %u)\r\n", seeder->did(),
                       seeder->name().c_str(), m_level, announcedDelay());
        Utils::strcatf(out, "  Seeder ping statistic: Min: %u, Avg: %u, Max: %u;  Last: %u\r\n", m_seederStat.min,
                       m_seederStat.avg, m_seederStat.max, m_seederStat.last);
    } else {
        out += "  No seeder for this stream\r\n";
    }
    for (const auto& [connection, subscriber] : m_subscribers) {
        P2PProtocol* protocol = p2pProtocolOf(connection);
        Utils::strcatf(out, "  Subscriber %u, last sent dataIDX %u\r\n", protocol ? protocol->peerDid() : 0,
                       subscriber->lastIndexSent);
    }
    if (m_sdm) m_sdm->dbgInfo(out);
    if (m_rdm) m_rdm->dbgInfo(out);
    out += "  Nodes connections map:\r\n";
    std::vector<RefObj::Ptr<Node>> nodes;
    m_session->pathFinder().addAllActiveNodes(nodes);
    for (const auto& node : nodes) {
        const SNMEntry entry = snmEntry(node->did());
        RefObj::Ptr<Node> seeder = m_session->pathFinder().getNode(entry.sn, false);
        // The node an entry receives from may be unknown to the path finder; the line is then
        // printed with its number but no name.
        if (seeder)
            Utils::strcatf(out, "    %u '%s' receive from %u '%s' with level %i, delay %u\r\n", node->did(),
                           node->name().c_str(), entry.sn, seeder->name().c_str(), entry.level, entry.delay);
        else
            Utils::strcatf(out, "    %u '%s' receive from %u with level %i, delay %u\r\n", node->did(),
                           node->name().c_str(), entry.sn, entry.level, entry.delay);
    }
}

}  // namespace DP
