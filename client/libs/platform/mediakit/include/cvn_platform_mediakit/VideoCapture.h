#pragma once

#include "cvn_platform_mediakit/VideoFrame.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace mediakit {

// One capture mode of a camera as the platform lists it.
struct VideoCaptureCapability {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxFPS = 0;
    VideoType videoType = VideoType::kUnknown;
    bool interlaced = false;

    bool operator==(const VideoCaptureCapability& other) const = default;
};

// The platform's cameras and their modes. Operations answer 0 on success and -1 on failure unless told otherwise.
class VideoCaptureDeviceInfo {
public:
    virtual ~VideoCaptureDeviceInfo();
    virtual uint32_t NumberOfDevices() = 0;
    // Fills the zero-terminated name, unique id and product id (each cut to its buffer's length).
    virtual int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId,
                                  uint32_t uniqueIdLength, char* productUniqueId, uint32_t productUniqueIdLength) = 0;
    // The number of modes, -1 for an unknown device.
    virtual int32_t NumberOfCapabilities(const char* uniqueId) = 0;
    virtual int32_t GetCapability(const char* uniqueId, uint32_t index, VideoCaptureCapability& capability) = 0;
    virtual int32_t GetOrientation(const char* uniqueId, VideoRotation& orientation) = 0;
    // The index of the mode closest to the request, written to result; -1 when there is none.
    virtual int32_t GetBestMatchedCapability(const char* uniqueId, const VideoCaptureCapability& requested,
                                             VideoCaptureCapability& result) = 0;
    virtual int32_t DisplayCaptureSettingsDialogBox(const char* uniqueId, const char* title, void* parentWindow,
                                                    uint32_t positionX, uint32_t positionY) = 0;
};

// Where device information comes from: the camera layer installs its backend (the V4L2 one in the program, a
// synthetic one in tests).
class VideoCaptureFactory {
public:
    using DeviceInfoMaker = std::function<std::unique_ptr<VideoCaptureDeviceInfo>()>;
    // Null until a backend is installed.
    static std::unique_ptr<VideoCaptureDeviceInfo> CreateDeviceInfo();
    // An empty maker removes the backend.
    static void SetDeviceInfoMaker(DeviceInfoMaker maker);
};

}  // namespace mediakit
