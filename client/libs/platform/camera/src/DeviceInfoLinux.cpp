#include "cvn_platform_camera/DeviceInfoLinux.h"

#include "cvn_common/Log/Logger.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace camera {

namespace {

void copyCut(char* out, uint32_t length, const std::string& text) {
    if (out == nullptr || length == 0) return;
    std::strncpy(out, text.c_str(), length);
    out[length - 1] = '\0';
}

}  // namespace

CameraSystem::~CameraSystem() = default;
CameraDevice::~CameraDevice() = default;

mediakit::VideoType classifyPixelFormat(uint32_t fourcc) {
    switch (PixelFormat(fourcc)) {
        case PixelFormat::kYUYV:
            return mediakit::VideoType::kYUY2;
        case PixelFormat::kUYVY:
            return mediakit::VideoType::kUYVY;
        case PixelFormat::kNV12:
            return mediakit::VideoType::kNV12;
        case PixelFormat::kMJPG:
            return mediakit::VideoType::kMJPEG;
    }
    return mediakit::VideoType::kUnknown;
}

DeviceInfoLinux::DeviceInfoLinux(std::shared_ptr<CameraSystem> system) : m_system(std::move(system)) {}

DeviceInfoLinux::~DeviceInfoLinux() = default;

int32_t DeviceInfoLinux::Init() {
    const std::vector<CameraDescription> cameras = m_system->cameras();
    for (const CameraDescription& camera : cameras) {
        std::vector<mediakit::VideoCaptureCapability> list;
        for (const CameraFormat& format : camera.formats) {
            std::vector<mediakit::VideoCaptureCapability> entries;
            for (const double rate : format.frameRates) {
                mediakit::VideoCaptureCapability c;
                c.width = format.width;
                c.height = format.height;
                c.maxFPS = int32_t(rate);
                c.videoType = classifyPixelFormat(format.fourcc);
                entries.push_back(c);
            }
            // Formats we cannot read are left out, unless they are all the camera has.
            if (!entries.empty() &&
                (camera.formats.size() == 1 || entries[0].videoType != mediakit::VideoType::kUnknown))
                list.insert(list.end(), entries.begin(), entries.end());
        }
        m_capabilityMap.emplace(camera.uniqueId, std::move(list));
    }
    return 0;
}

uint32_t DeviceInfoLinux::NumberOfDevices() { return uint32_t(m_system->cameras().size()); }

int32_t DeviceInfoLinux::GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId,
                                       uint32_t uniqueIdLength, char* productUniqueId, uint32_t) {
    const std::vector<CameraDescription> cameras = m_system->cameras();
    // Unplugged since the count was read.
    if (index >= cameras.size()) return -1;
    copyCut(name, nameLength, cameras[index].name);
    copyCut(uniqueId, uniqueIdLength, cameras[index].uniqueId);
    if (productUniqueId != nullptr) productUniqueId[0] = '\0';
    return 0;
}

int32_t DeviceInfoLinux::NumberOfCapabilities(const char* uniqueId) {
    if (uniqueId == nullptr) return 0;
    const auto it = m_capabilityMap.find(uniqueId);
    return it == m_capabilityMap.end() ? 0 : int32_t(it->second.size());
}

int32_t DeviceInfoLinux::GetCapability(const char* uniqueId, uint32_t index,
                                       mediakit::VideoCaptureCapability& capability) {
    if (uniqueId == nullptr) return -1;
    const auto it = m_capabilityMap.find(uniqueId);
    if (it == m_capabilityMap.end() || index >= it->second.size()) return -1;
    capability = it->second[index];
    return 0;
}

int32_t DeviceInfoLinux::GetOrientation(const char*, mediakit::VideoRotation& orientation) {
    orientation = mediakit::kVideoRotation_0;
    return 0;
}

int32_t DeviceInfoLinux::DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t, uint32_t) {
    LOGF(Log::FLT, "DisplayCaptureSettingsDialogBox is not supported on this platform.");
    return -1;
}

int32_t DeviceInfoLinux::CreateCapabilityMap(const char* uniqueId) {
    const auto it = m_capabilityMap.find(uniqueId);
    if (it == m_capabilityMap.end()) return -1;
    m_capabilities = it->second;
    return 0;
}

int32_t DeviceInfoLinux::GetBestMatchedCapability(const char* uniqueId,
                                                  const mediakit::VideoCaptureCapability& requested,
                                                  mediakit::VideoCaptureCapability& result) {
    if (uniqueId == nullptr) return -1;
    // Refilling the working list and searching it happen under one exclusive hold: the shared hand-over the
    // reader-writer lock would allow gains nothing here.
    Utils::WriteLock lock(m_apiLock);
    if (CreateCapabilityMap(uniqueId) != 0) return -1;
    int32_t bestWidth = 0, bestHeight = 0, bestFps = 0;
    mediakit::VideoType bestType = mediakit::VideoType::kUnknown;
    int32_t bestIndex = -1;
    for (size_t i = 0; i < m_capabilities.size(); ++i) {
        const mediakit::VideoCaptureCapability& c = m_capabilities[i];
        const int32_t dw = c.width - requested.width;
        const int32_t dh = c.height - requested.height;
        const int32_t df = c.maxFPS - requested.maxFPS;
        const int32_t bw = bestWidth - requested.width;
        const int32_t bh = bestHeight - requested.height;
        const int32_t bf = bestFps - requested.maxFPS;
        auto take = [&] {
            bestWidth = c.width;
            bestHeight = c.height;
            bestFps = c.maxFPS;
            bestType = c.videoType;
            bestIndex = int32_t(i);
        };
        if (!((dh >= 0 && dh <= std::abs(bh)) || (bh < 0 && dh >= bh))) continue;
        if (dh != bh) {
            take();
            continue;
        }
        if (!((dw >= 0 && dw <= std::abs(bw)) || (bw < 0 && dw >= bw))) continue;
        if (dw != bw) {
            take();
            continue;
        }
        if (!((df >= 0 && df <= bf) || (bf < 0 && df >= bf))) continue;
        if (df != bf && bf < 0) {
            take();
            continue;
        }
        if (requested.videoType != mediakit::VideoType::kUnknown && requested.videoType != bestType &&
            (c.videoType == requested.videoType || c.videoType == mediakit::VideoType::kI420 ||
             c.videoType == mediakit::VideoType::kYUY2 || c.videoType == mediakit::VideoType::kYV12)) {
            bestType = c.videoType;
            bestIndex = int32_t(i);
        }
        if (c.width == requested.width && c.height == requested.height && c.maxFPS >= requested.maxFPS)
            bestIndex = int32_t(i);
    }
    LOGF(Log::DBG, "Best camera format: %dx%d@%dfps, color format: %d", bestWidth, bestHeight, bestFps, int(bestType));
    if (bestIndex < 0) return -1;
    result = m_capabilities[size_t(bestIndex)];
    return bestIndex;
}

}  // namespace camera
