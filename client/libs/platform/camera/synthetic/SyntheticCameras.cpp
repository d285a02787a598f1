/*
 * Plays cameras from a script: each started device runs a thread that draws numbered pictures and
 * hands them to its sample handler. A SyntheticCameraControl is shared between the test and the
 * devices opened for that camera, and the thread copies its settings afresh on each pass, so a
 * change takes effect without a restart. The system pairs each listed camera with its control by
 * unique id, and a device keeps its control alive after the camera is unplugged.
 */
#include "cvn_platform_camera_synthetic/SyntheticCameras.h"

#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace camera::synthetic {

// The mark comes from the id's hash with the highest and lowest of its 16 bits forced on, so it is
// never zero: low hash bits 0x1234 give 0x9235. The active format is the first one offered, cut to
// its first frame rate; a camera without formats starts with none.
SyntheticCameraControl::SyntheticCameraControl(const CameraDescription& camera)
    : m_mark(uint16_t(std::hash<std::string>{}(camera.uniqueId) | 0x8001)) {
    if (!camera.formats.empty()) {
        CameraFormat first = camera.formats.front();
        if (!first.frameRates.empty()) first.frameRates.resize(1);
        m_active = first;
    }
}

std::optional<CameraFormat> SyntheticCameraControl::activeFormat() {
    Utils::LockGuard lock(m_lock);
    // The last format stays stored after unplugging but is no longer reported.
    if (m_unplugged) return std::nullopt;
    return m_active;
}

// Takes effect even while configuration is refused; only the device's own setter honours that
// flag.
void SyntheticCameraControl::setActiveFormat(const CameraFormat& format) {
    Utils::LockGuard lock(m_lock);
    m_active = format;
}

void SyntheticCameraControl::setStalled(bool stalled) {
    Utils::LockGuard lock(m_lock);
    m_stalled = stalled;
}

void SyntheticCameraControl::setRefuseConfiguration(bool refuse) {
    Utils::LockGuard lock(m_lock);
    m_refuse = refuse;
}

void SyntheticCameraControl::setFace(std::optional<SyntheticScene::Face> face) {
    Utils::LockGuard lock(m_lock);
    m_face = face;
}

void SyntheticCameraControl::setClockCounter(bool clock) {
    Utils::LockGuard lock(m_lock);
    m_clockCounter = clock;
}

void SyntheticCameraControl::setRowPadding(size_t bytes) {
    Utils::LockGuard lock(m_lock);
    m_padding = bytes;
}

void SyntheticCameraControl::setFrameInterval(std::chrono::milliseconds interval) {
    Utils::LockGuard lock(m_lock);
    m_interval = interval;
}

// Empty until a device has been given output settings.
std::optional<OutputSettings> SyntheticCameraControl::output() {
    Utils::LockGuard lock(m_lock);
    return m_output;
}

bool SyntheticCameraControl::running() {
    Utils::LockGuard lock(m_lock);
    return m_running;
}

// Counts threads started, over all devices of this camera; starting a device that already runs
// adds nothing.
int SyntheticCameraControl::startCount() {
    Utils::LockGuard lock(m_lock);
    return m_starts;
}

class SyntheticCameraDevice final : public CameraDevice {
public:
    SyntheticCameraDevice(CameraDescription camera, std::shared_ptr<SyntheticCameraControl> control)
        : m_camera(std::move(camera)), m_control(std::move(control)) {}
    // The thread uses this object's members, so it has to be joined before they go.
    ~SyntheticCameraDevice() override { stopRunning(); }

    std::vector<CameraFormat> formats() override { return m_camera.formats; }
    std::optional<CameraFormat> activeFormat() override { return m_control->activeFormat(); }

    bool setActiveFormat(const CameraFormat& format, double frameRate) override {
        Utils::LockGuard lock(m_control->m_lock);
        if (m_control->m_refuse || m_control->m_unplugged) return false;
        CameraFormat active = format;
        // The chosen rate replaces the offered list, so {30, 15} switched to 15 reads back as
        // {15}. It is only reported: the pace of delivery comes from the control's interval.
        active.frameRates = {frameRate};
        m_control->m_active = active;
        return true;
    }

    void setOutput(const OutputSettings& settings) override {
        Utils::LockGuard lock(m_control->m_lock);
        m_control->m_output = settings;
    }

    bool startRunning(SampleHandler handler) override {
        Utils::LockGuard lock(m_threadLock);
        // A device that already runs keeps its first handler; the new one is dropped and the call
        // still succeeds.
        if (m_thread.joinable()) return true;
        if (m_control->unplugged()) return false;
        {
            Utils::LockGuard controlLock(m_control->m_lock);
            m_control->m_running = true;
            ++m_control->m_starts;
        }
        {
            // The previous stop left the flag set. Without this reset a restarted thread would end
            // at its first wait.
            Utils::LockGuard stopLock(m_stopLock);
            m_stop = false;
        }
        m_thread = std::thread([this, handler = std::move(handler)] { deliver(handler); });
        return true;
    }

    // Once this returns the handler is not called again, because the thread has been joined. It
    // must not be called from the handler, where the thread would be joining itself.
    void stopRunning() override {
        Utils::LockGuard lock(m_threadLock);
        if (!m_thread.joinable()) return;
        {
            // Setting the flag under the lock keeps the wake-up from falling between the thread's
            // check of the flag and its wait, which would delay the join by up to a whole
            // interval.
            Utils::LockGuard stopLock(m_stopLock);
            m_stop = true;
        }
        m_stopCondition.notify_all();
        m_thread.join();
        Utils::LockGuard controlLock(m_control->m_lock);
        m_control->m_running = false;
    }

private:
    // Each pass copies the settings, waits one interval, then draws and delivers. The first
    // picture therefore comes one interval after the start, and drawing and handler time add to
    // the spacing.
    void deliver(const SampleHandler& handler) {
        std::unique_ptr<SyntheticScene> scene;
        uint32_t counter = 0;
        for (;;) {
            OutputSettings output;
            std::chrono::milliseconds interval;
            bool stalled;
            size_t padding;
            std::optional<CameraFormat> active;
            std::optional<SyntheticScene::Face> face;
            bool clockCounter;
            {
                // One consistent copy is taken, so the control's lock is not held while waiting,
                // drawing or running the handler.
                Utils::LockGuard lock(m_control->m_lock);
                output = m_control->m_output.value_or(OutputSettings{});
                interval = m_control->m_interval;
                stalled = m_control->m_stalled || m_control->m_unplugged;
                padding = m_control->m_padding;
                active = m_control->m_active;
                face = m_control->m_face;
                clockCounter = m_control->m_clockCounter;
            }
            {
                Utils::UniqueLock lock(m_stopLock);
                if (lock.waitFor(m_stopCondition, interval, [this]() REQUIRES(m_stopLock) { return m_stop; })) return;
            }
            // An unplugged camera counts as stalled: the thread lives on until it is stopped. The
            // counter stands still meanwhile, so numbering resumes without a gap.
            if (stalled) continue;
            // The output scales the camera's pictures to the size asked for; its pixel format stays the camera's
            // unless MJPEG is asked of an MJPEG camera.
            const int width = output.width > 0 ? output.width : active ? active->width : 0;
            const int height = output.height > 0 ? output.height : active ? active->height : 0;
            const uint32_t fourcc = output.fourcc != 0 ? output.fourcc : active ? active->fourcc : 0;
            // Also catches the zero size that results when neither the output settings nor an
            // active format gives one.
            if (width < SyntheticScene::kMinWidth || height < SyntheticScene::kMinHeight) continue;
            // The scene is kept between passes so that its noise runs on. A new size starts a new
            // scene, while the picture counter continues.
            if (!scene || scene->width() != width || scene->height() != height)
                scene = std::make_unique<SyntheticScene>(width, height, m_control->mark());
            // Repeated on each pass, since a rebuilt scene starts without a face.
            scene->setFace(face);
            std::optional<uint16_t> shown;
            if (clockCounter)
                shown = uint16_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
            const auto picture = scene->Draw(counter++, shown);
            std::vector<uint8_t> bytes;
            CameraSample sample;
            sample.fourcc = fourcc;
            sample.width = width;
            sample.height = height;
            // Padding applies to the two packed formats only: 1280 pixels with 32 extra bytes give
            // rows of 2592 bytes. The MJPEG and default cases leave bytesPerRow as CameraSample
            // initialises it.
            switch (PixelFormat(fourcc)) {
                case PixelFormat::kYUYV:
                    bytes = SyntheticScene::ToYuyv(*picture, size_t(width) * 2 + padding);
                    sample.bytesPerRow = size_t(width) * 2 + padding;
                    break;
                case PixelFormat::kUYVY:
                    bytes = SyntheticScene::ToUyvy(*picture, size_t(width) * 2 + padding);
                    sample.bytesPerRow = size_t(width) * 2 + padding;
                    break;
                case PixelFormat::kNV12:
                    bytes = SyntheticScene::ToNv12(*picture);
                    sample.bytesPerRow = size_t(width);
                    break;
                case PixelFormat::kMJPG:
                    bytes = SyntheticScene::ToMjpeg(*picture);
                    break;
                default:
                    // A format the scene cannot produce still delivers data, a constant fill of
                    // two bytes per pixel.
                    bytes.assign(size_t(width) * size_t(height) * 2, 0x80);
                    break;
            }
            // The sample points into a buffer that lives for this pass only, so a handler must
            // copy whatever it keeps.
            sample.data = bytes.data();
            sample.length = bytes.size();
            handler(sample);
            // Counted after the handler returns, so a test that reads n knows that n calls have
            // finished.
            m_control->m_delivered.fetch_add(1);
        }
    }

    const CameraDescription m_camera;
    const std::shared_ptr<SyntheticCameraControl> m_control;
    // Taken before the other locks and held through the join. The delivery thread never takes it,
    // so the join cannot block on it.
    Utils::Mutex m_threadLock;  // start and stop
    std::thread m_thread GUARDED_BY(m_threadLock);
    Utils::Mutex m_stopLock;
    std::condition_variable m_stopCondition;
    bool m_stop GUARDED_BY(m_stopLock) = false;
};

std::vector<CameraDescription> SyntheticCameraSystem::cameras() {
    Utils::LockGuard lock(m_lock);
    return m_cameras;
}

std::unique_ptr<CameraDevice> SyntheticCameraSystem::open(const std::string& uniqueId) {
    Utils::LockGuard lock(m_lock);
    if (m_refuseOpen) return nullptr;
    for (const CameraDescription& camera : m_cameras)
        if (camera.uniqueId == uniqueId)
            return std::make_unique<SyntheticCameraDevice>(camera, m_controls.at(uniqueId));
    return nullptr;
}

std::shared_ptr<SyntheticCameraControl> SyntheticCameraSystem::plug(CameraDescription camera) {
    Utils::LockGuard lock(m_lock);
    // Made before the description is moved into the list, as it reads the id and formats. Plugging
    // an id again replaces its control with a fresh one; devices opened earlier stay on the old,
    // unplugged one.
    auto control = std::make_shared<SyntheticCameraControl>(camera);
    m_controls[camera.uniqueId] = control;
    m_cameras.push_back(std::move(camera));
    return control;
}

void SyntheticCameraSystem::unplug(const std::string& uniqueId) {
    Utils::LockGuard lock(m_lock);
    m_cameras.erase(std::remove_if(m_cameras.begin(), m_cameras.end(),
                                   [&](const CameraDescription& c) { return c.uniqueId == uniqueId; }),
                    m_cameras.end());
    const auto it = m_controls.find(uniqueId);
    // The control stays in the map, so a test can still read its counts after unplugging. An
    // unknown id changes nothing.
    if (it != m_controls.end()) it->second->m_unplugged = true;
}

std::shared_ptr<SyntheticCameraControl> SyntheticCameraSystem::control(const std::string& uniqueId) {
    Utils::LockGuard lock(m_lock);
    const auto it = m_controls.find(uniqueId);
    return it == m_controls.end() ? nullptr : it->second;
}

void SyntheticCameraSystem::setRefuseOpen(bool refuse) {
    Utils::LockGuard lock(m_lock);
    m_refuseOpen = refuse;
}

CameraDescription SyntheticCameraSystem::standard(const std::string& uniqueId, const std::string& name,
                                                  std::vector<uint32_t> fourccs) {
    CameraDescription camera{uniqueId, name, {}};
    // The order matters, since the first entry becomes the active format: 1280x720 at 30 fps in
    // the first fourcc given. Two fourccs make four formats.
    for (const uint32_t fourcc : fourccs)
        for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{640, 480}})
            camera.formats.push_back(CameraFormat{fourcc, w, h, {30.0, 15.0}});
    return camera;
}

}  // namespace camera::synthetic
