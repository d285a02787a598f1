#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// One picture as the camera hands it over; the bytes are valid only during the call.
struct CameraSample {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    // Packed and planar formats: the bytes of one luma row, padding included. 0 for MJPEG.
    size_t bytesPerRow = 0;
};

// The pictures a session asks of its camera.
struct OutputSettings {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
};

// One opened camera: its formats, the format it runs at, and a session delivering its pictures.
class CameraDevice {
public:
    using SampleHandler = std::function<void(const CameraSample&)>;

    virtual ~CameraDevice();
    virtual std::vector<CameraFormat> formats() = 0;
    // The format the camera runs at, with its one frame rate; nullopt when it cannot be read (unplugged).
    virtual std::optional<CameraFormat> activeFormat() = 0;
    // Switches the camera's own format; false when the camera cannot be configured now.
    virtual bool setActiveFormat(const CameraFormat& format, double frameRate) = 0;
    // The pictures to deliver from now on, also while running. A camera that cannot deliver that size gives its
    // nearest one; the samples tell.
    virtual void setOutput(const OutputSettings& settings) = 0;
    // Starts delivering samples to the handler, one at a time on the camera's own thread.
    virtual bool startRunning(SampleHandler handler) = 0;
    // Returns once the handler has returned for the last time.
    virtual void stopRunning() = 0;
};

// The machine's cameras, listed anew on every call (V4L2 in the program, synthetic cameras in tests).
class CameraSystem {
public:
    virtual ~CameraSystem();
    virtual std::vector<CameraDescription> cameras() = 0;
    // The camera with that unique id, opened; null when there is none or it cannot be opened.
    virtual std::unique_ptr<CameraDevice> open(const std::string& uniqueId) = 0;
};

}  // namespace camera
