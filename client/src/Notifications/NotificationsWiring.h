#pragma once

namespace Application {
struct WiringContext;
}

namespace Notifications {

// The program's notifications: what they wait for, what a click on one opens, and the badge and attention requests.
// The hook is the process's notification controller's services; reset empties them.
void wireNotifications(Application::WiringContext& context);
void resetNotificationsWiring();

}  // namespace Notifications
