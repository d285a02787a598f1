/*
 * Creates capture modules and device lists through makers that are installed at run time. The two
 * setters store a maker, and the matching create calls return null until one is set. The overload
 * for external frames needs no maker and builds its module directly. Both makers share one lock.
 */
#include "cvn_platform_mediakit/VideoCapture.h"

#include "cvn_platform_mediakit/VideoCaptureImpl.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <mutex>
#include <utility>

namespace mediakit {

namespace {

Utils::Mutex g_makerLock;
VideoCaptureFactory::DeviceInfoMaker& deviceInfoMaker() REQUIRES(g_makerLock) {
    static VideoCaptureFactory::DeviceInfoMaker instance;
    return instance;
}
VideoCaptureFactory::CaptureModuleMaker& captureModuleMaker() REQUIRES(g_makerLock) {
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
        // The maker is copied under the lock and called after it is released, so a slow maker
        // blocks nobody and may itself use the factory.
        Utils::LockGuard lock(g_makerLock);
        copy = captureModuleMaker();
    }
    return copy ? copy(deviceUniqueId) : nullptr;
}

scoped_refptr<VideoCaptureModule> VideoCaptureFactory::Create(VideoCaptureExternal*& externalCapture) {
    auto* module = new RefCountedObject<ExternalCapture>();
    // This raw pointer holds no reference. It stays usable only while a reference such as the
    // returned one is kept.
    externalCapture = module;
    return scoped_refptr<VideoCaptureModule>(module);
}

std::unique_ptr<VideoCaptureDeviceInfo> VideoCaptureFactory::CreateDeviceInfo() {
    DeviceInfoMaker copy;
    {
        Utils::LockGuard lock(g_makerLock);
        copy = deviceInfoMaker();
    }
    return copy ? copy() : nullptr;
}

void VideoCaptureFactory::SetDeviceInfoMaker(DeviceInfoMaker next) {
    Utils::LockGuard lock(g_makerLock);
    deviceInfoMaker() = std::move(next);
}

void VideoCaptureFactory::SetCaptureModuleMaker(CaptureModuleMaker next) {
    Utils::LockGuard lock(g_makerLock);
    captureModuleMaker() = std::move(next);
}

}  // namespace mediakit
