#pragma once

#include "cvn_common/NCrypt/IHash.h"

#include <cstdint>
#include <memory>

namespace cvn_platform_crypto {
class Digest;
}

namespace NCrypt {

// The SHA-1 digest; constructed ready to take data.
class SHA1Hash : public IHash {
public:
    static constexpr int32_t digestLength = 20;
    static constexpr int32_t blockLength = 64;

    SHA1Hash();
    ~SHA1Hash() override;
    SHA1Hash(const SHA1Hash&) = delete;
    SHA1Hash& operator=(const SHA1Hash&) = delete;

    void reset() override;
    void update(const void* data, int32_t length) override;
    void final(void* destination) override;

private:
    std::unique_ptr<cvn_platform_crypto::Digest> m_ctx;
};

}  // namespace NCrypt
