#pragma once

#include "cvn_common/NCrypt/IHash.h"

#include <cstdint>
#include <memory>

namespace cvn::crypto {
class Digest;
enum class DigestAlgorithm;
}  // namespace cvn::crypto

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
    explicit PlatformHash(cvn::crypto::DigestAlgorithm algorithm);

private:
    std::unique_ptr<cvn::crypto::Digest> m_ctx;
};

}  // namespace NCrypt
