#include "cvn_libdp/DP/P2PBaseProtocol.h"

#include "ThreadCheck.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libdp/DP/BaseStream.h"

#include <utility>

namespace DP {

using namespace Packets;

P2PBaseProtocol::P2PBaseProtocol() = default;

P2PBaseProtocol::~P2PBaseProtocol() {
    if (!m_streams.empty())
        LOGF(Log::PNC, "P2PBaseProtocol::~P2PBaseProtocol() - m_streams.size() > 0 (%i)", int(m_streams.size()));
}

bool P2PBaseProtocol::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    ping();
    return BaseProtocol::onIOIdle(readTicksLeft, writeTicksLeft);
}

void P2PBaseProtocol::onAllBuffersWriten(ASIO::IOStream* stream) {
    DP_DCHECK_CONNECTION_THREAD(stream);
    BaseProtocol::onAllBuffersWriten(stream);
    // A stream may leave the set while it is told.
    const std::set<BaseStream*> streams = m_streams;
    for (BaseStream* s : streams)
        if (m_streams.count(s)) s->onSubscriberAllBuffersWriten(stream);
}

void P2PBaseProtocol::onClose(ASIO::IOStream* stream) {
    DP_DCHECK_CONNECTION_THREAD(stream);
    BaseProtocol::onClose(stream);
    unSubscribeAll();
}

void P2PBaseProtocol::unSubscribeAll() {
    std::set<BaseStream*> streams;
    streams.swap(m_streams);
    for (BaseStream* s : streams) s->unSubscribe(m_stream, false);
}

BasePacket* P2PBaseProtocol::createPacketIn(uint32_t type, uint32_t size, Protocols::ReadBlock* block, uint8_t* bytes) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    // A short one is left to createPacket, which reports it.
    if (type != kP2PStrmData || size < 24) return nullptr;
    return P2PStrmData::cutFrom(block, bytes);
}

BasePacket* P2PBaseProtocol::createPacket(uint32_t type, uint32_t size) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    switch (type) {
        case kP2PHello:
            return new P2PHello();
        case kP2PWelcome:
            return new P2PWelcome();
        case kP2PStrmSubscribe:
            return new P2PStrmSubscribe();
        case kP2PStrmUnSubscribe:
            return new P2PStrmUnSubscribe();
        case kP2PStrmSubscribed:
            return new P2PStrmSubscribed();
        case kP2PStrmDataAck:
            return new P2PStrmDataAck();
        case kP2PStrmDecline:
            return new P2PStrmDecline();
        case kP2PStrmPing:
            return new P2PStrmPing();
        case kP2PStrmPong:
            return new P2PStrmPong();
        case kP2PLimitsInfo:
            return new P2PLimitsInfo();
        case kP2PStrmRDataAck:
            return new P2PStrmRDataAck();
        case kP2PStrmData:
            if (size < 24) Exception::raisef("Incorrect size (%u) for P2PStrmData packet", size);
            return P2PStrmData::forReceive(size - 24);
        case kP2PNodeData:
            if (size < 24) Exception::raisef("Incorrect size (%u) for P2PNodeData packet", size);
            return new P2PNodeData(size - 24);
        case kP2PStrmStat:
            if (size < kHeaderSize) return nullptr;
            return new P2PStrmStat(size - kHeaderSize);
        case kP2PDCNodeData:
            if (size < 12) Exception::raisef("Incorrect size (%u) for P2PDCNodeData packet", size);
            return new P2PDCNodeData(size - kHeaderSize);
        case kP2PStrmRData:
            if (size < 32) Exception::raisef("Incorrect size (%u) for P2PStrmRData packet", size);
            return new P2PStrmRData(size - 32);
        default:
            // Control packets have no place on a connection between nodes.
            return BaseProtocol::createPacket(type, size);
    }
}

void P2PBaseProtocol::applyPacket(BasePacket* packet) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    const uint32_t type = packet->type();
    if (type != kP2PStrmPing && type != kP2PStrmPong && type != kP2PStrmStat && type != kP2PStrmRData &&
        type != kP2PStrmRDataAck) {
        BaseProtocol::applyPacket(packet);
        return;
    }
    const uint32_t conferenceId = packet->u32At(8);
    const uint32_t streamId = packet->u32At(12);
    if (type == kP2PStrmPing) {
        // Answered without a lookup: the seeder measures, this side only echoes.
        send(new P2PStrmPong(conferenceId, streamId, static_cast<P2PStrmPing*>(packet)->word()));
        return;
    }
    RefObj::Ptr<BaseStream> stream;
    getStream(conferenceId, streamId, stream);
    if (!stream) return;
    switch (type) {
        case kP2PStrmPong:
            stream->onPong(*static_cast<P2PStrmPong*>(packet), m_stream);
            break;
        case kP2PStrmStat:
            stream->onStat(*static_cast<P2PStrmStat*>(packet), m_stream);
            break;
        case kP2PStrmRData:
            if (stream->rdm()) stream->rdm()->onNewDataReceived(static_cast<P2PStrmRData*>(packet), m_stream);
            break;
        default:
            if (stream->rdm()) stream->rdm()->onDataAckReceived(*static_cast<P2PStrmRDataAck*>(packet));
            break;
    }
}

void P2PBaseProtocol::subscribe(uint32_t conferenceId, uint32_t streamId, uint32_t lastIndex) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    send(new P2PStrmSubscribe(conferenceId, streamId, lastIndex));
}

void P2PBaseProtocol::unSubscribe(uint32_t conferenceId, uint32_t streamId) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    send(new P2PStrmUnSubscribe(conferenceId, streamId));
}

void P2PBaseProtocol::onSubscribed(BaseStream* stream) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    if (!m_streams.insert(stream).second)
        Exception::raisef("P2PBaseProtocol::onSubscribed(%p) - stream already exist in subscribed list",
                          static_cast<void*>(stream));
}

void P2PBaseProtocol::onUnsubscribed(BaseStream* stream) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    if (m_streams.erase(stream) == 0)
        Exception::raisef("P2PBaseProtocol::onUnsubscribed(%p) - stream not found exist in subscribed list",
                          static_cast<void*>(stream));
}

}  // namespace DP
