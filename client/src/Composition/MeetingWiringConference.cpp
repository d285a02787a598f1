// The program's conferences, chat calls and security code screen.
#include "Composition/MeetingWiringParts.h"

#include "Analytics/AnalyticsController.h"
#include "Composition/Composition.h"
#include "Composition/MeetingWiring.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Start/StartResultInfo.h"
#include "Notifications/INotificationController.h"
#include "Phone/IPhoneController.h"
#include "Screen/ScreenController.h"
#include "TeamchatController/TeamChatController.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace Meeting::wiring {

// What the conferences reach of the main window: the meeting screen, the start error box, the leave box; and the
// controllers they make: the audio controller and the invitation box.
ConferenceServices conferenceServices() {
    ConferenceServices s;
    // Like the other screen calls here, this asks for the screen controller each time and does
    // nothing without one, so a conference can run its course while there is no main window.
    s.showMeetingScreen = [] {
        if (auto screen = Screen::getScreen()) screen->goToScreen(Screen::ScreenController::meeting);
    };
    s.showEnterConferenceError = [](const StartResultInfo& info) {
        if (auto screen = Screen::getScreen()) screen->showEnterConferenceError(info);
    };
    s.cancelModal = [] {
        if (auto screen = Screen::getScreen()) screen->cancelModal(true);
    };
    // A new environment is built for each audio controller. It holds only look-ups, so two
    // controllers share no state through it, and the media flags go on unchanged.
    s.makeAudio = [](uint32_t mediaFlags) { return AudioController::create(mediaFlags, programAudioEnvironment()); };
    // The function itself is assigned and not its result, so the sharing services are built when a
    // conference asks for them. makeInvite below is handed over the same way.
    s.screenSharing = screenSharingServices;
    s.mainWindowMonitor = [] {
        const auto screen = Screen::getScreen();
        // A monitor index of -1 stands for no main window, so callers must test for it before
        // using the number as an index.
        return screen ? screen->getWindowOnMonitor() : -1;
    };
    s.makeInvite = makeInvite;
    // The registry holds team chat weakly, and lock() gives a strong reference for this call only.
    // The returned pointer does not keep team chat alive, so use it at once.
    s.dialOutClient = []() -> DialOut::Client* {
        const auto teamChat = Application::registry().teamChat.lock();
        return teamChat ? teamChat->dialOutClient() : nullptr;
    };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.notify = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        if (auto queue = Notifications::getNotifications()) queue->show(std::move(n));
    };
    // The title comes first here, but ModalBox wants the text first, hence the swap in the call
    // below. Both are strings, so a mix-up would still compile.
    s.okBox = [](const std::string& title, const std::string& text) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::ok, {}, 0));
    };
    s.leave.attendees = [] { return Attendee::getAttendeeManager(); };
    // The answer is a string such as "cancel", handed to the caller's function by the box or,
    // without a screen, by this code.
    s.leave.showBox = [](const LeaveBox& box, std::function<void(const std::string&)> answer) {
        auto screen = Screen::getScreen();
        if (!screen) {
            // With no screen there is nobody to ask, so the answer is given at once, before
            // showBox returns. The caller must be ready for an answer that arrives inside its own
            // call, and the leave then counts as cancelled.
            answer("cancel");
            return;
        }
        // The host's box is chosen by its type alone: box.text and box.title are not read for it.
        // With hostBox false the same two strings fill a plain yes/cancel box. The answer is moved
        // in one branch only, so it is still whole in whichever branch runs.
        if (box.hostBox)
            screen->showModalBox(Screen::ModalBox(Screen::ModalBox::leave_meeting, std::move(answer), 0));
        else
            screen->showModalBox(
                Screen::ModalBox(box.text, box.title, Screen::ModalBox::yes_cancel, std::move(answer), 0));
    };
    return s;
}

// What the chat calls reach of the screen, and the softphone that plays their sounds.
ChatCallServices chatCallServices() {
    ChatCallServices s;
    s.phone = []() -> Phone::IPhoneController* { return Phone::getPhone(); };
    // The two ids keep the order they came in: users 7 and 9 give chatId[0] = 7 and chatId[1] = 9.
    // They are not sorted, so whoever compares them has to mind the order.
    s.showContactUnavailable = [](const std::string& name, uint64_t firstUser, uint64_t secondUser) {
        auto screen = Screen::getScreen();
        if (!screen) return;
        Screen::ContactUnavailable contact;
        contact.contactName = name;
        contact.chatId[0] = firstUser;
        contact.chatId[1] = secondUser;
        screen->showContactUnavailable(contact);
    };
    return s;
}

// Both calls go to the screen controller of the moment and do nothing without one. The braces in
// show fill SecurityCode by position, so show(false, true) makes a value with no progress and an
// error; changing the order of its two fields would swap the meaning without a compile error.
SecurityCodeScreen securityCodeScreen() {
    SecurityCodeScreen securityCode;
    securityCode.show = [](bool progress, bool error) {
        if (auto screen = Screen::getScreen()) screen->showSecurityCode(Screen::SecurityCode{progress, error});
    };
    securityCode.hide = [] {
        if (auto screen = Screen::getScreen()) screen->hideSecurityCode();
    };
    return securityCode;
}

}  // namespace Meeting::wiring
