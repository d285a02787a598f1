// The program's composition of the meeting's seams: the chat calls' and the hop's softphone, the attendee rows'
// screen sharing and video stage, the team chat's attendee changes, through the controllers the program makes.
#include "Meeting/MeetingWiring.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeeStage.h"
#include "Meeting/ChatCall.h"
#include "Meeting/ScreenSharingController.h"
#include "Meeting/ScreenSpacesController.h"
#include "Phone/IPhoneController.h"
#include "Platform/linux/AppLinux.h"
#include "Platform/linux/Composition.h"
#include "Preferences/PreferencesController.h"
#include "TeamchatController/TeamChatController.h"
#include "Video/VideoController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

// The program's composition with its own controller set, less the parts that need a desktop; the meeting
// controller is the test's, so that the test chooses the running conference.
class MeetingWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::ProgramParts parts;
        parts.quitMessageLoop = [] {};
        parts.hardwareOpenGL = [] { return false; };
        parts.meeting = [m = meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        parts.makeApp = [](Application::App::Environment env) {
            env.createUIHost = nullptr;
            env.createDevicesMonitor = nullptr;
            env.createShortcuts = nullptr;
            env.createAttention = nullptr;
            env.createSystemSession = nullptr;
            return std::make_unique<Application::AppLinux>(std::move(env));
        };
        app = &Application::compose(std::move(parts));
        app->controllers().setup(*app);
        Controllers::PreferencesController::Environment prefsEnv;
        prefsEnv.loadPreferences = [] { return std::string("{}"); };
        prefsEnv.savePreferences = [](const std::string&) { return true; };
        prefs = std::make_shared<Controllers::PreferencesController>(prefsEnv);
        prefs->load();
        Controllers::setPreferencesController(prefs);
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
    std::shared_ptr<Controllers::PreferencesController> prefs;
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
    const auto chat = Controllers::getTeamChatController();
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

}  // namespace
