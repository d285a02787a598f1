/*
 * Puts one platform digest behind a shared base class, so that the concrete hashes differ in the
 * algorithm they hand to its constructor. Reset, update and final all act on that one digest
 * object.
 */
#include "cvn_common/NCrypt/PlatformHash.h"

#include "cvn_common/Exception.h"
#include "cvn_common/NCrypt/MD4Hash.h"
#include "cvn_common/NCrypt/MD5Hash.h"
#include "cvn_common/NCrypt/SHA1Hash.h"
#include "cvn_common/NCrypt/SHA256Hash.h"

#include "cvn_platform_crypto/Digest.h"

namespace NCrypt {

using cvn::crypto::DigestAlgorithm;

PlatformHash::PlatformHash(DigestAlgorithm algorithm) : m_ctx(std::make_unique<cvn::crypto::Digest>(algorithm)) {}

PlatformHash::~PlatformHash() = default;

void PlatformHash::reset() { m_ctx->reset(); }

void PlatformHash::update(const void* data, int32_t length) {
    // Must come before the cast: size_t(-1) is the largest possible length, not an error.
    if (length < 0) Exception::raisef("hash update length %d is negative", int(length));
    m_ctx->update(data, size_t(length));
}

void PlatformHash::final(void* destination) { m_ctx->final(destination); }

MD4Hash::MD4Hash() : PlatformHash(DigestAlgorithm::MD4) {}
MD5Hash::MD5Hash() : PlatformHash(DigestAlgorithm::MD5) {}
SHA1Hash::SHA1Hash() : PlatformHash(DigestAlgorithm::SHA1) {}
SHA256Hash::SHA256Hash() : PlatformHash(DigestAlgorithm::SHA256) {}

}  // namespace NCrypt
