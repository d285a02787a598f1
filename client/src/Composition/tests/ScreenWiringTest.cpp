// The program's wiring of the screen: the screen's update services and the program's settings window read the
// controller set's updater, and the screen controller follows the program's meeting controller.
#include "Composition/ScreenWiring.h"

#include "Meeting/IMeetingController.h"
#include "Platform/Platform.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/signals2/connection.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The set's updater is the application's, keeps its files in this installation's folder and, with the build's key
// empty, refuses a package that is present and signed: the client is not closed.
TEST(ScreenWiringTest, TheSetsUpdaterUsesThisInstallationAndRefusesEveryPackageWithoutAKey) {
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.updater);
    EXPECT_EQ(Update::getUpdater(), set.updater);
    EXPECT_EQ(set.updater->downloadPath, std::filesystem::path(platform().getInstallationPath()) / "downloaded");

    const auto folder = std::filesystem::temp_directory_path() / ("cvn-root-update-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : {"corvana.deb", "corvana.deb.sig"}) {
        std::ofstream out(folder / name, std::ios::binary);
        out << "bytes of " << name;
    }
    bool launched = false;
    set.updater->installer->signals.launchSignal.connect([&launched] { launched = true; });
    cvn::testing::LogCapture capture;
    EXPECT_FALSE(set.updater->installer->start({"", folder, "corvana.deb", {}, "", false}));
    EXPECT_FALSE(launched);
    EXPECT_TRUE(capture.contains(Log::FLT, "no usable signing key"));
    EXPECT_FALSE(app.isExiting());
    std::filesystem::remove_all(folder);

    // The screen's services and the program's settings window read this updater: what it offers, its download,
    // its loaded configuration.
    Screen::ScreenServices screen;
    Screen::fillUpdateServices(screen, [] { return Update::getUpdater(); });
    EXPECT_FALSE(screen.hasUpdate());
    set.updater->webConfig->config.action = "update";
    EXPECT_TRUE(screen.hasUpdate());
    set.updater->installer->loading = true;
    set.updater->installer->progress = 0.25;
    EXPECT_TRUE(screen.updateProgress().downloading);
    EXPECT_DOUBLE_EQ(screen.updateProgress().fraction, 0.25);
    set.updater->installer->loading = false;
    ASSERT_TRUE(app.environment().createSettings);
    const auto settings = app.environment().createSettings();
    settings->initialize();
    EXPECT_FALSE(settings->getState().hasUpdate);
    set.updater->signals.configLoad(true);
    EXPECT_TRUE(settings->getState().hasUpdate);
    settings->show(Settings::SettingsController::none);
    EXPECT_EQ(settings->getState().panel, Settings::SettingsController::updates);

    set.cleanup(app);
    EXPECT_EQ(Update::getUpdater(), nullptr);
    Application::resetForTesting();
}

// The program's screen controller follows its meeting controller: the meeting's screen when a meeting starts, the
// call banner on the other screens while it runs, none once it has ended.
TEST(ScreenWiringTest, AMeetingUnderWayShowsItsBannerOnTheOtherScreensUntilItEnds) {
    using S = Screen::ScreenController;
    cvn::testing::CallLog log;
    auto meetings = std::make_shared<cvn::testing::FakeMeetingController>(log);
    meetings->conference = std::make_shared<cvn::testing::FakeConference>(log);
    // The program's parts, screen controller included, without a loop to quit, an analytics service or a driver.
    Application::ProgramParts parts = Application::programParts();
    parts.quitMessageLoop = [] {};
    parts.analyticsURL.clear();
    parts.hardwareOpenGL = [] { return false; };
    // The test's meeting controller, whose meeting's run the banner follows.
    parts.meeting = [meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(meetings); };
    Application::App::Environment application;
    parts.makeApp = [&application](Application::App::Environment env) {
        application = env;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    Application::compose(parts);
    auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    account->loggedIn = account->presenceEnabled = true;
    Application::setAccount(account);
    ASSERT_TRUE(application.createScreen);
    const auto screen = application.createScreen();
    screen->initialize();
    int announced = 0;
    const boost::signals2::scoped_connection counting = screen->stateChanged.connect([&] { ++announced; });
    const auto run = [&](int type, bool running) {
        meetings->conference->type = type;
        meetings->state = running ? Meeting::InMeeting : Meeting::Idle;
        meetings->controllerState.inMeeting = running;
        meetings->meetingStatus(running);
    };

    struct Case {
        const char* name;
        int type;
        S::ScreenId during;
    };
    const Case cases[] = {
        {"conference", Meeting::IMeeting::TypeConference, S::meeting},
        {"chat call", Meeting::IMeeting::TypeChatCall, S::meeting},
        {"call from the softphone", Meeting::IMeeting::TypeSoftPhone, S::phone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->updateScreen(S::messages);
        EXPECT_EQ(S::no_banner, screen->getCurrentBanner());
        run(c.type, true);
        EXPECT_EQ(c.during, screen->getState().currentScreen);
        run(c.type, false);
    }

    run(Meeting::IMeeting::TypeConference, true);
    ASSERT_EQ(S::meeting, screen->getState().currentScreen);
    EXPECT_EQ(S::no_banner, screen->getCurrentBanner());
    for (const auto other : {S::messages, S::home, S::contacts}) {
        screen->updateScreen(other);
        EXPECT_EQ(S::active_call, screen->getCurrentBanner()) << int(other);
    }
    // The end is announced, so that the pages read the banner again.
    announced = 0;
    run(Meeting::IMeeting::TypeConference, false);
    EXPECT_EQ(S::contacts, screen->getState().currentScreen);
    EXPECT_EQ(S::no_banner, screen->getCurrentBanner());
    EXPECT_GE(announced, 1);

    screen->stop();
    Application::resetForTesting();
}

}  // namespace
