/*
 * Text helpers: splitting at a separator, ASCII lower-casing, and base64 in both directions.
 * Encoder and decoder share one alphabet, from which the reverse table is built at compile time.
 */
#include "cvn_voip_core/TextUtils.h"

#include <boost/archive/iterators/dataflow_exception.hpp>

#include <array>

namespace vz {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeReverse() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    // Padding decodes as zero bits; base64_decode cuts off the bytes this adds.
    table[static_cast<unsigned char>('=')] = 0;
    return table;
}

constexpr std::array<int8_t, 256> kReverse = makeReverse();

}  // namespace

// Runs of separators count as one, a leading run gives one empty piece and a trailing run none:
// ",,a,,b," gives "", "a" and "b". The result is never empty, since empty text yields one empty
// piece.
std::vector<std::string> str_tokenize(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    if (!text.empty() && text[0] == separator) {
        pieces.emplace_back();
        while (pos < text.size() && text[pos] == separator) ++pos;
    }
    while (pos < text.size()) {
        const size_t next = text.find(separator, pos);
        if (next == std::string::npos) {
            pieces.push_back(text.substr(pos));
            break;
        }
        pieces.push_back(text.substr(pos, next - pos));
        pos = next;
        while (pos < text.size() && text[pos] == separator) ++pos;
    }
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

// Changes only A to Z, whatever the locale; other bytes, UTF-8 included, stay as they are.
std::string str_tolower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string base64_encode(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const size_t rest = length - i;
    // Must return before the next line, which would read past the end.
    if (rest == 0) return out;
    uint32_t v = uint32_t(p[i]) << 16;
    if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    // Two bytes left give three characters and one '=', one byte gives two and "==": "Ma" becomes
    // "TWE=" and "M" becomes "TQ==".
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
    return out;
}

std::string base64_encode(const std::vector<uint8_t>& bytes) { return base64_encode(bytes.data(), bytes.size()); }

std::vector<uint8_t> base64_decode(const std::string& text) {
    size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const size_t total = text.size() * 3 / 4;
    // "TWE=" has total 3 and padding 1, so 2 bytes remain. Text made only of padding would go
    // below zero, hence the check.
    const size_t count = total > padding ? total - padding : 0;

    std::vector<uint8_t> out;
    out.reserve(total);
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        // The cast keeps bytes above 127 from becoming negative indexes.
        const int8_t v = kReverse[static_cast<unsigned char>(c)];
        // Boost's own base64 error, as the decoders of its archive iterators raise it.
        if (v < 0)
            throw boost::archive::iterators::dataflow_exception(
                boost::archive::iterators::dataflow_exception::invalid_base64_character);
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            // Bits already written stay above the low eight, and the cast drops them.
            out.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    out.resize(count);
    return out;
}

// Stops at the first zero byte, so binary data after it is lost.
std::string base64_2str(const std::string& text) {
    const std::vector<uint8_t> bytes = base64_decode(text);
    std::string out;
    for (uint8_t b : bytes) {
        if (b == 0) break;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

}  // namespace vz
