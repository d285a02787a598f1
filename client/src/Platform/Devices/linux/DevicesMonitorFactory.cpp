/*
 * Builds the Linux monitor, not started, with callbacks that ask RURevodore for the session and
 * screen capture at each refresh, so neither is fixed at creation.
 */
#include "Platform/Devices/DevicesMonitor.h"

#include "Platform/Devices/linux/DevicesMonitorLinux.h"
#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/capture/ScreenCapture.h"

namespace Devices {

std::shared_ptr<DevicesMonitor> createDevicesMonitor() {
    DevicesMonitorLinux::Options options;
    options.session = [] { return RURevodore::instance().session(); };
    options.screenCapture = [] { return RURevodore::instance().screenCapture(); };
    return std::make_shared<DevicesMonitorLinux>(std::move(options));
}

}  // namespace Devices
