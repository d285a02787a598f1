/*
 * Streams pictures from one V4L2 node to a sample handler through buffers shared with the driver.
 * startStream sets the format, maps and queues the buffers and starts the poll thread, which takes
 * a filled buffer, calls the handler and queues the buffer again. stopStream wakes that thread
 * through an eventfd, joins it and only then frees the buffers. The control methods hold m_lock
 * even while joining, so the poll thread works without it and a handler must not call back into
 * the device.
 */
#include "V4l2Device.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <thread>

namespace camera {

namespace {

constexpr uint32_t kBufferCount = 4;
// How long the poll thread waits for a picture before it looks again whether it is to end.
constexpr int kPollMs = 200;

class V4l2Device final : public CameraDevice {
public:
    // Takes over both descriptors; the destructor closes them after the poll thread that uses them
    // has ended.
    V4l2Device(int fd, int wakeFd) : m_fd(fd), m_wakeFd(wakeFd) {}
    ~V4l2Device() override {
        stopRunning();
        ::close(m_wakeFd);
        ::close(m_fd);
    }

    std::vector<CameraFormat> formats() override {
        Utils::LockGuard lock(m_lock);
        return v4l2Formats(m_fd);
    }

    // Asks the driver instead of answering from m_output, so the capture watchdog can notice a
    // size that changed by itself. The rate list holds one entry, or none if the driver reports no
    // rate.
    std::optional<CameraFormat> activeFormat() override {
        Utils::LockGuard lock(m_lock);
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_G_FMT, &fmt) != 0) return std::nullopt;
        CameraFormat format{fmt.fmt.pix.pixelformat, int(fmt.fmt.pix.width), int(fmt.fmt.pix.height), {}};
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator != 0)
            format.frameRates.push_back(double(parm.parm.capture.timeperframe.denominator) /
                                        double(parm.parm.capture.timeperframe.numerator));
        return format;
    }

    bool setActiveFormat(const CameraFormat& format, double frameRate) override {
        Utils::LockGuard lock(m_lock);
        // V4L2 takes no new format while it streams: the stream is restarted around the change.
        const bool wasRunning = m_running;
        if (wasRunning) stopStream();
        // Stored before it is applied, because startStream applies m_output once more.
        m_output = OutputSettings{format.fourcc, format.width, format.height};
        bool ok = applyFormat();
        if (ok && frameRate > 0) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            parm.parm.capture.timeperframe.numerator = 1000;
            // The interval is written in thousandths to keep fractions: 29.97 pictures a second
            // becomes 1000/29970.
            parm.parm.capture.timeperframe.denominator = uint32_t(std::lround(frameRate * 1000));
            ok = xioctl(m_fd, VIDIOC_S_PARM, &parm) == 0;
        }
        // Tried even when the change failed; the answer tells only whether format and rate were
        // accepted.
        if (wasRunning) startStream();
        return ok;
    }

    void setOutput(const OutputSettings& settings) override {
        Utils::LockGuard lock(m_lock);
        // Without a running stream this is only remembered, and the next startRunning uses it.
        m_output = settings;
        if (m_running) {
            stopStream();
            startStream();
        }
    }

    bool startRunning(SampleHandler handler) override {
        Utils::LockGuard lock(m_lock);
        // A second start keeps the first handler and drops the new one.
        if (m_running) return true;
        m_handler = std::move(handler);
        return startStream();
    }

    void stopRunning() override {
        Utils::LockGuard lock(m_lock);
        if (m_running) stopStream();
    }

private:
    struct Mapped {
        // MAP_FAILED marks a buffer not mapped yet, which lets startStream handle a failed query
        // and a failed mapping alike.
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    bool applyFormat() REQUIRES(m_lock) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.pixelformat = m_output.fourcc;
        fmt.fmt.pix.width = uint32_t(m_output.width);
        fmt.fmt.pix.height = uint32_t(m_output.height);
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0) return false;
        // The driver answers with what it will deliver: its nearest size, its row length.
        m_stream = fmt.fmt.pix;
        return true;
    }

    bool startStream() REQUIRES(m_lock) {
        if (!applyFormat()) return false;
        v4l2_requestbuffers req{};
        req.count = kBufferCount;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
        // req.count now holds what the driver granted, which may differ from the number asked for.
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            Mapped mapped;
            if (xioctl(m_fd, VIDIOC_QUERYBUF, &buf) == 0) {
                mapped.length = buf.length;
                mapped.start = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
            }
            if (mapped.start == MAP_FAILED || xioctl(m_fd, VIDIOC_QBUF, &buf) != 0) {
                // This buffer is not in m_buffers yet, so releaseBuffers would miss it.
                if (mapped.start != MAP_FAILED) ::munmap(mapped.start, mapped.length);
                releaseBuffers();
                return false;
            }
            // Added in index order: pollLoop finds the memory of a filled buffer by the driver's
            // index.
            m_buffers.push_back(mapped);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
            releaseBuffers();
            return false;
        }
        // The poll loop never reads the eventfd, so the last stop left its count there. Unless it
        // is read away, the new thread would end at once.
        uint64_t drain;
        while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
        }
        m_running = true;
        // The thread gets its own copies of format and handler, since it does not take m_lock.
        m_poll = std::thread([this, stream = m_stream, handler = m_handler] { pollLoop(stream, handler); });
        return true;
    }

    void stopStream() REQUIRES(m_lock) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(m_wakeFd, &one, sizeof one);
        // The thread may have ended on its own after an error. It is still joinable and m_running
        // is still true, so the cleanup happens here in that case too.
        if (m_poll.joinable()) m_poll.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        releaseBuffers();
        m_running = false;
    }

    void releaseBuffers() REQUIRES(m_lock) {
        for (const Mapped& mapped : m_buffers) ::munmap(mapped.start, mapped.length);
        m_buffers.clear();
        // A count of 0 frees the driver's buffers. While they exist the driver may refuse a new
        // format as busy, so this comes after unmapping and before the next applyFormat.
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        xioctl(m_fd, VIDIOC_REQBUFS, &req);
    }

    // The buffers are mapped until this ends: stopStream joins it before unmapping.
    void pollLoop(v4l2_pix_format stream, const SampleHandler& handler) NO_THREAD_SAFETY_ANALYSIS {
        for (;;) {
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            const int n = ::poll(fds, 2, kPollMs);
            if (n < 0 && errno != EINTR) return;
            // Looked at before the picture, so a stop does not wait for one more hand-over.
            if (fds[1].revents != 0) return;
            // POLLERR goes on to the dequeue below, whose errno tells whether the stream is
            // broken.
            if (n <= 0 || (fds[0].revents & (POLLIN | POLLERR)) == 0) continue;
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(m_fd, VIDIOC_DQBUF, &buf) != 0) {
                if (errno == EAGAIN) continue;
                return;  // unplugged, or the stream broke: the watchdog restarts it
            }
            // A damaged or oversized picture is not handed over, but its buffer is still queued
            // again below; otherwise the driver would run out of buffers.
            if (buf.index < m_buffers.size() && (buf.flags & V4L2_BUF_FLAG_ERROR) == 0 &&
                buf.bytesused <= m_buffers[buf.index].length && handler) {
                CameraSample sample;
                sample.fourcc = stream.pixelformat;
                sample.width = int(stream.width);
                sample.height = int(stream.height);
                sample.data = static_cast<const uint8_t*>(m_buffers[buf.index].start);
                sample.length = buf.bytesused;
                // Compressed pictures have no rows; 0 keeps onSample from packing them.
                sample.bytesPerRow = stream.pixelformat == V4L2_PIX_FMT_MJPEG ? 0 : stream.bytesperline;
                // The data is valid only during this call, as the driver may refill the buffer
                // once it is queued again.
                handler(sample);
            }
            if (xioctl(m_fd, VIDIOC_QBUF, &buf) != 0) return;
        }
    }

    const int m_fd;
    const int m_wakeFd;
    Utils::Mutex m_lock;
    OutputSettings m_output GUARDED_BY(m_lock);
    v4l2_pix_format m_stream GUARDED_BY(m_lock){};
    bool m_running GUARDED_BY(m_lock) = false;
    SampleHandler m_handler GUARDED_BY(m_lock);
    // Filled before the poll thread starts and emptied after it is joined, so that thread may read
    // it without the lock.
    std::vector<Mapped> m_buffers GUARDED_BY(m_lock);
    std::thread m_poll GUARDED_BY(m_lock);
};

}  // namespace

std::unique_ptr<CameraDevice> openV4l2Device(const std::string& node) {
    // O_NONBLOCK makes a dequeue without a picture fail with EAGAIN instead of blocking, so the
    // poll loop can still be woken.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Non-blocking as well, so that reading it empty in startStream comes to an end.
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<V4l2Device>(fd, wakeFd);
}

}  // namespace camera
