#pragma once

#include "Desktop/Tray/MenuProvider.h"
#include "Desktop/Tray/Tray.h"
#include "Desktop/linux/TrayIconLinux.h"

namespace Application {
struct ProgramParts;
struct WiringContext;

// The program's tray in the desktop's notification area, made when the application asks for it; the platform
// object's unread count and attention requests reach it while it lives. The hook is the platform object's tray
// link; reset takes it out.
void wireTray(WiringContext& context);
void resetTrayWiring();

// What the program's tray is made with: its menus' neighbours, what it reads of the meeting, and the desktop's side.
Screen::MenuServices programMenuServices(const ProgramParts& parts);
Screen::TrayServices programTrayServices(const ProgramParts& parts);
TrayLinuxServices programTrayLinuxServices();

}  // namespace Application
