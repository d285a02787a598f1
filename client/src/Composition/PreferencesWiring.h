#pragma once

namespace Application {
struct WiringContext;
}

namespace Controllers {

// The program's preferences over the platform's defaults and secret store. The controller set's set-up registers
// the store as the process's preferences controller; compose installs no hook here.
void wirePreferences(Application::WiringContext& context);

}  // namespace Controllers
