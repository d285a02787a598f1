#pragma once

#include "cvn_platform_camera/Camera.h"

#include <memory>
#include <string>
#include <vector>

namespace camera::synthetic {

class SyntheticCameraSystem;

// The synthetic camera of a local tree's program, named so that nobody takes it for a real one.
inline constexpr char kTestCameraId[] = "corvana-synthetic-test-camera";
inline constexpr char kTestCameraName[] = "Synthetic test camera";

// The cameras a local tree's program offers: the machine's own, then the synthetic test camera, so that a computer
// without a camera still sends a picture. The release program offers the machine's cameras alone.
class LocalCameraSystem final : public CameraSystem {
public:
    explicit LocalCameraSystem(std::shared_ptr<CameraSystem> machine);
    ~LocalCameraSystem() override;

    std::vector<CameraDescription> cameras() override;
    std::unique_ptr<CameraDevice> open(const std::string& uniqueId) override;

private:
    const std::shared_ptr<CameraSystem> m_machine;
    const std::unique_ptr<SyntheticCameraSystem> m_synthetic;
};

}  // namespace camera::synthetic
