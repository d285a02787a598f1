/*
 * Checks the mixer with sine sources whose tones can be found again in the mix. A helper pulls 10
 * ms blocks out of the mixer, which in turn asks each source for its next block, and strings them
 * together for measuring. The tests cover the output rate, muting, removal, limiting of loud sums
 * and the downmix to mono.
 */
#include "cvn_platform_mediakit/AudioMixer.h"

#include "cvn_platform_mediakit/AudioFrame.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <vector>

namespace audio_mixer_test {

class ToneSource : public mediakit::AudioMixer::Source {
public:
    ToneSource(double hz, int rate, double amplitude) : m_hz(hz), m_rate(rate), m_amplitude(amplitude) {}
    AudioFrameInfo GetAudioFrameWithInfo(int, mediakit::AudioFrame* frame) override {
        // Leaves the frame and the position alone, so the tone resumes where it stopped.
        if (muted) return AudioFrameInfo::kMuted;
        const size_t n = static_cast<size_t>(m_rate) / 100;
        // Makes the tone anew from its start and uses only the last n samples, which keeps the
        // phase continuous from block to block.
        const auto all = cvn::testing::sine(m_hz, m_rate, m_pos + n, 1, m_amplitude);
        frame->UpdateFrame(0, all.data() + m_pos, n, m_rate, mediakit::AudioFrame::kNormalSpeech,
                           mediakit::AudioFrame::kVadActive, 1);
        m_pos += n;
        return AudioFrameInfo::kNormal;
    }
    int PreferredSampleRate() const override { return m_rate; }
    bool muted = false;

private:
    double m_hz;
    int m_rate;
    double m_amplitude;
    size_t m_pos = 0;
};

std::vector<int16_t> mix(mediakit::AudioMixer& mixer, size_t channels, int blocks, int* rate = nullptr) {
    std::vector<int16_t> out;
    mediakit::AudioFrame frame;
    for (int b = 0; b < blocks; ++b) {
        mixer.Mix(channels, &frame);
        out.insert(out.end(), frame.data(), frame.data() + frame.samples_per_channel_ * channels);
        if (rate != nullptr) *rate = frame.sample_rate_hz_;
    }
    return out;
}

TEST(AudioMixerTest, MixesSourcesOfDifferentRatesAtTheHighest) {
    ToneSource low(300, 16000, 5000);
    ToneSource high(1000, 48000, 5000);
    mediakit::AudioMixer mixer;
    ASSERT_TRUE(mixer.AddSource(&low));
    ASSERT_TRUE(mixer.AddSource(&high));
    EXPECT_FALSE(mixer.AddSource(&low));
    int rate = 0;
    const auto out = mix(mixer, 2, 30, &rate);
    EXPECT_EQ(rate, 48000);
    for (size_t ch = 0; ch < 2; ++ch) {
        const double a = cvn::testing::toneShare(out, 300, 48000, 2, ch, 960);
        const double b = cvn::testing::toneShare(out, 1000, 48000, 2, ch, 960);
        EXPECT_GT(a, 0.35);
        EXPECT_GT(b, 0.35);
        EXPECT_GT(a + b, 0.95);
    }
    // The muted source still sets the output rate. The measurement below assumes 48000; at 16000
    // the 300 Hz tone would look like 900 Hz.
    high.muted = true;
    const auto lowOnly = mix(mixer, 1, 20);
    EXPECT_GT(cvn::testing::toneShare(lowOnly, 300, 48000, 1, 0, 480), 0.95);
    mixer.RemoveSource(&low);
    mixer.RemoveSource(&high);
    mediakit::AudioFrame frame;
    mixer.Mix(1, &frame);
    EXPECT_TRUE(frame.muted());
}

TEST(AudioMixerTest, LimiterKeepsLoudSumsInRangeWithoutWrapping) {
    ToneSource a(500, 16000, 30000);
    ToneSource b(500, 16000, 30000);
    // Declared after the sources because it keeps pointers to them and they are not removed here,
    // so it must be destroyed first.
    mediakit::AudioMixer mixer;
    mixer.AddSource(&a);
    mixer.AddSource(&b);
    const auto out = mix(mixer, 1, 10);
    const auto reference = cvn::testing::sine(500, 16000, out.size(), 1, 30000);
    int peak = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        // Same sign as the sources: a wrapped sum would flip it.
        if (std::abs(reference[i]) > 1000) {
            // Both sources are in phase, so their sum reaches 60000, which wrapped to 16 bits
            // would be -5536. Samples near a zero crossing are skipped, as their sign says little.
            EXPECT_EQ(out[i] > 0, reference[i] > 0) << i;
        }
        peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    }
    // Louder than one source alone, so the limiter may not simply halve the sum.
    EXPECT_GT(peak, 30000);
}

TEST(AudioMixerTest, DownmixAverages) {
    // The second pair adds up to -65536, which needs a sum wider than 16 bits before it is halved.
    const int16_t stereo[] = {100, 300, -32768, -32768, 32767, -32767};
    int16_t mono[3];
    mediakit::DownmixInterleavedToMono(stereo, 3, 2, mono);
    EXPECT_EQ(mono[0], 200);
    EXPECT_EQ(mono[1], -32768);
    EXPECT_EQ(mono[2], 0);
}

}  // namespace audio_mixer_test
