/*
 * Runs MD5 on a platform Digest owned by the object, with input going through updateDigest so that
 * a negative length raises before hashing.
 */
#include "cvn_common/NCrypt/MD5Hash.h"

#include "PlatformDigest.h"

#include "cvn_platform_crypto/Digest.h"

namespace NCrypt {

MD5Hash::MD5Hash() : m_ctx(std::make_unique<cvn_platform_crypto::Digest>(cvn_platform_crypto::DigestAlgorithm::MD5)) {}

MD5Hash::~MD5Hash() = default;

void MD5Hash::reset() { m_ctx->reset(); }

void MD5Hash::update(const void* data, int32_t length) { updateDigest(*m_ctx, data, length); }

void MD5Hash::final(void* destination) { m_ctx->final(destination); }

}  // namespace NCrypt
