#pragma once

#include <cstdint>

namespace Utils {

// A non-owning view of bytes owned elsewhere; the bytes must outlive it.
struct EConstData {
    const uint8_t* data = nullptr;
    uint32_t size = 0;

    bool empty() const { return size == 0; }
};

// A writable view of bytes owned elsewhere.
struct EData {
    uint8_t* data = nullptr;
    uint32_t size = 0;

    bool empty() const { return size == 0; }
};

}  // namespace Utils
