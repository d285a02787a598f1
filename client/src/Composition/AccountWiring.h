#pragma once

#include "Account/AccountController.h"

namespace Application {
struct WiringContext;
}  // namespace Application

namespace Controllers {
// The program's account controller, started and stopped with the application, and the account module's hooks: the
// browser that opens single sign-on pages with the build's client id, and the conference whose security code the
// subscription queries read, and the account's web address the start errors link to. The controller is made here and
// handed to the account slot by the root.
void wireAccount(Application::WiringContext& context);
// Back to no browser, no client id, no conference and no web address.
void resetAccountWiring();

// The environment the program's account controller is made with.
AccountController::Environment programAccountEnvironment();

}  // namespace Controllers
