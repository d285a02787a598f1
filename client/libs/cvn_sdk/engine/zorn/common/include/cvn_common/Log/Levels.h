#pragma once

#include <cstdint>

namespace Log {

enum Level : uint32_t {
    PNC = 0x1,
    FLT = 0x2,
    WRN = 0x4,
    INF = 0x8,
    EVT = 0x10,
    DBG = 0x10000,
    MA1 = 0x20000,
    IO1 = 0x40000,
    DG2 = 0x100000,
    MA2 = 0x200000,
    IO2 = 0x400000,
    DG3 = 0x1000000,
    MA3 = 0x2000000,
    IO3 = 0x4000000,
};

}  // namespace Log
