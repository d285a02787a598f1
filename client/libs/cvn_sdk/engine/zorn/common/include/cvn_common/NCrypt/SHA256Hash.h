#pragma once

#include "cvn_common/NCrypt/PlatformHash.h"

#include <cstdint>

namespace NCrypt {

// The SHA-256 digest; constructed ready to take data.
class SHA256Hash : public PlatformHash {
public:
    static constexpr int32_t digestLength = 32;
    static constexpr int32_t blockLength = 64;

    SHA256Hash();
};

}  // namespace NCrypt
