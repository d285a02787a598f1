#pragma once

namespace Application {
struct WiringContext;

// The program's tray in the desktop's notification area, made when the application asks for it; the platform
// object's unread count and attention requests reach it while it lives. The hook is the platform object's tray
// link; reset takes it out.
void wireTray(WiringContext& context);
void resetTrayWiring();

}  // namespace Application
