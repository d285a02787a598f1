#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rz::InstructionSet {

// EAX, EBX, ECX and EDX of one processor identification leaf.
using Registers = std::array<uint32_t, 4>;
// Reads one leaf with its sub-leaf. The default reads the running processor; tests give their own.
using Reader = Registers (*)(uint32_t leaf, uint32_t subLeaf);

// What the processor identification instruction tells about this machine.
class InstructionSet_Internal {
public:
    // Reads the running processor (nothing on other architectures than x86).
    InstructionSet_Internal();
    explicit InstructionSet_Internal(Reader reader);

    std::string vendor;  // leaf 0, 12 characters
    std::string brand;   // extended leaves 0x80000002-0x80000004 up to the first NUL; empty when there are none
    uint32_t maxBasicLeaf = 0;
    uint32_t maxExtendedLeaf = 0;
    uint32_t f_1_ECX = 0;  // feature bits of leaf 1
    std::vector<Registers> basicLeaves;
    std::vector<Registers> extendedLeaves;

    bool isIntel() const { return vendor == "GenuineIntel"; }
    bool isAMD() const { return vendor == "AuthenticAMD"; }
    bool hasAVX() const { return (f_1_ECX >> 28) & 1u; }

    // The reader of the running processor; on other architectures every leaf reads as zeros.
    static Registers readProcessor(uint32_t leaf, uint32_t subLeaf);

private:
    void fill(Reader reader);
};

// The process's record, filled at program load. Written only by tests that replace it before the SDK starts.
extern InstructionSet_Internal CPU_Rep;

}  // namespace rz::InstructionSet
