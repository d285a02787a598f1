#pragma once

#include "Desktop/ShortcutsController.h"
#include "Desktop/SystemSessionController.h"
#include "Platform/linux/PlatformLinux.h"

#include <string>
#include <vector>

namespace Utils {
class Version;
}

namespace Application {
struct ProgramParts;
struct WaitingMember;
struct WiringContext;

// The program's platform parts: the platform object and its message loop, the main loop's log lines, the devices
// monitor, the hot keys, the system session, the application delegate and the desktop's permissions. The hooks are
// the platform object's quit, menu and share-window links, the main loop's log sink, the delegate's services and the
// permissions' services; reset puts back the defaults: nothing quits, lines to standard error, every permission
// missing.
void wirePlatform(WiringContext& context);
void resetPlatformWiring();

// The environments the program's hot keys and system session are made with, and the members the system session's
// environment leaves empty.
Shortcuts::ShortcutsController::Environment programShortcutsEnvironment(const ProgramParts& parts);
Controllers::SystemSessionController::Environment programSystemSessionEnvironment(const ProgramParts& parts);
const std::vector<WaitingMember>& systemSessionWaiting();

// A version as the platform reports it to the services: "major.minor.build".
std::string platformVersionText(const Utils::Version& v);

// The main window's top-level window, from the view its page reported to the windows registry; null while it has
// none.
void* mainWindow();

// What the share windows' stacking depends on, read from the current conference and the video controller.
Platform::Backend::ShareWindowsState programShareWindowsState();

}  // namespace Application
