#include "cvn_platform_mediakit/AudioLevel.h"

#include <algorithm>
#include <cstdlib>

namespace mediakit {

void AudioLevel::ComputeLevel(const int16_t* samples, size_t count) {
    int peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // -32768 has no positive twin in the range.
    m_level = std::min(peak, 32767);
}

}  // namespace mediakit
