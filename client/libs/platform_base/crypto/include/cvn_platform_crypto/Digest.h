#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn::crypto {

enum class DigestAlgorithm { MD4, MD5, SHA1, SHA256 };

size_t digestLength(DigestAlgorithm algorithm);
size_t blockLength(DigestAlgorithm algorithm);

// Hashes the bytes in one call and writes digestLength(algorithm) bytes to out.
void digest(DigestAlgorithm algorithm, const void* data, size_t length, void* out);

// An incremental digest over one heap-allocated context. Used by one thread at a time; no call fails.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    // Wipes the context.
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    DigestAlgorithm algorithm() const { return m_algorithm; }
    size_t length() const { return digestLength(m_algorithm); }

    // Drops the data fed so far.
    void reset();
    void update(const void* data, size_t length);
    // Writes length() bytes to out and starts a new digest.
    void final(void* out);

private:
    DigestAlgorithm m_algorithm;
    // The library's context, opaque here.
    void* m_context;
};

}  // namespace cvn::crypto
