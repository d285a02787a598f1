#pragma once

#include "cvn_common/NCrypt/IHash.h"

#include <cstdint>
#include <memory>

namespace cvn_platform_crypto {
class Digest;
}

namespace NCrypt {

// The SHA-256 digest; constructed ready to take data.
class SHA256Hash : public IHash {
public:
    static constexpr int32_t digestLength = 32;
    static constexpr int32_t blockLength = 64;

    SHA256Hash();
    ~SHA256Hash() override;
    SHA256Hash(const SHA256Hash&) = delete;
    SHA256Hash& operator=(const SHA256Hash&) = delete;

    void reset() override;
    void update(const void* data, int32_t length) override;
    void final(void* destination) override;

private:
    std::unique_ptr<cvn_platform_crypto::Digest> m_ctx;
};

}  // namespace NCrypt
