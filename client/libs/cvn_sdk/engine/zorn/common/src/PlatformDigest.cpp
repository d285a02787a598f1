/*
 * Checks the signed length before it is widened to size_t, where -1 would become a huge byte
 * count.
 */
#include "PlatformDigest.h"

#include "cvn_common/Exception.h"

#include "cvn_platform_crypto/Digest.h"

namespace NCrypt {

void updateDigest(cvn_platform_crypto::Digest& ctx, const void* data, int32_t length) {
    if (length < 0) Exception::raisef("hash update length %d is negative", int(length));
    ctx.update(data, size_t(length));
}

}  // namespace NCrypt
