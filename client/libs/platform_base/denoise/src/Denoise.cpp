#include "cvn_platform_denoise/Denoise.h"

#include "cvn_platform_denoise/Backend.h"

#include "cvn_platform_cholders/Speex.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <vector>

namespace cvn::denoise {

namespace {

// First line of every model file of ours; the lines after it are key=value settings.
constexpr const char* kModelMagic = "cvn-denoise-model 1";

struct Model {
    int suppressDb = -30;
    int voiceStartPercent = 90;
    int voiceContinuePercent = 80;
    // Level of the host's suppressor that cleans in its stead, -1 for none; the voice thresholds then apply to the
    // host's speech probability.
    int hostLevel = -1;
    int hostVoiceStartPercent = 50;
    int hostVoiceContinuePercent = 40;
    // At 48 kHz, whether the preprocessor cleans only the 0-8 kHz band, at 16 kHz.
    bool bandSplit = false;
};

// out[q] (plus what it held when adding) = sum over j of taps[j] * in[q - j], for q below count, a multiple of 8: each
// block's eight sums stay in registers over all the taps.
template <unsigned taps, unsigned count>
void filter(const float* tap, const float* in, float* out, bool add) {
    static_assert(count % 8 == 0);
    for (unsigned q = 0; q < count; q += 8) {
        std::array<float, 8> sum{};
        if (add) std::copy(out + q, out + q + 8, sum.begin());
        for (unsigned j = 0; j < taps; ++j) {
            const float t = tap[j];
            const float* x = in + q - j;
            for (unsigned l = 0; l < 8; ++l) sum[l] += t * x[l];
        }
        std::copy(sum.begin(), sum.end(), out + q);
    }
}

// At 48 kHz the preprocessor's cost is three times what it is at 16 kHz while speech lies mostly below 8 kHz: the
// frame is split at 8 kHz, the preprocessor cleans the low band at 16 kHz, and the band above takes
// the suppression the preprocessor left at the top of the low band (5-8 kHz, where speech is nearly as sparse as above
// it). The split is complementary: the output is the delayed input less the interpolated difference of what the
// preprocessor took out of the low band and what the upper gain takes out of it, so a frame left alone comes out whole.
class LowBandCleaner {
public:
    static constexpr unsigned kRate = 48000;
    static constexpr unsigned kLowRate = 16000;
    static constexpr unsigned kFactor = kRate / kLowRate;
    static constexpr unsigned kFrame = kRate / 100;
    static constexpr unsigned kLowFrame = kLowRate / 100;
    // Taps per phase of the split's low-pass filter; the filter has three times as many. Short: its delay adds to the
    // preprocessor's frame.
    static constexpr unsigned kPhaseTaps = 6;
    static constexpr unsigned kTaps = kFactor * kPhaseTaps;
    static constexpr unsigned kTopTaps = 15;

    explicit LowBandCleaner(float gainFloor) : m_gainFloor(gainFloor) {
        // Windowed sinc at the low band's edge, laid out by phase: phase p holds taps p, p + 3, ...
        const double centre = (kTaps - 1) / 2.0;
        const double cutoff = 0.5 / kFactor;
        for (unsigned k = 0; k < kTaps; ++k) {
            const double x = k - centre;
            const double sinc =
                x == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
            const double window = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * (k + 0.5) / kTaps) +
                                  0.08 * std::cos(4 * std::numbers::pi * (k + 0.5) / kTaps);
            m_phaseTaps[(k % kFactor) * kPhaseTaps + k / kFactor] = static_cast<float>(sinc * window);
            m_interpolationTaps[(k % kFactor) * kPhaseTaps + k / kFactor] = static_cast<float>(kFactor * sinc * window);
        }
        // The top of the low band, 5-8 kHz: a windowed-sinc high-pass.
        const double topCentre = (kTopTaps - 1) / 2.0;
        for (unsigned k = 0; k < kTopTaps; ++k) {
            const double x = k - topCentre;
            const double low = x == 0 ? 0.625 : std::sin(std::numbers::pi * 0.625 * x) / (std::numbers::pi * x);
            const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * k / (kTopTaps - 1));
            m_top[k] = static_cast<float>((x == 0 ? 1.0 : 0.0) - low * window);
        }
    }

    // The frame to the low band for the preprocessor (into low), kept for the output's direct path.
    void split(const int16_t* samples, int16_t* low) {
        constexpr unsigned f = kFactor;
        // The direct path waits for the preprocessor's frame and the filters' delay; the frame, as floats, goes last,
        // after the filter's history.
        std::copy(m_delayed.begin() + kFrame, m_delayed.end(), m_delayed.begin());
        float* now = m_delayed.data() + kFrame + kTaps - 1;
        for (unsigned i = 0; i < kFrame; ++i) now[i] = static_cast<float>(samples[i]);
        // The frame after the filter's history, dealt into its phases: phases[p][s] is sample f * s + p of them.
        const float* from = now - kTaps;
        for (unsigned p = 0; p < f; ++p) {
            float* phase = &m_phases[p * (kPhaseTaps + kLowFrame)];
            for (unsigned s = 0; s < kPhaseTaps + kLowFrame; ++s) phase[s] = from[f * s + p];
        }
        // low[q] = sum over k of tap k times input sample taps + f q - k, phase by phase, so every loop runs over q.
        for (unsigned p = 0; p < f; ++p) {
            const unsigned phase = p == 0 ? 0 : f - p;
            const float* in = &m_phases[phase * (kPhaseTaps + kLowFrame)] + (p == 0 ? kPhaseTaps : kPhaseTaps - 1);
            filter<kPhaseTaps, kLowFrame>(&m_phaseTaps[p * kPhaseTaps], in, m_low.data(), p > 0);
        }
        // What the preprocessor gets now comes back cleaned a frame later; keep it to compare with.
        m_lowBefore = m_lowNow;
        for (unsigned q = 0; q < kLowFrame; ++q) m_lowNow[q] = low[q] = toSample(m_low[q]);
    }

    // The preprocessor's output for the low band of the frame before (cleaned) to the output frame.
    void join(const int16_t* cleaned, int16_t* out) {
        for (unsigned q = 0; q < kLowFrame; ++q) {
            m_cleaned[q] = static_cast<float>(cleaned[q]);
            m_before[q] = static_cast<float>(m_lowBefore[q]);
        }
        const float gain = topGain();
        const float previous = m_gain;
        m_gain = gain;
        // The difference, ramping the upper gain over the frame, after the interpolation filter's history.
        std::copy(m_difference.end() - (kPhaseTaps - 1), m_difference.end(), m_difference.begin());
        float* diff = &m_difference[kPhaseTaps - 1];
        const float rise = (gain - previous) / kLowFrame;
        for (unsigned q = 0; q < kLowFrame; ++q) {
            const float g = previous + rise * static_cast<float>(q + 1);
            diff[q] = m_cleaned[q] - g * m_before[q];
        }
        constexpr unsigned f = kFactor;
        const float scale = static_cast<float>(f);
        for (unsigned p = 0; p < f; ++p)
            filter<kPhaseTaps, kLowFrame>(&m_interpolationTaps[p * kPhaseTaps], diff, &m_interpolated[p * kLowFrame],
                                          false);
        // The interpolation lags half the filter, as the split did: the direct path is the input of the frame before,
        // taps - 1 samples further back, its gain ramping at the moments the interpolation shows.
        for (unsigned p = 0; p < f; ++p) {
            const float* phase = &m_interpolated[p * kLowFrame];
            for (unsigned q = 0; q < kLowFrame; ++q) m_joined[f * q + p] = phase[q];
        }
        const float* direct = m_delayed.data();
        const unsigned half = (kTaps - 1) / 2;
        const float step = 1.f / (scale * kLowFrame);
        // Before the interpolation's lag has passed, the previous frame's ramp.
        const float before0 = m_gainBefore + (previous - m_gainBefore) * (kLowFrame + 1 - half / scale) / kLowFrame;
        const float now0 = previous + (gain - previous) * (1 - half / scale) / kLowFrame;
        for (unsigned n = 0; n < half; ++n) {
            const float g = before0 + (previous - m_gainBefore) * step * static_cast<float>(n);
            m_joined[n] += g * direct[n];
        }
        for (unsigned n = half; n < kFrame; ++n) {
            const float g = now0 + (gain - previous) * step * static_cast<float>(n);
            m_joined[n] += g * direct[n];
        }
        for (unsigned n = 0; n < kFrame; ++n) out[n] = toSample(m_joined[n]);
        m_gainBefore = previous;
    }

private:
    static int16_t toSample(float v) {
        v = std::clamp(v, -32768.f, 32767.f);
        return static_cast<int16_t>(v + std::copysign(0.5f, v));
    }

    // The gain for the bands above: the power ratio the preprocessor left at the top of the low band, taken as an
    // amplitude ratio, since what speech there is thins out further up while the noise does not.
    float topGain() {
        // Over the frame's last samples, a multiple of 8 that leaves the filter its history within the frame.
        constexpr unsigned count = (kLowFrame - (kTopTaps - 1)) / 8 * 8;
        constexpr unsigned first = kLowFrame - count;
        filter<kTopTaps, count>(m_top.data(), &m_before[first], m_topBefore.data(), false);
        filter<kTopTaps, count>(m_top.data(), &m_cleaned[first], m_topAfter.data(), false);
        // Summed in lanes, so that the sums vectorise.
        std::array<float, 8> before{}, after{};
        for (unsigned q = 0; q < count; q += 8) {
            for (unsigned l = 0; l < 8; ++l) {
                before[l] += m_topBefore[q + l] * m_topBefore[q + l];
                after[l] += m_topAfter[q + l] * m_topAfter[q + l];
            }
        }
        float sumBefore = 0, sumAfter = 0;
        for (unsigned l = 0; l < 8; ++l) {
            sumBefore += before[l];
            sumAfter += after[l];
        }
        if (sumBefore < static_cast<float>(count)) return 1.f;
        return std::clamp(sumAfter / sumBefore, m_gainFloor, 1.f);
    }

    float m_gainFloor;
    std::array<float, kTaps> m_phaseTaps{};
    // The same, times the factor, for the interpolation.
    std::array<float, kTaps> m_interpolationTaps{};
    std::array<float, kTopTaps> m_top{};
    std::array<float, kFactor*(kPhaseTaps + kLowFrame)> m_phases{};
    std::array<float, kFrame + kTaps - 1 + kFrame> m_delayed{};
    std::array<float, kPhaseTaps - 1 + kLowFrame> m_difference{};
    std::array<float, kFrame> m_interpolated{};
    std::array<float, kFrame> m_joined{};
    std::array<float, kLowFrame> m_low{};
    std::array<int16_t, kLowFrame> m_lowNow{};
    std::array<int16_t, kLowFrame> m_lowBefore{};
    std::array<float, kLowFrame> m_before{};
    std::array<float, kLowFrame> m_cleaned{};
    std::array<float, kLowFrame> m_topBefore{};
    std::array<float, kLowFrame> m_topAfter{};
    float m_gain = 1.f;
    float m_gainBefore = 1.f;
};

class SpeexSession final : public SessionBackend {
public:
    SpeexSession(int rate, unsigned frameSamples, const Model& model) : m_frameSamples(frameSamples), m_model(model) {
        if (model.bandSplit && rate == static_cast<int>(LowBandCleaner::kRate) &&
            frameSamples == LowBandCleaner::kFrame) {
            m_split = std::make_unique<LowBandCleaner>(std::pow(10.f, static_cast<float>(model.suppressDb) / 20));
            m_state.reset(speex_preprocess_state_init(static_cast<int>(LowBandCleaner::kLowFrame),
                                                      static_cast<int>(LowBandCleaner::kLowRate)));
        } else {
            m_state.reset(speex_preprocess_state_init(static_cast<int>(frameSamples), rate));
        }
        if (!m_state) return;
        int on = 1;
        int suppress = model.suppressDb;
        int start = model.voiceStartPercent;
        int cont = model.voiceContinuePercent;
        speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_VAD, &on);
        speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
        speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_PROB_START, &start);
        speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_PROB_CONTINUE, &cont);
    }
    bool ok() const { return m_state != nullptr; }

    void clean(int16_t* samples, unsigned count, FrameStats& frame) override {
        if (count != m_frameSamples) return;
        if (!m_split) {
            tally(speex_preprocess_run(m_state.get(), samples) != 0, frame);
            return;
        }
        m_split->split(samples, m_low.data());
        const bool voice = speex_preprocess_run(m_state.get(), m_low.data()) != 0;
        m_split->join(m_low.data(), samples);
        tally(voice, frame);
    }
    Stats stats() const override { return m_stats; }
    int hostLevel() const override { return m_model.hostLevel; }
    void countHostCleaned(float speechProbability, FrameStats& frame) override {
        // The host's probability is its prior one, smoothed over frames: its own thresholds, with the same hysteresis.
        const float percent = 100 * speechProbability;
        m_voice =
            percent >= static_cast<float>(m_voice ? m_model.hostVoiceContinuePercent : m_model.hostVoiceStartPercent);
        tally(m_voice, frame);
    }

private:
    void tally(bool voice, FrameStats& frame) {
        frame.voice = voice;
        frame.noise = !voice;
        ++m_stats.totalFrames;
        ++m_stats.cleanedFrames;
        if (voice) {
            ++m_stats.voiceFrames;
        } else {
            ++m_stats.quietFrames;
            ++m_stats.noiseFrames;
        }
    }

    cholders::SpeexPreprocessPtr m_state;
    std::unique_ptr<LowBandCleaner> m_split;
    std::array<int16_t, LowBandCleaner::kLowFrame> m_low{};
    unsigned m_frameSamples;
    Model m_model;
    Stats m_stats;
    bool m_voice = false;
};

class SpeexBackend final : public Backend {
public:
    explicit SpeexBackend(Model model) : m_model(model) {}
    std::unique_ptr<SessionBackend> createSession(int rate, unsigned frameSamples) override {
        auto session = std::make_unique<SpeexSession>(rate, frameSamples, m_model);
        if (!session->ok()) return nullptr;
        return session;
    }

private:
    Model m_model;
};

struct Global {
    Utils::Mutex lock;
    bool initialized GUARDED_BY(lock) = false;
    std::map<std::string, Model> models GUARDED_BY(lock);
    std::shared_ptr<Backend> testBackend GUARDED_BY(lock);
};

Global& global() {
    static Global g;
    return g;
}

int readModel(const std::string& path, Model& model) {
    std::ifstream in(path);
    if (!in) return kModelUnreadable;
    std::string line;
    if (!std::getline(in, line) || line != kModelMagic) return kModelInvalid;
    // Bounded by the file's lines; a model file is a handful of them.
    for (int n = 0; n < 64 && std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return kModelInvalid;
        const std::string key = line.substr(0, eq);
        int value = 0;
        std::istringstream(line.substr(eq + 1)) >> value;
        if (key == "suppress_db" && value <= 0 && value >= -60) {
            model.suppressDb = value;
        } else if (key == "voice_start" && value > 0 && value <= 100) {
            model.voiceStartPercent = value;
        } else if (key == "voice_continue" && value > 0 && value <= 100) {
            model.voiceContinuePercent = value;
        } else if (key == "host_level" && value >= -1 && value <= 3) {
            model.hostLevel = value;
        } else if (key == "band_split" && (value == 0 || value == 1)) {
            model.bandSplit = value == 1;
        } else if (key == "host_voice_start" && value > 0 && value <= 100) {
            model.hostVoiceStartPercent = value;
        } else if (key == "host_voice_continue" && value > 0 && value <= 100) {
            model.hostVoiceContinuePercent = value;
        } else {
            return kModelInvalid;
        }
    }
    return kOk;
}

}  // namespace

struct Session {
    std::unique_ptr<SessionBackend> backend;
    unsigned frameSamples = 0;
};

void setBackendForTesting(std::shared_ptr<Backend> backend) {
    Global& g = global();
    Utils::LockGuard guard(g.lock);
    g.testBackend = std::move(backend);
}

int globalInit(void* /*reserved*/) {
    Global& g = global();
    Utils::LockGuard guard(g.lock);
    g.initialized = true;
    return kOk;
}

int setModel(const wchar_t* modelPath, const char* modelName) {
    if (modelPath == nullptr || modelName == nullptr) return kBadArgument;
    // Paths arrive widened byte by byte; narrow them the same way.
    std::string path;
    for (const wchar_t* p = modelPath; *p != L'\0' && path.size() < 4096; ++p)
        path.push_back(static_cast<char>(static_cast<unsigned char>(*p)));
    Global& g = global();
    Utils::LockGuard guard(g.lock);
    if (!g.initialized) return kNotInitialized;
    Model model;
    if (const int code = readModel(path, model); code != kOk) return code;
    g.models[modelName] = model;
    return kOk;
}

int globalDestroy() {
    Global& g = global();
    Utils::LockGuard guard(g.lock);
    if (!g.initialized) return kNotInitialized;
    g.initialized = false;
    g.models.clear();
    return kOk;
}

SessionHandle createSession(int inputRate, int outputRate, int frameMs, const char* modelName) {
    if (inputRate != outputRate || inputRate < 8000 || inputRate > 96000 || frameMs != 10 || modelName == nullptr)
        return nullptr;
    Global& g = global();
    Utils::UniqueLock guard(g.lock);
    if (!g.initialized) return nullptr;
    auto it = g.models.find(modelName);
    if (it == g.models.end()) return nullptr;
    const unsigned frameSamples = static_cast<unsigned>(inputRate / 100);
    std::shared_ptr<Backend> backend = g.testBackend ? g.testBackend : std::make_shared<SpeexBackend>(it->second);
    guard.unlock();
    auto sessionBackend = backend->createSession(inputRate, frameSamples);
    if (!sessionBackend) return nullptr;
    auto session = std::make_unique<Session>();
    session->backend = std::move(sessionBackend);
    session->frameSamples = frameSamples;
    return session.release();
}

int closeSession(SessionHandle session) {
    if (session == nullptr) return kBadArgument;
    std::unique_ptr<Session> owned(session);
    return kOk;
}

int cleanInt16(SessionHandle session, const int16_t* input, unsigned inputSamples, int16_t* output,
               unsigned outputSamples, FrameStats* frameStats) {
    if (session == nullptr || input == nullptr || output == nullptr || inputSamples != session->frameSamples ||
        outputSamples != inputSamples)
        return kBadArgument;
    if (input != output) std::memmove(output, input, inputSamples * sizeof(int16_t));
    FrameStats frame;
    session->backend->clean(output, outputSamples, frame);
    if (frameStats != nullptr) *frameStats = frame;
    return kOk;
}

int retrieveStats(SessionHandle session, Stats* stats) {
    if (session == nullptr || stats == nullptr) return kBadArgument;
    *stats = session->backend->stats();
    return kOk;
}

int hostSuppressionLevel(SessionHandle session) {
    if (session == nullptr) return -1;
    return session->backend->hostLevel();
}

int countHostCleanedFrame(SessionHandle session, float speechProbability, FrameStats* frameStats) {
    if (session == nullptr || !(speechProbability >= 0 && speechProbability <= 1)) return kBadArgument;
    FrameStats frame;
    session->backend->countHostCleaned(speechProbability, frame);
    if (frameStats != nullptr) *frameStats = frame;
    return kOk;
}

}  // namespace cvn::denoise
