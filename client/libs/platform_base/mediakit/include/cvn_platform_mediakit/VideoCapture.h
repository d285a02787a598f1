#pragma once

#include "cvn_platform_mediakit/RefCounted.h"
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

// Receives pictures, on whatever thread delivers them.
template <class T>
class VideoSinkInterface {
public:
    virtual ~VideoSinkInterface() = default;
    virtual void OnFrame(const T& frame) = 0;
    virtual void OnDiscardedFrame() {}
};

// The side of a capture module that raw camera bytes are pushed into.
class VideoCaptureExternal {
public:
    // Converts the bytes into an I420 frame for the sink: 0, or -1 for bytes that are no such picture.
    virtual int32_t IncomingFrame(uint8_t* data, size_t length, const VideoCaptureCapability& capability,
                                  int64_t captureTimeMs) = 0;

protected:
    virtual ~VideoCaptureExternal() = default;
};

// One camera (or an external source) delivering I420 frames to a sink. Operations answer 0 or -1.
class VideoCaptureModule : public RefCountInterface {
public:
    virtual void RegisterCaptureDataCallback(VideoSinkInterface<VideoFrame>* sink) = 0;
    virtual void DeRegisterCaptureDataCallback() = 0;
    virtual int32_t StartCapture(const VideoCaptureCapability& capability) = 0;
    virtual int32_t StopCapture() = 0;
    virtual const char* CurrentDeviceName() const = 0;
    virtual bool CaptureStarted() = 0;
    virtual int32_t CaptureSettings(VideoCaptureCapability& settings) = 0;
    virtual int32_t SetCaptureRotation(VideoRotation rotation) = 0;
    virtual bool SetApplyRotation(bool enable) = 0;
    virtual bool GetApplyRotation() = 0;

protected:
    ~VideoCaptureModule() override = default;
};

// Where device information and capture modules come from: the camera layer installs its backend (the V4L2 one in
// the program, a synthetic one in tests).
class VideoCaptureFactory {
public:
    using DeviceInfoMaker = std::function<std::unique_ptr<VideoCaptureDeviceInfo>()>;
    using CaptureModuleMaker = std::function<scoped_refptr<VideoCaptureModule>(const char* deviceUniqueId)>;

    // The camera's module; null for an unknown camera or while no backend is installed.
    static scoped_refptr<VideoCaptureModule> Create(const char* deviceUniqueId);
    // A module without a camera, fed through externalCapture by whoever holds it.
    static scoped_refptr<VideoCaptureModule> Create(VideoCaptureExternal*& externalCapture);
    // Null until a backend is installed.
    static std::unique_ptr<VideoCaptureDeviceInfo> CreateDeviceInfo();
    // An empty maker removes the backend.
    static void SetDeviceInfoMaker(DeviceInfoMaker maker);
    static void SetCaptureModuleMaker(CaptureModuleMaker maker);
};

}  // namespace mediakit
