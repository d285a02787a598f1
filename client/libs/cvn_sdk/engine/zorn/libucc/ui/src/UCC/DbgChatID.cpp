/*
 * Turns a chat id typed at the debug console into a UCP::ChatID. The second character picks the
 * form: a letter and ':' means two numbers, otherwise the length decides between a dashed UUID of
 * 36 characters and 32 bare hex digits. Text that fits none of these gives a default id, not an
 * error.
 */
#include "cvn_libucc_ui/UCC/DbgChatID.h"

#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCC/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace UCC {

namespace {

// Clears the top four bits of a private chat's first word; the debug plugin's chatLetter reads
// those bits as zero to print 'P'.
constexpr uint64_t kPrivateKindMask = 0x0FFFFFFFFFFFFFFFull;

// A number as from_chars reads its start; 0 when it does not start with one.
uint64_t dbgNumber(std::string_view text, int base) {
    // from_chars leaves this 0 when there are no digits or the number is too large; "14@7" gives
    // 14, as reading stops at '@'.
    uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, base);
    return value;
}

uint64_t dbgUserID(std::string_view text) {
    if (!text.empty() && text[0] == '+') return phoneNumber2PstnUID(Utils::EString(text));
    return dbgNumber(text, 10);
}

int dbgHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of the id in text order, as they go on the wire (each word little-endian).
UCP::ChatID dbgFromHexBytes(std::string_view hex) {
    UCP::ChatID id;
    for (size_t i = 0; i < 16; ++i) {
        const int hi = dbgHexDigit(hex[2 * i]), lo = dbgHexDigit(hex[2 * i + 1]);
        // One bad digit drops the bytes gathered so far. Both callers pass exactly 32 characters,
        // so the index stays in range.
        if (hi < 0 || lo < 0) return {};
        // Text starting "0102" puts 0x0201 in the low 16 bits of w[0].
        id.w[i / 8] |= uint64_t(hi * 16 + lo) << (8 * (i % 8));
    }
    return id;
}

// Splits at the first ':'; the second part ends at the next one.
void dbgSplit(std::string_view text, std::string_view& first, std::string_view& second) {
    const size_t colon = text.find(':');
    first = text.substr(0, colon);
    if (colon == std::string_view::npos) {
        second = {};
        return;
    }
    second = text.substr(colon + 1);
    second = second.substr(0, second.find(':'));
}

}  // namespace

UCP::ChatID dbgParseChatID(std::string_view text) {
    if (text.size() < 3) return {};
    if (text[1] == ':') {
        std::string_view a, b;
        dbgSplit(text.substr(2), a, b);
        if (text[0] == 'p') {
            if (a.empty() || b.empty()) return {};
            const uint64_t x = dbgUserID(a), y = dbgUserID(b);
            // Sorting makes the order typed irrelevant: p:20:10 and p:10:20 both give the words 10
            // and 20.
            return UCP::ChatID(std::min(x, y) & kPrivateKindMask, std::max(x, y));
        }
        const bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
        if (!letter) return {};
        return UCP::ChatID(dbgNumber(a, 16), dbgNumber(b, 16));
    }
    if (text.size() == 36) {
        for (size_t dash : {8, 13, 18, 23})
            if (text[dash] != '-') return {};
        std::string hex;
        for (char c : text)
            if (c != '-') hex += c;
        // A dash in any further place leaves fewer than 32 digits and is refused here.
        return hex.size() == 32 ? dbgFromHexBytes(hex) : UCP::ChatID{};
    }
    if (text.size() == 32) return dbgFromHexBytes(text);
    return {};
}

}  // namespace UCC
