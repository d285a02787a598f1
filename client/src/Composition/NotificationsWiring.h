#pragma once

#include "Notifications/AttentionController.h"

#include <memory>

namespace Application {
struct ProgramParts;
struct WiringContext;
}  // namespace Application

namespace Notifications {

// The program's notifications: what they wait for, what a click on one opens, and the badge and attention requests.
// The hook is the process's notification controller's services; reset empties them.
void wireNotifications(Application::WiringContext& context);
void resetNotificationsWiring();

class ClickActions;
// What a click on a notification opens, through the parts' screen and meeting controllers and the program's team
// chat.
std::shared_ptr<ClickActions> programClickActions(const Application::ProgramParts& parts);

// What the program's badge and attention controller is made with, over the parts' meeting controller.
AttentionController::AttentionController::Inputs programAttentionInputs(const Application::ProgramParts& parts);

}  // namespace Notifications
