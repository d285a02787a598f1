#pragma once

namespace Application {
struct WiringContext;
}

namespace Controllers {

// The program's windows registry and the pages' window behaviours, which report to it. The hook is the
// behaviours' services; reset empties them (the kit keeps the registered factories).
void wireUIWindows(Application::WiringContext& context);
void resetUIWindowsWiring();

}  // namespace Controllers
