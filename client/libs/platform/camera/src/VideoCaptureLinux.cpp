/*
 * Adapts a CameraSystem to the mediakit capture module interface. The makers installed at the end
 * run Create for each requested camera; it builds a module and attaches a capture controller, to
 * which start, stop and the delivered type are forwarded. The controller is created only in
 * attach, so the other calls need a module that Create returned.
 */
#include "cvn_platform_camera/VideoCaptureLinux.h"

#include "RTCVideoCaptureLinux.h"

#include "cvn_platform_camera/DeviceInfoLinux.h"

#include <cstring>

namespace camera {

namespace {

// Opens the module's camera once the module exists, since the controller reports to it.
class LinuxModule : public VideoCaptureLinux {
public:
    using VideoCaptureLinux::VideoCaptureLinux;
    bool open(const char* id, std::shared_ptr<CameraSystem> system, std::chrono::milliseconds period) {
        return attach(id, std::move(system), period);
    }
};

}  // namespace

VideoCaptureLinux::VideoCaptureLinux() = default;

// The controller holds a plain pointer to this module, so it is stopped and destroyed here, while
// the module's members still exist.
VideoCaptureLinux::~VideoCaptureLinux() {
    if (m_capturing.load()) m_captureObject->stopCapture();
    m_captureObject.reset();
}

bool VideoCaptureLinux::attach(const char* id, std::shared_ptr<CameraSystem> system, std::chrono::milliseconds period) {
    m_deviceUniqueId = id;
    m_hasDeviceId = true;
    m_captureObject = std::make_unique<RTCVideoCaptureLinux>(this, std::move(system), period);
    return m_captureObject->setCaptureDeviceByUniqueId(m_deviceUniqueId);
}

mediakit::scoped_refptr<mediakit::VideoCaptureModule> VideoCaptureLinux::Create(const char* deviceUniqueId,
                                                                                std::shared_ptr<CameraSystem> system,
                                                                                std::chrono::milliseconds period) {
    if (deviceUniqueId == nullptr || deviceUniqueId[0] == '\0') return nullptr;
    mediakit::scoped_refptr<LinuxModule> module(new mediakit::RefCountedObject<LinuxModule>());
    // Looks at one character past the limit at most: an id of exactly the limit passes, and a
    // longer one is refused without being scanned to its end.
    if (strnlen(deviceUniqueId, kMaxDeviceUniqueIdLength + 1) > kMaxDeviceUniqueIdLength) return nullptr;
    if (!system || !module->open(deviceUniqueId, std::move(system), period)) return nullptr;
    return module;
}

int32_t VideoCaptureLinux::StartCapture(const mediakit::VideoCaptureCapability& capability) {
    {
        // The request is stored before the start is tried, so CaptureSettings reports it even when
        // the start fails. The lock is released before the controller is called.
        Utils::LockGuard lock(m_settingsLock);
        m_lastCapability = capability;
    }
    if (!m_captureObject->startCaptureWithCapability(capability)) return -1;
    m_capturing = true;
    return 0;
}

int32_t VideoCaptureLinux::StopCapture() {
    // A failed stop leaves m_capturing set, so the destructor tries once more.
    if (!m_captureObject->stopCapture()) return -1;
    m_capturing = false;
    return 0;
}

bool VideoCaptureLinux::CaptureStarted() { return m_capturing.load(); }

int32_t VideoCaptureLinux::CaptureSettings(mediakit::VideoCaptureCapability& settings) {
    {
        Utils::LockGuard lock(m_settingsLock);
        settings = m_lastCapability;
    }
    // The settings are the last request, with its video type replaced by the delivered one once
    // that is known.
    const mediakit::VideoType delivered = m_captureObject->outputType();
    if (delivered != mediakit::VideoType::kUnknown) settings.videoType = delivered;
    return 0;
}

// A null system clears both makers. Otherwise each maker holds its own reference, which keeps the
// system alive while it is installed.
void InstallCameraBackend(std::shared_ptr<CameraSystem> system) {
    if (!system) {
        mediakit::VideoCaptureFactory::SetDeviceInfoMaker({});
        mediakit::VideoCaptureFactory::SetCaptureModuleMaker({});
        return;
    }
    mediakit::VideoCaptureFactory::SetDeviceInfoMaker([system]() -> std::unique_ptr<mediakit::VideoCaptureDeviceInfo> {
        auto info = std::make_unique<DeviceInfoLinux>(system);
        info->Init();
        return info;
    });
    mediakit::VideoCaptureFactory::SetCaptureModuleMaker(
        [system](const char* id) { return VideoCaptureLinux::Create(id, system); });
}

}  // namespace camera
