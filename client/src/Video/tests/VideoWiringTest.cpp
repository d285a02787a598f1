// The program's wiring of the video effects: the controller set's add-on and background choice over this
// installation's folders, their services, and the effects module's reports reaching them.
#include "Video/VideoWiring.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Platform/Platform.h"
#include "Video/Addon/VideoAddonController.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "Video/IVirtualBackgroundController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

namespace {

using cvn::testing::controllersOnly;
using cvn::testing::expectFilledOrWaiting;

#define CVN_VIDEO_ADDON_SERVICES(X) \
    X(effects)                      \
    X(hardwareAllowed)              \
    X(accountExists)                \
    X(updaterExists)                \
    X(addonId)                      \
    X(storedEffect)                 \
    X(setCaptureHandler)            \
    X(videoDelegate)                \
    X(addonFolder)                  \
    X(logInChanged)
CVN_ENVIRONMENT_ROWS(video_addon_services, Video::VideoAddonServices, CVN_VIDEO_ADDON_SERVICES)

#define CVN_VIRTUAL_BACKGROUND_SERVICES(X) \
    X(installer)                           \
    X(addon)                               \
    X(folder)                              \
    X(readChoice)                          \
    X(storeChoice)                         \
    X(translate)                           \
    X(settingsShown)                       \
    X(captureStarted)                      \
    X(toMainThread)                        \
    X(logInChanged)                        \
    X(subscriptionChanged)                 \
    X(connectStreams)                      \
    X(addVideoListener)                    \
    X(removeVideoListener)
CVN_ENVIRONMENT_ROWS(virtual_background_services, Video::VirtualBackgroundServices, CVN_VIRTUAL_BACKGROUND_SERVICES)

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
    {
        SCOPED_TRACE("add-on services");
        expectFilledOrWaiting(video_addon_services::rows(Video::programVideoAddonServices()),
                              Video::videoAddonWaiting());
    }
    {
        SCOPED_TRACE("background services");
        expectFilledOrWaiting(
            virtual_background_services::rows(Video::programVirtualBackgroundServices(set.videoAddon)),
            Video::virtualBackgroundWaiting());
    }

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

}  // namespace
