/*
 * Computes SHA-1 through a platform Digest that each object owns; updateDigest checks the length
 * on the way in, and the other calls are forwarded.
 */
#include "cvn_common/NCrypt/SHA1Hash.h"

#include "PlatformDigest.h"

#include "cvn_platform_crypto/Digest.h"

namespace NCrypt {

SHA1Hash::SHA1Hash()
    : m_ctx(std::make_unique<cvn_platform_crypto::Digest>(cvn_platform_crypto::DigestAlgorithm::SHA1)) {}

SHA1Hash::~SHA1Hash() = default;

void SHA1Hash::reset() { m_ctx->reset(); }

void SHA1Hash::update(const void* data, int32_t length) { updateDigest(*m_ctx, data, length); }

void SHA1Hash::final(void* destination) { m_ctx->final(destination); }

}  // namespace NCrypt
