// The program's cameras through the composition root: the controller the application starts and stops, the camera
// previews' background, and the controller's environment member by member from the struct's own list.
#include "Composition/VideoDevicesWiring.h"

#include "Composition/Composition.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Preferences/IPreferencesController.h"
#include "Video/IVirtualBackgroundController.h"

#include "RecordingPermissions.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::controllersOnly;

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// The environment's members by name, in its own order (it ends in a flag, which the struct pads).
CVN_PADDED_MEMBER_NAMES(video_devices_members, Video::VideoDevicesController::Environment,
                        CVN_VIDEO_DEVICES_ENVIRONMENT_MEMBERS)

// A listener of the meeting's video notifications that counts the starts it hears.
class VideoStarts final : public rz::VideoNotificationsNullDelegate {
public:
    void videoStarted() override { ++heard; }
    int heard = 0;
};

// The program's cameras controller is what the lobby's accessor answers while it runs; it starts from the stored
// camera choice and stores it back when it stops.
TEST(VideoDevicesWiringTest, TheStartedControllerIsTheProcesssAndKeepsTheStoredChoice) {
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    std::string saved;
    auto prefs = cvn::testing::installEmptyPreferences([&saved](const std::string& text) { saved = text; });
    Application::prefs().video.device_id = "cam-7";

    const auto background = Video::cameraBackground();
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->isAddonAvailable()) << "the add-on is not installed in this set";
    EXPECT_FALSE(Video::getVideoDevicesController());
    app.environment().startVideoDevices();
    const auto devices = Video::getVideoDevicesController();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->getState().currentDeviceId, "cam-7") << "no camera listed yet: the choice stays";
    EXPECT_FALSE(devices->getState().ready);
    EXPECT_FALSE(devices->startCapture());

    Application::prefs().video.device_id.clear();
    app.environment().stopVideoDevices();
    EXPECT_FALSE(Video::getVideoDevicesController());
    EXPECT_EQ(Application::prefs().video.device_id, "cam-7");
    EXPECT_NE(saved.find("cam-7"), std::string::npos);
    app.controllers().cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// The camera previews' background is the program's from compose on, and none after the one reset.
TEST(VideoDevicesWiringTest, ThePreviewsBackgroundIsInstalledAndTakenBack) {
    const std::vector<cvn::testing::ComposedHook> hooks = {
        {"camera previews' background (Video::setCameraBackground)", [] { return bool(Video::cameraBackground()); }},
    };
    cvn::testing::expectComposedThenReset(controllersOnly(), hooks);
}

// Each member reaches what is behind it: the meeting SDK's video, the process's devices monitor, the desktop's
// camera permission and its settings page, the stored camera choice and the meeting's video notifications.
TEST(VideoDevicesWiringTest, EveryEnvironmentMemberReachesItsModule) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    const auto session = boost::make_shared<cvn::testing::FakeMeetingSession>();
    // Only its address is compared.
    int videoMarker = 0;
    session->videoFeature = reinterpret_cast<rz::meeting::MeetingVideoFeature*>(&videoMarker);
    const auto meetingClient = boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    meetingClient->session = session;
    ASSERT_TRUE(cvn::testing::installMeetingSdk(meetingClient));

    Application::compose(controllersOnly());
    std::string saved;
    auto prefs = cvn::testing::installEmptyPreferences([&saved](const std::string& text) { saved = text; });
    const auto env = Video::programVideoDevicesEnvironment();

    std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"video", [&] { return unless(env.video() == session->videoFeature, "not the session's video"); }},
        {"monitor",
         [&] {
             const auto monitor = std::make_shared<Devices::DevicesMonitor>();
             Devices::setDevicesMonitor(monitor);
             const bool reached = env.monitor() == monitor;
             Devices::setDevicesMonitor(nullptr);
             return unless(reached, "not the process's devices monitor");
         }},
        {"loadDeviceId",
         [&] {
             Application::prefs().video.device_id = "cam-loaded";
             return unless(env.loadDeviceId() == "cam-loaded", "not the stored camera");
         }},
        {"storeDeviceId",
         [&] {
             env.storeDeviceId("cam-stored");
             return unless(
                 Application::prefs().video.device_id == "cam-stored" && saved.find("cam-stored") != std::string::npos,
                 "the choice was not stored and saved");
         }},
        // Its effect needs the translations of a language other than the build's own, which are the I18n wiring's.
        {"translate", cvn::testing::onlySet(bool(env.translate))},
        {"listenVideo",
         [&] {
             VideoStarts listener;
             auto& video = Meeting::getMeetingEvents().video;
             env.listenVideo(&listener, true);
             video.videoStarted();
             loop.runPending();
             const int whileListening = listener.heard;
             env.listenVideo(&listener, false);
             video.videoStarted();
             loop.runPending();
             return unless(whileListening == 1 && listener.heard == 1,
                           "the meeting's video notifications were heard " + std::to_string(listener.heard) +
                               " times, " + std::to_string(whileListening) + " while listening");
         }},
        // Left on: the pages hear the controller's state.
        {"notifyUI", [&] { return unless(env.notifyUI, "the pages hear nothing"); }},
    };
    checks.merge(cvn::testing::permissionChecks(env, loop, cvn::privacy::Media::Video, "Privacy_Camera", "camera"));
    cvn::testing::expectEachMemberReachesItsModule("video devices", video_devices_members::names(), checks);

    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    cvn::testing::uninstallMeetingSdk();
}

}  // namespace
