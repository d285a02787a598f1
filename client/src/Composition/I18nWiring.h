#pragma once

namespace Application {
struct WiringContext;
}

namespace I18n {

// The program's translations over the live preferences, the desktop's language and the pages' resources. Installs
// no process-wide hook.
void wireI18n(Application::WiringContext& context);

}  // namespace I18n
