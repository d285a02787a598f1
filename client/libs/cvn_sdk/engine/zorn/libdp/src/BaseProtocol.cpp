/*
 * Turns received bytes into typed packets, dispatches them, and keeps the connection alive and
 * measured. createPacket picks an object from the type in the header; onGetPacket later verifies
 * the filled packet and hands it to applyPacket. Errors on this path end in raiseReadError instead
 * of leaving as exceptions. ping and the pong it brings back feed m_pingStat. The methods expect
 * the connection's thread. ControlProtocol adds the conference and stream packet types and leaves
 * all others to the base.
 */
#include "cvn_libdp/DP/BaseProtocol.h"

#include "ThreadCheck.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"

#include <exception>

namespace DP {

using namespace Packets;

PingStat::PingStat(uint32_t n) : window(n), m_values(std::make_unique<uint32_t[]>(n)) {}

// Keeps a running sum of the last `window` values, so the average needs no loop; min and max cover
// every value since the count was 0. Returns true when the average is worth announcing: on the
// first value, or, with detectChange, when it has moved far enough from `reported`.
bool PingStat::putVal(uint32_t v, bool detectChange) {
    sum += v;
    count += 1;
    const uint32_t slot = (count - 1) % window;
    // Once the ring is full, the slot holds the oldest value, which must leave the sum before the
    // store below overwrites it. With a window of 4, the fifth value takes slot 0 from the first.
    if (count > window) {
        sum -= m_values[slot];
        avg = sum / window;
    } else {
        avg = sum / count;
    }
    m_values[slot] = v;
    last = v;
    if (count == 1) {
        min = max = v;
        reported = avg;
        return true;
    }
    if (v < min) min = v;
    if (v > max) max = v;
    if (!detectChange) return false;
    const uint32_t d = reported > avg ? reported - avg : avg - reported;
    const uint64_t both = uint64_t(reported) + avg;
    // Differences below 6 don't count, however large in proportion: 2 to 7 is ignored.
    if (d < 6 || both == 0) return false;
    // The difference as a percentage of the mean of both, rounded down. With 100 reported, an
    // average of 123 gives 4600 / 223 = 20 and stays quiet, while 124 gives 4800 / 224 = 21 and is
    // reported.
    if (uint64_t(d) * 200 / both >= 21) {
        reported = avg;
        return true;
    }
    return false;
}

BaseProtocol::BaseProtocol() : Protocols::LPProtocol(kHeaderSize) {}

BaseProtocol::~BaseProtocol() = default;

void BaseProtocol::onConnected(ASIO::IOStream* stream) {
    DP_DCHECK_CONNECTION_THREAD(stream);
    Protocols::LPProtocol::onConnected(stream);
    stream->setIOTimeOut(20, 4);
}

bool BaseProtocol::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    // A keep-alive goes out while some write time is left; the receiving applyPacket ignores it.
    if (writeTicksLeft <= 2 && m_stream) m_stream->sendBuffer(KeepAlive::instance());
    return Protocols::LPProtocol::onIOIdle(readTicksLeft, writeTicksLeft);
}

Protocols::LPPacket* BaseProtocol::createPacket(const uint8_t* header) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    const uint32_t size = decodePacketSize(header);
    // Bytes 4 to 7 hold the type, lowest byte first: 05 01 00 00 is 0x105.
    const uint32_t type =
        uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
    BasePacket* packet = nullptr;
    try {
        packet = createPacket(type, size);
    } catch (const std::exception& e) {
        raiseReadError("%s", e.what());
        return nullptr;
    }
    if (!packet) {
        raiseReadError("%s: Can't create packet with size %i and type %i (0x%08x)", m_name, int(size), int(type), type);
        return nullptr;
    }
    // The base factory ignores the size for its fixed packets, so it is this check that refuses a
    // Ping whose header announces another length.
    if (packet->bufferSize() != size) {
        raiseReadError("%s: Size of created packet is %u (type 0x%08x) but requested %u", m_name, packet->bufferSize(),
                       type, size);
        packet->destroyBuffer();
        return nullptr;
    }
    return packet;
}

Protocols::LPPacket* BaseProtocol::createPacketIn(Protocols::ReadBlock* block, uint8_t* bytes) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    const uint32_t size = decodePacketSize(bytes);
    const uint32_t type =
        uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    return createPacketIn(type, size, block, bytes);
}

BasePacket* BaseProtocol::createPacketIn(uint32_t, uint32_t, Protocols::ReadBlock*, uint8_t*) { return nullptr; }

bool BaseProtocol::onGetPacket(Protocols::LPPacket* received) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    // Adopts the reading's reference; a handler that keeps the packet takes one of its own.
    PacketPtr packet(static_cast<BasePacket*>(received));
    // Read outside the try block so that the handlers below can name the type.
    const uint32_t type = packet->type();
    try {
        // Must come first: applyPacket casts by type and checks nothing further itself.
        packet->verifyPacket();
        applyPacket(packet.get());
    } catch (const Exception& e) {
        raiseReadError("%s in %s::onGetPacket(0x%04X) - %s", e.name(), m_name, type, e.what());
    } catch (const std::exception& e) {
        raiseReadError("std::exception in %s::onGetPacket(0x%04X) - %s", m_name, type, e.what());
    } catch (...) {
        raiseReadError("Unknown exception in %s::onGetPacket(0x%04X)", m_name, type);
    }
    return false;
}

bool BaseProtocol::onPong(uint32_t roundTrip) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    // With change detection off, only the first sample returns true.
    return m_pingStat.putVal(roundTrip, false);
}

BasePacket* BaseProtocol::createPacket(uint32_t type, uint32_t) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    switch (type) {
        case kKeepAlive:
            return KeepAlive::instance();
        case kReady:
            return Ready::instance();
        case kBye:
            return Bye::instance();
        case kPing:
            return new Ping();
        case kPong:
            return new Pong();
        case kStartTLS:
            return new StartTLS();
        default:
            return nullptr;
    }
}

void BaseProtocol::applyPacket(BasePacket* packet) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    switch (packet->type()) {
        case kBye:
            LOGF(Log::INF, "Receive BYE packet, close connection ...");
            if (m_stream) m_stream->close();
            return;
        case kKeepAlive:
            return;
        case kPing:
            // Echoes the sender's own time mark, so the two clocks need not agree.
            send(new Pong(static_cast<Ping*>(packet)->timeMark()));
            return;
        case kPong:
            --m_pingsOutstanding;
            // The 32-bit subtraction survives a wrap of the clock: sent at 0xFFFFFFF0 and back at
            // 0x10 gives 32 ms.
            onPong(uint32_t(Utils::HRClock::msec64()) - static_cast<Pong*>(packet)->timeMark());
            return;
        default:
            // onGetPacket catches this and reports it as a read error.
            Exception::raisef("%s: Unknown how to apply packet %u (0x%08x)", m_name, packet->type(), packet->type());
    }
}

void BaseProtocol::ping() {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    // One ping at a time: until the pong arrives, further calls do nothing.
    if (m_pingsOutstanding != 0) return;
    ++m_pingsOutstanding;
    send(new Ping(uint32_t(Utils::HRClock::msec64())));
}

// Does not close the stream here; the peer closes its side when it applies the packet.
void BaseProtocol::bye() {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    if (m_stream) m_stream->sendBuffer(Bye::instance());
}

// Takes over the caller's reference, also when there is no stream to send on.
void BaseProtocol::send(BasePacket* packet) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    if (!m_stream) {
        packet->destroyBuffer();
        return;
    }
    m_stream->sendBuffer(packet);
}

ControlProtocol::ControlProtocol() { m_name = "DP::ControlProtocol"; }

BasePacket* ControlProtocol::createPacket(uint32_t type, uint32_t size) {
    DP_DCHECK_CONNECTION_THREAD(m_stream);
    // Without this a size below the header's would wrap `body` to almost 4 GiB. The null becomes a
    // read error in the caller.
    if (size < kHeaderSize) return nullptr;
    const uint32_t body = size - kHeaderSize;
    switch (type) {
        case kHello:
            return new Hello(body);
        case kCnfJoin:
            return new CnfJoin(body);
        case kNodeInfo:
            return new NodeInfo(body);
        case kWelcome:
            return new Welcome();
        case kCnfJoined:
            return new CnfJoined(body);
        case kCnfLeave:
            return new CnfLeave();
        case kCnfKicked:
            return new CnfKicked();
        case kHelloDeclined:
            return new HelloDeclined(body);
        case kCnfDeclined:
            return new CnfDeclined(body);
        case kStrmStart:
            return new StrmStart(body);
        case kStrmStarted:
            return new StrmStarted(body);
        case kStrmJoined:
            return new StrmJoined();
        case kStrmStoped:
            return new StrmStoped();
        case kStrmInfo:
            return new StrmInfo(body);
        case kStrmDeclined:
            return new StrmDeclined(body);
        case kN2NInfo:
            return new N2NInfo();
        case kClientIP:
            return new ClientIP();
        default:
            return BaseProtocol::createPacket(type, size);
    }
}

}  // namespace DP
