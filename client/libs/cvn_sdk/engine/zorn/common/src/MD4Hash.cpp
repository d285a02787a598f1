/*
 * Computes an MD4 digest by forwarding to a platform Digest that the object owns; input passes
 * through updateDigest, which raises on a negative length.
 */
#include "cvn_common/NCrypt/MD4Hash.h"

#include "PlatformDigest.h"

#include "cvn_platform_crypto/Digest.h"

namespace NCrypt {

MD4Hash::MD4Hash() : m_ctx(std::make_unique<cvn_platform_crypto::Digest>(cvn_platform_crypto::DigestAlgorithm::MD4)) {}

MD4Hash::~MD4Hash() = default;

void MD4Hash::reset() { m_ctx->reset(); }

void MD4Hash::update(const void* data, int32_t length) { updateDigest(*m_ctx, data, length); }

void MD4Hash::final(void* destination) { m_ctx->final(destination); }

}  // namespace NCrypt
