/*
 * Checks the processor rule over made-up vendors, brands and flags, including the warning that
 * each refusal logs, and then that the object from create gives the same answer for the machine
 * running the test.
 */
#include "Platform/VirtualBackground/Restrictions.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/InstructionSet.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using VirtualBackground::Platform::Restrictions;

// Bit 28 of ECX from CPUID leaf 1 reports AVX. The row with ~kAVX sets the other 31 bits, so a
// rule that looked at a wrong bit would let it pass.
constexpr uint32_t kAVX = 1u << 28;

TEST(RestrictionsTest, ProcessorRule) {
    struct Case {
        const char* vendor;
        const char* brand;
        uint32_t ecx;
        bool allowed;
        const char* warning;  // null: no warning
    };
    // Rows with a warning alternate their texts: the logger folds a line that repeats the previous one.
    const Case cases[] = {
        {"GenuineIntel", "Intel(R) Core(TM) i5", 0, false, "[effects] no support for AVX cpu instructions"},
        {"GenuineIntel", "Intel(R) Core(TM) i5", kAVX, true, nullptr},
        {"GenuineIntel", "VirtualApple @ 2.50GHz", 0, true, nullptr},
        {"AuthenticAMD", "AMD Ryzen 7", kAVX, true, nullptr},
        {"CentaurHauls", "VIA Nano", kAVX, false, "[effects] not supported cpu vendor CentaurHauls"},
        {"AuthenticAMD", "AMD Ryzen 7", ~kAVX, false, "[effects] no support for AVX cpu instructions"},
        {"GenuineIntelX", "VirtualApple", kAVX, false, "[effects] not supported cpu vendor GenuineIntelX"},
        // The brand exemption is for Intel vendors only.
        {"AuthenticAMD", "VirtualApple", 0, false, "[effects] no support for AVX cpu instructions"},
        {"", "", kAVX, false, "[effects] not supported cpu vendor "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " / " + c.brand);
        rz::InstructionSet::InstructionSet_Internal cpu;
        cpu.vendor = c.vendor;
        cpu.brand = c.brand;
        cpu.f_1_ECX = c.ecx;
        // A new capture for each row, made before the call, so that the lines checked below come
        // from this row alone.
        cvn::testing::LogCapture log;
        EXPECT_EQ(c.allowed, Restrictions::processorAllowed(cpu));
        if (c.warning) {
            EXPECT_TRUE(log.contains(Log::WRN, c.warning));
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST(RestrictionsTest, CreatedObjectAppliesTheRuleToThisProcessor) {
    const auto& cpu = rz::InstructionSet::CPU_Rep;
    // The expected value is computed, not fixed, because it depends on the processor the test runs
    // on.
    EXPECT_EQ(Restrictions::processorAllowed(cpu), Restrictions::create()->allowed());
}

}  // namespace
