#pragma once

#include "cvn_common/Utils/EData.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCP/PKT/BasePacket.h"

#include <cstdint>
#include <string>

namespace UCP::PKT {

// Types of a key-value entry (bits 24-31 of its tag word).
enum KVType : uint32_t {
    KV_MARK = 0,
    KV_SHORT_STR = 1,
    KV_LONG_STR = 2,
    KV_U32 = 3,
    KV_S32 = 4,
    KV_U64 = 5,
    KV_CHATID = 6,
    KV_USER_DATA_INFO = 7,
    KV_S64 = 8,
};

// A packet whose body is a sequence of key-value entries after the fixed part.
class KVPacket : public BasePacket {
public:
    KVPacket(uint32_t command, uint32_t fixedSize, uint32_t reserve);
    KVPacket(const uint8_t* header, uint32_t fixedSize);

    uint32_t kvStart() const { return m_kvStart; }

    // Writers append one entry and keep the header's length in step. A key is 1 to 0xFFFFFF.
    void kvAddDelimiter();
    void kvAddU32(uint32_t key, uint32_t value);
    void kvAddI32(uint32_t key, int32_t value);
    void kvAddU64(uint32_t key, uint64_t value);
    void kvAddUID(uint32_t key, uint64_t uid) { kvAddU64(key, uid); }
    void kvAddCID(uint32_t key, const ChatID& id);
    void kvAddUserDataInfo(uint32_t key, uint32_t kind, uint64_t value);
    // Up to 254 bytes as a short entry, longer ones as a long entry.
    void kvAddStr(uint32_t key, const void* bytes, uint32_t length);
    void kvAddStr(uint32_t key, const Utils::EString& text) { kvAddStr(key, text.data(), text.size()); }
    // Reserves a string entry of that length; out views its bytes until the packet grows again.
    void kvAllocData(uint32_t key, uint32_t length, Utils::EData& out);

    // The first string entry of the key, or the empty view.
    Utils::EString kvFindEStr(uint32_t key) const;

    // A cursor over the entries of a received or built packet; raises Exception on a malformed entry or a
    // getter of the wrong type. Views it returns point into the packet.
    class Iterator {
    public:
        explicit Iterator(const KVPacket* packet);
        Iterator(const uint8_t* data, uint32_t size) : m_pos(data), m_remain(size) { settle(); }

        // True while a complete entry is at the cursor; false at the end.
        bool isValid() const {
            if (m_remain == 0) return false;
            if (m_size > m_remain) raiseEntry();
            return true;
        }
        void next() {
            if (m_remain == 0) return;
            if (m_size == kMalformed) raiseEntry();
            // A cut-short last entry ends the walk.
            if (m_size > m_remain) {
                m_pos += m_remain;
                m_remain = 0;
                return;
            }
            m_pos += m_size;
            m_remain -= uint32_t(m_size);
            settle();
        }
        // As next, and past the whole nested record when the entry opened one.
        void nextReq();

        uint32_t tag() const {
            if (m_remain < 4) raiseEntry();
            return m_tag;
        }
        uint32_t key() const { return tag() & 0xFFFFFF; }
        uint32_t type() const { return tag() >> 24; }
        uint32_t remain() const { return m_remain; }

        uint32_t u32() const;
        int32_t i32() const;
        uint64_t u64() const;
        int64_t i64() const;
        void cid(ChatID& out) const;
        void getStr(Utils::EString& out) const;
        void getStr(std::string& out) const;
        void getData(Utils::EConstData& out) const;
        // The kind and value of a user-data-info entry.
        void userDataInfo(uint32_t& kind, uint64_t& value) const;

    private:
        // What settle finds at a cursor that holds no well-formed entry header: above every remain.
        static constexpr uint64_t kMalformed = ~uint64_t(0);

        // Reads the tag and size of the entry at the cursor once, for every question asked of it.
        void settle();
        // Raises what is wrong with the entry at the cursor: malformed, or cut short.
        [[noreturn]] void raiseEntry() const;
        // Size of the complete entry at the cursor; raises when it is malformed or cut short.
        uint32_t checkedEntrySize() const {
            if (m_size > m_remain) raiseEntry();
            return uint32_t(m_size);
        }
        const uint8_t* valueOf(uint32_t type, const char* typeName) const;

        const uint8_t* m_pos;
        uint32_t m_remain;
        uint32_t m_tag = 0;
        uint64_t m_size = kMalformed;
    };

protected:
    KVPacket(uint32_t command, uint32_t fixedSize, uint32_t reserve, OwnRoom room);
    KVPacket(const uint8_t* header, uint32_t fixedSize, OwnRoom room);
    uint8_t* appendEntry(uint32_t key, uint32_t type, uint32_t valueSize);

private:
    uint32_t m_kvStart;
};

}  // namespace UCP::PKT
