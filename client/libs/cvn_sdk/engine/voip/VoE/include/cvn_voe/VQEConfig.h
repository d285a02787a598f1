#pragma once

#include <cstdint>
#include <string>

namespace vz::VoE {

// Voice-quality settings, copied by value between threads. Construction applies the environment's overrides.
struct VQEConfig {
    enum AgcMode : int32_t { AgcAnalog = 0, AgcDigital = 1, AgcFixed = 2 };
    enum EcMode : int32_t { EcConference = 0, EcAecm = 1 };
    enum NsLevel : int32_t { NsLow = 0, NsModerate = 1, NsHigh = 2, NsVeryHigh = 3, NsKrisp = 4 };

    AgcMode agc_mode = AgcAnalog;
    bool agc_enabled = true;
    EcMode ec_mode = EcConference;
    bool ec_enabled = true;
    NsLevel ns_level = NsHigh;
    bool ns_enabled = false;
    bool high_pass_filter = true;
    bool exp_agc = false;
    bool ext_filter_aec = true;
    bool delay_agnostic_aec = true;
    bool exp_ns = false;
    bool residual_echo_detector = true;
    bool builtin_aec = false;

    VQEConfig();

    // Applies the QX_VOE_ environment overrides; disabling variables win over modes of the same setting.
    void verify();

    bool operator==(const VQEConfig& other) const = default;

    bool agcModeEnabled(AgcMode mode) const { return agc_enabled && agc_mode == mode; }

    // Each stores the mode named by the variable's exact word and answers true; otherwise changes nothing.
    bool setEnvEcMode(const char* variable);
    bool setEnvNsLevel(const char* variable);
    bool setEnvAgcMode(const char* variable);

    // The kit's value, or -1 where the kit has none.
    static int nsLevelToNative(NsLevel level);
    static int agcModeToNative(AgcMode mode);

    std::string toString() const;
};

}  // namespace vz::VoE
