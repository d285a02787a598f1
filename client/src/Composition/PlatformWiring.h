#pragma once

#include "Desktop/ShortcutsController.h"
#include "Desktop/SystemSessionController.h"
#include "Platform/linux/PlatformLinux.h"
#include "Streams/impl/StreamsController.h"

#include <vector>

namespace Application {
struct ProgramParts;
struct WaitingMember;
struct WiringContext;

// The program's platform parts: the platform object and its message loop, the main loop's log lines, the devices
// monitor, the hot keys, the system session, the tray and the desktop's permissions. The hooks are the platform
// object's quit and tray links, the main loop's log sink and the permissions' services; reset puts back the
// defaults: nothing quits, no tray, lines to standard error, every permission missing.
void wirePlatform(WiringContext& context);
void resetPlatformWiring();

// The environments the program's hot keys and system session are made with, and the members the system session's
// environment leaves empty.
Shortcuts::ShortcutsController::Environment programShortcutsEnvironment(const ProgramParts& parts);
Controllers::SystemSessionController::Environment programSystemSessionEnvironment(const ProgramParts& parts);
const std::vector<WaitingMember>& systemSessionWaiting();

// The environment the program's render streams are made with.
Streams::StreamsController::Environment programStreamsEnvironment();

// What the share windows' stacking depends on, read from the current conference and the video controller.
Platform::Backend::ShareWindowsState programShareWindowsState();

}  // namespace Application
