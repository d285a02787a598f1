#pragma once

#include "cvn_platform_mediakit/CustomProcessing.h"

#include <memory>

namespace mediakit {

class AudioFrame;

// Echo cancellation, noise suppression, gain control and the high-pass filter of captured audio, with the played
// audio as the echo reference. Capture and playout calls come from the audio threads; the settings calls from the
// engine thread. Answers are 0 on success, -1 on a value it does not take.
class AudioProcessing {
public:
    struct Config {
        struct EchoCanceller {
            bool enabled = false;
            bool mobile_mode = false;
            bool legacy_moderate_suppression_level = false;
        } echo_canceller;
        struct ResidualEchoDetector {
            bool enabled = true;
        } residual_echo_detector;
        struct HighPassFilter {
            bool enabled = false;
        } high_pass_filter;
        struct GainController2 {
            bool enabled = false;
            struct AdaptiveDigital {
                bool enabled = false;
            } adaptive_digital;
        } gain_controller2;
        struct LevelEstimation {
            bool enabled = false;
        } level_estimation;
    };
    struct ExtraOptions {
        bool delay_agnostic = false;
        bool extended_filter = false;
        bool experimental_ns = false;
    };

    AudioProcessing(const AudioProcessing&) = delete;
    AudioProcessing& operator=(const AudioProcessing&) = delete;
    ~AudioProcessing();

    void SetExtraOptions(const ExtraOptions& options);
    Config GetConfig() const;
    void ApplyConfig(const Config& config);

    int EnableNoiseSuppression(bool enable);
    int SetNoiseSuppressionLevel(int level);  // 0 low to 3 very high
    int EnableGainControl(bool enable);
    int SetGainControlMode(int mode);  // 0 adaptive analog, 1 adaptive digital, 2 fixed digital

    // The microphone level (0-255) before a capture frame, and the level the gain control recommends after it.
    int set_stream_analog_level(int level);
    int recommended_stream_analog_level() const;
    // Level of the captured audio since the last call, in -dBFS (0 loudest, 127 silence); needs level estimation.
    int RMSLevel();
    int set_stream_delay_ms(int delay);

    // Capture thread: processes one 10 ms frame in place, then runs the capture post-processor on it.
    int ProcessStream(AudioFrame* frame);
    // Playout thread: the played 10 ms frame, the echo reference, at the speaker's rate whatever the microphone's.
    // Frames played before the first captured one are kept for it (the last half second of one format).
    int ProcessReverseStream(AudioFrame* frame);

private:
    friend class AudioProcessingBuilder;
    struct Impl;
    explicit AudioProcessing(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

class AudioProcessingBuilder {
public:
    AudioProcessingBuilder& SetCapturePostProcessing(std::unique_ptr<CustomProcessing> processing);
    // Null when the processing module cannot be made.
    std::unique_ptr<AudioProcessing> Create();

private:
    std::unique_ptr<CustomProcessing> m_postProcessing;
};

}  // namespace mediakit
