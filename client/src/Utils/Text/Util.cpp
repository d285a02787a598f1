/*
 * Formats and converts text for display, dialling, URLs and checksums. The functions keep no state
 * between calls apart from constant tables and regexes built on first use. Phone numbers build on
 * each other: checkPhoneNumber normalises first and then applies the dialling rule, while country
 * codes and display formats come from the phone number library.
 */
#include "Utils/Text/Util.h"

#include "cvn_common/Utils/WideText.h"

#include "Utils/Text/Validation.h"
#include "cvn_common/NCrypt/MD5Hash.h"
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"

#include <boost/regex.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <locale>
#include <stdexcept>

namespace Util {

std::string unescapeHtml(const std::string& text) {
    // Each group stands for one entity, and format_all enables the (?N...) conditionals that pick
    // its replacement. A single pass turns "&amp;lt;" into "&lt;" and not into "<".
    static const boost::regex entities("(&lt;)|(&gt;)|(&amp;)");
    return boost::regex_replace(text, entities, "(?1<)(?2>)(?3&)", boost::match_default | boost::format_all);
}

std::string formatAccessCode(const std::string& code) {
    if (code.empty() || code.size() == 6) return code;
    std::string out = code.substr(0, 3);
    // The last group may be shorter: "1234567" becomes "123-456-7". Codes of up to three
    // characters never enter the loop.
    for (size_t i = 3; i < code.size(); i += 3) out += "-" + code.substr(i, 3);
    return out;
}

std::string formatPinWithHash(const std::string& pin) { return (pin.empty() ? std::string("****") : pin) + "#"; }

std::string formatSyncPin(const std::string& pin) { return "#" + (pin.empty() ? std::string("****") : pin) + "#"; }

// Hours appear from 3600 seconds on or on request: 3599 gives "59:59", 3600 gives "01:00:00", and
// 59 with alwaysWithHours gives "00:00:59". Hours are not wrapped into days, and the largest
// input, "1193046:28:15", fits the buffer.
std::string formatSecTime_HH_MM_SS(uint32_t seconds, bool alwaysWithHours) {
    const uint32_t h = seconds / 3600;
    const uint32_t m = (seconds / 60) % 60;
    const uint32_t s = seconds % 60;
    char text[32];
    if (seconds >= 3600 || alwaysWithHours)
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", h, m, s);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", m, s);
    return text;
}

std::string normalizePhoneNumber(const std::string& number, bool keepPlus) {
    static const boost::regex separators("[\\+\\(\\)\\ \\-\\.]");
    std::string out = boost::regex_replace(number, separators, "");
    // The regex has removed every plus, so the original text decides. "+49 (30) 12" gives
    // "+493012"; a number with a blank before its plus gets none back.
    if (keepPlus && !number.empty() && number[0] == '+') out.insert(out.begin(), '+');
    return out;
}

std::string formatPhoneNumber(const std::string& number, bool dropDialString) {
    return PhoneNumberLib::PhoneNumberUtils::formatPhoneNumber(number, dropDialString);
}

std::string domesticPhoneNumber(const std::string& number) {
    const auto* row = PhoneNumberLib::PhoneNumberUtils::extractCountryCallingCode(number);
    if (!row) return number;
    // Counts the plus and the digits of the calling code: for code 49, k is 3 and "+4930123" gives
    // "30123". A number with nothing after the code gives an empty text.
    const size_t k = 1 + std::to_string(row->callingCode).size();
    return k < number.size() ? number.substr(k) : std::string();
}

std::string checkPhoneNumber(const std::string& number) {
    // The plus is dropped because dialNumberValid accepts digits only: "+1 (23) 45-6" is checked
    // and returned as "123456".
    std::string normal = normalizePhoneNumber(number, false);
    return Validation::dialNumberValid(normal) ? normal : std::string();
}

std::vector<std::string> split(const std::string& text, const std::string& separators) {
    // Starting with one part means that empty text gives one empty part, never an empty list;
    // "a,,b" cut at "," gives "a", "" and "b".
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (separators.find(c) != std::string::npos)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

namespace {

template <typename Map>
std::string mapBytes(const std::string& text, Map map) {
    // Copies the global locale as it is at this call. The named copy also keeps the facet
    // reference below valid.
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::string out(text);
    for (char& c : out) c = map(ctype, c);
    return out;
}

}  // namespace

std::string toLowerCase(const std::string& text) {
    return mapBytes(text, [](const std::ctype<char>& ct, char c) { return ct.tolower(c); });
}

std::string toUpperCase(const std::string& text) {
    return mapBytes(text, [](const std::ctype<char>& ct, char c) { return ct.toupper(c); });
}

}  // namespace Util

namespace Binary {

void load(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void md5(const std::vector<uint8_t>& bytes, std::string& hex) {
    NCrypt::MD5Hash hash;
    // The digest takes a signed 32-bit count per call.
    constexpr size_t kStep = 1u << 30;
    // Larger input is fed in pieces: 2.5 GiB takes three updates. Empty input takes none and
    // yields the digest of no data.
    for (size_t done = 0; done < bytes.size(); done += kStep)
        hash.update(bytes.data() + done, static_cast<int32_t>(std::min(kStep, bytes.size() - done)));
    uint8_t digest[NCrypt::MD5Hash::digestLength];
    hash.final(digest);
    static const char digits[] = "0123456789abcdef";
    for (const uint8_t b : digest) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0xF]);
    }
}

}  // namespace Binary

namespace Path {
std::string toString(const std::filesystem::path& path) { return path.native(); }
std::filesystem::path fromString(const std::string& text) { return std::filesystem::path(text); }
}  // namespace Path

namespace URL {

std::string encode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // The shift below needs an unsigned value, since a plain char may be negative from 0x80
        // up. The bytes C3 A4 become "%C3%A4".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

}  // namespace URL

namespace Enc {

std::wstring utf8_to_wchar(const std::string& text) { return Utils::utf8ToWide(text); }

std::string wchar_to_utf8(const std::wstring& text) { return Utils::wideToUtf8(text); }

}  // namespace Enc

// The fields are filled independently, so the result may combine a name from here with an email
// from the other.
void Names::merge(const Names& other) {
    if (name.empty()) name = other.name;
    if (email.empty()) email = other.email;
}

// Returns a reference into this object, empty only when both fields are.
const std::string& Names::getNotEmptyName() const { return name.empty() ? email : name; }
