#include "cvn_platform_camera_synthetic/LocalCameras.h"

#include "cvn_platform_camera_synthetic/SyntheticCameras.h"

#include <chrono>
#include <utility>

namespace camera::synthetic {

LocalCameraSystem::LocalCameraSystem(std::shared_ptr<CameraSystem> machine)
    : m_machine(std::move(machine)), m_synthetic(std::make_unique<SyntheticCameraSystem>()) {
    // Uncompressed pictures, as a platform's capture output hands them over: a camera that compresses does so in
    // its own hardware, so an MJPEG stand-in would encode in the program's process what no real camera costs it.
    const auto control = m_synthetic->plug(
        SyntheticCameraSystem::standard(kTestCameraId, kTestCameraName, {uint32_t(PixelFormat::kNV12)}));
    // A camera's pace, not the tests' quick one.
    control->setFrameInterval(std::chrono::milliseconds(33));
    // Each picture shows when it was taken, so that a benchmark reading a screen can tell how late it came.
    control->setClockCounter(true);
}

LocalCameraSystem::~LocalCameraSystem() = default;

std::vector<CameraDescription> LocalCameraSystem::cameras() {
    std::vector<CameraDescription> all = m_machine ? m_machine->cameras() : std::vector<CameraDescription>{};
    for (CameraDescription& camera : m_synthetic->cameras()) all.push_back(std::move(camera));
    return all;
}

std::unique_ptr<CameraDevice> LocalCameraSystem::open(const std::string& uniqueId) {
    if (uniqueId == kTestCameraId) return m_synthetic->open(uniqueId);
    return m_machine ? m_machine->open(uniqueId) : nullptr;
}

}  // namespace camera::synthetic
