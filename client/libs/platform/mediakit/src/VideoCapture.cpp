#include "cvn_platform_mediakit/VideoCapture.h"

#include "cvn_platform_mediakit/VideoCaptureImpl.h"

#include <mutex>
#include <utility>

namespace mediakit {

namespace {

std::mutex g_makerLock;
VideoCaptureFactory::DeviceInfoMaker& deviceInfoMaker() {
    static VideoCaptureFactory::DeviceInfoMaker instance;
    return instance;
}
VideoCaptureFactory::CaptureModuleMaker& captureModuleMaker() {
    static VideoCaptureFactory::CaptureModuleMaker instance;
    return instance;
}

// The external-source module: the base as it is.
class ExternalCapture : public VideoCaptureImpl {};

}  // namespace

VideoCaptureDeviceInfo::~VideoCaptureDeviceInfo() = default;

scoped_refptr<VideoCaptureModule> VideoCaptureFactory::Create(const char* deviceUniqueId) {
    CaptureModuleMaker copy;
    {
        std::lock_guard lock(g_makerLock);
        copy = captureModuleMaker();
    }
    return copy ? copy(deviceUniqueId) : nullptr;
}

scoped_refptr<VideoCaptureModule> VideoCaptureFactory::Create(VideoCaptureExternal*& externalCapture) {
    auto* module = new RefCountedObject<ExternalCapture>();
    externalCapture = module;
    return scoped_refptr<VideoCaptureModule>(module);
}

std::unique_ptr<VideoCaptureDeviceInfo> VideoCaptureFactory::CreateDeviceInfo() {
    DeviceInfoMaker copy;
    {
        std::lock_guard lock(g_makerLock);
        copy = deviceInfoMaker();
    }
    return copy ? copy() : nullptr;
}

void VideoCaptureFactory::SetDeviceInfoMaker(DeviceInfoMaker next) {
    std::lock_guard lock(g_makerLock);
    deviceInfoMaker() = std::move(next);
}

void VideoCaptureFactory::SetCaptureModuleMaker(CaptureModuleMaker next) {
    std::lock_guard lock(g_makerLock);
    captureModuleMaker() = std::move(next);
}

}  // namespace mediakit
