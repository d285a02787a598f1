/*
 * Keeps a list of scripted cameras behind one mutex, so a test can change it while other threads
 * read it.
 */
#include "SyntheticCameras.h"

#include <algorithm>

namespace camera::testing {

std::vector<CameraDescription> SyntheticCameraSystem::cameras() {
    std::lock_guard lock(m_lock);
    // The copy is made before the lock is released, so a caller can walk it during a later plug or
    // unplug.
    return m_cameras;
}

void SyntheticCameraSystem::plug(CameraDescription camera) {
    std::lock_guard lock(m_lock);
    m_cameras.push_back(std::move(camera));
}

void SyntheticCameraSystem::unplug(const std::string& uniqueId) {
    std::lock_guard lock(m_lock);
    // Drops every entry with this id, since plug accepts duplicates; an unknown id changes
    // nothing.
    m_cameras.erase(std::remove_if(m_cameras.begin(), m_cameras.end(),
                                   [&](const CameraDescription& c) { return c.uniqueId == uniqueId; }),
                    m_cameras.end());
}

CameraDescription SyntheticCameraSystem::standard(const std::string& uniqueId, const std::string& name,
                                                  std::vector<uint32_t> fourccs) {
    CameraDescription camera{uniqueId, name, {}};
    // One fourcc gives two formats with two rates each.
    for (const uint32_t fourcc : fourccs)
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{640, 480}})
            camera.formats.push_back(CameraFormat{fourcc, w, h, {30.0, 15.0}});
    return camera;
}

}  // namespace camera::testing
