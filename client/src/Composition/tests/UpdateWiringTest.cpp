// The program's updater through the composition root: the one the controller set and the connection check share.
#include "Composition/UpdateWiring.h"

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/IMeeting.h"
#include "Platform/Platform.h"
#include "Platform/Update/linux/AddonInstallerLinux.h"
#include "Platform/Update/linux/InstallerLinux.h"
#include "Preferences/IPreferencesController.h"
#include "Update/UpdateManager.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::controllersOnly;

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// The settings' members by name, in their own order (the struct pads its two plain check values).
CVN_PADDED_MEMBER_NAMES(update_settings_members, Update::UpdateManager::Settings, CVN_UPDATE_SETTINGS_MEMBERS)

// The program's configuration server (the local program's is the local service) is the one its updater asks,
// whichever of the updater's two users comes first, and whatever updater was registered before the composition; the
// connection check's messages name it too.
TEST(UpdateWiringTest, TheUpdaterAsksTheProgramsConfigurationServer) {
    cvn::mainloop::TestMainLoop loop;
    const auto earlier = std::make_shared<Update::UpdateManager>(
        Update::WebConfig::Server{"http://127.0.0.1:1", "Linux-6.1.0", "1.2.3", "linux"});
    Update::setUpdater(earlier);
    Application::ProgramParts parts = controllersOnly();
    parts.configServer = "http://127.0.0.1:9";
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    ASSERT_TRUE(env.createUpdater && env.createCheckConnection);
    {
        SCOPED_TRACE("the controller set's updater");
        const auto updater = env.createUpdater();
        ASSERT_TRUE(updater);
        EXPECT_EQ(updater->server().baseAddress, "http://127.0.0.1:9");
        EXPECT_EQ(Update::getUpdater(), updater);
        // The connection check made now shares it.
        EXPECT_TRUE(env.createCheckConnection());
        EXPECT_EQ(Update::getUpdater(), updater);
    }
    {
        SCOPED_TRACE("the connection check's updater");
        Update::setUpdater({});
        const auto check = env.createCheckConnection();
        ASSERT_TRUE(check);
        const auto updater = Update::getUpdater();
        ASSERT_TRUE(updater);
        EXPECT_EQ(updater->server().baseAddress, "http://127.0.0.1:9");
    }
    Update::setUpdater({});
    Application::resetForTesting();
}

// Each member of the program's updater settings reaches what is behind it: the preferences' checks, language and
// add-on versions, this installation's folders, the package keys, the launchers of the client's and the add-on's
// packages and the application's close.
TEST(UpdateWiringTest, EverySettingsMemberReachesItsModule) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [meeting] { return meeting; };
    Application::compose(std::move(parts));
    std::string saved;
    auto prefs = cvn::testing::installEmptyPreferences([&saved](const std::string& text) { saved = text; });
    auto& p = Application::prefs();
    auto& paths = Application::getAppPaths();
    const auto keptPaths = paths;
    paths.videoEffects = "/walk/video_effects";
    paths.virtualBackgrounds = "/walk/backgrounds";
    const auto s = Update::programUpdaterSettings("walk-key", "/walk/install");
    paths = keptPaths;
    boost::asio::io_context io;

    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"installationPath",
         [&] {
             return unless(s.installationPath == std::filesystem::path(platform().getInstallationPath()),
                           "not this installation's folder");
         }},
        // Left at their defaults on purpose: checksAtStart reads the stored values in their place.
        {"checkTimeoutMs", [&] { return unless(s.checkTimeoutMs == 3600000, "not the default period"); }},
        {"checkOnStart", [&] { return unless(s.checkOnStart, "not the default check at start"); }},
        {"checksAtStart",
         [&] {
             p.update.check_timeout = 1234;
             p.update.check_on_start = false;
             const auto checks = s.checksAtStart();
             return unless(checks.timeoutMs == 1234 && !checks.onStart, "not the stored checks");
         }},
        {"preferredLang",
         [&] {
             p.general.lang = "fr";
             return unless(s.preferredLang() == "fr", "not the stored language");
         }},
        {"publicKeyPem", [&] { return unless(s.publicKeyPem == "walk-key", "not the key the program was given"); }},
        // Its effect is a desktop notice; the shared recording centre of the notifications' tests is to come to
        // client/testing/app/, and this check with it.
        {"updateWithoutKey", cvn::testing::onlySet(bool(s.updateWithoutKey))},
        {"makeLauncher",
         [&] {
             const auto launcher = s.makeLauncher(io);
             return unless(dynamic_cast<Update::Platform::InstallerLinux*>(launcher.get()) != nullptr,
                           "not the client package's launcher");
         }},
        {"close",
         [&] {
             // In a meeting the application's close leaves it first, as a first close that is no restart.
             meeting->state = Meeting::InMeeting;
             s.close();
             meeting->state = Meeting::Idle;
             const std::string want =
                 "meeting.stop kind=" + std::to_string(Meeting::StopMeeting::KindReplacedOrEnded) +
                 " flags=" + std::to_string(Meeting::StopMeeting::ApplicationCloses | Meeting::StopMeeting::PlainLeave);
             const auto calls = log.calls();
             return unless(std::count(calls.begin(), calls.end(), want) == 1, "the application did not close once");
         }},
        {"addon.installedVersion",
         [&] {
             p.vb_addon.installed_version = "1.2.3";
             return unless(s.addon.installedVersion() == "1.2.3", "not the stored installed version");
         }},
        {"addon.downloadedVersion",
         [&] {
             p.vb_addon.downloaded_version = "4.5.6";
             return unless(s.addon.downloadedVersion() == "4.5.6", "not the stored downloaded version");
         }},
        {"addon.setDownloadedVersion",
         [&] {
             s.addon.setDownloadedVersion("7.8.9");
             return unless(p.vb_addon.downloaded_version == "7.8.9" && saved.find("7.8.9") != std::string::npos,
                           "the downloaded version was not stored and saved");
         }},
        {"addon.setInstalledVersion",
         [&] {
             saved.clear();
             s.addon.setInstalledVersion("9.9.1");
             return unless(p.vb_addon.installed_version == "9.9.1" && saved.empty(),
                           "the installed version was not stored for the next save");
         }},
        {"addon.folder",
         [&] { return unless(s.addon.folder == "/walk/video_effects", "not this installation's add-on folder"); }},
        {"addon.backgrounds",
         [&] { return unless(s.addon.backgrounds == "/walk/backgrounds", "not this installation's backgrounds"); }},
        {"addon.makeLauncher",
         [&] {
             const auto launcher = s.addon.makeLauncher(io);
             return unless(dynamic_cast<Update::Platform::AddonInstallerLinux*>(launcher.get()) != nullptr,
                           "not the add-on package's launcher");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("updater settings", update_settings_members::names(), checks);

    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

}  // namespace
