// The program's audio environment, member by member from the struct's own list: each reaches the module behind it
// in the program's composition, in a meeting of the program's own meeting controller.
#include "Composition/MeetingWiring.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "Preferences/IPreferencesController.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Named: the meeting's wiring tests build as one unit, beside the lobby's walk.
namespace audio_walk {
namespace {

CVN_MEMBER_NAMES(audio_members, Meeting::AudioController::Env, CVN_AUDIO_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// The desktop's notification centre, which the queue hands each notification to.
class RecordingCenter final : public Notifications::NotificationCenter {
public:
    void displayNotification(std::shared_ptr<Notifications::Notification> n) override { shown.push_back(n->text); }
    std::vector<std::string> shown;
};

TEST(AudioEnvironmentWalkTest, EveryMemberReachesItsModuleInAMeeting) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The audio controller tracks through the analytics controller (not started here: an event it is handed is
    // refused, and it says so).
    parts.analyticsURL = "https://events.corvana.test";
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    const auto meetings = Meeting::getMeetingController();
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    ASSERT_TRUE(meetings && control);
    cvn::testing::CallLog log;
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->state = Meeting::InMeeting;
    conference->subscription = std::make_shared<web::Subscription>();
    control->notifyMeetingStarted(conference);
    loop.runPending();

    const auto env = Meeting::programAudioEnvironment();
    auto& p = Application::prefs();
    const auto analyticsRefuses = [](const std::function<void()>& track) {
        cvn::testing::LogCapture lines;
        track();
        return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
    };
    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        // The computer-audio call's session is the meeting session's, which this process has none of.
        {"session", cvn::testing::onlySet(bool(env.session))},
        {"meetingController", [&] { return unless(env.meetingController() == meetings, "not the program's"); }},
        {"lobby",
         [&] {
             const auto lobby = env.lobby();
             return unless(lobby && lobby == meetings->getLobby(), "not the meeting controller's lobby");
         }},
        {"attendeeManager",
         [&] {
             auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(41),
                                                                                 std::list<rz::types::SessionId>{});
             manager->start(false);
             conference->attendeeManager = manager;
             const bool same =
                 env.attendeeManager() == std::static_pointer_cast<Meeting::Attendee::IAttendeeManager>(manager);
             manager->stop();
             conference->attendeeManager.reset();
             return unless(same, "not the conference's attendees");
         }},
        // The meeting controller makes its dial-out controller with a conference of a session.
        {"dialoutProgress", cvn::testing::onlySet(bool(env.dialoutProgress))},
        {"connectDialoutChanged", cvn::testing::onlySet(bool(env.connectDialoutChanged))},
        // The desktop's permission store is the far end; the privacy manager's own tests read it.
        {"microphonePermission", cvn::testing::onlySet(bool(env.microphonePermission))},
        {"temporaryUnmuteEnabled",
         [&] {
             p.audio.temp_unmute_enabled = false;
             const bool off = env.temporaryUnmuteEnabled();
             p.audio.temp_unmute_enabled = true;
             const bool on = env.temporaryUnmuteEnabled();
             return unless(!off && on, "not the preferences'");
         }},
        {"trackEnterMeeting", [&] { return analyticsRefuses([&] { env.trackEnterMeeting("walk", "label"); }); }},
        {"trackInMeeting", [&] { return analyticsRefuses([&] { env.trackInMeeting("walk", "label", ""); }); }},
        {"showNotification",
         [&] {
             // The desktop's notification server is the far end; the queue hands the notification to a recorder.
             auto* notifications = Notifications::getNotifications();
             if (!notifications) return std::string("no notifications to reach");
             RecordingCenter center;
             const auto kept = notifications->services();
             auto services = kept;
             services.center = [&center]() -> Notifications::NotificationCenter* { return &center; };
             services.allowed = [] { return true; };
             notifications->setServices(services);
             notifications->start();
             Notifications::Notification n;
             n.text = "walk notice";
             env.showNotification(std::move(n));
             for (int beat = 0; beat < 5 && center.shown.empty(); ++beat) {
                 async::heartbit();
                 loop.runPending();
             }
             notifications->stop();
             notifications->setServices(kept);
             return unless(center.shown == std::vector<std::string>{"walk notice"}, "the desktop showed nothing");
         }},
        // The devices are applied to the meeting session's voice feature, which this process has none of.
        {"applyDevices", cvn::testing::onlySet(bool(env.applyDevices))},
        {"applyCustomVolume", cvn::testing::onlySet(bool(env.applyCustomVolume))},
        // Left null on purpose: the audio controller then reports through the process's meeting adaptors.
        {"events", [&] { return unless(env.events == nullptr, "not the process's adaptors"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("audio environment", audio_members::names(), checks);

    control->notifyMeetingEnded(conference);
    loop.runPending();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

}  // namespace
}  // namespace audio_walk
