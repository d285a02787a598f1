#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The data protocol's packets as bytes, for the test peers and their tests: an 8-byte header (size with the header,
// then type, both 32-bit little-endian), a fixed part and, for some types, tagged key-value elements (bits 24-31 of
// the tag the element type, bits 0-23 the key). Written apart from the client's packet classes on purpose.
namespace cvn::testing::datawire {

enum Type : uint32_t {
    KeepAlive = 0x0001,
    Hello = 0x0002,
    CnfJoin = 0x0003,
    NodeInfo = 0x0004,
    Welcome = 0x0005,
    CnfJoined = 0x0006,
    CnfLeave = 0x0007,
    CnfKicked = 0x0008,
    Ready = 0x0009,
    Bye = 0x000A,
    Ping = 0x000B,
    Pong = 0x000C,
    HelloDeclined = 0x000D,
    CnfDeclined = 0x000E,
    StrmStart = 0x0101,
    StrmStarted = 0x0102,
    StrmJoined = 0x0103,
    StrmStoped = 0x0104,
    StrmInfo = 0x0105,
    StrmDeclined = 0x0106,
    N2NInfo = 0x0801,
    ClientIP = 0x0A01,
    Connect = 0x0A02,
    StartTLS = 0x0A03,
};

enum Key : uint32_t {
    KeyName = 1,
    KeyFlags = 2,
    KeyNodeKey = 3,
    KeyNetId = 4,
    KeyInternetIp = 5,
    KeyLocalIp = 6,
    KeyLocalPort = 7,
    KeySnmEntry = 9,
    KeySeedPriority = 12,
    KeyReason = 13,
    KeyConference = 14,
};

enum ElementType : uint8_t { CString = 1, UInt32 = 2, UInt16 = 3, SnmEntry = 4, HwAddr = 5, Binary = 6 };

constexpr uint32_t kVersion = 0x00010002;
constexpr size_t kHeaderSize = 8;

// Builds one packet: the fixed part first, then the elements.
class Writer {
public:
    Writer& u32(uint32_t value);
    Writer& i32(int32_t value) { return u32(uint32_t(value)); }
    Writer& u16(uint16_t value);
    // The text and its NUL.
    Writer& text(const std::string& value);
    Writer& raw(const std::string& bytes);
    Writer& kvText(uint32_t key, const std::string& value);
    Writer& kvU32(uint32_t key, uint32_t value);
    Writer& kvU16(uint32_t key, uint16_t value);
    Writer& kvSnm(uint32_t key, uint32_t ln, uint32_t sn, int32_t level, uint32_t delay);
    Writer& kvBinary(uint32_t key, const std::string& value);
    // Header and body.
    std::string packet(uint32_t type) const;

private:
    Writer& tag(uint32_t key, ElementType type);
    std::string m_body;
};

struct Element {
    uint32_t key = 0;
    ElementType type = CString;
    // The value bytes: a CString without its NUL, a Binary without its length.
    std::string value;
};

// Fields of a whole packet (header included), read at their offsets; 0 past the end.
uint32_t u32At(const std::string& packet, size_t offset);
uint16_t u16At(const std::string& packet, size_t offset);
// The text from `offset` up to its NUL; nullopt when no NUL ends it.
std::optional<std::string> textAt(const std::string& packet, size_t offset);
// The elements from `offset` to the end; nullopt when one is cut short or of an unknown type.
std::optional<std::vector<Element>> elements(const std::string& packet, size_t offset);
const Element* find(const std::vector<Element>& elements, uint32_t key, ElementType type);

}  // namespace cvn::testing::datawire
