#pragma once

#include "cvn_platform_camera/Camera.h"

#include <mutex>
#include <string>
#include <vector>

namespace camera::testing {

// Scripted cameras: plugged and unplugged by the test, listed in plugging order.
class SyntheticCameraSystem final : public CameraSystem {
public:
    std::vector<CameraDescription> cameras() override;
    void plug(CameraDescription camera);
    void unplug(const std::string& uniqueId);

    // A camera offering the given pixel formats, each at 1280x720 and 640x480, at 30 and 15 fps.
    static CameraDescription standard(const std::string& uniqueId, const std::string& name,
                                      std::vector<uint32_t> fourccs);

private:
    std::mutex m_lock;
    std::vector<CameraDescription> m_cameras;
};

}  // namespace camera::testing
