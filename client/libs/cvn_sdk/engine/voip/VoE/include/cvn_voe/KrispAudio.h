#pragma once

#include "cvn_voe/VoETypes.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/CustomProcessing.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace cvn::denoise {
struct Session;
}

namespace vz::VoE {

// The noise canceller: process-wide model set-up, and a capture post-processor per channel.
class KrispAudio {
public:
    static constexpr const char* g_pcNcFullBandModel = "c6.f.s.ced125.kw";
    static constexpr const char* g_pcNcModelName = "krisp-ns-model-name";
    static bool g_bInitialized;

    // Engine thread, at start and stop. folder ends in "/". Never throws.
    static void init(const std::string& folder);
    static void destroy();

    class Processor final : public mediakit::CustomProcessing {
    public:
        Processor();
        ~Processor() override;

        // Capture thread.
        void Initialize(int sampleRateHz, int numChannels) override;
        void Process(mediakit::AudioBuffer* audio) override;
        std::string ToString() const override;
        // Capture thread: while enabled, the session may have the audio processing's own suppressor clean for it.
        int ModuleNoiseSuppressionLevel() override;

        // Engine thread, under the voice channel's lock.
        void enable(bool on);
        bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
        KrispAudioState state();

    private:
        void destroySession();

        // Guards the session handle: the capture thread replaces it while the engine thread reads its statistics.
        Utils::Mutex m_sessionLock;
        cvn::denoise::Session* m_session GUARDED_BY(m_sessionLock) = nullptr;
        int m_sampleRate = 0;
        int m_channels = 0;
        std::string m_modelName = g_pcNcModelName;
        // Engine thread only.
        uint32_t m_firstMark = 0;
        uint32_t m_secondMark = 0;
        uint32_t m_firstPrevious = 0;
        uint32_t m_secondPrevious = 0;
        KrispAudioState m_state;
        std::atomic<bool> m_enabled{false};
    };
};

}  // namespace vz::VoE
