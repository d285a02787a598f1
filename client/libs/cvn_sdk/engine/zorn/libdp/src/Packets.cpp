#include "cvn_libdp/DP/Packets.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace DP::Packets {
namespace {

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

KeepAlive* s_keepAlive = Utils::registerStaticObject(&s_keepAlive, 5);
Ready* s_ready = Utils::registerStaticObject(&s_ready, 5);
Bye* s_bye = Utils::registerStaticObject(&s_bye, 5);

}  // namespace

// Blocks for stream data packets, kept by each thread for its next packets: a stream makes and drops its packets at
// its data's rate, about one of each at a time, and the heap's bins for their sizes are slow. A block goes back to
// the thread that drops the packet. Under AddressSanitizer every block is the heap's, so that it sees each one.
namespace packet_blocks {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeep = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeep = false;
#else
constexpr bool kKeep = true;
#endif
#else
constexpr bool kKeep = true;
#endif

// Before each block's object: the class of its size, or kUnkept.
constexpr size_t kPrefix = 16;
constexpr uint32_t kUnkept = 0xFFFFFFFF;
// Sizes in quarter steps between powers of two, from 512 bytes to 896 KiB (the largest packet is 512 KiB).
constexpr uint32_t kFirstPower = 9;
constexpr uint32_t kClasses = 4 * 11;
// What one thread keeps at most: a sender's burst of packets comes back at once when its write completes.
constexpr uint32_t kPerClass = 64;
constexpr uint64_t kKeptBytes = 4 << 20;

constexpr size_t classBytes(uint32_t index) { return size_t(4 + index % 4) << (kFirstPower - 2 + index / 4); }

// The smallest class holding bytes; kClasses when none does.
uint32_t classOf(size_t bytes) {
    uint32_t power = kFirstPower;
    while (power < kFirstPower + kClasses / 4 && (size_t(1) << power) < bytes) ++power;
    // Between the powers below and at power: the first quarter step that holds it.
    for (uint32_t index = power > kFirstPower ? (power - kFirstPower - 1) * 4 + 1 : 0;
         index < kClasses && index <= (power - kFirstPower) * 4; ++index)
        if (classBytes(index) >= bytes) return index;
    return kClasses;
}

struct Free {
    Free* next;
};

struct Kept {
    Free* heads[kClasses] = {};
    uint32_t counts[kClasses] = {};
    uint64_t bytes = 0;
    ~Kept();
};

thread_local bool t_gone = false;  // this thread's Kept was destroyed: blocks go straight to the heap

Kept* kept() {
    if (!kKeep || t_gone) return nullptr;
    thread_local Kept blocks;
    return &blocks;
}

Kept::~Kept() {
    for (Free*& head : heads)
        while (Free* block = head) {
            head = block->next;
            std::free(block);
        }
    t_gone = true;
}

void* take(size_t bytes) {
    const uint32_t index = classOf(kPrefix + bytes);
    Kept* blocks = index < kClasses ? kept() : nullptr;
    uint8_t* block = nullptr;
    if (blocks && blocks->heads[index]) {
        Free* spare = blocks->heads[index];
        blocks->heads[index] = spare->next;
        --blocks->counts[index];
        blocks->bytes -= classBytes(index);
        block = reinterpret_cast<uint8_t*>(spare);
    } else {
        block = static_cast<uint8_t*>(std::malloc(blocks ? classBytes(index) : kPrefix + bytes));
        if (!block) throw std::bad_alloc();
    }
    const uint32_t tag = blocks ? index : kUnkept;
    std::memcpy(block, &tag, sizeof(tag));
    return block + kPrefix;
}

void give(void* at) {
    if (!at) return;
    uint8_t* block = static_cast<uint8_t*>(at) - kPrefix;
    uint32_t index = kUnkept;
    std::memcpy(&index, block, sizeof(index));
    Kept* blocks = index < kClasses ? kept() : nullptr;
    if (!blocks || blocks->counts[index] >= kPerClass || blocks->bytes + classBytes(index) > kKeptBytes) {
        std::free(block);
        return;
    }
    auto* spare = reinterpret_cast<Free*>(block);
    spare->next = blocks->heads[index];
    blocks->heads[index] = spare;
    ++blocks->counts[index];
    blocks->bytes += classBytes(index);
}

}  // namespace packet_blocks

BasePacket::BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBodySize)
    : BasePacket(type, bodySize, minBodySize, kHeaderSize + bodySize) {}

BasePacket::BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBodySize, uint32_t zeroed)
    : Protocols::LPPacket(kHeaderSize + bodySize), m_minBodySize(minBodySize) {
    std::memset(mutableBufferData(), 0, std::min(std::max(zeroed, kHeaderSize), kHeaderSize + bodySize));
    putU32(0, kHeaderSize + bodySize);
    putU32(4, type);
}

BasePacket::BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBodySize, uint32_t zeroed, uint8_t* room)
    : Protocols::LPPacket(kHeaderSize + bodySize, room), m_minBodySize(minBodySize) {
    std::memset(mutableBufferData(), 0, std::min(std::max(zeroed, kHeaderSize), kHeaderSize + bodySize));
    putU32(0, kHeaderSize + bodySize);
    putU32(4, type);
}

BasePacket::~BasePacket() = default;

void BasePacket::releaseRef() const {
    if (m_static) return;
    if (m_refCount.fetch_sub(1) - 1 <= 0) delete this;
}

void BasePacket::destroyBuffer() { releaseRef(); }

uint32_t BasePacket::verifyPacket() {
    if (bufferSize() < kHeaderSize + m_minBodySize)
        Exception::raisef(
            "BasePacket verification failed for packet %u. Packet body size is %u, but must be %u or more.", type(),
            bufferSize() - kHeaderSize, m_minBodySize);
    return kHeaderSize + m_minBodySize;
}

void BasePacket::raiseOutOfRange(uint32_t offset, uint32_t width) const {
    Exception::raisef("DP packet 0x%04X: field at %u (%u bytes) is outside its %u bytes",
                      bufferSize() >= kHeaderSize ? loadU32(bufferData() + 4) : 0u, offset, width, bufferSize());
}

void BasePacket::setPacketSize(uint32_t size) {
    resizeMutableBuffer(size);
    putU32(0, size);
}

std::string BasePacket::bytes() const {
    std::string wire(reinterpret_cast<const char*>(bufferData()), bufferSize());
    return wire.append(reinterpret_cast<const char*>(tailData()), tailSize());
}

StaticPacket::StaticPacket(uint32_t type, uint32_t bodySize) : BasePacket(type, bodySize) { m_static = true; }

// Key-value area.

KVPacket::KVPacket(uint32_t type, uint32_t bodySize, uint32_t fixedSize)
    : BasePacket(type, bodySize, fixedSize), m_kvOffset(kHeaderSize + fixedSize) {}

uint8_t* KVPacket::allocaPair(uint32_t taggedKey, uint32_t length) {
    const uint32_t old = bufferSize();
    const uint64_t grown = uint64_t(old) + 4 + length;
    if (grown > 0xFFFFFFFFull) Exception::raisef("KVPacket::allocaPair() - %u more bytes do not fit", length);
    if (grown > capacity()) doPreAlloc(uint32_t(grown));
    setPacketSize(uint32_t(grown));
    storeU32(mutableBufferData() + old, taggedKey);
    return mutableBufferData() + old + 4;
}

void KVPacket::addCString(uint32_t key, const char* text) {
    const uint32_t n = uint32_t(std::strlen(text)) + 1;
    std::memcpy(allocaPair(key | (kCString << 24), n), text, n);
}

void KVPacket::addCString(uint32_t key, const std::string& text) {
    const uint32_t n = uint32_t(text.size()) + 1;
    std::memcpy(allocaPair(key | (kCString << 24), n), text.c_str(), n);
}

void KVPacket::addUint32(uint32_t key, uint32_t value) { storeU32(allocaPair(key | (kUInt32 << 24), 4), value); }

void KVPacket::addBinary(uint32_t key, uint32_t length, const void* data) {
    uint8_t* place = allocaPair(key | (kBin << 24), 4 + length);
    storeU32(place, length);
    if (length) std::memcpy(place + 4, data, length);
}

KVPacket::Iterator KVPacket::iterator() const {
    const uint32_t size = bufferSize();
    return Iterator(bufferData() + m_kvOffset, size > m_kvOffset ? size - m_kvOffset : 0);
}

const char* KVPacket::getCString(uint32_t key, const char* fallback) const {
    for (Iterator it = iterator(); it.next();)
        if (it.name() == key && it.kvType() == kCString) return it.getCStr();
    return fallback;
}

uint32_t KVPacket::getUint32(uint32_t key, uint32_t fallback) const {
    for (Iterator it = iterator(); it.next();)
        if (it.name() == key && it.kvType() == kUInt32) return it.getUInt32();
    return fallback;
}

uint32_t KVPacket::verifyPacket() {
    const uint32_t least = BasePacket::verifyPacket();
    for (Iterator it = iterator(); it.next();) {
    }
    return least;
}

bool KVPacket::Iterator::next() {
    if (m_first) {
        m_first = false;
    } else {
        nextPair();
    }
    if (m_size == 0) return false;
    // Steps over the current element once to check it fits; the position stays on it.
    Iterator probe = *this;
    probe.nextPair();
    return true;
}

void KVPacket::Iterator::nextPair() {
    if (m_size == 0) return;
    if (m_size < 4) Exception::raisef("KVPacket::Iterator::nextPair() remain size is %u (less then 4 bytes)", m_size);
    const uint32_t tag = loadU32(m_pos);
    const uint32_t type = tag >> 24;
    const uint8_t* value = m_pos + 4;
    const uint32_t left = m_size - 4;
    uint32_t valueSize = 0;
    switch (type) {
        case kCString: {
            const void* nul = std::memchr(value, 0, left);
            if (!nul) Exception::raisef("KVPacket::Iterator::testCString() can't found end of CString for 0x%08X", tag);
            valueSize = uint32_t(static_cast<const uint8_t*>(nul) - value) + 1;
            break;
        }
        case kUInt32:
            if (left < 4)
                Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (UINT32) less then 4 bytes %u", tag,
                                  left);
            valueSize = 4;
            break;
        case kUInt16:
            if (left < 2)
                Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (UINT16) less then 2 bytes %u", tag,
                                  left);
            valueSize = 2;
            break;
        case kSNMEntry:
            if (left < 16)
                Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (SNM_ENTRY) less then %i bytes %u",
                                  tag, 16, left);
            valueSize = 16;
            break;
        case kHWAddr:
            if (left < 6)
                Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (HWADDR) less then %u bytes %u", tag,
                                  6u, left);
            valueSize = 6;
            break;
        case kBin: {
            if (left < 4)
                Exception::raisef(
                    "KVPacket::Iterator::nextPair() data for 0x%08X (BIN) less then size prefix length (4 bytes) - %u",
                    tag, left);
            const uint32_t n = loadU32(value);
            if (n > left - 4)
                Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (BIN) less then %u bytes - %u", tag,
                                  n, left - 4);
            valueSize = 4 + n;
            break;
        }
        default:
            Exception::raisef("KVPacket::Iterator::nextPair() unknown KV Type 0x%08X", tag);
    }
    m_pos += 4 + valueSize;
    m_size -= 4 + valueSize;
}

uint32_t KVPacket::Iterator::tag(const char* who) const {
    if (m_size < 4)
        Exception::raisef("KVPacket::Iterator::%s - try access to out of range element (m_size=%u)", who, m_size);
    return loadU32(m_pos);
}

uint32_t KVPacket::Iterator::tagOfType(uint32_t type, const char* text) const {
    const uint32_t t = tag("type()");
    if ((t >> 24) != type) Exception::raisef(text, t);
    return t;
}

uint32_t KVPacket::Iterator::kvType() const { return tag("type()") >> 24; }

uint32_t KVPacket::Iterator::name() const { return tag("name()") & 0x00FFFFFF; }

const char* KVPacket::Iterator::getCStr() const {
    tagOfType(kCString, "KVPacket::Iterator::getCStr() - current element (0x%08X) is not a CString");
    return reinterpret_cast<const char*>(m_pos + 4);
}

uint32_t KVPacket::Iterator::getUInt32() const {
    tagOfType(kUInt32, "KVPacket::Iterator::getUInt32() - current element (0x%08X) is not a UINT32");
    return loadU32(m_pos + 4);
}

uint16_t KVPacket::Iterator::getUInt16() const {
    tagOfType(kUInt16, "KVPacket::Iterator::getUInt16() - current element (0x%08X) is not a UINT16");
    return uint16_t(m_pos[4] | m_pos[5] << 8);
}

SNMEntry KVPacket::Iterator::getSNMEntry() const {
    tagOfType(kSNMEntry, "KVPacket::Iterator::getSNMEntry() - current element (0x%08X) is not a SNM_ENTRY");
    return SNMEntry{loadU32(m_pos + 4), loadU32(m_pos + 8), int32_t(loadU32(m_pos + 12)), loadU32(m_pos + 16)};
}

const uint8_t* KVPacket::Iterator::getHWAddr() const {
    tagOfType(kHWAddr, "KVPacket::Iterator::getHWAddr() - current element (0x%08X) is not a KVT_HWADDR");
    return m_pos + 4;
}

void KVPacket::Iterator::getBinary(uint32_t& length, const uint8_t*& data) const {
    tagOfType(kBin, "KVPacket::Iterator::getBinary() - current element (0x%08X) is not a KVT_BIN");
    length = loadU32(m_pos + 4);
    data = m_pos + 8;
}

// Catalogue.

KeepAlive* KeepAlive::instance() { return s_keepAlive; }
Ready* Ready::instance() { return s_ready; }
Bye::Bye() : StaticPacket(kBye, 0) { setSendFlags(1); }
Bye* Bye::instance() { return s_bye; }

Ping::Ping(uint32_t timeMark) : BasePacket(kPing, 4) {
    setSendFlags(2);
    putU32(8, timeMark);
}

Pong::Pong(uint32_t timeMark) : BasePacket(kPong, 4) {
    setSendFlags(2);
    putU32(8, timeMark);
}

Hello::Hello(uint32_t bodySize) : KVPacket(kHello, bodySize, kFixed) {}

Hello::Hello(uint32_t localIp, uint16_t p2pPort, const char* nodeName) : KVPacket(kHello, 88, kFixed) {
    trimToFixed();
    putU32(8, kProtocolVersion);
    putU32(16, localIp);
    putU16(20, p2pPort);
    addCString(kKeyName, nodeName && *nodeName ? nodeName : "STDNODE");
}

uint32_t NamedPacket::verifyPacket() {
    const uint32_t least = BasePacket::verifyPacket();
    if (bufferData()[bufferSize() - 1] != 0)
        Exception::raisef("%s::verifyPacket() - last byte must be 0x00", m_className);
    return least;
}

CnfJoin::CnfJoin(uint32_t bodySize) : NamedPacket(kCnfJoin, bodySize, 1, "CnfJoin") {}

CnfJoin::CnfJoin(const char* name) : CnfJoin(uint32_t(std::strlen(name)) + 1) {
    std::memcpy(mutableBufferData() + 8, name, std::strlen(name));
}

CnfJoined::CnfJoined(uint32_t bodySize) : NamedPacket(kCnfJoined, bodySize, 9, "CnfJoined") {}

StrmStart::StrmStart(uint32_t bodySize) : NamedPacket(kStrmStart, bodySize, 9, "StrmStart") {}

StrmStart::StrmStart(uint32_t conferenceId, uint32_t streamType, const char* name)
    : StrmStart(8 + uint32_t(std::strlen(name)) + 1) {
    putU32(8, conferenceId);
    putU32(12, streamType);
    std::memcpy(mutableBufferData() + 16, name, std::strlen(name));
}

StrmStarted::StrmStarted(uint32_t bodySize) : NamedPacket(kStrmStarted, bodySize, 17, "StrmStarted") {}

CnfLeave::CnfLeave(uint32_t conferenceId, uint32_t did) : CnfLeave() {
    putU32(8, conferenceId);
    putU32(12, did);
}

HelloDeclined::HelloDeclined(uint32_t bodySize) : KVPacket(kHelloDeclined, bodySize, 0) { setSendFlags(1); }

Connect::Connect(uint32_t address, uint16_t port) : BasePacket(kConnect, 6) {
    putU32(8, address);
    putU16(12, port);
}

P2PHello::P2PHello() : BasePacket(kP2PHello, 20) { putU32(8, kProtocolVersion); }

P2PWelcome::P2PWelcome() : BasePacket(kP2PWelcome, 20) { putU32(8, kProtocolVersion); }

P2PStrmData::P2PStrmData(uint32_t payloadSize, const void* payload)
    : BasePacket(kP2PStrmData, kFixed + payloadSize, kFixed,
                 payload ? kHeaderSize + kFixed : kHeaderSize + kFixed + payloadSize) {
    if (payload && payloadSize) std::memcpy(mutableBufferData() + 24, payload, payloadSize);
}

P2PStrmData::P2PStrmData(uint32_t payloadSize, const void* payload, uint32_t zeroed, Room)
    : BasePacket(kP2PStrmData, kFixed + payloadSize, kFixed, zeroed, room()) {
    if (payload && payloadSize) std::memcpy(mutableBufferData() + 24, payload, payloadSize);
}

P2PStrmData* P2PStrmData::create(uint32_t payloadSize, const void* payload) {
    const uint32_t size = kHeaderSize + kFixed + payloadSize;
    return new (Room{size}) P2PStrmData(payloadSize, payload, payload ? kHeaderSize + kFixed : size, Room{size});
}

P2PStrmData* P2PStrmData::create(const RefObj::Ptr<Payload>& shared) {
    const uint32_t size = shared ? shared->size() : 0;
    if (size > 0xFFFFFFFFu - kHeaderSize - kFixed)
        Exception::raisef("P2PStrmData: a payload of %u bytes does not fit", size);
    // A short payload is copied: a second piece per packet costs the write more than the copy.
    if (size < kShareFrom) return create(size, shared ? shared->data() : nullptr);
    P2PStrmData* packet = create(0);
    packet->putU32(0, kHeaderSize + kFixed + size);
    packet->setTail(shared->data(), size);
    packet->m_shared = shared;
    return packet;
}

Payload::Payload(const void* bytes, uint32_t size) : m_bytes(new uint8_t[size ? size : 1]), m_size(size) {
    if (size) std::memcpy(m_bytes.get(), bytes, size);
}

Payload* Payload::create(const void* bytes, uint32_t size) { return new Payload(bytes, size); }

P2PStrmData* P2PStrmData::forReceive(uint32_t payloadSize) {
    const uint32_t size = kHeaderSize + kFixed + payloadSize;
    // Room for the next packet's header, which a long body's read takes along.
    auto* packet = new (Room{size + kHeaderSize}) P2PStrmData(payloadSize, nullptr, kHeaderSize, Room{size});
    packet->m_tailRoom = kHeaderSize;
    return packet;
}

P2PStrmData::P2PStrmData(uint32_t payloadSize, Protocols::ReadBlock* block, uint8_t* bytes)
    : BasePacket(kP2PStrmData, kFixed + payloadSize, kFixed, kHeaderSize, bytes), m_block(block) {
    block->addRef();
}

P2PStrmData* P2PStrmData::cutFrom(Protocols::ReadBlock* block, uint8_t* bytes) {
    const uint32_t size = loadU32(bytes);
    if (size < kHeaderSize + kFixed) Exception::raisef("Incorrect size (%u) for P2PStrmData packet", size);
    return new P2PStrmData(size - kHeaderSize - kFixed, block, bytes);
}

P2PStrmData::~P2PStrmData() {
    // The bytes may be the block's: they go before it does.
    freeData();
    if (m_block) m_block->release();
}

void* P2PStrmData::operator new(size_t size) { return packet_blocks::take(size); }

void* P2PStrmData::operator new(size_t size, Room room) { return packet_blocks::take(size + room.bytes); }

void P2PStrmData::operator delete(void* at) { packet_blocks::give(at); }

void P2PStrmData::operator delete(void* at, Room) { packet_blocks::give(at); }

P2PStrmSubscribe::P2PStrmSubscribe(uint32_t conferenceId, uint32_t streamId, uint32_t lastIndex)
    : BasePacket(kP2PStrmSubscribe, 12) {
    setSendFlags(2);
    putU32(8, conferenceId);
    putU32(12, streamId);
    putU32(16, lastIndex);
}

P2PStrmUnSubscribe::P2PStrmUnSubscribe(uint32_t conferenceId, uint32_t streamId) : BasePacket(kP2PStrmUnSubscribe, 8) {
    setSendFlags(2);
    putU32(8, conferenceId);
    putU32(12, streamId);
}

P2PStrmSubscribed::P2PStrmSubscribed() : BasePacket(kP2PStrmSubscribed, 20) { setSendFlags(2); }

P2PStrmDataAck::P2PStrmDataAck() : BasePacket(kP2PStrmDataAck, 12) { setSendFlags(2); }

P2PStreamWords::P2PStreamWords(uint32_t type, uint32_t conferenceId, uint32_t streamId, uint32_t word)
    : BasePacket(type, 12) {
    putU32(8, conferenceId);
    putU32(12, streamId);
    putU32(16, word);
}

P2PStrmPing::P2PStrmPing(uint32_t conferenceId, uint32_t streamId, uint32_t timeMark)
    : P2PStreamWords(kP2PStrmPing, conferenceId, streamId, timeMark) {
    setSendFlags(2);
}

P2PStrmPong::P2PStrmPong(uint32_t conferenceId, uint32_t streamId, uint32_t timeMark)
    : P2PStreamWords(kP2PStrmPong, conferenceId, streamId, timeMark) {
    setSendFlags(2);
}

P2PStrmStat::P2PStrmStat(uint32_t bodySize) : KVPacket(kP2PStrmStat, bodySize, kFixed) { setSendFlags(2); }

P2PStrmStat::P2PStrmStat(uint32_t conferenceId, uint32_t streamId) : P2PStrmStat(140) {
    trimToFixed();
    putU32(8, conferenceId);
    putU32(12, streamId);
}

P2PLimitsInfo::P2PLimitsInfo(int32_t limit) : BasePacket(kP2PLimitsInfo, 4) { putU32(8, uint32_t(limit)); }

P2PNodeData::P2PNodeData(uint32_t payloadSize, const void* payload) : BasePacket(kP2PNodeData, 16 + payloadSize, 16) {
    setSendFlags(2);
    if (payload && payloadSize) std::memcpy(mutableBufferData() + 24, payload, payloadSize);
}

P2PDCNodeData::P2PDCNodeData(uint32_t bodySize) : KVPacket(kP2PDCNodeData, bodySize, 4) { setSendFlags(2); }

P2PStrmRData::P2PStrmRData(uint32_t payloadSize, const void* payload)
    : BasePacket(kP2PStrmRData, 24 + payloadSize, 24) {
    if (payload && payloadSize) std::memcpy(mutableBufferData() + 32, payload, payloadSize);
}

void P2PStrmRData::setSid(uint32_t sid, bool askAck) {
    putU32(24, (sid & kMaxSid) | (askAck ? kAskAck : 0));
    setSendFlags(askAck ? 2 : 0);
}

P2PStrmRData* P2PStrmRData::copyAsking(bool askAck) const {
    auto* copy = new P2PStrmRData(bodySize() - 24);
    std::memcpy(copy->mutableBufferData(), bufferData(), bufferSize());
    copy->setSid(sid(), askAck);
    return copy;
}

P2PStrmRDataAck::P2PStrmRDataAck() : BasePacket(kP2PStrmRDataAck, 20) {}

}  // namespace DP::Packets
