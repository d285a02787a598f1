#pragma once

namespace Application {
struct WiringContext;
}

namespace CMD {

// What the program's command line reaches: the windows, the screen, the account, the meeting, the co-brand
// style, the translations, the preferences and the kit's settings. Installs no process-wide hook.
void wireCMD(Application::WiringContext& context);

}  // namespace CMD
