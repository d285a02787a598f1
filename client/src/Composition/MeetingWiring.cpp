/*
 * Builds the table of functions through which a meeting controller reaches the rest of the
 * program, and installs the hooks that conferences, chat calls and attendee rows use.
 * programMeetingEnvironment fills the table; wireMeeting puts it behind a factory that makes the
 * controller and notes it in the registry, where the later initialise and clean-up steps find it
 * again. The table's entries look their targets up when they are called, not when they are set, so
 * it can be filled before the screen, the team chat or the home screen exists. resetMeetingWiring
 * empties the hooks again.
 */
#include "Composition/MeetingWiring.h"

#include "Account/IAccount.h"
#include "Analytics/AnalyticsController.h"
#include "Application/IApplication.h"
#include "Composition/Composition.h"
#include "Composition/MeetingWiringParts.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Calls/ChatCall.h"
#include "Meeting/Calls/SoftPhoneCall.h"
#include "Meeting/Conference/Conference.h"
#include "Meeting/Conference/ConferenceAttendees.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "Video/VideoController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Meeting {

namespace {

// The broadcaster's part of the meeting controller: made and started up with it, started and stopped with each
// meeting, shut down at its clean-up.
void meetingBroadcaster(MeetingController::Environment& e) {
    // A reference into the caller's environment: the assignments below change that environment in
    // place, and a copy here would lose them.
    auto& b = e.broadcaster;
    b.create = [] { return std::make_shared<BroadcasterController>(wiring::broadcasterServices()); };
    b.startup = [](BroadcasterController& broadcaster) { broadcaster.startup(); };
    b.shutdown = [](BroadcasterController& broadcaster) { broadcaster.shutdown(); };
    b.start = [](BroadcasterController& broadcaster) { broadcaster.start(); };
    b.stop = [](BroadcasterController& broadcaster) { broadcaster.stop(); };
    // The slot takes a plain int, so the typed state is cast before it is handed on. The
    // connection goes back to the caller, who can end the subscription with it.
    b.connectPlayerState = [](BroadcasterController& broadcaster, std::function<void(int)> slot) {
        return broadcaster.playerStateChanged.connect(
            [slot = std::move(slot)](rz::types::BroadcasterState state) { slot(static_cast<int>(state)); });
    };
    // Either sign is enough: a duration of 0 with two pages counts as content, and so does a
    // duration of 12 with no pages. Only a duration of 0 or less together with an empty page list
    // gives false.
    b.currentHasContent = [](BroadcasterController& broadcaster) {
        const auto& current = broadcaster.current();
        return current.duration > 0 || !current.pages.empty();
    };
}

}  // namespace

namespace wiring {

// Without a video controller the answer is the active speaker mode, so a caller gets a valid mode
// at any time. The mode travels as a plain int; the invitation box's services use this same
// function.
int programViewMode() {
    const auto video = Video::getVideoController();
    return static_cast<int>(video ? video->getState().mode : Video::ViewMode::ActiveSpeaker);
}

// What the broadcaster reaches of the program: the platform's browser.
BroadcasterController::Services broadcasterServices() {
    BroadcasterController::Services s;
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    return s;
}

}  // namespace wiring

// Over the account, the screen controller, the analytics, the meeting SDK, the conference, the lobby and the
// broadcaster.
MeetingController::Environment programMeetingEnvironment() {
    MeetingController::Environment e;
    e.createLobby = wiring::makeLobby;
    // No screen counts as no popup, so the caller gets false and not an error.
    e.hasPostMeetingPopup = [] {
        auto screen = Screen::getScreen();
        return screen && screen->getPostMeetingPopup() != nullptr;
    };
    // The meeting controller hands its lobby back as an interface, and programLobby finds the
    // concrete object by identity. For a lobby that this wiring did not make, or that is no longer
    // registered, nothing is initialised and the subscription is not handed on.
    e.initializeLobby = [](ILobbyController& lobby, std::shared_ptr<web::Subscription> subscription, bool host,
                           const std::string& pin) {
        if (auto made = wiring::programLobby(lobby)) made->initialize(std::move(subscription), host, pin);
    };
    // Goes through the same identity check as the set-up, so a lobby brought by someone else is
    // not cleaned up from here.
    e.cleanupLobby = [](ILobbyController& lobby) {
        if (auto made = wiring::programLobby(lobby)) made->cleanup();
    };
    e.account = [] { return Controllers::getAccount(); };
    e.createConference = [](IMeetingControl* control, bool host,
                            const ConferenceStartInput& input) -> std::shared_ptr<IMeeting> {
        return std::make_shared<Conference>(control, host, input);
    };
    e.createSoftPhoneCall = [](IMeetingControl* control,
                               std::shared_ptr<Phone::Call> call) -> std::shared_ptr<IMeeting> {
        // Starts from the default in-call services and replaces only the message box; the other
        // services keep their defaults.
        auto controls = Phone::InCallServices::defaults();
        // The order of the texts changes here: the service passes the title first, while the box
        // is built with the text first. Both are strings, so the compiler would not notice a swap.
        controls.showModalBox = [](const std::string& title, const std::string& text) {
            if (auto screen = Screen::getScreen())
                screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::ok, {}, 0));
        };
        return std::make_shared<SoftPhoneCall>(control, std::move(call), nullptr, std::move(controls));
    };
    // The registry does not keep the team chat alive, so it is locked for the length of the call.
    // A team chat that is gone reads as not connected.
    e.teamChatConnected = [] {
        const auto teamChat = Application::registry().teamChat.lock();
        return teamChat && teamChat->isConnected();
    };
    // An empty result covers three cases: no team chat, no meeting chat, or a chat whose info is
    // not there. Callers must tell that apart from a type whose number is 0.
    e.meetingChatType = []() -> std::optional<int> {
        const auto teamChat = Application::registry().teamChat.lock();
        auto* chat = teamChat ? teamChat->findMeetingChat() : nullptr;
        if (!chat || !chat->info()) return std::nullopt;
        return static_cast<int>(chat->info()->info.type);
    };
    // Without a team chat the result is an empty connection, which can be disconnected without
    // effect. The slot is then dropped and is not attached later, when a team chat appears.
    e.connectChatMembers = [](std::function<void()> slot) -> boost::signals2::connection {
        const auto teamChat = Application::registry().teamChat.lock();
        if (!teamChat) return {};
        // The meeting's chat is chosen anew whenever a chat's active mark changes; that is when the meeting reads
        // whether its chat may be used again.
        return teamChat->signals.activeChatChanged.connect([slot = std::move(slot)](Team::TeamChat*) { slot(); });
    };
    // After the meeting controller stopped a meeting for the chat's call; an id text that does not read is ignored.
    e.acceptChatCall = [](const std::string& chatId, bool audio, bool video) {
        const auto teamChat = Application::registry().teamChat.lock();
        const UCP::ChatID id = Team::ChatUtils::STR_2_CID(chatId);
        if (teamChat && !id.isUnknown()) teamChat->acceptCall(id, audio, video);
    };
    // Reads the id as acceptChatCall does: the call starts only when the team chat exists and the
    // text gives a known id, otherwise the request is silently dropped.
    e.startTeamChatCall = [](const std::string& chatId, bool audio, bool video) {
        const auto teamChat = Application::registry().teamChat.lock();
        const UCP::ChatID id = Team::ChatUtils::STR_2_CID(chatId);
        if (teamChat && !id.isUnknown()) teamChat->startCall(id, audio, video);
    };
    // A chat's call, placed or joined through the team chat, runs as a chat call.
    e.createChatCall = [](IMeetingControl* control, Team::TeamChat* chat, bool skipLobby,
                          bool startVideo) -> std::shared_ptr<IMeeting> {
        return std::make_shared<ChatCall>(control, chat, skipLobby, startVideo);
    };
    readAttendeesFromConference(e);
    meetingBroadcaster(e);
    e.createDialout = [](bool host, std::shared_ptr<web::Subscription> subscription) {
        return std::make_shared<DialoutController>(host, std::move(subscription));
    };
    e.stopDialout = [](DialoutController& dialout) { dialout.stop(); };
    e.closeIncomingCall = [] {
        if (auto screen = Screen::getScreen()) screen->closeIncomingCall();
    };
    e.confirmWithTitle = [](const std::string& text, const std::string& title,
                            std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen()) screen->confirmWithTitle(text, title, std::move(answer));
    };
    e.cancelModal = [](bool announce) {
        if (auto screen = Screen::getScreen()) screen->cancelModal(announce);
    };
    e.showDialpadWindow = [](bool shown) {
        if (auto screen = Screen::getScreen()) screen->showDialpadWindow(shown);
    };
    e.showMainWindow = [](bool shown) {
        if (auto screen = Screen::getScreen()) screen->showMainWindow(shown);
    };
    e.proxyWindowShown = [] {
        auto screen = Screen::getScreen();
        return screen && screen->getState().proxyWindowShown;
    };
    // The request is moved on only when a home screen exists; without one the join is dropped and
    // the caller gets no answer about it.
    e.joinWithCredentials = [](const JoinCredentials& credentials, std::optional<MeetingStartRequest> request) {
        if (auto home = Application::registry().homeScreen.lock())
            home->joinWithCredentials(credentials, std::move(request));
    };
    e.logout = [] {
        if (auto home = Application::registry().homeScreen.lock()) home->logout();
    };
    e.closeApplication = [](bool first, bool restart) { Application::app().close(first, restart); };
    e.videoViewMode = wiring::programViewMode;
    e.trackInMeetingEvent = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    // The call the user hopped to once the softphone call before it has ended.
    e.startPhoneCall = [](const std::string& number) {
        if (auto* phone = Phone::getPhone()) phone->startCall(number);
    };
    // The tones need both an SDK session and its VoIP feature; with either missing, the digits are
    // dropped and are not kept for a later session.
    e.sendDTMF = [](const std::string& digits) {
        auto session = RURevodore::instance().session();
        auto* voip = session ? session->voip() : nullptr;
        if (voip) voip->sendDTMFCommand(digits);
    };
    // An empty text stands for no override, and is also the answer while no application is
    // registered.
    e.signallingOverride = [] {
        const auto& app = Application::registry().app;
        return app ? app->sbcOverride() : std::string();
    };
    return e;
}

// Only the controller's factory and its two steps depend on ownMeeting. The hooks further down are
// installed in both cases, because conferences and chat calls need them whoever supplies the
// controller.
void wireMeeting(Application::WiringContext& context) {
    if (context.ownMeeting) {
        // The caller of createMeeting owns the controller; the registry's entry does not keep it
        // alive. The environment is built anew for each controller made.
        context.env.createMeeting = []() -> std::shared_ptr<IMeetingController> {
            auto controller = std::make_shared<MeetingController>(programMeetingEnvironment());
            Application::registry().meeting = controller;
            return controller;
        };
        // Must run after createMeeting, which fills the registry entry. If the controller was not
        // made or its owner has let it go, the lock gives null and the step does nothing; the
        // clean-up below behaves the same way.
        context.env.initializeMeeting = [] {
            if (auto controller = Application::registry().meeting.lock()) controller->initialize();
        };
        context.env.cleanupMeeting = [] {
            if (auto controller = Application::registry().meeting.lock()) controller->cleanup();
        };
    }
    // Each setter replaces one set of services. A hook added here needs its counterpart in
    // resetMeetingWiring, or it would outlive the wiring.
    setConferenceServices(wiring::conferenceServices());
    setVideoCallDefaults(wiring::videoCallServices());
    setChatCallServices(wiring::chatCallServices());
    setPostMeetingPopupServices(wiring::postMeetingPopupServices());
    Attendee::setAttendeeStage(wiring::attendeeStage());
    Attendee::setRoomDialogPresenter(wiring::roomDialogPresenter());
    Attendee::setRoomBoxes(wiring::roomBoxes());
    setSecurityCodeScreen(wiring::securityCodeScreen());
    wiring::wireSharingSurfaces();
}

// Empties the hooks but leaves the context's functions and the registry as they are. The last two
// calls clear the whiteboard and remote control lookups, which wireMeeting does not set by name.
void resetMeetingWiring() {
    Attendee::setAttendeeStage({});
    Attendee::setRoomDialogPresenter({});
    Attendee::setRoomBoxes({});
    setConferenceServices({});
    setVideoCallDefaults({});
    setChatCallServices({});
    setPostMeetingPopupServices({});
    setSecurityCodeScreen({});
    setWhiteboardBehaviourLookup({});
    setRemoteControlBehaviourLookup({});
}

}  // namespace Meeting
