// The program's attendee rows, rooms, dial-out invitation and lobby.
#include "Composition/MeetingWiring.h"

#include "Account/IAdhocController.h"
#include "Analytics/AnalyticsController.h"
#include "Composition/Composition.h"
#include "Composition/MeetingWiringParts.h"
#include "I18n/II18nController.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/DialOutInvitees.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/Invite/InMeetingInvite.h"
#include "Meeting/ScreenSharing/SharingPresenterControl.h"
#include "Meeting/Video/VideoPresenterLock.h"
#include "Notifications/INotificationController.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "UI/UIHost.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/VideoController.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Meeting {

namespace {

// A team-chat user id as the pages write it: decimal digits only; anything else is no user (0).
unsigned long long teamChatUserId(const std::string& text) {
    // Stays 0 unless digits are read, since from_chars leaves the value alone when it fails.
    unsigned long long id = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, id);
    // Both checks must hold. "42" gives 42; "42a" parses as 42 but stops at the letter, so the end
    // check turns it into 0. Empty text, a leading space, a sign or a number too large for the
    // type gives an error and also 0. The text "0" cannot be told from a refused one.
    return error == std::errc() && stop == end ? id : 0;
}

}  // namespace

namespace wiring {

// The conference's invitation box over the program's screen, clipboard, browser, notifications, analytics and
// UI host, and the meeting controller's dial-out.
std::shared_ptr<InMeetingInvite> makeInvite(std::shared_ptr<web::Subscription> subscription) {
    InMeetingInviteServices s;
    s.meetingController = [] { return getMeetingController(); };
    s.dialout = []() -> std::shared_ptr<IDialoutController> {
        const auto meetings = getMeetingController();
        return meetings ? meetings->getDialoutController() : nullptr;
    };
    // Walks from the meeting controller to the conference, its attendee manager and that one's
    // dial-out manager; a null at one step carries through to the end. The wrapper is made anew on
    // each call, so two results must not be compared by address.
    s.dialOutManager = []() -> std::shared_ptr<Attendee::IDialOutAttendeeManager> {
        const auto meetings = getMeetingController();
        auto* conference = meetings ? meetings->getConference() : nullptr;
        const auto attendees = conference ? conference->getAttendeeManager() : nullptr;
        auto manager = attendees ? attendees->getDialOutManager() : nullptr;
        if (!manager) return nullptr;
        return std::make_shared<DialOutInvitees>(std::move(manager));
    };
    s.showBox = [] {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(Screen::ModalBox::in_meeting_invite, 0));
    };
    // Cancels only while the invitation is the box on show. Without that check, a late close would
    // take down another box that has replaced it.
    s.closeBox = [] {
        auto screen = Screen::getScreen();
        if (screen && screen->hasModalShown(Screen::ModalBox::in_meeting_invite)) screen->cancelModal(true);
    };
    s.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    s.notify = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        Notifications::getNotifications()->show(std::move(n));
    };
    s.trackInMeetingEvent = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, "");
    };
    s.viewMode = programViewMode;
    s.notifyDialerChange = [](const std::string& number) {
        if (auto host = Controllers::getUIHost()) host->notifyDialerChange(number);
    };
    // Asked at each call, so a language changed during the meeting is picked up. Without a
    // translations controller the answer is an empty text.
    s.language = [] {
        const auto i18n = I18n::getI18nController();
        return i18n ? i18n->getLang() : std::string();
    };
    // The box gets the strict reader above, where 0 means that the text names no user.
    s.userId = teamChatUserId;
    s.displayName = Screen::ScreenController::displayName;
    return std::make_shared<InMeetingInvite>(std::move(subscription), std::move(s));
}

// The attendee rows reach the current conference's screen sharing and video stage; none outside a conference.
Attendee::AttendeeStage attendeeStage() {
    // Both entries fetch the controller when a row asks for it, so one stage serves successive
    // conferences. Each result is a new wrapper that shares ownership of its controller, or null
    // when there is none.
    Attendee::AttendeeStage stage;
    stage.screenSharing = []() -> std::shared_ptr<Attendee::IPresenterControl> {
        auto sharing = getScreenSharingController();
        return sharing ? std::make_shared<SharingPresenterControl>(std::move(sharing)) : nullptr;
    };
    stage.video = []() -> std::shared_ptr<Attendee::IPresenterLock> {
        auto video = Video::getVideoController();
        return video ? std::make_shared<VideoPresenterLock>(std::move(video)) : nullptr;
    };
    return stage;
}

// The answered callback is the caller's only sign that the dialog is over, so it has to run on the
// path without a screen too.
Attendee::RoomDialogPresenter roomDialogPresenter() {
    return [](int room, std::function<void()> answered) {
        auto screen = Screen::getScreen();
        // With no screen there is nobody to ask, so the question counts as answered at once,
        // before this function returns. Callers must therefore be ready for the callback to run
        // inside their own call.
        if (!screen) {
            answered();
            return;
        }
        // The box reports which answer was chosen, but that text is ignored: any answer it reports
        // leads to the same callback. The room number travels as the box's object id.
        screen->showModalBox(Screen::ModalBox(
            Screen::ModalBox::manage_room, [answered = std::move(answered)](const std::string&) { answered(); },
            static_cast<uint32_t>(room)));
    };
}

Attendee::RoomBoxes roomBoxes() {
    Attendee::RoomBoxes boxes;
    boxes.showTimer = [](int room) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(Screen::ModalBox::room_timer, static_cast<uint32_t>(room)));
    };
    // Reports a room only for the timer box and the manage box, the two that carry a room number.
    // With another box on show, its object id would mean something else, so the result is empty.
    boxes.shownRoom = []() -> std::optional<int> {
        const auto screen = Screen::getScreen();
        // The conditional gives a temporary copy, and binding it to a const reference keeps it
        // alive to the end of the function. Without a screen it is an empty optional, which the
        // next check catches.
        const auto& box = screen ? screen->getState().modalBox : std::nullopt;
        if (!box || (box->type != Screen::ModalBox::room_timer && box->type != Screen::ModalBox::manage_room))
            return std::nullopt;
        // Undoes the cast made when the box was shown: room 7 goes in as an unsigned 7 and comes
        // back as 7.
        return static_cast<int>(box->object_id);
    };
    // Unlike the invitation's closeBox, this does not look at which box is on show; shownRoom is
    // the way to find that out first.
    boxes.cancel = [] {
        if (auto screen = Screen::getScreen()) screen->cancelModal(true);
    };
    return boxes;
}

// The program's lobby; the registry keeps it for its set-up and clean-up.
std::shared_ptr<ILobbyController> makeLobby() {
    // The caller owns the lobby. The registry's entry does not keep it alive, and making another
    // lobby replaces the entry, after which programLobby no longer recognises the earlier one.
    auto lobby = std::make_shared<LobbyController>(programLobbyEnvironment());
    Application::registry().lobby = lobby;
    return lobby;
}

// The lobby the wiring made, when it is the one the meeting controller hands back; null for any other.
std::shared_ptr<LobbyController> programLobby(const ILobbyController& lobby) {
    // The made lobby is cast to the interface first, so that both sides compare the address of the
    // same base part. An expired entry locks to null and gives null. The result shares ownership,
    // which keeps the lobby alive while the caller uses it.
    auto made = Application::registry().lobby.lock();
    return made && static_cast<const ILobbyController*>(made.get()) == &lobby ? made : nullptr;
}

}  // namespace wiring

// The current conference's controllers, the meeting controller's dial-out, the stored audio choice and the screen's
// settings.
LobbyController::Env programLobbyEnvironment() {
    // Nothing is looked up while the environment is built; the functions fetch their targets when
    // the lobby calls them. A lobby can thus be made before the other controllers, but must expect
    // null from the getters.
    LobbyController::Env env;
    env.meetingController = [] { return getMeetingController(); };
    env.audioController = [] { return getAudioController(); };
    env.videoController = [] { return Video::getVideoController(); };
    env.videoCallController = [] { return getVideoCallController(); };
    env.videoDevices = [] { return Video::getVideoDevicesController(); };
    env.dialout = []() -> std::shared_ptr<IDialoutController> {
        const auto meetings = getMeetingController();
        return meetings ? meetings->getDialoutController() : nullptr;
    };
    // Empty both when there is no dial-out controller and when that controller has no number to
    // call from; the lobby cannot tell the two apart.
    env.dialoutCallFrom = []() -> boost::optional<web::Number> {
        const auto meetings = getMeetingController();
        const auto dialout = meetings ? meetings->getDialoutController() : nullptr;
        return dialout ? dialout->getCallFrom() : boost::none;
    };
    env.adhoc = [] { return Controllers::getAdhoc(); };
    env.attendeeManager = []() -> std::shared_ptr<Attendee::IAttendeeManager> {
        return Attendee::getAttendeeManager();
    };
    // Without preferences the option is an empty text, so a reader must accept that beside the
    // stored choices.
    env.audioOption = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().audio_method.audio_option : std::string();
    };
    // The option is set before save, so that the saved preferences include it. Without a
    // preferences controller the choice is dropped, and audioOption will not return it later.
    env.setAudioOption = [](const std::string& option) {
        if (const auto preferences = Controllers::getPreferencesController()) {
            preferences->prefs().audio_method.audio_option = option;
            preferences->save();
        }
    };
    env.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    env.showSettings = [](int panel) {
        if (auto screen = Screen::getScreen()) screen->showSettings(panel);
    };
    env.trackEnterMeeting = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackEnterMeetingEvent(action, label);
    };
    env.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    return env;
}

}  // namespace Meeting
