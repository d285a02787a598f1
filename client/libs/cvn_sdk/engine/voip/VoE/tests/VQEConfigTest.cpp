/*
 * Checks the voice processing settings: their defaults, the environment variables that override
 * them and their mapping to native numbers. Overrides are read when a VQEConfig is constructed and
 * again by verify, so a test sets the variables before either step. Most results are compared
 * through toString, which puts the whole state on one line. A separate test at the end covers
 * equality and defaults of the plain record types.
 */
#include "cvn_voe/VQEConfig.h"
#include "cvn_voe/VoETypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using vz::VoE::VQEConfig;

// A variable used in a test must be listed here, or clear leaves it set for the cases that follow.
const char* const kVariables[] = {"QX_VOE_EC_MODE",
                                  "QX_VOE_EC_DISABLE",
                                  "QX_VOE_NS_MODE",
                                  "QX_VOE_NS_DISABLE",
                                  "QX_VOE_AGC_MODE",
                                  "QX_VOE_AGC_DISABLE",
                                  "QX_VOE_BUILT_IN_AEC_ENABLE",
                                  "QX_VOE_BUILT_IN_AEC_DISABLE",
                                  "QX_VOE_EC_DA_ENABLE",
                                  "QX_VOE_EC_DA_DISABLE"};

// Clears the overrides around each test, so the process environment never leaks between cases.
class VQEConfigTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* v : kVariables) ::unsetenv(v);
    }
};

// Mode and switch are separate values: noise suppression has level 2 even while it is off.
const char* const kDefaultText =
    "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1),builtin_aec=0,high_pass_filter=1,"
    "exp_agc=0,ext_filter_aec=1,delay_agnostic_aec=1,exp_ns=0,residual_echo_detector=1";

TEST_F(VQEConfigTest, DefaultsWithoutOverrides) {
    VQEConfig config;
    EXPECT_EQ(config.toString(), kDefaultText);
    // True only for the mode in force and only while AGC is on, so clearing agc_enabled below
    // turns the analog answer to false as well.
    EXPECT_TRUE(config.agcModeEnabled(VQEConfig::AgcAnalog));
    EXPECT_FALSE(config.agcModeEnabled(VQEConfig::AgcDigital));
    config.agc_enabled = false;
    EXPECT_FALSE(config.agcModeEnabled(VQEConfig::AgcAnalog));
    EXPECT_NE(config, VQEConfig());
}

TEST_F(VQEConfigTest, EnvironmentOverrides) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> env;
        // Only the beginning of toString's result, so a row can stop after the last field it cares
        // about.
        const char* text;
    };
    // A known mode word sets the level and switches the feature on; an unknown one changes
    // neither. A disable variable counts by being present, even when empty, and clears the switch
    // but keeps the mode: krisp with disable gives level=4, enabled=0. When enable and disable are
    // both set, disable wins.
    const Case cases[] = {
        {"ns krisp",
         {{"QX_VOE_NS_MODE", "krisp"}},
         "EC(mode=0, enabled=1),NS(level=4, enabled=1),AGC(mode=0, enabled=1),"},
        {"ns krisp disabled",
         {{"QX_VOE_NS_MODE", "krisp"}, {"QX_VOE_NS_DISABLE", "1"}},
         "EC(mode=0, enabled=1),NS(level=4, enabled=0),AGC(mode=0, enabled=1),"},
        {"high is not a word",
         {{"QX_VOE_NS_MODE", "high"}},
         "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1),"},
        {"letter case matters",
         {{"QX_VOE_NS_MODE", "Low"}},
         "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1),"},
        {"level is the high word",
         {{"QX_VOE_NS_MODE", "level"}},
         "EC(mode=0, enabled=1),NS(level=2, enabled=1),AGC(mode=0, enabled=1),"},
        {"empty disable still disables",
         {{"QX_VOE_EC_DISABLE", ""}},
         "EC(mode=0, enabled=0),NS(level=2, enabled=0),AGC(mode=0, enabled=1),"},
        {"aecm and fixed",
         {{"QX_VOE_EC_MODE", "aecm"}, {"QX_VOE_AGC_MODE", "fixed"}},
         "EC(mode=1, enabled=1),NS(level=2, enabled=0),AGC(mode=2, enabled=1),"},
        {"agc disabled over mode",
         {{"QX_VOE_AGC_MODE", "digital"}, {"QX_VOE_AGC_DISABLE", "x"}},
         "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=1, enabled=0),"},
        {"builtin both ways",
         {{"QX_VOE_BUILT_IN_AEC_ENABLE", ""}, {"QX_VOE_BUILT_IN_AEC_DISABLE", ""}},
         "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1),builtin_aec=0,"},
        {"builtin on",
         {{"QX_VOE_BUILT_IN_AEC_ENABLE", ""}},
         "EC(mode=0, enabled=1),NS(level=2, enabled=0),AGC(mode=0, enabled=1),builtin_aec=1,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one process environment, so without this a row would inherit the
        // variables of the row before it.
        clear();
        for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
        // Cuts the result to the length of the expected text, which makes this a prefix comparison
        // that still prints both strings on failure.
        EXPECT_EQ(VQEConfig().toString().substr(0, std::string(c.text).size()), c.text);
    }
    // Removes what the last row set. The default here is on, so false proves that disable wins,
    // although enable is set after it.
    clear();
    ::setenv("QX_VOE_EC_DA_DISABLE", "", 1);
    ::setenv("QX_VOE_EC_DA_ENABLE", "", 1);
    EXPECT_FALSE(VQEConfig().delay_agnostic_aec);
}

TEST_F(VQEConfigTest, VerifyKeepsApplicationValuesUnlessOverridden) {
    VQEConfig config;
    // These three values differ from the defaults, so a verify that reset them would be noticed.
    config.ns_enabled = true;
    config.ns_level = VQEConfig::NsLow;
    config.exp_ns = true;
    config.verify();
    EXPECT_TRUE(config.ns_enabled);
    EXPECT_EQ(config.ns_level, VQEConfig::NsLow);
    ::setenv("QX_VOE_NS_DISABLE", "", 1);
    // The second call picks up the variable set since the first, and changes the switch without
    // touching the unrelated exp_ns.
    config.verify();
    EXPECT_FALSE(config.ns_enabled);
    EXPECT_TRUE(config.exp_ns);
}

TEST_F(VQEConfigTest, NativeValues) {
    EXPECT_EQ(VQEConfig::nsLevelToNative(VQEConfig::NsVeryHigh), 3);
    // This level has no native counterpart, so it maps to -1 instead of a number the native side
    // might take for a real level.
    EXPECT_EQ(VQEConfig::nsLevelToNative(VQEConfig::NsKrisp), -1);
    EXPECT_EQ(VQEConfig::agcModeToNative(VQEConfig::AgcFixed), 2);
    // Values outside the enum on either side, 3 and -1, also give -1 and are not passed through or
    // clamped.
    EXPECT_EQ(VQEConfig::agcModeToNative(static_cast<VQEConfig::AgcMode>(3)), -1);
    EXPECT_EQ(VQEConfig::agcModeToNative(static_cast<VQEConfig::AgcMode>(-1)), -1);
}

TEST(VoERecordsTest, DevicesCodecsAndStates) {
    // Devices that share a name are still different when their second string differs, so two
    // microphones called "Mic" stay apart.
    EXPECT_NE(vz::VoE::Device("Mic", "a"), vz::VoE::Device("Mic", "b"));
    EXPECT_EQ(vz::VoE::Device("Mic", "a"), vz::VoE::Device("Mic", "a"));
    EXPECT_EQ(vz::VoE::Device(), vz::VoE::Device("", ""));
    vz::VoE::Codec codec;
    // An unset payload type is -1 because 0 is itself a valid RTP payload type.
    EXPECT_EQ(codec.payloadType, -1);
    EXPECT_EQ(codec.clockRate, 0);
    EXPECT_TRUE(codec.name.empty());
    EXPECT_EQ(codec.channels, 0);
    // Exercises operator!= both ways: it must be true for differing states and false for equal
    // ones.
    EXPECT_TRUE(vz::VoE::KrispAudioState({true, false}) != vz::VoE::KrispAudioState{});
    EXPECT_FALSE(vz::VoE::KrispAudioState({false, true}) != vz::VoE::KrispAudioState({false, true}));
}

}  // namespace
