#pragma once

namespace Application {
struct WiringContext;
}

namespace Phone {

class IPhoneController;

// The program's softphone: made with the controller set over the account, the live preferences, the meeting's
// state, the screen and the updater's web configuration; started with the user-interface host as its notification
// sink and stopped by the start-up. Reset stops one still running.
void wirePhone(Application::WiringContext& context);
void resetPhoneWiring();

// The program's phone controller while the controller set holds it; null otherwise. Main thread only.
IPhoneController* programPhone();

}  // namespace Phone
