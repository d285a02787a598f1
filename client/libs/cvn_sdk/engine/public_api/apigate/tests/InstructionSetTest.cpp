/*
 * Feeds made-up leaves to InstructionSet_Internal and checks the strings, counts and feature bits
 * it derives. A reader is a plain function pointer and cannot carry state, so each test puts its
 * leaves into g_leaves before it constructs the record and clears the pointer afterwards. The last
 * test looks at the real record of the running processor instead.
 */
#include "cvn_apigate/rz/InstructionSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using rz::InstructionSet::InstructionSet_Internal;
using rz::InstructionSet::Registers;

// The leaves the fake processor answers; every other leaf reads as zeros, as on a real one.
const std::map<uint32_t, Registers>* g_leaves = nullptr;
// Counts reader calls; reset for each row of the table, so that the bound is checked per record.
int g_reads = 0;

Registers fakeReader(uint32_t leaf, uint32_t) {
    ++g_reads;
    const auto it = g_leaves->find(leaf);
    return it == g_leaves->end() ? Registers{} : it->second;
}

// Unused bytes stay zero and 16 characters leave no room for a NUL. "  Intel(R) Core(" fills its
// leaf exactly, so the brand runs on into the next one; "TM) i7 CPU" has 10 characters, and the
// zero after it ends the brand before "ignored".
Registers text16(const char* text) {
    Registers r{};
    std::memcpy(r.data(), text, std::min<size_t>(16, std::strlen(text)));
    return r;
}

// Leaf 0 of a processor with the given vendor: EBX, EDX, ECX hold the 12 characters in that order.
Registers vendorLeaf(uint32_t maxLeaf, const char* vendor) {
    Registers r{};
    r[0] = maxLeaf;
    std::memcpy(&r[1], vendor, 4);
    std::memcpy(&r[3], vendor + 4, 4);
    std::memcpy(&r[2], vendor + 8, 4);
    return r;
}

TEST(InstructionSetTest, ReadsVendorAndBrandFromTheLeaves) {
    struct Case {
        const char* name;
        std::map<uint32_t, Registers> leaves;
        std::string vendor;
        std::string brand;
        size_t basic;
        size_t extended;
    };
    const Case cases[] = {
        {"brand across three leaves, leading blanks kept, cut at the first NUL",
         {{0, vendorLeaf(1, "GenuineIntel")},
          {1, {0, 0, 1u << 28, 0}},
          {0x80000000, {0x80000004, 0, 0, 0}},
          {0x80000002, text16("  Intel(R) Core(")},
          {0x80000003, text16("TM) i7 CPU")},
          {0x80000004, text16("ignored")}},
         "GenuineIntel",
         "  Intel(R) Core(TM) i7 CPU",
         2,
         5},
        {"highest extended leaf below the brand leaves",
         {{0, vendorLeaf(0, "AuthenticAMD")}, {0x80000000, {0x80000003, 0, 0, 0}}},
         "AuthenticAMD",
         "",
         1,
         4},
        {"no extended leaves at all",
         {{0, vendorLeaf(0, "GenuineIntel")}, {0x80000000, {0x00000016, 0, 0, 0}}},
         "GenuineIntel",
         "",
         1,
         0},
        {"absurd leaf counts are bounded",
         {{0, vendorLeaf(0xffffffffu, "GenuineIntel")}, {0x80000000, {0xffffffffu, 0, 0, 0}}},
         "GenuineIntel",
         "",
         0x100,
         0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_leaves = &c.leaves;
        g_reads = 0;
        const InstructionSet_Internal cpu(&fakeReader);
        EXPECT_EQ(cpu.vendor, c.vendor);
        EXPECT_EQ(cpu.brand, c.brand);
        EXPECT_EQ(cpu.basicLeaves.size(), c.basic);
        EXPECT_EQ(cpu.extendedLeaves.size(), c.extended);
        // Leaf 0 and leaf 0x80000000 are read once and reused, so even the absurd counts need just
        // 0x100 + 0x100 reads.
        EXPECT_LE(g_reads, 0x200);
    }
    g_leaves = nullptr;
}

TEST(InstructionSetTest, LeafOneFeaturesAreKept) {
    const std::map<uint32_t, Registers> leaves = {{0, vendorLeaf(1, "GenuineIntel")}, {1, {0, 0, 1u << 28, 0}}};
    g_leaves = &leaves;
    const InstructionSet_Internal cpu(&fakeReader);
    EXPECT_TRUE(cpu.isIntel());
    EXPECT_TRUE(cpu.hasAVX());
    EXPECT_EQ(cpu.maxBasicLeaf, 1u);
    g_leaves = nullptr;
}

TEST(InstructionSetTest, ThisProcessorHasAVendorOnX86AndNothingElsewhere) {
    const auto& cpu = rz::InstructionSet::CPU_Rep;
#if defined(__x86_64__) || defined(__i386__)
    // The vendor is cut at its first NUL, so 12 characters mean that all three registers held
    // text.
    EXPECT_EQ(cpu.vendor.size(), 12u);
#else
    EXPECT_TRUE(cpu.vendor.empty());
    EXPECT_TRUE(cpu.brand.empty());
#endif
}

}  // namespace
