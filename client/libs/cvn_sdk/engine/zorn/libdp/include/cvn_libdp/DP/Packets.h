#pragma once

#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_common/RefObj.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace DP::Packets {

// Type codes of every data-protocol packet.
enum Type : uint32_t {
    kKeepAlive = 0x0001,
    kHello = 0x0002,
    kCnfJoin = 0x0003,
    kNodeInfo = 0x0004,
    kWelcome = 0x0005,
    kCnfJoined = 0x0006,
    kCnfLeave = 0x0007,
    kCnfKicked = 0x0008,
    kReady = 0x0009,
    kBye = 0x000A,
    kPing = 0x000B,
    kPong = 0x000C,
    kHelloDeclined = 0x000D,
    kCnfDeclined = 0x000E,
    kStrmStart = 0x0101,
    kStrmStarted = 0x0102,
    kStrmJoined = 0x0103,
    kStrmStoped = 0x0104,
    kStrmInfo = 0x0105,
    kStrmDeclined = 0x0106,
    kN2NInfo = 0x0801,
    kClientIP = 0x0A01,
    kConnect = 0x0A02,
    kStartTLS = 0x0A03,
    kP2PHello = 0x1001,
    kP2PWelcome = 0x1002,
    kP2PStrmData = 0x1003,
    kP2PStrmSubscribe = 0x1004,
    kP2PStrmUnSubscribe = 0x1005,
    kP2PStrmSubscribed = 0x1006,
    kP2PStrmDataAck = 0x1007,
    kP2PStrmDecline = 0x1008,
    kP2PStrmPing = 0x1009,
    kP2PStrmPong = 0x100A,
    kP2PStrmStat = 0x100B,
    kP2PLimitsInfo = 0x100C,
    kP2PNodeData = 0x100D,
    kP2PDCNodeData = 0x100E,
    kP2PStrmRData = 0x100F,
    kP2PStrmRDataAck = 0x1010,
};

// Keys of the key-value areas (one key space for all packets).
enum Key : uint32_t {
    kKeyName = 1,
    kKeyNodeFlags = 2,
    kKeyNodeKey = 3,
    kKeyNetworkId = 4,
    kKeyInternetIp = 5,
    kKeyLocalIp = 6,
    kKeyLocalPort = 7,
    kKeySNMEntry = 9,
    kKeyNodeWord = 10,
    kKeyHWAddr = 11,
    kKeySeedPriority = 12,
    kKeyReason = 13,
    kKeyConferenceId = 14,
    kKeyFingerprint = 15,
    kKeySenderName = 16,
    kKeyDestinationName = 17,
    kKeyPayload = 18,
    kKeyTLSName = 19,
    kKeyDMCounter = 0x10001,
};

// Element types, in bits 24-31 of an element's tag.
enum KVType : uint32_t { kCString = 1, kUInt32 = 2, kUInt16 = 3, kSNMEntry = 4, kHWAddr = 5, kBin = 6 };

constexpr uint32_t kProtocolVersion = 0x00010002;
constexpr uint32_t kHeaderSize = 8;

// A packet: the 8-byte header (size, type) and its body in one buffer. Counted atomically (a packet may be queued
// on connections of several threads), one reference at creation; destroyBuffer, which a connection calls after
// writing, drops one. Hold received packets in a DP::PacketPtr.
class BasePacket : public Protocols::LPPacket {
public:
    // The body is zeroed; minBodySize is what verifyPacket insists on.
    BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBodySize);
    // Only the first `zeroed` bytes (at least the header) are cleared; the caller writes the rest.
    BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBodySize, uint32_t zeroed);
    BasePacket(uint32_t type, uint32_t bodySize) : BasePacket(type, bodySize, bodySize) {}
    ~BasePacket() override;

    void destroyBuffer() override;
    // Raises when the buffer is shorter than the header and the minimum body; returns that least size.
    virtual uint32_t verifyPacket();

    void addRef() const { m_refCount.fetch_add(1); }
    void releaseRef() const;
    int32_t refCount() const { return m_refCount.load(); }

    uint32_t headerSize() const { return u32At(0); }
    uint32_t type() const { return u32At(4); }
    uint32_t minBodySize() const { return m_minBodySize; }
    uint32_t bodySize() const { return bufferSize() - kHeaderSize; }
    const uint8_t* body() const { return bufferData() + kHeaderSize; }

    // Little-endian fields at a packet offset; outside the buffer raises. Inline: every packet handler reads
    // several of them.
    uint16_t u16At(uint32_t offset) const {
        checkRange(offset, 2);
        const uint8_t* p = bufferData() + offset;
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t u32At(uint32_t offset) const {
        checkRange(offset, 4);
        const uint8_t* p = bufferData() + offset;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    void putU16(uint32_t offset, uint16_t value) {
        checkRange(offset, 2);
        uint8_t* p = mutableBufferData() + offset;
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
    }
    void putU32(uint32_t offset, uint32_t value) {
        checkRange(offset, 4);
        uint8_t* p = mutableBufferData() + offset;
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
    }

    void setSendFlags(uint32_t flags) { m_sendFlags = flags; }
    // The wire bytes, for callers that write them themselves.
    std::string bytes() const;

protected:
    // In room allocated along with the packet; zeroes like the constructor above.
    BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBodySize, uint32_t zeroed, uint8_t* room);
    // Sets used size and header size together.
    void setPacketSize(uint32_t size);
    // A packet that lives for the process: references change nothing.
    bool m_static = false;

private:
    void checkRange(uint32_t offset, uint32_t width) const {
        if (uint64_t(offset) + width > Utils::Buffer::bufferSize()) raiseOutOfRange(offset, width);
    }
    [[noreturn]] void raiseOutOfRange(uint32_t offset, uint32_t width) const;

    mutable std::atomic<int32_t> m_refCount{1};
    const uint32_t m_minBodySize;
};

// A body-less packet sent as often as needed without copying.
class StaticPacket : public BasePacket {
public:
    StaticPacket(uint32_t type, uint32_t bodySize);
    void destroyBuffer() override {}
};

struct SNMEntry {
    uint32_t ln;
    uint32_t sn;
    int32_t level;
    uint32_t delay;
};

// A fixed part followed by key-value elements to the end of the packet.
class KVPacket : public BasePacket {
public:
    // For receiving bodySize is the whole body; for sending it is the fixed part plus spare room, and
    // trimToFixed sets the used size back to the fixed part.
    KVPacket(uint32_t type, uint32_t bodySize, uint32_t fixedSize);

    class Iterator {
    public:
        Iterator(const uint8_t* position, uint32_t remaining) : m_pos(position), m_size(remaining) {}
        // The first call only leaves the start; later ones step over the current element.
        bool next();
        uint32_t name() const;
        uint32_t kvType() const;
        const char* getCStr() const;
        uint32_t getUInt32() const;
        uint16_t getUInt16() const;
        // By value: the 16 bytes have no alignment in the packet.
        SNMEntry getSNMEntry() const;
        const uint8_t* getHWAddr() const;
        void getBinary(uint32_t& length, const uint8_t*& data) const;

    private:
        uint32_t tag(const char* who) const;
        uint32_t tagOfType(uint32_t type, const char* text) const;
        void nextPair();

        const uint8_t* m_pos;
        uint32_t m_size;
        bool m_first = true;
    };

    uint32_t kvOffset() const { return m_kvOffset; }
    void trimToFixed() { setPacketSize(m_kvOffset); }

    void addCString(uint32_t key, const char* text);
    void addCString(uint32_t key, const std::string& text);
    void addUint32(uint32_t key, uint32_t value);
    void addBinary(uint32_t key, uint32_t length, const void* data);
    uint8_t* allocaPair(uint32_t taggedKey, uint32_t length);

    const char* getCString(uint32_t key, const char* fallback) const;
    uint32_t getUint32(uint32_t key, uint32_t fallback) const;

    Iterator iterator() const;
    uint32_t verifyPacket() override;

private:
    const uint32_t m_kvOffset;
};

// Base packets.
class KeepAlive : public StaticPacket {
public:
    KeepAlive() : StaticPacket(kKeepAlive, 0) {}
    // Null until the static-object manager has run its creation handlers.
    static KeepAlive* instance();
};

class Ready : public StaticPacket {
public:
    Ready() : StaticPacket(kReady, 0) {}
    static Ready* instance();
};

// Closes the connection once written.
class Bye : public StaticPacket {
public:
    Bye();
    static Bye* instance();
};

class Ping : public BasePacket {
public:
    explicit Ping(uint32_t timeMark = 0);
    uint32_t timeMark() const { return u32At(8); }
};

class Pong : public BasePacket {
public:
    explicit Pong(uint32_t timeMark = 0);
    uint32_t timeMark() const { return u32At(8); }
};

class StartTLS : public BasePacket {
public:
    StartTLS() : BasePacket(kStartTLS, 0) {}
};

// Control packets.
class Hello : public KVPacket {
public:
    static constexpr uint32_t kFixed = 24;
    explicit Hello(uint32_t bodySize);
    // For sending: version, addresses and the node name.
    Hello(uint32_t localIp, uint16_t p2pPort, const char* nodeName);
};

// A body that is a name with its NUL, which must end the packet.
class NamedPacket : public BasePacket {
public:
    NamedPacket(uint32_t type, uint32_t bodySize, uint32_t minBodySize, const char* className)
        : BasePacket(type, bodySize, minBodySize), m_className(className) {}
    uint32_t verifyPacket() override;

private:
    const char* m_className;
};

class CnfJoin : public NamedPacket {
public:
    explicit CnfJoin(uint32_t bodySize);
    explicit CnfJoin(const char* name);
    const char* name() const { return reinterpret_cast<const char*>(body()); }
};

class CnfJoined : public NamedPacket {
public:
    explicit CnfJoined(uint32_t bodySize);
    uint32_t conferenceId() const { return u32At(8); }
    uint32_t seederPriority() const { return u32At(12); }
    const char* name() const { return reinterpret_cast<const char*>(bufferData() + 16); }
};

class StrmStart : public NamedPacket {
public:
    explicit StrmStart(uint32_t bodySize);
    StrmStart(uint32_t conferenceId, uint32_t streamType, const char* name);
};

class StrmStarted : public NamedPacket {
public:
    explicit StrmStarted(uint32_t bodySize);
    uint32_t streamId() const { return u32At(8); }
    uint32_t conferenceId() const { return u32At(12); }
    uint32_t streamType() const { return u32At(16); }
    uint32_t n0() const { return u32At(20); }
    const char* name() const { return reinterpret_cast<const char*>(bufferData() + 24); }
};

class NodeInfo : public KVPacket {
public:
    explicit NodeInfo(uint32_t bodySize) : KVPacket(kNodeInfo, bodySize, 8) {}
};

class Welcome : public BasePacket {
public:
    Welcome() : BasePacket(kWelcome, 12) {}
};

class CnfLeave : public BasePacket {
public:
    CnfLeave() : BasePacket(kCnfLeave, 8) {}
    CnfLeave(uint32_t conferenceId, uint32_t did);
};

class CnfKicked : public BasePacket {
public:
    CnfKicked() : BasePacket(kCnfKicked, 4) {}
};

// Closes the connection once written.
class HelloDeclined : public KVPacket {
public:
    explicit HelloDeclined(uint32_t bodySize);
};

class CnfDeclined : public KVPacket {
public:
    explicit CnfDeclined(uint32_t bodySize) : KVPacket(kCnfDeclined, bodySize, 0) {}
};

class StrmJoined : public BasePacket {
public:
    StrmJoined() : BasePacket(kStrmJoined, 24) {}
};

class StrmStoped : public BasePacket {
public:
    StrmStoped() : BasePacket(kStrmStoped, 8) {}
};

class StrmInfo : public KVPacket {
public:
    explicit StrmInfo(uint32_t bodySize) : KVPacket(kStrmInfo, bodySize, 16) {}
};

class StrmDeclined : public KVPacket {
public:
    explicit StrmDeclined(uint32_t bodySize) : KVPacket(kStrmDeclined, bodySize, 0) {}
};

class N2NInfo : public BasePacket {
public:
    N2NInfo() : BasePacket(kN2NInfo, 26) {}
};

class ClientIP : public BasePacket {
public:
    ClientIP() : BasePacket(kClientIP, 4) {}
};

// Sent by the data-server connector on a direct connection; never created on receipt.
class Connect : public BasePacket {
public:
    // The address as Utils::str2ip reads it.
    Connect(uint32_t address = 0, uint16_t port = 0);
};

// Peer-to-peer packets.
class P2PHello : public BasePacket {
public:
    P2PHello();
};

class P2PWelcome : public BasePacket {
public:
    P2PWelcome();
};

// Stream data bytes that many packets send without a copy each. Counted atomically, as the packets holding them
// may be written on several threads; the bytes never change.
class Payload final : public RefObj {
public:
    // One reference, for a RefObj::Ptr to adopt.
    static Payload* create(const void* bytes, uint32_t size);
    const uint8_t* data() const { return m_bytes.get(); }
    uint32_t size() const { return m_size; }

private:
    Payload(const void* bytes, uint32_t size);
    std::unique_ptr<uint8_t[]> m_bytes;
    const uint32_t m_size;
};

class P2PStrmData final : public BasePacket {
public:
    static constexpr uint32_t kFixed = 16;
    // Without a payload its bytes are zero.
    explicit P2PStrmData(uint32_t payloadSize, const void* payload = nullptr);
    // The same packet with its bytes in the packet's own allocation, taken from blocks the thread keeps: what
    // a stream sends or receives at its data's rate costs no heap call.
    static P2PStrmData* create(uint32_t payloadSize, const void* payload = nullptr);
    // A packet that holds the payload instead of copying it (from kShareFrom bytes on): its own bytes end after
    // the fixed part and the payload goes out behind them as the buffer's tail, so the wire carries the same bytes.
    static constexpr uint32_t kShareFrom = 16384;
    static P2PStrmData* create(const RefObj::Ptr<Payload>& shared);
    // For the receive path, which fills every byte after the header before anyone reads the packet: only the
    // header is written here, so that large stream data is not cleared before it is overwritten.
    static P2PStrmData* forReceive(uint32_t payloadSize);
    // A received packet over its bytes in the read block (header first, the whole packet there), which it holds
    // until it goes: no copy of what was read.
    static P2PStrmData* cutFrom(Protocols::ReadBlock* block, uint8_t* bytes);
    ~P2PStrmData() override;
    uint32_t conferenceId() const { return u32At(8); }
    uint32_t streamId() const { return u32At(12); }
    uint16_t dataType() const { return u16At(16); }
    uint16_t dataWord() const { return u16At(18); }
    uint32_t index() const { return u32At(20); }
    const uint8_t* payload() const { return m_shared ? m_shared->data() : bufferData() + 24; }
    uint32_t payloadSize() const { return m_shared ? m_shared->size() : bufferSize() - 24; }

    // Every packet, made either way, comes from the thread's blocks and goes back to the releasing thread's.
    static void* operator new(size_t size);
    static void operator delete(void* at);

    // Not on the wire: a time the screen-data manager keeps.
    uint32_t mark = 0;

private:
    struct Room {
        uint32_t bytes;
    };
    static void* operator new(size_t size, Room room);
    static void operator delete(void* at, Room room);
    P2PStrmData(uint32_t payloadSize, const void* payload, uint32_t zeroed, Room room);
    P2PStrmData(uint32_t payloadSize, Protocols::ReadBlock* block, uint8_t* bytes);
    uint8_t* room() { return reinterpret_cast<uint8_t*>(this) + sizeof(P2PStrmData); }

    RefObj::Ptr<Payload> m_shared;
    Protocols::ReadBlock* m_block = nullptr;  // A reference, for a packet cut from a read block.
};

class P2PStrmSubscribe : public BasePacket {
public:
    P2PStrmSubscribe(uint32_t conferenceId = 0, uint32_t streamId = 0, uint32_t lastIndex = 0);
};

class P2PStrmUnSubscribe : public BasePacket {
public:
    P2PStrmUnSubscribe(uint32_t conferenceId = 0, uint32_t streamId = 0);
};

class P2PStrmSubscribed : public BasePacket {
public:
    P2PStrmSubscribed();
};

class P2PStrmDataAck : public BasePacket {
public:
    P2PStrmDataAck();
};

// Conference id, stream id and a third word: its meaning is the type's.
class P2PStreamWords : public BasePacket {
public:
    P2PStreamWords(uint32_t type, uint32_t conferenceId, uint32_t streamId, uint32_t word);
    uint32_t conferenceId() const { return u32At(8); }
    uint32_t streamId() const { return u32At(12); }
    uint32_t word() const { return u32At(16); }
};

class P2PStrmDecline : public P2PStreamWords {
public:
    P2PStrmDecline(uint32_t conferenceId = 0, uint32_t streamId = 0, uint32_t reason = 0)
        : P2PStreamWords(kP2PStrmDecline, conferenceId, streamId, reason) {}
};

class P2PStrmPing : public P2PStreamWords {
public:
    P2PStrmPing(uint32_t conferenceId = 0, uint32_t streamId = 0, uint32_t timeMark = 0);
};

class P2PStrmPong : public P2PStreamWords {
public:
    P2PStrmPong(uint32_t conferenceId = 0, uint32_t streamId = 0, uint32_t timeMark = 0);
};

class P2PStrmStat : public KVPacket {
public:
    static constexpr uint32_t kFixed = 12;
    explicit P2PStrmStat(uint32_t bodySize);
    // For sending, with room for a few counters.
    P2PStrmStat(uint32_t conferenceId, uint32_t streamId);
    uint32_t conferenceId() const { return u32At(8); }
    uint32_t streamId() const { return u32At(12); }
    uint32_t delay() const { return u32At(16); }
};

class P2PLimitsInfo : public BasePacket {
public:
    explicit P2PLimitsInfo(int32_t limit = 0);
};

class P2PNodeData : public BasePacket {
public:
    explicit P2PNodeData(uint32_t payloadSize, const void* payload = nullptr);
};

class P2PDCNodeData : public KVPacket {
public:
    explicit P2PDCNodeData(uint32_t bodySize);
};

class P2PStrmRData : public BasePacket {
public:
    static constexpr uint32_t kMaxSid = 0x0FFFFFFF;
    static constexpr uint32_t kAskAck = 0x80000000;
    explicit P2PStrmRData(uint32_t payloadSize, const void* payload = nullptr);
    uint32_t conferenceId() const { return u32At(8); }
    uint32_t streamId() const { return u32At(12); }
    uint32_t sender() const { return u32At(16); }
    uint32_t rdataType() const { return u32At(20); }
    uint32_t sid() const { return u32At(24) & kMaxSid; }
    bool asksAck() const { return (u32At(24) & kAskAck) != 0; }
    uint32_t index() const { return u32At(28); }
    // The SID is cut to its 28 bits: the top bit carries only the ack request.
    void setSid(uint32_t sid, bool askAck);
    // A new packet with the same bytes and the given ack request: a packet handed to a connection may still wait
    // in its queue, so a resend that asks differently goes out as a copy.
    P2PStrmRData* copyAsking(bool askAck) const;

    // Not on the wire: the reliable-data buffer and queue chain packets here.
    P2PStrmRData* nextPacket = nullptr;
};

class P2PStrmRDataAck : public BasePacket {
public:
    P2PStrmRDataAck();
};

}  // namespace DP::Packets

namespace DP {
using PacketPtr = RefObj::Ptr<Packets::BasePacket>;
}  // namespace DP
