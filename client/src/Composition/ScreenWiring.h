#pragma once

#include <functional>
#include <memory>

namespace Application {
struct ProgramParts;
struct WiringContext;
}  // namespace Application

namespace Update {
class UpdateManager;
}

namespace Screen {
struct ScreenServices;
class IHomeScreen;
class IScreenController;
class ScreenController;

// The program's screen controller, co-brand style and home screen. Installs no process-wide hook of its own.
void wireScreen(Application::WiringContext& context);

// The screen controller as the command line and other modules reach it; null for none.
std::shared_ptr<IScreenController> screenCommands(std::shared_ptr<ScreenController> screen);

// The screen controller as the command line, the shortcuts and the start-up reach it: the parts' own when they bring
// one, the controller set's otherwise.
std::function<std::shared_ptr<IScreenController>()> programScreenCommands(const Application::ProgramParts& parts);

// The home screen of the main window over the program's account controller and platform services; the registry
// keeps it for the meeting's joins and sign-out. The screen controller owns the result.
std::shared_ptr<IHomeScreen> makeProgramHomeScreen(std::weak_ptr<ScreenController> screen);

// The screen's update services over the updater the function gives (none: no update offered, none started): an
// update is offered when the configuration's action is "update_available" or "update"; progress and failures are
// the client installer's.
void fillUpdateServices(ScreenServices& services, std::function<std::shared_ptr<Update::UpdateManager>()> updater);

}  // namespace Screen
