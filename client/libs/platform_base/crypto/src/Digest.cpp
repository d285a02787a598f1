/*
 * Looks up nettle's description of the chosen algorithm and drives the hash through its sizes and
 * function pointers, so the class has no code per algorithm. The constructor allocates and
 * initialises the context, update feeds it and final writes the result; the one-shot digest takes
 * the same path with a temporary object.
 */
#include "cvn_platform_crypto/Digest.h"

#include <nettle/nettle-meta.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace cvn::crypto {

namespace {

const nettle_hash& hashOf(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::MD4:
            return nettle_md4;
        case DigestAlgorithm::MD5:
            return nettle_md5;
        case DigestAlgorithm::SHA1:
            return nettle_sha1;
        case DigestAlgorithm::SHA256:
            break;
    }
    // SHA256 arrives here by break, so every path returns a hash.
    return nettle_sha256;
}

}  // namespace

size_t digestLength(DigestAlgorithm algorithm) { return hashOf(algorithm).digest_size; }

size_t blockLength(DigestAlgorithm algorithm) { return hashOf(algorithm).block_size; }

void digest(DigestAlgorithm algorithm, const void* data, size_t length, void* out) {
    Digest d(algorithm);
    d.update(data, length);
    d.final(out);
}

Digest::Digest(DigestAlgorithm algorithm)
    : m_algorithm(algorithm), m_context(std::malloc(hashOf(algorithm).context_size)) {
    if (!m_context) throw std::bad_alloc();
    hashOf(m_algorithm).init(m_context);
}

Digest::~Digest() {
    // The inner state of a keyed hash (HMAC) is derived from the key.
    explicit_bzero(m_context, hashOf(m_algorithm).context_size);
    std::free(m_context);
}

void Digest::reset() { hashOf(m_algorithm).init(m_context); }

void Digest::update(const void* data, size_t length) {
    // An empty update never reaches nettle, so data may be null when length is 0.
    if (length == 0) return;
    hashOf(m_algorithm).update(m_context, length, static_cast<const uint8_t*>(data));
}

void Digest::final(void* out) {
    const nettle_hash& hash = hashOf(m_algorithm);
    // nettle re-initialises the context after writing the digest, so update may follow without
    // reset.
    hash.digest(m_context, hash.digest_size, static_cast<uint8_t*>(out));
}

}  // namespace cvn::crypto
