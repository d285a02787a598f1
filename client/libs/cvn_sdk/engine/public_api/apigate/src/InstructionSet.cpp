/*
 * Turns the processor's identification leaves into a record of vendor, brand and feature bits.
 * Both constructors go through fill, which asks its reader for leaf 0 and leaf 0x80000000 first,
 * because these report how many further leaves exist. The stored leaves sit at their offset from
 * the start of their range, and the later index lookups depend on that.
 */
#include "cvn_apigate/rz/InstructionSet.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace rz::InstructionSet {

namespace {

constexpr uint32_t kExtendedBase = 0x80000000u;
constexpr uint32_t kBrandLast = 0x80000004u;
// Real processors report a few dozen leaves; a hypervisor reporting more does not make us read billions.
constexpr uint32_t kLeafBound = 0x100;

// A negative entry in order skips a register: {1, 3, 2, -1} takes 12 characters from one leaf.
std::string registersText(const Registers* words, size_t count, const int* order) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        for (int reg = 0; reg < 4; ++reg) {
            if (order[reg] < 0) continue;
            char bytes[4];
            std::memcpy(bytes, &words[i][static_cast<size_t>(order[reg])], 4);
            text.append(bytes, 4);
        }
    }
    return text;
}

}  // namespace

InstructionSet_Internal CPU_Rep;

InstructionSet_Internal::InstructionSet_Internal() { fill(&readProcessor); }

InstructionSet_Internal::InstructionSet_Internal(Reader reader) { fill(reader); }

Registers InstructionSet_Internal::readProcessor(uint32_t leaf, uint32_t subLeaf) {
    Registers r{};
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subLeaf, r[0], r[1], r[2], r[3]);
#else
    (void)leaf;
    (void)subLeaf;
#endif
    return r;
}

void InstructionSet_Internal::fill(Reader reader) {
#if !defined(__x86_64__) && !defined(__i386__)
    if (reader == &readProcessor) return;
#endif
    const Registers leaf0 = reader(0, 0);
    maxBasicLeaf = leaf0[0];
    const uint32_t basicEnd = std::min(maxBasicLeaf, kLeafBound - 1);
    // The cap also ends the loop: with an uncapped maximum of 0xffffffff, leaf <= basicEnd would
    // hold for every uint32_t.
    for (uint32_t leaf = 0; leaf <= basicEnd; ++leaf) basicLeaves.push_back(leaf == 0 ? leaf0 : reader(leaf, 0));
    // Vendor: EBX, EDX, ECX.
    const int vendorOrder[4] = {1, 3, 2, -1};
    vendor = registersText(&leaf0, 1, vendorOrder);
    // Cutting at the first NUL makes an all-zero leaf give an empty vendor, not 12 NUL characters.
    vendor.resize(std::strlen(vendor.c_str()));
    if (basicLeaves.size() > 1) f_1_ECX = basicLeaves[1][2];

    const Registers ext0 = reader(kExtendedBase, 0);
    maxExtendedLeaf = ext0[0];
    if (maxExtendedLeaf < kExtendedBase) return;
    const uint32_t extendedEnd = std::min(maxExtendedLeaf, kExtendedBase + kLeafBound - 1);
    for (uint32_t leaf = kExtendedBase; leaf <= extendedEnd; ++leaf)
        extendedLeaves.push_back(leaf == kExtendedBase ? ext0 : reader(leaf, 0));
    if (maxExtendedLeaf < kBrandLast) return;
    const int brandOrder[4] = {0, 1, 2, 3};
    // Index 2 is leaf 0x80000002; the check above ensures that five leaves are stored.
    const std::string text = registersText(&extendedLeaves[2], 3, brandOrder);
    brand = text.substr(0, text.find('\0'));
}

}  // namespace rz::InstructionSet
