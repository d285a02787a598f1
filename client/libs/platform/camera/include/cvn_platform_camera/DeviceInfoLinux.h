#pragma once

#include "cvn_platform_camera/Camera.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/VideoCapture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace camera {

// The kit's video type of a camera pixel format: YUYV 9, UYVY 11, NV12 14, MJPG 12, anything else 0.
mediakit::VideoType classifyPixelFormat(uint32_t fourcc);

// The cameras and their modes for the video engine. Names and ids are read live; the modes once, by Init.
class DeviceInfoLinux final : public mediakit::VideoCaptureDeviceInfo {
public:
    explicit DeviceInfoLinux(std::shared_ptr<CameraSystem> system);
    ~DeviceInfoLinux() override;

    // Reads every camera's modes; always 0.
    int32_t Init();

    uint32_t NumberOfDevices() override;
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                          char* productUniqueId, uint32_t productUniqueIdLength) override;
    int32_t NumberOfCapabilities(const char* uniqueId) override;
    int32_t GetCapability(const char* uniqueId, uint32_t index, mediakit::VideoCaptureCapability& capability) override;
    // V4L2 knows no mounting orientation: always 0.
    int32_t GetOrientation(const char* uniqueId, mediakit::VideoRotation& orientation) override;
    int32_t GetBestMatchedCapability(const char* uniqueId, const mediakit::VideoCaptureCapability& requested,
                                     mediakit::VideoCaptureCapability& result) override;
    int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t, uint32_t) override;

private:
    int32_t CreateCapabilityMap(const char* uniqueId) REQUIRES(m_apiLock);

    const std::shared_ptr<CameraSystem> m_system;
    std::map<std::string, std::vector<mediakit::VideoCaptureCapability>> m_capabilityMap;  // written by Init only
    Utils::SharedMutex m_apiLock;
    std::vector<mediakit::VideoCaptureCapability> m_capabilities GUARDED_BY(m_apiLock);
};

}  // namespace camera
