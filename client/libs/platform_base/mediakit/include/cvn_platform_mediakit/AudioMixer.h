#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mediakit {

class AudioFrame;

// Sums frames of one rate and channel count; with the limiter on, a sum beyond full scale is scaled down rather
// than clipped.
class FrameCombiner {
public:
    explicit FrameCombiner(bool useLimiter) : m_useLimiter(useLimiter) {}
    // Frames that do not match the rate or channel count are left out. With none, the output is muted.
    void Combine(const std::vector<const AudioFrame*>& frames, size_t channels, int sampleRateHz, AudioFrame* out);

private:
    bool m_useLimiter;
};

// Averages interleaved channels into one.
void DownmixInterleavedToMono(const int16_t* interleaved, size_t frames, size_t channels, int16_t* mono);

// Mixes its sources into 10 ms frames. Sources are added and removed on any thread; Mix runs on the playout thread.
class AudioMixer {
public:
    class Source {
    public:
        enum class AudioFrameInfo { kNormal, kMuted, kError };
        virtual ~Source() = default;
        // Fills the frame with 10 ms, preferably at sampleRateHz; a frame at another rate is converted.
        virtual AudioFrameInfo GetAudioFrameWithInfo(int sampleRateHz, AudioFrame* frame) = 0;
        virtual int PreferredSampleRate() const = 0;
    };

    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Not owned; a source must be removed before it dies. Adding twice answers false.
    bool AddSource(Source* source);
    void RemoveSource(Source* source);
    // Mixes at the highest preferred rate of the sources (at least 8 kHz, at most 48 kHz).
    void Mix(size_t channels, AudioFrame* out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace mediakit
