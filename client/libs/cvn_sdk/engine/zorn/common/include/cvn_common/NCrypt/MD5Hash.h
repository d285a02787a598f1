#pragma once

#include "cvn_common/NCrypt/PlatformHash.h"

#include <cstdint>

namespace NCrypt {

// The MD5 digest; constructed ready to take data.
class MD5Hash : public PlatformHash {
public:
    static constexpr int32_t digestLength = 16;
    static constexpr int32_t blockLength = 64;

    MD5Hash();
};

}  // namespace NCrypt
