#pragma once

#include "cvn_platform_denoise/Backend.h"

#include <atomic>
#include <memory>
#include <vector>

namespace cvn::testing {

// A denoise backend whose statistics the test sets; cleaning halves every sample so a test can see what was
// cleaned. Install with cvn::denoise::setBackendForTesting.
class ScriptedDenoise : public cvn::denoise::Backend {
public:
    std::unique_ptr<cvn::denoise::SessionBackend> createSession(int rate, unsigned frameSamples) override;

    // Counters every session answers from now on.
    void setCounters(uint32_t voiceFrames, uint32_t noiseFrames);
    std::vector<int> createdRates() const;
    int cleanedFrames() const { return m_cleaned.load(); }
    void failNextSession() { m_fail = true; }

private:
    friend class ScriptedSession;
    std::atomic<uint32_t> m_voice{0};
    std::atomic<uint32_t> m_noise{0};
    std::atomic<int> m_cleaned{0};
    std::atomic<bool> m_fail{false};
    std::vector<int> m_rates;
};

}  // namespace cvn::testing
