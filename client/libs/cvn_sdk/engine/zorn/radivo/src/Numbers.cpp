/*
 * Strips and formats phone numbers and parses destinations written as type:target. Destination
 * keeps the whole text plus two slices that point into it, and str2dt turns the type slice into an
 * enum value. Bad input is logged and gives a fallback value instead of an error.
 */
#include "cvn_radivo/SPC/Numbers.h"

#include "cvn_common/Log/Logger.h"

#include <cstring>

namespace SPC {

const Utils::ConstString DTN_CCONF("cconf");
const Utils::ConstString DTN_VMAIL("vmail");
const Utils::ConstString DTN_MEETING("meeting");
const Utils::ConstString DTN_BLOCKED("blocked");
const Utils::ConstString DTN_GCCONF("gcconf");

namespace {
const Utils::ConstString kUnknownDestination("UNKNOWN");

bool sameText(const Utils::EString& a, const Utils::EString& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}
}  // namespace

// Turns +1 (555) 123-4567 into 15551234567. Unexpected characters are logged and then dropped too,
// so letters shorten the number instead of failing it.
std::string normalizePhoneNumber(const std::string& text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
            continue;
        }
        if (c == ' ' || c == '(' || c == ')' || c == '+' || c == '-') continue;
        LOGF(Log::FLT, "SPC:: Bad chat '%c' (0x%02x) in phone number [%s]", c, unsigned(uint8_t(c)), text.c_str());
    }
    return digits;
}

// +1 555-123-4567 counts as formatted, +15551234567 doesn't, and neither does text without a
// leading plus.
bool isNumberFormatted(const std::string& text) {
    if (text.empty() || text[0] != '+') return false;
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return true;
    return false;
}

// Turns 15551234567 into +1 555-123-4567. Callers pass bare digits, as only the length and the
// leading 1 are checked; out stays untouched on false.
bool tryFormatPhoneNumber(const std::string& digits, std::string& out) {
    if (digits.size() != 11 || digits[0] != '1') return false;
    out = "+1 " + digits.substr(1, 3) + "-" + digits.substr(4, 3) + "-" + digits.substr(7, 4);
    return true;
}

const Utils::ConstString& dt2str(DestinationType type) {
    switch (type) {
        case DT_CCONF:
            return DTN_CCONF;
        case DT_VMAIL:
            return DTN_VMAIL;
        case DT_MEETING:
            return DTN_MEETING;
        case DT_BLOCKED:
            return DTN_BLOCKED;
        case DT_GCCONF:
            return DTN_GCCONF;
        default:
            LOGF(Log::PNC, "SPC:: Unknown call destination type: %i", int(type));
            return kUnknownDestination;
    }
}

// The match is exact, including case. A new type needs a row here and a case in dt2str.
DestinationType str2dt(const Utils::EString& name) {
    const struct {
        const Utils::ConstString& name;
        DestinationType type;
    } names[] = {{DTN_CCONF, DT_CCONF},
                 {DTN_GCCONF, DT_GCCONF},
                 {DTN_VMAIL, DT_VMAIL},
                 {DTN_MEETING, DT_MEETING},
                 {DTN_BLOCKED, DT_BLOCKED}};
    for (const auto& n : names)
        if (sameText(n.name.str(), name)) return n.type;
    LOGF(Log::PNC, "SPC:: bad destination type [%.*s]", int(name.size()), name.data() ? name.data() : "");
    return DT_NONE;
}

Destination& Destination::operator=(const Destination& other) {
    if (this == &other) return *this;
    m_text = other.m_text;
    // The slices are cut anew, since copied ones would point into the text of other.
    slice();
    m_type = other.m_type;
    return *this;
}

void Destination::set(const Utils::EString& value) {
    m_text.assign(value.data() ? value.data() : "", value.size());
    if (slice()) {
        m_type = str2dt(m_typeName);
    } else {
        m_type = DT_NONE;
        LOGF(Log::PNC, "SPC:: bad destination string [%.*s]", int(m_text.size()), m_text.data());
    }
}

// Splits at the first colon, so meeting:a:b has the target a:b. A missing or leading colon empties
// both slices. Has to run after every change to m_text.
bool Destination::slice() {
    const size_t colon = m_text.find(':');
    if (colon == std::string::npos || colon == 0) {
        m_typeName = Utils::EString();
        m_target = Utils::EString();
        return false;
    }
    m_typeName = Utils::EString(m_text.data(), uint32_t(colon));
    m_target = Utils::EString(m_text.data() + colon + 1, uint32_t(m_text.size() - colon - 1));
    return true;
}

}  // namespace SPC
