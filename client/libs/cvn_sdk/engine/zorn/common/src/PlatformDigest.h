#pragma once

#include <cstdint>

namespace cvn_platform_crypto {
class Digest;
}

namespace NCrypt {

// Feeds bytes to a platform digest; a negative length is a misuse and raises an Exception before any byte is read.
void updateDigest(cvn_platform_crypto::Digest& ctx, const void* data, int32_t length);

}  // namespace NCrypt
