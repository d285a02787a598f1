#pragma once

namespace Application {
struct WiringContext;
}

namespace CheckConnection {

// The program's connection check over the application's updater, the one the platform's wiring gives the controller
// set. Installs no process-wide hook: the updater is registered weakly and goes with its last holder.
void wireCheckConnection(Application::WiringContext& context);

}  // namespace CheckConnection
