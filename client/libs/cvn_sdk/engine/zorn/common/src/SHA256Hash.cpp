/*
 * Computes SHA-256 through a platform Digest owned by the object, where reset and final are plain
 * forwards and update first has its length checked by updateDigest.
 */
#include "cvn_common/NCrypt/SHA256Hash.h"

#include "PlatformDigest.h"

#include "cvn_platform_crypto/Digest.h"

namespace NCrypt {

SHA256Hash::SHA256Hash()
    : m_ctx(std::make_unique<cvn_platform_crypto::Digest>(cvn_platform_crypto::DigestAlgorithm::SHA256)) {}

SHA256Hash::~SHA256Hash() = default;

void SHA256Hash::reset() { m_ctx->reset(); }

void SHA256Hash::update(const void* data, int32_t length) { updateDigest(*m_ctx, data, length); }

void SHA256Hash::final(void* destination) { m_ctx->final(destination); }

}  // namespace NCrypt
