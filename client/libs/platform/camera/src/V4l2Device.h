#pragma once

#include "cvn_platform_camera/Camera.h"

#include <memory>
#include <string>
#include <vector>

namespace camera {

// An ioctl that is retried when a signal interrupts it.
int xioctl(int fd, unsigned long request, void* arg);
// The readable formats of an open capture device, with their sizes and discrete frame rates.
std::vector<CameraFormat> v4l2Formats(int fd);
// The capture device at that node, streaming through memory-mapped buffers read by a poll thread; null when it
// cannot be opened.
std::unique_ptr<CameraDevice> openV4l2Device(const std::string& node);

}  // namespace camera
