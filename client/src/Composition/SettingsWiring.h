#pragma once

namespace Application {
struct WiringContext;
}

namespace Settings {

// The program's settings controller, made with the controller set over the account, the meeting, the preferences,
// the home screen and the desktop notifications. Installs no process-wide hook.
void wireSettings(Application::WiringContext& context);

}  // namespace Settings
