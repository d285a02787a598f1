#include "cvn_libdp/DP/RData.h"

#include "ThreadCheck.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

namespace DP {

using namespace Packets;

bool RDataIndex::verifyNextPacket(const P2PStrmRData& packet) {
    const uint32_t i = packet.index();
    if (i == m_expected) return true;
    if (i > m_expected && m_expected == 1) {
        LOGF(Log::DBG, "Init RDataBuffer with IDX %u", i);
        m_expected = i;
        return true;
    }
    if (i > m_expected) {
        LOGF(Log::PNC, "DP ignore RData from %u, idx %u (expected %u)", packet.sender(), i, m_expected);
    } else {
        LOGF(Log::WRN, "DP ignore RData from %u, idx %u (expected %u)", packet.sender(), i, m_expected);
    }
    return false;
}

RDataBuffer::RDataBuffer() { LOGF(Log::MA2, "RDataBuffer[%p]::RDataBuffer()", static_cast<void*>(this)); }

RDataBuffer::~RDataBuffer() {
    LOGF(Log::MA2, "RDataBuffer[%p]::~RDataBuffer()", static_cast<void*>(this));
    while (m_first) {
        P2PStrmRData* next = m_first->nextPacket;
        m_first->nextPacket = nullptr;
        m_first->releaseRef();
        m_first = next;
    }
}

bool RDataBuffer::addPacket(P2PStrmRData* packet) {
    if (!m_index.verifyNextPacket(*packet)) return false;
    m_index.advance();
    packet->addRef();
    packet->nextPacket = nullptr;
    if (m_last) {
        m_last->nextPacket = packet;
    } else {
        m_first = packet;
    }
    m_last = packet;
    return true;
}

void RDataBuffer::sendAll(ASIO::IOStream* connection) {
    // Only the newest asks again. The buffered packets themselves are never changed: one handed on before may
    // still wait in a connection's queue with the request it was sent with.
    for (P2PStrmRData* p = m_first; p; p = p->nextPacket) {
        LOGF(Log::DBG, "Retransmit RData %u:%u ...", p->sender(), p->index());
        const bool ask = p == m_last && p->asksAck();
        if (p->asksAck() == ask) {
            p->addRef();
            connection->sendBuffer(p);
        } else {
            connection->sendBuffer(p->copyAsking(ask));
        }
    }
}

void RDataBuffer::clearTo(uint32_t index) {
    while (m_first && m_first->index() <= index) {
        P2PStrmRData* next = m_first->nextPacket;
        m_first->nextPacket = nullptr;
        m_first->releaseRef();
        m_first = next;
        ++m_released;
    }
    if (!m_first) m_last = nullptr;
}

uint32_t RDataBuffer::count() const {
    uint32_t n = 0;
    for (P2PStrmRData* p = m_first; p; p = p->nextPacket) ++n;
    return n;
}

bool updateN0Connection(const char* name, const void* manager, boost::shared_ptr<ASIO::IOStream>& destination,
                        ASIO::IOStream* oldConnection, ASIO::IOStream* newConnection) {
    if (newConnection) {
        LOGF(Log::DBG, "DP::%s[%p] replace dst connection %p to N0 connection %p", name, manager,
             static_cast<void*>(destination.get()), static_cast<void*>(newConnection));
        destination = newConnection->shared_from_this();
        return true;
    }
    if (oldConnection != destination.get()) {
        LOGF(Log::DBG, "DP::%s[%p] ignore lost N0 dst connection %p, we use %p", name, manager,
             static_cast<void*>(oldConnection), static_cast<void*>(destination.get()));
        return false;
    }
    LOGF(Log::DBG, "DP::%s[%p] lost N0 dst connection %p", name, manager, static_cast<void*>(oldConnection));
    destination.reset();
    return true;
}

void doSendACK(const P2PStrmRData& packet, ASIO::IOStream* connection) {
    auto* ack = new P2PStrmRDataAck();
    ack->putU32(8, packet.conferenceId());
    ack->putU32(12, packet.streamId());
    ack->putU32(16, packet.sender());
    ack->putU32(24, packet.index());
    connection->sendBuffer(ack);
}

RDataSender::RDataSender(BaseStream* stream, uint32_t myDid, RDataPaths* paths)
    : RDataManager("RDataSender"), m_stream(stream), m_myDid(myDid), m_paths(paths) {
    setSystemProxyDst(0);
}

void RDataSender::sendNewData(P2PStrmRData* packet, bool askAck) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    packet->putU32(8, m_stream->conferenceId());
    packet->putU32(12, m_stream->streamId());
    packet->putU32(16, m_myDid);
    packet->putU32(28, m_nextIndex++);
    packet->setSid(packet->sid(), askAck);
    m_buffer.addPacket(packet);
    if (m_destination) {
        m_destination->sendBuffer(packet);
        return;
    }
    LOGF(Log::WRN, "No connection for send RData packet");
    packet->releaseRef();
}

void RDataSender::onDataAckReceived(const P2PStrmRDataAck& ack) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    m_buffer.clearTo(ack.u32At(24));
}

void RDataSender::onN0ConnectionChanged(ASIO::IOStream* oldConnection, ASIO::IOStream* newConnection) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    if (m_paths->streamStopped()) return;
    if (!updateN0Connection(m_name, this, m_destination, oldConnection, newConnection)) return;
    if (!m_destination) {
        setSystemProxyDst(0);
        if (!m_destination) return;
    }
    m_buffer.sendAll(m_destination.get());
}

void RDataSender::onSystemProxyConnectionChanged(uint32_t proxyDid, ASIO::IOStream* oldConnection,
                                                 ASIO::IOStream* newConnection) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    if (m_paths->streamStopped()) return;
    if (m_stream->snmEntry(proxyDid).level < 0) {
        LOGF(Log::DBG, "System proxy not ready for stream %u", m_stream->streamId());
        newConnection = nullptr;
    }
    if (m_destination && m_destination.get() != oldConnection) return;
    if (newConnection) {
        LOGF(Log::DBG, "DP::%s[%p] update system proxy connection from %p to %p", m_name, static_cast<void*>(this),
             static_cast<void*>(oldConnection), static_cast<void*>(newConnection));
        m_destination = newConnection->shared_from_this();
    } else {
        LOGF(Log::DBG, "DP::%s[%p] lost system proxy connection %p", m_name, static_cast<void*>(this),
             static_cast<void*>(oldConnection));
        m_destination.reset();
        setSystemProxyDst(proxyDid);
    }
    if (m_destination) m_buffer.sendAll(m_destination.get());
}

void RDataSender::setSystemProxyDst(uint32_t exclude) {
    DP_DCHECK_CONTEXT_THREAD(m_stream->ioContext());
    bool conferenceFound = false;
    BaseNode* proxy = m_paths ? m_paths->findSystemProxy(exclude, conferenceFound) : nullptr;
    if (!conferenceFound) {
        LOGF(Log::PNC, "Conference %u not found", m_stream->conferenceId());
        return;
    }
    if (proxy && m_stream->snmEntry(proxy->did()).level >= 0) {
        if (proxy->p2pConnection()) {
            m_destination = proxy->p2pConnection();
            LOGF(Log::DBG, "DP::%s[%p] use system proxy connection %p", m_name, static_cast<void*>(this),
                 static_cast<void*>(m_destination.get()));
        } else {
            m_destination.reset();
        }
        return;
    }
    LOGF(Log::WRN, "System proxy not found for conference %u, or system proxy not joined to stream %u (sp: %p)",
         m_stream->conferenceId(), m_stream->streamId(), static_cast<void*>(proxy));
}

void RDataSender::dbgInfo(std::string& text) {
    Utils::strcatf(text, "  Packets in RDataSender: %u\r\n", m_buffer.count());
    Utils::strcatf(text, "  Last packet IDX in RDataSender: %u\r\n", m_buffer.index().expected() - 1);
}

RDataReceiver::RDataReceiver(std::function<void(uint32_t, uint32_t)> onRData)
    : RDataManager("RDataReceiver"), m_onRData(std::move(onRData)) {}

RDataReceiver::~RDataReceiver() {
    Utils::LockGuard hold(m_lock);
    for (P2PStrmRData* p : m_queue) p->releaseRef();
}

void RDataReceiver::onNewDataReceived(P2PStrmRData* packet, ASIO::IOStream* connection) {
    // Before any check, so that a repeated packet is acknowledged too.
    if (packet->asksAck() && connection) doSendACK(*packet, connection);
    RDataIndex& index = m_senders[packet->sender()];
    if (!index.verifyNextPacket(*packet)) return;
    index.advance();
    packet->addRef();
    {
        Utils::LockGuard hold(m_lock);
        m_queue.push_back(packet);
    }
    if (m_onRData) m_onRData(packet->conferenceId(), packet->streamId());
}

P2PStrmRData* RDataReceiver::popPacket() {
    Utils::LockGuard hold(m_lock);
    if (m_queue.empty()) return nullptr;
    P2PStrmRData* p = m_queue.front();
    m_queue.pop_front();
    return p;
}

}  // namespace DP
