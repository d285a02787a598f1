#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace Utils {

// A handle on the C library's process-wide generator; every construction re-seeds it.
class Random {
public:
    Random();

    uint32_t next();
    void fill(void* destination, uint32_t count);
    // A null alphabet means AlphanumericSet.
    void append(std::string& out, uint32_t count, const char* alphabet = nullptr, uint32_t alphabetLength = 0);

    static const ConstString AlphanumericSet;
};

}  // namespace Utils
