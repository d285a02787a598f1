#include "cvn_platform_denoise/Denoise.h"

#include "cvn_platform_denoise/Backend.h"

#include "cvn_platform_cholders/Speex.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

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
};

class SpeexSession final : public SessionBackend {
public:
    SpeexSession(int rate, unsigned frameSamples, const Model& model)
        : m_state(speex_preprocess_state_init(static_cast<int>(frameSamples), rate)),
          m_frameSamples(frameSamples),
          m_model(model) {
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
        tally(speex_preprocess_run(m_state.get(), samples) != 0, frame);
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
