#pragma once

#include "cvn_voip_core/SDPParser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz {

// The keying entries of one media line, as "a=crypto:" attributes with inline keys.
class CryptoSuite {
public:
    enum Type : int32_t {
        CS_UNKNOWN = 0,
        CS_AES_CM_128_HMAC_SHA1_80 = 1,
        CS_AES_CM_128_HMAC_SHA1_32 = 2,
        CS_SSL_CRT_SHA1 = 3,
        CS_SSL_CRT_CNAME = 4,
    };

    struct Info {
        uint32_t tag = 0;
        Type type = CS_UNKNOWN;
        std::vector<uint8_t> key;
    };

    // With generate: tag 2 with type 1 and tag 3 with type 2, each with its own 30 random bytes (master key and
    // salt) from a cryptographically secure source. Without: empty.
    explicit CryptoSuite(bool generate);
    // One entry with tag type + 1 and the Base64-decoded key.
    CryptoSuite(const std::string& key, Type type);
    // Every "crypto:" attribute of the media, in order; malformed ones are logged at FLT and skipped.
    explicit CryptoSuite(const SDPParser::Media& media);

    Type type() const;
    std::vector<uint8_t> key() const;
    std::optional<std::vector<uint8_t>> keyWithType(Type type) const;
    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<Info>& entries() const { return m_entries; }

    // Keeps only the first local entry whose type matches a remote entry, remote order first. Raises
    // VoIPException "Crypto suites negotiation failure" when none does.
    void negotiate(const CryptoSuite& remote);
    // One "a=crypto:<tag> <name> inline:<key>\n" line per entry, the key Base64 without "=".
    std::string toSDPFormat() const;

    // Exact, case-sensitive; raises VoIPException "unsupported crypto suite [<name>]".
    static Type str2type(const std::string& name);
    static const char* type2str(int32_t type);

private:
    void addAttribute(const std::string& attribute);

    std::vector<Info> m_entries;
};

}  // namespace vz
