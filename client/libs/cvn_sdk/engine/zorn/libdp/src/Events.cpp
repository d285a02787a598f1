#include "cvn_libdp/DP/Events.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libdp/DP/Session.h"

#include "ThreadCheck.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace DP {

using namespace Packets;

IEventListener::~IEventListener() = default;

void IEventListener::detstroyEventListener() { delete this; }

EventMgr::EventMgr() { LOGF(Log::MA1, "EventMgr::EventMgr()"); }

EventMgr::~EventMgr() { LOGF(Log::MA1, "EventMgr::~EventMgr()"); }

template <class Call>
void EventMgr::deliver(const char* event, Call&& call) {
    m_inFlight.fetch_add(1);
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { count.fetch_sub(1); }
    } leave{m_inFlight};
    IEventListener* listener = m_listener.load();
    if (!listener) {
        // Dropped at once: waiting would stall the raising thread, the VoIP io thread.
        LOGF(Log::DBG, "DP event %s dropped: no listener", event);
        return;
    }
    try {
        call(listener);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Exception in DP event listener: %s", e.what());
    }
}

void EventMgr::reset() {
    IEventListener* listener = m_listener.exchange(nullptr);
    while (m_inFlight.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (listener) listener->detstroyEventListener();
}

void EventMgr::onSrvConnectionChanged(int state) {
    deliver("onSrvConnectionChanged", [&](IEventListener* l) { l->onSrvConnectionChanged(state); });
}
void EventMgr::onCnfJoined(uint32_t c) {
    deliver("onCnfJoined", [&](IEventListener* l) { l->onCnfJoined(c); });
}
void EventMgr::onCnfKicked(uint32_t c) {
    deliver("onCnfKicked", [&](IEventListener* l) { l->onCnfKicked(c); });
}
void EventMgr::onCnfDeclined(const char* name, const char* reason) {
    deliver("onCnfDeclined", [&](IEventListener* l) { l->onCnfDeclined(name, reason); });
}
void EventMgr::onAddNewNode(uint32_t did, uint32_t c) {
    deliver("onAddNewNode", [&](IEventListener* l) { l->onAddNewNode(did, c); });
}
void EventMgr::onGetNodeInfo(uint32_t did, uint32_t c) {
    deliver("onGetNodeInfo", [&](IEventListener* l) { l->onGetNodeInfo(did, c); });
}
void EventMgr::onNodeLeave(uint32_t did, uint32_t c) {
    deliver("onNodeLeave", [&](IEventListener* l) { l->onNodeLeave(did, c); });
}
void EventMgr::onNodeData(uint32_t did, RefObj::Ptr<Data>& data) {
    deliver("onNodeData", [&](IEventListener* l) { l->onNodeData(did, data); });
}
void EventMgr::onDCNodeData(const Utils::EString& sender, const uint8_t* data, uint32_t length) {
    deliver("onDCNodeData", [&](IEventListener* l) { l->onDCNodeData(sender, data, length); });
}
void EventMgr::onStrmStarted(uint32_t c, uint32_t s) {
    deliver("onStrmStarted", [&](IEventListener* l) { l->onStrmStarted(c, s); });
}
void EventMgr::onStrmJoined(uint32_t c, uint32_t s) {
    deliver("onStrmJoined", [&](IEventListener* l) { l->onStrmJoined(c, s); });
}
void EventMgr::onStrmData(uint32_t c, uint32_t s) {
    deliver("onStrmData", [&](IEventListener* l) { l->onStrmData(c, s); });
}
void EventMgr::onStrmRData(uint32_t c, uint32_t s) {
    deliver("onStrmRData", [&](IEventListener* l) { l->onStrmRData(c, s); });
}
void EventMgr::onStrmStoped(uint32_t c, uint32_t s) {
    deliver("onStrmStoped", [&](IEventListener* l) { l->onStrmStoped(c, s); });
}
void EventMgr::onStrmDeclined(uint32_t c, const char* name, const char* reason) {
    deliver("onStrmDeclined", [&](IEventListener* l) { l->onStrmDeclined(c, name, reason); });
}

SessionHold::SessionHold(Session& session) : m_session(session) { m_session.addInternalRef(); }

SessionHold::~SessionHold() { m_session.releaseInternalRef(); }

void NodeDataImpl::openBlocks() { LOGF(Log::PNC, "Unexpected call NodeDataImpl::openBlocks()"); }
bool NodeDataImpl::readBlock(BlockInfo*) {
    LOGF(Log::PNC, "Unexpected call NodeDataImpl::readBlock()");
    return false;
}
uint32_t NodeDataImpl::sid() {
    LOGF(Log::PNC, "Unexpected call ");
    return 0;
}
uint32_t NodeDataImpl::rdataType() {
    LOGF(Log::PNC, "Unexpected call NodeDataImpl::rdataType()");
    return 0;
}

bool StrmDataImpl::readBlock(BlockInfo* info) {
    if (m_reader.remaining() < 0) return false;
    info->type = m_reader.blockIndex();
    info->length = m_reader.length();
    info->data = m_reader.data();
    m_reader.next();
    return true;
}
uint32_t StrmDataImpl::sid() {
    LOGF(Log::PNC, "Unexpected call StrmDataImpl::sid()");
    return 0;
}
uint32_t StrmDataImpl::rdataType() {
    LOGF(Log::PNC, "Unexpected call StrmDataImpl::rdataType()");
    return 0;
}

uint32_t StrmRDataImpl::flags() {
    LOGF(Log::PNC, "Unexpected call StrmRDataImpl::flags()");
    return 0;
}
void StrmRDataImpl::openBlocks() { LOGF(Log::PNC, "Unexpected call StrmRDataImpl::openBlocks()"); }
bool StrmRDataImpl::readBlock(BlockInfo*) {
    LOGF(Log::PNC, "Unexpected call StrmRDataImpl::readBlock()");
    return false;
}

CTestSDM::~CTestSDM() {
    for (size_t i = 0; i < m_count; ++i) m_backlog[(m_first + i) % kBacklog]->releaseRef();
}

size_t CTestSDM::kept(P2PStrmData* (&out)[kKept]) const {
    if (m_count == 0) return TestSDM::kept(out);
    const size_t n = std::min(m_count, kKept);
    for (size_t i = 0; i < n; ++i) out[i] = m_backlog[(m_first + m_count - n + i) % kBacklog];
    return n;
}

void CTestSDM::onStrmData(P2PStrmData* packet) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    packet->addRef();
    if (m_count < kBacklog) {
        m_backlog[(m_first + m_count) % kBacklog] = packet;
        m_size.store(++m_count, std::memory_order_relaxed);
    } else {
        // Nothing reads the backlog, so every packet after the hundredth drops the oldest.
        m_backlog[m_first]->releaseRef();
        m_backlog[m_first] = packet;
        m_first = (m_first + 1) % kBacklog;
        ++m_dropped;
        // One line per run of drops, at most one a second. The clock is read on the first drop and then once per
        // 64, not on every packet.
        const bool check = m_lastDropLog == 0 || m_dropped % 64 == 0;
        const uint64_t now = check ? Utils::HRClock::msec64() : 0;
        if (check && (m_lastDropLog == 0 || now - m_lastDropLog >= 1000)) {
            LOGF(Log::WRN,
                 "CTestSDM::onStrmData() drop incomming data packet, because not processing data list is too long "
                 "... (%u dropped)",
                 m_dropped);
            m_dropped = 0;
            m_lastDropLog = now;
        }
    }
    m_stream->sendData2AllSubscribers(packet);
    if (m_events) m_events->onStrmData(m_stream->conferenceId(), m_stream->streamId());
}

}  // namespace DP
