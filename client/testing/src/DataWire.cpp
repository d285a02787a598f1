/*
 * Builds and reads packets made of a length, a type and a body of tagged elements, with numbers in
 * little-endian order. Writer gathers the body through chained calls, and packet puts the header
 * in front at the end, when the size is known. The readers take offsets into a whole packet;
 * elements splits a tagged region into keys and values, and find picks from the result.
 */
#include "cvn_testing/DataWire.h"

namespace cvn::testing::datawire {
namespace {

void putLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char(value >> (8 * i)));
}

}  // namespace

Writer& Writer::u32(uint32_t value) {
    putLe(m_body, value, 4);
    return *this;
}

Writer& Writer::u16(uint16_t value) {
    putLe(m_body, value, 2);
    return *this;
}

Writer& Writer::text(const std::string& value) {
    m_body += value;
    m_body.push_back('\0');
    return *this;
}

Writer& Writer::raw(const std::string& bytes) {
    m_body += bytes;
    return *this;
}

// The key fills the low 24 bits and the type the top byte; a key above 0xFFFFFF would spill into
// the type.
Writer& Writer::tag(uint32_t key, ElementType type) { return u32(key | uint32_t(type) << 24); }

Writer& Writer::kvText(uint32_t key, const std::string& value) { return tag(key, CString).text(value); }
Writer& Writer::kvU32(uint32_t key, uint32_t value) { return tag(key, UInt32).u32(value); }
Writer& Writer::kvU16(uint32_t key, uint16_t value) { return tag(key, UInt16).u16(value); }

Writer& Writer::kvSnm(uint32_t key, uint32_t ln, uint32_t sn, int32_t level, uint32_t delay) {
    return tag(key, SnmEntry).u32(ln).u32(sn).i32(level).u32(delay);
}

Writer& Writer::kvBinary(uint32_t key, const std::string& value) {
    return tag(key, Binary).u32(uint32_t(value.size())).raw(value);
}

std::string Writer::packet(uint32_t type) const {
    std::string out;
    // The length counts the header itself as well as the body.
    putLe(out, uint32_t(kHeaderSize + m_body.size()), 4);
    putLe(out, type, 4);
    return out + m_body;
}

// Gives 0 when the four bytes are not all there, which a caller cannot tell from a stored zero.
uint32_t u32At(const std::string& packet, size_t offset) {
    if (offset + 4 > packet.size()) return 0;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(packet[offset + size_t(i)]);
    return value;
}

uint16_t u16At(const std::string& packet, size_t offset) {
    if (offset + 2 > packet.size()) return 0;
    return uint16_t(uint8_t(packet[offset]) | uint8_t(packet[offset + 1]) << 8);
}

std::optional<std::string> textAt(const std::string& packet, size_t offset) {
    if (offset >= packet.size()) return std::nullopt;
    const size_t end = packet.find('\0', offset);
    if (end == std::string::npos) return std::nullopt;
    return packet.substr(offset, end - offset);
}

// All or nothing: one element cut short, or of an unknown type, voids the whole list, since
// without its width the next tag cannot be found. An offset at or past the end gives an empty
// list.
std::optional<std::vector<Element>> elements(const std::string& packet, size_t offset) {
    std::vector<Element> out;
    size_t at = offset;
    while (at < packet.size()) {
        if (packet.size() - at < 4) return std::nullopt;
        const uint32_t tagWord = u32At(packet, at);
        at += 4;
        Element element;
        element.key = tagWord & 0xFFFFFF;
        const uint32_t type = tagWord >> 24;
        const size_t left = packet.size() - at;
        size_t width = 0;
        size_t skip = 0;
        switch (type) {
            case CString: {
                const size_t end = packet.find('\0', at);
                if (end == std::string::npos) return std::nullopt;
                width = end - at;
                // The terminator is stepped over but left out of the value: "ab" and its zero byte
                // give a value of 2 and advance 3.
                skip = 1;
                break;
            }
            case UInt32:
                width = 4;
                break;
            case UInt16:
                width = 2;
                break;
            case SnmEntry:
                width = 16;
                break;
            case HwAddr:
                width = 6;
                break;
            case Binary:
                if (left < 4) return std::nullopt;
                width = u32At(packet, at);
                at += 4;
                // left was taken before the length word was read, hence the 4. With 7 bytes left,
                // 4 are the length and a width of at most 3 fits.
                if (width > left - 4) return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
        if (width > packet.size() - at) return std::nullopt;
        element.type = ElementType(type);
        element.value = packet.substr(at, width);
        at += width + skip;
        out.push_back(std::move(element));
    }
    return out;
}

// The type has to match too: a key present with another type counts as absent. The pointer leads
// into the list passed in, so it lives no longer than that list.
const Element* find(const std::vector<Element>& elements, uint32_t key, ElementType type) {
    for (const Element& element : elements)
        if (element.key == key && element.type == type) return &element;
    return nullptr;
}

}  // namespace cvn::testing::datawire
