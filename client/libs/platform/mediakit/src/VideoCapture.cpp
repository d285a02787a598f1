#include "cvn_platform_mediakit/VideoCapture.h"

#include <mutex>
#include <utility>

namespace mediakit {

namespace {

std::mutex g_makerLock;
VideoCaptureFactory::DeviceInfoMaker& maker() {
    static VideoCaptureFactory::DeviceInfoMaker instance;
    return instance;
}

}  // namespace

VideoCaptureDeviceInfo::~VideoCaptureDeviceInfo() = default;

std::unique_ptr<VideoCaptureDeviceInfo> VideoCaptureFactory::CreateDeviceInfo() {
    DeviceInfoMaker copy;
    {
        std::lock_guard lock(g_makerLock);
        copy = maker();
    }
    return copy ? copy() : nullptr;
}

void VideoCaptureFactory::SetDeviceInfoMaker(DeviceInfoMaker next) {
    std::lock_guard lock(g_makerLock);
    maker() = std::move(next);
}

}  // namespace mediakit
