#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace cvn::testing {

inline std::vector<int16_t> sine(double hz, int rate, size_t frames, size_t channels = 1, double amplitude = 8000) {
    std::vector<int16_t> out(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            out[i * channels + c] =
                static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

// Speech as a gain controller hears it: two harmonics that rise and fall three times a second, like syllables.
// A steady tone is taken for noise and left alone.
// firstFrame continues an earlier call's signal.
inline std::vector<int16_t> syllables(int rate, size_t frames, size_t channels, double amplitude,
                                      size_t firstFrame = 0) {
    std::vector<int16_t> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(firstFrame + i) / rate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t);
        const auto v = static_cast<int16_t>(
            amplitude * envelope *
            (std::sin(2 * std::numbers::pi * 300 * t) + 0.5 * std::sin(2 * std::numbers::pi * 900 * t)));
        for (size_t c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
    return out;
}

// A mono 16-bit PCM WAV file's bytes of a 440 Hz tone.
inline std::string toneWavBytes(int rate, std::chrono::milliseconds length, double amplitude = 8000) {
    const std::vector<int16_t> samples = sine(440, rate, size_t(rate * length.count() / 1000), 1, amplitude);
    const uint32_t bytes = uint32_t(samples.size() * 2);
    std::string out;
    const auto put = [&out](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    out += "RIFF", put(36 + bytes, 4), out += "WAVEfmt ", put(16, 4), put(1, 2), put(1, 2), put(uint32_t(rate), 4),
        put(uint32_t(rate * 2), 4), put(2, 2), put(16, 2), out += "data", put(bytes, 4);
    for (int16_t sample : samples) put(static_cast<uint16_t>(sample), 2);
    return out;
}

// The same as a file.
inline void writeToneWav(const std::filesystem::path& path, int rate, std::chrono::milliseconds length,
                         double amplitude = 8000) {
    const std::string bytes = toneWavBytes(rate, length, amplitude);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Share of the signal's energy (one channel) that lies at hz; near 1 for a clean tone.
inline double toneShare(const std::vector<int16_t>& samples, double hz, int rate, size_t channels = 1,
                        size_t channel = 0, size_t skipFrames = 0) {
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0, total = 0;
    size_t n = 0;
    for (size_t i = skipFrames; i * channels + channel < samples.size(); ++i, ++n) {
        const double x = samples[i * channels + channel];
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += x * x;
    }
    if (n == 0 || total == 0) return 0;
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * power / (static_cast<double>(n) * total);
}

}  // namespace cvn::testing
