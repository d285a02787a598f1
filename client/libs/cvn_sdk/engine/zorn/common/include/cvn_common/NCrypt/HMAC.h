#pragma once

#include "cvn_common/NCrypt/IHash.h"

#include <cstdint>

namespace NCrypt {

// The state of one HMAC computation (RFC 2104) over a hash object. The working buffer of two blocks is owned by the
// caller and outlives the context; it holds key material and is wiped when the context goes.
struct HMACCtx {
    // The hash is used for the life of the context. The digest must fit in a block.
    HMACCtx(IHash& hash, uint32_t digestLength, uint32_t blockLength, uint8_t* buffer);
    ~HMACCtx();
    HMACCtx(const HMACCtx&) = delete;
    HMACCtx& operator=(const HMACCtx&) = delete;

    IHash* hash;
    uint32_t digestLength;
    uint32_t blockLength;
    uint8_t* buffer;
};

// Prepares the key (a key longer than a block is replaced by its digest) and starts the inner hash; the message then
// goes to the hash's update. A negative key length raises an Exception.
void hmacInit(HMACCtx& ctx, const void* key, int32_t keyLength);
// Writes digestLength bytes. The context needs hmacInit again before another message.
void hmacFinal(HMACCtx& ctx, void* destination);

// HMAC over the hash H: update feeds the message, hmacFinal(ctx(), out) writes the result. H's own final gives only
// the inner digest.
template <class H>
class HMAC : public H {
public:
    static_assert(H::digestLength <= H::blockLength);

    HMAC(const void* key, int32_t keyLength) : m_ctx(*this, H::digestLength, H::blockLength, m_buffer) {
        hmacInit(m_ctx, key, keyLength);
    }

    HMACCtx& ctx() { return m_ctx; }

private:
    uint8_t m_buffer[2 * H::blockLength];
    HMACCtx m_ctx;
};

}  // namespace NCrypt
