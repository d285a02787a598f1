// Converts arbitrary bytes as an MJPEG camera picture of the size the first two bytes give (in 16-pixel steps).
#include "cvn_platform_mediakit/VideoFrame.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2 || size > 1 << 18) return 0;
    const int width = 16 * (1 + bytes[0] % 40);
    const int height = 16 * (1 + bytes[1] % 30);
    const auto rotation = (bytes[0] & 0x80) ? mediakit::kVideoRotation_90 : mediakit::kVideoRotation_0;
    const std::vector<uint8_t> jpeg(bytes + 2, bytes + size);
    const bool swap = rotation == mediakit::kVideoRotation_90;
    auto out = mediakit::I420Buffer::Create(swap ? height : width, swap ? width : height);
    mediakit::ConvertToI420(mediakit::VideoType::kMJPEG, jpeg.empty() ? nullptr : jpeg.data(), 0, 0, width, height,
                            jpeg.size(), rotation, out.get());
    return 0;
}
