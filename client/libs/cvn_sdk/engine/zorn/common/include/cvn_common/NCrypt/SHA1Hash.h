#pragma once

#include "cvn_common/NCrypt/PlatformHash.h"

#include <cstdint>

namespace NCrypt {

// The SHA-1 digest; constructed ready to take data.
class SHA1Hash : public PlatformHash {
public:
    static constexpr int32_t digestLength = 20;
    static constexpr int32_t blockLength = 64;

    SHA1Hash();
};

}  // namespace NCrypt
