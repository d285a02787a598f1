// Reads arbitrary bytes as a WAV file and reads all its samples back.
#include "cvn_platform_mediakit/WavReader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 20) return 0;
    // A copy of exactly the input's size, so reads beyond it show under the address sanitizer.
    std::vector<uint8_t> copy(bytes, bytes + size);
    auto reader = mediakit::WavReader::FromBytes(copy.data(), copy.size());
    if (!reader.ok()) {
        if (reader.num_samples() != 0 || reader.error().empty()) std::abort();
        return 0;
    }
    if (reader.num_channels() == 0 || reader.num_samples() % reader.num_channels() != 0 || reader.sample_rate() <= 0)
        std::abort();
    int16_t block[256];
    size_t total = 0;
    for (size_t n; (n = reader.ReadSamples(256, block)) != 0;) total += n;
    if (total != reader.num_samples()) std::abort();
    return 0;
}
