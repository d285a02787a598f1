#include "cvn_platform_crypto/Des.h"

#include <nettle/des.h>

#include <cstdint>
#include <cstring>

namespace cvn::crypto {

void desEcbEncrypt(const void* key, const void* in, void* out) {
    des_ctx ctx;
    // A false result only marks a weak key; the schedule is still set up and encrypts correctly.
    (void)des_set_key(&ctx, static_cast<const uint8_t*>(key));
    des_encrypt(&ctx, kDesBlockLength, static_cast<uint8_t*>(out), static_cast<const uint8_t*>(in));
    explicit_bzero(&ctx, sizeof ctx);
}

}  // namespace cvn::crypto
