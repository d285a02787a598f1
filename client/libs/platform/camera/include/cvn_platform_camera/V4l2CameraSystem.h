#pragma once

#include "cvn_platform_camera/Camera.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace camera {

// The machine's V4L2 capture devices among /dev/video*: the unique id from /dev/v4l/by-id (else the bus), the name
// from the card, and the formats we read with their sizes and discrete frame intervals.
class V4l2CameraSystem final : public CameraSystem {
public:
    explicit V4l2CameraSystem(std::string devRoot = "/dev");
    std::vector<CameraDescription> cameras() override;
    std::unique_ptr<CameraDevice> open(const std::string& uniqueId) override;

private:
    // Each camera with its device node.
    std::vector<std::pair<std::string, CameraDescription>> list();

    std::string m_devRoot;
};

}  // namespace camera
