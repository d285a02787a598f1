#pragma once

// Holders for libudev's handles.

#include "cvn_platform_cholders/Handle.h"

#include <libudev.h>

namespace cvn::cholders {

using UdevPtr = Unique<udev, udev_unref>;
using UdevMonitorPtr = Unique<udev_monitor, udev_monitor_unref>;

}  // namespace cvn::cholders
