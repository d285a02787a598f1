#include "cvn_vie/ViETypes.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_voip_core/VoIPException.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>

namespace vz::ViE {

namespace {

// Kit VideoType numbers of the formats 0 to 14.
constexpr int kNativeFormats[] = {1, 10, 9, 11, 2, 14, 13, 5, 4, 3, 7, 6, 8, 15, 12};
constexpr uint32_t kBitsPerPixel[] = {12, 12, 16, 16, 12, 12, 12, 32, 32, 24, 16, 16, 16, 32, 0};

bool knownFormat(int type) { return type >= 0 && type < int(std::size(kNativeFormats)); }

}  // namespace

CaptureCallback::~CaptureCallback() = default;

bool Device::operator==(const Device& other) const {
    if (id == other.id) return true;
    if (uniqueId.empty() && other.uniqueId.empty()) return name == other.name;
    return uniqueId == other.uniqueId && name == other.name;
}

const char* RawFormat::toString(Type type) {
    static const char* const kNames[] = {"I420", "YV12",  "YUY2",   "UYVY",     "IYUV",     "NV12", "NV21", "ARGB",
                                         "ABGR", "RGB24", "RGB565", "ARGB4444", "ARGB1555", "BGRA", "MJPEG"};
    return knownFormat(type) ? kNames[type] : "Unknown";
}

int RawFormat::convertToNative(Type type) { return knownFormat(type) ? kNativeFormats[type] : 0; }

RawFormat::Type RawFormat::convertFromNative(int native) {
    for (int i = 0; i < int(std::size(kNativeFormats)); ++i)
        if (kNativeFormats[i] == native) return Type(i);
    return Unknown;
}

uint32_t RawFormat::bitsPerPixel(Type type) { return knownFormat(type) ? kBitsPerPixel[type] : 0; }

int CaptureRotation::convertToNative(Type type) { return type == 90 || type == 180 || type == 270 ? int(type) : 0; }

CaptureRotation::Type CaptureRotation::convertFromNative(int native) {
    return native == 90 || native == 180 || native == 270 ? Type(native) : R0;
}

std::string DevCapability::toString() const {
    return "(w=" + std::to_string(size.width) + ", h=" + std::to_string(size.height) +
           ", fps=" + std::to_string(maxFPS) + ", fmt=" + RawFormat::toString(rawType) +
           ", rot=" + std::to_string(rotation) + ")";
}

std::string Size::toString() const { return std::to_string(width) + "," + std::to_string(height); }

const char* FlowQuality::toString(Type type) {
    switch (type) {
        case Q720p:
            return "720p";
        case Q360p:
            return "360p";
        case Q180p:
            return "180p";
        default:
            return "Unknown";
    }
}

int FlowQuality::typeToImageSize(Type type) {
    switch (type) {
        case Q720p:
            return 3;
        case Q360p:
            return 9;
        case Q180p:
            return 12;
        default:
            return 0;
    }
}

FlowQuality::Type FlowQuality::imageSizeToType(int code) {
    if (code == 3) return Q720p;
    if (code == 9) return Q360p;
    return Q180p;
}

int FlowQuality::typeToNumOfStreams(int type) { return type >= 0 && type <= 3 ? 3 - type : 0; }

FlowQuality::Type FlowQuality::sizeToType(const Size& size) {
    const float ratio = float(size.height) / float(size.width);
    if (ratio == 1.0f) {
        if (size.height >= 1080) return Q720p;
        return size.height >= 360 ? Q360p : Q180p;
    }
    if (size.height > 540) return Q720p;
    return size.height >= 289 ? Q360p : Q180p;
}

StreamSource::StreamSource(uint32_t ssrc_, uint32_t csrc, uint32_t, int type_)
    : ssrc(ssrc_), type(type_ >= 0 ? uint32_t(type_) : ssrc_ >> 24) {
    if (type > 24) throw VoIPException("Unknown stream's source type [" + std::to_string(type) + "]");
    owner = csrc & 0x0FFFFFFFu;
    bss = (csrc >> 31) != 0;
}

StreamSource::StreamSource(uint32_t ssrc_, const std::vector<uint32_t>& csrcs, uint32_t) : ssrc(ssrc_) {
    if (csrcs.empty() || csrcs.size() > 2) throw VoIPException("Empty CSRC list");
    type = ssrc_ >> 24;
    if (type > 24) throw VoIPException("Unknown stream's source type [" + std::to_string(type) + "]");
    owner = csrcs[0] & 0x0FFFFFFFu;
    bss = (csrcs[0] >> 31) != 0;
}

bool StreamSource::operator!=(const StreamSource& other) const {
    return ssrc != other.ssrc || owner != other.owner || type != other.type || bss != other.bss;
}

std::string StreamSource::toString() const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", ssrc);
    return "(type=" + std::to_string(type) + ", ssrc=0x" + hex + ", owner=" + std::to_string(owner) +
           ", bss=" + (bss ? "1" : "0") + ")";
}

void CaptureStats::forceOveruse() {
    if (preRate >= 0) preRate = int32_t(double(preRate) * 0.49);
    if (postRate >= 0) postRate = int32_t(double(postRate) * 0.49);
}

void RenderStats::addStream(uint32_t decodeRate, uint32_t renderRate, int quality) {
    if (quality < 0) return;
    if (quality >= 3) throw VoIPException("Quality type(" + std::to_string(quality) + ") is out of range");
    Quality& q = qualities[quality];
    q.decodeRate += decodeRate;
    q.renderRate += renderRate;
    ++q.count;
    if (q.decodeRate != 0) {
        const float r = float(q.renderRate) / float(q.decodeRate);
        const float scaled = r * 100.0f;
        const double t = std::floor(double(scaled) + 0.5);
        q.ratio = float(t / 100.0);
    }
}

void RenderStats::forceOveruse() {
    for (Quality& q : qualities) {
        if (q.decodeRate == 0 || q.count == 0) continue;
        q.ratio = 0.49f;
        q.renderRate = uint32_t(float(q.decodeRate) * 0.49f);
    }
}

bool RenderStats::operator==(const RenderStats& other) const {
    for (int i = 0; i < 3; ++i)
        if (!(qualities[i].ratio == other.qualities[i].ratio) || qualities[i].count != other.qualities[i].count)
            return false;
    return viewQuality == other.viewQuality && streams == other.streams;
}

std::string RenderStats::toString() const {
    std::ostringstream out;
    out << "q=[" << FlowQuality::toString(viewQuality) << "/" << FlowQuality::toString(allowedQuality) << "], "
        << "s=[" << streams << "/" << allowedStreams << "], ";
    bool first = true;
    for (int i = 0; i < 3; ++i) {
        const Quality& q = qualities[i];
        if (q.count == 0) continue;
        if (!first) out << ", ";
        first = false;
        out << FlowQuality::toString(FlowQuality::Type(i)) << "=" << q.decodeRate << "/" << q.renderRate << "/"
            << q.ratio << ":" << q.count;
    }
    return out.str();
}

FrameBuffer::FrameBuffer(std::shared_ptr<std::vector<uint8_t>> owned, RawFormat::Type format, uint32_t width,
                         uint32_t height)
    : m_ownedData(std::move(owned)), m_rawFormat(format), m_width(width), m_height(height) {
    m_size = m_ownedData ? m_ownedData->size() : 0;
}

const uint8_t* FrameBuffer::data() const { return m_ownedData ? m_ownedData->data() : m_externalData; }

void FrameBuffer::assignData(const uint8_t* data, uint64_t size) {
    m_ownedData.reset();
    m_externalData = data;
    m_size = size;
}

void FrameBuffer::setPicture(RawFormat::Type format, uint32_t width, uint32_t height) {
    m_rawFormat = format;
    m_width = width;
    m_height = height;
}

bool FrameBuffer::operator==(const FrameBuffer& other) const {
    return m_externalData == other.m_externalData && m_size == other.m_size && m_width == other.m_width &&
           m_height == other.m_height && m_rawFormat == other.m_rawFormat;
}

ValueRate::ValueRate(uint32_t windowSeconds) : m_window(windowSeconds) {}

void ValueRate::update(int value) { updateAt(std::chrono::system_clock::now(), value); }

void ValueRate::updateAt(std::chrono::system_clock::time_point now, int value) {
    if (!m_samples.empty() && m_lastUpdate) {
        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_lastUpdate).count();
        const uint32_t elapsed = elapsedMs > 0 ? uint32_t(elapsedMs) : 0;
        uint64_t age = elapsed;
        for (size_t i = 0; i < m_samples.size(); ++i) {
            age += m_samples[i].interval;
            if (age > uint64_t(m_window) * 1000) {
                m_samples.erase(m_samples.begin() + std::ptrdiff_t(i), m_samples.end());
                break;
            }
        }
        if (!m_samples.empty()) m_samples.front().interval = elapsed;
    }
    m_samples.push_front(Sample{0, value});
    m_lastUpdate = now;
}

int ValueRate::rate() const {
    if (m_samples.empty()) return 0;
    uint64_t span = 0;
    int64_t sum = 0;
    for (const Sample& s : m_samples) {
        span += s.interval;
        if (span >= uint64_t(m_window) * 1000) break;
        sum += s.value;
    }
    if (span <= 1000) return 0;
    return int(double(sum) / (double(span) / 1000.0));
}

void ValueRate::reset() {
    m_lastUpdate.reset();
    m_samples.clear();
}

uint32_t Codec::plType() const { return type >= 0 && type <= 2 ? 120u + uint32_t(type) : ~0u; }

const char* Codec::plName() const {
    switch (type) {
        case VP8:
            return "VP8";
        case VP9:
            return "VP9";
        case H264:
            return "H264";
        default:
            return "UNKNOWN";
    }
}

int Codec::convertTypeToNative(Type type) { return type >= 0 && type <= 2 ? int(type) + 1 : -1; }

bool p2pCodecSettings(Codec::Type& type, uint32_t& width, uint32_t& height) {
    const char* env = std::getenv("QX_P2P_CODEC");
    if (env == nullptr) return false;
    const std::string value(env);
    const size_t cut = value.find('_');
    if (cut == std::string::npos || cut + 1 == value.size()) return false;
    const std::string codec = value.substr(0, cut);
    const std::string format = value.substr(cut + 1);
    if (codec == "VP8") {
        type = Codec::VP8;
    } else if (codec == "VP9") {
        type = Codec::VP9;
    } else if (codec == "H264") {
        type = Codec::H264;
    } else {
        LOGF(Log::FLT, "Wrong P2P codec(%s): supported values are VP8,VP9,H264", codec.c_str());
        return false;
    }
    if (format == "VGA" || format == "480p") {
        width = 640;
        height = 480;
    } else if (format == "HD" || format == "720p") {
        width = 1280;
        height = 720;
    } else if (format == "FHD" || format == "1080p") {
        width = 1920;
        height = 1080;
    } else {
        LOGF(Log::FLT, "Wrong P2P format(%s): supported values are VGA,HD,FHD or 480p,720p,1080p", format.c_str());
        return false;
    }
    return true;
}

int mteChannelTypeToChannelTransportType(int channelType) {
    switch (channelType) {
        case 80000:
            return 1;
        case 60000:
            return 2;
        case 40000:
            return 3;
        case 20000:
            return 4;
        default:
            return 0;
    }
}

Frame::Frame(const Frame& other)
    : m_buffer(other.m_buffer),
      m_ownerID(other.m_ownerID),
      m_sourceType(other.m_sourceType),
      m_bsFrame(other.m_bsFrame),
      m_renderFrame(other.m_renderFrame) {
    if (m_renderFrame != nullptr) assign(m_renderFrame, other.m_buffer.rawFormat(), 0);
}

Frame::~Frame() = default;

void Frame::assign(RenderFrame* renderFrame, RawFormat::Type format, unsigned) {
    m_renderFrame = renderFrame;
    mediakit::I420Buffer* i420 = renderFrame->buffer ? renderFrame->buffer->GetI420() : nullptr;
    const uint32_t width = uint32_t(renderFrame->width());
    const uint32_t height = uint32_t(renderFrame->height());
    const uint64_t size = uint64_t(width) * height * RawFormat::bitsPerPixel(format) / 8;
    m_buffer.assignData(i420 != nullptr ? i420->DataY() : nullptr, size);
    if (i420 != nullptr) {
        m_planes[Y] = i420->MutableDataY();
        m_planes[U] = i420->MutableDataU();
        m_planes[V] = i420->MutableDataV();
        m_strides[Y] = i420->StrideY();
        m_strides[U] = i420->StrideU();
        m_strides[V] = i420->StrideV();
    }
    m_buffer.setPicture(format, width, height);
}

uint8_t* Frame::strideBuffer(PlaneType plane) const { return plane >= Y && plane <= V ? m_planes[plane] : nullptr; }

int Frame::strideSize(PlaneType plane) const { return plane >= Y && plane <= V ? m_strides[plane] : -1; }

}  // namespace vz::ViE
