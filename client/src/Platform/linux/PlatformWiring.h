#pragma once

namespace Application {
struct WiringContext;

// The program's platform parts: the platform object and its message loop, the main loop's log lines, the devices
// monitor, the hot keys, the system session, the tray and the desktop's permissions. The hooks are the platform
// object's quit and tray links, the main loop's log sink and the permissions' services; reset puts back the
// defaults: nothing quits, no tray, lines to standard error, every permission missing.
void wirePlatform(WiringContext& context);
void resetPlatformWiring();

}  // namespace Application
