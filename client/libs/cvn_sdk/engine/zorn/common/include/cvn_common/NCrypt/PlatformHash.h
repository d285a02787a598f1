#pragma once

#include "cvn_common/NCrypt/IHash.h"

#include <cstdint>
#include <memory>

namespace cvn_platform_crypto {
class Digest;
enum class DigestAlgorithm;
}  // namespace cvn_platform_crypto

namespace NCrypt {

// A digest of the platform's crypto library; the named hashes pick the algorithm.
class PlatformHash : public IHash {
public:
    ~PlatformHash() override;
    PlatformHash(const PlatformHash&) = delete;
    PlatformHash& operator=(const PlatformHash&) = delete;

    void reset() override;
    void update(const void* data, int32_t length) override;
    void final(void* destination) override;

protected:
    explicit PlatformHash(cvn_platform_crypto::DigestAlgorithm algorithm);

private:
    std::unique_ptr<cvn_platform_crypto::Digest> m_ctx;
};

}  // namespace NCrypt
