/*
 * Holds the voice-processing settings, lets environment variables override them, and turns them
 * into native numbers or text for a log. The constructor ends in verify(), which matches mode
 * words through readWord() and tests plain switches with isSet().
 */
#include "cvn_voe/VQEConfig.h"

#include "cvn_voe/VoETypes.h"

#include <cstdlib>
#include <cstring>

namespace vz::VoE {

namespace {

// Presence alone counts, so a variable set to "0" still counts as set.
bool isSet(const char* variable) { return std::getenv(variable) != nullptr; }

// A word's index is the enumerator value, so "aecm" stores 1. When the variable is unset or its
// word unknown, target keeps its value and the result is false, which leaves the enabled flag
// alone too.
template <typename Enum, size_t N>
bool readWord(const char* variable, const char* const (&words)[N], Enum& target) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return false;
    for (size_t i = 0; i < N; ++i) {
        if (std::strcmp(value, words[i]) == 0) {
            target = static_cast<Enum>(i);
            return true;
        }
    }
    return false;
}

// Indexed by the enumerators' values.
const char* const kEcWords[] = {"conference", "aecm"};
// The high level is spelled "level"; "high" is not accepted.
const char* const kNsWords[] = {"low", "moderate", "level", "very_high", "krisp"};
const char* const kAgcWords[] = {"analog", "digital", "fixed"};

}  // namespace

VQEConfig::VQEConfig() { verify(); }

void VQEConfig::verify() {
    // In each pair the disabling check comes last and wins. With QX_VOE_EC_MODE=aecm and
    // QX_VOE_EC_DISABLE both set, ec_mode becomes 1 but ec_enabled ends up false.
    if (setEnvEcMode("QX_VOE_EC_MODE")) ec_enabled = true;
    if (isSet("QX_VOE_EC_DISABLE")) ec_enabled = false;
    if (setEnvNsLevel("QX_VOE_NS_MODE")) ns_enabled = true;
    if (isSet("QX_VOE_NS_DISABLE")) ns_enabled = false;
    if (setEnvAgcMode("QX_VOE_AGC_MODE")) agc_enabled = true;
    if (isSet("QX_VOE_AGC_DISABLE")) agc_enabled = false;
    if (isSet("QX_VOE_BUILT_IN_AEC_ENABLE")) builtin_aec = true;
    if (isSet("QX_VOE_BUILT_IN_AEC_DISABLE")) builtin_aec = false;
    if (isSet("QX_VOE_EC_DA_ENABLE")) delay_agnostic_aec = true;
    if (isSet("QX_VOE_EC_DA_DISABLE")) delay_agnostic_aec = false;
}

bool VQEConfig::setEnvEcMode(const char* variable) { return readWord(variable, kEcWords, ec_mode); }
bool VQEConfig::setEnvNsLevel(const char* variable) { return readWord(variable, kNsWords, ns_level); }
bool VQEConfig::setEnvAgcMode(const char* variable) { return readWord(variable, kAgcWords, agc_mode); }

// Values 0 to 3 pass through unchanged. The fifth word, "krisp", is 4 and gives -1, so callers
// must handle a level with no native number.
int VQEConfig::nsLevelToNative(NsLevel level) {
    const int value = static_cast<int>(level);
    return value >= 0 && value <= 3 ? value : -1;
}

int VQEConfig::agcModeToNative(AgcMode mode) {
    const int value = static_cast<int>(mode);
    return value >= 0 && value <= 2 ? value : -1;
}

std::string VQEConfig::toString() const {
    auto b = [](bool v) { return v ? "1" : "0"; };
    std::string s;
    s += "EC(mode=" + std::to_string(ec_mode) + ", enabled=" + b(ec_enabled) + "),";
    s += "NS(level=" + std::to_string(ns_level) + ", enabled=" + b(ns_enabled) + "),";
    s += "AGC(mode=" + std::to_string(agc_mode) + ", enabled=" + b(agc_enabled) + "),";
    // The std::string wrapper is needed because two character pointers cannot be joined with +.
    s += std::string("builtin_aec=") + b(builtin_aec) + ",";
    s += std::string("high_pass_filter=") + b(high_pass_filter) + ",";
    s += std::string("exp_agc=") + b(exp_agc) + ",";
    s += std::string("ext_filter_aec=") + b(ext_filter_aec) + ",";
    s += std::string("delay_agnostic_aec=") + b(delay_agnostic_aec) + ",";
    s += std::string("exp_ns=") + b(exp_ns) + ",";
    s += std::string("residual_echo_detector=") + b(residual_echo_detector);
    return s;
}

// Null arguments become empty strings, since building a std::string from a null pointer is
// undefined.
Device::Device(const char* name_, const char* guid_) : name(name_ ? name_ : ""), guid(guid_ ? guid_ : "") {}

}  // namespace vz::VoE
