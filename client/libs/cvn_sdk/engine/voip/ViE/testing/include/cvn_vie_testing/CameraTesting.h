#pragma once

#include "cvn_platform_mediakit/RefCounted.h"
#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_platform_mediakit/VideoCaptureImpl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vie_camera_testing {

// What a test scripts of its cameras: which are plugged, whether they open and whether they show pictures.
struct CameraScript {
    struct Camera {
        std::string id;
        std::string name;
    };
    std::mutex lock;
    std::vector<Camera> cameras;
    bool refuseOpen = false;
    // A camera that opens but refuses to start capturing.
    std::atomic<bool> refuseStart{false};
    std::atomic<bool> stalled{false};
    std::atomic<int> starts{0};
    std::atomic<bool> running{false};
    std::atomic<uint32_t> delivered{0};
    // The value every plane of a picture is painted with; read when a capture starts.
    std::atomic<uint8_t> grey{0x80};
    // When set (before a capture starts), paints each picture instead: I420 planes packed tight at the started
    // size, called on the camera's thread with the number of pictures it delivered before.
    std::function<void(uint8_t* i420, int width, int height, uint32_t index)> painter;
};

// Every camera offers 1280x720 and 640x480 in YUY2 at 30 fps.
class ScriptedDeviceInfo final : public mediakit::VideoCaptureDeviceInfo {
public:
    explicit ScriptedDeviceInfo(std::shared_ptr<CameraScript> script) : m_script(std::move(script)) {}
    uint32_t NumberOfDevices() override {
        std::lock_guard lock(m_script->lock);
        return uint32_t(m_script->cameras.size());
    }
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                          char*, uint32_t) override {
        std::lock_guard lock(m_script->lock);
        if (index >= m_script->cameras.size()) return -1;
        std::strncpy(name, m_script->cameras[index].name.c_str(), nameLength - 1);
        std::strncpy(uniqueId, m_script->cameras[index].id.c_str(), uniqueIdLength - 1);
        return 0;
    }
    int32_t NumberOfCapabilities(const char* uniqueId) override { return known(uniqueId) ? 2 : -1; }
    int32_t GetCapability(const char* uniqueId, uint32_t index, mediakit::VideoCaptureCapability& c) override {
        if (!known(uniqueId) || index > 1) return -1;
        c.width = index == 0 ? 1280 : 640;
        c.height = index == 0 ? 720 : 480;
        c.maxFPS = 30;
        c.videoType = mediakit::VideoType::kYUY2;
        return 0;
    }
    int32_t GetOrientation(const char*, mediakit::VideoRotation& orientation) override {
        orientation = mediakit::kVideoRotation_0;
        return 0;
    }
    int32_t GetBestMatchedCapability(const char*, const mediakit::VideoCaptureCapability&,
                                     mediakit::VideoCaptureCapability&) override {
        return -1;
    }
    int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t, uint32_t) override { return -1; }

private:
    bool known(const char* id) {
        std::lock_guard lock(m_script->lock);
        for (const auto& c : m_script->cameras)
            if (c.id == id) return true;
        return false;
    }
    std::shared_ptr<CameraScript> m_script;
};

// Draws a picture of the script's grey at the started size every 40 ms on a thread of its own, unless the script stalls
// it.
class ScriptedCamera : public mediakit::VideoCaptureImpl {
public:
    explicit ScriptedCamera(std::shared_ptr<CameraScript> script) : m_script(std::move(script)) {}
    ~ScriptedCamera() override { StopCapture(); }

    int32_t StartCapture(const mediakit::VideoCaptureCapability& capability) override {
        StopCapture();
        if (m_script->refuseStart) return -1;
        ++m_script->starts;
        m_capability = capability;
        m_capability.videoType = mediakit::VideoType::kI420;
        {
            std::lock_guard lock(m_lock);
            m_run = true;
        }
        m_script->running = true;
        m_thread = std::thread([this] { deliver(); });
        return 0;
    }
    int32_t StopCapture() override {
        {
            std::lock_guard lock(m_lock);
            m_run = false;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
            m_script->running = false;
        }
        return 0;
    }
    bool CaptureStarted() override { return m_thread.joinable(); }

private:
    void deliver() {
        std::vector<uint8_t> picture(size_t(m_capability.width) * size_t(m_capability.height) * 3 / 2,
                                     m_script->grey.load());
        decltype(m_script->painter) painter;
        {
            std::lock_guard scriptLock(m_script->lock);
            painter = m_script->painter;
        }
        uint32_t index = 0;
        std::unique_lock lock(m_lock);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(40), [this] { return !m_run; })) {
            if (m_script->stalled) continue;
            lock.unlock();
            if (painter) painter(picture.data(), m_capability.width, m_capability.height, index++);
            IncomingFrame(picture.data(), picture.size(), m_capability, 0);
            ++m_script->delivered;
            lock.lock();
        }
    }

    std::shared_ptr<CameraScript> m_script;
    mediakit::VideoCaptureCapability m_capability;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_run = false;
    std::thread m_thread;
};

// Puts the script's cameras behind the kit's capture factory; null takes them away.
inline void install(const std::shared_ptr<CameraScript>& script) {
    if (!script) {
        mediakit::VideoCaptureFactory::SetDeviceInfoMaker({});
        mediakit::VideoCaptureFactory::SetCaptureModuleMaker({});
        return;
    }
    mediakit::VideoCaptureFactory::SetDeviceInfoMaker([s = script] { return std::make_unique<ScriptedDeviceInfo>(s); });
    mediakit::VideoCaptureFactory::SetCaptureModuleMaker(
        [s = script](const char*) -> mediakit::scoped_refptr<mediakit::VideoCaptureModule> {
            {
                std::lock_guard lock(s->lock);
                if (s->refuseOpen) return {};
            }
            return mediakit::scoped_refptr<mediakit::VideoCaptureModule>(
                new mediakit::RefCountedObject<ScriptedCamera>(s));
        });
}

}  // namespace vie_camera_testing
