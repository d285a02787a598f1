#include "cvn_common/Utils/UTF8.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>

namespace Utils {
namespace {

struct CaseRange {
    uint32_t first;
    uint32_t targetAndLength;  // target in the low 24 bits, range length in the high 8
};

#include "CaseTables.inc"

template <size_t N>
const CaseRange* findRange(const CaseRange (&table)[N], uint32_t codePoint) {
    auto it = std::upper_bound(std::begin(table), std::end(table), codePoint,
                               [](uint32_t cp, const CaseRange& r) { return cp < r.first; });
    if (it == std::begin(table)) return nullptr;
    --it;
    return codePoint - it->first < (it->targetAndLength >> 24) ? it : nullptr;
}

int tailCount(uint8_t lead) {
    if (lead < 0x80) return 0;
    if (lead < 0xC0) return -1;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    if (lead < 0xFE) return 5;
    return -1;
}

// Decodes one sequence at the front of [p, p + n); consumed receives the bytes taken.
uint32_t decode(const char* p, uint32_t n, uint32_t& consumed, bool log) {
    consumed = 0;
    if (!n) return 0;
    auto lead = uint8_t(p[0]);
    int tail = tailCount(lead);
    if (tail == 0) {
        consumed = 1;
        return lead;
    }
    if (tail < 0) {
        if (log) LOGF(Log::FLT, "Bad UTF8 first char 0x%02x [%.*s]", lead, int(std::min<uint32_t>(n, 10)), p);
        consumed = 1;
        return '?';
    }
    if (n - 1 < uint32_t(tail)) {
        if (log) LOGF(Log::FLT, "Not enought data for UTF8 char (need %u, have %u)", uint32_t(tail), n - 1);
        consumed = n;
        return '?';
    }
    uint32_t value = lead & (0x7Fu >> (tail + 1));
    bool bad = false;
    for (int i = 1; i <= tail; ++i) {
        auto byte = uint8_t(p[i]);
        if ((byte & 0xC0) != 0x80) {
            if (log) LOGF(Log::FLT, "Bad UTF8 tail char 0x%02x [%.*s]", byte, int(std::min<uint32_t>(n, 10)), p);
            bad = true;
            break;
        }
        value = value << 6 | (byte & 0x3F);
    }
    consumed = uint32_t(tail) + 1;
    return bad ? '?' : value;
}

}  // namespace

bool utf8_verifyString(const char* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length;) {
        int tail = tailCount(uint8_t(bytes[i]));
        if (tail < 0 || length - i - 1 < uint32_t(tail)) return false;
        for (int k = 1; k <= tail; ++k)
            if ((uint8_t(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += uint32_t(tail) + 1;
    }
    return true;
}

uint32_t utf8_addUnicodeChar(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
        return 1;
    }
    if (cp >= 0x80000000u) return 0;
    int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : cp < 0x200000 ? 3 : cp < 0x4000000 ? 4 : 5;
    static const uint8_t leadMarks[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    out.push_back(char(leadMarks[tail] | (cp >> (6 * tail))));
    for (int i = tail - 1; i >= 0; --i) out.push_back(char(0x80 | ((cp >> (6 * i)) & 0x3F)));
    return uint32_t(tail) + 1;
}

uint32_t utf8_popUnicodeChar(EString& slice) {
    uint32_t consumed = 0;
    uint32_t cp = decode(slice.data(), slice.size(), consumed, true);
    slice = EString(slice.data() + consumed, slice.size() - consumed);
    return cp;
}

uint32_t utf8_peekUnicodeChar(const EString& slice) {
    uint32_t consumed = 0;
    return decode(slice.data(), slice.size(), consumed, true);
}

void utf8_appendUpperCase(std::string& out, const EString& slice) {
    out.reserve(out.size() + slice.size());
    EString rest = slice;
    while (!rest.empty()) {
        const char* start = rest.data();
        uint32_t cp = utf8_popUnicodeChar(rest);
        if (const CaseRange* r = findRange(kLowerToUpper, cp))
            utf8_addUnicodeChar(out, (r->targetAndLength & 0xFFFFFF) + (cp - r->first));
        else
            out.append(start, size_t(rest.data() - start));
    }
}

bool u32_isUpperCaseChar(uint32_t cp) { return findRange(kUpperToLower, cp) != nullptr; }

bool u32_isLowerCaseChar(uint32_t cp) { return findRange(kLowerToUpper, cp) != nullptr; }

}  // namespace Utils
