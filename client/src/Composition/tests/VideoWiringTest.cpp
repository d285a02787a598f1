// The program's wiring of the video effects: the controller set's add-on and background choice over this
// installation's folders, their services, and the effects module's reports reaching them.
#include "Composition/VideoWiring.h"

#include "Account/IAccount.h"
#include "Application/App.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "MeetingAtTheBridge.h"
#include "OM/Meeting/Meeting.h"
#include "Platform/Platform.h"
#include "Platform/VirtualBackground/Restrictions.h"
#include "Screen/ScreenController.h"
#include "Streams/IStreamsController.h"
#include "Update/UpdateManager.h"
#include "Video/Addon/VideoAddonController.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/IPendingAttendees.h"
#include "Video/IVirtualBackgroundController.h"
#include "Video/Layout/Slot.h"
#include "Video/VideoController.h"
#include "async/TaskList.h"

#include "cvn_meetingclient/rz/InstructionSet.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/capture/VideoEffects.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include "MeetingAtTheBridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::controllersOnly;

CVN_MEMBER_NAMES(video_addon_members, Video::VideoAddonServices, CVN_VIDEO_ADDON_SERVICES_MEMBERS)
CVN_MEMBER_NAMES(virtual_background_members, Video::VirtualBackgroundServices, CVN_VIRTUAL_BACKGROUND_SERVICES_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// A listener of the meeting's video notifications that counts the starts it hears.
class VideoStarts final : public rz::VideoNotificationsNullDelegate {
public:
    void videoStarted() override { ++heard; }
    int heard = 0;
};

// An effects module that only records what the session asks of it: the session takes the camera's frames from it
// once it is the capture handler.
class RecordingFrameProcessor final : public rz::VideoProcessing::FrameProcessor {
public:
    vz::ViE::CaptureCallback* enableInternalCapturing(bool enable) override {
        asked.push_back(enable);
        return nullptr;
    }
    bool configure(const rz::VideoProcessing::Config&) override { return true; }
    bool setState(const rz::VideoProcessing::State&) override { return true; }
    bool isInitialized() override { return true; }
    bool isIdle(int) override { return false; }
    int getError() override { return 0; }
    bool process(rz::VideoProcessing::FrameBuffer, rz::VideoProcessing::FrameBuffer, vz::ViE::RawFormat::Type,
                 vz::ViE::CaptureRotation::Type) override {
        return false;
    }
    std::vector<bool> asked;
};

// The services the program gives the video effects add-on and the background choice, each from its struct's own
// list, reach the modules behind them: the account, the updater, the preferences, the screen, the streams, the
// meeting's video notifications and this installation's folders.
void expectVideoServicesReachTheirModules(Application::App& app, cvn::mainloop::TestMainLoop& loop) {
    using cvn::testing::MemberCheck;
    auto& set = app.controllers();
    const auto& env = app.environment();
    if (!set.videoAddon || !set.account || !set.updater || !set.screen) {
        ADD_FAILURE() << "the set made no add-on, account, updater or screen";
        return;
    }
    const auto a = Video::programVideoAddonServices();
    const auto b = Video::programVirtualBackgroundServices(set.videoAddon);
    auto& effect = Application::prefs().video.effect.id;
    const auto keptEffect = effect;
    // The choice of effect the preferences hold.
    const auto readsTheStoredEffect = [&](const std::function<std::string()>& read) {
        effect = "walk-effect";
        const std::string value = read();
        effect = keptEffect;
        return unless(value == "walk-effect", "not the preferences' effect");
    };
    const std::map<std::string, MemberCheck> addon = {
        {"effects",
         [&] {
             const auto effects = a.effects();
             return unless(effects && effects == rz::VideoProcessing::getVideoEffects(), "not the SDK's effects");
         }},
        // The platform's processor rule over this machine's processor, whichever way it answers here.
        {"hardwareAllowed",
         [&] {
             const bool rule = VirtualBackground::Platform::Restrictions::processorAllowed(rz::InstructionSet::CPU_Rep);
             return unless(a.hardwareAllowed() == rule,
                           std::string("not the processor rule, which ") + (rule ? "allows" : "refuses"));
         }},
        {"accountExists",
         [&] {
             const bool with = a.accountExists();
             env.publishAccount(nullptr);
             const bool without = a.accountExists();
             env.publishAccount(set.account);
             return unless(with && !without, "not whether there is an account");
         }},
        {"updaterExists",
         [&] {
             const bool with = a.updaterExists();
             Update::setUpdater(std::weak_ptr<Update::UpdateManager>());
             const bool without = a.updaterExists();
             Update::setUpdater(set.updater);
             return unless(with && !without, "not whether there is an updater");
         }},
        {"addonId", [&] { return unless(!a.addonId().empty(), "no add-on entry, not even the build's stand-in"); }},
        {"storedEffect", [&] { return readsTheStoredEffect(a.storedEffect); }},
        {"setCaptureHandler",
         [&] {
             // The session of a meeting at our conference bridge takes the camera's frames from the module.
             cvn::testing::MeetingAtTheBridge meeting(loop);
             if (!meeting.join(nullptr)) return std::string("the session did not join the bridge");
             RecordingFrameProcessor module;
             a.setCaptureHandler(&module);
             meeting.leave();
             return unless(module.asked == std::vector<bool>{true}, "the session's capture never asked the module");
         }},
        {"videoDelegate",
         [&] { return unless(a.videoDelegate() == &Meeting::getMeetingEvents().video, "not the meeting's"); }},
        {"addonFolder",
         [&] {
             return unless(!a.addonFolder.empty() && a.addonFolder == Application::getAppPaths().videoEffects.string(),
                           "not this installation's");
         }},
        {"logInChanged", [&] { return unless(a.logInChanged == &set.account->logInChanged, "not the account's"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("video add-on services", video_addon_members::names(), addon);

    const std::map<std::string, MemberCheck> background = {
        {"installer", [&] { return unless(b.installer != nullptr, "no installer of the add-on"); }},
        {"addon", [&] { return unless(b.addon == set.videoAddon, "not the set's add-on"); }},
        {"folder",
         [&] {
             return unless(!b.folder.empty() && b.folder == Application::getAppPaths().virtualBackgrounds.string(),
                           "not this installation's");
         }},
        {"readChoice", [&] { return readsTheStoredEffect(b.readChoice); }},
        {"storeChoice",
         [&] {
             b.storeChoice("walk-stored");
             const bool stored = effect == "walk-stored";
             effect = keptEffect;
             return unless(stored, "the preferences keep their effect");
         }},
        {"translate",
         [&] {
             // A text the translations do not know comes back as it is, as a format.
             return unless(b.translate("walk 100%%") == "walk 100%", "not the translations' format");
         }},
        {"settingsShown",
         [&] {
             set.screen->showSettings(3);
             const bool shown = b.settingsShown();
             set.screen->closeSettings();
             return unless(shown && !b.settingsShown(), "not whether the screen shows the settings");
         }},
        {"captureStarted",
         [&] {
             // No camera in this process: the started cameras' controller answers that nothing captures.
             env.startVideoDevices();
             const auto devices = Video::getVideoDevicesController();
             const bool same = devices && b.captureStarted() == devices->getState().captureStarted;
             env.stopVideoDevices();
             return unless(same, "not the cameras' controller");
         }},
        {"toMainThread",
         [&] {
             bool ran = false;
             b.toMainThread([&ran] { ran = true; });
             loop.runPending();
             return unless(ran, "did not run on the main loop");
         }},
        {"logInChanged", [&] { return unless(b.logInChanged == &set.account->logInChanged, "not the account's"); }},
        {"subscriptionChanged",
         [&] { return unless(b.subscriptionChanged == &set.account->subscriptionChanged, "not the account's"); }},
        {"connectStreams",
         [&] {
             env.startStreams();
             int frames = 0;
             const auto held =
                 b.connectStreams([&frames](uint32_t) { ++frames; }, [](uint32_t) {}, [](uint32_t, bool) {});
             if (auto* streams = Streams::getStreams()) streams->firstFrameReceived(4);
             const bool heard = held && frames == 1;
             env.stopStreams();
             return unless(heard, "the streams' first frame was not heard");
         }},
        {"addVideoListener",
         [&] {
             VideoStarts listener;
             b.addVideoListener(&listener);
             Meeting::getMeetingEvents().video.videoStarted();
             for (int beat = 0; beat < 5 && listener.heard == 0; ++beat) {
                 async::heartbit();
                 loop.runPending();
             }
             Meeting::getMeetingEvents().video.removeListener(&listener);
             return unless(listener.heard == 1, "the meeting's video start was not heard");
         }},
        {"removeVideoListener",
         [&] {
             VideoStarts listener;
             Meeting::getMeetingEvents().video.addListener(&listener);
             b.removeVideoListener(&listener);
             Meeting::getMeetingEvents().video.videoStarted();
             for (int beat = 0; beat < 5; ++beat) {
                 async::heartbit();
                 loop.runPending();
             }
             Meeting::getMeetingEvents().video.removeListener(&listener);
             return unless(listener.heard == 0, "the listener still hears the meeting's video");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("background services", virtual_background_members::names(),
                                                   background);
}

// Composed as the program is, with its screen controller: every service the program gives the add-on and the
// background choice reaches its module.
TEST(VideoWiringTest, EveryServiceOfTheAddonAndTheBackgroundsReachesItsModule) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    // The background choice asks the screen whether the settings show.
    parts.createScreen = true;
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    expectVideoServicesReachTheirModules(app, loop);
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// The controller set holds the program's add-on controller and background choice: both over this installation's
// folders, the add-on offered by the build's stand-in, the effects module's reports from the SDK's thread reaching
// them on the main thread; the set's clean-up releases the add-on controller and the set takes both with it.
TEST(VideoWiringTest, TheSetHoldsTheAddonAndTheBackgroundsOverThisInstallationsFolders) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    EXPECT_EQ(Video::getVideoAddonController(), nullptr);
    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.videoAddon && set.virtualBackground);
    EXPECT_EQ(Video::getVideoAddonController(), set.videoAddon);
    EXPECT_EQ(Video::getVirtualBackgroundController(), set.virtualBackground);

    // The folders the add-on and the backgrounds live in are the application's, under its data folder.
    const auto& paths = Application::getAppPaths();
    const std::filesystem::path installation = platform().getInstallationPath();
    ASSERT_EQ(installation.string().rfind(data.path().string(), 0), 0u) << installation;
    EXPECT_EQ(paths.videoEffects, installation / "addons" / "video_effects");
    EXPECT_EQ(paths.virtualBackgrounds, installation / "virtual_backgrounds");
    EXPECT_TRUE(std::filesystem::is_directory(paths.videoEffects));
    EXPECT_TRUE(std::filesystem::is_directory(paths.virtualBackgrounds / "default"));

    // With an account and the updater, the build's stand-in entry makes the add-on offered.
    EXPECT_TRUE(set.videoAddon->isVisible());

    // A start failure the effects module reports on the SDK's thread reaches the background choice as its
    // "reinstall" error, on the main thread only, and the pages hear of the change.
    cvn::testing::CallLog log;
    auto host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, host);
    auto vb = set.virtualBackground;
    std::thread sdk([] { Meeting::getMeetingEvents().video.videoEffectsStartFailed(Video::LaunchFailed); });
    sdk.join();
    EXPECT_EQ(vb->getState().error, 0);
    loop.runPending();
    EXPECT_EQ(vb->getState().error, 2);
    EXPECT_FALSE(vb->errorMessage().empty());
    ASSERT_FALSE(host->events.empty());
    EXPECT_EQ(host->events.back().first, "virtual-background-change");

    const std::weak_ptr<Video::VideoAddonController> addon = set.videoAddon;
    set.cleanup(app);
    EXPECT_EQ(Video::getVideoAddonController(), nullptr);
    EXPECT_EQ(Video::getVirtualBackgroundController(), vb);
    Application::resetForTesting();
    EXPECT_EQ(Video::getVirtualBackgroundController(), nullptr);
    // Only this test still holds the background choice, and with it the add-on controller.
    EXPECT_EQ(vb.use_count(), 1);
    EXPECT_FALSE(addon.expired());
    vb.reset();
    EXPECT_TRUE(addon.expired());
}

// Composed as the program is, in a meeting at our conference bridge: the video controller the pages and the slots
// reach is the one of the meeting controller's conference, and none outside a meeting. The cameras' controller the
// program starts hears the camera failures the SDK reports, until it stops.
TEST(VideoWiringTest, TheVideoControllerIsTheMeetingsAndTheCamerasHearTheMeetingsVideoReports) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    parts.createScreen = true;
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(Meeting::getMeetingController());
    ASSERT_TRUE(control);

    // A slot's attendee, looked up by the id it is given.
    const auto slotAttendee = [](rz::types::SessionId id) {
        Video::Slot slot(0);
        slot.setAttendee(id);
        return slot.attendee;
    };
    rz::types::SessionId self;
    EXPECT_EQ(Video::getVideoController(), nullptr);
    {
        cvn::testing::MeetingAtTheBridge meeting(loop);
        meeting.conference->video = std::make_shared<Video::VideoController>();
        ASSERT_TRUE(meeting.join(control.get())) << "the session did not join the bridge";
        // The conference's video controller (Video::setVideoControllerSource).
        EXPECT_EQ(Video::getVideoController(), meeting.conference->video);
        EXPECT_EQ(Video::getPendingAttendees(), meeting.conference->video.get());
        // The conference's attendee of that id, and none of an id it does not know (Video::setAttendeeLookup).
        self = meeting.self;
        const std::shared_ptr<rz::MeetingAttendeeReadonly> own = meeting.attendees->getSelf();
        ASSERT_TRUE(own);
        EXPECT_EQ(slotAttendee(self), own);
        EXPECT_EQ(slotAttendee(rz::types::SessionId(self.value() + 1000)), nullptr);
        // The meeting pages' attendee manager is the conference's (OM::Meeting::attendeeManager).
        ASSERT_TRUE(OM::Meeting::attendeeManager);
        EXPECT_EQ(OM::Meeting::attendeeManager(),
                  std::static_pointer_cast<Meeting::Attendee::IAttendeeManager>(meeting.attendees));
        meeting.leave();
        EXPECT_EQ(Video::getVideoController(), nullptr);
        EXPECT_EQ(slotAttendee(self), nullptr);
        EXPECT_EQ(OM::Meeting::attendeeManager(), nullptr);
    }

    using Reason = Video::VideoDevicesController::StartFailedReason;
    app.environment().startVideoDevices();
    const auto devices = Video::getVideoDevicesController();
    ASSERT_TRUE(devices);
    std::vector<Reason> failures;
    boost::signals2::scoped_connection heard =
        devices->startFailed.connect([&failures](Reason reason) { failures.push_back(reason); });
    const auto reportFailure = [&loop] {
        std::thread sdk([] { Meeting::getMeetingEvents().video.videoStartCaptureDeviceFailure(true); });
        sdk.join();
        loop.runPending();
    };
    reportFailure();
    EXPECT_EQ(failures, std::vector<Reason>{Reason::Unknown});
    app.environment().stopVideoDevices();
    reportFailure();
    EXPECT_EQ(failures.size(), 1u) << "the stopped controller still hears the meeting's video reports";

    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    EXPECT_EQ(Video::getVideoController(), nullptr);
    EXPECT_EQ(slotAttendee(self), nullptr);
    EXPECT_FALSE(OM::Meeting::attendeeManager);
}

}  // namespace
