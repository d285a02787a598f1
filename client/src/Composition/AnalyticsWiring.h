#pragma once

#include "Analytics/AnalyticsController.h"

#include <vector>

namespace Application {
struct WaitingMember;
struct WiringContext;
}  // namespace Application

namespace Controllers {

// The program's analytics controller, when the parts name the event service, and the application's waits for it.
// Installs no process-wide hook.
void wireAnalytics(Application::WiringContext& context);

// The environment the program's analytics controller is made with, and the members it leaves empty.
AnalyticsController::Environment programAnalyticsEnvironment();
const std::vector<Application::WaitingMember>& analyticsWaiting();

}  // namespace Controllers
