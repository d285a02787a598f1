// The program's composition of the desktop-presence parts: notifications through the session's notification
// server with their rules and click actions, and the kit's configuration.
#include "Platform/linux/Composition.h"

#include "Account/AccountWiring.h"
#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Account/SSOController.h"
#include "Account/SubscriptionQuery.h"
#include "Analytics/AnalyticsWiring.h"
#include "Application/RURevodore.h"
#include "Audio/AudioDevicesController.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "Contacts/ContactsController.h"
#include "Contacts/ThreadDispatcher.h"
#include "I18n/I18nController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Broadcaster/BroadcasterController.h"
#include "Meeting/ChatCall.h"
#include "Meeting/Conference.h"
#include "Meeting/IInMeetingInvite.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/ISoftPhoneCall.h"
#include "Meeting/MeetingEvents.h"
#include "Meeting/MeetingWiring.h"
#include "Notifications/AttentionController.h"
#include "Notifications/NotificationController.h"
#include "OM/Chat.h"
#include "OM/Home.h"
#include "OM/Meeting.h"
#include "OM/ScriptOM.h"
#include "OM/Settings.h"
#include "OM/UIChats.h"
#include "Phone/PhoneClient.h"
#include "Phone/PhoneController.h"
#include "Phone/PhoneScreenController.h"
#include "Phone/PhoneWiring.h"
#include "Phone/Resources.h"
#include "Platform/Privacy/PrivacyManager.h"
#include "Platform/Privacy/PrivacyManagerImpl.h"
#include "Platform/SciterConfig.h"
#include "Platform/Tray/Tray.h"
#include "Platform/linux/AppLinux.h"
#include "Platform/linux/PlatformLinux.h"
#include "Platform/linux/PlatformWiring.h"
#include "Preferences/PreferencesController.h"
#include "RemoteFile/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/PictureThumbnail.h"
#include "RemoteFile/RemoteFileManager.h"
#include "RemoteFile/impl/FileSystemWorker.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/CobrandController.h"
#include "Screen/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Screen/ScreenWiring.h"
#include "Settings/SettingsController.h"
#include "Streams/IStreamsController.h"
#include "Teamchat/ChatList.h"
#include "Teamchat/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "TeamchatController/TeamChatMeetingHooks.h"
#include "TeamchatController/TeamChatWiring.h"
#include "UIWindows/IUIWindowsController.h"
#include "UIWindows/WindowBehaviours.h"
#include "Update/Installer.h"
#include "Update/UpdateManager.h"
#include "Utils/SignalSlots.h"
#include "Video/IVirtualBackgroundController.h"
#include "Video/VideoAddonController.h"
#include "Video/VideoController.h"
#include "Video/VideoDevicesController.h"
#include "Video/VideoWiring.h"
#include "Video/VirtualBackgroundController.h"
#include "WebAPI/ValueStatus.h"
#include "WebAPI/WebData.h"
#include "async/TaskList.h"

#include "UI/Resources.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_platform_mainloop/LogSink.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Archive.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/Kit.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/TestPictures.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/RecordingMeetingSession.h"
#include "cvn_testing/app/ServiceTesting.h"
#include "cvn_vzcodec/ScreenDecoder.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <unistd.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using cvn::testing::FakeDesktopServices;
using cvn::testing::pumpMainContextUntil;

// Composes the program over private D-Bus buses and fake desktop services, so that a notification
// can be followed from the controller to the fake server and a click followed back. The screen and
// meeting fakes are the inputs of the notification rules: a test changes their fields and then
// shows a notification. The screen and meeting getters capture this, which is why TearDown resets
// the application while the fixture's members still exist.
class CompositionTest : public ::testing::Test {
protected:
    // The buses and the fake services have to be up before compose runs, because the parts
    // composed here talk to whatever desktop services they find. An ASSERT failure in SetUp skips
    // the test body, though TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
        m_fakes = std::make_unique<FakeDesktopServices>(FakeDesktopServices::Options{false, false, true});
        ASSERT_TRUE(m_fakes->ready());
        Application::ProgramParts parts;
        parts.quitMessageLoop = [] {};
        // The parts are given getters and not objects, so the composed program asks for the screen
        // and the meeting at the moment it needs them. A test may therefore change the fakes'
        // fields after compose and see the change in the next decision. The cast only turns the
        // fake's pointer type into the interface's.
        parts.screen = [this] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
        parts.meeting = [this] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
        parts.hardwareOpenGL = [] { return false; };
        Application::compose(std::move(parts));
    }
    // The notification controller is stopped first, while the centre and the rules installed by
    // compose are still in place; the reset then takes those services away. Both are process-wide,
    // so leaving them installed would carry one test's fakes into the next test.
    void TearDown() override {
        Notifications::getNotifications()->stop();
        Application::resetForTesting();
    }

    // Shows one plain notification and runs the scheduler's beats that hand it to the centre.
    void showAndDispatch(Notifications::Notification n) {
        Notifications::getNotifications()->show(std::move(n));
        // These tests run no main loop of their own, so the queued dispatch moves forward only
        // when the scheduler's heartbeat is called by hand. What the fake server receives is
        // waited for separately, by pumping the main context.
        for (int beat = 0; beat < 3; ++beat) async::heartbit();
    }

    // Declared ahead of the two fakes because their initialisers use it: members are built in the
    // order of declaration, so moving it below them would hand over an object that does not exist
    // yet.
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeScreenController> screen =
        std::make_shared<cvn::testing::FakeScreenController>(log);
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::unique_ptr<FakeDesktopServices> m_fakes;
};

// Follows one notification in both directions. It is shown without a title, and the desktop gets
// the brand's name as the summary; the default action then has to bring the main window forward
// before it opens the settings. The comparison is of the whole call list, so a swapped order or an
// extra recorded call fails as well.
TEST_F(CompositionTest, NotificationsReachTheDesktopAndTheirClickOpensTheirPlace) {
    Notifications::getNotifications()->start();
    showAndDispatch({3, "", "An update is ready", false, {}});
    // The notification travels over the bus to the fake server, so it is not there when
    // showAndDispatch returns. This is an ASSERT because the next lines index the first element of
    // the list, which would be out of range if nothing had arrived.
    ASSERT_TRUE(pumpMainContextUntil([&] { return m_fakes->notifies().size() == 1; }));
    EXPECT_EQ(m_fakes->notifies()[0].summary, "QA PlenaroTeam");
    m_fakes->invokeAction(m_fakes->notifies()[0].id, "default");
    ASSERT_TRUE(pumpMainContextUntil([&] { return log.calls().size() >= 2; }));
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"screen.showMainWindow true", "screen.showSettings 10"}));
}

// Walks the rule that decides whether a notification may be shown, with the current screen and the
// meeting's state as its two inputs. The rows share one server, so the expected count runs 0, 0,
// 0, 1, 2. The three notifications held back do not turn up when the fourth is let through, or the
// count would jump past 1.
TEST_F(CompositionTest, NotificationsWaitForTheProgressScreenAndMeetingTransitions) {
    struct Case {
        int screen;
        Meeting::MeetingState state;
        bool shown;
    };
    // Screen 7 holds a notification back even without a meeting, while screen 0 lets one through
    // in the same Idle state, so the first and last rows differ by the screen alone. Rows three
    // and four share screen 2 and differ by the state: Stopping holds back and InMeeting does not.
    const Case cases[] = {
        {7, Meeting::Idle, false},     {0, Meeting::Starting, false}, {2, Meeting::Stopping, false},
        {2, Meeting::InMeeting, true}, {0, Meeting::Idle, true},
    };
    Notifications::getNotifications()->start();
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("screen " + std::to_string(c.screen) + " state " + std::to_string(int(c.state)));
        screen->currentScreen = c.screen;
        meeting->state = c.state;
        // Each notification comes more than a beat after the last, so it is dispatched at once.
        showAndDispatch({0, "Title", "Text", false, {}});
        expected += c.shown ? 1 : 0;
        if (c.shown) {
            ASSERT_TRUE(pumpMainContextUntil([&] { return m_fakes->notifies().size() == expected; }));
        }
        // The predicate is never true, so this pumps for the full 50 ms. A row that expects
        // nothing needs that time: without it the count would be read before an unwanted
        // notification could arrive, and the check would pass for the wrong reason.
        pumpMainContextUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(m_fakes->notifies().size(), expected);
    }
}

// Checks two things compose sets up for the page kit and the permissions. The test kit has to
// exist before the configuration is applied, since the options are read back from it. The log
// capture likewise starts first, because the line about OpenGL is written while the engine is
// being chosen.
TEST_F(CompositionTest, KitConfigurationAndPermissionsAreThisDesktops) {
    cvn::uikit::TestKit kit;
    cvn::testing::LogCapture capture;
    auto config = SciterConfig::create();
    ASSERT_TRUE(config);
    config->setRuntimeFeatures();
    // With no engine named, the choice falls to what the program reports about the hardware. The
    // fixture's hardwareOpenGL answers false, so the layer becomes GFX_LAYER_CG and the log
    // records support as 0.
    config->setGfxEngine("");
    EXPECT_EQ(kit.option(SCITER_SET_GFX_LAYER), GFX_LAYER_CG);
    EXPECT_EQ(kit.option(SCITER_SET_SCRIPT_RUNTIME_FEATURES), 15u);
    EXPECT_TRUE(capture.contains(Log::WRN, "OpenGL supported: 0"));
    // No desktop here keeps camera or microphone permissions.
    PrivacyManager privacy;
    EXPECT_TRUE(privacy.isPermissionGranted(PrivacyManager::Camera));
    EXPECT_TRUE(privacy.checkPermissionsAndShowDialogIfNot(PrivacyManager::Microphone, {}, true));
    // The permission check above was asked to show a dialog if the permission was not granted. An
    // empty list of boxes proves that it answered true without raising one on the screen.
    EXPECT_TRUE(screen->boxes.empty());
}

// The program's composition with only the controllers under test: no UI host, devices, hot keys or desktop
// services, no message loop to quit, no hardware OpenGL.
Application::ProgramParts controllersOnly() {
    // The base of most tests that follow. It keeps the program's own wiring and removes just the
    // parts that need a display, devices or desktop services, so the controllers are made and
    // linked as in the program. Tests that need a fake account wrap the makeApp set here and do
    // not replace it, so these members stay cleared.
    Application::ProgramParts parts;
    parts.quitMessageLoop = [] {};
    parts.hardwareOpenGL = [] { return false; };
    // makeApp receives the environment after the program's wiring has filled it, so clearing
    // members at this point wins over the wiring. Clearing them earlier would have no effect,
    // because the wiring would fill them again.
    parts.makeApp = [](Application::App::Environment env) {
        env.createUIHost = nullptr;
        env.createDevicesMonitor = nullptr;
        env.createShortcuts = nullptr;
        env.createAttention = nullptr;
        env.createSystemSession = nullptr;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    return parts;
}

// The program's controller set holds the windows registry, the issue reporter and the co-brand style, and their
// getters, the command line and the pages' behaviours reach them; the remote-file requests have their container.
// Empty preferences that save nowhere, installed as the program's; the caller uninstalls them.
std::shared_ptr<Controllers::PreferencesController> installEmptyPreferences() {
    // Tests call this and then write fields through Application::prefs(), which reads the
    // installed controller. The empty JSON object loads as a set of defaults, and the save hook
    // reports success without writing, so no test touches the user's real preferences. The load
    // comes before the install, so that nobody reads a controller that has not loaded.
    Controllers::PreferencesController::Environment prefsEnv;
    prefsEnv.loadPreferences = [] { return std::string("{}"); };
    prefsEnv.savePreferences = [](const std::string&) { return true; };
    auto prefs = std::make_shared<Controllers::PreferencesController>(prefsEnv);
    prefs->load();
    Controllers::setPreferencesController(prefs);
    return prefs;
}

// Follows the life of the controllers in three stages. After compose only the hooks exist and the
// getters answer null; after setup the getters answer the set's own objects; after cleanup they
// answer null again, apart from the co-brand style, which lasts until the reset. The checks are
// placed between the stages on purpose, so moving one across a setup or cleanup call changes what
// it proves.
TEST(CompositionControllersTest, WindowsReporterCobrandAndConnectionCheckJoinTheControllerSet) {
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    EXPECT_NE(RemoteFile::getContainer(), nullptr);
    for (const char* name : {"ui-window", "use-spaces", "no-spaces", "osx-floating", "ucc-video-stream"}) {
        SCOPED_TRACE(name);
        int found = 0;
        // Counts the factories of this name in the kit's registry. A count of 0 means that the
        // behaviour was not linked into the program, and 2 that it was registered twice; either
        // fails, while a plain search would miss the second case.
        for (auto* f : sciter::behavior_factory::list()) found += std::strcmp(f->name, name) == 0;
        EXPECT_EQ(found, 1);
    }
    const auto& cmd = app.environment().commandLine;
    // The command line holds getters, so the reference taken above stays valid while the answers
    // change. Before setup there is no windows registry and the getter answers null; the same call
    // is repeated after setup and after cleanup.
    EXPECT_EQ(cmd.windows(), nullptr);
    EXPECT_EQ(Tools::getReportIssueController(), nullptr);

    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.windows && set.reportIssue && set.cobrand);
    EXPECT_NE(cmd.windows(), nullptr);
    EXPECT_EQ(Tools::getReportIssueController(), set.reportIssue);
    EXPECT_EQ(Screen::getCobrand(), set.cobrand);
    EXPECT_EQ(cmd.cobrand(), std::static_pointer_cast<Screen::ICobrandController>(set.cobrand));
    // The check-connection page reaches the set's connection check.
    ASSERT_TRUE(set.checkConnection);
    EXPECT_EQ(CheckConnection::getCheckConnectionController(), set.checkConnection);
    EXPECT_EQ(ScriptOM::checkConnectionController(), set.checkConnection);
    // The check loads the web configuration through the application's updater, which tells the server this system.
    const auto updater = Update::getUpdater();
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->server().platformTag, "linux");
    // A search anchored at position 0 finds the prefix only at the start, so the result 0 means
    // that the text begins with it. The version behind the prefix depends on the machine and is
    // left open.
    EXPECT_EQ(updater->server().systemVersion.rfind("Linux-", 0), 0u) << updater->server().systemVersion;
    EXPECT_FALSE(updater->server().baseAddress.empty());
    EXPECT_FALSE(updater->updateDisabled());

    // A window the pages report is found by id, as the command line and the platform look for it.
    int view = 0;
    // Only the address of the local variable matters here: the registry hands back the same
    // pointer for the id and the test compares it. Nothing is read through it as a window.
    cmd.windows()->notifyWindowOpened("main", &view);
    EXPECT_EQ(cmd.windows()->getWindowHandle("main"), &view);

    set.cleanup(app);
    EXPECT_EQ(cmd.windows(), nullptr);
    EXPECT_EQ(Tools::getReportIssueController(), nullptr);
    EXPECT_EQ(CheckConnection::getCheckConnectionController(), nullptr);
    // The co-brand style stays until the set itself goes.
    EXPECT_EQ(Screen::getCobrand(), set.cobrand);
    Application::resetForTesting();
    EXPECT_EQ(RemoteFile::getContainer(), nullptr);
    EXPECT_EQ(Screen::getCobrand(), nullptr);
    // The updater went with the connection check: only this test still holds it.
    EXPECT_EQ(updater.use_count(), 1);
}

// The set's updater is the application's, keeps its files in this installation's folder and, with the build's key
// empty, refuses a package that is present and signed: the client is not closed.
TEST(CompositionControllersTest, TheSetsUpdaterUsesThisInstallationAndRefusesEveryPackageWithoutAKey) {
    // Looks at one updater from several sides: where it stores its downloads, that it refuses to
    // install without a key, and that the screen's services and the settings window see its state.
    // The installer is given files that do exist, so a refusal can't be explained by a package
    // that was not found.
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.updater);
    EXPECT_EQ(Update::getUpdater(), set.updater);
    EXPECT_EQ(set.updater->downloadPath, std::filesystem::path(platform().getInstallationPath()) / "downloaded");

    const auto folder = std::filesystem::temp_directory_path() / ("cvn-root-update-" + std::to_string(::getpid()));
    // The process id keeps parallel runs apart, but ids are reused, so a folder left behind by an
    // earlier run that crashed is cleared before it is filled.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : {"corvana.deb", "corvana.deb.sig"}) {
        std::ofstream out(folder / name, std::ios::binary);
        out << "bytes of " << name;
    }
    bool launched = false;
    // The launch signal is where the client would go on to start the package. It has to stay
    // silent, and the application must not be marked as exiting; a false return value alone would
    // not show that.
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
    // The services are given a getter and not the updater itself, so the assertions below see each
    // change made to the updater directly, with no signal in between. The settings window further
    // down behaves differently: it holds its own state.
    Screen::fillUpdateServices(screen, [] { return Update::getUpdater(); });
    EXPECT_FALSE(screen.hasUpdate());
    set.updater->webConfig->config.action = "update";
    EXPECT_TRUE(screen.hasUpdate());
    set.updater->installer->loading = true;
    // The progress is a fraction, so 0.25 comes back unchanged as the fraction and not as 25
    // percent. The loading flag is what makes the download count as under way, and it is cleared
    // again before the settings window is looked at.
    set.updater->installer->progress = 0.25;
    EXPECT_TRUE(screen.updateProgress().downloading);
    EXPECT_DOUBLE_EQ(screen.updateProgress().fraction, 0.25);
    set.updater->installer->loading = false;
    ASSERT_TRUE(app.environment().createSettings);
    const auto settings = app.environment().createSettings();
    settings->initialize();
    // The offer has already been set to update on the configuration, but the window's state has
    // not been told of it. It turns true only after the configLoad signal below, which shows that
    // the window follows the signal and does not read the updater on each query.
    EXPECT_FALSE(settings->getState().hasUpdate);
    set.updater->signals.configLoad(true);
    EXPECT_TRUE(settings->getState().hasUpdate);
    // Asked for no particular panel while an update is on offer, the window opens on the updates
    // panel. This depends on the configLoad signal having been sent before, because the choice
    // rests on the window's own hasUpdate.
    settings->show(Settings::SettingsController::none);
    EXPECT_EQ(settings->getState().panel, Settings::SettingsController::updates);

    set.cleanup(app);
    EXPECT_EQ(Update::getUpdater(), nullptr);
    Application::resetForTesting();
}

// The program's configuration server (the local program's is the local service) is the one its updater asks,
// whichever of the updater's two makers comes first; the connection check's messages name it too.
TEST(CompositionControllersTest, TheUpdaterAsksTheProgramsConfigurationServer) {
    // Two separate factories can make the updater: the controller set's and the connection
    // check's. Each is called on its own, without setting up the controllers, and each has to
    // carry the server given in the parts. Just the stored address is compared, so no request has
    // to reach that server.
    cvn::mainloop::TestMainLoop loop;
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
    }
    {
        SCOPED_TRACE("the connection check's updater");
        // Takes away whatever updater is installed, so the connection check's factory has to make
        // one of its own. If one were still installed, the check below could pass by reading that
        // updater and would say nothing about the second factory.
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

// Every process-wide hook that compose installs is in place after it and back at its module's default after the one
// reset, which walks the same list of modules as compose.
TEST(CompositionResetTest, EveryHookComposeInstallsIsAtItsDefaultAfterTheReset) {
    // Runs one table of probes twice, after compose and after the reset, and expects true from
    // each probe the first time and false the second. A module that installs a new hook is covered
    // by adding one row here. The probes are lambdas evaluated on each pass, so they report the
    // state at that moment and not the state when the table was built.
    int quits = 0;
    struct Hook {
        const char* name;
        std::function<bool()> installed;
    };
    const Hook hooks[] = {
        {"platform quits the message loop",
         [&quits] {
             // This hook can't be compared with null from outside, so the probe calls it and looks
             // for an effect. With the hook installed the counter goes from 0 to 1 and the probe
             // answers true; after the reset the call must still be possible, but the counter
             // stays where it is.
             const int before = quits;
             platform().quitMessageLoop();
             return quits > before;
         }},
        {"main loop log sink", [] { return cvn::mainloop::logSink() != nullptr; }},
        {"desktop permissions", [] { return PrivacyManagerImpl::getServices().permissions != nullptr; }},
        {"permission dialogs' screen", [] { return bool(PrivacyManagerImpl::getServices().screen); }},
        {"notification rules", [] { return bool(Notifications::getNotifications()->services().allowed); }},
        {"notification centre", [] { return bool(Notifications::getNotifications()->services().center); }},
        {"window behaviours' registry", [] { return bool(sciter::getWindowBehaviourServices().windows); }},
        {"window behaviours' window ids", [] { return bool(sciter::getWindowBehaviourServices().windowId); }},
        {"conference services", [] { return bool(Meeting::getConferenceServices().makeAudio); }},
        {"conference start errors", [] { return bool(Meeting::getConferenceServices().showEnterConferenceError); }},
        {"chat call services", [] { return bool(Meeting::getChatCallServices().showContactUnavailable); }},
        {"single sign-on browser", [] { return bool(SSO::getBrowserOpener()); }},
        {"own avatar's heart badge", [] { return bool(RemoteFile::AvatarFile::selfHeartBadge()); }},
        {"conference security code", [] { return bool(SubscriptionQuery::getConferenceSecurityCode()); }},
        {"check-connection page", [] { return bool(ScriptOM::checkConnectionController); }},
        {"cameras object", [] { return bool(ScriptOM::videoDevicesController); }},
        {"audio devices object", [] { return bool(ScriptOM::audioDevicesController); }},
        {"fetched attachments' object", [] { return bool(ScriptOM::attachmentResult); }},
        {"chat list object", [] { return bool(ScriptOM::chatsObject); }},
        {"contacts object", [] { return bool(ScriptOM::contactsObject); }},
        {"chat list's meeting state", [] { return bool(OM::Chats::meetingState); }},
        {"chat list's analytics", [] { return bool(OM::Chats::trackMeetingTeamchatEvent); }},
        {"meeting's attendee chat", [] { return bool(OM::Meeting::attendeeChatObject); }},
        {"camera previews' background", [] { return bool(Video::cameraBackground()); }},
        {"meeting id history", [] { return bool(OM::Home::clearMeetingIdHistory); }},
        {"remote-file container", [] { return RemoteFile::getContainer() != nullptr; }},
        {"account publisher",
         [] {
             const auto& a = Application::registry().app;
             return a && a->environment().publishAccount && a->environment().createAccount;
         }},
    };
    Application::ProgramParts parts = controllersOnly();
    // Replaces the empty quit function that controllersOnly gives, so the first probe has
    // something to count. It is set before the parts are moved into compose; setting it later
    // would change an object that is no longer used.
    parts.quitMessageLoop = [&quits] { ++quits; };
    Application::compose(std::move(parts));
    for (const auto& hook : hooks) {
        SCOPED_TRACE(hook.name);
        EXPECT_TRUE(hook.installed()) << "compose did not install it";
    }
    Application::resetForTesting();
    // The same table again, with the expectation turned round. Every row is checked even after a
    // failure, since EXPECT does not stop the loop, so one run names all the hooks that the reset
    // left behind.
    for (const auto& hook : hooks) {
        SCOPED_TRACE(hook.name);
        EXPECT_FALSE(hook.installed()) << "the reset left it installed";
    }
}

// One row of an environment's listing: the member's path as it is written in the list, such as
// broadcaster.create, and whether the wiring gave it a value. The name is also the key that is
// matched against the waiting lists, so both must be spelled alike.
struct EnvironmentMember {
    std::string name;
    bool filled;
};

// Members are functions, pointers and similar types that convert to bool, and an empty one counts
// as not filled. The conversion may be explicit, as it is for std::function, which is why a cast
// is used. The plain overload for strings below is preferred over this template when the member is
// a std::string.
template <class T>
bool isFilled(const T& member) {
    return static_cast<bool>(member);
}
// A build setting: the build fills it, even when it leaves it empty.
bool isFilled(const std::string&) { return true; }

// Each environment's members, leaves only. The static_assert beside each list fails the build when a member is added
// to the struct and not to its list.
#define CVN_MEMBER_SIZE(member) +sizeof(std::declval<Environment&>().member)
// Turns one list entry into a row. The # operator writes the entry as text before it is used as an
// expression, so X(calls.joinChatCall) becomes the name "calls.joinChatCall" next to the test of
// env.calls.joinChatCall.
#define CVN_MEMBER_ROW(member) {#member, isFilled(env.member)},
// Builds a namespace with a rows function from one list. The assertion expands to 0 +
// sizeof(first) + sizeof(second) and so on, and compares that with the struct's size. A member
// that is not listed leaves the sum short by its size. The sum also falls short when the compiler
// puts padding between members, so a member with a smaller alignment than its neighbours can fail
// the build even though it is listed.
#define CVN_ENVIRONMENT_ROWS(name, Type, LIST)                                                                       \
    namespace name {                                                                                                 \
    using Environment = Type;                                                                                        \
    static_assert(sizeof(Environment) == 0 LIST(CVN_MEMBER_SIZE), "a member of " #Type " is missing from its list"); \
    std::vector<EnvironmentMember> rows(const Environment& env) { return {LIST(CVN_MEMBER_ROW)}; }                   \
    }

// Dotted entries name the members of nested structs, which are listed leaf by leaf. Listing the
// nested struct as well would count its size twice and fail the assertion. The order of the
// entries doesn't affect the size check, but it is the order in which the rows are reported.
#define CVN_MEETING_ENVIRONMENT(X)      \
    X(account)                          \
    X(createConference)                 \
    X(createSoftPhoneCall)              \
    X(createLobby)                      \
    X(initializeLobby)                  \
    X(cleanupLobby)                     \
    X(createDialout)                    \
    X(stopDialout)                      \
    X(broadcaster.create)               \
    X(broadcaster.startup)              \
    X(broadcaster.shutdown)             \
    X(broadcaster.start)                \
    X(broadcaster.stop)                 \
    X(broadcaster.connectPlayerState)   \
    X(broadcaster.currentHasContent)    \
    X(closeIncomingCall)                \
    X(confirmWithTitle)                 \
    X(cancelModal)                      \
    X(showDialpadWindow)                \
    X(showMainWindow)                   \
    X(hasPostMeetingPopup)              \
    X(proxyWindowShown)                 \
    X(joinWithCredentials)              \
    X(logout)                           \
    X(closeApplication)                 \
    X(startPhoneCall)                   \
    X(createChatCall)                   \
    X(teamChatConnected)                \
    X(acceptChatCall)                   \
    X(startTeamChatCall)                \
    X(meetingChatType)                  \
    X(connectChatMembers)               \
    X(videoViewMode)                    \
    X(trackInMeetingEvent)              \
    X(sendDTMF)                         \
    X(attribute)                        \
    X(attendees.isSelfHost)             \
    X(attendees.showAttendees)          \
    X(attendees.connectAttendeeChanged) \
    X(attendees.connectRoomsChanged)    \
    X(attendees.connectMyRoomChanged)   \
    X(attendees.roomTimeUIShown)        \
    X(attendees.hasAttendeeList)        \
    X(attendees.showAttendeeList)
// Generates meeting_environment::rows. The namespace keeps its helper type Environment apart from
// those of the other lists, since each expansion defines the same names.
CVN_ENVIRONMENT_ROWS(meeting_environment, Meeting::MeetingController::Environment, CVN_MEETING_ENVIRONMENT)

#define CVN_LOBBY_ENVIRONMENT(X) \
    X(meetingController)         \
    X(audioController)           \
    X(videoController)           \
    X(videoCallController)       \
    X(videoDevices)              \
    X(dialout)                   \
    X(dialoutCallFrom)           \
    X(adhoc)                     \
    X(attendeeManager)           \
    X(audioOption)               \
    X(setAudioOption)            \
    X(copyToClipboard)           \
    X(showSettings)              \
    X(trackEnterMeeting)         \
    X(trackInMeeting)            \
    X(events)
CVN_ENVIRONMENT_ROWS(lobby_environment, Meeting::LobbyController::Env, CVN_LOBBY_ENVIRONMENT)

#define CVN_AUDIO_ENVIRONMENT(X) \
    X(session)                   \
    X(meetingController)         \
    X(lobby)                     \
    X(attendeeManager)           \
    X(dialoutProgress)           \
    X(connectDialoutChanged)     \
    X(microphonePermission)      \
    X(temporaryUnmuteEnabled)    \
    X(trackEnterMeeting)         \
    X(trackInMeeting)            \
    X(showNotification)          \
    X(applyDevices)              \
    X(applyCustomVolume)         \
    X(events)
CVN_ENVIRONMENT_ROWS(audio_environment, Meeting::AudioController::Env, CVN_AUDIO_ENVIRONMENT)

#define CVN_SHORTCUTS_ENVIRONMENT(X) \
    X(meeting)                       \
    X(audio)                         \
    X(screen)                        \
    X(screenSharing)                 \
    X(trackInMeetingEvent)           \
    X(preferences)                   \
    X(meetingEvents)                 \
    X(createNative)
CVN_ENVIRONMENT_ROWS(shortcuts_environment, Shortcuts::ShortcutsController::Environment, CVN_SHORTCUTS_ENVIRONMENT)

#define CVN_SYSTEM_SESSION_ENVIRONMENT(X) X(meeting) X(attendees) X(createSleepGuard)
CVN_ENVIRONMENT_ROWS(system_session_environment, Controllers::SystemSessionController::Environment,
                     CVN_SYSTEM_SESSION_ENVIRONMENT)

#define CVN_ANALYTICS_ENVIRONMENT(X) \
    X(subscriptionId) X(deviceGuid) X(meetingState) X(platformTag) X(osVersion) X(appVersion) X(now)
CVN_ENVIRONMENT_ROWS(analytics_environment, Controllers::AnalyticsController::Environment, CVN_ANALYTICS_ENVIRONMENT)

#define CVN_ACCOUNT_ENVIRONMENT(X)     \
    X(webSite)                         \
    X(sendDataChangedEvent)            \
    X(showNotification)                \
    X(language)                        \
    X(connectLanguageChanged)          \
    X(connectAvatarChanged)            \
    X(connectPhoneSubscriptionChanged) \
    X(setupAvatar)                     \
    X(loadBlockedPhoneContacts)
CVN_ENVIRONMENT_ROWS(account_environment, Controllers::AccountController::Environment, CVN_ACCOUNT_ENVIRONMENT)

#define CVN_APPLICATION_ENVIRONMENT(X) \
    X(installationPath)                \
    X(soundsFolder)                    \
    X(noiseModelFolder)                \
    X(proxyURL)                        \
    X(appVersion)                      \
    X(platformName)                    \
    X(isEnvLogExtended)                \
    X(startLoggingSystem)              \
    X(startCrashHandler)               \
    X(quitMessageLoop)                 \
    X(restartApp)                      \
    X(answerOwnLine)                   \
    X(logLevel)                        \
    X(createPreferences)               \
    X(createSettings)                  \
    X(createUIHost)                    \
    X(createDevicesMonitor)            \
    X(createShortcuts)                 \
    X(createAttention)                 \
    X(createSystemSession)             \
    X(notifications)                   \
    X(setUIProxy)                      \
    X(createWindows)                   \
    X(createReportIssue)               \
    X(createCobrand)                   \
    X(createTray)                      \
    X(createScreen)                    \
    X(screen)                          \
    X(screenIsBusy)                    \
    X(meeting)                         \
    X(createMeeting)                   \
    X(initializeMeeting)               \
    X(cleanupMeeting)                  \
    X(createAnalytics)                 \
    X(analyticsURL)                    \
    X(trackAppInitiationEvent)         \
    X(waitForAnalytics)                \
    X(createUpdater)                   \
    X(createCheckConnection)           \
    X(createVideoAddon)                \
    X(createVirtualBackground)         \
    X(createAccount)                   \
    X(createPhone)                     \
    X(initializeAccount)               \
    X(startAccount)                    \
    X(stopAccount)                     \
    X(startVideoDevices)               \
    X(stopVideoDevices)                \
    X(startAudioDevices)               \
    X(stopAudioDevices)                \
    X(startStreams)                    \
    X(stopStreams)                     \
    X(startPhone)                      \
    X(stopPhone)                       \
    X(showPhoneScreen)                 \
    X(createTeamChat)                  \
    X(startTeamChat)                   \
    X(stopTeamChat)                    \
    X(cleanupTeamChat)                 \
    X(startRemoteFiles)                \
    X(stopRemoteFiles)                 \
    X(publishAccount)                  \
    X(commandLine.windows)             \
    X(commandLine.phone)               \
    X(commandLine.screen)              \
    X(commandLine.account)             \
    X(commandLine.meeting)             \
    X(commandLine.cobrand)             \
    X(commandLine.i18n)                \
    X(commandLine.prefs)               \
    X(commandLine.setGfxEngine)        \
    X(commandLine.setWindowTopmost)    \
    X(commandLine.loginErrorMessage)   \
    X(commandLine.getSharedConfig)     \
    X(commandLine.setSbcOverride)      \
    X(translations.prefs)              \
    X(translations.userLanguage)       \
    X(translations.resourcesDir)
CVN_ENVIRONMENT_ROWS(application_environment, Application::App::Environment, CVN_APPLICATION_ENVIRONMENT)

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

#define CVN_TEAM_CHAT_ENVIRONMENT(X) \
    X(notices.notifications)         \
    X(notices.chatNotifications)     \
    X(notices.quietDuringMeetings)   \
    X(notices.meetingUnderWay)       \
    X(notices.chatCommand)           \
    X(notices.attachment)            \
    X(notices.linkPreview)           \
    X(identity)                      \
    X(subscriptionCredentials)       \
    X(presenceServerUrl)             \
    X(loadConfigWanted)              \
    X(loadPresenceConfig)            \
    X(sendEvent)                     \
    X(playErrorSound)                \
    X(clearAttachments)              \
    X(attachmentLoader)              \
    X(isLoggedIn)                    \
    X(inMeeting)                     \
    X(stopMeetingForRejoin)          \
    X(isInConference)                \
    X(guestSessionInfo)              \
    X(conferenceNumber)              \
    X(connectAttendeeChanged)        \
    X(attendeeSubscriptionId)        \
    X(chatCall)                      \
    X(meetingInMeeting)              \
    X(showMessagesScreen)            \
    X(contactUnavailableChat)        \
    X(setLastChat)                   \
    X(lookupSMSNumber)               \
    X(calls.showChatIncomingCall)    \
    X(calls.applicationActive)       \
    X(calls.playRinging)             \
    X(calls.stopRinging)             \
    X(calls.incomingCallShown)       \
    X(calls.showMainWindow)          \
    X(calls.mainWindowShown)         \
    X(calls.meetingState)            \
    X(calls.hasSoftPhoneCall)        \
    X(calls.stopMeeting)             \
    X(calls.checkUpdates)            \
    X(calls.confirmUpdate)           \
    X(calls.joinChatCall)            \
    X(calls.startChatCall)           \
    X(calls.confirmWithTitle)        \
    X(calls.meetingNames)            \
    X(calls.joinWithCredentials)
CVN_ENVIRONMENT_ROWS(team_chat_environment, Controllers::TeamChatController::Environment, CVN_TEAM_CHAT_ENVIRONMENT)

#undef CVN_ENVIRONMENT_ROWS
#undef CVN_MEMBER_ROW
#undef CVN_MEMBER_SIZE

using MeetingEnvironment = Meeting::MeetingController::Environment;

// Every member of an environment is either filled by the program's wiring or listed as waiting for a named later
// subsystem, never both; and the waiting list names only members there are.
void expectFilledOrWaiting(const std::vector<EnvironmentMember>& members,
                           const std::vector<Application::WaitingMember>& waitingList) {
    // Starts with the listed names and strikes out each one as its member is met. A member that is
    // filled must not be struck out, and one that is not filled must be. What is left at the end
    // matches no member, which catches a list entry that survived the renaming or removal of its
    // member.
    std::set<std::string> waiting;
    for (const auto& w : waitingList) {
        SCOPED_TRACE(w.member);
        // The first half guards the second: a null pointer ends the test before the character is
        // read. An empty text is refused as well, because the entry is meant to say what the
        // member is waiting for.
        EXPECT_TRUE(w.waitsFor && *w.waitsFor) << "a waiting member names the subsystem it waits for";
        EXPECT_TRUE(waiting.insert(w.member).second) << "listed twice";
    }
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        // Erasing by key returns the number of elements removed, 0 or 1 for a set, so this line
        // both looks the name up and strikes it out. With the entry gone, the loop at the end sees
        // only names that no member claimed.
        const bool listed = waiting.erase(m.name) > 0;
        if (m.filled) {
            EXPECT_FALSE(listed) << "filled by the program, yet listed as waiting";
        } else {
            EXPECT_TRUE(listed) << "neither filled by the program nor listed as waiting for a subsystem";
        }
    }
    // ADD_FAILURE records a failure and goes on, so all the leftover names are reported in one
    // run.
    for (const auto& name : waiting) ADD_FAILURE() << "listed as waiting but no member: " << name;
}

// The program's screen controller follows its meeting controller: the meeting's screen when a meeting starts, the
// call banner on the other screens while it runs, none once it has ended.
TEST(CompositionScreenTest, AMeetingUnderWayShowsItsBannerOnTheOtherScreensUntilItEnds) {
    using S = Screen::ScreenController;
    // Drives the real screen controller from a fake meeting controller. The first part starts and
    // ends one call of each kind and looks at the screen that comes up; the second keeps a
    // conference running while the user moves to other screens and watches the banner. The factory
    // for the screen is taken from the composed environment, so its links to the meeting are those
    // the program makes.
    cvn::testing::CallLog log;
    auto meetings = std::make_shared<cvn::testing::FakeMeetingController>(log);
    meetings->conference = std::make_shared<cvn::testing::FakeConference>(log);
    Application::ProgramParts parts;
    parts.quitMessageLoop = [] {};
    parts.hardwareOpenGL = [] { return false; };
    parts.createScreen = true;
    parts.meeting = [meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(meetings); };
    Application::App::Environment application;
    // The environment is copied out before it is moved into the application. The copy is what
    // later yields createScreen, and the variable must outlive compose, because the lambda holds a
    // reference to it.
    parts.makeApp = [&application](Application::App::Environment env) {
        application = env;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    Application::compose(parts);
    auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    account->loggedIn = account->presenceEnabled = true;
    // The account is installed before the screen controller is made, signed in and with presence
    // on, so the controller finds it when it starts.
    Application::setAccount(account);
    ASSERT_TRUE(application.createScreen);
    const auto screen = application.createScreen();
    screen->initialize();
    int announced = 0;
    const boost::signals2::scoped_connection counting = screen->stateChanged.connect([&] { ++announced; });
    // Sets the type, the state and the controller's flag first and emits meetingStatus last.
    // Listeners read the meeting when the signal arrives, so emitting it earlier would let them
    // decide by the values of the call before.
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
    // A conference and a chat call both bring up the meeting screen, while a softphone call leads
    // to the phone screen. The expected screen therefore depends on the type of the running
    // meeting and not just on the fact that one has started.
    const Case cases[] = {
        {"conference", Meeting::IMeeting::TypeConference, S::meeting},
        {"chat call", Meeting::IMeeting::TypeChatCall, S::meeting},
        {"call from the softphone", Meeting::IMeeting::TypeSoftPhone, S::phone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the messages screen, so a screen left over from the row before
        // can't pass for the one that the new call should bring up. The row's call is ended again
        // before the next begins.
        screen->updateScreen(S::messages);
        EXPECT_EQ(S::no_banner, screen->getCurrentBanner());
        run(c.type, true);
        EXPECT_EQ(c.during, screen->getState().currentScreen);
        run(c.type, false);
    }

    run(Meeting::IMeeting::TypeConference, true);
    ASSERT_EQ(S::meeting, screen->getState().currentScreen);
    // The meeting screen itself carries no banner, even though the meeting is running. The banner
    // appears on the three screens visited next, so it depends on both the meeting and the current
    // screen.
    EXPECT_EQ(S::no_banner, screen->getCurrentBanner());
    for (const auto other : {S::messages, S::home, S::contacts}) {
        screen->updateScreen(other);
        EXPECT_EQ(S::active_call, screen->getCurrentBanner()) << int(other);
    }
    // The end is announced, so that the pages read the banner again.
    announced = 0;
    run(Meeting::IMeeting::TypeConference, false);
    // The last screen visited in the loop was contacts, and the end of the meeting leaves the user
    // there. Had the meeting's end moved the screen, for example back to where the call began,
    // this would differ.
    EXPECT_EQ(S::contacts, screen->getState().currentScreen);
    EXPECT_EQ(S::no_banner, screen->getCurrentBanner());
    // At least one announcement is asked for and not exactly one, since the controller may report
    // more than one change while a meeting ends. The counter was set to 0 just before, so the
    // earlier announcements do not help to meet it.
    EXPECT_GE(announced, 1);

    screen->stop();
    Application::resetForTesting();
}

// The controllers the program's wiring makes, each over the environment the program gives it.
TEST(CompositionEnvironmentTest, EveryControllerEnvironmentMemberIsFilledOrWaitsForANamedSubsystem) {
    // The program's own parts: its analytics service, its screen controller, its own meeting controller.
    Application::ProgramParts parts;
    // Compares each environment the wiring produces with its list of members that still wait. It
    // gives compose an analytics address and asks for the program's own screen, because members
    // that depend on those parts would otherwise be empty and would be reported here.
    parts.quitMessageLoop = [] {};
    parts.hardwareOpenGL = [] { return false; };
    parts.analyticsURL = "https://events.corvana.test";
    parts.createScreen = true;
    Application::App::Environment application;
    parts.makeApp = [&application](Application::App::Environment env) {
        application = env;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    Application::compose(parts);
    // compose received a copy of the parts, so this changes only the local ones. The builders for
    // the shortcuts and the system session take the parts as an argument, and with the program's
    // own meeting getter put in they see the same controller as the composed application.
    parts.meeting = Application::app().environment().meeting;

    struct Case {
        const char* controller;
        std::vector<EnvironmentMember> members;
        const std::vector<Application::WaitingMember>& waiting;
    };
    // The rows are evaluated while the table is built, with the application still composed. The
    // reset has to stay after the loop, since several of the builders read what compose installed.
    const Case cases[] = {
        {"application", application_environment::rows(application), Application::applicationWaiting()},
        {"meeting", meeting_environment::rows(Meeting::programMeetingEnvironment()),
         Meeting::meetingControllerWaiting()},
        {"lobby", lobby_environment::rows(Meeting::programLobbyEnvironment()), Meeting::lobbyControllerWaiting()},
        {"audio", audio_environment::rows(Meeting::programAudioEnvironment()), Meeting::audioControllerWaiting()},
        {"shortcuts", shortcuts_environment::rows(Application::programShortcutsEnvironment(parts)),
         Application::shortcutsWaiting()},
        {"system session", system_session_environment::rows(Application::programSystemSessionEnvironment(parts)),
         Application::systemSessionWaiting()},
        {"analytics", analytics_environment::rows(Controllers::programAnalyticsEnvironment()),
         Controllers::analyticsWaiting()},
        {"account", account_environment::rows(Controllers::programAccountEnvironment()), Controllers::accountWaiting()},
        {"team chat", team_chat_environment::rows(Controllers::programTeamChatEnvironment(parts.meeting)),
         Controllers::teamChatWaiting()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        expectFilledOrWaiting(c.members, c.waiting);
    }
    Application::resetForTesting();
}

// Points the application's data folder at a fresh temporary folder while it lives.
class CompositionDataFolder {
public:
    // The variable has to be set before compose and setup, because the application's folders are
    // derived from it. Tests therefore declare this object first; as locals are destroyed in
    // reverse order, the folder then goes last, after the loop and the parts that may still use
    // it.
    CompositionDataFolder()
        : m_folder(std::filesystem::temp_directory_path() / ("cvn-root-data-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        // The value is copied into a string, because the text returned by getenv may change once
        // setenv is called for the same variable.
        if (const char* before = std::getenv("XDG_DATA_HOME")) m_before = before;
        ::setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    }
    // Puts the environment back as it was: the former value if there was one, or no variable at
    // all. An unset variable and an empty one are different things, and the optional keeps them
    // apart.
    ~CompositionDataFolder() {
        if (m_before) {
            ::setenv("XDG_DATA_HOME", m_before->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::remove_all(m_folder);
    }
    const std::filesystem::path& path() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_before;
};

// The controller set holds the program's add-on controller and background choice: both over this installation's
// folders, the add-on offered by the build's stand-in, the effects module's reports from the SDK's thread reaching
// them on the main thread; the set's clean-up releases the add-on controller and the set takes both with it.
// The program's remote files lay out the data folders as the first job of their start, and the team chat's messages
// register their link previews there; with the build's empty storage address no picture comes by itself. The pages
// fetch a followed attachment as its live view.
TEST(CompositionRemoteFilesTest, StartLaysOutTheFoldersAndChatMessagesRegisterTheirAttachmentsAndLinkPreviews) {
    // Starts the program's remote files over a fresh data folder and then feeds the team chat's
    // signals by hand, with no chat server. One message carries a file and a link preview, and a
    // later change of the same message brings a second picture. What the container holds
    // afterwards shows that the wiring between the chat and the remote files is in place.
    CompositionDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.teamChat);
    app.environment().startRemoteFiles();
    // The folders are laid out as a job and the paths become ready later, when the loop has run.
    // Reading them straight after the start would find them not ready, so the test stops here if
    // they do not become ready in time.
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [] { return Application::getAppPaths().ready; }));
    const std::filesystem::path installation = platform().getInstallationPath();
    const auto& paths = Application::getAppPaths();
    // A search anchored at position 0 that returns 0 means that the avatars path begins with the
    // installation path. The same form is used below for the attachment's download path inside the
    // attachments folder.
    EXPECT_EQ(paths.avatars.string().rfind(installation.string(), 0), 0u) << paths.avatars;
    EXPECT_TRUE(std::filesystem::is_directory(paths.avatars));
    EXPECT_TRUE(std::filesystem::is_directory(paths.linkPreviewCache));

    UCC::UI::MessageInfo info;
    // The message's time doubles as its identity: the link previews checked below report 1234 as
    // their messageId.
    info.time = 1234;
    RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(info));
    message->appMeta = R"({"urls":[{"url":"https://page.example/","img":"https://img.example/new.png"}]})";
    message->meta = R"({"type":"attachment","atype":"file","status":"ready","name":"f.pdf","size":10,"sid":"sid-1"})";
    // Emits the controller's signal directly, with no chat attached to the message. The listeners
    // installed by the wiring run inside this call, so the attachment can be looked up on the next
    // line without pumping the loop.
    set.teamChat->signals.newMessage(nullptr, message.get(), false);
    const auto attachment = RemoteFile::getContainer()->getAttachment("sid-1");
    ASSERT_TRUE(attachment) << "the message's file is followed";
    EXPECT_EQ(attachment->getState(), RemoteFile::Attachment::Available);
    EXPECT_EQ(attachment->downloadPath().string().rfind(paths.attachments.string(), 0), 0u)
        << attachment->downloadPath();
    // The pages fetch a followed file as its live view; a sid nobody follows reads undefined.
    {
        sciter::om::hasset<ScriptOM> root(new ScriptOM());
        // Calls the method as a page does, with one map that names the type and the id. Each call
        // builds its own request, so the two known fetches and the unknown one differ by the sid
        // alone.
        const auto fetch = [&](const char* sid) {
            sciter::value request = sciter::value::make_map();
            request.set_item("type_id", sciter::value("attachment"));
            request.set_item("object_id", sciter::value(sid));
            return cvn::uikit::Kit::callMethod(root.ptr(), "fetchData", {request});
        };
        const sciter::value fetched = fetch("sid-1");
        ASSERT_TRUE(fetched.is_asset());
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "sid"), sciter::value("sid-1"));
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "name"), sciter::value("f.pdf"));
        // The size reaches the page as text, although it was a number in the message, so it is
        // compared with the string "10". The status does come as a number, the value of the
        // attachment's state.
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "size"), sciter::value("10"));
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "status"),
                  sciter::value(int(RemoteFile::Attachment::Available)));
        // The first view is still held by the variable fetched, so its address can't be reused for
        // the second one. Different addresses therefore really mean different objects; the
        // comparison would prove nothing if the first view had been released.
        EXPECT_NE(fetch("sid-1").get_asset(), fetched.get_asset()) << "a new view on every fetch";
        EXPECT_TRUE(fetch("sid-2").is_undefined());
    }
    message->appMeta = R"({"urls":[{"url":"https://page.example/","img":"https://img.example/changed.png"}]})";
    set.teamChat->signals.messageChanged(nullptr, message.get());
    // The changed message registers its new picture and leaves the earlier one registered. Both
    // are looked up after the change, so replacing the first entry instead of adding to it would
    // fail here.
    for (const char* img : {"https://img.example/new.png", "https://img.example/changed.png"}) {
        SCOPED_TRACE(img);
        const auto preview = RemoteFile::getContainer()->getLinkPreviewFile(img);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->messageId, 1234u);
        EXPECT_EQ(preview->state, RemoteFile::DownloadFile::pending) << "waits for the user";
    }

    // The remote files stop before the controllers are cleaned up, and the reset comes last. The
    // data folder is removed only after that, when the object declared first goes out of scope.
    app.environment().stopRemoteFiles();
    set.cleanup(app);
    Application::resetForTesting();
}

// The pages' kit starts before the app's folders exist; it learns the attachments folder, where pasted pictures go,
// once the remote files have laid the folders out, and only then.
TEST(CompositionRemoteFilesTest, TheProgramsKitGetsTheAttachmentsFolderOnceThePathsAreReady) {
    // The hook records each folder that the program hands to the page kit. Nothing may arrive
    // during setup, because the paths are not known yet; once they are ready, exactly one entry is
    // expected, with the name and path that the application itself reports.
    CompositionDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    std::vector<std::pair<std::string, std::string>> added;
    parts.addKitFolder = [&added](const std::string& name, const std::string& path) {
        // Checked inside the hook, and not after the test, because the folder has to exist at the
        // moment the kit is told of it.
        EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
        added.emplace_back(name, path);
    };
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    EXPECT_TRUE(added.empty());
    app.environment().startRemoteFiles();
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [] { return Application::getAppPaths().ready; }));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"attachments", Application::getAppPaths().attachments.string()}};
    EXPECT_EQ(expected, added);
    EXPECT_FALSE(Application::getAppPaths().attachments.empty());
    app.environment().stopRemoteFiles();
    set.cleanup(app);
    Application::resetForTesting();
}

// Covers the add-on controller and the background controller together, since the second holds the
// first. After the folders and the environments are checked, a failure is reported from a foreign
// thread, and the end of the test traces who keeps which controller alive through cleanup, reset
// and the release of the last pointer.
TEST(CompositionVideoEffectsTest, TheSetHoldsTheAddonAndTheBackgroundsOverThisInstallationsFolders) {
    CompositionDataFolder data;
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
    // The assertions below compare with the installation path, so this first makes sure that the
    // path lies in the temporary folder. If it did not, the test would be looking at folders of
    // the real user.
    ASSERT_EQ(installation.string().rfind(data.path().string(), 0), 0u) << installation;
    EXPECT_EQ(paths.videoEffects, installation / "addons" / "video_effects");
    EXPECT_EQ(paths.virtualBackgrounds, installation / "virtual_backgrounds");
    EXPECT_TRUE(std::filesystem::is_directory(paths.videoEffects));
    EXPECT_TRUE(std::filesystem::is_directory(paths.virtualBackgrounds / "default"));

    // With an account and the updater, the build's stand-in entry makes the add-on offered.
    EXPECT_TRUE(set.videoAddon->isVisible());
    {
        SCOPED_TRACE("add-on services");
        // The rows show which members the wiring filled; the waiting list has to account for the
        // others. The background services are built from the set's add-on controller, which is why
        // these checks come after setup.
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
    Application::registry().uiHost = host;
    auto vb = set.virtualBackground;
    // Emits the event on another thread and joins it, so the signal has certainly been sent before
    // the next line. The error is still 0 then: the report was posted and not handled on the
    // sending thread. It becomes 2 when runPending handles it on the test's thread.
    std::thread sdk([] { Meeting::getMeetingEvents().video.videoEffectsStartFailed(Video::LaunchFailed); });
    sdk.join();
    EXPECT_EQ(vb->getState().error, 0);
    loop.runPending();
    EXPECT_EQ(vb->getState().error, 2);
    EXPECT_FALSE(vb->errorMessage().empty());
    ASSERT_FALSE(host->events.empty());
    // The pages are told through the UI host, which the test put into the registry by hand because
    // controllersOnly makes none. The last event is compared, so earlier ones do no harm.
    EXPECT_EQ(host->events.back().first, "virtual-background-change");

    // A weak pointer watches the add-on controller without keeping it alive. It must still be
    // reachable after the set is gone, through the background controller held by vb, and must
    // expire once vb is released.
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

// The program's meeting controller sees the video controller's compact view, which decides where the attendee list
// and chat show.
TEST(CompositionEnvironmentTest, TheMeetingControllerReadsTheVideoControllersViewMode) {
    // The environment is built once and its getter is asked again after each change, so it has to
    // read the current conference and not one remembered from the start. The answers go from 1
    // without a conference to 0 with a video controller that has no mode yet, then 3 for compact
    // and 1 for the active speaker.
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

// The connection check's first test loads the web configuration through the application's updater: the server
// hears the check's action, and a refused load fails that test.
TEST(CompositionConnectionCheckTest, FirstTestLoadsTheWebConfigurationThroughTheUpdater) {
    // Runs the connection check against a local server that answers 404 to everything, so the
    // first test has to end as failed. The server also records the request, which shows that it
    // came through the updater installed here, with its system version, build version and platform
    // in the query.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::HttpTestServer config([](const cvn::testing::HttpRequest&) {
        cvn::testing::HttpResponse missing = cvn::testing::HttpResponse::ok("{}", "application/json");
        missing.status = 404;
        return missing;
    });
    std::string base = config.url("");
    // The updater appends its own path, which begins with a slash. A base that ended in one as
    // well would give a target with two slashes and would not match the text expected below.
    if (!base.empty() && base.back() == '/') base.pop_back();
    auto updater =
        std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{base, "Linux-6.1.0", "1.2.3", "linux"});
    // Installed before the application is composed and set up, so the connection check finds this
    // updater. The request that arrives at the local server is the proof that it did.
    Update::setUpdater(updater);

    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.checkConnection);
    set.checkConnection->start();
    const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
    // Two things have to advance for the check to move on: the main loop delivers posted work and
    // the heartbeat runs the scheduled tasks. The loop is bounded by beats as well as by time, and
    // it leaves as soon as the failure shows; the assertion after it repeats the condition, so
    // running out of time is reported.
    for (int beat = 0; beat < 100000 && std::chrono::steady_clock::now() < deadline; ++beat) {
        loop.runPending();
        async::heartbit();
        if (set.checkConnection->getState().onlineConfiguration == CheckConnection::State::fail) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(set.checkConnection->getState().onlineConfiguration, CheckConnection::State::fail);
    const auto requests = config.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(
        requests[0].target,
        "/config?system_version=Linux-6.1.0&build_version=1.2.3&system_platform=linux&query_action=check_connection");
    set.cleanup(app);
    Application::resetForTesting();
    // After the reset just the local pointer is left, so neither the check nor the updater getter
    // still holds it.
    EXPECT_EQ(updater.use_count(), 1);
    Update::setUpdater({});
}

// In the program the remote-file manager is the container: the account's avatar step asks it for the own avatar and
// marks it, and a change of that avatar reaches the signed-in account as an account change.
TEST(CompositionAccountTest, TheAccountsAvatarStepIsServedByTheRemoteFileManager) {
    // Uses the program's real account, signed in from tokens written into the preferences. It asks
    // for two avatars, the user's own with id 4242 and another with id 77, and uses the difference
    // between them to show which one is tied to the account: for the heart badge and for the
    // change signal.
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    ASSERT_TRUE(dynamic_cast<RemoteFile::RemoteFileManager*>(RemoteFile::getContainer()));
    EXPECT_TRUE(app.environment().startRemoteFiles && app.environment().stopRemoteFiles);
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    // The account reads the stored identity when it starts, so the fields are written between
    // installing the preferences and calling startAccount. The subscription id is also the id of
    // the own avatar, which is why it is a number here.
    Application::prefs().identity.access_token = "A";
    Application::prefs().identity.refresh_token = "R";
    Application::prefs().identity.subscription_id = "4242";
    const auto account = Controllers::getAccount();
    ASSERT_TRUE(account);
    app.environment().startAccount();
    ASSERT_TRUE(account->isLoggedIn());
    int changes = 0;
    auto counted = account->accountChanged.connect([&changes] { ++changes; });

    const auto env = Controllers::programAccountEnvironment();
    struct Row {
        uint64_t uid;
        bool isSelf;
    };
    // Both avatars are asked for through the account's own step, and the container then has to
    // know them by the same id. The isSelf flag has to come back as it was passed in.
    for (const Row row : {Row{4242, true}, Row{77, false}}) {
        SCOPED_TRACE(row.uid);
        env.setupAvatar(row.uid, row.isSelf);
        const auto avatar = RemoteFile::getContainer()->getAvatar(row.uid);
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->isSelf, row.isSelf);
        EXPECT_EQ(avatar->state, RemoteFile::AvatarFile::pending) << "asked for, not yet answered";
    }
    // The own avatar's heart badge is the account's answer (none without a loaded subscription), another's the flag
    // its query answered.
    for (const uint64_t uid : {4242u, 77u}) RemoteFile::getContainer()->getAvatar(uid)->setShowHeartBadge(true);
    EXPECT_EQ(RemoteFile::getContainer()->getAvatar(4242)->getShowHeartBadge(), account->showHeartsBadge());
    EXPECT_FALSE(account->showHeartsBadge());
    EXPECT_TRUE(RemoteFile::getContainer()->getAvatar(77)->getShowHeartBadge());
    // Another user's avatar is no change of the account; the own one is.
    RemoteFile::getContainer()->signals.avatarChanged(77);
    EXPECT_EQ(changes, 0);
    // The signal carries the user's id. The one for 77 left the counter at 0, and this one raises
    // it to 1, so the account compares the id with its own and does not pass on every avatar
    // change.
    RemoteFile::getContainer()->signals.avatarChanged(4242);
    EXPECT_EQ(changes, 1);

    // The slot writes to a local counter, so it is disconnected before the account stops and could
    // report further changes.
    counted.disconnect();
    app.environment().stopAccount();
    app.controllers().cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    EXPECT_EQ(RemoteFile::getContainer(), nullptr);
}

// In the program the account accessor answers the account the program starts, the ad hoc accessor that account's
// ad hoc controller, and the home screen's ad hoc availability follows it: on when started signed in from the
// stored identity, off after the sign-out.
TEST(CompositionAccountTest, AccessorsAnswerTheProgramsAccountAndItsAdhocController) {
    // Follows the account from setup, where it exists but is signed out, through the start and the
    // sign-out to its release. The home screen is made before the start, so it has to learn of the
    // sign-in later, from the account's signal and not from its first look.
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    EXPECT_FALSE(Controllers::getAccount()) << "made with the controller set";
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().identity.access_token = "A";
    Application::prefs().identity.refresh_token = "R";
    Application::prefs().identity.subscription_id = "s1";

    // The factory returns the interface; the cast is needed to read the controller's own state. A
    // null result would mean that the program makes some other home screen, and the test stops
    // there.
    const auto home = std::dynamic_pointer_cast<Screen::HomeScreenController>(Application::makeHomeScreen({}));
    ASSERT_TRUE(home);
    const auto account = Controllers::getAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(app.controllers().account, account);
    EXPECT_FALSE(account->isLoggedIn()) << "not started yet";
    app.environment().startAccount();
    EXPECT_TRUE(account->isLoggedIn()) << "the program's account read the stored identity";
    const auto adhoc = account->getAdhoc();
    ASSERT_TRUE(adhoc);
    EXPECT_EQ(Controllers::getAdhoc(), adhoc);

    home->initialize();
    // Sends the change signal once by hand after the home screen has initialised. The sign-in
    // itself happened before that, so the home screen could not have heard it.
    account->accountChanged();
    EXPECT_TRUE(home->getState().adhocAvailable) << "signed in under the build's own brand";
    account->logout();
    EXPECT_FALSE(home->getState().adhocAvailable);
    // The test still holds the ad hoc controller, so it can be asked directly after the sign-out.
    // It refuses to load, which shows that it looks at the same account the home screen watches.
    EXPECT_FALSE(adhoc->loadReferenceList()) << "the started ad hoc controller follows the same account";

    home->stop();
    app.environment().stopAccount();
    EXPECT_FALSE(account->getAdhoc()) << "stopped with its account";
    // Released with the set: the accessors answer empty, and nothing else keeps the meeting controller.
    const std::weak_ptr<Meeting::IMeetingController> meeting = app.controllers().meeting;
    EXPECT_TRUE(meeting.lock());
    EXPECT_EQ(Meeting::getMeetingController(), meeting.lock());
    app.controllers().cleanup(app);
    EXPECT_FALSE(Controllers::getAccount());
    EXPECT_FALSE(Meeting::getMeetingController());
    EXPECT_TRUE(meeting.expired());
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// The program's cameras controller is what the lobby's accessor answers while it runs; it starts from the stored
// camera choice and stores it back when it stops.
TEST(CompositionVideoDevicesTest, TheStartedControllerIsTheProcesssAndKeepsTheStoredChoice) {
    // Starts and stops the cameras controller through the application's hooks. The stored choice
    // has to survive a run in which no camera is found: it is read at the start, shown as the
    // current device and written back at the stop, although the device never became ready.
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    Controllers::PreferencesController::Environment prefsEnv;
    prefsEnv.loadPreferences = [] { return std::string("{}"); };
    // The save hook keeps the text that would have gone to disk. Looking for the device id in it
    // later shows that stopping wrote the preferences out and did not just change them in memory.
    std::string saved;
    prefsEnv.savePreferences = [&saved](const std::string& text) {
        saved = text;
        return true;
    };
    auto prefs = std::make_shared<Controllers::PreferencesController>(prefsEnv);
    prefs->load();
    Controllers::setPreferencesController(prefs);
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

    // Clears the stored choice while the controller runs. The value found after the stop can then
    // only have come from the controller; without this line the old value would still be there and
    // the check would pass even if nothing were written back.
    Application::prefs().video.device_id.clear();
    app.environment().stopVideoDevices();
    EXPECT_FALSE(Video::getVideoDevicesController());
    EXPECT_EQ(Application::prefs().video.device_id, "cam-7");
    EXPECT_NE(saved.find("cam-7"), std::string::npos);
    app.controllers().cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// The program's microphones and speakers: the pages' object and the meeting's accessor reach the started
// controller, which reads the stored choice and writes it back when it stops.
TEST(CompositionAudioDevicesTest, TheStartedControllerIsTheProcesssAndKeepsTheStoredChoice) {
    // The same round trip as for the cameras, with two values. The microphone's name is cleared
    // while the controller runs and has to come back at the stop. The temporary unmute starts as
    // false in the preferences, is switched on in the controller and has to be true in the
    // preferences afterwards.
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().audio.mic = "USB Mic";
    Application::prefs().audio.temp_unmute_enabled = false;

    EXPECT_FALSE(ScriptOM::audioDevicesController());
    app.environment().startAudioDevices();
    const auto devices = Audio::getAudioDevicesController();
    ASSERT_TRUE(devices);
    // The pages reach the controller through ScriptOM and the meeting through the Audio getter.
    // Comparing the pointers shows that both see one object, so a device chosen on a page is the
    // one the meeting uses.
    EXPECT_EQ(ScriptOM::audioDevicesController(), devices);
    EXPECT_EQ(devices->state().currentRecordDevice, "USB Mic") << "no device listed yet: the choice stays";
    EXPECT_FALSE(devices->state().pttEnabled);
    devices->enablePtt(true);

    Application::prefs().audio.mic.clear();
    app.environment().stopAudioDevices();
    EXPECT_FALSE(Audio::getAudioDevicesController());
    EXPECT_EQ(Application::prefs().audio.mic, "USB Mic");
    EXPECT_TRUE(Application::prefs().audio.temp_unmute_enabled);
    app.controllers().cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// The program's render streams: the accessor answers the started controller with every stream made, none before
// it starts or after it stops.
TEST(CompositionStreamsTest, TheStartedControllerIsTheProcesssWithItsStreams) {
    // Checks the getter before the start, while the controller runs and after the stop. It returns
    // a plain pointer that is used only between the two hooks, because the stop takes the
    // controller away.
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    EXPECT_FALSE(Streams::getStreams());
    app.environment().startStreams();
    auto* streams = Streams::getStreams();
    ASSERT_TRUE(streams);
    // A sample of stream ids from the different ranges, each of which has to have a stream as soon
    // as the controller has started. The id is printed on failure, so the range that was not made
    // can be told.
    for (uint32_t id : {0u, 24u, 256u, 300u, 359u, 400u, 500u}) EXPECT_TRUE(streams->getStream(id)) << id;
    app.environment().stopStreams();
    EXPECT_FALSE(Streams::getStreams());
    app.controllers().cleanup(app);
    Application::resetForTesting();
}

// The program's softphone: made with the controller set (the command line reaches it from then on), started by its
// hook over the program's account and live preferences, it connects to the service the preferences name once the
// signed-in account's number is ready; its stop drops the client and the set's clean-up releases it.
TEST(CompositionPhoneTest, TheSetsPhoneConnectsThroughTheProgramsAccountAndPreferencesAndStopsWithItsHook) {
    // Runs the program's softphone against a fake service with a fake account. Nothing connects by
    // itself: the service's address, the sign-in and the phone number all have to be there, and
    // the test supplies them in that order before it waits for the client to be ready.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    // The capture copies the makeApp that controllersOnly installed before the assignment replaces
    // it. The new function swaps in the fake account and then calls the copy, so the UI and device
    // members are still cleared. Naming parts.makeApp inside the body instead would make the
    // function call itself.
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    EXPECT_EQ(env.commandLine.phone(), nullptr) << "made with the controller set";
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    // The service's address goes into the preferences before startPhone, so the phone has it by
    // the time it connects. The preferences are installed after setup, which works because the
    // phone reads the live ones through a getter.
    Application::prefs().phone.url = service.url();

    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone, app.controllers().phone.get());
    env.startPhone();
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "+1 (555) 100-0002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    // The fake account sends nothing when its fields are written, so each change is followed by
    // its signal. The number, its guid and the flag are all set before this one, since the phone
    // reads them together when it hears of the change.
    account->personalNumberChanged();
    // The heartbeat is called inside the condition, so the scheduled tasks advance each time the
    // loop is pumped. The client may not exist on the first rounds, hence the null check before
    // its state is read.
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        const auto client = phone->getPhoneClient();
        return client && client->state() == SPC::Ready && phone->isPhoneReady();
    }));
    EXPECT_EQ(service.connections(), 1);

    env.stopPhone();
    EXPECT_FALSE(phone->getPhoneClient());
    // Held weakly to show that the cleanup releases the phone controller. The plain pointer from
    // the command line must not be used from then on, since the object behind it is gone.
    const std::weak_ptr<Phone::IPhoneController> held = app.controllers().phone;
    app.controllers().cleanup(app);
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(env.commandLine.phone(), nullptr);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    // Drops the tasks that are still scheduled. They belong to the process and not to the
    // application, so a later test that calls the heartbeat would otherwise run work from this
    // one.
    async::force_clear();
}

// The team chat's number lookup for text messages goes to the set's softphone and comes back with the service's
// formatted number and status; without a softphone the answer is empty, which refuses the number.
TEST(CompositionTeamChatTest, AnSMSNumberIsLookedUpThroughTheSetsSoftphone) {
    // Asks the same question twice: first with no application composed, where the answer has to
    // come back empty, and then with a softphone that is ready, where the service's answer is
    // passed through. In both cases the callback is called, so the caller doesn't wait for ever
    // when there is no phone.
    cvn::mainloop::TestMainLoop loop;
    struct Answer {
        std::string formatted, status;
    };
    std::optional<Answer> answer;
    const auto lookup = [&](const std::string& number) {
        // Clears the answer of the lookup before, so the wait that follows can't be satisfied by
        // an old result. An optional is used because an answer of two empty strings is a valid one
        // and has to be told from no answer yet.
        answer.reset();
        // The environment is a temporary that is gone when the call returns, while the answer
        // arrives later. The callback captures by reference, so the variable has to outlive the
        // wait, which it does as a local of the test.
        Controllers::programTeamChatEnvironment({}).lookupSMSNumber(
            number, [&](const std::string& formatted, const std::string& status) {
                answer = Answer{formatted, status};
            });
    };
    lookup("15552000002");
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return answer.has_value();
    }));
    EXPECT_EQ(answer->formatted, "");
    EXPECT_EQ(answer->status, "");

    cvn::testing::FakeSoftphoneService service;
    // The fake service keeps the answer under the digits as they are sent. The formatted number
    // and the refusal status are chosen to be unlike anything the program would make up, so
    // finding them in the callback proves that they came from the service.
    service.setLookupAnswer("15552000002", {{"response", "+1 555 200 0002"}, {"status", "deny:country"}});
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().phone.url = service.url();
    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    env.startPhone();
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "+1 (555) 100-0002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();
    // The lookup is made only after the phone reports that it is ready. Asked earlier, it would be
    // answered as if there were no softphone, and the second half would repeat the first.
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return phone->isPhoneReady();
    }));

    lookup("15552000002");
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return answer.has_value();
    }));
    if (answer) {
        EXPECT_EQ(answer->formatted, "+1 555 200 0002");
        EXPECT_EQ(answer->status, "deny:country");
    }
    // One request in total: the first lookup, made before there was a phone, did not reach the
    // service, and the second was sent once and not repeated.
    EXPECT_EQ(service.received("number-lookup").size(), 1u);

    env.stopPhone();
    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    async::force_clear();
}

// What the team chat reads of the program's meeting: a guest's session numbers from a conference the user does not
// host, and whether a meeting is under way for the notices' sound.
TEST(CompositionTeamChatTest, TheGuestSessionAndTheMeetingStateComeFromTheProgramsMeeting) {
    // Reads the environment's getters without composing an application, since the meeting comes in
    // as an argument. The conference is added and changed afterwards, so each check shows that the
    // getters look at the meeting at the time of the call.
    cvn::testing::CallLog log;
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    const auto env = Controllers::programTeamChatEnvironment([meeting] { return meeting; });
    EXPECT_FALSE(env.guestSessionInfo()) << "no conference";
    EXPECT_FALSE(env.notices.meetingUnderWay());

    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->conferenceNumber = 77001;
    conference->conferenceId = 42;
    conference->clientId = rz::types::SessionId(9);
    conference->guid = "guid-1";
    meeting->conference = conference;
    const auto guest = env.guestSessionInfo();
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->conferenceNumber, 77001u);
    EXPECT_EQ(guest->conferenceId, 42u);
    EXPECT_EQ(guest->sessionId, 9u);
    EXPECT_EQ(guest->guid, "guid-1");
    // The same conference with the host flag set. The numbers are all still there, so the empty
    // answer comes from the flag alone: a host has no guest session to offer.
    conference->host = true;
    EXPECT_FALSE(env.guestSessionInfo()) << "the host is no guest";

    struct Row {
        Meeting::MeetingState state;
        bool underWay;
    };
    // The two transitions are treated differently. Starting does not count as a meeting under way,
    // since the user is not in it yet, while Stopping still does. A rule written as "not Idle"
    // would therefore fail the second row.
    for (const Row& row : {Row{Meeting::Idle, false}, Row{Meeting::Starting, false}, Row{Meeting::InMeeting, true},
                           Row{Meeting::Stopping, true}}) {
        SCOPED_TRACE(int(row.state));
        meeting->state = row.state;
        EXPECT_EQ(env.notices.meetingUnderWay(), row.underWay);
    }
}

// The settings window's phone tab over the program's phone: it is offered once the phone is wired, its ringing
// switch reads and writes the program's preference by the phone's rule, and no country list shows before one loaded.
TEST(CompositionPhoneTest, TheSettingsPhoneTabReadsAndSetsTheProgramsRingingPreference) {
    // Looks at the phone tab as a page would, through the kit's property and method calls, and
    // compares it with the program's preferences and the phone's state. Writing goes the other way
    // as well: switching the ringing on from the tab has to change the stored preference.
    cvn::mainloop::TestMainLoop loop;
    auto& app = Application::compose(controllersOnly());
    const auto& env = app.environment();
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    const auto controller = Settings::getSettingsController();
    ASSERT_TRUE(controller);
    {
        // The settings object lives in this inner block, so it and the tab it hands out are
        // released before the controllers are cleaned up.
        sciter::om::hasset<OM::Settings> settings(new OM::Settings(controller));
        som_asset_t* tab = cvn::uikit::Kit::callMethod(settings.ptr(), "panel", {sciter::value("phone")}).get_asset();
        ASSERT_NE(tab, nullptr);
        struct Row {
            const char* preference;
            uint32_t level;
            bool ringing;
        };
        // With "on" and "off" the preference decides and the level has no say: level 1 rings and
        // level 3 does not. With "auto" the level decides, 3 rings and 2 does not. A text that is
        // none of the three counts as not ringing, even at level 3, so a damaged preference
        // doesn't make the phone ring.
        for (const Row& r : {Row{"on", 1, true}, Row{"off", 3, false}, Row{"auto", 3, true}, Row{"auto", 2, false},
                             Row{"sometimes", 3, false}}) {
            SCOPED_TRACE(std::string(r.preference) + " " + std::to_string(r.level));
            Application::prefs().phone.accept_incoming_calls = r.preference;
            phone->getState().level = r.level;
            EXPECT_EQ(cvn::uikit::Kit::getProperty(tab, "ringingEnabled"), sciter::value(r.ringing));
            EXPECT_EQ(cvn::uikit::Kit::getProperty(tab, "level"), sciter::value(int(r.level)));
        }
        // The last row left the preference at a text the phone doesn't know. Switching the ringing
        // on replaces it with "on", so the tab repairs such a value and does not depend on the old
        // one.
        cvn::uikit::Kit::callMethod(tab, "enableRinging", {sciter::value(true)});
        EXPECT_EQ(Application::prefs().phone.accept_incoming_calls, "on");
        EXPECT_EQ(cvn::uikit::Kit::getProperty(tab, "ringingEnabled"), sciter::value(true));
        EXPECT_TRUE(cvn::uikit::Kit::getProperty(tab, "countryList").is_undefined());
        // The account's phone settings page on the program's web site (whose base this build leaves empty).
        std::string settingURL;
        ASSERT_TRUE(cvn::uikit::Kit::getProperty(tab, "settingURL").to_string(&settingURL));
        const std::string page = "/profile/settings?anchor=softphone&tab=upgrades";
        // Compares the end of the address only, because its beginning is the web site's base. The
        // smaller of the two lengths is subtracted, so an address shorter than the expected page
        // gives position 0 and a readable mismatch, where a plain subtraction would wrap round and
        // make substr throw.
        EXPECT_EQ(settingURL.substr(settingURL.size() - std::min(settingURL.size(), page.size())), page) << settingURL;
    }
    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    async::force_clear();
}

namespace CompositionPhoneListsTest {

// Builds one history entry as the service sends it, with each value as text. Only the id and the
// start time vary; the entry is marked as new and incoming, so it counts towards the unseen calls
// on the phone screen until the history is opened.
std::string newCall(uint64_t id, uint32_t startTime) {
    return cvn::testing::FakeSoftphoneService::element("history-item", {{"id", std::to_string(id)},
                                                                        {"mtime", "100"},
                                                                        {"new", "yes"},
                                                                        {"dir", "in"},
                                                                        {"status", "4"},
                                                                        {"local", "1001"},
                                                                        {"remote", "2002"},
                                                                        {"remoteName", "Bob"},
                                                                        {"destination", ""},
                                                                        {"startTime", std::to_string(startTime)},
                                                                        {"answerMS", "0"},
                                                                        {"stopMS", "0"}});
}

// Builds one voice mail as the service sends it. It is marked as new, so it counts as unheard, and
// the id also goes into the address of the recording, which keeps the entries apart.
std::string newVoiceMail(const std::string& id) {
    return cvn::testing::FakeSoftphoneService::element("voice-mail", {{"id", id},
                                                                      {"callTime", "1700000500"},
                                                                      {"duration", "20"},
                                                                      {"new", "yes"},
                                                                      {"url", "https://vm.test/box/" + id + ".wav"},
                                                                      {"callId", "1"},
                                                                      {"caller", "2002"},
                                                                      {"callerName", "Bob"},
                                                                      {"transcriptStatus", "none"}});
}

}  // namespace CompositionPhoneListsTest

// The program's phone lists: made when the phone starts, filled by the service through the program's client, counted
// by the phone screen (which opens on the call history when the screen controller enters it), emptied
// by a sign-out; the phone's stop ends the phone screen.
TEST(CompositionPhoneTest, TheProgramsPhoneListsFillFromTheServiceAndEmptyAtSignOut) {
    // Follows one call and one voice mail from the service through the phone's stores and the
    // screen's counters to the objects the pages see. The sign-out then has to empty each of these
    // stages, while an entry that a page still holds must stay readable.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    service.setHistory({CompositionPhoneListsTest::newCall(21, 1700000300)});
    service.setVoiceMails({CompositionPhoneListsTest::newVoiceMail("v7")});
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().phone.url = service.url();

    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->getResources(), nullptr) << "made when the phone starts";
    env.startPhone();
    // The lists exist from the start of the phone, before anybody has signed in, and are filled
    // later. The test keeps this pointer for the whole run, and the same stores are seen empty
    // after the sign-out, so they are cleared and not replaced.
    const auto resources = phone->getResources();
    ASSERT_NE(resources, nullptr);
    const auto screen = Phone::programPhoneScreen();
    ASSERT_NE(screen, nullptr);
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "+1 (555) 100-0002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();
    // The two lists arrive separately and in no fixed order, so the wait is for both. Waiting for
    // one of them would let the counters below be read too early.
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return resources->historyStore()->totalItems() == 1 && resources->voiceMailStore()->totalItems() == 1;
    }));
    EXPECT_EQ(screen->getCounters().all, 2u);
    ASSERT_TRUE(env.showPhoneScreen);
    // Entering the screen opens the call history, and opening a list marks its entries as seen:
    // the history counter drops to 0, while the voice mail, which nobody has opened, keeps its 1.
    // Before this the two together made the total of 2.
    env.showPhoneScreen(true);
    EXPECT_EQ(screen->getState().currentResource, Phone::ResourceHistory);
    EXPECT_EQ(screen->getCounters().history, 0u);
    EXPECT_EQ(screen->getCounters().voicemail, 1u);

    // The pages see the same lists through the root's phone object.
    using cvn::uikit::Kit;
    // Looks at the same data through the root object, as the pages do. Here the ids come as text
    // and the counts as numbers, and a call that does not exist reads as undefined and not as null
    // or an empty object.
    sciter::om::hasset<ScriptOM> root = new ScriptOM();
    const sciter::value phoneObject = Kit::getProperty(root.ptr(), "phone");
    ASSERT_TRUE(phoneObject.is_asset());
    EXPECT_TRUE(Kit::getProperty(phoneObject.get_asset(), "incomingCall").is_undefined());
    EXPECT_TRUE(Kit::getProperty(phoneObject.get_asset(), "currentCall").is_undefined());
    EXPECT_EQ(sciter::value(phone->getState().phoneEnabled),
              Kit::callMethod(phoneObject.get_asset(), "getState", {}).get_item("phoneEnabled"));
    const sciter::value screenObject = Kit::getProperty(phoneObject.get_asset(), "screen");
    ASSERT_TRUE(screenObject.is_asset());
    EXPECT_EQ(sciter::value("history"), Kit::getProperty(screenObject.get_asset(), "currentResource"));
    EXPECT_EQ(sciter::value(1), Kit::callMethod(screenObject.get_asset(), "totalItems", {}));
    const sciter::value entry = Kit::callMethod(screenObject.get_asset(), "itemAt", {sciter::value(0)});
    ASSERT_TRUE(entry.is_asset());
    EXPECT_EQ(sciter::value("21"), Kit::getProperty(entry.get_asset(), "resourceId"));
    EXPECT_EQ(sciter::value(1), Kit::callMethod(screenObject.get_asset(), "getCounters", {}).get_item("voicemail"));
    // After the switch the same two methods, totalItems and itemAt, answer for the voice mails.
    // The panel's name is what selects the list, so the test checks the id again to see that the
    // entry now comes from the other store.
    Kit::callMethod(screenObject.get_asset(), "switchPanel", {sciter::value("voicemail")});
    EXPECT_EQ(screen->getState().currentResource, Phone::ResourceVoiceMail);
    EXPECT_EQ(sciter::value(1), Kit::callMethod(screenObject.get_asset(), "totalItems", {}));
    const sciter::value mail = Kit::callMethod(screenObject.get_asset(), "itemAt", {sciter::value(0)});
    ASSERT_TRUE(mail.is_asset());
    EXPECT_EQ(sciter::value("v7"), Kit::getProperty(mail.get_asset(), "resourceId"));
    // Asked while the voice mail panel is open, it still answers the newest call. It reads the
    // history itself and doesn't follow the panel that is shown.
    const sciter::value newest = Kit::getProperty(screenObject.get_asset(), "lastHistoryItem");
    ASSERT_TRUE(newest.is_asset());
    EXPECT_EQ(sciter::value("21"), Kit::getProperty(newest.get_asset(), "resourceId"));

    account->loggedIn = false;
    account->logInChanged(false);
    EXPECT_EQ(resources->historyStore()->totalItems(), 0u);
    EXPECT_EQ(resources->voiceMailStore()->totalItems(), 0u);
    EXPECT_EQ(screen->getCounters().all, 0u);
    // The page's object was fetched before the sign-out and is used again here, so it reads the
    // live lists and does not keep a count of its own.
    EXPECT_EQ(sciter::value(0), Kit::callMethod(screenObject.get_asset(), "totalItems", {}));
    EXPECT_EQ(sciter::value("21"), Kit::getProperty(entry.get_asset(), "resourceId"))
        << "a held entry outlives its list";

    env.stopPhone();
    EXPECT_EQ(Phone::programPhoneScreen(), nullptr);
    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    async::force_clear();
}

// The SDK's web-services front object for the phone-book test, released once at the end of the run.
[[maybe_unused]] ::testing::Environment* const kCompositionSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// The program's phone book, made with the softphone: the account's two phone steps reach it (the blocked numbers
// load with the signed-in identity and their answer reaches the controller; the phone's subscription change
// reaches the account's slot), a sign-out empties it and the phone's stop drops it.
TEST(CompositionPhoneTest, TheAccountsBlockedNumbersAndSubscriptionStepsReachTheProgramsPhoneBook) {
    // Links three parts through the program's wiring: the account, the phone book and the web
    // service. The blocked numbers are loaded through the account's step and end up in the phone
    // book, and a change of the phone's subscription goes the other way, from the phone to a slot
    // of the account.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeRestService rest;
    rest.on("GET", "/api/v4/contacts/blocked",
            cvn::testing::FakeRestService::json(R"({"contacts":[{"id":3,"display_name":"Spam","blocked":true}]})"));
    const auto services = cvn::testing::SdkEnvironment::services();
    ASSERT_TRUE(services);
    services->release();
    RURevodore::Sdk sdkParts;
    sdkParts.initAPI = [] { return true; };
    sdkParts.getServices = [services] { return services; };
    sdkParts.servicesConfiguration = [&rest] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
    // The replacement functions are installed before init, which is where they are first used.
    // They hand out the shared services object and point its configuration at the local server, so
    // the request for the blocked numbers goes there.
    RURevodore::instance().setSdk(sdkParts);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));

    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    account->identity.subscription_id = "sub9";
    account->identity.access_token = "A9";
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    EXPECT_FALSE(Contacts::getContacts());
    app.controllers().setup(app);
    const auto contacts = Contacts::getContacts();
    ASSERT_TRUE(contacts) << "made with the phone";
    bool loaded = false;
    // Connected before the load is asked for, since the answer arrives once and would otherwise be
    // missed. The slot stores the signal's argument, so a load that failed leaves the flag false
    // and the wait below runs out.
    contacts->blockedContactsLoaded.connect([&loaded](bool ok) { loaded = ok; });

    const auto accountEnv = Controllers::programAccountEnvironment();
    ASSERT_TRUE(accountEnv.loadBlockedPhoneContacts);
    accountEnv.loadBlockedPhoneContacts();
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] { return loaded; }));
    const auto calls = rest.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The query and the header have to carry the fake account's identity, sub9 and A9. Exactly one
    // call is expected, so neither the setup nor the start of the phone book has loaded the
    // numbers by itself.
    EXPECT_EQ(calls[0].param("subscription_id"), "sub9");
    EXPECT_EQ(calls[0].http.header("authorization"), "Bearer A9");
    EXPECT_TRUE(contacts->blockedContacts().findById(3));

    int changes = 0;
    ASSERT_TRUE(accountEnv.connectPhoneSubscriptionChanged);
    // The step returns its connection, and the scoped form cuts it when the test ends. The slot
    // writes to a local counter, so it must not stay connected beyond that.
    boost::signals2::scoped_connection link = accountEnv.connectPhoneSubscriptionChanged([&changes] { ++changes; });
    app.controllers().phone->subscriptionChanged();
    EXPECT_EQ(changes, 1);

    // The signal alone empties the phone book. The fake account's own flag was not set in this
    // test, so the phone book goes by the signal's argument.
    account->logInChanged(false);
    EXPECT_FALSE(contacts->blockedContacts().findById(3));

    app.environment().stopPhone();
    EXPECT_FALSE(Contacts::getContacts());
    app.controllers().cleanup(app);
    services->release();
    // Releases the services and waits for the SDK's thread to finish what it still has, before the
    // loop runs its last pending work. In the other order, a late result could be posted after the
    // loop had been emptied.
    EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
    loop.runPending();
    Application::resetForTesting();
    async::force_clear();
}

// A call between the program's softphone and a second one: the program answers, its meeting controller carries the
// call in a softphone meeting, and the far end's hang-up stops that meeting.
TEST(CompositionPhoneTest, AnAnsweredCallIsCarriedByTheProgramsMeetingUntilTheFarEndHangsUp) {
    // The longest path of the phone tests. Two phones register with one fake service, the far one
    // calls, and the program answers; the answer passes the update check, starts a softphone
    // meeting and joins the SDK session. The far end then hangs up, and the phone and the meeting
    // have to let go of the call together. The fakes stand at the edges, with the controllers
    // between them being the program's.
    cvn::testing::LogCapture capture;
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    // The answer's update check asks the web configuration, which requires no update.
    std::atomic<int> checks{0};
    cvn::testing::HttpTestServer config([&checks](const cvn::testing::HttpRequest& request) {
        // Counts only the requests made on joining a meeting, so that other configuration requests
        // don't disturb the count. The counter is atomic because the server's handler need not run
        // on the test's thread.
        if (request.target.find("query_action=join_meeting") != std::string::npos) ++checks;
        return cvn::testing::HttpResponse::ok("{}", "application/json");
    });
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    // A plan with the softphone: the phone book counts for the phone.
    account->subscription = std::make_shared<web::Subscription>();
    account->subscription->products = {"softphone"};
    Application::ProgramParts parts = controllersOnly();
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        return base(std::move(env));
    };
    // The meeting SDK's session that the call's meeting starts; never active, so its stop drops the call at once.
    const auto session = boost::make_shared<cvn::testing::RecordingMeetingSession>(log);
    session->active = false;
    const auto meetingClient = boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    meetingClient->session = session;
    // The SDK is replaced by functions that report success and hand out the fake client. The
    // meeting controller reaches the session through it, so what it asks of the SDK can be read
    // from the recorded parameters. At the end the instance is destroyed and given an empty set
    // again, as it is shared by the process.
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.releaseAPI = [] { return true; };
    sdk.getMeetingClient = [meetingClient] { return boost::shared_ptr<rz::meeting::MeetingClient>(meetingClient); };
    RURevodore::instance().setSdk(sdk);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    app.controllers().setup(app);
    // After the set's own updater: this one reaches the local server.
    const auto updater =
        std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{base, "Linux-6.1.0", "1.2.3", "linux"});
    Update::setUpdater(updater);
    const auto prefs = installEmptyPreferences();
    Application::prefs().phone.url = service.url();
    // With this value the phone rings without regard to the level, so the incoming call can't be
    // held back by the state of the fake line.
    Application::prefs().phone.accept_incoming_calls = "on";
    Application::prefs().identity.access_token = "at";
    Application::prefs().identity.refresh_token = "rt";
    Application::prefs().identity.subscription_id = "sub-1";

    auto* phone = dynamic_cast<Phone::PhoneController*>(env.commandLine.phone());
    ASSERT_NE(phone, nullptr);
    env.startPhone();
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "15551000002";
    account->personalNumber.guid = "guid-2";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();

    // The far end, a phone of its own.
    const auto farAccount = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::Preferences farPrefs;
    farPrefs.phone.url = service.url();
    Phone::PhoneServices farServices;
    farServices.account = [farAccount] { return std::static_pointer_cast<Controllers::IAccount>(farAccount); };
    // The return type is written out because a lambda would otherwise return a copy, and the
    // service needs a reference to the preferences themselves. They are a local of the test and
    // have to outlive the far phone, which is declared after them.
    farServices.prefs = [&farPrefs]() -> Application::Preferences& { return farPrefs; };
    farServices.defaultServerURL.clear();
    auto far = std::make_shared<Phone::PhoneController>(std::move(farServices));
    far->start(nullptr);
    farAccount->loggedIn = true;
    farAccount->logInChanged(true);
    farAccount->personalNumber.number = "15551000001";
    farAccount->personalNumber.guid = "guid-1";
    farAccount->personalNumber.hasNumber = true;
    farAccount->personalNumberChanged();
    // Wraps the two things that drive this test, the loop and the heartbeat, around a condition.
    // The two phones share the loop, so one wait advances both ends of the call.
    const auto settle = [&](const std::function<bool()>& condition) {
        return cvn::testing::pumpUntil(loop, [&] {
            async::heartbit();
            return condition();
        });
    };
    ASSERT_TRUE(settle([&] { return phone->isPhoneReady() && far->isPhoneReady(); }));

    // The caller is in the program's phone book, and among its blocked numbers.
    const auto contacts = Contacts::getContacts();
    ASSERT_TRUE(contacts);
    rapidjson::Document book;
    book.Parse(
        R"({"id":8,"display_name":"Dana Far","contact_phone_numbers":[{"id":1,"phone_number":"+1 555 100-0001"}]})");
    // One document is added to two lists, so the caller has a name and is blocked too. The number
    // is written with a plus, spaces and a dash, while the service uses plain digits; finding the
    // name later shows that the two forms are matched.
    ASSERT_TRUE(contacts->phoneContacts().addContactFromJSON(book));
    ASSERT_TRUE(contacts->blockedContacts().addContactFromJSON(book));

    far->startCall("15551000002");
    ASSERT_TRUE(settle([&] { return phone->getIncomingCall() != nullptr; }));
    EXPECT_EQ(phone->getIncomingCall()->getNames().first, "Dana Far");
    phone->acceptIncomingCall(1);
    ASSERT_TRUE(settle([&] { return phone->getState().currentCall; }));
    EXPECT_EQ(service.received("accept-call").size(), 1u);
    // The answer asked the web configuration exactly once. The reply holds no demand for an
    // update, so the call goes on; a required update would have come between the answer and the
    // meeting.
    EXPECT_EQ(checks.load(), 1);
    const auto meetings = Meeting::getMeetingController();
    ASSERT_TRUE(meetings);
    auto* carried = meetings->getSoftPhoneCall();
    ASSERT_NE(carried, nullptr);
    const uint64_t id = phone->getCurrentCall()->id();
    // The phone and the meeting each hold the call, and its id ties them together. The id is kept
    // in a local because it is needed for the log line after the call has gone.
    EXPECT_EQ(carried->getCallId(), id);
    // The meeting joins the service's session for the call by the call's own border controller and number.
    const auto credentials = phone->getCurrentCall()->getMeetingCredentials();
    EXPECT_EQ(session->parameters.wsURL, credentials.first);
    EXPECT_EQ(session->parameters.phoneNumber, credentials.second);
    EXPECT_EQ(credentials.first, "sbc.test:5061");
    EXPECT_EQ(phone->getPeerName(), "Dana Far");
    // Talking begins once a second attendee with audio joins the running session.
    session->active = true;
    // Gives audio to attendees 5 and 7 and none to 6, while 99 is not in the table. After 5, 6 and
    // 99 have joined, one attendee with audio is counted and the call has not started; when 7
    // joins there are two and it has. Counting the joins alone would have started it at the
    // second.
    session->attendeeFeature.mediaFlags = {{5, 1}, {6, 0}, {7, 1}};
    for (const uint32_t attendee : {5u, 6u, 99u}) {
        Meeting::getMeetingEvents().attendee.onAttendeeJoined(rz::types::SessionId(attendee));
    }
    loop.runPending();
    EXPECT_FALSE(phone->getCurrentCall()->isStarted()) << "one attendee with audio, one without, one unknown";
    Meeting::getMeetingEvents().attendee.onAttendeeJoined(rz::types::SessionId(7));
    loop.runPending();
    EXPECT_TRUE(phone->getCurrentCall()->isStarted());
    // Makes the session inactive again, as it was at the start, so that stopping the meeting drops
    // the call at once when the far end hangs up.
    session->active = false;

    far->dropCall();
    // Both ends of the link are waited for, because the phone lets go of its call and the meeting
    // of its own one in separate steps.
    ASSERT_TRUE(settle([&] { return !phone->getState().currentCall && meetings->getSoftPhoneCall() == nullptr; }));
    EXPECT_TRUE(capture.contains(Log::EVT, "[phone] Stop meeting session for call: " + std::to_string(id)));
    // The dialog's last call names the caller's number as blocked.
    ASSERT_TRUE(phone->lastCall());
    EXPECT_TRUE(phone->lastCall()->blocked);

    // The far phone goes first. It uses the same loop and scheduler as the program's phone and
    // reads the local preferences by reference, so it is stopped while these are still there.
    far->stop();
    env.stopPhone();
    app.controllers().cleanup(app);
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    RURevodore::instance().destroy();
    RURevodore::instance().setSdk({});
    async::force_clear();
}

// A conference of the program's whose session has started with the plan.
class StartedConference final : public Meeting::Conference {
public:
    // The base class gets a copy of the pointer and the member then takes the parameter itself.
    // The move has to come second: the base is built before the body runs, and a parameter already
    // moved from would give it an empty plan.
    explicit StartedConference(std::shared_ptr<web::Subscription> plan) : Conference(nullptr, true, plan) {
        subscription = std::move(plan);
    }
};

// The program's meeting controller has the broadcaster: started up with the controller, it hears the SDK's player
// reports, which reach the controller's player control, and at the clean-up it lets go of them. The conferences
// hand out one invitation box, which opens the program's modal box and closes it only while it is the box shown.
TEST(CompositionMeetingTest, TheControllerHasTheBroadcasterAndItsConferencesTheInvitationBox) {
    // Has three parts. The SDK's player reports travel through the broadcaster to the meeting
    // controller; a meeting started and ended by hand creates and empties the broadcaster's
    // notifications; and the conferences' invitation box is checked against a real screen
    // controller. After the cleanup the first path is tried again and has to be dead.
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
    // The flag is turned on by hand first, so that the player's report has something to switch
    // off. Without this assertion the check below would also pass if the control had never been
    // shown.
    ASSERT_TRUE(meetings->getState()->broadcasterControlShown);
    // Playing with nothing loaded to show: the control goes.
    events.broadcasterRecording.onStateChanged(rz::types::BroadcasterState::Playing);
    // The SDK's event is handled only when the loop runs its pending work, so the assertions have
    // to come after it. This applies to each of the reports sent in this test.
    loop.runPending();
    EXPECT_EQ(heard, std::vector<rz::types::BroadcasterState>{rz::types::BroadcasterState::Playing});
    EXPECT_FALSE(meetings->getState()->broadcasterControlShown);
    meetings->toggleBroadcasterControl(true);
    // This report comes from the presentation's events, while the one before came from the
    // recording's. Both end in the same signal, so the list grows to 2, and an error hides the
    // control just as playing without content did.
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
    // The controller is told of the start through the interface the meeting objects use. That
    // creates the notification controller, which was null before, and the end empties its list.
    control->notifyMeetingStarted(meeting);
    ASSERT_NE(broadcaster->notificationController(), nullptr);
    broadcaster->notificationController()->notify(
        "talk.pdf", Meeting::BroadcasterNotificationController::Notification::uploading, "talk.pdf", 10);
    EXPECT_EQ(broadcaster->notifications().size(), 1u);
    control->notifyMeetingEnded(meeting);
    EXPECT_TRUE(broadcaster->notifications().empty());

    // controllersOnly asks for no screen controller, so the test puts one into the set. It has
    // empty services and serves to hold the modal box that the invitation opens and closes.
    set.screen = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    const auto screen = set.screen;
    {
        auto conference = std::make_shared<Meeting::Conference>(nullptr, true, std::make_shared<web::Subscription>());
        const auto invite = conference->getInvite();
        ASSERT_TRUE(invite);
        // Both calls have to return one object. The box is closed by asking the conference for its
        // invitation again, and a new object could not know that it had been shown.
        EXPECT_EQ(conference->getInvite(), invite);
        invite->show(true);
        EXPECT_TRUE(screen->hasModalShown(Screen::ModalBox::in_meeting_invite));
        invite->show(false);
        EXPECT_FALSE(screen->getState().modalBox);
        // Another box over the invitation: hiding the invitation leaves that box up.
        invite->show(true);
        // Places the about box over the invitation, so the invitation is no longer the one on
        // show. Hiding it must first compare the box that is up; closing whatever is there would
        // take away the about box.
        screen->showModalBox(Screen::ModalBox(Screen::ModalBox::about, 0));
        invite->show(false);
        EXPECT_TRUE(screen->hasModalShown(Screen::ModalBox::about));
        // No plan yet: dial-out is not offered and nothing opens.
        screen->cancelModal(false);
        // The conference was made with a plan, but its session has not started with one, so the
        // dial-out is refused: the call returns false and leaves no box behind. The block below
        // does the same with a conference whose plan is in place.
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
    // The report sent after the cleanup is not added, and the count stays at 2. The local pointer
    // still keeps the broadcaster alive, so it is silent because it was disconnected from the
    // events and not because it no longer exists.
    EXPECT_EQ(heard.size(), 2u) << "shut down with the controller: the SDK's reports no longer reach it";
    Application::resetForTesting();
}

// An image of the program's archive of pages and artwork, decoded.
GdkPixbuf* archiveIcon(const std::string& path) {
    // Returns null if the archive can't be opened, the item isn't in it or the bytes can't be
    // decoded. The caller owns the image that comes back and has to unref it.
    cvn::uikit::ArchiveReader archive;
    if (!archive.open(Controllers::resources, Controllers::resources_size)) return nullptr;
    const auto bytes = archive.item(path);
    if (!bytes) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* image = nullptr;
    if (gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        image = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the image it has decoded, so a reference of our own is taken before the
        // loader is released; without it the returned pointer would refer to an image that has
        // been freed.
        if (image) g_object_ref(image);
    }
    g_object_unref(loader);
    return image;
}

// The program's tray: the platform object's unread count and attention requests reach it, and attention also marks
// the main window urgent; mode 0 clears both.
TEST(CompositionTrayTest, PlatformCountAndAttentionReachTheTrayAndTheMainWindow) {
    // Runs the tray against a virtual X server and a fake watcher on a private bus, and reads its
    // icon, tooltip and status back as a desktop panel would. The order of the setup matters: the
    // display's variables must be set before GTK is initialised, and the watcher must be there
    // before the tray is made, so that the tray finds it to register with.
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ready());

    cvn::testing::CallLog log;
    auto controller = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [controller] { return controller; };
    auto& app = Application::compose(std::move(parts));
    EXPECT_FALSE(platform().setUnreadCounter(1));  // no tray yet
    app.controllers().setup(app);
    auto tray = app.environment().createTray();
    ASSERT_TRUE(tray);
    // The tray registers over the bus, so it is not known to the watcher when createTray returns.
    // Reading its properties before that would fail.
    ASSERT_TRUE(pumpMainContextUntil([&] { return watcher.registrations().size() == 1; }));

    // The icon is the application icon of the pages' brand, from the program's archive, filling the tile.
    auto pixmap = watcher.readProperty("IconPixmap");
    ASSERT_TRUE(pumpMainContextUntil([&] { return pixmap->done.load(); }) && pixmap->ok) << pixmap->error;
    ASSERT_FALSE(pixmap->pixmaps.empty());
    const auto& shown = pixmap->pixmaps[0];
    GdkPixbuf* icon = archiveIcon("images/logo/plenaro-icon.png");
    ASSERT_NE(icon, nullptr);
    // The samples lie on the vertical middle line, at the centre, at three tenths and close to the
    // top. The last one would hit empty space if the icon were drawn smaller than its tile.
    for (auto [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.5, 0.3}, std::pair{0.5, 0.1}}) {
        SCOPED_TRACE(std::to_string(fx) + "," + std::to_string(fy));
        const int x = int(fx * shown.width), y = int(fy * shown.height);
        // Finds the pixel at the same relative place in the source image, whose size may differ
        // from that of the tile. The row is multiplied by the row stride and not by the width,
        // since a GdkPixbuf may pad its rows, and the column by the number of channels, which is 3
        // or 4.
        const uint8_t* want = gdk_pixbuf_read_pixels(icon) +
                              int(fy * gdk_pixbuf_get_height(icon)) * gdk_pixbuf_get_rowstride(icon) +
                              int(fx * gdk_pixbuf_get_width(icon)) * gdk_pixbuf_get_n_channels(icon);
        const uint8_t* got = shown.argb.data() + (size_t(y) * shown.width + x) * 4;
        // The tray's pixels are four bytes with alpha first, and those of the source image begin
        // with red. Hence got[1 + c] is compared with want[c]. The tolerance of 12 leaves room for
        // the rounding that comes with scaling.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[1 + c], want[c], 12) << "channel " << c;
    }
    g_object_unref(icon);

    // The main window as its page reports it: the view inside the window.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    // The registry gets the view and not the window, so the program has to find the window that
    // contains it before it can set the urgency. The test reads the hint from the outer window.
    app.environment().commandLine.windows()->notifyWindowOpened("main", view);

    // Each call reads the property afresh over the bus and waits for the reply, so the values
    // compared below are those that the tray publishes at that time and not cached ones.
    auto property = [&](const char* name) {
        auto reply = watcher.readProperty(name);
        EXPECT_TRUE(pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok) << reply->error;
        return reply->text;
    };
    EXPECT_TRUE(platform().setUnreadCounter(5));
    // The count is posted to the loop and reaches the tray when this runs. The tray then publishes
    // it in its tooltip, which may take a few rounds of the main context, so the next line polls.
    loop.runPending();
    ASSERT_TRUE(pumpMainContextUntil([&] { return property("ToolTip") == "('', [], 'Corvana', '5')"; }));
    EXPECT_EQ(property("Status"), "'NeedsAttention'");
    EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window)));

    struct Case {
        Platform::WRA_MODE mode;
        const char* status;
        bool urgent;
    };
    // A cancel comes first, to clear the attention left by the unread count, and again after the
    // two requests, to clear theirs. Both kinds of request give the same status and the same hint,
    // so they are told apart neither in the tray nor on the window.
    for (const Case& c :
         {Case{Platform::WRA_CANCEL, "'Active'", false}, Case{Platform::WRA_CRITICAL, "'NeedsAttention'", true},
          Case{Platform::WRA_INFORMATIONAL, "'NeedsAttention'", true}, Case{Platform::WRA_CANCEL, "'Active'", false}}) {
        SCOPED_TRACE(int(c.mode));
        platform().requestAttention(c.mode);
        EXPECT_EQ(property("Status"), c.status);
        EXPECT_EQ(gtk_window_get_urgency_hint(GTK_WINDOW(window)), c.urgent);
    }

    // In a conference the icon follows the own attendee's media, as the conference's attendee manager reports it.
    Meeting::MeetingEvents events;
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->clientId = rz::types::SessionId(7);
    // The manager is built with id 7 as the user's own and 8 as another attendee. The conference's
    // clientId is 7 as well, and it is by this id that the tray tells its own media changes from
    // those of others.
    conference->attendeeManager = std::make_shared<Meeting::Attendee::AttendeeManager>(
        rz::types::SessionId(7), std::list<rz::types::SessionId>{rz::types::SessionId(8)}, &events);
    conference->attendeeManager->start(false);
    controller->conference = conference;
    auto shownIcon = [&] {
        auto reply = watcher.readProperty("IconPixmap");
        EXPECT_TRUE(pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok) << reply->error;
        return reply->pixmaps.empty() ? std::vector<uint8_t>() : reply->pixmaps[0].argb;
    };
    tray->start();  // as the application does once it has started
    // The icon without a meeting is kept as raw pixels and serves as the reference at the end:
    // once the meeting is over, exactly this picture has to come back.
    const auto noMeeting = shownIcon();
    controller->state = Meeting::InMeeting;
    controller->meetingStatus(true);
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() != noMeeting; }));
    const auto withoutMedia = shownIcon();
    // The flags change before either signal is sent, and the conference already reports them. The
    // signal for attendee 8 must still leave the icon as it is; only the one for 7 makes the tray
    // read the flags again.
    conference->mediaFlags = 1;
    // The manager signals only attendees it holds; this fixture has no SDK records, so the signal stands in.
    conference->attendeeManager->notifyAttendeeChanged(rz::types::SessionId(8), Meeting::Attendee::MediaFlags);
    loop.runPending();
    EXPECT_EQ(shownIcon(), withoutMedia) << "another attendee's media leaves the icon alone";
    conference->attendeeManager->notifyAttendeeChanged(rz::types::SessionId(7), Meeting::Attendee::MediaFlags);
    loop.runPending();
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() != withoutMedia; }));
    EXPECT_NE(shownIcon(), noMeeting);
    controller->state = Meeting::Idle;
    controller->meetingStatus(false);
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() == noMeeting; }));
    conference->attendeeManager->stop();

    // Once the tray is gone, counts posted for it fall on nothing.
    platform().setUnreadCounter(7);
    // The count has been posted but the loop has not run yet, so the work outlives the tray it was
    // meant for. Running the loop now shows that it does not touch the tray after its release.
    // Running it before the release would test nothing.
    tray.reset();
    loop.runPending();
    app.controllers().cleanup(app);
    Application::resetForTesting();
    EXPECT_FALSE(platform().setUnreadCounter(1));
    // The window is destroyed last, because the windows registry refers to its view until the
    // controllers are cleaned up. Destroying the window takes the view with it.
    gtk_widget_destroy(window);
}

}  // namespace

// The set's team chat follows the program's account: a sign-in loads the presence configuration through the
// updater and connects as the account's subscription to the chat server it names; the badge's view hears the
// unread chats, its chats hold the pictures their pages loaded, a sign-out lets the client go, and the set's
// clean-up ends the controller.
TEST(CompositionTeamChatTest, ASignInConnectsTheSetsTeamChatAndASignOutReleasesIt) {
    // The whole life of the team chat against two local servers, one for the web configuration and
    // one for the chat. A sign-in fetches the configuration, takes the chat server's address from
    // it and connects; then the connected client is used for avatars, dial-out, chat calls, names
    // and pictures; and a sign-out and the cleanup have to release it all. The parts build on one
    // another, so the counts of requests carry over from one to the next.
    cvn::mainloop::TestMainLoop loop;
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer::Options options;
    // Only the subscription's login signs in.
    options.directory = {{"sub-7", 7001, "Ann Example"}};
    cvn::testing::FakeChatServer server(options);
    const std::string chatUrl = "ws://127.0.0.1:" + std::to_string(server.port());
    cvn::testing::HttpTestServer config([&](const cvn::testing::HttpRequest& request) {
        // Answers the presence request with the chat server's address and any other with 404. The
        // chat call further down causes a second request, which is counted although it gets that
        // refusal.
        if (request.target.find("query_action=presence") == std::string::npos) {
            cvn::testing::HttpResponse missing = cvn::testing::HttpResponse::ok("{}", "application/json");
            missing.status = 404;
            return missing;
        }
        return cvn::testing::HttpResponse::ok(
            R"({"server":{"host":"127.0.0.1","url":")" + chatUrl + R"("},"recording":{"base_url":"https://rec.test"}})",
            "application/json");
    });
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    auto updater =
        std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{base, "Linux-6.1.0", "1.2.3", "linux"});
    Update::setUpdater(updater);
    cvn::testing::CallLog log;
    const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::ProgramParts parts = controllersOnly();
    // The team chat's wiring, as the root will run it once the meeting's chat calls are the chat model's own.
    parts.makeApp = [base = parts.makeApp, account](Application::App::Environment env) {
        env.createAccount = [account] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        // The wiring reads the meeting getter from a set of parts, so a small one is made that
        // carries just that. It changes env in place, which is why it has to run before env is
        // moved into the wrapped makeApp.
        Application::ProgramParts own;
        own.meeting = env.meeting;
        Application::WiringContext context{own, env, true};
        Controllers::wireTeamChat(context);
        return base(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    const auto& env = app.environment();
    const auto prefs = installEmptyPreferences();
    app.controllers().setup(app);

    auto teamChat = Controllers::programTeamChat();
    ASSERT_NE(teamChat, nullptr);
    EXPECT_EQ(teamChat, app.controllers().teamChat);
    std::vector<uint32_t> unreadChats;
    auto* badge = Controllers::programTeamChatUnread();
    // Connected before the phone or chat has started, so the list records each count from the
    // beginning. At the end it holds a single 0, so the badge was told once and not again at the
    // sign-out.
    const boost::signals2::scoped_connection unread =
        badge->connectUnreadChatsChanged([&](uint32_t count) { unreadChats.push_back(count); });

    // Signed out, nothing connects.
    env.startTeamChat();
    // Three beats give the scheduled work a chance to run. A client made in spite of the missing
    // sign-in would show up here; checking straight after the start would be too early to notice
    // it.
    for (int beat = 0; beat < 3; ++beat) async::heartbit();
    EXPECT_EQ(teamChat->teamClient(), nullptr);

    auto subscription = std::make_shared<web::Subscription>();
    subscription->id = "sub-7";
    subscription->ws_token = "ws-7";
    account->subscription = subscription;
    account->loggedIn = true;
    account->logInChanged(true);
    // The sign-in leads to a request for the configuration and then to a connection, each of which
    // needs the loop and the heartbeat. The condition is the last step, so the checks after it can
    // look at the stages before.
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return teamChat->isConnected();
    }));
    EXPECT_EQ(server.connections(), 1);
    ASSERT_EQ(config.requests().size(), 1u);
    EXPECT_NE(config.requests()[0].target.find("query_action=presence"), std::string::npos);
    EXPECT_EQ(Application::prefs().presence.server.url, chatUrl);
    EXPECT_EQ(Application::prefs().presence.recording.base_url, "https://rec.test");
    const auto& settings = teamChat->lastConnectionInfo();
    // The configuration gives the server's base address, and the client's path is added to it for
    // the connection. The preferences hold the address without the path, as the check above shows.
    EXPECT_EQ(settings.url, chatUrl + "/4u");
    // The login is the subscription's id and the password its web-socket token, both from the
    // subscription object and not from the account's identity. The chat server's directory knows
    // this id alone, so connecting under another name would not have worked.
    EXPECT_EQ(settings.login, "sub-7");
    EXPECT_EQ(settings.password, "ws-7");
    EXPECT_FALSE(teamChat->isGuestSession());
    EXPECT_EQ(badge->unreadChatsCount(), 0u);

    // The program's remote files reach the controller: an avatar's change tells the pages of its user.
    auto host = std::make_shared<cvn::testing::FakeUIHost>(log);
    Application::registry().uiHost = host;
    auto* files = RemoteFile::getContainer();
    ASSERT_NE(files, nullptr);
    files->signals.avatarChanged(2002);
    ASSERT_FALSE(host->events.empty());
    EXPECT_EQ(host->events.back().first, "chat-user-change");

    // The meeting's dial-out invites through the connected client; the meeting controller's follow-up of a chat
    // call reaches the controller, which loads the web configuration before it joins, and an id text that does
    // not read goes nowhere.
    EXPECT_EQ(Controllers::programDialOutClient(), teamChat->dialOutClient());
    EXPECT_NE(Controllers::programDialOutClient(), nullptr);
    // A text that is no chat id is dropped before anything is sent, so after three beats the count
    // of requests is still the 1 from the sign-in. The valid id below raises it to 2, which shows
    // that the count would have moved.
    Controllers::programAcceptChatCall("not a chat id", true, false);
    for (int beat = 0; beat < 3; ++beat) async::heartbit();
    EXPECT_EQ(config.requests().size(), 1u);
    Controllers::programAcceptChatCall(Team::ChatUtils::CID_2_STR(UCP::ChatID(7001, 2002)), true, false);
    EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        async::heartbit();
        return config.requests().size() == 2u;
    }));

    // An SMS chat's name follows the program's phone book once it has loaded, and the language when it changes.
    auto* sms = dynamic_cast<Team::TeamChat*>(teamChat->chatsList()->startSMSChat("15550104000"));
    ASSERT_NE(sms, nullptr);
    const std::string number = sms->name().main;
    const auto contacts = Contacts::getContacts();
    ASSERT_NE(contacts, nullptr);
    rapidjson::Document contact;
    contact.Parse(R"({"id":41,"display_name":"Cy Phone","contact_phone_numbers":[{"phone_number":"15550104000"}]})");
    ASSERT_TRUE(contacts->phoneContacts().addContactFromJSON(contact));
    // The contact is in the phone book now, but the name still shows the number. The chat looks
    // its name up again on the loaded signal and not on every single added contact, so a large
    // phone book does not rename the chats once per entry.
    EXPECT_EQ(sms->name().main, number);
    contacts->phoneContacts().onPhoneContactsLoaded();
    EXPECT_EQ(sms->name().main, "Cy Phone");
    EXPECT_EQ(sms->name().additional, number);
    // The removal does not send the loaded signal, so the name would stay as it is. The change of
    // language is what makes the chat look it up again, and with the contact gone it falls back to
    // the number. The new language is chosen to differ from the current one.
    contacts->phoneContacts().removeContact(41);
    const auto translations = I18n::getI18nController();
    ASSERT_NE(translations, nullptr);
    const std::string language = translations->getLang();
    translations->setLanguage(language == "fr" ? "de" : "fr", true);
    EXPECT_EQ(sms->name().main, number);
    if (!language.empty()) translations->setLanguage(language, false);

    // A picture of one of its chats that a page loaded is held by that chat until the chat lets its pictures go.
    {
        ASSERT_EQ(teamChat->findChat(sms->info()->id().cid), sms);
        char pattern[] = "/tmp/cvn_root_pool_XXXXXX";
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable array and not a string literal.
        const std::filesystem::path folder = ::mkdtemp(pattern);
        const auto bytes = cvn::testing::makePicture("jpeg", 1600, 1200);
        std::ofstream(folder / "p.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        RemoteFile::FileSystemWorker worker("VZMNGR-pool");
        worker.start();
        // The thumbnail gets the chat's id and not the chat, so the program has to find the chat
        // by that id when the picture has loaded. The line above the folder checks that this
        // lookup leads to the same chat.
        auto thumbnail = std::make_shared<RemoteFile::PictureThumbnail>(worker, sms->info()->id().cid);
        thumbnail->initialize("pool-sid", folder, folder / "p.jpg");
        // Being ready means that the thumbnail's file has been made from the 1600 by 1200 picture.
        // The image itself is in memory only after load, and that is also the step that puts the
        // thumbnail into the chat's pool.
        ASSERT_TRUE(cvn::testing::pumpUntil(
            loop, [&] { return thumbnail->getState().status == RemoteFile::PictureThumbnail::Ready; }));
        EXPECT_EQ(sms->pictureThumbnailCount(), 0u) << "made, not loaded";
        thumbnail->load();
        ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return sms->pictureThumbnailCount() == 1; }));
        EXPECT_TRUE(thumbnail->getState().image);
        sms->releasePictureThumbnails();
        EXPECT_EQ(sms->pictureThumbnailCount(), 0u);
        // The thumbnail object is still held by the test, but its image has been let go. The chat
        // thus frees the memory of its pictures even when a page still refers to them.
        EXPECT_FALSE(thumbnail->getState().image);
        // The worker's finished job may still hold the thumbnail for a moment; once it stops, only we may.
        worker.stop(true);
        worker.wait();
        EXPECT_TRUE(cvn::testing::pumpUntil(loop, [&] { return thumbnail.use_count() == 1; }))
            << "the chat let it go: " << thumbnail.use_count();
        std::filesystem::remove_all(folder);
    }

    account->loggedIn = false;
    account->logInChanged(false);
    EXPECT_EQ(teamChat->teamClient(), nullptr);
    EXPECT_EQ(unreadChats, std::vector<uint32_t>{0});
    EXPECT_EQ(Controllers::programDialOutClient(), nullptr);

    env.stopTeamChat();
    const std::weak_ptr<Controllers::TeamChatController> held = teamChat;
    // The local pointer is given up before the cleanup, so the set is the last owner that is
    // expected. The weak pointer then tells whether the cleanup released the controller or
    // something else still holds it.
    teamChat.reset();
    app.controllers().cleanup(app);
    EXPECT_EQ(Controllers::programTeamChat(), nullptr);
    EXPECT_TRUE(held.expired());
    loop.runPending();
    Controllers::setPreferencesController(nullptr);
    // This test ran the team chat's wiring itself, inside makeApp, so it also undoes it by hand.
    // The switch for plain logins and the updater are process-wide as well and are put back below.
    Controllers::resetTeamChatWiring();
    Application::resetForTesting();
    async::force_clear();
    Update::setUpdater({});
    UCC::Client::setAllowPlainLoginForTesting(false);
}

namespace {

// A window whose page holds a chat, as the program's chat pages hold theirs; its end lets the chat go.
class ChatPageWindow final : public sciter::window {
public:
    // Wraps the chat in an asset held by a value, the way a page's script would hold it, so the
    // chat is released with the window. The flag is a reference to a variable of the test and must
    // live longer than the window.
    ChatPageWindow(Team::TeamChat* chat, bool& gone)
        : window(SW_MAIN), m_chat(sciter::value::wrap_asset(new OM::Chat(chat))), m_gone(gone) {
        bind();
    }

private:
    // The destructor is private, so the window can't be put on the stack or deleted by the test.
    // It ends when the kit closes it, and the flag tells the test that this has happened.
    ~ChatPageWindow() override { m_gone = true; }

    sciter::value m_chat;
    bool& m_gone;
};

}  // namespace

// The program's loop ends with its windows: a page's chat goes while the team chat's thread still runs, before the
// set's clean-up ends that thread (a chat that went later would stop its busy timer on the ended thread's context).
TEST(CompositionEndTest, TheWindowsAndTheirPagesChatsGoBeforeTheTeamChatsThread) {
    // Builds the team chat controller by itself, connects it to a local server and lets a window
    // hold one of its chats. Then the program's loop function runs and ends. The window and the
    // chat have to be gone when it returns, and the chat's thread is stopped after that, which is
    // the order the program relies on.
    cvn::mainloop::TestMainLoop loop;
    bool pageGone = false;  // outlives the kit
    cvn::uikit::TestKit kit;
    // The chat protocol's records, which the meeting SDK's start registers in the program.
    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer::Options options;
    options.uid = 1001;
    cvn::testing::FakeChatServer server(options);
    Controllers::TeamChatController::Environment env;
    // The address is built once and kept in the lambda, so the getter doesn't refer to the server
    // object.
    env.presenceServerUrl = [url = "ws://127.0.0.1:" + std::to_string(server.port())] { return url; };
    env.isLoggedIn = [] { return true; };
    auto teamChat = std::make_shared<Controllers::TeamChatController>(std::move(env));
    teamChat->initialize(ThreadDispatcher::instance().dispatcher());
    Controllers::TeamChatController::ConnectInfo info;
    info.login = "ann";
    info.token = "secret-token";
    info.withCredentials = true;
    teamChat->connect(info, {});
    // Waits for the connection and for the list of chats, since the next line uses the list. Being
    // connected does not by itself mean that the list is there.
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return teamChat->isConnected() && teamChat->chatsList(); }));
    auto* chat = dynamic_cast<Team::TeamChat*>(teamChat->chatsList()->startPrivateChat(2002));
    ASSERT_NE(chat, nullptr);
    new ChatPageWindow(chat, pageGone);  // owned by its window until the kit ends it
    ASSERT_EQ(kit.liveWindows().size(), 1u);

    // The loop is told to quit before it is run, so runProgramLoop returns without waiting for
    // anything and goes straight to what it does at the end. The assertions that follow are about
    // that last step: the windows are closed inside the function.
    loop.quit();
    EXPECT_EQ(Application::runProgramLoop(loop), 0);
    EXPECT_TRUE(kit.liveWindows().empty());
    EXPECT_TRUE(pageGone);

    // The set's stop and clean-up: the client goes, then the thread.
    teamChat->stop();
    teamChat->cleanup();
    teamChat.reset();
    loop.runPending();
    async::force_clear();
    UCC::Client::setAllowPlainLoginForTesting(false);
}

namespace {

// The program's own parts, with only what a test process swaps: no loop to quit, no analytics service, no
// graphics driver.
Application::ProgramParts programPartsForTesting() {
    // Unlike controllersOnly, this starts from the parts the program itself uses and leaves
    // makeApp alone, so the UI host, the screen and the other members are wired as they are in the
    // program.
    Application::ProgramParts parts = Application::programParts();
    parts.quitMessageLoop = [] {};
    parts.analyticsURL.clear();
    parts.hardwareOpenGL = [] { return false; };
    return parts;
}

}  // namespace

// Composed as the program is, in a meeting of the program's own meeting controller: every getter and link that the
// program's modules can answer answers with the module's object, and a link that must act reaches its module. A
// getter left answering "none" (or a link left doing nothing) fails here with its name.
TEST(CompositionProgramTest, EveryGetterAndLinkAnswersItsModuleInAMeeting) {
    // Collects its answers first and judges them afterwards, in one table. Several answers exist
    // only while the meeting runs, so they are gathered between its start and its end. A member
    // that can't be reached gives false and not a crash, because each row checks the getter before
    // calling it, and one run then names all the members that fail.
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::mainloop::TestMainLoop loop;
    const auto prefs = installEmptyPreferences();

    Application::ProgramParts parts = programPartsForTesting();
    auto& app = Application::compose(parts);
    auto& set = app.controllers();
    set.setup(app);
    // compose was given a copy of the parts, so the program's own meeting getter is put into the
    // local ones for the shortcuts' environment, which is built from them.
    parts.meeting = app.environment().meeting;
    const auto meetings = Meeting::getMeetingController();
    ASSERT_TRUE(meetings);

    std::vector<bool> statuses;
    // Connected before the meeting starts, so the link has to deliver both the start and the end.
    // The list is compared as a whole: true after the start, then true and false.
    boost::signals2::scoped_connection status =
        Controllers::HostLinks::connectMeetingStatus([&](bool started) { statuses.push_back(started); });

    cvn::testing::CallLog log;
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    // The conference is filled in before the controller hears of it, because the listeners read
    // its state, plan, audio and sharing controllers when the start is announced.
    conference->state = Meeting::InMeeting;
    conference->subscription = std::make_shared<web::Subscription>();
    conference->audio = std::make_shared<cvn::testing::FakeAudioController>(log);
    conference->screenSharing = std::make_shared<cvn::testing::FakeScreenSharingController>(log);
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    ASSERT_TRUE(control);
    control->notifyMeetingStarted(conference);
    loop.runPending();

    const auto shortcuts = Application::programShortcutsEnvironment(parts);
    conference->screenSharing->selfShared = true;
    const auto shareWindows = Application::programShareWindowsState();
    const auto screen = app.environment().screen ? app.environment().screen() : nullptr;
    const auto& cmd = app.environment().commandLine;
    const uint8_t background[3 * 2 * 4] = {};
    const uint8_t text[1 * 1 * 4] = {};
    // The last number of each picture is its row length in bytes: 3 pixels of 4 bytes make 12 for
    // the background, and 1 pixel makes 4 for the text. The decoder's background is read back
    // right after, and its size of 3 by 2 shows that the link reached it.
    Controllers::HostLinks::setBlurPatterns(background, 3, 2, 3 * 4, text, 1, 1, 4);
    const auto* pattern = vz::VZScreenImage::blurBackground();
    const auto noSlot = [] {};
    // What the screen controller reaches of the meeting: a deferred call runs, the conference is seen, and the
    // proxy window's take-over hides the conference's invitation.
    bool deferredRan = false;
    if (set.screen && set.screen->services().defer) set.screen->services().defer(0, [&] { deferredRan = true; });
    // A delay of 0 still means a later turn and not this call, so the beats are run until the
    // function has been called. Five are the limit: a link that does nothing ends the loop with
    // the flag still false and fails in the table.
    for (int beat = 0; beat < 5 && !deferredRan; ++beat) {
        async::heartbit();
        loop.runPending();
    }
    if (set.screen && set.screen->services().closeLobbyAndInvite) set.screen->services().closeLobbyAndInvite();
    const auto calls = log.calls();
    // The take-over leaves its mark in the fakes' shared log. The log is searched for the call and
    // not compared as a whole, since the other fakes write to it too.
    const bool inviteHidden = std::find(calls.begin(), calls.end(), "invite.show false") != calls.end();
    // The settings window hears the phone controller: an enabled phone is a change of what it shows.
    int settingsChanges = 0;
    boost::signals2::scoped_connection settingsChanged;
    if (set.settings) settingsChanged = set.settings->stateChanged.connect([&] { ++settingsChanges; });
    // Sends the phone's signal by hand, with the settings window already connected. The table
    // expects exactly one change, so a link made twice would fail just like one that was never
    // made.
    if (auto* phone = Phone::getPhone()) phone->phoneEnabledChanged(true);

    struct Case {
        const char* member;
        bool answered;
    };
    // Each row first tests that the getter is there and then that its answer is the right object.
    // The connections made with noSlot are temporary and only show that a signal stands behind the
    // link; the slot does nothing, so it doesn't matter that they stay until the signal goes.
    const Case cases[] = {
        {"shortcuts.audio", shortcuts.audio && shortcuts.audio() == conference->audio},
        {"shortcuts.screenSharing",
         shortcuts.screenSharing && shortcuts.screenSharing() == conference->getScreenSharingController()},
        {"share windows' selfShared", shareWindows.selfShared},
        {"screen", screen != nullptr},
        {"screen.getHomeScreenController", screen && screen->getHomeScreenController() != nullptr},
        {"screen services.connectAccount", set.screen && set.screen->services().connectAccount &&
                                               set.screen->services().connectAccount(noSlot).connected()},
        {"screen services.phone", set.screen && set.phone && set.screen->services().phone},
        {"screen services.connectPhone", set.screen && set.phone && set.screen->services().connectPhone &&
                                             set.screen->services().connectPhone(noSlot).connected()},
        {"commandLine.loginErrorMessage", cmd.loginErrorMessage && !cmd.loginErrorMessage(WebAPI::NotFound).empty()},
        {"settings services.connectPhone", Phone::getPhone() && settingsChanges == 1},
        {"screen services.defer", deferredRan},
        {"screen services.isInConference",
         set.screen && set.screen->services().isInConference && set.screen->services().isInConference()},
        {"screen services.closeLobbyAndInvite", inviteHidden},
        {"links.connectMeetingStatus", status.connected() && statuses == std::vector<bool>{true}},
        {"links.setBlurPatterns", pattern && pattern->width == 3 && pattern->height == 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_TRUE(c.answered) << c.member << " answers none or does nothing while its module is built";
    }

    control->notifyMeetingEnded(conference);
    loop.runPending();
    EXPECT_EQ(statuses, (std::vector<bool>{true, false})) << "the meeting's end reaches the UI host's link";
    // The slot writes to a local list, so it is disconnected before the controllers are cleaned
    // up, which could still report a change of the meeting's state.
    status.disconnect();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}
