#include "cvn_common/NCrypt/HMAC.h"

#include "cvn_common/Exception.h"

#include <cstring>

namespace NCrypt {

namespace {

constexpr uint8_t kOuterPad = 0x5C;
constexpr uint8_t kInnerPad = 0x36;

}  // namespace

HMACCtx::HMACCtx(IHash& h, uint32_t digestLen, uint32_t blockLen, uint8_t* buf)
    : hash(&h), digestLength(digestLen), blockLength(blockLen), buffer(buf) {
    if (digestLength == 0 || digestLength > blockLength)
        Exception::raisef("HMAC digest length %u does not fit block length %u", digestLength, blockLength);
}

HMACCtx::~HMACCtx() { explicit_bzero(buffer, 2 * size_t(blockLength)); }

void hmacInit(HMACCtx& ctx, const void* key, int32_t keyLength) {
    if (keyLength < 0) Exception::raisef("HMAC key length %d is negative", int(keyLength));
    uint8_t* outer = ctx.buffer;
    uint8_t* inner = ctx.buffer + ctx.blockLength;
    uint32_t length = uint32_t(keyLength);
    if (length > ctx.blockLength) {
        ctx.hash->update(key, keyLength);
        ctx.hash->final(outer);
        ctx.hash->reset();
        length = ctx.digestLength;
    } else if (length > 0) {
        std::memmove(outer, key, length);
    }
    std::memset(outer + length, 0, ctx.blockLength - length);
    std::memcpy(inner, outer, ctx.blockLength);
    for (uint32_t i = 0; i < ctx.blockLength; ++i) {
        outer[i] ^= kOuterPad;
        inner[i] ^= kInnerPad;
    }
    ctx.hash->update(inner, int32_t(ctx.blockLength));
}

void hmacFinal(HMACCtx& ctx, void* destination) {
    // The inner digest lands right after the outer key block, so both are hashed in one piece.
    ctx.hash->final(ctx.buffer + ctx.blockLength);
    ctx.hash->reset();
    ctx.hash->update(ctx.buffer, int32_t(ctx.blockLength + ctx.digestLength));
    ctx.hash->final(destination);
}

}  // namespace NCrypt
