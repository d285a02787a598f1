/*
 * Drives one camera through start, stop and watchdog restarts and passes its pictures to the
 * owner. A start or stop waits for the change before it, raises m_captureChanging and posts the
 * real work to the control queue, which lowers the flag when done. Pictures arrive in onSample,
 * which packs their rows and hands them over under m_lock while capturing is enabled. A repeating
 * tick on the control queue looks for missing pictures or a changed size and posts a restart to
 * the sample queue, because waiting for a change on the control queue would block the thread that
 * has to finish it.
 */
#include "RTCVideoCaptureLinux.h"

#include "cvn_platform_camera/DeviceInfoLinux.h"

#include "cvn_platform_mediakit/Log.h"

#include <algorithm>
#include <cstring>

namespace camera {

namespace {

// More pixels than this after a watchdog restart are asked for at 1920x1080.
constexpr int32_t kMaxRestartPixels = 1920 * 1080;

// Answers 0 for a type without an entry here; the start then falls back to YUYV.
uint32_t fourccOf(mediakit::VideoType type) {
    switch (type) {
        case mediakit::VideoType::kYUY2:
            return uint32_t(PixelFormat::kYUYV);
        case mediakit::VideoType::kUYVY:
            return uint32_t(PixelFormat::kUYVY);
        case mediakit::VideoType::kNV12:
            return uint32_t(PixelFormat::kNV12);
        case mediakit::VideoType::kMJPEG:
            return uint32_t(PixelFormat::kMJPG);
        default:
            return 0;
    }
}

}  // namespace

// No camera is opened yet: m_device stays null, and start and stop answer false until a device has
// been set.
RTCVideoCaptureLinux::RTCVideoCaptureLinux(mediakit::VideoCaptureExternal* owner, std::shared_ptr<CameraSystem> system,
                                           std::chrono::milliseconds watchdogPeriod)
    : m_owner(owner),
      m_system(std::move(system)),
      m_watchdogPeriod(watchdogPeriod),
      m_control(std::make_unique<TaskQueue>("cvn-cam-control")),
      m_sampleQueue(std::make_unique<TaskQueue>("cvn-cam-samples")) {}

RTCVideoCaptureLinux::~RTCVideoCaptureLinux() {
    {
        Utils::LockGuard lock(m_capturedLock);
        // The tick checks this flag and posts to m_sampleQueue under the same lock, so once it is
        // set no tick touches that queue while it is being reset.
        m_closing = true;
    }
    // A watchdog restart under way finishes with the control queue's help; what is still queued is dropped. Only
    // then can nothing turn delivery on again.
    m_sampleQueue.reset();
    enableCapturing(false);
    waitForCaptureChangeToFinish();
    // Joined before the last stopRunning, so that no start task can turn the stream on again and
    // no tick still uses m_device.
    m_control.reset();
    if (m_device) m_device->stopRunning();
}

bool RTCVideoCaptureLinux::setCaptureDeviceByUniqueId(const std::string& uniqueId) {
    waitForCaptureChangeToFinish();
    return changeCaptureInputByUniqueId(uniqueId);
}

// The old camera is let go before the new one is looked up, so each false answer leaves m_device
// null.
bool RTCVideoCaptureLinux::changeCaptureInputByUniqueId(const std::string& uniqueId) {
    waitForCaptureChangeToFinish();
    if (m_device) {
        m_device->stopRunning();
        m_device.reset();
    }
    const auto cameras = m_system->cameras();
    if (cameras.empty()) return false;
    // A camera the system does not list is no error to report: there is nothing to open.
    const bool listed = std::any_of(cameras.begin(), cameras.end(),
                                    [&](const CameraDescription& camera) { return camera.uniqueId == uniqueId; });
    if (!listed) return false;
    m_device = m_system->open(uniqueId);
    if (!m_device) {
        mediakit::LogMessage::Log(mediakit::LS_ERROR,
                                  std::string("-[RTCVideoCaptureLinux changeCaptureInputByUniqueId:]") +
                                      ": deviceInputWithDevice error:" + std::strerror(errno));
        return false;
    }
    return true;
}

// onSample holds this lock while it calls the owner. Turning delivery off therefore returns only
// after a hand-over under way has ended, and no other follows until delivery is enabled again.
void RTCVideoCaptureLinux::enableCapturing(bool enable) {
    Utils::LockGuard lock(m_lock);
    m_capturingEnabled = enable;
}

// Must not be called on the control queue: the tasks that clear the flag run there, and the wait
// would never end.
void RTCVideoCaptureLinux::waitForCaptureChangeToFinish() {
    Utils::UniqueLock lock(m_captureChangingLock);
    lock.wait(m_captureChangingCondition, [this]() REQUIRES(m_captureChangingLock) { return !m_captureChanging; });
}

// Both background tasks must end with this call, or the next start, stop or device change and the
// destructor wait forever.
void RTCVideoCaptureLinux::signalCaptureChangeEnd() {
    {
        Utils::LockGuard lock(m_captureChangingLock);
        m_captureChanging = false;
    }
    m_captureChangingCondition.notify_all();
}

bool RTCVideoCaptureLinux::startCaptureWithCapability(const mediakit::VideoCaptureCapability& capability) {
    waitForCaptureChangeToFinish();
    if (!m_device) return false;
    {
        Utils::LockGuard lock(m_capabilityLock);
        // Kept beyond this start: the watchdog reads it again to restart with the same request.
        m_capability = capability;
    }
    {
        Utils::LockGuard lock(m_captureChangingLock);
        // Raised before the task is posted; the other way round the task could clear it first and
        // leave it set for good.
        m_captureChanging = true;
    }
    enableCapturing(true);
    m_control->post([this] { startCaptureInBackground(); });
    return true;
}

void RTCVideoCaptureLinux::startCaptureInBackground() {
    CameraDevice& device = *m_device;
    mediakit::VideoCaptureCapability capability;
    {
        Utils::LockGuard lock(m_capabilityLock);
        capability = m_capability;
    }
    bool restart;
    bool formatChanged;
    {
        Utils::LockGuard lock(m_capturedLock);
        // Both flags were left by onCapturedStallCheck and are cleared further down, once this
        // start has used them.
        restart = m_capturedStall || m_capturedFormatChanged;
        formatChanged = m_capturedFormatChanged;
    }
    m_activeCapability = capability;
    m_capturedCapability = capability;
    const std::optional<CameraFormat> active = device.activeFormat();
    if (restart && active) {
        // The watchdog compares the camera's size with this one. Taking over the current size
        // makes a changed size the new normal.
        m_activeCapability.width = active->width;
        m_activeCapability.height = active->height;
        // The product is taken in 64 bits: a driver's sizes are not to be trusted to fit.
        const bool tooLarge = int64_t(active->width) * int64_t(active->height) > kMaxRestartPixels;
        // 3840x2160 is 8294400 pixels, over the limit of 2073600, and becomes 1920x1080. 1080x1920
        // is exactly at the limit and is kept.
        m_capturedCapability.width = tooLarge ? 1920 : active->width;
        m_capturedCapability.height = tooLarge ? 1080 : active->height;
    }

    // The camera's own format of the asked size and type with exactly the asked rate, on a normal start only.
    std::optional<CameraFormat> chosen;
    double chosenRate = 0;
    if (!restart) {
        for (const CameraFormat& format : device.formats()) {
            const mediakit::VideoType type = classifyPixelFormat(format.fourcc);
            // Without this a request of unknown type would match a format that cannot be
            // classified.
            if (type == mediakit::VideoType::kUnknown) continue;
            if (format.width != m_capturedCapability.width || format.height != m_capturedCapability.height ||
                type != m_capturedCapability.videoType)
                continue;
            // Rates are cut to whole numbers before comparing: 30000/1001, about 29.97, counts as
            // 29.
            for (const double rate : format.frameRates)
                if (int32_t(rate) == capability.maxFPS) {
                    chosen = format;
                    chosenRate = rate;
                    break;
                }
            if (chosen) break;
        }
    }
    // Without a chosen format the camera keeps its pixel format and only the size is asked for.
    uint32_t pixelFormat = chosen ? chosen->fourcc : active ? active->fourcc : 0;
    // With no chosen format and no current one to keep, the asked type decides.
    if (pixelFormat == 0) pixelFormat = fourccOf(capability.videoType);
    if (pixelFormat == 0) pixelFormat = uint32_t(PixelFormat::kYUYV);
    // Comes before startRunning, which builds its stream from these settings. On a running stream
    // V4l2Device restarts the stream itself, so a format change needs no startRunning.
    device.setOutput(OutputSettings{pixelFormat, m_capturedCapability.width, m_capturedCapability.height});
    // After a format change the session keeps running and only the output changes.
    if (!formatChanged) device.startRunning([this](const CameraSample& sample) { onSample(sample); });
    const bool configured = chosen && device.setActiveFormat(*chosen, chosenRate);
    {
        Utils::LockGuard lock(m_capturedLock);
        // The watchdog counts missing pictures only while this is true. It starts true when the
        // chosen format could not be set; otherwise the first picture sets it, so a camera slow to
        // start is not taken for a stalled one.
        m_capturedFirstFrame = chosen && !configured;
        m_capturedSinceLastStallCheck = false;
        m_capturedFailedCount = 0;
        m_capturedStall = false;
        m_capturedFormatChanged = false;
        m_outputType = classifyPixelFormat(pixelFormat);
        m_capturedStallTimer =
            m_control->repeat(m_watchdogPeriod, [this](uint64_t timer) { onCapturedStallCheck(timer); });
    }
    signalCaptureChangeEnd();
}

bool RTCVideoCaptureLinux::stopCapture() {
    waitForCaptureChangeToFinish();
    // Done on the caller's thread, so the owner gets no more pictures once this call returns, even
    // while the stream is still being stopped.
    enableCapturing(false);
    if (!m_device) return false;
    {
        Utils::LockGuard lock(m_captureChangingLock);
        m_captureChanging = true;
    }
    m_control->post([this] { stopCaptureInBackground(); });
    return true;
}

void RTCVideoCaptureLinux::stopCaptureInBackground() {
    // Called without m_capturedLock: stopping joins the poll thread, which may be waiting for that
    // lock in onSample.
    m_device->stopRunning();
    {
        Utils::LockGuard lock(m_capturedLock);
        if (m_capturedStallTimer != 0) m_control->cancel(m_capturedStallTimer);
        m_capturedStallTimer = 0;
    }
    signalCaptureChangeEnd();
}

mediakit::VideoType RTCVideoCaptureLinux::outputType() {
    Utils::LockGuard lock(m_capturedLock);
    return m_outputType;
}

// Runs on the device's poll thread. The watchdog flags are set first, so a picture that is not
// handed over still counts as a sign of life.
void RTCVideoCaptureLinux::onSample(const CameraSample& sample) {
    {
        Utils::LockGuard lock(m_capturedLock);
        m_capturedFirstFrame = true;
        m_capturedSinceLastStallCheck = true;
    }
    const mediakit::VideoType type = classifyPixelFormat(sample.fourcc);
    const uint8_t* data = sample.data;
    size_t length = sample.length;
    // Rows are handed over without their padding: the conversion reads tightly packed pictures.
    if (type != mediakit::VideoType::kMJPEG && data != nullptr && sample.width > 0 && sample.height > 0) {
        const size_t w = size_t(sample.width);
        const size_t h = size_t(sample.height);
        // Stays 0 for types whose row length is not known here; they are passed on as they came.
        size_t rowBytes = 0;
        size_t rows = h;
        if (type == mediakit::VideoType::kNV12) {
            rowBytes = w + (w & 1);  // the interleaved chroma rows are as long as the luma row, rounded up
            // A 641x481 picture has rows of 642 bytes, 481 of luma and 241 of chroma, 722 in all.
            rows = h + (h + 1) / 2;
        } else if (type == mediakit::VideoType::kYUY2 || type == mediakit::VideoType::kUYVY) {
            rowBytes = 2 * w;
        }
        // 1280x720 YUYV with rows of 2688 bytes is packed to 2560 per row, provided the sample
        // holds all 2688 * 720 = 1935360 bytes.
        if (rowBytes != 0 && sample.bytesPerRow > rowBytes && sample.bytesPerRow * rows <= sample.length) {
            m_tight.resize(rowBytes * rows);
            for (size_t r = 0; r < rows; ++r)
                std::memcpy(m_tight.data() + r * rowBytes, data + r * sample.bytesPerRow, rowBytes);
            data = m_tight.data();
            length = m_tight.size();
        }
    }
    if (data == nullptr || length == 0) return;
    mediakit::VideoCaptureCapability capability;
    // Size and type describe the picture delivered, since the driver may choose another size than
    // asked; only the rate is the requested one.
    capability.width = sample.width;
    capability.height = sample.height;
    {
        Utils::LockGuard lock(m_capabilityLock);
        capability.maxFPS = m_capability.maxFPS;
    }
    capability.videoType = type;
    Utils::LockGuard lock(m_lock);
    if (m_capturingEnabled) m_owner->IncomingFrame(const_cast<uint8_t*>(data), length, capability, 0);
}

void RTCVideoCaptureLinux::onCapturedStallCheck(uint64_t timer) {
    // Asked before m_capturedLock is taken. The device's lock can be held by a stop that is
    // joining the poll thread, and that thread may need m_capturedLock to finish.
    const std::optional<CameraFormat> active = m_device->activeFormat();
    Utils::LockGuard lock(m_capturedLock);
    if (m_closing) return;
    {
        if (timer == m_capturedStallTimer) {
            if (active && (active->width != m_activeCapability.width || active->height != m_activeCapability.height)) {
                m_control->cancel(m_capturedStallTimer);
                m_capturedStallTimer = 0;
                m_capturedFormatChanged = true;
            }
            if (m_capturedFirstFrame && !m_capturedFormatChanged) {
                // The count is tested before it is raised: four empty ticks in a row see 0, 1, 2
                // and 3, and the fifth sees 4 and declares a stall. One picture in between starts
                // the count again.
                if (m_capturedSinceLastStallCheck) {
                    m_capturedFailedCount = 0;
                    m_capturedSinceLastStallCheck = false;
                } else if (m_capturedFailedCount++ >= 4) {
                    m_control->cancel(m_capturedStallTimer);
                    m_capturedStallTimer = 0;
                    m_capturedStall = true;
                }
            }
        }
    }
    // Queued under the lock, so that the sample queue still exists.
    if (m_capturedFormatChanged) {
        // No stop comes first: the start finds m_capturedFormatChanged still set and replaces only
        // the output.
        m_sampleQueue->post([this] {
            mediakit::VideoCaptureCapability capability;
            {
                Utils::LockGuard lock(m_capabilityLock);
                capability = m_capability;
            }
            startCaptureWithCapability(capability);
        });
    } else if (m_capturedStall) {
        m_sampleQueue->post([this] {
            // Turns delivery off and queues the stop; the start below waits for that to finish and
            // turns delivery on again.
            stopCapture();
            mediakit::VideoCaptureCapability capability;
            {
                Utils::LockGuard lock(m_capabilityLock);
                capability = m_capability;
            }
            startCaptureWithCapability(capability);
        });
    }
}

}  // namespace camera
