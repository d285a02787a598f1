#pragma once

namespace Application {
struct WiringContext;
}

namespace Controllers {

// The program's analytics controller, when the parts name the event service, and the application's waits for it.
// Installs no process-wide hook.
void wireAnalytics(Application::WiringContext& context);

}  // namespace Controllers
