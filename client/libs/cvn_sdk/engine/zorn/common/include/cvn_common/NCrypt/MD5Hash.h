#pragma once

#include "cvn_common/NCrypt/IHash.h"

#include <cstdint>
#include <memory>

namespace cvn_platform_crypto {
class Digest;
}

namespace NCrypt {

// The MD5 digest; constructed ready to take data.
class MD5Hash : public IHash {
public:
    static constexpr int32_t digestLength = 16;
    static constexpr int32_t blockLength = 64;

    MD5Hash();
    ~MD5Hash() override;
    MD5Hash(const MD5Hash&) = delete;
    MD5Hash& operator=(const MD5Hash&) = delete;

    void reset() override;
    void update(const void* data, int32_t length) override;
    void final(void* destination) override;

private:
    std::unique_ptr<cvn_platform_crypto::Digest> m_ctx;
};

}  // namespace NCrypt
