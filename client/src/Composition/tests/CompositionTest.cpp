// The program's composition of the desktop-presence parts: notifications through the session's notification
// server with their rules and click actions, and the kit's configuration.
#include "Composition/Composition.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Analytics/AnalyticsController.h"
#include "AudioDevices/AudioDevicesController.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "Composition/AppLinux.h"
#include "Composition/PlatformWiring.h"
#include "Contacts/Lists/ThreadDispatcher.h"
#include "Desktop/Privacy/PrivacyManager.h"
#include "Desktop/Privacy/PrivacyManagerImpl.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/Tray/Tray.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "I18n/II18nController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Calls/ChatCallServices.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Spaces/ScreenSpacesController.h"
#include "Notifications/AttentionController.h"
#include "Notifications/NotificationController.h"
#include "OM/Chat/Chat.h"
#include "OM/Chat/UIChats.h"
#include "OM/Contacts/ContactsOM.h"
#include "OM/Meeting/Attendee/AttendeeList.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Phone/Phone.h"
#include "OM/Phone/PhoneScreen.h"
#include "OM/Screen/Home.h"
#include "OM/ScriptOM.h"
#include "Phone/IPhoneController.h"
#include "Phone/Resources/ResourceItem.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/Sciter/SciterConfig.h"
#include "Platform/linux/PlatformLinux.h"
#include "Preferences/IPreferencesController.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/Cobrand/CobrandController.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/IScreenController.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Streams/IStreamsController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "UI/SciterUIHost.h"
#include "UIWindows/IUIWindowsController.h"
#include "UIWindows/UIWindowsController.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "Video/Addon/VideoAddonController.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/VideoController.h"
#include "WebAPI/Data/ValueStatus.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"

#include "MeetingAtTheBridge.h"
#include "cvn_app_ui_testing/ProgramUIHost.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_platform_mainloop/LogSink.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/Kit.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_vzcodec/ScreenDecoder.h"

#include <gtest/gtest.h>
#include <boost/signals2/shared_connection_block.hpp>

#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using cvn::testing::FakeDesktopServices;
using cvn::testing::pumpMainContextUntil;

// Composes the program anew for each test on top of private buses and fake desktop services, with
// the fixture's fake screen and meeting in place of the program's. The parts handed to the
// composition capture this fixture by pointer, so the composition must be reset in TearDown, while
// the fixture's members still exist.
class CompositionTest : public ::testing::Test {
protected:
    // The order matters: the private buses must be up before the fake services are made, and those
    // must be ready before compose wires the program to them. A failed assertion here makes the
    // test framework skip the test body, but TearDown still runs, so what it calls has to cope
    // with a program that was not composed.
    void SetUp() override {
        ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
        m_fakes = std::make_unique<FakeDesktopServices>(FakeDesktopServices::Options{false, false, true});
        ASSERT_TRUE(m_fakes->ready());
        Application::ProgramParts parts = Application::programParts();
        parts.quitMessageLoop = [] {};
        // The kit configuration test depends on this answer: it expects the log to say "OpenGL
        // supported: 0" whatever graphics driver the machine has.
        parts.hardwareOpenGL = [] { return false; };
        parts.analyticsURL.clear();
        // What the notifications wait for and open is the test's: its screen and meeting controllers.
        parts.screen = [this] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
        // Both getters read the fixture's pointer each time they are called and hand out shared
        // ownership. A test can therefore change a field such as currentScreen or state between
        // two notifications, and the rules see the new value at their next question.
        parts.meeting = [this] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
        Application::compose(std::move(parts));
    }
    void TearDown() override {
        // The notification controller is one object for the whole process, so it outlives the
        // fixture. It is stopped before the reset takes its services away, and the next test
        // starts it again itself.
        Notifications::NotificationController::instance().stop();
        Application::resetForTesting();
    }

    // Shows one plain notification and runs the scheduler's beats that hand it to the centre.
    void showAndDispatch(Notifications::Notification n) {
        // show alone does not deliver: the hand-over to the notification centre is work of the
        // async scheduler, which runs only when heartbit is called. After the beats the
        // notification still has to cross the bus, so callers go on to pump the main context
        // before they count arrivals.
        Notifications::getNotifications()->show(std::move(n));
        for (int beat = 0; beat < 3; ++beat) async::heartbit();
    }

    // Declared before the two fakes because their initialisers below take it, and members are
    // initialised in the order of declaration. The same order keeps the log alive until both fakes
    // are gone. Both write to this one log, so it also shows the order of calls between them.
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeScreenController> screen =
        std::make_shared<cvn::testing::FakeScreenController>(log);
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    // Null until SetUp makes it, after the buses are up. It plays the desktop's side: notifies()
    // lists what arrived at the notification server, and invokeAction plays the user's click.
    std::unique_ptr<FakeDesktopServices> m_fakes;
};

// Follows one notification out and back: from the controller to the server on the private bus,
// then a click on it that returns as an action and ends in calls on the fake screen. No step is
// called directly, so a break anywhere in the chain shows up as a time-out or a wrong call list.
TEST_F(CompositionTest, NotificationsReachTheDesktopAndTheirClickOpensTheirPlace) {
    Notifications::NotificationController::instance().start();
    showAndDispatch({3, "", "An update is ready", false, {}});
    ASSERT_TRUE(pumpMainContextUntil([&] { return m_fakes->notifies().size() == 1; }));
    EXPECT_EQ(m_fakes->notifies()[0].summary, "QA PlenaroTeam");
    // The click names the notification by the id under which the server holds it, as a real
    // notification server does. The controller has to map that id back to the notification it sent
    // to know which place to open.
    m_fakes->invokeAction(m_fakes->notifies()[0].id, "default");
    // Waits for at least two calls, then compares the whole list. An extra call that has arrived
    // by then, or the two in the other order, fails the comparison: the main window has to be
    // shown before the settings page is opened in it.
    ASSERT_TRUE(pumpMainContextUntil([&] { return log.calls().size() >= 2; }));
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"screen.showMainWindow true", "screen.showSettings 10"}));
}

// Runs the notification rules over pairs of current screen and meeting state. The cases share one
// running controller, so each one also shows that a refusal before it has not blocked the
// controller for good.
TEST_F(CompositionTest, NotificationsWaitForTheProgressScreenAndMeetingTransitions) {
    struct Case {
        int screen;
        Meeting::MeetingState state;
        bool shown;
    };
    // The rows separate the two reasons to wait. Screen 7 refuses even with an idle meeting, while
    // Starting and Stopping refuse on screens 0 and 2, which are accepted in the last two rows.
    // InMeeting and Idle are both accepted, so it is the transitions that hold a notification back
    // and not the meeting itself.
    const Case cases[] = {
        {7, Meeting::Idle, false},     {0, Meeting::Starting, false}, {2, Meeting::Stopping, false},
        {2, Meeting::InMeeting, true}, {0, Meeting::Idle, true},
    };
    Notifications::NotificationController::instance().start();
    // Counts the notifications that should have arrived in the whole test so far, as notifies()
    // keeps growing. Over the five rows it reads 0, 0, 0, 1, 2. The final 2 also shows that the
    // three refused notifications do not turn up later, once the state allows notifications again.
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("screen " + std::to_string(c.screen) + " state " + std::to_string(int(c.state)));
        screen->currentScreen = c.screen;
        meeting->state = c.state;
        // Each notification comes more than a beat after the last, so it is dispatched at once.
        showAndDispatch({0, "Title", "Text", false, {}});
        expected += c.shown ? 1 : 0;
        // Only an expected arrival can be waited for. A refused notification has no event to wait
        // on, so those rows rely on the fixed pause below.
        if (c.shown) {
            ASSERT_TRUE(pumpMainContextUntil([&] { return m_fakes->notifies().size() == expected; }));
        }
        // The condition is never true, so this pumps the main context for the full 50 ms. That
        // gives a notification which should have been held back the time to arrive and spoil the
        // count, and it also catches a second copy of an accepted one.
        pumpMainContextUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(m_fakes->notifies().size(), expected);
    }
}

TEST_F(CompositionTest, KitConfigurationAndPermissionsAreThisDesktops) {
    // The kit has to exist before the configuration is applied, since it records the options that
    // SciterConfig sets and answers them through option(). The log capture likewise must be in
    // place before setGfxEngine, whose warning is checked afterwards.
    cvn::uikit::TestKit kit;
    cvn::testing::LogCapture capture;
    auto config = SciterConfig::create();
    ASSERT_TRUE(config);
    config->setRuntimeFeatures();
    config->setGfxEngine("");
    EXPECT_EQ(kit.option(SCITER_SET_GFX_LAYER), GFX_LAYER_CG);
    EXPECT_EQ(kit.option(SCITER_SET_SCRIPT_RUNTIME_FEATURES), 15u);
    EXPECT_TRUE(capture.contains(Log::WRN, "OpenGL supported: 0"));
    // No desktop here keeps camera or microphone permissions.
    PrivacyManager privacy;
    EXPECT_TRUE(privacy.isPermissionGranted(PrivacyManager::Camera));
    EXPECT_TRUE(privacy.checkPermissionsAndShowDialogIfNot(PrivacyManager::Microphone, {}, true));
    // The fake screen records the boxes it is asked to show. An empty list proves that the
    // microphone check above returned true without asking the user, and not because a dialog was
    // answered.
    EXPECT_TRUE(screen->boxes.empty());
}

using cvn::testing::controllersOnly;
using cvn::testing::expectFilledOrWaiting;
using cvn::testing::installEmptyPreferences;

// The program's controller set holds the windows registry, the issue reporter and the co-brand style, and their
// getters, the command line and the pages' behaviours reach them; the remote-file requests have their container.

TEST(CompositionControllersTest, WindowsReporterCobrandAndConnectionCheckJoinTheControllerSet) {
    // Walks the controller set through its whole life: composed but not set up, set up, cleaned
    // up, and reset. The same getters are asked at each stage, because they must answer null
    // outside the set's life and the set's own objects within it.
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    EXPECT_NE(RemoteFile::getContainer(), nullptr);
    for (const char* name : {"ui-window", "use-spaces", "no-spaces", "osx-floating", "ucc-video-stream"}) {
        SCOPED_TRACE(name);
        // Counts the entries in the process-wide list of behaviour factories. None means that the
        // behaviour's registration did not get into the program, and two means that it was
        // registered twice, so that which one a page gets would depend on the order of the list.
        // Only exactly one passes.
        int found = 0;
        for (auto* f : sciter::behavior_factory::list()) found += std::strcmp(f->name, name) == 0;
        EXPECT_EQ(found, 1);
    }
    // Kept as a reference to the environment's getters, not as their results. Each call below asks
    // anew, which is why the same cmd.windows() can be null here, set after the set-up and null
    // again after the clean-up.
    const auto& cmd = app.environment().commandLine;
    EXPECT_EQ(cmd.windows(), nullptr);
    EXPECT_EQ(Tools::getReportIssueController(), nullptr);

    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.windows && set.reportIssue && set.cobrand);
    EXPECT_NE(cmd.windows(), nullptr);
    EXPECT_EQ(Tools::getReportIssueController(), set.reportIssue);
    EXPECT_EQ(Screen::getCobrand(), set.cobrand);
    // The command line sees the controller through its interface, so the set's pointer is
    // converted to that interface before the two are compared.
    EXPECT_EQ(cmd.cobrand(), std::static_pointer_cast<Screen::ICobrandController>(set.cobrand));
    // The check-connection page reaches the set's connection check.
    ASSERT_TRUE(set.checkConnection);
    EXPECT_EQ(CheckConnection::getCheckConnectionController(), set.checkConnection);
    EXPECT_EQ(ScriptOM::checkConnectionController(), set.checkConnection);
    // The check loads the web configuration through the application's updater, which tells the server this system.
    const auto updater = Update::getUpdater();
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->server().platformTag, "linux");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with". "Linux-6.1.0" gives 0, and a text with "Linux-" further on gives npos. The
    // rest of the version differs between machines and is printed on failure.
    EXPECT_EQ(updater->server().systemVersion.rfind("Linux-", 0), 0u) << updater->server().systemVersion;
    EXPECT_FALSE(updater->server().baseAddress.empty());
    EXPECT_FALSE(updater->updateDisabled());

    // A window the pages report is found by id, as the command line and the platform look for it.
    int view = 0;
    cmd.windows()->notifyWindowOpened("main", &view);
    EXPECT_EQ(cmd.windows()->getWindowHandle("main"), &view);
    // The platform's lookup is asked again after the clean-up, when the registry behind it has
    // gone. It must still be callable then and answer null, not the handle it found before.
    const auto& platformWindows = PlatformLinux::instance().backendForTesting().windowHandle;
    ASSERT_TRUE(platformWindows);
    EXPECT_EQ(platformWindows("main"), &view);
    EXPECT_EQ(platformWindows("share"), nullptr);

    // Clean-up and reset are two steps with different effects. The clean-up empties the getters of
    // the windows, the reporter and the connection check, while the co-brand style and the
    // remote-file container stay until resetForTesting.
    set.cleanup(app);
    EXPECT_EQ(cmd.windows(), nullptr);
    EXPECT_EQ(platformWindows("main"), nullptr);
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

// Every process-wide hook that compose installs is in place after it and back at its module's default after the one
// reset, which walks the same list of modules as compose. The windows', the meetings', the account's and the cameras'
// own hooks are their wiring tests'.
TEST(CompositionResetTest, EveryHookComposeInstallsIsAtItsDefaultAfterTheReset) {
    // This counter and the pixel counter below are declared before the list of hooks, whose checks
    // capture them by reference and change them each time they run.
    int quits = 0;
    // Each hand-over of the blur tiles carries pixels of its own.
    uint32_t nextPixel = 1;
    // Each entry pairs a name for the failure message with a check that is true while the hook is
    // installed and false at its default. A check has to judge the present state afresh every
    // time, because the same one serves both after compose and after the reset. A new hook in
    // compose needs an entry here to be covered.
    const std::vector<cvn::testing::ComposedHook> hooks = {
        {"platform quits the message loop",
         [&quits] {
             // Compares with the count just before the call instead of testing for a count above
             // zero. With one quit recorded while composed, a hook that is back at its default
             // gives 1 > 1, which is false, whereas a plain "quits > 0" would still be true from
             // the first run.
             const int before = quits;
             platform().quitMessageLoop();
             return quits > before;
         }},
        {"main loop log sink (cvn::mainloop::setLogSink)", [] { return cvn::mainloop::logSink() != nullptr; }},
        {"app delegate's services (Application::VizianoClientAppDelegate::setProgramServices)",
         [] {
             const auto services = Application::VizianoClientAppDelegate::programServices();
             return services.keyText && services.isBusy && services.inMeeting;
         }},
        {"desktop permissions", [] { return PrivacyManagerImpl::getServices().permissions != nullptr; }},
        {"permission dialogs' screen", [] { return bool(PrivacyManagerImpl::getServices().screen); }},
        {"notification rules",
         [] { return bool(Notifications::NotificationController::instance().services().allowed); }},
        {"notification centre",
         [] { return bool(Notifications::NotificationController::instance().services().center); }},
        {"own avatar's heart badge", [] { return bool(RemoteFile::AvatarFile::selfHeartBadge()); }},
        {"conference security code (SubscriptionQuery::setConferenceSecurityCode)",
         [] { return bool(SubscriptionQuery::getConferenceSecurityCode()); }},
        {"check-connection page", [] { return bool(ScriptOM::checkConnectionController); }},
        {"cameras object", [] { return bool(ScriptOM::videoDevicesController); }},
        {"audio devices object", [] { return bool(ScriptOM::audioDevicesController); }},
        {"fetched attachments' object", [] { return bool(ScriptOM::attachmentResult); }},
        {"chat list object", [] { return bool(ScriptOM::chatsObject); }},
        {"contacts object", [] { return bool(ScriptOM::contactsObject); }},
        {"chat list's meeting state", [] { return bool(OM::Chats::meetingState); }},
        {"chat list's analytics", [] { return bool(OM::Chats::trackMeetingTeamchatEvent); }},
        {"meeting's attendee chat", [] { return bool(OM::Meeting::attendeeChatObject); }},
        {"meeting id history", [] { return bool(OM::Home::clearMeetingIdHistory); }},
        // Their boxes in the set's screen are the program walk's.
        {"attendees' confirmations", [] { return bool(OM::ConferenceAttendee::screenCommands); }},
        {"a conversation's deletion box", [] { return bool(OM::Chat::screenCommands); }},
        {"phone contacts' boxes", [] { return bool(OM::PhoneContacts::screenCommands); }},
        // Only set: a ready style needs the co-brand configuration server (CobrandControllerTest).
        {"home page's co-brand style (OM::Home::cobrandStyle)", [] { return bool(OM::Home::cobrandStyle); }},
        {"remote-file container (RemoteFile::setContainer)", [] { return RemoteFile::getContainer() != nullptr; }},
        {"screen share's blur tiles, through the UI host's link (vz::VZScreenImage::setBlurPatterns)",
         [&nextPixel] {
             // The first run hands over background {1, 2} and text {3}, the next one {4, 5} and
             // {6}. If the link no longer reaches the decoder, tiles left from the first run hold
             // {1, 2} and fail the comparison with {4, 5}, so stale tiles cannot pass for a
             // working link. The background is 2 by 1 pixels in rows of 8 bytes, at 4 bytes a
             // pixel.
             const uint32_t background[2] = {nextPixel, nextPixel + 1};
             const uint32_t text[1] = {nextPixel + 2};
             nextPixel += 3;
             Controllers::HostLinks::setBlurPatterns(reinterpret_cast<const uint8_t*>(background), 2, 1, 8,
                                                     reinterpret_cast<const uint8_t*>(text), 1, 1, 4);
             const auto* tile = vz::VZScreenImage::blurBackground();
             const auto* textTile = vz::VZScreenImage::blurText();
             return tile && textTile && tile->pixels == std::vector<uint32_t>{background[0], background[1]} &&
                    textTile->pixels == std::vector<uint32_t>{text[0]};
         }},
        {"remote files' download status (RemoteFile::setDownloadStatus)",
         [] { return RemoteFile::getDownloadStatus() != nullptr; }},
        {"account publisher",
         [] {
             // After the reset the registry holds no application object, so this check must test
             // the pointer before it looks into the environment. A null application counts as "not
             // installed".
             const auto& a = Application::registry().app;
             return a && a->environment().publishAccount && a->environment().createAccount;
         }},
    };
    Application::ProgramParts parts = controllersOnly();
    // Replaces the quit with a counter, so the first hook's check can call the platform's quit for
    // real and see it arrive without ending anything in the test process.
    parts.quitMessageLoop = [&quits] { ++quits; };
    cvn::testing::expectComposedThenReset(std::move(parts), hooks);
}

// Each environment's members, leaves only (CVN_ENVIRONMENT_ROWS, beside the shared check).
#define CVN_SYSTEM_SESSION_ENVIRONMENT(X) X(meeting) X(attendees) X(createSleepGuard)
// The list macro applies X to each member name, and the rows built from it pair every name with
// whether that member is set. A member added to the structure has to be added to its list too.
// Members of nested structures, such as commandLine.windows, stand in the list one by one instead
// of under their parent's name.
CVN_ENVIRONMENT_ROWS(system_session_environment, Controllers::SystemSessionController::Environment,
                     CVN_SYSTEM_SESSION_ENVIRONMENT)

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
    X(commandLineForLog)               \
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

CVN_MEMBER_NAMES(command_line_members, CMD::CommandLineEnvironment, CVN_COMMAND_LINE_MEMBERS)
CVN_MEMBER_NAMES(i18n_members, I18n::I18nEnvironment, CVN_I18N_MEMBERS)
CVN_MEMBER_NAMES(screen_services_members, Screen::ScreenServices, CVN_SCREEN_SERVICES_MEMBERS)
CVN_MEMBER_NAMES(application_members, Application::App::Environment, CVN_APPLICATION_MEMBERS)
CVN_MEMBER_NAMES(chat_call_members, Meeting::ChatCallServices, CVN_CHAT_CALL_SERVICES_MEMBERS)
CVN_MEMBER_NAMES(registry_links_members, Application::Registry::Links, CVN_REGISTRY_LINKS_MEMBERS)
CVN_MEMBER_NAMES(shortcuts_members, Shortcuts::ShortcutsController::Environment, CVN_SHORTCUTS_ENVIRONMENT_MEMBERS)

// The environments the platform's own wiring gives the application object and the controllers it makes; the other
// modules' controllers are their wiring tests'.
TEST(CompositionEnvironmentTest, EveryControllerEnvironmentMemberIsFilledOrWaitsForANamedSubsystem) {
    // The program's own parts: its analytics service, its screen controller, its own meeting controller.
    Application::App::Environment application;
    // Handed to compose without a move, unlike in the other tests, because the parts are needed
    // again below to build the system session's environment.
    Application::ProgramParts parts = cvn::testing::environmentParts(application);
    Application::compose(parts);
    // The system session's environment is built from these parts, so they first take over the
    // meeting getter of the composed application. Otherwise the row "meeting" would be judged by
    // the parts as they were before the composition.
    parts.meeting = Application::app().environment().meeting;

    struct Case {
        const char* controller;
        // The members found in the environment and the list of names that may still wait for their
        // subsystem are compared as a pair. A member has to be in one of two states, filled or
        // named in the waiting list, so an empty member that nobody has listed fails with its
        // name.
        std::vector<cvn::testing::EnvironmentMember> members;
        const std::vector<Application::WaitingMember>& waiting;
    };
    const Case cases[] = {
        {"application", application_environment::rows(application), Application::applicationWaiting()},
        {"system session", system_session_environment::rows(Application::programSystemSessionEnvironment(parts)),
         Application::systemSessionWaiting()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controller);
        expectFilledOrWaiting(c.members, c.waiting);
    }
    Application::resetForTesting();
}

// The program's remote files lay out the data folders as the first job of their start, and the team chat's messages
// register their link previews there; with the build's empty storage address no picture comes by itself. The pages
// fetch a followed attachment as its live view.
TEST(CompositionRemoteFilesTest, StartLaysOutTheFoldersAndChatMessagesRegisterTheirAttachmentsAndLinkPreviews) {
    // Declared first so that the data folder is there before the program is composed and goes only
    // after everything that uses it, since locals are destroyed in reverse order.
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.teamChat);
    // The start only queues the laying-out of the folders. The paths count as usable when
    // getAppPaths().ready turns true, which needs the loop to run, so nothing below may read a
    // folder before this wait has succeeded.
    app.environment().startRemoteFiles();
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [] { return Application::getAppPaths().ready; }));
    const std::filesystem::path installation = platform().getInstallationPath();
    const auto& paths = Application::getAppPaths();
    EXPECT_EQ(paths.avatars.string().rfind(installation.string(), 0), 0u) << paths.avatars;
    EXPECT_TRUE(std::filesystem::is_directory(paths.avatars));
    EXPECT_TRUE(std::filesystem::is_directory(paths.linkPreviewCache));

    UCC::UI::MessageInfo info;
    // The message's time doubles as its identity for link previews: the 1234 set here comes back
    // below as the preview's messageId. The second message uses 5678, so that a preview registered
    // for the wrong message can be told apart.
    info.time = 1234;
    RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(info));
    // The two JSON texts feed two separate paths. appMeta carries the page links, whose image
    // address becomes the key of a link preview, and meta describes the attached file, whose sid
    // becomes the key of the attachment.
    message->appMeta = R"({"urls":[{"url":"https://page.example/","img":"https://img.example/new.png"}]})";
    message->meta = R"({"type":"attachment","atype":"file","status":"ready","name":"f.pdf","size":10,"sid":"sid-1"})";
    // Raises the team chat's signal by hand with no chat and no server behind it. This isolates
    // the link under test, from the chat's signals to the remote files, and means that the
    // receiver has to accept a null chat.
    set.teamChat->signals.newMessage(nullptr, message.get(), false);
    const auto attachment = RemoteFile::getContainer()->getAttachment("sid-1");
    ASSERT_TRUE(attachment) << "the message's file is followed";
    // The state follows the message's own "status":"ready". The file is known and can be fetched,
    // but nothing has been downloaded, and the path checked next is only where a download would
    // go.
    EXPECT_EQ(attachment->getState(), RemoteFile::Attachment::Available);
    EXPECT_EQ(attachment->downloadPath().string().rfind(paths.attachments.string(), 0), 0u)
        << attachment->downloadPath();
    // The pages fetch a followed file as its live view; a sid nobody follows reads undefined.
    {
        // The root object and the fetched views live in this block alone, so the pages' references
        // to the attachment are released before the remote files stop and the set is cleaned up.
        sciter::om::hasset<ScriptOM> root(new ScriptOM());
        const auto fetch = [&](const char* sid) {
            // Builds the request as the pages send it: a map with the kind of object and its id.
            // Calling it through the kit goes by the method's name, so this also checks that
            // fetchData is published to the pages and not just present in C++.
            sciter::value request = sciter::value::make_map();
            request.set_item("type_id", sciter::value("attachment"));
            request.set_item("object_id", sciter::value(sid));
            return cvn::uikit::Kit::callMethod(root.ptr(), "fetchData", {request});
        };
        const sciter::value fetched = fetch("sid-1");
        ASSERT_TRUE(fetched.is_asset());
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "sid"), sciter::value("sid-1"));
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "name"), sciter::value("f.pdf"));
        // The size reaches the pages as the text "10", although the message's JSON holds the
        // number 10. A change to a number would break this comparison and the pages' view of the
        // property.
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "size"), sciter::value("10"));
        EXPECT_EQ(cvn::uikit::Kit::getProperty(fetched.get_asset(), "status"),
                  sciter::value(int(RemoteFile::Attachment::Available)));
        // The first view is still held by fetched, so its address cannot have been reused for the
        // second one. That makes comparing the two addresses a real test for two separate objects.
        EXPECT_NE(fetch("sid-1").get_asset(), fetched.get_asset()) << "a new view on every fetch";
        EXPECT_TRUE(fetch("sid-2").is_undefined());
    }
    // The same message is edited to show another image. Since previews are keyed by image address,
    // the change adds a second preview with the same messageId, and the loop below expects the
    // first one to be there still.
    message->appMeta = R"({"urls":[{"url":"https://page.example/","img":"https://img.example/changed.png"}]})";
    set.teamChat->signals.messageChanged(nullptr, message.get());
    for (const char* img : {"https://img.example/new.png", "https://img.example/changed.png"}) {
        SCOPED_TRACE(img);
        const auto preview = RemoteFile::getContainer()->getLinkPreviewFile(img);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->messageId, 1234u);
        EXPECT_EQ(preview->state, RemoteFile::DownloadFile::pending) << "waits for the user";
    }
    // Every message is forwarded, not only the first: a second new message and a second change, each of another
    // message, reach the remote files too.
    UCC::UI::MessageInfo laterInfo;
    laterInfo.time = 5678;
    RefObj::Ptr<UCC::UI::AMessage> later(new UCC::UI::AMessage(laterInfo));
    later->appMeta = R"({"urls":[{"url":"https://page.example/2","img":"https://img.example/second.png"}]})";
    later->meta = R"({"type":"attachment","atype":"file","status":"ready","name":"g.pdf","size":20,"sid":"sid-3"})";
    // A receiver that disconnects after its first call, or that looks only at the first message,
    // passes everything above. This second message, and its change further on, are there to tell
    // such a receiver from one that stays connected.
    set.teamChat->signals.newMessage(nullptr, later.get(), false);
    EXPECT_TRUE(RemoteFile::getContainer()->getAttachment("sid-3"))
        << "followChatMessages: the second new message's file is not followed";
    later->appMeta = R"({"urls":[{"url":"https://page.example/2","img":"https://img.example/second-changed.png"}]})";
    set.teamChat->signals.messageChanged(nullptr, later.get());
    for (const char* img : {"https://img.example/second.png", "https://img.example/second-changed.png"}) {
        SCOPED_TRACE(img);
        const auto preview = RemoteFile::getContainer()->getLinkPreviewFile(img);
        EXPECT_TRUE(preview && preview->messageId == 5678u)
            << "followChatMessages: the second message's link preview is not registered";
    }

    // Taken down in the reverse order of the start: first the remote files, then the controllers
    // that feed them, then the composition that owns the getters of both.
    app.environment().stopRemoteFiles();
    set.cleanup(app);
    Application::resetForTesting();
}

// The pages' kit starts before the app's folders exist; it learns the attachments folder, where pasted pictures go,
// once the remote files have laid the folders out, and only then.
TEST(CompositionRemoteFilesTest, TheProgramsKitGetsTheAttachmentsFolderOnceThePathsAreReady) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = controllersOnly();
    // Declared before the composition because the part below captures it by reference and the
    // program calls that part later, from the start of the remote files.
    std::vector<std::pair<std::string, std::string>> added;
    parts.addKitFolder = [&added](const std::string& name, const std::string& path) {
        // Checked inside the call, not afterwards, because the moment counts: the folder must
        // already exist when the kit is told of it. A check after the wait would also pass if the
        // kit had been told too early.
        EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
        added.emplace_back(name, path);
    };
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    // The set-up alone must not tell the kit anything, as the paths are not ready yet. An entry
    // here would carry a path that had not been laid out.
    EXPECT_TRUE(added.empty());
    app.environment().startRemoteFiles();
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [] { return Application::getAppPaths().ready; }));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"attachments", Application::getAppPaths().attachments.string()}};
    // Compares the whole list, so a folder announced twice, or a second folder besides the
    // attachments, fails as well as a missing one.
    EXPECT_EQ(expected, added);
    // The comparison above would also hold if both sides had an empty path. This line rules that
    // out.
    EXPECT_FALSE(Application::getAppPaths().attachments.empty());
    app.environment().stopRemoteFiles();
    set.cleanup(app);
    Application::resetForTesting();
}

// The connection check's first test loads the web configuration through the application's updater: the server
// hears the check's action, and a refused load fails that test.
TEST(CompositionConnectionCheckTest, FirstTestLoadsTheWebConfigurationThroughTheUpdater) {
    cvn::mainloop::TestMainLoop loop;
    // Every request is answered with status 404 and a well-formed JSON body. The failure can then
    // come only from the status and not from a body that cannot be parsed.
    cvn::testing::HttpTestServer config([](const cvn::testing::HttpRequest&) {
        cvn::testing::HttpResponse missing = cvn::testing::HttpResponse::ok("{}", "application/json");
        missing.status = 404;
        return missing;
    });
    std::string base = config.url("");
    // The expected request target starts with a single slash before "config". A base that ended in
    // a slash of its own would give "//config" and miss the exact comparison below.
    if (!base.empty() && base.back() == '/') base.pop_back();
    // The server's data appear in the query one by one: "Linux-6.1.0" as system_version, "1.2.3"
    // as build_version and "linux" as system_platform. Fixed values make it possible to compare
    // the whole target, including the order of its parameters.
    auto updater =
        std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{base, "Linux-6.1.0", "1.2.3", "linux"});

    Application::ProgramParts parts = controllersOnly();
    // An updater of a known system and version, so that the server's query is known to the letter.
    parts.updater = [updater] { return updater; };
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    ASSERT_TRUE(set.checkConnection);
    set.checkConnection->start();
    // The wait has two limits, a time and a number of beats, and ends early once the check reports
    // a failed configuration. Running out of either is no error in itself: the expectation after
    // the loop then finds a state other than fail.
    const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
    for (int beat = 0; beat < 100000 && std::chrono::steady_clock::now() < deadline; ++beat) {
        // The answer needs both engines: the main loop takes in what the network delivers, and the
        // async scheduler runs the steps that follow. Driving one alone would leave the check
        // waiting. The short sleep leaves the server time to answer.
        loop.runPending();
        async::heartbit();
        if (set.checkConnection->getState().onlineConfiguration == CheckConnection::State::fail) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(set.checkConnection->getState().onlineConfiguration, CheckConnection::State::fail);
    const auto requests = config.requests();
    // Exactly one request shows that the refused load had not been tried again by the time the
    // check failed. It is an assertion because the next line reads requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(
        requests[0].target,
        "/config?system_version=Linux-6.1.0&build_version=1.2.3&system_platform=linux&query_action=check_connection");
    set.cleanup(app);
    Application::resetForTesting();
    // After the reset only this test's own pointer is left. The getter is then emptied explicitly,
    // so that a later test of the same process does not start with this one's updater.
    EXPECT_EQ(updater.use_count(), 1);
    Update::setUpdater({});
}

}  // namespace

namespace {

// A window whose page holds a chat, as the program's chat pages hold theirs; its end lets the chat go.
class ChatPageWindow final : public sciter::window {
public:
    // Wraps the chat in a script object held by a script value, which is how a page keeps it
    // alive. The window owns that value, so the chat object is released when the window is
    // destroyed and not before. gone is kept by reference and must outlive the window.
    ChatPageWindow(Team::TeamChat* chat, bool& gone)
        : window(SW_MAIN), m_chat(sciter::value::wrap_asset(new OM::Chat(chat))), m_gone(gone) {
        bind();
    }

private:
    // Private, so a test can neither put the window on the stack nor delete it: it ends through
    // the window's own release. The flag is set in the destructor's body, just before the members,
    // and with them the chat, are released.
    ~ChatPageWindow() override { m_gone = true; }

    sciter::value m_chat;
    bool& m_gone;
};

}  // namespace

// The program's loop ends with its windows: a page's chat goes while the team chat's thread still runs, before the
// set's clean-up ends that thread (a chat that went later would stop its busy timer on the ended thread's context).
TEST(CompositionEndTest, TheWindowsAndTheirPagesChatsGoBeforeTheTeamChatsThread) {
    // Runs the end of the program in miniature: a real team chat connected to a fake server, one
    // window that holds a chat of it, and then the program's loop. What matters is the order at
    // the end, with the window and its chat gone before stop and cleanup take the client and its
    // thread away.
    cvn::mainloop::TestMainLoop loop;
    bool pageGone = false;  // outlives the kit
    cvn::uikit::TestKit kit;
    // The chat protocol's records, which the meeting SDK's start registers in the program.
    Utils::SOM::instance().initAll();
    // The fake server is reached by a plain ws address, and this switch lets the client send its
    // login there. It holds for the whole process, which is why the test turns it off again at its
    // end.
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer::Options options;
    options.uid = 1001;
    cvn::testing::FakeChatServer server(options);
    Controllers::TeamChatController::Environment env;
    // The address is built once, when the server's port is known, and stored in the lambda itself,
    // so later calls do not touch the server object.
    env.presenceServerUrl = [url = "ws://127.0.0.1:" + std::to_string(server.port())] { return url; };
    env.isLoggedIn = [] { return true; };
    auto teamChat = std::make_shared<Controllers::TeamChatController>(std::move(env));
    teamChat->initialize(ThreadDispatcher::instance().dispatcher());
    Controllers::TeamChatController::ConnectInfo info;
    info.login = "ann";
    info.token = "secret-token";
    info.withCredentials = true;
    teamChat->connect(info, {});
    // Being connected is not enough, since the list of chats can arrive after the connection.
    // Without the second condition, the next line could call startPrivateChat on a null list.
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return teamChat->isConnected() && teamChat->chatsList(); }));
    auto* chat = dynamic_cast<Team::TeamChat*>(teamChat->chatsList()->startPrivateChat(2002));
    ASSERT_NE(chat, nullptr);
    new ChatPageWindow(chat, pageGone);  // owned by its window until the kit ends it
    ASSERT_EQ(kit.liveWindows().size(), 1u);

    // The quit is asked for before the loop runs, so runProgramLoop has no messages to wait for
    // and goes straight on to its end. That leaves the closing of the windows as the thing the
    // next three lines observe.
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

// Sets the convention of all the checks below: an empty text means that the member reached its
// module, and anything else is the reason why it did not. unless(true, "x") gives an empty text,
// and unless(false, "x") gives "x".
std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// A start member must make its module's controller and the stop member release it.
cvn::testing::MemberCheck starts(std::function<void()> start, std::function<bool()> made, const std::string& what) {
    // The comma makes the order certain: start runs first, then made is asked. Everything is
    // captured by copy, because the check is stored in a map and runs after this function has
    // returned.
    return [=] { return start(), unless(made(), "no " + what); };
}
// Takes the same question as starts, "is the controller there?", and expects the opposite answer.
// A pair of entries can thus share one predicate, and the start entry has to run before the stop
// entry for the pair to prove anything.
cvn::testing::MemberCheck stops(std::function<void()> stop, std::function<bool()> made, const std::string& what) {
    return [=] { return stop(), unless(!made(), "the " + what + " stays"); };
}

// How many times a listener ran once connected through the member and the signal was raised; -1: the member made
// no connection.
template <class Connect, class Raise>
int listenerRuns(const Connect& connect, const Raise& raise) {
    // The listener takes any arguments, so one helper serves signals of every signature. The
    // scoped connection ends with the function, and so the listener cannot write to runs once that
    // is gone. The signal must be raised and delivered within raise(), as runs is read straight
    // after it.
    int runs = 0;
    boost::signals2::scoped_connection c = connect([&runs](auto&&...) { ++runs; });
    if (!c.connected()) return -1;
    raise();
    return runs;
}

// A kit whose every window is one native window of the test's.
class NativeWindowKit final : public cvn::uikit::Kit {
public:
    // The remaining overrides do nothing and answer null, 0 or false. nativeWindow is the one that
    // matters: it gives the same native window for every handle, so the handle passed in need not
    // belong to a window of the kit.
    explicit NativeWindowKit(void* native) : m_native(native) {}
    void closeWindows() override {}
    HWINDOW createWindow(unsigned, const SciterRect*, void*) override { return nullptr; }
    bool loadFile(HWINDOW, std::u16string_view) override { return false; }
    bool dataReady(HWINDOW, std::u16string_view, const uint8_t*, size_t) override { return false; }
    bool completeRequest(HREQUEST, bool, unsigned, const uint8_t*, size_t, std::string_view) override { return false; }
    uintptr_t windowExec(HWINDOW, unsigned, uintptr_t, uintptr_t) override { return 0; }
    bool fireEvent(const BEHAVIOR_EVENT_PARAMS&, bool) override { return false; }
    void* nativeWindow(HWINDOW) override { return m_native; }

private:
    void* m_native;
};

// Sets a desktop number property of a window as a window manager does.
void setDesktop(GdkWindow* window, const char* property, unsigned long desktop) {
    // For a property of format 32, GDK expects the data as an array of C longs, even where a long
    // has 64 bits. That is why desktop is an unsigned long and its address is passed as the data,
    // with a count of one element.
    gdk_property_change(window, gdk_atom_intern(property, FALSE), gdk_atom_intern("CARDINAL", FALSE), 32,
                        GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(&desktop), 1);
    // Waits until the display server has handled the change. Without it the next question about
    // the desktop could be answered from the old value.
    gdk_display_sync(gdk_window_get_display(window));
}

// Turns the count of listenerRuns into a check's result. 1 passes, a negative count says that no
// connection was made, and 0 or 2 is reported as such. Callers that raise a signal twice subtract
// one first: two runs become 1, and a missing connection becomes -2, which is still negative.
std::string ranOnce(int runs) {
    return runs == 1 ? std::string() : runs < 0 ? "connects nothing" : "the listener ran " + std::to_string(runs);
}

// One function of the platform's system backend swapped for a recorder while it lives: the far ends that would start
// a program, a crash handler, a browser or the log file of the test process.
template <class Function>
class RecordedFarEnd {
public:
    // The original function is moved into m_kept before the recorder takes its place. The backend
    // is kept by reference, so it has to outlive this object.
    RecordedFarEnd(Function& farEnd, Function recorder) : m_farEnd(farEnd), m_kept(std::move(farEnd)) {
        m_farEnd = std::move(recorder);
    }
    // Puts the original back on every way out of the scope. A second object for the same function
    // must end before the first, or the wrong function would be left in place. Copying is ruled
    // out because each copy would restore it again.
    ~RecordedFarEnd() { m_farEnd = std::move(m_kept); }
    RecordedFarEnd(const RecordedFarEnd&) = delete;
    RecordedFarEnd& operator=(const RecordedFarEnd&) = delete;

private:
    Function& m_farEnd;
    Function m_kept;
};

// Function is deduced from both arguments, so they must have exactly the same type. Callers
// therefore wrap their recorder in the matching std::function, as a bare lambda would not compile.
// The result has to be kept in a named variable, since the swap ends when the object is destroyed.
template <class Function>
RecordedFarEnd<Function> recorded(Function& farEnd, Function recorder) {
    // The class has neither copy nor move, so this works only because the returned object is built
    // directly in the caller's variable.
    return RecordedFarEnd<Function>(farEnd, std::move(recorder));
}

// How many times a language change reached the account's invitation (the account follows the language once it is
// initialised, until it stops).
int invitationRunsOnALanguageChange(Controllers::IAccount& account, I18n::II18nController& translations) {
    int runs = 0;
    boost::signals2::scoped_connection c = account.invitationChanged.connect([&runs](int) { ++runs; });
    const std::string language = translations.getLang();
    // Picks a language that is sure to differ from the current one: from "en" it goes to "fr" and
    // back, from "fr" to "de" and back. A change to the same language might not count as a change.
    // Callers expect one run for the whole round trip while the account follows the language, and
    // 0 after it has stopped.
    translations.setLanguage(language == "fr" ? "de" : "fr", true);
    translations.setLanguage(language, false);
    return runs;
}

// The application's environment, the command line's, the translations', the screen's and the chat calls' services and
// the registry's links: every member from its struct's own list, each called through the program's composition in a
// meeting and seen at the module behind it.
// What the program test saw before the walk, of members whose effect takes its set-up.
struct SeenAbove {
    // These start out false, so an effect that the program test did not see makes the matching
    // check in the walk fail.
    bool deferredRan = false;
    bool inviteHidden = false;
    bool blurDrawn = false;
};

// Walks seven structures of functions in a row. For each, a map from member name to check is
// compared with the structure's own list of names, so a member without a check is noticed. The
// walks share one live program: a check that changes something puts it back, or a later check
// relies on the change. meetingStatus is a copied handle, and letting it go does not disconnect
// the listener.
void expectEveryWiredMemberReachesItsModule(Application::App& app, cvn::mainloop::TestMainLoop& loop,
                                            const SeenAbove& above, const int& quits, const std::string& analyticsURL,
                                            const std::shared_ptr<cvn::testing::FakeConference>& conference,
                                            boost::signals2::connection meetingStatus,
                                            const Shortcuts::ShortcutsController::Environment& shortcuts) {
    auto& set = app.controllers();
    const auto& cmd = app.environment().commandLine;
    const auto& i18n = app.environment().translations;
    const auto meetings = Meeting::getMeetingController();
    using cvn::testing::MemberCheck;
    // What the set made through each maker is the module's own object, which its getter answers.
    const auto& env = app.environment();
    // Tells two failures apart: the set was given no object, or it has one but the module's getter
    // answers with another. Where a module has no getter to compare with, callers pass true as the
    // second answer.
    const auto made = [](bool held, bool answered) {
        return held ? unless(answered, "the module's getter answers another") : std::string("the set holds none");
    };
    const auto nonEmpty = [](const auto& value) { return unless(!value.empty(), "empty"); };
    const auto versionText = [] {
        const auto& v = platform().getAppVersion();
        return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
               std::to_string(v.buildNumber());
    };
    // The phone screen of the started phone opens its call history when shown and closes it when left. A phone
    // starts once in a process, so both ways to show it are tried while the start's check has it started.
    const auto phoneScreenShows = [](const std::function<void(bool)>& show) {
        // Reads the screen's state directly after each call, so the switch must happen within show
        // itself. Both directions are needed: history open after show(true) and nothing open after
        // show(false), otherwise a phone screen that had been open from the start would pass.
        const auto source = ScriptOM::phoneSource ? ScriptOM::phoneSource() : nullptr;
        if (!show) return std::string("empty");
        if (!source || !source->screen) return std::string("no phone screen to reach");
        show(true);
        const auto shown = source->screen->state().currentResource;
        show(false);
        const auto left = source->screen->state().currentResource;
        return unless(shown == Phone::ResourceHistory && left == Phone::ResourceNone, "the phone screen unchanged");
    };
    // Carries results from one check to others. The check of startPhone fills in both texts while
    // the phone runs, and the two showPhoneScreen checks merely report them. If startPhone was not
    // walked before them, or failed early, the initial texts are what they report.
    struct {
        std::string application = "the phone never started";
        std::string screen = "the phone never started";
    } phoneScreen;
    // A file the remote files fetch from a server of the test's, waited for a bounded time.
    std::atomic<int> fileRequests{0};
    cvn::testing::HttpTestServer files([&fileRequests](const cvn::testing::HttpRequest&) {
        ++fileRequests;
        return cvn::testing::HttpResponse::ok("file", "text/plain");
    });
    // Returns the request in whatever state it has reached after at most 100 beats of 10 ms, about
    // one second. Callers must look at its status. With no container the request is never loaded
    // and comes back not done, which the check of the stopped remote files counts on as a valid
    // outcome.
    const auto fetched = [&](const std::string& path) {
        auto request = std::make_shared<RemoteFile::RawRequest>();
        request->url = files.url(path);
        if (auto* container = RemoteFile::getContainer()) container->load(request);
        for (int beat = 0; beat < 100 && request->status != RemoteFile::RawRequest::done; ++beat) {
            async::heartbit();
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return request;
    };
    const std::map<std::string, MemberCheck> application = {
        {"installationPath",
         [&] {
             return unless(
                 !env.installationPath().empty() && env.installationPath() == platform().getInstallationPath(),
                 "not the platform's");
         }},
        {"soundsFolder", [&] { return nonEmpty(env.soundsFolder()); }},
        {"noiseModelFolder", [&] { return nonEmpty(env.noiseModelFolder()); }},
        {"proxyURL",
         [&] {
             // Changes the live preferences and asks the member afterwards, so a proxy address
             // that was read once at start-up would fail. The whole connection section is copied
             // first and put back before the result is judged, so a failure leaves no proxy behind
             // for the checks that follow.
             auto& connection = Application::prefs().connection;
             const auto before = connection;
             connection.proxy_type = Application::Preferences::Connection::EProxyTypeManual;
             connection.host = "127.0.0.1";
             connection.port = 3128;
             const std::string proxy = env.proxyURL();
             connection = before;
             return unless(proxy == "127.0.0.1:3128", "not the preferences' proxy: \"" + proxy + "\"");
         }},
        {"appVersion", [&] { return unless(env.appVersion() == versionText(), "not the application's version"); }},
        {"platformName", [&] { return nonEmpty(env.platformName()); }},
        {"isEnvLogExtended",
         [&] {
             ::setenv("CVN_LOG_EXTENDED", "1", 1);
             // Asked once with the variable set and once after it has been removed. Both answers
             // must be right, which a constant or a value remembered from the first call cannot
             // manage.
             const bool extended = env.isEnvLogExtended();
             ::unsetenv("CVN_LOG_EXTENDED");
             return unless(extended && !env.isEnvLogExtended(), "not the process environment's");
         }},
        {"startLoggingSystem",
         [&] {
             // The log file would take over the test process's log.
             int opened = 0;
             // The name farEnd is not used again, but the variable must exist: the recorder stays
             // in place for as long as it lives, here until the check returns. Without it the call
             // below would open the real log file.
             const auto farEnd = recorded(PlatformLinux::instance().backendForTesting().startLogFile,
                                          std::function<void()>([&] { ++opened; }));
             cvn::testing::LogCapture lines;
             env.startLoggingSystem();
             return unless(opened == 1 && lines.contains(Log::INF, "Installation ID: "),
                           "the platform opened no log file");
         }},
        {"startCrashHandler",
         [&] {
             // The crash handler is a program of its own, started beside the program.
             int started = 0;
             const auto farEnd = recorded(PlatformLinux::instance().backendForTesting().startCrashHandler,
                                          std::function<void()>([&] { ++started; }));
             env.startCrashHandler();
             return unless(started == 1, "the platform started no crash handler");
         }},
        {"quitMessageLoop",
         [&] {
             // The counter may already have been raised by others, so the check looks for exactly
             // one more quit rather than for a fixed number.
             const int before = quits;
             env.quitMessageLoop();
             return unless(quits == before + 1, "the program's loop was not asked to quit");
         }},
        {"restartApp",
         [&] {
             // A restart starts the program anew beside the test.
             int relaunched = 0;
             const auto farEnd = recorded(PlatformLinux::instance().backendForTesting().relaunch,
                                          std::function<void()>([&] { ++relaunched; }));
             env.restartApp();
             return unless(relaunched == 1, "the platform started no program");
         }},
        {"logLevel",
         [&] {
             auto& level = Application::prefs().general.log_level;
             const auto before = level;
             // A made-up level that no default could contain, so reading it back proves that the
             // member reads the live preferences. The old level is restored before the result is
             // returned.
             level = "trace-walk";
             const std::string read = env.logLevel();
             level = before;
             return unless(read == "trace-walk", "not the preferences' level");
         }},
        {"createPreferences", [&] { return made(bool(set.preferences), true); }},
        {"createSettings", [&] { return made(bool(set.settings), Settings::getSettingsController() == set.settings); }},
        // The host gets its script objects from the composition: the root it registers is the pages' ScriptOM.
        {"createUIHost",
         [&] {
             // Makes a second UI host in a kit of its own, so the root object is looked for in a
             // kit where nothing else has registered it. The question is asked between setupOM and
             // cleanupOM, as the root is to be there only in that span.
             cvn::uikit::TestKit kit;
             const auto host = std::dynamic_pointer_cast<Controllers::SciterUIHost>(env.createUIHost());
             if (!host) return std::string("made no UI host");
             host->setupOM();
             const bool root = kit.globalAsset("ScriptOM") != nullptr;
             host->cleanupOM();
             return unless(root, "the host registers no root script object");
         }},
        {"createDevicesMonitor",
         [&] { return made(bool(set.devicesMonitor), Devices::getDevicesMonitor() == set.devicesMonitor); }},
        {"createShortcuts", [&] { return made(bool(set.shortcuts), Shortcuts::getShortcuts() == set.shortcuts); }},
        {"createAttention", [&] { return made(bool(set.attention), true); }},
        {"createSystemSession", [&] { return made(bool(set.systemSession), true); }},
        {"notifications",
         [&] { return made(set.notifications != nullptr, set.notifications == Notifications::getNotifications()); }},
        {"setUIProxy",
         [&] {
             const auto before = cvn::testing::pagesProxy();
             env.setUIProxy("10.0.0.9:8080");
             // This set is the proxy read back and hides the controller set of the same name
             // inside the check. The old proxy is restored through the member itself, so the last
             // comparison tests a second change as well.
             const auto set = cvn::testing::pagesProxy();
             env.setUIProxy(before);
             return unless(set == "10.0.0.9:8080" && cvn::testing::pagesProxy() == before,
                           "the pages' requests keep their proxy");
         }},
        {"createWindows", [&] { return made(bool(set.windows), Controllers::getUIWindowsController() != nullptr); }},
        // The made controllers are their getters' (Tools::setReportIssueController, Screen::setCobrand).
        {"createReportIssue",
         [&] { return made(bool(set.reportIssue), Tools::getReportIssueController() == set.reportIssue); }},
        {"createCobrand", [&] { return made(bool(set.cobrand), Screen::getCobrand() == set.cobrand); }},
        {"createTray",
         [&] {
             // Takes away the tray link that the platform already has. A count accepted afterwards
             // can then come only from the tray made on the next line, which must stay alive until
             // the count has been set.
             PlatformLinux::instance().setTray({});
             const auto tray = env.createTray();
             const bool counts = PlatformLinux::instance().setUnreadCounter(0);
             return unless(tray && counts, "no tray shows the platform's unread count");
         }},
        {"createScreen", [&] { return made(bool(set.screen), Screen::getScreen() == set.screen); }},
        {"screen", [&] { return unless(env.screen && env.screen(), "none"); }},
        {"screenIsBusy",
         [&] {
             if (!set.screen) return std::string("no screen to reach");
             return unless(env.screenIsBusy() == set.screen->isBusy(true), "not the screen's answer");
         }},
        {"answerOwnLine",
         [&] {
             std::ostringstream printed;
             // Diverts the standard output into a text for the two calls. The old buffer is put
             // back before anything else happens, because printed ends with this check and the
             // stream must not go on writing into it. A line that asks for help must be answered
             // and printed, and an ordinary one must be left to the program.
             auto* const kept = std::cout.rdbuf(printed.rdbuf());
             const bool usage = env.answerOwnLine({"corvana", "--help"});
             const bool plain = env.answerOwnLine({"corvana", "--quiet"});
             std::cout.rdbuf(kept);
             return unless(usage && !plain && printed.str().find("--help") != std::string::npos,
                           "not the command line's usage");
         }},
        {"commandLineForLog",
         [&] {
             // Shows the masking on one line: the quotes go, the meeting number stays readable and
             // the value after --pwd becomes "***". The program's log must show how it was started
             // without giving away the password.
             const std::string shown =
                 env.commandLineForLog("\"corvana\" \"--join\" \"4711\" \"--pwd\" \"B_Pwd_Bravo\"");
             return unless(shown == "corvana --join 4711 --pwd ***", "not the command line's masking: " + shown);
         }},
        {"meeting", [&] { return unless(env.meeting && env.meeting() == meetings, "not the program's"); }},
        {"createMeeting", [&] { return made(bool(set.meeting), set.meeting == meetings); }},
        {"initializeMeeting",
         [&] {
             return unless(meetings->getBroadcasterController() != nullptr,
                           "the set's initialisation made the meeting no broadcaster");
         }},
        {"cleanupMeeting",
         [&] {
             // The broadcaster serves as the sign of an initialised meeting. It is looked for
             // right after the clean-up, and the meeting is then initialised again, because the
             // walks below still need it in working order.
             env.cleanupMeeting();
             const bool shutDown = meetings->getBroadcasterController() == nullptr;
             env.initializeMeeting();
             return unless(shutDown, "the meeting's broadcaster is still there");
         }},
        {"createAnalytics",
         [&] { return made(bool(set.analytics), Controllers::getAnalytics() == set.analytics.get()); }},
        {"analyticsURL",
         [&] { return unless(env.analyticsURL && env.analyticsURL() == analyticsURL, "not the parts'"); }},
        {"trackAppInitiationEvent",
         [&] {
             // The set's analytics is not started: its sending refuses, and says so.
             cvn::testing::LogCapture lines;
             env.trackAppInitiationEvent("walk");
             return unless(lines.contains(Log::FLT, "[analytics] Couldn't send event"), "the analytics sent nothing");
         }},
        {"waitForAnalytics",
         [&] {
             // The event above is never answered without a dispatcher: the wait ends at its time-out.
             bool done = false;
             // The wait is answered by its time-out, so the test loop is moved on a second at a
             // time, at most ten times, with the scheduler and the pending work run after each
             // step. The check relies on the event that the entry above it has handed over.
             env.waitForAnalytics([&done] { done = true; });
             for (int second = 0; second < 10 && !done; ++second) {
                 loop.advance(std::chrono::seconds(1));
                 async::heartbit();
                 loop.runPending();
             }
             return unless(done, "the analytics never answered the wait");
         }},
        {"createUpdater", [&] { return made(bool(set.updater), Update::getUpdater() == set.updater); }},
        {"createCheckConnection",
         [&] {
             return made(bool(set.checkConnection),
                         CheckConnection::getCheckConnectionController() == set.checkConnection);
         }},
        {"createVideoAddon",
         [&] { return made(bool(set.videoAddon), Video::getVideoAddonController() == set.videoAddon); }},
        {"createVirtualBackground",
         [&] {
             return made(bool(set.virtualBackground), Video::getVirtualBackgroundController() == set.virtualBackground);
         }},
        {"createAccount", [&] { return made(bool(set.account), Controllers::getAccount() == set.account); }},
        {"initializeAccount",
         [&] {
             if (!set.account || !set.translations) return std::string("no account to reach");
             // The controllers' set-up has already initialised the account, so this check only
             // looks at the effect. One run means that the account hears the language change, and
             // two would mean that it was connected twice.
             return unless(invitationRunsOnALanguageChange(*set.account, *set.translations) == 1,
                           "the account does not follow the language");
         }},
        {"startAccount",
         [&] {
             cvn::testing::LogCapture lines;
             env.startAccount();
             return unless(lines.contains(Log::EVT, "[account] startup, will load subscription: 0"),
                           "the account did not start");
         }},
        {"stopAccount",
         [&] {
             if (!set.account || !set.translations) return std::string("no account to reach");
             // Measures between the stop and a new initialisation. The account is initialised
             // again before the result is returned, so the later walks find it following the
             // language as before.
             env.stopAccount();
             const int runs = invitationRunsOnALanguageChange(*set.account, *set.translations);
             env.initializeAccount();
             return unless(runs == 0, "the account still follows the language");
         }},
        // Each device controller is its getter's while it runs (Video::setVideoDevicesController,
        // Audio::setAudioDevicesController, Streams::setStreams).
        {"startVideoDevices",
         starts([&] { env.startVideoDevices(); }, [] { return Video::getVideoDevicesController() != nullptr; },
                "cameras' controller")},
        {"stopVideoDevices",
         stops([&] { env.stopVideoDevices(); }, [] { return Video::getVideoDevicesController() != nullptr; },
               "cameras' controller")},
        {"startAudioDevices",
         starts([&] { env.startAudioDevices(); }, [] { return Audio::getAudioDevicesController() != nullptr; },
                "microphones' controller")},
        {"stopAudioDevices",
         stops([&] { env.stopAudioDevices(); }, [] { return Audio::getAudioDevicesController() != nullptr; },
               "microphones' controller")},
        {"startStreams",
         starts([&] { env.startStreams(); }, [] { return Streams::getStreams() != nullptr; }, "streams' controller")},
        {"stopStreams",
         stops([&] { env.stopStreams(); }, [] { return Streams::getStreams() != nullptr; }, "streams' controller")},
        {"publishAccount",
         [&] {
             cvn::testing::CallLog accountLog;
             const auto other = std::make_shared<cvn::testing::FakeAccount>(accountLog);
             env.publishAccount(other);
             const bool published = Controllers::getAccount() == other;
             env.publishAccount(set.account);
             return unless(published && Controllers::getAccount() == set.account, "the getter answers another");
         }},
        {"createPhone", [&] { return made(bool(set.phone), Phone::getPhone() == set.phone.get()); }},
        // The started phone follows the account's sign-in, until it stops.
        {"startPhone",
         [&] {
             if (!set.account) return std::string("no account to reach");
             // The number of listeners on the account's sign-in signal shows from outside whether
             // the phone is running: the start has to add one and the stop has to take one away.
             // Comparing with the count before leaves other listeners out of it.
             const auto before = set.account->logInChanged.num_slots();
             env.startPhone();
             if (set.account->logInChanged.num_slots() <= before) return std::string("the phone did not start");
             phoneScreen.application = phoneScreenShows(env.showPhoneScreen);
             if (set.screen) phoneScreen.screen = phoneScreenShows(set.screen->services().showPhoneScreen);
             return std::string();
         }},
        {"stopPhone",
         [&] {
             if (!set.account) return std::string("no account to reach");
             const auto before = set.account->logInChanged.num_slots();
             env.stopPhone();
             return unless(set.account->logInChanged.num_slots() < before, "the phone did not stop");
         }},
        {"showPhoneScreen", [&] { return phoneScreen.application; }},
        // The made team chat is its getter's (Controllers::setTeamChatController).
        {"createTeamChat",
         [&] { return made(bool(set.teamChat), Controllers::getTeamChatController() == set.teamChat); }},
        // A signed-in identity's team chat makes its client when it starts (here towards a closed port) and lets it
        // go when it stops; its clean-up drops what it followed of the other controllers.
        {"startTeamChat",
         [&] {
             if (!set.teamChat) return std::string("no team chat to reach");
             auto& p = Application::prefs();
             const auto identity = p.identity;
             const auto presence = p.presence;
             // The team chat makes a client only for a signed-in identity, so one is written into
             // the live preferences. load_config is off and the address leads to a closed port, so
             // the client exists but does not get a connection. Both sections are put back as soon
             // as the wait is over.
             p.identity.access_token = "walk-access";
             p.identity.refresh_token = "walk-refresh";
             p.identity.subscription_id = "1001";
             p.identity.ws_token = "walk-ws";
             p.presence.server.url = "wss://127.0.0.1:1";
             p.presence.load_config = false;
             env.startTeamChat();
             for (int beat = 0; beat < 20 && !set.teamChat->teamClient(); ++beat) {
                 async::heartbit();
                 loop.runPending();
             }
             p.identity = identity;
             p.presence = presence;
             return unless(set.teamChat->teamClient() != nullptr, "the team chat made no client");
         }},
        {"stopTeamChat",
         [&] {
             if (!set.teamChat) return std::string("no team chat to reach");
             env.stopTeamChat();
             return unless(set.teamChat->teamClient() == nullptr, "the team chat keeps its client");
         }},
        {"cleanupTeamChat",
         [&] {
             if (!set.account) return std::string("no account to reach");
             // Counts the listeners on the account's sign-in, as the phone's checks do. The team
             // chat has to give up its own when it is cleaned up, otherwise the account would go
             // on calling a controller that has been taken down.
             const auto before = set.account->logInChanged.num_slots();
             env.cleanupTeamChat();
             return unless(set.account->logInChanged.num_slots() < before, "the team chat still follows the account");
         }},
        {"startRemoteFiles",
         [&] {
             env.startRemoteFiles();
             if (!cvn::testing::pumpUntil(loop, [] { return Application::getAppPaths().ready; }))
                 return std::string("the remote files laid out no folders");
             // Folders alone do not prove that the remote files run, so a file is really fetched
             // and its content compared. The same helper shows the opposite after the stop.
             const auto request = fetched("/started");
             return unless(request->status == RemoteFile::RawRequest::done && request->body == "file",
                           "the remote files fetch nothing");
         }},
        {"stopRemoteFiles",
         [&] {
             env.stopRemoteFiles();
             const int before = fileRequests;
             const auto request = fetched("/stopped");
             // Needs both conditions: the server must not have been asked again, and the request
             // must not be reported as done. The wait runs its full second here, since there is no
             // event that would end it sooner.
             return unless(fileRequests == before && request->status != RemoteFile::RawRequest::done,
                           "the remote files still fetch");
         }},
        {"commandLine", [] { return std::string(); }},   // walked member by member above
        {"translations", [] { return std::string(); }},  // walked member by member below
    };
    cvn::testing::expectEachMemberReachesItsModule("application", application_members::names(), application);
    // The walks below reach these modules.
    if (!set.phone || !set.screen || !set.account || !set.translations) return;
    auto* phone = set.phone.get();
    // Asks for the preferences anew on every call, so the comparisons are made with the object in
    // use at that moment.
    const auto livePrefs = []() -> Application::IPreferences* { return Controllers::getPreferencesController().get(); };
    const std::map<std::string, MemberCheck> commandLine = {
        {"windows",
         [&] {
             auto* windows = cmd.windows();
             if (!windows) return std::string("none");
             int view = 0;
             windows->notifyWindowOpened("composition-walk", &view);
             // The same registry must be reached from both sides: a window reported through the
             // command line's getter has to be found through the module's. The result is taken
             // before the window is reported as closed, which clears the entry for the checks that
             // follow.
             const bool seen = windows == Controllers::getUIWindowsController() &&
                               Controllers::getUIWindowsController()->getWindowHandle("composition-walk") == &view;
             windows->notifyWindowClosed("composition-walk", &view);
             return unless(seen, "not the set's registry");
         }},
        {"phone", [&] { return unless(cmd.phone() && cmd.phone() == phone, "not the set's"); }},
        {"screen",
         [&] {
             const auto screen = cmd.screen();
             if (!screen) return std::string("none");
             // The command line's screen is compared by behaviour and not by address. The set's
             // screen is moved to another page, and the command line's view has to report that
             // same page.
             set.screen->showSettings(3);
             return unless(screen->getCurrentScreen() == int(set.screen->getState().currentScreen) &&
                               screen->getHomeScreenController(),
                           "not the set's screen");
         }},
        {"account", [&] { return unless(cmd.account() && cmd.account() == set.account, "not the set's"); }},
        {"meeting", [&] { return unless(cmd.meeting() && cmd.meeting() == meetings, "not the program's"); }},
        {"cobrand",
         [&] {
             return unless(
                 cmd.cobrand() && cmd.cobrand() == std::static_pointer_cast<Screen::ICobrandController>(set.cobrand),
                 "not the set's");
         }},
        {"i18n", [&] { return unless(cmd.i18n() && cmd.i18n() == set.translations, "not the set's"); }},
        {"prefs", [&] { return unless(cmd.prefs() && cmd.prefs() == livePrefs(), "not the live preferences"); }},
        {"setGfxEngine",
         [&] {
             // The option goes to a kit made just for this check, so the layer found there can
             // have been set only by the call below.
             cvn::uikit::TestKit kit;
             cmd.setGfxEngine("SkiaOpenGL");
             return unless(kit.option(SCITER_SET_GFX_LAYER) == GFX_LAYER_SKIA_OPENGL, "the kit's layer unchanged");
         }},
        {"setWindowTopmost",
         [&] {
             GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
             cmd.setWindowTopmost(window, true);
             // The mark that the platform leaves on the window shows that it was raised. It has to
             // be read before the second call lowers the window again and before the window is
             // destroyed.
             const bool raised = g_object_get_data(G_OBJECT(window), "cvn-level") != nullptr;
             cmd.setWindowTopmost(window, false);
             gtk_widget_destroy(window);
             return unless(raised, "the window's level unchanged");
         }},
        {"loginErrorMessage",
         [&] {
             const auto message = cmd.loginErrorMessage(WebAPI::NotFound);
             return unless(!message.empty() && message != cmd.loginErrorMessage(WebAPI::NoConnection),
                           "one answer for every code");
         }},
        {"getSharedConfig", [&] { return unless(cmd.getSharedConfig("token-1") != nullptr, "no call"); }},
        {"setSbcOverride",
         [&] {
             cmd.setSbcOverride("sbc.corvana.test");
             // This set is the outcome of the comparison and hides the controller set inside the
             // check. The override is taken back before returning, so that no later address is
             // built with the test's server.
             const bool set = app.sbcOverride() == "sbc.corvana.test";
             cmd.setSbcOverride("");
             return unless(set, "the application's override unchanged");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("commandLine", command_line_members::names(), commandLine);

    const std::map<std::string, MemberCheck> translations = {
        {"prefs", [&] { return unless(i18n.prefs() && i18n.prefs() == livePrefs(), "not the live preferences"); }},
        {"userLanguage", [&] { return unless(i18n.userLanguage() == platform().getUserLanguage(), "not the user's"); }},
        {"resourcesDir",
         [&] {
             const auto folder = i18n.resourcesDir();
             return unless(!folder.empty() && folder == Application::getAppPaths().resources,
                           "not the application's resources");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("translations", i18n_members::names(), translations);

    const auto& s = set.screen->services();
    // A reference to the phone's live state. The check of phone writes to it and puts it back, and
    // the screen must see the changed flags at its next question.
    auto& phoneState = phone->getState();
    const auto updater = Update::getUpdater();
    // The set's analytics is not started: an event it is handed is refused, and it says so.
    const auto analyticsRefuses = [](const std::string& how, const std::function<void()>& track) {
        // The verb distinguishes the two ways into the analytics: "send" expects the line
        // "[analytics] Couldn't send event", "post" expects "[analytics] Couldn't post event". The
        // refusal is the proof that the call arrived.
        cvn::testing::LogCapture lines;
        track();
        return unless(lines.contains(Log::FLT, "[analytics] Couldn't " + how + " event"), "the analytics saw nothing");
    };
    const std::map<std::string, MemberCheck> screen = {
        {"host",
         [&] {
             cvn::testing::CallLog hostLog;
             auto host = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
             // Puts the fake host into the registry for the length of the check. It is declared
             // after the host, so the registry is back to what it was before the host goes.
             cvn::testing::ScopedRegistry registry;
             registry.set(&Application::Registry::uiHost, std::static_pointer_cast<Controllers::UIHost>(host));
             return unless(s.host() == host.get(), "not the UI host");
         }},
        {"meeting", [&] { return unless(s.meeting() == meetings.get() && meetings, "not the program's"); }},
        {"meetingFlags",
         [&] {
             // Equality alone would also hold if both sides said "no meeting". The second
             // condition requires that the meeting which is running is really seen.
             return unless(s.meetingFlags().inMeeting == meetings->getState()->inMeeting && s.meetingFlags().inMeeting,
                           "not in the meeting that runs");
         }},
        {"connectMeeting",
         [&] {
             // The UI host's own listener stays out of this round.
             boost::signals2::shared_connection_block quiet(meetingStatus);
             const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
             // Ending and starting the conference raises the signal twice, so a working connection
             // counts 2, and 2 - 1 = 1 is what ranOnce accepts. The end comes first so that the
             // meeting is running again when the check is over.
             return ranOnce(listenerRuns(s.connectMeeting,
                                         [&] {
                                             control->notifyMeetingEnded(conference);
                                             control->notifyMeetingStarted(conference);
                                         }) -
                            1);
         }},
        {"account",
         [&] {
             const auto account = Controllers::getAccount();
             return unless(
                 s.account().loggedIn == account->isLoggedIn() && s.account().ssoStatus == account->getSSOStatus(),
                 "not the account's");
         }},
        {"connectAccount",
         [&] { return ranOnce(listenerRuns(s.connectAccount, [&] { set.account->accountChanged(); })); }},
        {"phone",
         [&] {
             // Both flags are switched on in the live state and read through the service, then the
             // whole state is put back. The flags are copied out before that, so the result is not
             // affected by the restoring.
             const auto before = phoneState;
             phoneState.phoneEnabled = true;
             phoneState.smsEnabled = true;
             const auto flags = s.phone();
             phoneState = before;
             return unless(flags.phoneEnabled && flags.smsEnabled, "not the phone's state");
         }},
        {"connectPhone", [&] { return ranOnce(listenerRuns(s.connectPhone, [&] { phone->stateChanged(); })); }},
        {"connectIncomingCall",
         [&] { return ranOnce(listenerRuns(s.connectIncomingCall, [&] { phone->incomingCallChanged(nullptr); })); }},
        {"connectSpaceChanged",
         [&] {
             // The spaces controller must exist before the service connects, because it is this
             // object's signal that the listener hangs on. It is taken away again once the
             // listener has gone, which listenerRuns sees to before it returns.
             conference->spaces = std::make_shared<Meeting::ScreenSpacesController>();
             const int runs = listenerRuns(s.connectSpaceChanged, [&] { conference->spaces->signals.spaceChanged(); });
             conference->spaces.reset();
             return ranOnce(runs);
         }},
        {"connectAudio",
         [&] {
             // The cast holds because the program test gave this conference a FakeAudioController
             // as its audio. The fake is needed to raise the signal by hand.
             auto* audio = static_cast<cvn::testing::FakeAudioController*>(conference->audio.get());
             return ranOnce(listenerRuns(s.connectAudio, [&] { audio->stateChanged(); }));
         }},
        {"voiceConnected",
         [&] {
             auto* audio = static_cast<cvn::testing::FakeAudioController*>(conference->audio.get());
             audio->audioCall = true;
             const bool connected = s.voiceConnected();
             audio->audioCall = false;
             return unless(connected && !s.voiceConnected(), "not the conference's audio");
         }},
        {"setDialpadShortcut",
         [&] {
             if (!set.shortcuts) return std::string("no shortcuts to reach");
             s.setDialpadShortcut(true);
             const bool on = set.shortcuts->state().dialpadEnabled;
             s.setDialpadShortcut(false);
             return unless(on && !set.shortcuts->state().dialpadEnabled, "the shortcuts' dial pad unchanged");
         }},
        // The ringing tone shows as a stream on a sound server of the test's until it is stopped.
        {"stopPlayRingingSound",
         [&] {
             cvn::testing::PulseAudioDaemon sound;
             if (!sound.start({"walk"})) return std::string("no sound server to play on");
             // Waits for a stream to be there (true) or to be gone (false), at most 500 beats of
             // 10 ms, about five seconds. While the wanted state has not come, sinks.empty()
             // equals playing: for true it waits as long as the list is empty. The return value
             // says whether the state was reached.
             const auto streams = [&](bool playing) {
                 for (int beat = 0; beat < 500 && sound.streamSinks().empty() == playing; ++beat) {
                     loop.runPending();
                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 }
                 return sound.streamSinks().empty() != playing;
             };
             phone->playRingingSound(Phone::SOUND_RINGING, true);
             const bool rang = streams(true);
             s.stopPlayRingingSound();
             const bool stopped = streams(false);
             // Ends the ringing through the phone itself in any case, after the result has been
             // taken. A service that failed to stop the tone would otherwise leave it playing into
             // the checks that follow.
             phone->stopPlayRingingSound();
             if (!rang) return std::string("no tone reached the sound server");
             return unless(stopped, "the ringing goes on");
         }},
        {"showPhoneScreen", [&] { return phoneScreen.screen; }},
        {"createHomeScreen",
         [&] {
             // The home screen is made during the controllers' set-up, so this check looks for its
             // result. The registry does not own it, hence the lock before the comparison.
             return unless(Application::registry().homeScreen.lock() != nullptr, "the set-up made no home screen");
         }},
        {"showSettingsPanel",
         [&] {
             if (!set.settings) return std::string("no settings to reach");
             s.showSettingsPanel(4);
             return unless(int(set.settings->getState().panel) == 4, "the settings' panel unchanged");
         }},
        {"closeReportIssue",
         [&] {
             if (!set.reportIssue) return std::string("no reporter to reach");
             set.reportIssue->show();
             s.closeReportIssue();
             return unless(!set.reportIssue->getState().shown, "the reporter still shown");
         }},
        {"isExiting",
         [&] {
             // Closed outside a meeting, the application is exiting from then on.
             const bool before = s.isExiting();
             // With the conference idle the application closes at once instead of asking the
             // meeting to stop first. The meeting's state is put back for the later checks, but
             // the exiting state is not undone, so a check that needs a program not yet closing
             // must be walked before this one.
             conference->state = Meeting::Idle;
             app.close(false, false);
             conference->state = Meeting::InMeeting;
             return unless(!before && s.isExiting(), "not the application's");
         }},
        {"closeApplication",
         [&] {
             // In a meeting the application's close asks the meeting to stop first; the conference only records it.
             conference->stops.clear();
             s.closeApplication(true, false);
             const uint32_t asked = Meeting::StopMeeting::ApplicationCloses | Meeting::StopMeeting::PlainLeave;
             // Masks the flags before comparing, so that both wanted reasons must be there while
             // others may be added. Exactly one request is expected, and clearing the list first
             // keeps requests from earlier checks out of the count.
             return unless(conference->stops.size() == 1 && (conference->stops.front().flags & asked) == asked,
                           "the application did not ask the meeting to stop");
         }},
        {"version", [&] { return unless(s.version() == versionText(), "not the application's version"); }},
        {"openURL",
         [&] {
             // The desktop would open a browser.
             std::string opened;
             const auto farEnd = recorded(
                 PlatformLinux::instance().backendForTesting().openURI,
                 std::function<bool(const std::string&, std::string*)>([&](const std::string& uri, std::string*) {
                     opened = uri;
                     return true;
                 }));
             s.openURL("https://corvana.test/walk");
             return unless(opened == "https://corvana.test/walk", "the desktop opened nothing");
         }},
        {"hasUpdate",
         [&] {
             if (!updater) return std::string("no updater to reach");
             // Changes the updater's loaded configuration in place. The service must answer yes
             // for "update_available" and no for the other value, so neither a constant nor a
             // remembered answer passes. The original action is put back afterwards.
             auto& action = updater->webConfig->config.action;
             const auto before = action;
             action = "update_available";
             const bool offered = s.hasUpdate();
             action = "";
             const bool none = s.hasUpdate();
             action = before;
             return unless(offered && !none, "not the configuration's action");
         }},
        {"startUpdate",
         [&] {
             if (!updater) return std::string("no updater to reach");
             bool launched = false;
             boost::signals2::scoped_connection c = updater->signals.installerLaunch.connect([&] { launched = true; });
             s.startUpdate({"--walk"});
             // Two signs are required: the launch signal was raised and the updater counts itself
             // as launching. No installer is started for real, so the flag is cleared by hand to
             // leave the updater as it was.
             const bool launching = updater->launching;
             updater->launching = false;
             return unless(launched && launching, "the updater launched nothing");
         }},
        {"connectInstallerLoaded",
         [&] {
             if (!updater) return std::string("no updater to reach");
             return ranOnce(listenerRuns(s.connectInstallerLoaded, [&] { updater->signals.installerLoad(true); }));
         }},
        {"connectInstallerLaunchError",
         [&] {
             if (!updater) return std::string("no updater to reach");
             return ranOnce(
                 listenerRuns(s.connectInstallerLaunchError, [&] { updater->installer->signals.failSignal(); }));
         }},
        {"defer", [&] { return unless(above.deferredRan, "the deferred call did not run"); }},
        {"trackAppInitiation", [&] { return analyticsRefuses("send", [&] { s.trackAppInitiation("walk"); }); }},
        {"trackInMeeting", [&] { return analyticsRefuses("post", [&] { s.trackInMeeting("walk", "label"); }); }},
        {"trackMeetingTeamchat", [&] { return analyticsRefuses("post", [&] { s.trackMeetingTeamchat("walk"); }); }},
        {"trackPurchase", [&] { return analyticsRefuses("post", [&] { s.trackPurchase("walk", "label"); }); }},
        {"selfIsHost",
         [&] {
             // The own attendee record at our bridge, which this user joins as its moderator.
             cvn::testing::MeetingAtTheBridge bridged(loop);
             // The same question is asked before and after the conference gets the bridge's
             // attendee records. The first answer must be no, since the conference has no attendee
             // records at that point, and only the moderator's own record may turn it into yes.
             if (!bridged.join(nullptr)) return std::string("the session did not join the bridge");
             const bool before = s.selfIsHost();
             conference->attendeeManager = bridged.attendees;
             const bool host = s.selfIsHost();
             // The conference outlives this check, while the session at the bridge ends with it.
             // The records are therefore taken back before the session goes.
             conference->attendeeManager.reset();
             return unless(!before && host, "not the attendee records' moderator");
         }},
        {"webURL",
         [&] {
             const auto account = Controllers::getAccount();
             return unless(s.webURL("/a/b") == account->webURL("/a/b") && !s.webURL("/a/b").empty(),
                           "not the account's address");
         }},
        {"isInConference", [&] { return unless(s.isInConference(), "no conference seen"); }},
        {"videoViewMode",
         [&] {
             // A video controller made for this check alone is given one view mode, which the
             // service must report. The mode is read before the controller is removed again from
             // the conference.
             conference->video = std::make_shared<Video::VideoController>();
             conference->video->setViewMode(Video::ViewMode::Gallery);
             const auto mode = s.videoViewMode();
             conference->video.reset();
             return unless(mode == int(Video::ViewMode::Gallery), "not the conference's video");
         }},
        {"updateProgress",
         [&] {
             if (!updater) return std::string("no updater to reach");
             auto& installer = *updater->installer;
             installer.loading = true;
             installer.progress = 0.25;
             const auto progress = s.updateProgress();
             installer.loading = false;
             installer.progress = 0;
             // The fraction can be compared exactly because 0.25 has an exact binary
             // representation. A value such as 0.1 could fail here after a conversion between
             // number types.
             return unless(progress.downloading && progress.fraction == 0.25, "not the installer's");
         }},
        {"setUnreadCounter",
         [&] {
             // Starts at -1, which no unread count can be, so a link that was not called is told
             // apart from one called with 0. The tray link refers to this variable and is taken
             // away again before the check ends.
             int shown = -1;
             PlatformLinux::TrayLink link;
             link.setUnreadCounter = [&shown](int count) {
                 shown = count;
                 return true;
             };
             PlatformLinux::instance().setTray(std::move(link));
             s.setUnreadCounter(7);
             // The loop runs before the result is read, so a count that is passed on through the
             // main loop also arrives while the test's link is still in place.
             loop.runPending();
             PlatformLinux::instance().setTray({});
             return unless(shown == 7, "the tray shows no count");
         }},
        {"avatarPath",
         [&] {
             auto* container = RemoteFile::getContainer();
             const auto file = container ? container->getAvatar(4242) : nullptr;
             if (!file) return std::string("no avatars to reach");
             // The avatar is marked as ready by hand with an invented path, so nothing has to be
             // downloaded. The service takes the id as the text "4242" and must find the same
             // entry that was made for the number 4242.
             file->path = "/walk/avatar.png";
             file->state = RemoteFile::DownloadFile::ready;
             return unless(s.avatarPath("4242") == "/walk/avatar.png", "not the remote files' avatar");
         }},
        {"closeLobbyAndInvite", [&] { return unless(above.inviteHidden, "the invitation was not hidden"); }},
        {"mainWindowReopenable",
         [&] {
             const auto tray = Application::app().tray();
             return unless(s.mainWindowReopenable() == (tray && tray->isShown()), "not whether the tray shows");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("screen services", screen_services_members::names(), screen);

    const auto& chatCalls = Meeting::getChatCallServices();
    const std::map<std::string, MemberCheck> chatCall = {
        {"phone", [&] { return unless(chatCalls.phone && chatCalls.phone() == phone, "not the set's softphone"); }},
        {"showContactUnavailable",
         [&] {
             if (!chatCalls.showContactUnavailable) return std::string("empty");
             chatCalls.showContactUnavailable("Bo Example", 1001, 2002);
             const auto& shown = set.screen->getState().contactUnavailable;
             // The first condition guards the other two: without a notice there is nothing to
             // read. The second chat id is compared, which shows that both ids are handed on and
             // in the given order.
             return unless(shown && shown->contactName == "Bo Example" && shown->chatId[1] == 2002,
                           "the screen shows no such notice");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("chat call services", chat_call_members::names(), chatCall);

    const auto& links = Application::registry().links;
    const std::map<std::string, MemberCheck> linkChecks = {
        {"connectMeetingStatus",
         [&] {
             // Silences the program test's own listener, as in the screen's check of the same
             // signal, and for the same reason: its list must show just the one start and the one
             // end.
             boost::signals2::shared_connection_block quiet(meetingStatus);
             const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
             return ranOnce(listenerRuns(links.connectMeetingStatus,
                                         [&] {
                                             control->notifyMeetingEnded(conference);
                                             control->notifyMeetingStarted(conference);
                                         }) -
                            1);
         }},
        {"connectLanguageChanged",
         [&] {
             const std::string language = set.translations->getLang();
             // The language is changed to one that differs from the current one and then set back.
             // One run is expected for the pair of calls, the same rule that the account's
             // invitation follows.
             return ranOnce(listenerRuns(links.connectLanguageChanged, [&] {
                 set.translations->setLanguage(language == "fr" ? "de" : "fr", true);
                 set.translations->setLanguage(language, false);
             }));
         }},
        {"setupMenu",
         [&] {
             // The menu bar is the main window's, which this set has not opened.
             int filled = 0;
             const auto farEnd = recorded(PlatformLinux::instance().backendForTesting().setupMenu,
                                          std::function<void()>([&] { ++filled; }));
             links.setupMenu();
             return unless(filled == 1, "the platform filled no menu");
         }},
        {"isWindowOnActiveSpace",
         [&] {
             // The desktops a window manager keeps, set on the test's display by hand: the current one and the
             // window's. The display is opened here: an earlier test of the process may have left GTK's default on
             // a display that is gone.
             const char* name = std::getenv("DISPLAY");
             GdkDisplay* display = name ? gdk_display_open(name) : nullptr;
             if (!display) return std::string("no display to reach");
             GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
             gtk_window_set_screen(GTK_WINDOW(window), gdk_display_get_default_screen(display));
             gtk_widget_realize(window);
             GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
             // Sets the desktop in use to 0. The window is then put on desktop 1, where the answer
             // must be no, and on desktop 0, where it must be yes. Both results start out with the
             // wrong answer, so a step that is skipped cannot pass.
             setDesktop(root, "_NET_CURRENT_DESKTOP", 0);
             bool elsewhere = true;
             bool here = false;
             {
                 // The kit leads every handle to the test's window, so the cast below is enough to
                 // make a handle. The block ends the kit before the window it points to is
                 // destroyed.
                 NativeWindowKit kit(window);
                 const auto hwnd = reinterpret_cast<HWINDOW>(window);
                 setDesktop(gtk_widget_get_window(window), "_NET_WM_DESKTOP", 1);
                 elsewhere = links.isWindowOnActiveSpace(hwnd);
                 setDesktop(gtk_widget_get_window(window), "_NET_WM_DESKTOP", 0);
                 here = links.isWindowOnActiveSpace(hwnd);
             }
             // Removes the property from the root window, so that a later question on this display
             // does not meet a desktop number that no window manager keeps. The window is
             // destroyed before its display connection is closed.
             gdk_property_delete(root, gdk_atom_intern("_NET_CURRENT_DESKTOP", FALSE));
             gtk_widget_destroy(window);
             gdk_display_close(display);
             return unless(!elsewhere && here, "not the desktop the window is on");
         }},
        {"setBlurPatterns", [&] { return unless(above.blurDrawn, "the capture's pattern unchanged"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("links", registry_links_members::names(), linkChecks);

    const std::map<std::string, MemberCheck> shortcutChecks = {
        {"meeting", [&] { return unless(shortcuts.meeting() == meetings && meetings, "not the program's"); }},
        {"audio", [&] { return unless(shortcuts.audio() == conference->audio, "not the conference's audio"); }},
        {"screen",
         [&] {
             const auto screen = shortcuts.screen();
             if (!screen) return std::string("none");
             // Moves the set's screen and compares the page seen through the shortcuts' getter,
             // the same way as in the command line's check. The getter need not return the very
             // same pointer type for this.
             set.screen->showSettings(3);
             return unless(screen->getCurrentScreen() == int(set.screen->getState().currentScreen),
                           "not the set's screen");
         }},
        {"screenSharing",
         [&] {
             return unless(shortcuts.screenSharing() == conference->getScreenSharingController(),
                           "not the conference's screen sharing");
         }},
        {"trackInMeetingEvent",
         [&] { return analyticsRefuses("post", [&] { shortcuts.trackInMeetingEvent("walk", "label", ""); }); }},
        {"preferences",
         [&] { return unless(&shortcuts.preferences() == &Application::prefs(), "not the live preferences"); }},
        {"meetingEvents",
         [&] { return unless(&shortcuts.meetingEvents() == &app.meetingEvents(), "not the application's"); }},
        // Left empty on purpose: the controller then makes the desktop's own hot keys.
        {"createNative", [&] { return unless(!shortcuts.createNative, "not the desktop's own hot keys"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("shortcuts", shortcuts_members::names(), shortcutChecks);

    // The pages' hooks the program's page-object wiring installs answer the set's controllers.
    EXPECT_TRUE(ScriptOM::checkConnectionController && ScriptOM::checkConnectionController() == set.checkConnection)
        << "ScriptOM::checkConnectionController does not reach its module";
    EXPECT_TRUE(ScriptOM::settingsController && ScriptOM::settingsController() == set.settings)
        << "ScriptOM::settingsController does not reach its module";

    // The page objects ask their boxes in the set's screen: each box shows its own text there, and the screen's
    // answer comes back to it.
    const std::pair<const char*, std::function<std::shared_ptr<Screen::IScreenController>()>> screenHooks[] = {
        {"OM::ConferenceAttendee::screenCommands", OM::ConferenceAttendee::screenCommands},
        {"OM::Chat::screenCommands", OM::Chat::screenCommands},
        {"OM::PhoneContacts::screenCommands", OM::PhoneContacts::screenCommands},
    };
    for (const auto& [name, hook] : screenHooks) {
        SCOPED_TRACE(name);
        // A hook that is empty or answers null is caught by the assertion below. That assertion
        // leaves this helper function, not the test, so the program test still goes on to its
        // clean-up.
        const auto commands = hook ? hook() : nullptr;
        ASSERT_TRUE(commands && set.screen) << "asks no screen";
        std::string answer;
        // The hook's own name is used as the message, so the box found in the set's screen can be
        // matched to the hook that asked for it, and a box left over from the hook before does not
        // pass.
        commands->confirm(name, [&answer](const std::string& given) { answer = given; });
        const auto& box = set.screen->getState().modalBox;
        EXPECT_TRUE(box && box->message == name) << "not the set's screen";
        set.screen->modalBoxResponse("yes", false);
        // The answer reaches the callback by way of the main loop. It has to run here, while
        // answer still exists, because the callback refers to it.
        loop.runPending();
        EXPECT_EQ(answer, "yes");
    }
}

// The program's own parts, with only what a test process swaps: no loop to quit, no analytics service, no
// graphics driver.
Application::ProgramParts programPartsForTesting() {
    // The meeting and screen controllers stay the program's own here, unlike in the fixture at the
    // top, which replaces both with fakes.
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
    // The locals are ordered by who needs whom, as they go in reverse: the data folder and the
    // display server come first and so outlast the program, its loop and its controllers.
    cvn::testing::ProgramDataFolder data;
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    // Makes the private server the desktop of this process and must come before gtk_init_check,
    // which opens the display that the environment names at that moment. The other way round, GTK
    // would go to the machine's own display or fail for want of one.
    xvfb.becomeDesktop();
    ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::mainloop::TestMainLoop loop;
    const auto prefs = installEmptyPreferences();

    Application::ProgramParts parts = programPartsForTesting();
    // What the walk reaches of the parts themselves: the loop's quit, and an analytics service of the test's.
    int quits = 0;
    parts.quitMessageLoop = [&quits] { ++quits; };
    cvn::testing::HttpTestServer events(
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); });
    parts.analyticsURL = events.url("");
    // The parts are kept and not moved away, because the shortcuts' environment is built from them
    // further on. For that they get the composed application's meeting getter below, so that they
    // lead to the same meeting controller.
    auto& app = Application::compose(parts);
    auto& set = app.controllers();
    set.setup(app);
    parts.meeting = app.environment().meeting;
    const auto meetings = Meeting::getMeetingController();
    ASSERT_TRUE(meetings) << "application.createMeeting made no meeting controller";

    // Connected before the conference starts, so the list must contain that start. It is declared
    // before the connection and therefore still exists when the connection ends.
    std::vector<bool> statuses;
    boost::signals2::scoped_connection status =
        Controllers::HostLinks::connectMeetingStatus([&](bool started) { statuses.push_back(started); });

    cvn::testing::CallLog log;
    // The meeting controller is the program's own, but the conference in it is a fake with only
    // the parts the checks ask for. Parts such as video, spaces and attendees stay empty here, and
    // the checks that need them add them for a moment and take them out again.
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->state = Meeting::InMeeting;
    conference->subscription = std::make_shared<web::Subscription>();
    conference->audio = std::make_shared<cvn::testing::FakeAudioController>(log);
    conference->screenSharing = std::make_shared<cvn::testing::FakeScreenSharingController>(log);
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    ASSERT_TRUE(control);
    // Tells the program's controller that a conference has started, as the meeting's own side
    // would. From here on the getters that need a running meeting have something to answer with.
    control->notifyMeetingStarted(conference);
    loop.runPending();

    const auto shortcuts = Application::programShortcutsEnvironment(parts);
    // Set before the share windows' state is built, so the first case below can see that the state
    // comes from this conference.
    conference->screenSharing->selfShared = true;
    const auto shareWindows = Application::programShareWindowsState();
    const auto screen = app.environment().screen ? app.environment().screen() : nullptr;
    const auto& cmd = app.environment().commandLine;
    const uint8_t background[3 * 2 * 4] = {};
    const uint8_t text[1 * 1 * 4] = {};
    // The background is 3 by 2 pixels with 4 bytes each, so 24 bytes in rows of 12, and the text
    // is a single pixel. Sides of different length make swapped dimensions show up when width 3
    // and height 2 are checked.
    Controllers::HostLinks::setBlurPatterns(background, 3, 2, 3 * 4, text, 1, 1, 4);
    const auto* pattern = vz::VZScreenImage::blurBackground();
    const auto noSlot = [] {};
    // What the screen controller reaches of the meeting: a deferred call runs, the conference is seen, and the
    // proxy window's take-over hides the conference's invitation.
    bool deferredRan = false;
    // A delay of 0 still does not mean at once: the call waits for the scheduler, so the beats
    // below have to run. The guards keep a missing service from ending the test here, and it is
    // then reported by name in the cases.
    if (set.screen && set.screen->services().defer) set.screen->services().defer(0, [&] { deferredRan = true; });
    for (int beat = 0; beat < 5 && !deferredRan; ++beat) {
        async::heartbit();
        loop.runPending();
    }
    if (set.screen && set.screen->services().closeLobbyAndInvite) set.screen->services().closeLobbyAndInvite();
    const auto calls = log.calls();
    // Looks through a copy of the call log for the one call that matters, because the other fakes
    // of the conference write to the same log.
    const bool inviteHidden = std::find(calls.begin(), calls.end(), "invite.show false") != calls.end();
    // The settings window hears the phone controller: an enabled phone is a change of what it shows.
    int settingsChanges = 0;
    boost::signals2::scoped_connection settingsChanged;
    if (set.settings) settingsChanged = set.settings->stateChanged.connect([&] { ++settingsChanges; });
    // Raises the phone's signal by hand. The case below wants exactly one change of the settings:
    // none means that they are not connected to the phone, and two that they are connected twice.
    if (auto* phone = Phone::getPhone()) phone->phoneEnabledChanged(true);

    // The controllers' state events reach the program's UI host through the root's link.
    bool stateEventSent = false;
    {
        // The fake host is in the registry for this block only. Exactly one event with the probe's
        // name is expected, so an event of another controller does not count as success.
        cvn::testing::CallLog hostLog;
        auto host = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
        cvn::testing::ScopedRegistry registry;
        registry.set(&Application::Registry::uiHost, std::static_pointer_cast<Controllers::UIHost>(host));
        Controllers::WithStateChangedSignal probe("walk-state-change");
        probe.notifyUI();
        stateEventSent = host->events.size() == 1 && host->events[0].first == "walk-state-change";
    }

    struct Case {
        const char* member;
        bool answered;
    };
    // The conditions are worked out while the array is built, one after the other. Each one tests
    // the pointer and the function before the call, so a missing part becomes a failed case with
    // its name instead of a crash.
    const Case cases[] = {
        {"share windows' selfShared", shareWindows.selfShared},
        {"stateLinks.sendDataChangedEvent", stateEventSent},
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

    const SeenAbove above{deferredRan, inviteHidden, pattern && pattern->width == 3 && pattern->height == 2};
    // By now the conference runs, the deferred call has been given its time and the log has been
    // read. The walk relies on this state and leaves the conference started, so that its end can
    // be tested next.
    expectEveryWiredMemberReachesItsModule(app, loop, above, quits, events.url(""), conference, status, shortcuts);

    control->notifyMeetingEnded(conference);
    loop.runPending();
    // Exactly one start and one end, although the walk ended and started the conference twice
    // more: this test's listener was blocked during those rounds.
    EXPECT_EQ(statuses, (std::vector<bool>{true, false})) << "the meeting's end reaches the UI host's link";
    status.disconnect();
    // The meeting SDK's capture holds this test's display: it goes before the display does.
    cvn::testing::ProcessMeetingSdk::releaseNow(loop);
    // The controllers are cleaned up while the preferences and the composition still exist, since
    // they may read both on their way out. Then the preferences are withdrawn, and the reset comes
    // last.
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}
