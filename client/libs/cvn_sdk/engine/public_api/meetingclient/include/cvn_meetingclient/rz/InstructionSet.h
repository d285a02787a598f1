#pragma once

#include <cstdint>
#include <string>

namespace rz::InstructionSet {

// What the processor identification instruction tells about this machine, as far as the client reads it.
struct CPU_Rep {
    std::string vendor;  // leaf 0, 12 characters
    std::string brand;   // extended leaves 0x80000002-0x80000004; empty when the processor has none
    uint32_t f_1_ECX = 0;

    bool isIntel() const { return vendor == "GenuineIntel"; }
    bool isAMD() const { return vendor == "AuthenticAMD"; }
    bool hasAVX() const { return (f_1_ECX >> 28) & 1u; }

    // Reads the running processor.
    static CPU_Rep read();
};

// The process-wide record, read once on first use.
const CPU_Rep& cpu();

}  // namespace rz::InstructionSet
