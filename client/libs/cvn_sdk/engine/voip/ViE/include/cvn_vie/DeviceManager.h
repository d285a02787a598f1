#pragma once

#include "cvn_vie/ViETypes.h"

#include "cvn_platform_mediakit/VideoCapture.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vz::ViE {

// The capture engines of this platform: one.
enum PlatformCaptureEngine : int32_t { PCE_Default = 0 };

// The platform's device information with the capture engine of a device.
class DeviceInfo : public mediakit::VideoCaptureDeviceInfo {
public:
    virtual PlatformCaptureEngine getCaptureEngine(const char* deviceUniqueId) = 0;
};

// Owns the platform's device information and forwards to it.
class DeviceInfoProxy final : public DeviceInfo {
public:
    static std::unique_ptr<DeviceInfoProxy> Create(std::unique_ptr<mediakit::VideoCaptureDeviceInfo> info);
    ~DeviceInfoProxy() override;

    uint32_t NumberOfDevices() override;
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                          char* productUniqueId, uint32_t productUniqueIdLength) override;
    int32_t NumberOfCapabilities(const char* uniqueId) override;
    int32_t GetCapability(const char* uniqueId, uint32_t index, mediakit::VideoCaptureCapability& capability) override;
    int32_t GetOrientation(const char* uniqueId, mediakit::VideoRotation& orientation) override;
    int32_t GetBestMatchedCapability(const char* uniqueId, const mediakit::VideoCaptureCapability& requested,
                                     mediakit::VideoCaptureCapability& result) override;
    int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t, uint32_t) override;
    PlatformCaptureEngine getCaptureEngine(const char*) override { return PCE_Default; }

private:
    explicit DeviceInfoProxy(std::unique_ptr<mediakit::VideoCaptureDeviceInfo> info);
    std::unique_ptr<mediakit::VideoCaptureDeviceInfo> m_info;
};

// The capture engine in use and the making of device information. Engine thread only.
class Factory {
public:
    static PlatformCaptureEngine platformCaptureEngine();
    static void setPlatformCaptureEngine(PlatformCaptureEngine engine);
    // There is no further engine to fall back to: false, next unchanged.
    static bool nextPlatformCaptureEngine(PlatformCaptureEngine& next);
    static void init();
    static void shutdown();
    static bool inited();
    // Over the platform's device information; the proxy forwards nothing when the platform has none.
    static std::shared_ptr<DeviceInfo> createDeviceInfo();
    // The camera's capture module, null when there is none; this platform's one engine serves every camera.
    static mediakit::scoped_refptr<mediakit::VideoCaptureModule> createCaptureModule(PlatformCaptureEngine engine,
                                                                                     const char* deviceUniqueId);
    // A module fed by the caller through external.
    static mediakit::scoped_refptr<mediakit::VideoCaptureModule> createExternalCaptureModule(
        mediakit::VideoCaptureExternal*& external);
};

// The devices without blocked ones and, per device, its usable capabilities: native ones of 10 fps or more (or 0),
// largest first, faster first, lower format first, without repeats. Built once; replaced as a whole on changes.
// Engine thread only.
class DeviceManager {
public:
    DeviceManager();
    ~DeviceManager();

    void reset();
    uint32_t numberOfDevices();
    // Throws VoIPException "ViE device number is out of range" at or beyond the count. A blocked device is written
    // to out and answered false.
    bool device(uint32_t index, Device& out);
    bool findDeviceByDeviceID(const Device& wanted, Device& found);
    bool deviceExists(const Device& device);
    uint32_t numberOfDevCapabilities(const Device& device);
    bool devCapability(uint32_t index, const Device& device, DevCapability& out);
    uint32_t numberOfDevNativeCapabilities(const Device& device);
    bool devNativeCapability(uint32_t index, const Device& device, DevCapability& out);
    // Exact: the first native mode of the wanted size and format. Otherwise an alternative of another format (or a
    // smaller size); never one of the wanted size and format. Null when there is none.
    std::unique_ptr<mediakit::VideoCaptureCapability> deviceNativeCapability(const Device& device,
                                                                             const DevCapability& wanted, bool exact);
    // Raises a rate below 30 to the highest the device offers at the wanted size.
    DevCapability closestDevCapability(const Device& device, const DevCapability& wanted);
    // The device's capture module through its capture engine; null when it cannot be made.
    mediakit::scoped_refptr<mediakit::VideoCaptureModule> createCaptureModule(const Device& device);

private:
    void buildDevicesCapabilitiesMapping();

    std::shared_ptr<DeviceInfo> m_info;
    // Per device: (native index, usable index) in usable order.
    std::map<Device, std::vector<std::pair<uint32_t, uint32_t>>> m_mapping;
};

}  // namespace vz::ViE
