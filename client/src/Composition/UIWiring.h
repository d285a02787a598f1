#pragma once

namespace Application {
struct WiringContext;
}

namespace Controllers {

// The program's UI host over the kit, and the proxy the pages' own requests go through. Installs no process-wide
// hook: the proxy is the application's to set at start-up.
void wireUI(Application::WiringContext& context);

}  // namespace Controllers
