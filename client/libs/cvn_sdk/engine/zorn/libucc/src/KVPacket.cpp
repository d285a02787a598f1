/*
 * Builds and walks the list of tagged entries that follows a packet's fixed fields. An entry
 * starts with a 32-bit tag, the type in the top byte and the key in the lower 24 bits, and its
 * value's size follows from the type or from a length in front of the bytes. Writers append
 * through appendEntry. The Iterator works out each entry's claimed size in settle, and its getters
 * check the entry before they read the value. A bare tag with a key opens a group, and a zero tag
 * closes it.
 */
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include "Wire.h"
#include "cvn_common/Exception.h"

#include <cstring>

namespace UCP::PKT {
namespace {

constexpr uint32_t kMaxKey = 0xFFFFFF;
// A type byte above 8 has no known value size, so the walk could not find the next entry behind
// it.
constexpr uint32_t kMaxTag = 0x08FFFFFF;
constexpr uint32_t kShortStrMax = 254;

// A key above 24 bits would spill into the type byte: 0x01000005 would change the type and leave
// key 5. Key 0 is kept for the delimiter.
void checkKey(uint32_t key) {
    if (key == 0 || key > kMaxKey) Exception::raisef("KV key 0x%08X outside 1 to 0x%06X", key, kMaxKey);
}

bool isOpeningMark(uint32_t tag) { return tag >= 1 && tag <= kMaxKey; }

}  // namespace

// Entries start right behind the header and the fixed fields, and m_kvStart keeps that offset for
// the Iterator.
KVPacket::KVPacket(uint32_t command, uint32_t fixedSize, uint32_t reserve)
    : BasePacket(command, fixedSize, reserve), m_kvStart(PacketHeader::kSize + fixedSize) {}

KVPacket::KVPacket(const uint8_t* header, uint32_t fixedSize)
    : BasePacket(header), m_kvStart(PacketHeader::kSize + fixedSize) {}

KVPacket::KVPacket(uint32_t command, uint32_t fixedSize, uint32_t reserve, OwnRoom room)
    : BasePacket(command, fixedSize, reserve, room), m_kvStart(PacketHeader::kSize + fixedSize) {}

KVPacket::KVPacket(const uint8_t* header, uint32_t fixedSize, OwnRoom room)
    : BasePacket(header, 0, room), m_kvStart(PacketHeader::kSize + fixedSize) {}

// Returns the place for the value, 4 bytes behind the tag. The key must have passed checkKey, as
// nothing is masked here.
uint8_t* KVPacket::appendEntry(uint32_t key, uint32_t type, uint32_t valueSize) {
    uint8_t* p = grow(4 + valueSize);
    wire::putU32(p, key | type << 24);
    return p + 4;
}

// Bypasses checkKey, which refuses key 0. The entry is the tag alone, without a value.
void KVPacket::kvAddDelimiter() { wire::putU32(grow(4), 0); }

void KVPacket::kvAddU32(uint32_t key, uint32_t value) {
    checkKey(key);
    wire::putU32(appendEntry(key, KV_U32, 4), value);
}

// Stores the two's complement bits under a type of its own, so it must be read back with i32; u32
// raises on it.
void KVPacket::kvAddI32(uint32_t key, int32_t value) {
    checkKey(key);
    wire::putU32(appendEntry(key, KV_S32, 4), uint32_t(value));
}

void KVPacket::kvAddU64(uint32_t key, uint64_t value) {
    checkKey(key);
    wire::putU64(appendEntry(key, KV_U64, 8), value);
}

void KVPacket::kvAddCID(uint32_t key, const ChatID& id) {
    checkKey(key);
    uint8_t* p = appendEntry(key, KV_CHATID, 16);
    wire::putU64(p, id.w[0]);
    wire::putU64(p + 8, id.w[1]);
}

void KVPacket::kvAddUserDataInfo(uint32_t key, uint32_t kind, uint64_t value) {
    checkKey(key);
    uint8_t* p = appendEntry(key, KV_USER_DATA_INFO, 12);
    wire::putU32(p, kind);
    wire::putU64(p + 4, value);
}

void KVPacket::kvAddStr(uint32_t key, const void* bytes, uint32_t length) {
    Utils::EData out;
    kvAllocData(key, length, out);
    // With a length of 0 the source pointer may be null, which memcpy does not allow even for no
    // bytes.
    if (length) std::memcpy(out.data, bytes, length);
}

// Makes the entry and leaves its value for the caller to fill through out. The length takes one
// byte up to 254 and four bytes above that: 254 bytes make an entry of 259, 255 bytes one of 263.
void KVPacket::kvAllocData(uint32_t key, uint32_t length, Utils::EData& out) {
    checkKey(key);
    if (length <= kShortStrMax) {
        uint8_t* p = appendEntry(key, KV_SHORT_STR, 1 + length);
        p[0] = uint8_t(length);
        out = {p + 1, length};
    } else {
        // Must come before the sum below: a length of 0xFFFFFFFE would wrap 4 + length to 2 and
        // reserve far too little.
        if (length > kMaxPacketSize) Exception::raisef("KV entry 0x%06X of %u bytes is too large", key, length);
        uint8_t* p = appendEntry(key, KV_LONG_STR, 4 + length);
        wire::putU32(p, length);
        out = {p + 4, length};
    }
}

// The first string entry with this key wins; entries of other types under the same key are passed
// over. A missing key gives a default EString.
Utils::EString KVPacket::kvFindEStr(uint32_t key) const {
    for (Iterator it(this); it.isValid(); it.next()) {
        const uint32_t type = it.type();
        if (it.key() == key && (type == KV_SHORT_STR || type == KV_LONG_STR)) {
            Utils::EString text;
            it.getStr(text);
            return text;
        }
    }
    return {};
}

// A packet that ends within its fixed part counts as an empty body. The comparison also keeps the
// subtraction from wrapping.
KVPacket::Iterator::Iterator(const KVPacket* packet) : m_pos(packet->bufferData()), m_remain(0) {
    if (packet->bufferSize() > packet->kvStart()) {
        m_pos += packet->kvStart();
        m_remain = packet->bufferSize() - packet->kvStart();
    }
    settle();
}

// Only records the size that the entry claims and raises nothing, so an iterator can be made on a
// broken body. The size is 64 bits wide because a length of 0xFFFFFFFF plus 8 would wrap to 7 in
// 32 bits and look valid.
void KVPacket::Iterator::settle() {
    m_size = kMalformed;
    if (m_remain < 4) {
        m_tag = 0;
        return;
    }
    m_tag = wire::getU32(m_pos);
    if (m_tag > kMaxTag) return;
    switch (m_tag >> 24) {
        case KV_SHORT_STR:
            // The length byte may be read only when it is inside the body; otherwise the size
            // stays kMalformed.
            if (m_remain >= 5) m_size = 5 + uint64_t(m_pos[4]);
            return;
        case KV_LONG_STR:
            if (m_remain >= 8) m_size = 8 + uint64_t(wire::getU32(m_pos + 4));
            return;
        case KV_U32:
        case KV_S32:
            m_size = 8;
            return;
        case KV_U64:
        case KV_S64:
            m_size = 12;
            return;
        case KV_CHATID:
            m_size = 20;
            return;
        case KV_USER_DATA_INFO:
            m_size = 16;
            return;
        default:
            m_size = 4;
            return;
    }
}

// Tests in the same order as settle, so the message names the first thing that went wrong. Call it
// only for a bad entry, since the last line raises in any case.
void KVPacket::Iterator::raiseEntry() const {
    if (m_remain < 4) Exception::raisef("Bad entry in KVPacket, remain size is %u (less then 4 bytes)", m_remain);
    if (m_tag > kMaxTag) Exception::raisef("Bad entry in KVPacket unknown type for key 0x%08X", m_tag);
    const uint32_t type = m_tag >> 24;
    if ((type == KV_SHORT_STR && m_remain < 5) || (type == KV_LONG_STR && m_remain < 8))
        Exception::raisef("Bad entry in KVPacket, too small bytes for String %u (less then 5 bytes)", m_remain);
    Exception::raisef("Bad entry in KVPacket for key 0x%08X, remain size is %u but need %llu", m_tag, m_remain,
                      (unsigned long long)m_size);
}

// Steps over one entry together with the whole group it may open. For the tags mark, U32, mark, 0,
// 0 the depth goes 1, 1, 2, 1, 0, and the iterator ends up behind the last zero. A group without
// its closing zero runs to the end of the body.
void KVPacket::Iterator::nextReq() {
    const uint32_t opened = m_remain ? tag() : 0;
    next();
    if (!isOpeningMark(opened)) return;
    // Every step consumes at least 4 bytes, so the walk ends with the body.
    uint32_t depth = 1;
    while (depth != 0 && isValid()) {
        const uint32_t t = tag();
        next();
        if (isOpeningMark(t))
            ++depth;
        else if (t == 0)
            --depth;
    }
}

// Checks that the entry is whole before its type, so callers can read the value without bounds
// checks of their own.
const uint8_t* KVPacket::Iterator::valueOf(uint32_t type, const char* typeName) const {
    checkedEntrySize();
    const uint32_t t = tag();
    if ((t >> 24) != type) Exception::raisef("KV Entry 0x%08X type mismatch, need %s", t, typeName);
    return m_pos + 4;
}

uint32_t KVPacket::Iterator::u32() const { return wire::getU32(valueOf(KV_U32, "U32")); }
int32_t KVPacket::Iterator::i32() const { return int32_t(wire::getU32(valueOf(KV_S32, "S32"))); }
uint64_t KVPacket::Iterator::u64() const { return wire::getU64(valueOf(KV_U64, "U64")); }
int64_t KVPacket::Iterator::i64() const { return int64_t(wire::getU64(valueOf(KV_S64, "S64"))); }

void KVPacket::Iterator::cid(ChatID& out) const {
    const uint8_t* p = valueOf(KV_CHATID, "CHATID");
    out = {wire::getU64(p), wire::getU64(p + 8)};
}

// Copies nothing: out points into the packet's body and is good only as long as those bytes are.
void KVPacket::Iterator::getData(Utils::EConstData& out) const {
    checkedEntrySize();
    const uint32_t t = tag();
    switch (t >> 24) {
        case KV_SHORT_STR:
            out = {m_pos + 5, m_pos[4]};
            return;
        case KV_LONG_STR:
            out = {m_pos + 8, wire::getU32(m_pos + 4)};
            return;
        default:
            Exception::raisef("KV Entry 0x%08X type mismatch, need String", t);
    }
}

void KVPacket::Iterator::getStr(Utils::EString& out) const {
    Utils::EConstData data;
    getData(data);
    out = Utils::EString(reinterpret_cast<const char*>(data.data), data.size);
}

// Copies the bytes, so the string may outlive the packet.
void KVPacket::Iterator::getStr(std::string& out) const {
    Utils::EConstData data;
    getData(data);
    out.assign(reinterpret_cast<const char*>(data.data), data.size);
}

void KVPacket::Iterator::userDataInfo(uint32_t& kind, uint64_t& value) const {
    const uint8_t* p = valueOf(KV_USER_DATA_INFO, "UserDataInfo");
    kind = wire::getU32(p);
    value = wire::getU64(p + 4);
}

}  // namespace UCP::PKT
