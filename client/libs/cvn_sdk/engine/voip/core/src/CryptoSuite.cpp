/*
 * Keeps a list of crypto entries, each a tag, a suite type and key bytes, for the "a=crypto:"
 * lines of a session description. The list is filled by generating random keys, from one Base64
 * key, or from the crypto attributes of a parsed media section. Negotiation against the remote
 * list then cuts it down to one local entry. Until that happens, the type and key getters simply
 * read the first entry, so the order of the list matters.
 */
#include "cvn_voip_core/CryptoSuite.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Base64.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_voip_core/TextUtils.h"
#include "cvn_voip_core/VoIPException.h"

#include <openssl/rand.h>

namespace vz {

namespace {

// AES_CM_128 suites in SRTP take a 16-byte master key followed by a 14-byte salt, 30 bytes
// together.
constexpr size_t kGeneratedKeyLength = 30;

std::vector<uint8_t> randomKey() {
    std::vector<uint8_t> key(kGeneratedKeyLength);
    // RAND_bytes returns 1 only on success; without the check a failure could leave the
    // zero-filled vector in use as a key.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw VoIPException("no secure random bytes for a crypto key");
    return key;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CryptoSuite::CryptoSuite(bool generate) {
    if (!generate) return;
    m_entries.push_back({CS_AES_CM_128_HMAC_SHA1_80 + 1, CS_AES_CM_128_HMAC_SHA1_80, randomKey()});
    m_entries.push_back({CS_AES_CM_128_HMAC_SHA1_32 + 1, CS_AES_CM_128_HMAC_SHA1_32, randomKey()});
}

CryptoSuite::CryptoSuite(const std::string& key, Type type) {
    // Rounds up to whole groups of four characters, so unpadded text fits too: 38 characters give
    // 41 / 4 * 3 = 30 bytes. The resize then trims to the count the decoder reports.
    std::vector<uint8_t> bytes((key.size() + 3) / 4 * 3);
    bytes.resize(NCrypt::Base64Dec::decode(key.data(), static_cast<uint32_t>(key.size()), bytes.data()));
    m_entries.push_back({static_cast<uint32_t>(type) + 1, type, std::move(bytes)});
}

CryptoSuite::CryptoSuite(const SDPParser::Media& media) {
    for (const std::string& attribute : media.attributes) {
        if (attribute.compare(0, 7, "crypto:") != 0) continue;
        // Caught per attribute, so one malformed or unsupported line doesn't discard the others;
        // addAttribute appends only once everything has parsed.
        try {
            addAttribute(attribute);
        } catch (const std::exception& e) {
            LOGS(Log::FLT, std::string("Crypto suite parsing error: ") + e.what());
        }
    }
}

void CryptoSuite::addAttribute(const std::string& attribute) {
    size_t begin = 7;
    size_t end = attribute.size();
    while (begin < end && isSpace(attribute[begin])) ++begin;
    while (end > begin && isSpace(attribute[end - 1])) --end;
    const std::string value = attribute.substr(begin, end - begin);

    // Three tokens at spaces; the third is the whole rest.
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < value.size() && tokens.size() < 3) {
        while (pos < value.size() && value[pos] == ' ') ++pos;
        if (pos == value.size()) break;
        if (tokens.size() == 2) {
            tokens.push_back(value.substr(pos));
            break;
        }
        const size_t next = value.find(' ', pos);
        tokens.push_back(value.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        pos = next == std::string::npos ? value.size() : next;
    }
    if (tokens.size() < 3) throw VoIPException("malformed crypto format [" + value + "]");
    if (tokens[2].compare(0, 7, "inline:") != 0) throw VoIPException("malformed crypto key format [" + tokens[2] + "]");
    const std::string keyText = tokens[2].substr(7);

    Info info;
    info.type = str2type(tokens[1]);
    // The text after "inline:" is encoded by suite: taken as raw characters, as hex, or as Base64.
    switch (info.type) {
        case CS_SSL_CRT_CNAME:
            info.key.assign(keyText.begin(), keyText.end());
            break;
        case CS_SSL_CRT_SHA1:
            info.key.resize(keyText.size() / 2);
            info.key.resize(Utils::hex2bin(keyText.data(), static_cast<uint32_t>(keyText.size()), info.key.data()));
            break;
        default:
            info.key = base64_decode(keyText);
            break;
    }
    info.tag = Utils::EString(tokens[0]).toUnsigned();
    m_entries.push_back(std::move(info));
}

CryptoSuite::Type CryptoSuite::type() const { return m_entries.empty() ? CS_UNKNOWN : m_entries.front().type; }

std::vector<uint8_t> CryptoSuite::key() const {
    return m_entries.empty() ? std::vector<uint8_t>() : m_entries.front().key;
}

// An absent type gives nullopt, which callers can tell apart from an entry whose key is empty.
std::optional<std::vector<uint8_t>> CryptoSuite::keyWithType(Type type) const {
    for (const Info& info : m_entries)
        if (info.type == type) return info.key;
    return std::nullopt;
}

// The remote order decides: with ours 80, 32 and theirs 32, 80, our 32 entry stays, with our own
// key and tag. Without a common type it throws and leaves the list untouched.
void CryptoSuite::negotiate(const CryptoSuite& remote) {
    for (const Info& theirs : remote.m_entries) {
        for (const Info& ours : m_entries) {
            if (ours.type != theirs.type) continue;
            // Copied first because `ours` refers into the vector that assign overwrites; the
            // return then avoids using the invalidated iterators.
            Info chosen = ours;
            m_entries.assign(1, std::move(chosen));
            return;
        }
    }
    throw VoIPException("Crypto suites negotiation failure");
}

std::string CryptoSuite::toSDPFormat() const {
    std::string out;
    for (const Info& info : m_entries) {
        // Padding is dropped from the output: a 32-byte key encodes to 44 characters and is
        // written as 43.
        std::string key = base64_encode(info.key);
        while (!key.empty() && key.back() == '=') key.pop_back();
        out += "a=crypto:" + std::to_string(info.tag) + " " + type2str(info.type) + " inline:" + key + "\n";
    }
    return out;
}

CryptoSuite::Type CryptoSuite::str2type(const std::string& name) {
    // Walks the numeric range between the two enumerators, so a new suite must lie inside it and
    // have a name in type2str to be parsed.
    for (int32_t type = CS_AES_CM_128_HMAC_SHA1_80; type <= CS_SSL_CRT_CNAME; ++type)
        if (name == type2str(type)) return static_cast<Type>(type);
    throw VoIPException("unsupported crypto suite [" + name + "]");
}

const char* CryptoSuite::type2str(int32_t type) {
    switch (type) {
        case CS_AES_CM_128_HMAC_SHA1_80:
            return "AES_CM_128_HMAC_SHA1_80";
        case CS_AES_CM_128_HMAC_SHA1_32:
            return "AES_CM_128_HMAC_SHA1_32";
        case CS_SSL_CRT_SHA1:
            return "SSL_CRT_SHA1";
        case CS_SSL_CRT_CNAME:
            return "SSL_CRT_CNAME";
        default:
            return "UNKNOWN";
    }
}

}  // namespace vz
