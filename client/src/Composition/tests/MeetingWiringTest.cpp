// The program's composition of the meeting's seams: the chat calls' and the hop's softphone, the attendee rows'
// screen sharing and video stage, the team chat's attendee changes, through the controllers the program makes.
#include "Composition/MeetingWiring.h"

#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Composition/MeetingWiringParts.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeeStage.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/Calls/ChatCall.h"
#include "Meeting/Conference/Conference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/Spaces/ScreenSpacesController.h"
#include "Meeting/Start/SecurityCodeController.h"
#include "Phone/IPhoneController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/linux/PlatformLinux.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "TeamchatController/TeamChatController.h"
#include "Video/VideoController.h"

#include "Meeting/ScreenSharing/Si2sController.h"
#include "OM/ScriptOM.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The program's composition with its own controller set, less the parts that need a desktop; the meeting
// controller is the test's, so that the test chooses the running conference.
class MeetingWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::ProgramParts parts = cvn::testing::controllersOnly();
        // The test's meeting controller, so that the test chooses the running conference.
        parts.meeting = [m = meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        app = &Application::compose(std::move(parts));
        app->controllers().setup(*app);
        prefs = cvn::testing::installEmptyPreferences();
        meeting->state = Meeting::InMeeting;
        meeting->conference = conference;
    }
    void TearDown() override {
        if (conference->attendeeManager) conference->attendeeManager->stop();
        conference->attendeeManager.reset();
        conference->realScreenSharing.reset();
        conference->video.reset();
        app->controllers().cleanup(*app);
        loop.runPending();
        Controllers::setPreferencesController(nullptr);
        Application::resetForTesting();
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    std::shared_ptr<Controllers::IPreferencesController> prefs;
    Application::App* app = nullptr;
};

// A chat call's sounds and the call the user hops to after a softphone call are the program's softphone's.
TEST_F(MeetingWiringTest, ChatCallsAndTheHopReachTheProgramsPhone) {
    auto* phone = Phone::getPhone();
    ASSERT_NE(phone, nullptr) << "the controller set makes the softphone";
    const auto& chatCalls = Meeting::getChatCallServices();
    ASSERT_TRUE(chatCalls.phone);
    EXPECT_EQ(chatCalls.phone(), phone);

    // The phone has no service here: it refuses the call, which shows the request reached it.
    cvn::testing::LogCapture capture;
    const auto environment = Meeting::programMeetingEnvironment();
    ASSERT_TRUE(environment.startPhoneCall);
    environment.startPhoneCall("+1 555 010 0002");
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone] cannot start call."));
}

// The attendee rows' presenter controls are the running conference's screen sharing, their lock its video stage;
// outside a conference there are none.
TEST_F(MeetingWiringTest, TheAttendeeRowsReachTheConferencesSharingAndVideo) {
    auto sharing = std::make_shared<Meeting::ScreenSharingController>();
    auto video = std::make_shared<Video::VideoController>();
    conference->realScreenSharing = sharing;
    conference->video = video;

    const auto control = Meeting::Attendee::getPresenterControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->getPresentingMode(), 0);
    EXPECT_FALSE(control->isPresenting());
    EXPECT_EQ(control->getDirector(), sharing->getDirector());
    const auto lock = Meeting::Attendee::getPresenterLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->viewModeSupportsPresenterLock(), video->viewModeSupportsPresenterLock());
    EXPECT_FALSE(lock->isPresenterLocked(rz::types::SessionId(7)));

    meeting->conference.reset();
    EXPECT_EQ(Meeting::Attendee::getPresenterControl(), nullptr);
    EXPECT_EQ(Meeting::Attendee::getPresenterLock(), nullptr);
    EXPECT_EQ(Meeting::getScreenSpacesController(), nullptr);
}

// The meeting reads whether its chat may be used again when the team chat chooses the meeting's chat anew (a
// chat's active mark changed), not when a chat's members change.
TEST_F(MeetingWiringTest, TheMeetingHearsTheTeamChatChooseItsChat) {
    const auto chat = app->controllers().teamChat;
    ASSERT_TRUE(chat);
    const auto env = Meeting::programMeetingEnvironment();
    ASSERT_TRUE(env.connectChatMembers);
    int heard = 0;
    boost::signals2::scoped_connection connection = env.connectChatMembers([&] { ++heard; });
    chat->signals.participantsChanged(nullptr);
    EXPECT_EQ(heard, 0);
    chat->signals.activeChatChanged(nullptr);
    EXPECT_EQ(heard, 1);
    // And the team chat reads its meeting chat again on the conference's chat attributes.
    EXPECT_EQ(meeting->attributeChanged.num_slots(), 1u);
}

using cvn::testing::controllersOnly;

// The conferences', the chat calls' and the post-meeting popups' services are in place after compose and back at
// their defaults after the reset.
TEST(MeetingProgramWiringTest, TheConferenceAndChatCallHooksAreComposedAndReset) {
    cvn::testing::expectComposedThenReset(
        controllersOnly(),
        {{"conference services (Meeting::setConferenceServices)",
          [] { return bool(Meeting::getConferenceServices().makeAudio); }},
         {"conference start errors", [] { return bool(Meeting::getConferenceServices().showEnterConferenceError); }},
         {"chat call services (Meeting::setChatCallServices)",
          [] { return bool(Meeting::getChatCallServices().showContactUnavailable); }},
         {"post-meeting popups' screen (Meeting::setPostMeetingPopupServices)",
          [] { return bool(Meeting::getPostMeetingPopupServices().showBox); }}});
}

// The meeting's boxes on the program's screen: each hook compose installs opens its box on the controller set's
// screen, for the room it is asked for; after the reset none reaches a screen.
TEST(MeetingProgramWiringTest, TheMeetingsBoxesOpenOnTheProgramsScreen) {
    cvn::mainloop::TestMainLoop loop;
    auto& app = Application::compose(controllersOnly());
    const auto screen = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    screen->initialize();
    app.controllers().screen = screen;
    const auto shown = [&screen]() -> std::string {
        const auto& box = screen->getState().modalBox;
        return box ? std::to_string(int(box->type)) + " " + std::to_string(box->object_id) : std::string("none");
    };
    const auto boxOf = [](Screen::ModalBox::BoxType type, int room) {
        return std::to_string(int(type)) + " " + std::to_string(room);
    };
    const auto securityCode = [&screen]() -> std::string {
        const auto& code = screen->getState().securityCode;
        return code ? std::string("shown") + (code->progress ? " progress" : "") + (code->error ? " error" : "")
                    : std::string("hidden");
    };
    auto rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>{3, 7});
    auto list = std::make_shared<Meeting::Attendee::AttendeeListController>(
        std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(11),
                                                             std::list<rz::types::SessionId>{}));
    // The security code's entry, shown at the task's first step and hidden when the joiner leaves.
    const auto enterSecurityCode = [&] {
        const auto task = std::make_shared<Meeting::TaskSecurityCode>();
        (*task)();
        const std::string entered = securityCode();
        task->leave();
        (*task)();
        return entered + ", then " + securityCode();
    };

    {
        SCOPED_TRACE("room timer box (Meeting::Attendee::setRoomBoxes)");
        rooms->showTimerDialog(7);
        EXPECT_EQ(shown(), boxOf(Screen::ModalBox::room_timer, 7));
        screen->cancelModal(false);
    }
    {
        SCOPED_TRACE("room dialog (Meeting::Attendee::setRoomDialogPresenter)");
        list->showRoomDialog(3);
        EXPECT_EQ(shown(), boxOf(Screen::ModalBox::manage_room, 3));
        screen->cancelModal(false);
    }
    {
        SCOPED_TRACE("security code screen (Meeting::setSecurityCodeScreen)");
        EXPECT_EQ(enterSecurityCode(), "shown, then hidden");
    }

    Application::resetForTesting();
    // The same screen in an application installed without compose's hooks: the reset left none of them.
    Application::installApp(std::make_unique<Application::AppLinux>(Application::App::Environment{}))
        .controllers()
        .screen = screen;
    rooms->showTimerDialog(7);
    list->showRoomDialog(3);
    EXPECT_EQ(shown(), "none");
    EXPECT_EQ(enterSecurityCode(), "hidden, then hidden");
    Application::resetForTesting();
}

using MeetingEnvironment = Meeting::MeetingController::Environment;

// The program's meeting controller sees the video controller's compact view, which decides where the attendee list
// and chat show.
TEST(MeetingProgramWiringTest, TheMeetingControllerReadsTheVideoControllersViewMode) {
    cvn::testing::CallLog log;
    auto controller = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [controller] { return controller; };
    Application::compose(std::move(parts));
    const MeetingEnvironment env = Meeting::programMeetingEnvironment();
    ASSERT_TRUE(env.videoViewMode);
    EXPECT_EQ(env.videoViewMode(), 1) << "no conference: not compact";
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->video = std::make_shared<Video::VideoController>();
    controller->conference = conference;
    EXPECT_EQ(env.videoViewMode(), 0);  // no mode before the controller starts
    conference->video->setViewMode(Video::VideoController::ViewMode::Compact);
    EXPECT_EQ(env.videoViewMode(), 3);
    conference->video->setViewMode(Video::VideoController::ViewMode::ActiveSpeaker);
    EXPECT_EQ(env.videoViewMode(), 1);
    Application::resetForTesting();
}

// A conference of the program's whose session has started with the plan.
class StartedConference final : public Meeting::Conference {
public:
    explicit StartedConference(std::shared_ptr<web::Subscription> plan) : Conference(nullptr, true, plan) {
        subscription = std::move(plan);
    }
};

// The program's meeting controller has the broadcaster: started up with the controller, it hears the SDK's player
// reports, which reach the controller's player control, and at the clean-up it lets go of them. The conferences
// hand out one invitation box, which opens the program's modal box and closes it only while it is the box shown.
TEST(MeetingProgramWiringTest, TheControllerHasTheBroadcasterAndItsConferencesTheInvitationBox) {
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto meetings = Meeting::getMeetingController();
    ASSERT_TRUE(meetings);
    const auto broadcaster = meetings->getBroadcasterController();
    ASSERT_TRUE(broadcaster);

    std::vector<rz::types::BroadcasterState> heard;
    boost::signals2::scoped_connection listen =
        broadcaster->playerStateChanged.connect([&](rz::types::BroadcasterState state) { heard.push_back(state); });
    auto& events = Meeting::getMeetingEvents();
    meetings->toggleBroadcasterControl(true);
    ASSERT_TRUE(meetings->getState()->broadcasterControlShown);
    // Playing with nothing loaded to show: the control goes.
    events.broadcasterRecording.onStateChanged(rz::types::BroadcasterState::Playing);
    loop.runPending();
    EXPECT_EQ(heard, std::vector<rz::types::BroadcasterState>{rz::types::BroadcasterState::Playing});
    EXPECT_FALSE(meetings->getState()->broadcasterControlShown);
    meetings->toggleBroadcasterControl(true);
    events.broadcasterPresentation.onStateChanged(rz::types::BroadcasterState::Error);
    loop.runPending();
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_FALSE(meetings->getState()->broadcasterControlShown);

    // Each meeting starts and stops it: its notifications are there from the start and the end empties them.
    EXPECT_EQ(broadcaster->notificationController(), nullptr);
    // The meeting objects report to the same controller.
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    ASSERT_TRUE(control);
    cvn::testing::CallLog log;
    const auto meeting = std::make_shared<cvn::testing::FakeConference>(log);
    meeting->state = Meeting::InMeeting;
    meeting->subscription = std::make_shared<web::Subscription>();
    control->notifyMeetingStarted(meeting);
    ASSERT_NE(broadcaster->notificationController(), nullptr);
    broadcaster->notificationController()->notify(
        "talk.pdf", Meeting::BroadcasterNotificationController::Notification::uploading, "talk.pdf", 10);
    EXPECT_EQ(broadcaster->notifications().size(), 1u);
    control->notifyMeetingEnded(meeting);
    EXPECT_TRUE(broadcaster->notifications().empty());

    set.screen = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    const auto screen = set.screen;
    {
        auto conference = std::make_shared<Meeting::Conference>(nullptr, true, std::make_shared<web::Subscription>());
        const auto invite = conference->getInvite();
        ASSERT_TRUE(invite);
        EXPECT_EQ(conference->getInvite(), invite);
        invite->show(true);
        EXPECT_TRUE(screen->hasModalShown(Screen::ModalBox::in_meeting_invite));
        invite->show(false);
        EXPECT_FALSE(screen->getState().modalBox);
        // Another box over the invitation: hiding the invitation leaves that box up.
        invite->show(true);
        screen->showModalBox(Screen::ModalBox(Screen::ModalBox::about, 0));
        invite->show(false);
        EXPECT_TRUE(screen->hasModalShown(Screen::ModalBox::about));
        // No plan yet: dial-out is not offered and nothing opens.
        screen->cancelModal(false);
        EXPECT_FALSE(invite->showDialout("+12125550123"));
        EXPECT_FALSE(screen->getState().modalBox);
    }
    {
        // With a plan that lets everyone dial out, a number opens the box.
        auto plan = std::make_shared<web::Subscription>();
        plan->audio_attrs.conference_dialout_policy = "all";
        plan->local_country_code = "us";
        auto conference = std::make_shared<StartedConference>(plan);
        const auto invite = conference->getInvite();
        ASSERT_TRUE(invite);
        EXPECT_TRUE(invite->showDialout("+12125550123"));
        EXPECT_TRUE(screen->hasModalShown(Screen::ModalBox::in_meeting_invite));
        invite->show(false);
        EXPECT_FALSE(screen->getState().modalBox);
    }

    set.cleanup(app);
    EXPECT_FALSE(meetings->getBroadcasterController());
    events.broadcasterRecording.onStateChanged(rz::types::BroadcasterState::Paused);
    loop.runPending();
    EXPECT_EQ(heard.size(), 2u) << "shut down with the controller: the SDK's reports no longer reach it";
    Application::resetForTesting();
}

CVN_MEMBER_NAMES(broadcaster_services, Meeting::BroadcasterController::Services, CVN_BROADCASTER_SERVICES_MEMBERS)

// The broadcaster's services reach the platform's browser, and the program's broadcaster is made with them: the
// account's storage page opens there.
TEST(MeetingProgramWiringTest, TheBroadcasterOpensItsPagesInThePlatformsBrowser) {
    cvn::mainloop::TestMainLoop loop;
    auto& app = Application::compose(controllersOnly());
    auto& set = app.controllers();
    set.setup(app);
    // The desktop would open a browser.
    std::vector<std::string> opened;
    auto& openURI = PlatformLinux::instance().backendForTesting().openURI;
    using OpenURI = std::function<bool(const std::string&, std::string*)>;
    const struct Kept {
        OpenURI& slot;
        OpenURI was;
        ~Kept() { slot = std::move(was); }
    } kept{openURI, std::exchange(openURI, [&opened](const std::string& uri, std::string*) {
               opened.push_back(uri);
               return true;
           })};
    const auto services = Meeting::wiring::broadcasterServices();
    cvn::testing::expectEachMemberReachesItsModule(
        "broadcaster services", broadcaster_services::names(),
        {{"openURL", [&] {
              opened.clear();
              services.openURL("https://corvana.test/storage");
              return opened == std::vector<std::string>{"https://corvana.test/storage"} ? std::string()
                                                                                        : "the desktop opened nothing";
          }}});

    // The account whose web site has the storage page.
    cvn::testing::CallLog log;
    const auto account = Controllers::getAccount();
    Application::setAccount(std::make_shared<cvn::testing::FakeAccount>(log));
    const auto meetings = Meeting::getMeetingController();
    const auto broadcaster = meetings ? meetings->getBroadcasterController() : nullptr;
    ASSERT_TRUE(broadcaster);
    opened.clear();
    broadcaster->buyMoreStorageSpace();
    EXPECT_EQ(opened,
              std::vector<std::string>{"https://signed.example/profile/settings?anchor=extra_storage&tab=upgrades"});
    Application::setAccount(account);
    set.cleanup(app);
    Application::resetForTesting();
}

// The process's monitors as the test sets them.
class SharingMonitors final : public Devices::DevicesMonitor {
public:
    std::vector<MonitorInfo> getMonitors() const override { return list; }
    std::vector<MonitorInfo> list;
};

// The sharing reads the titles of the process's monitors and watches them while it holds the watch; without a
// monitor it reads none and watches nothing.
TEST(MeetingProgramWiringTest, TheSharingReadsAndWatchesTheProcesssMonitors) {
    cvn::mainloop::TestMainLoop loop;
    const auto before = Devices::getDevicesMonitor();
    const auto services = Meeting::wiring::screenSharingServices();
    ASSERT_TRUE(services.monitorTitles && services.watchMonitors);

    Devices::setDevicesMonitor(nullptr);
    EXPECT_TRUE(services.monitorTitles().empty());
    EXPECT_EQ(services.watchMonitors([] {}), nullptr);

    const auto monitors = std::make_shared<SharingMonitors>();
    monitors->list = {{1, "Left", "Left - 0"}, {2, "Right", "Right - 1"}};
    Devices::setDevicesMonitor(monitors);
    EXPECT_EQ(services.monitorTitles(), (std::vector<std::string>{"Left - 0", "Right - 1"}));
    int changes = 0;
    auto watch = services.watchMonitors([&changes] { ++changes; });
    ASSERT_TRUE(watch);
    monitors->notifyMonitorsChanged();
    monitors->notifyAudioDevicesChanged();
    loop.runPending();
    EXPECT_EQ(changes, 1) << "the monitors' change alone";
    watch.reset();
    monitors->notifyMonitorsChanged();
    loop.runPending();
    EXPECT_EQ(changes, 1) << "the watch let go: no change reaches it";
    Devices::setDevicesMonitor(before);
}

}  // namespace

// The share selection's "share at once" choice (screen_sharing.autoshare): stored under its own key, not under the
// preview's beside it, saved with the profile, and read back by the selection when the program starts again on it.
TEST(MeetingProgramWiringTest, TheShareSelectionKeepsItsAutoShareUnderItsKeyAcrossARestart) {
    cvn::mainloop::TestMainLoop loop;
    std::string profile = "{}";
    const auto start = [&profile] {
        Controllers::IPreferencesController::Environment env;
        env.loadPreferences = [&profile] { return profile; };
        env.savePreferences = [&profile](const std::string& text) {
            profile = text;
            return true;
        };
        auto prefs = Controllers::makePreferencesController(env);
        prefs->load();
        Controllers::setPreferencesController(prefs);
        return prefs;
    };
    for (const bool on : {false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        auto prefs = start();
        Application::prefs().screen_sharing.show_preview = !on;
        Meeting::wiring::si2sServices(nullptr).saveAutoShare(on);
        EXPECT_EQ(Application::prefs().screen_sharing.autoshare, on) << "saveAutoShare left screen_sharing.autoshare";
        EXPECT_EQ(Application::prefs().screen_sharing.show_preview, !on)
            << "saveAutoShare wrote screen_sharing.show_preview";
        Controllers::setPreferencesController(nullptr);
        prefs = start();
        EXPECT_EQ(Meeting::wiring::si2sServices(nullptr).loadAutoShare(), on)
            << "loadAutoShare does not read back screen_sharing.autoshare after a restart: " << profile;
        Controllers::setPreferencesController(nullptr);
    }
}

CVN_MEMBER_NAMES(si2s_services, Meeting::Si2sController::Services, CVN_SI2S_SERVICES_MEMBERS)

// The share selection's services, member by member from the struct's own list, in the program's composition over a
// meeting SDK of the test's: each reaches the module behind it.
TEST(MeetingProgramWiringTest, EveryShareSelectionServiceReachesItsModule) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    const auto session = boost::make_shared<cvn::testing::FakeMeetingSession>();
    cvn::testing::RecordingScreenFeature screenFeature(log);
    session->screenFeature = &screenFeature;
    const auto meetingClient = boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    meetingClient->session = session;
    const auto capture = boost::make_shared<cvn::testing::FakeScreenCapture>(log);
    ASSERT_TRUE(cvn::testing::installMeetingSdk(meetingClient, capture));
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // An analytics service beside the test, which refuses every event (and says so).
    parts.analyticsURL = "https://events.corvana.test";
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    // The share controller the selection belongs to.
    const auto owner = std::make_shared<Meeting::ScreenSharingController>();
    const auto s = Meeting::wiring::si2sServices(owner.get());
    const auto unless = [](bool reached, const std::string& instead) { return reached ? std::string() : instead; };

    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"capture", [&] { return unless(s.capture() == capture, "not the SDK's capture module"); }},
        {"previewConfig",
         [&] {
             // Each monitor's own configuration, so that a monitor handed on as another shows.
             auto& application = Application::application();
             const bool own = s.previewConfig(0) == application.getCaptureConfig(false, 0) &&
                              s.previewConfig(1) == application.getCaptureConfig(false, 1);
             return unless(own && s.previewConfig(0) != s.previewConfig(1) && s.previewConfig(0) != nullptr,
                           "not the application's preview configuration of the monitor");
         }},
        {"isLoggedIn",
         [&] {
             const bool before = s.isLoggedIn();
             auto account = std::make_shared<cvn::testing::FakeAccount>(log);
             account->loggedIn = true;
             app.environment().publishAccount(account);
             const bool signedIn = s.isLoggedIn();
             app.environment().publishAccount(app.controllers().account);
             return unless(!before && signedIn, "not the account's");
         }},
        {"trackInMeeting",
         [&] {
             cvn::testing::LogCapture lines;
             s.trackInMeeting("share", "selection", "walk");
             return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
         }},
        // The application takes no capture method on this platform (its screen capture has only the one).
        {"applyCaptureMethod", cvn::testing::onlySet(bool(s.applyCaptureMethod))},
        {"loadAutoShare",
         [&] {
             Application::prefs().screen_sharing.autoshare = false;
             const bool off = s.loadAutoShare();
             Application::prefs().screen_sharing.autoshare = true;
             return unless(!off && s.loadAutoShare(), "not screen_sharing.autoshare");
         }},
        {"saveAutoShare",
         [&] {
             s.saveAutoShare(false);
             const bool off = !Application::prefs().screen_sharing.autoshare;
             s.saveAutoShare(true);
             return unless(off && Application::prefs().screen_sharing.autoshare, "not screen_sharing.autoshare");
         }},
        {"enableDesktopSharing",
         [&] {
             // Only in a running session, once per call.
             s.enableDesktopSharing();
             const bool idle = screenFeature.desktopSharing.empty();
             session->active = true;
             s.enableDesktopSharing();
             session->active = false;
             return unless(idle && screenFeature.desktopSharing == std::vector<bool>{true},
                           "not the running session's screen sharing, once");
         }},
        // The owner's sound controller's answer.
        {"soundSharing",
         [&] {
             auto* sound = s.soundSharing();
             const auto own = owner->getSoundSharingController();
             return unless(sound && sound->isInstalled() == (own && own->isInstalled()), "not the owner's sound");
         }},
        {"mainWindowLabel",
         [&] {
             const std::string kept = ::ScriptOM::displayName;
             ::ScriptOM::displayName = "Walk Name";
             const std::string label = s.mainWindowLabel();
             ::ScriptOM::displayName = kept;
             return unless(label == "Walk Name", "not the scripts' application name: " + label);
         }},
        {"meetingEvents",
         [&] { return unless(&s.meetingEvents() == &Meeting::getMeetingEvents(), "not the program's events"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("share selection services", si2s_services::names(), checks);

    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    cvn::testing::uninstallMeetingSdk();
}
