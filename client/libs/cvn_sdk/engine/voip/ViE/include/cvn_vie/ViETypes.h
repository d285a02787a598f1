#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mediakit {
class VideoFrameBuffer;
struct VideoFrame;
}  // namespace mediakit

namespace vz::ViE {

// A capture device as the video engine lists it; the default one is the empty device, which means no camera.
struct Device {
    Device() = default;
    // The unique id is the id.
    Device(std::string id_, std::string name_) : id(id_), name(std::move(name_)), uniqueId(std::move(id_)) {}

    // Equal ids; else, with both unique ids empty, equal names; else equal unique ids and names.
    bool operator==(const Device& other) const;
    bool operator<(const Device& other) const { return id < other.id; }
    // Id, name and unique id all set.
    bool valid() const { return !id.empty() && !name.empty() && !uniqueId.empty(); }
    // No id, name or unique id: no camera. Equality cannot tell, since every record without an id equals this one.
    bool empty() const { return id.empty() && name.empty() && uniqueId.empty(); }

    // The first four in the order the SDK's device lists are written in.
    std::string id;
    std::string name;
    std::string uniqueId;
    bool isDefault = false;
    std::string model;
    bool external = false;
    bool useMaxQuality = false;
};

struct Size {
    Size() = default;
    Size(uint32_t w, uint32_t h) : width(w), height(h) {}
    bool operator==(const Size& other) const = default;
    // "<width>,<height>".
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
    // The media kit's VideoType number; 0 (unknown) outside 0 to 14.
    static int convertToNative(Type type);
    // The inverse of convertToNative for 1 to 15; Unknown for anything else.
    static Type convertFromNative(int native);
    // 0 for MJPEG and the unknown formats.
    static uint32_t bitsPerPixel(Type type);
};

struct CaptureRotation {
    enum Type : int32_t { R0 = 0, R90 = 90, R180 = 180, R270 = 270 };
    // 90, 180 and 270 pass unchanged; anything else is 0.
    static int convertToNative(Type type);
    static Type convertFromNative(int native);
};

// A capture mode of a camera; the default one is the empty capability.
struct DevCapability {
    DevCapability() = default;
    DevCapability(uint32_t width, uint32_t height) : size(width, height) {}
    DevCapability(Size size_, uint32_t fps, RawFormat::Type format = RawFormat::Unknown, int32_t rotation_ = 0)
        : size(size_), maxFPS(fps), rawType(format), rotation(rotation_) {}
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

// The simulcast layers: Low is the 720p layer (the best), High the 180p one.
struct FlowQuality {
    enum Type : int32_t { Low = 0, Medium = 1, High = 2, Q720p = 0, Q360p = 1, Q180p = 2 };
    // "720p", "360p", "180p" or "Unknown".
    static const char* toString(Type type);
    // The layer's code in the client-configuration packets: 3, 9, 12, else 0.
    static int typeToImageSize(Type type);
    // 3 and 9 name the two best layers; every other code the 180p one.
    static Type imageSizeToType(int code);
    // How many layers go out when this one is the best: 3 minus the type, 0 outside 0 to 3.
    static int typeToNumOfStreams(int type);
    // The layer a picture of this size needs.
    static Type sizeToType(const Size& size);
};

// The identity of one received video stream.
struct StreamSource {
    StreamSource() = default;
    // A negative type is taken from the ssrc's top byte; a type above 24 throws VoIPException.
    StreamSource(uint32_t ssrc, uint32_t csrc, uint32_t unused, int type);
    // One or two contributing sources; the type is the ssrc's top byte.
    StreamSource(uint32_t ssrc, const std::vector<uint32_t>& csrcs, uint32_t unused);

    bool operator==(const StreamSource& other) const { return !(*this != other); }
    bool operator!=(const StreamSource& other) const;
    // "(type=<type>, ssrc=0x<hex>, owner=<owner>, bss=<0|1>)".
    std::string toString() const;

    uint32_t ssrc = 0;
    uint32_t owner = 0;
    uint32_t type = 256;
    int32_t reserved = -1;
    bool bss = false;
};

// The local capture path's sizes and rates; -1 rates are not measured yet.
struct CaptureStats {
    void forceOveruse();
    bool operator==(const CaptureStats& other) const = default;

    Size srcFrame;
    Size scaledFrame;
    int32_t srcRate = -1;
    int32_t preRate = -1;
    int32_t postRate = -1;
};

// The receive and render path as render-overuse control sees it.
struct RenderStats {
    struct Quality {
        uint32_t decodeRate = 0;
        uint32_t renderRate = 0;
        uint32_t count = 0;
        uint32_t reserved = 2;
        float ratio = 0;
    };

    // A negative quality is ignored; 3 or more throws VoIPException and leaves the value unchanged.
    void addStream(uint32_t decodeRate, uint32_t renderRate, int quality);
    void forceOveruse();
    bool operator==(const RenderStats& other) const;
    bool operator!=(const RenderStats& other) const { return !(*this == other); }
    std::string toString() const;

    FlowQuality::Type allowedQuality = FlowQuality::Low;
    FlowQuality::Type viewQuality = FlowQuality::Low;
    uint32_t allowedStreams = 25;
    uint32_t streams = 25;
    Quality qualities[3];
    bool overused = false;
};

// Counters of one send layer or one receive stream.
struct StreamStats {
    bool operator==(const StreamStats& other) const = default;

    uint32_t bitrate = 0;
    uint32_t txBytes = 0;
    uint32_t txPackets = 0;
    uint32_t rtxBytes = 0;
    uint32_t rtxPackets = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t codecRate = 0;
    uint32_t frameRate = 0;
    uint32_t keyFrames = 0;
    uint32_t deltaFrames = 0;
    uint32_t fractionLost = 0;
    uint32_t cumulativeLost = 0;
    int32_t jitter = 0;
    uint32_t nackPackets = 0;
    uint32_t nackRequests = 0;
    bool blackStream = false;
};

// A frame handed in from outside the camera path: borrowed bytes, or an array shared by every copy.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(std::shared_ptr<std::vector<uint8_t>> owned, RawFormat::Type format, uint32_t width, uint32_t height);

    const uint8_t* data() const;
    uint64_t size() const { return m_size; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    RawFormat::Type rawFormat() const { return m_rawFormat; }
    // Lets go of the shared array (other copies keep it) and borrows these bytes instead.
    void assignData(const uint8_t* data, uint64_t size);
    void setPicture(RawFormat::Type format, uint32_t width, uint32_t height);

    // The shared array takes no part.
    bool operator==(const FrameBuffer& other) const;
    bool operator!=(const FrameBuffer& other) const { return !(*this == other); }

private:
    const uint8_t* m_externalData = nullptr;
    std::shared_ptr<std::vector<uint8_t>> m_ownedData;
    uint64_t m_size = 0;
    RawFormat::Type m_rawFormat = RawFormat::Unknown;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

// The rate of a counted event over a sliding window; samples age only when update runs.
class ValueRate {
public:
    explicit ValueRate(uint32_t windowSeconds);

    void update(int value);
    int rate() const;
    void reset();

    // For tests: the same as update at the given time.
    void updateAt(std::chrono::system_clock::time_point now, int value);

private:
    struct Sample {
        uint32_t interval = 0;
        int32_t value = 0;
    };
    std::deque<Sample> m_samples;  // newest first
    uint32_t m_window;
    std::optional<std::chrono::system_clock::time_point> m_lastUpdate;
};

// Receives every captured frame when set; may change the pixels and answers false to skip the frame.
class CaptureCallback {
public:
    virtual ~CaptureCallback();
    virtual bool onCapturedVideoFrame(mediakit::VideoFrameBuffer* buffer, uint64_t timestampUs) = 0;
};

// A picture the engine keeps for drawing, allocated and released by the engine's render frame pool.
using RenderFrame = mediakit::VideoFrame;

// The view of one render frame handed to the user interface while the frame is locked; it never owns the frame.
struct Frame {
public:
    enum PlaneType : int32_t { Y = 0, U = 1, V = 2 };

    Frame() = default;
    // A view of the same render frame, its planes taken again from it.
    Frame(const Frame& other);
    Frame& operator=(const Frame&) = delete;
    virtual ~Frame();

    // Shows the render frame; size in bytes from the format's bits per pixel. The third argument is unused.
    void assign(RenderFrame* renderFrame, RawFormat::Type format, unsigned frameId);

    const FrameBuffer& buffer() const { return m_buffer; }
    FrameBuffer& buffer() { return m_buffer; }
    // The attendee's session id.
    uint32_t ownerID() const { return m_ownerID; }
    void setOwnerID(unsigned id) { m_ownerID = id; }
    uint32_t sourceType() const { return m_sourceType; }
    void setSourceType(unsigned type) { m_sourceType = type; }
    // A black-screen placeholder of a tile without a picture.
    bool isBSFrame() const { return m_bsFrame; }
    void setBSFrame(bool on) { m_bsFrame = on; }
    RenderFrame* rawVideoFramePtr() const { return m_renderFrame; }
    // Null and -1 for a view without a frame or a plane outside 0 to 2.
    uint8_t* strideBuffer(PlaneType plane) const;
    int strideSize(PlaneType plane) const;

private:
    FrameBuffer m_buffer;
    uint32_t m_ownerID = 0;
    uint32_t m_sourceType = 256;
    bool m_bsFrame = false;
    RenderFrame* m_renderFrame = nullptr;
    uint8_t* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_strides[3] = {-1, -1, -1};
};

// The settings of one video encoder or decoder. Payload types are 120 plus the codec number.
class Codec {
public:
    enum Type : int32_t { VP8 = 0, VP9 = 1, H264 = 2 };

    Codec() = default;
    explicit Codec(uint32_t number) : type(Type(number)) {}

    uint32_t number() const { return uint32_t(type); }
    // All ones for an unknown type.
    uint32_t plType() const;
    const char* plName() const;
    // The media kit's codec type number: type + 1, -1 for an unknown type.
    static int convertTypeToNative(Type type);

    Type type = VP8;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framerate = 0;
    int32_t minBitrate = 0;
    int32_t maxBitrate = 0;
    RawFormat::Type rawFormat = RawFormat::Unknown;
    int32_t rotation = 0;
};

// The peer-to-peer codec and size from QX_P2P_CODEC ("<VP8|VP9|H264>_<VGA|HD|FHD|480p|720p|1080p>"); false
// when unset or malformed. A known codec is written even when the size is not.
bool p2pCodecSettings(Codec::Type& type, uint32_t& width, uint32_t& height);

// The transport type the statistics report for the media transport's active RTP channel type.
int mteChannelTypeToChannelTransportType(int channelType);

// What the media dispatcher asks of the video engine, and the video channel keeps as its configuration.
struct VideoSettings {
    bool operator==(const VideoSettings& other) const = default;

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
