#pragma once

#include "cvn_platform_camera/Camera.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace camera::synthetic {

// What a test scripts of one synthetic camera, and what it can read back of it.
class SyntheticCameraControl {
public:
    explicit SyntheticCameraControl(const CameraDescription& camera);

    // The format the camera runs at; setting it from the test changes it underneath the session.
    std::optional<CameraFormat> activeFormat();
    void setActiveFormat(const CameraFormat& format);
    // While stalled the camera delivers nothing.
    void setStalled(bool stalled);
    // Switching the camera's format is refused (the camera cannot be configured).
    void setRefuseConfiguration(bool refuse);
    // Extra bytes at the end of every row of packed pictures.
    void setRowPadding(size_t bytes);
    // The time between two pictures; 10 ms unless set.
    void setFrameInterval(std::chrono::milliseconds interval);
    // A drawn face in the pictures from the next one on, placed in the picture's own pixels; none unless set.
    void setFace(std::optional<SyntheticScene::Face> face);
    // The counter row shows the low 16 bits of the steady clock's milliseconds when the picture was drawn, in place
    // of the picture's number: what a screen shows of the picture then tells how late it is.
    void setClockCounter(bool clock);

    // What the session asked for last, and whether it runs.
    std::optional<OutputSettings> output();
    bool running();
    int startCount();
    uint32_t framesDelivered() const { return m_delivered.load(); }
    uint16_t mark() const { return m_mark; }
    bool unplugged() const { return m_unplugged.load(); }

private:
    friend class SyntheticCameraSystem;
    friend class SyntheticCameraDevice;

    Utils::Mutex m_lock;
    std::optional<CameraFormat> m_active GUARDED_BY(m_lock);
    std::optional<OutputSettings> m_output GUARDED_BY(m_lock);
    bool m_stalled GUARDED_BY(m_lock) = false;
    bool m_refuse GUARDED_BY(m_lock) = false;
    bool m_running GUARDED_BY(m_lock) = false;
    int m_starts GUARDED_BY(m_lock) = 0;
    size_t m_padding GUARDED_BY(m_lock) = 0;
    std::chrono::milliseconds m_interval GUARDED_BY(m_lock){10};
    std::optional<SyntheticScene::Face> m_face GUARDED_BY(m_lock);
    bool m_clockCounter GUARDED_BY(m_lock) = false;
    const uint16_t m_mark;
    std::atomic<uint32_t> m_delivered{0};
    std::atomic<bool> m_unplugged{false};
};

// Scripted cameras: plugged and unplugged by the test, listed in plugging order. Their pictures are the synthetic
// scene with the frame counter and the camera's mark, drawn at the size the session asks for (the scaling a capture
// output does), in the camera's pixel format.
class SyntheticCameraSystem final : public CameraSystem {
public:
    std::vector<CameraDescription> cameras() override;
    std::unique_ptr<CameraDevice> open(const std::string& uniqueId) override;
    // The camera runs at its first format's first rate until told otherwise; mark 0 takes one from the plug order.
    std::shared_ptr<SyntheticCameraControl> plug(CameraDescription camera);
    // Opened devices stop delivering and can no longer read their format.
    void unplug(const std::string& uniqueId);
    std::shared_ptr<SyntheticCameraControl> control(const std::string& uniqueId);
    // Opening fails while set.
    void setRefuseOpen(bool refuse);

    // A camera offering the given pixel formats, each at 1280x720 and 640x480, at 30 and 15 fps.
    static CameraDescription standard(const std::string& uniqueId, const std::string& name,
                                      std::vector<uint32_t> fourccs);

private:
    Utils::Mutex m_lock;
    std::vector<CameraDescription> m_cameras GUARDED_BY(m_lock);
    std::map<std::string, std::shared_ptr<SyntheticCameraControl>> m_controls GUARDED_BY(m_lock);
    bool m_refuseOpen GUARDED_BY(m_lock) = false;
};

}  // namespace camera::synthetic
