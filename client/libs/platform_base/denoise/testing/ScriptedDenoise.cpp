/*
 * Halves each sample and reports voice and noise counts that the test has set on the shared
 * backend, while the frame totals come from the session itself. Sessions hold a plain reference to
 * the backend, so it must outlive them.
 */
#include "ScriptedDenoise.h"

namespace cvn::testing {

class ScriptedSession final : public cvn::denoise::SessionBackend {
public:
    explicit ScriptedSession(ScriptedDenoise& owner) : m_owner(owner) {}
    void clean(int16_t* samples, unsigned count, cvn::denoise::FrameStats&) override {
        for (unsigned i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] / 2);
        ++m_owner.m_cleaned;
        ++m_frames;
    }
    cvn::denoise::Stats stats() const override {
        cvn::denoise::Stats s;
        s.voiceFrames = m_owner.m_voice.load();
        s.noiseFrames = m_owner.m_noise.load();
        s.totalFrames = s.cleanedFrames = m_frames.load();
        return s;
    }

private:
    ScriptedDenoise& m_owner;
    std::atomic<uint32_t> m_frames{0};  // this session's own, like the speexdsp session's
};

std::unique_ptr<cvn::denoise::SessionBackend> ScriptedDenoise::createSession(int rate, unsigned) {
    // The exchange clears the flag as it reads it, so one failNextSession makes one creation fail,
    // and no rate is recorded for it.
    if (m_fail.exchange(false)) return nullptr;
    m_rates.push_back(rate);
    return std::make_unique<ScriptedSession>(*this);
}

void ScriptedDenoise::setCounters(uint32_t voiceFrames, uint32_t noiseFrames) {
    m_voice = voiceFrames;
    m_noise = noiseFrames;
}

std::vector<int> ScriptedDenoise::createdRates() const { return m_rates; }

}  // namespace cvn::testing
