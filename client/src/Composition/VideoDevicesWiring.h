#pragma once

#include "Video/Devices/VideoDevicesController.h"

namespace Application {
struct WiringContext;
}  // namespace Application

namespace Video {

// The program's cameras: the controller made when the application starts its devices and released when it stops
// them, the process's for its getter meanwhile, and the camera previews' background over the controller set's
// background choice. The hooks are that getter and the previews' background; reset clears both.
void wireVideoDevices(Application::WiringContext& context);
void resetVideoDevicesWiring();

// The environment the program's cameras are made with.
VideoDevicesController::Environment programVideoDevicesEnvironment();

}  // namespace Video
