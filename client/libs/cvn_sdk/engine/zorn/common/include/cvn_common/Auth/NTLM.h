#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <vector>

namespace Auth::NTLM {

constexpr uint32_t NTLMSSP_NEGOTIATE_UNICODE = 0x00000001;
constexpr uint32_t NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000;

// A decoded challenge (type 2) message, read at its fixed offsets (little-endian).
class Type2Msg {
public:
    // Raises "Malformed NTLM challenge message" for a message shorter than 32 bytes, without the signature
    // "NTLMSSP" and type 2, or whose target information lies outside it. A message that ends before the target
    // information fields (48 bytes) has none.
    Type2Msg(const void* data, unsigned size);

    uint32_t flags() const;
    // 8 bytes.
    const uint8_t* serverChallenge() const { return m_data.data() + 24; }
    // Null when there is none.
    const uint8_t* targetInfo() const;
    uint16_t targetInfoLength() const { return m_targetInfoLength; }

private:
    std::vector<uint8_t> m_data;
    uint16_t m_targetInfoLength = 0;
    uint32_t m_targetInfoOffset = 0;
};

// What the authenticate message takes from outside: the client nonce and the time (100 ns units since
// 1601-01-01 UTC).
struct MSG3Env {
    uint8_t nonce[8] = {};
    uint64_t timestamp = 0;
};

// The negotiate (type 1) message: 32 bytes.
std::vector<uint8_t> createType1Msg();

// The authenticate (type 3) message for the challenge, allocated with malloc (the caller frees it); its size goes
// to *size. Without env the nonce is random and the timestamp the current time. Raises "Unicode not supported in
// NTLM" when the challenge asks for Unicode.
void* createType3Msg(unsigned* size, Type2Msg* challenge, const Utils::EString& user, const Utils::EString& password,
                     const Utils::EString& workstation, MSG3Env* env);

}  // namespace Auth::NTLM
