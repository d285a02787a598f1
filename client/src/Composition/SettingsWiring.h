#pragma once

#include "Settings/SettingsController.h"

#include <functional>
#include <memory>

namespace Application {
struct WiringContext;
}
namespace Meeting {
class IMeetingController;
}

namespace Settings {

// The program's settings controller, made with the controller set over the account, the meeting, the preferences,
// the home screen and the desktop notifications. Installs no process-wide hook.
void wireSettings(Application::WiringContext& context);

// The services the program's settings controller is made with, over the parts' meeting.
Services programSettingsServices(std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting);

}  // namespace Settings
