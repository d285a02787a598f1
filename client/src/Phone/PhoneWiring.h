#pragma once

#include <memory>

namespace Application {
struct WiringContext;
}

namespace Phone {

class IPhoneController;
class PhoneScreenController;

// The program's softphone: made with the controller set over the account, the live preferences, the meeting's
// state, the screen and the updater's web configuration; started with the user-interface host as its notification
// sink and stopped by the start-up. Reset stops one still running.
void wirePhone(Application::WiringContext& context);
void resetPhoneWiring();

// The program's phone controller while the controller set holds it; null otherwise. Main thread only.
IPhoneController* programPhone();
// The phone screen's controller while the phone runs; null otherwise. Main thread only.
std::shared_ptr<PhoneScreenController> programPhoneScreen();

}  // namespace Phone
