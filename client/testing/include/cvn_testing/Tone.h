#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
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
