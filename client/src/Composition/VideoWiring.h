#pragma once

#include "Video/Addon/VideoAddonController.h"
#include "Video/Addon/VirtualBackgroundController.h"

namespace Application {
struct WiringContext;
}  // namespace Application

namespace Video {

// The program's video effects: the add-on controller, whose reports come from the meeting SDK's video
// notifications on the main thread, and the background choice over it, with the installer of the add-on stand-in
// that the build carries. The hook is the listener on those notifications; reset takes it out.
void wireVideo(Application::WiringContext& context);
void resetVideoWiring();

// The services the program's controllers are made with; they read the application object when called.
VideoAddonServices programVideoAddonServices();
VirtualBackgroundServices programVirtualBackgroundServices(std::shared_ptr<IVideoAddonController> addon);

// The web configuration's add-on entry the program offers while the update manager installs no add-ons.
inline constexpr const char* kStandInAddonId = "video_effects";

}  // namespace Video
