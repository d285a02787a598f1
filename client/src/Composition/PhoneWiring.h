#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Application {
struct WiringContext;
}
namespace Meeting {
class IMeetingController;
}
namespace OM {
struct PhonePanelSource;
struct PhoneSource;
}  // namespace OM

namespace Phone {

class IPhoneController;
class PhoneController;
class PhoneScreenController;
struct PhoneServices;

// What the pages' phone is made over; each is asked at the moment of a call, so that the object follows the phone's
// start and stop. Empty or null: nothing to ask.
struct PhoneSourceParts {
    std::function<std::shared_ptr<PhoneController>()> phone;
    std::function<std::shared_ptr<PhoneScreenController>()> screen;
    // The meeting controller, whose meeting carries a call.
    std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting;
};

// The phone's script object over a phone controller, its screen and lists, the meeting that carries a call and the
// clipboard, as the program wires it.
std::shared_ptr<const OM::PhoneSource> makePhoneSource(PhoneSourceParts parts);

// What the settings window's phone tab is made over; the phone is asked at the moment of a call.
struct PhonePanelParts {
    std::function<std::shared_ptr<PhoneController>()> phone;
    std::function<void(const std::string& text)> copyToClipboard;
};

// The settings window's phone tab over a phone controller and a clipboard, as the program wires it.
std::shared_ptr<const OM::PhonePanelSource> makePhonePanelSource(PhonePanelParts parts);

// Carries the phone's calls by the meeting controller's meetings, as the program does: the meeting state, a call's
// meeting started and stopped through the controller, and the attendees of the running session telling a call when
// both ends talk.
void wireCallMeeting(PhoneServices& services, std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting);

// How long the phone waits for its service before it gives up the calls, on the program's scheduler: each wait calls
// its function once, a period after it began, unless its holder went first.
void wireServiceLossWait(PhoneServices& services, uint32_t periodMs);

// The program's softphone: made with the controller set over the account, the live preferences, the meeting's
// state, the screen and the updater's web configuration; started with the user-interface host as its notification
// sink and stopped by the start-up. Reset stops one still running.
void wirePhone(Application::WiringContext& context);
void resetPhoneWiring();

}  // namespace Phone
