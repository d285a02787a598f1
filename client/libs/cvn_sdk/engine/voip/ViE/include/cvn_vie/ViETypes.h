#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz::ViE {

// A capture device as the video engine lists it; the default one is the empty device, which means no camera.
struct Device {
    bool operator==(const Device& other) const = default;

    // The first four in the order the SDK's device lists are written in.
    std::string id;
    std::string name;
    std::string uniqueId;
    bool isDefault = false;
    std::string model;
    bool external = false;
};

struct Size {
    bool operator==(const Size& other) const = default;

    uint32_t width = 0;
    uint32_t height = 0;
};

struct DevCapability {
    bool operator==(const DevCapability& other) const = default;

    Size size;
    uint32_t maxFPS = 0;
};

struct RawFormat {
    enum Type : int32_t { Unknown = 0, I420 = 1, NV12 = 2, BGRA = 3 };
};

// One main stream with secondary streams (the default), or a gallery.
enum ViewLayout : int32_t { VL_Default = 0, Sidebar = 0, Gallery = 1 };

// Which way the presenter slots move.
enum RewindDirection : int32_t { RD_Backward = 0, RD_Forward = 1 };

struct FlowQuality {
    enum Type : int32_t { Low = 0, Medium = 1, High = 2 };
};

struct FrameBuffer {
    bool operator==(const FrameBuffer& other) const = default;

    std::shared_ptr<std::vector<uint8_t>> data;
    Size size;
    RawFormat::Type format = RawFormat::Unknown;
};

// Receives externally captured frames; not owned by whoever holds the pointer.
class CaptureCallback {
public:
    virtual ~CaptureCallback();
    virtual void onFrameCaptured(const FrameBuffer& frame) = 0;
};

struct Frame {
    FrameBuffer buffer;
    uint32_t sourceId = 0;
};

// Payload types are 120 plus the codec number for the three known codecs.
class Codec {
public:
    Codec() = default;
    explicit Codec(uint32_t number) : m_number(number) {}

    uint32_t number() const { return m_number; }
    uint32_t plType() const { return 120 + m_number; }
    const char* plName() const;

private:
    uint32_t m_number = 0;
};

}  // namespace vz::ViE
