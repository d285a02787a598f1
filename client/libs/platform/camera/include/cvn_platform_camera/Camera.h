#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace camera {

// Pixel formats as cameras deliver them (V4L2 four-character codes).
enum class PixelFormat : uint32_t {
    kYUYV = 0x56595559,  // 'YUYV'
    kUYVY = 0x59565955,  // 'UYVY'
    kNV12 = 0x3231564E,  // 'NV12'
    kMJPG = 0x47504A4D,  // 'MJPG'
};

// One format of a camera: a pixel format and size with its discrete frame rates.
struct CameraFormat {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    std::vector<double> frameRates;
};

struct CameraDescription {
    std::string uniqueId;
    std::string name;
    std::vector<CameraFormat> formats;
};

// The machine's cameras, listed anew on every call (V4L2 in the program, synthetic cameras in tests).
class CameraSystem {
public:
    virtual ~CameraSystem();
    virtual std::vector<CameraDescription> cameras() = 0;
};

}  // namespace camera
