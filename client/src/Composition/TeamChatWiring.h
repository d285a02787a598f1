#pragma once

#include "TeamchatController/TeamChatController.h"

#include <functional>
#include <memory>
namespace Application {
struct WiringContext;
}  // namespace Application
namespace Meeting {
class IMeetingController;
}

namespace Controllers {

// The program's team chat: made and initialised with the controller set over the account, the live preferences,
// the meeting controller and the user-interface host; started after the main window shows, stopped with the
// other controllers and cleaned up with the set. Reset drops one still held.
void wireTeamChat(Application::WiringContext& context);
void resetTeamChatWiring();

// The controller's environment over the program's services; meeting answers the program's meeting controller.
TeamChatController::Environment programTeamChatEnvironment(
    std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting);

}  // namespace Controllers
