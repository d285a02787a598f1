/*
 * Finds the V4L2 capture nodes under the device root and describes each by name, id and readable
 * formats. Both cameras and open go through list, which opens each video node, queries it and
 * closes it again. Nothing is kept between calls, so a camera plugged in or out shows at the next
 * one. Formats, sizes and rates are asked for by rising index until the driver refuses one.
 */
#include "cvn_platform_camera/V4l2CameraSystem.h"

#include "V4l2Device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace camera {

namespace {

// Bounds on what a driver may list, so a misbehaving one cannot keep us enumerating.
constexpr uint32_t kMaxEntries = 256;

}  // namespace

// Repeats a call that a signal interrupted; any other error is left in errno for the caller, as
// the poll loop in V4l2Device needs.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

namespace {

// A camera that offers none of these is still listed, but without formats.
bool readable(uint32_t fourcc) {
    switch (PixelFormat(fourcc)) {
        case PixelFormat::kYUYV:
        case PixelFormat::kUYVY:
        case PixelFormat::kNV12:
        case PixelFormat::kMJPG:
            return true;
    }
    return false;
}

std::vector<double> frameRates(int fd, uint32_t fourcc, uint32_t width, uint32_t height) {
    std::vector<double> rates;
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        v4l2_frmivalenum ival{};
        ival.index = i;
        ival.pixel_format = fourcc;
        ival.width = width;
        ival.height = height;
        if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
        if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;  // only discrete intervals are offered
        // Skipped, as dividing by it would give no usable rate.
        if (ival.discrete.numerator == 0) continue;
        // The driver gives the time per picture, so the rate is its inverse: 1/30 s becomes 30,
        // 1001/30000 s about 29.97.
        rates.push_back(double(ival.discrete.denominator) / double(ival.discrete.numerator));
    }
    return rates;
}

}  // namespace

std::vector<CameraFormat> v4l2Formats(int fd) {
    std::vector<CameraFormat> out;
    for (uint32_t f = 0; f < kMaxEntries; ++f) {
        v4l2_fmtdesc desc{};
        desc.index = f;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
        if (!readable(desc.pixelformat)) continue;
        for (uint32_t s = 0; s < kMaxEntries; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            // Sizes given as a range end the loop, so a format with nothing but ranges adds no
            // entry.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
            CameraFormat format{desc.pixelformat, int(size.discrete.width), int(size.discrete.height),
                                frameRates(fd, desc.pixelformat, size.discrete.width, size.discrete.height)};
            // Also drops a size above 2147483647, which turns negative as an int.
            if (format.width > 0 && format.height > 0) out.push_back(std::move(format));
        }
    }
    return out;
}

namespace {

// The stable name under by-id that points at this device, if any.
std::string byId(const std::string& devRoot, const std::filesystem::path& device) {
    // With error codes nothing is thrown: a missing directory ends the loop and gives an empty
    // name.
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(devRoot) / "v4l" / "by-id";
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // Compares the files themselves, following the link, not their names.
        if (std::filesystem::equivalent(it->path(), device, e2) && !e2) return it->path().filename().string();
    }
    return {};
}

}  // namespace

V4l2CameraSystem::V4l2CameraSystem(std::string devRoot) : m_devRoot(std::move(devRoot)) {}

std::vector<CameraDescription> V4l2CameraSystem::cameras() {
    std::vector<CameraDescription> out;
    for (auto& [node, camera] : list()) out.push_back(std::move(camera));
    return out;
}

std::unique_ptr<CameraDevice> V4l2CameraSystem::open(const std::string& uniqueId) {
    // Nodes can share an id when it comes from bus_info; the first in sorted order is then opened.
    for (const auto& [node, camera] : list())
        if (camera.uniqueId == uniqueId) return openV4l2Device(node);
    return nullptr;
}

std::vector<std::pair<std::string, CameraDescription>> V4l2CameraSystem::list() {
    std::vector<std::filesystem::path> nodes;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_devRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("video", 0) == 0) nodes.push_back(it->path());
    }
    // Directory order is not defined, so sorting keeps the list steady. It goes by text: video10
    // comes before video2.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::pair<std::string, CameraDescription>> out;
    for (const auto& node : nodes) {
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability cap{};
        if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // capabilities covers the whole physical device and device_caps this node alone.
            // Without the distinction a camera's metadata node would pass for a capture node.
            const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            // Metadata nodes and output-only devices are no cameras.
            if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
                CameraDescription camera;
                camera.name.assign(reinterpret_cast<const char*>(cap.card),
                                   strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
                // The by-id name is preferred because bus_info tells where the device is attached
                // and changes with the port.
                camera.uniqueId = byId(m_devRoot, node);
                if (camera.uniqueId.empty())
                    camera.uniqueId.assign(reinterpret_cast<const char*>(cap.bus_info),
                                           strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
                camera.formats = v4l2Formats(fd);
                out.emplace_back(node.string(), std::move(camera));
            }
        }
        ::close(fd);
    }
    return out;
}

}  // namespace camera
