#pragma once

#include <cstdint>
#include <map>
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
    // "(w=<width>, h=<height>)".
    std::string toString() const;

    uint32_t width = 0;
    uint32_t height = 0;
};

struct RawFormat {
    // The capture module's pixel formats; 15 and above are unknown.
    enum Type : int32_t {
        I420 = 0,
        YV12 = 1,
        YUY2 = 2,
        UYVY = 3,
        IYUV = 4,
        NV12 = 5,
        NV21 = 6,
        ARGB = 7,
        ABGR = 8,
        RGB24 = 9,
        RGB565 = 10,
        ARGB4444 = 11,
        ARGB1555 = 12,
        BGRA = 13,
        MJPEG = 14,
        Unknown = 15
    };
    // The format's name, "Unknown" outside 0 to 14.
    static const char* toString(Type type);
};

// A capture mode of a camera; the default one is the empty capability.
struct DevCapability {
    bool operator==(const DevCapability& other) const = default;
    // "(w=<width>, h=<height>, fps=<fps>, fmt=<format name>, rot=<rotation>)".
    std::string toString() const;

    Size size;
    uint32_t maxFPS = 0;
    RawFormat::Type rawType = RawFormat::Unknown;
    int32_t rotation = 0;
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

// What the media dispatcher asks of the video engine, and the video channel keeps as its configuration.
struct VideoSettings {
    Device captureDevice;
    DevCapability captureCapability;
    RawFormat::Type renderFormat = RawFormat::Unknown;
    ViewLayout viewLayout = VL_Default;
    uint32_t viewLayoutFlags = 0;
    Size minTileSize;
    Size maxTileSize;
    std::map<uint32_t, FlowQuality::Type> sourcesQuality;
    int receiveStreamsNumber = 25;
    bool discardPrimaryStream = false;
    bool forceRefresh = false;
    bool conferenceModeChanged = false;
    DevCapability externalCapability;
    FrameBuffer externalFrame;
    bool externalCapture = false;
    // Not owned.
    CaptureCallback* captureCallback = nullptr;
    bool captureOveruse = false;
    bool renderOveruse = false;
    bool captureOveruseHandling = true;
    bool renderOveruseHandling = true;
    // Kept by the dispatcher: true while the media description's video engine is installed.
    bool videoActive = false;
    bool spectatorMode = false;
    bool selfViewStream = true;
    bool selfMirroring = true;
    bool feedSuspended = false;
};

}  // namespace vz::ViE
