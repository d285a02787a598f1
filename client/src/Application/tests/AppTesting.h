/*
 * Gives tests an application object that runs inside the test process, with doubles in place of
 * the services around it. Neighbours owns the doubles and builds an Environment whose callbacks
 * either hand them out or write a line into one shared CallLog, so a test judges behaviour by the
 * lines and their order. Those callbacks point back into Neighbours and its log, so both have to
 * outlive the application built from them. ScopedRuntimeDir has to exist before the application
 * looks up its runtime folder, and uniqueName() supplies the names that removeQueues() later
 * cleans up after.
 */
#pragma once

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Desktop/Shortcuts/linux/NativeShortcutsLinux.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/SleepGuard.h"
#include "Desktop/SystemSessionController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Notifications/AttentionController.h"
#include "Notifications/NotificationController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Preferences/Record/Preferences.h"
#include "async/SDK/RURevodore.h"

#include "cvn_platform_hotkeys/TestHotKeys.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/FakeServices.h"
#include "cvn_testing/app/RecordingSdk.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/make_shared.hpp>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace cvn::testing {

// The application object that Application::app() returns: the registry's.
inline std::unique_ptr<Application::App>& current() { return Application::registry().app; }

// An application object with a name of its own, so that parallel test processes never share a token or a queue.
class TestApp final : public Application::App {
public:
    // getMutexName() is virtual, so this name is visible only once the App constructor has
    // finished; a call made from inside that constructor would not reach the override.
    TestApp(Environment env, std::string name) : App(std::move(env)), m_name(std::move(name)) {}
    std::string getMutexName() const override { return m_name; }

private:
    std::string m_name;
};

// A static inside an inline function is one object for the whole test program, even when several
// test files include this header, so removeQueues() finds the names whichever file made them.
inline std::vector<std::string>& usedNames() {
    static std::vector<std::string> names;
    return names;
}

// The process id separates test programs running in parallel and the counter separates names
// within one program. With tag "signal" and process 4321 the first name is
// "cvn_test_signal_4321_1" and the next one ends in "_2", whatever its tag.
inline std::string uniqueName(const char* tag) {
    static int counter = 0;
    usedNames().push_back(std::string("cvn_test_") + tag + "_" + std::to_string(::getpid()) + "_" +
                          std::to_string(++counter));
    // Returned by value, so the caller's name stays valid when a later push_back moves the
    // vector's contents or removeQueues() clears it.
    return usedNames().back();
}

// The queues stay when their owner stops; once the applications are gone, the tests remove theirs.
inline void removeQueues() {
    // The queue's name is the application's name behind "MQ_". remove() reports a missing queue
    // through its result, not an exception, so names that never got a queue do no harm here.
    for (const auto& name : usedNames()) boost::interprocess::message_queue::remove(("MQ_" + name).c_str());
    usedNames().clear();
}

// A devices monitor that records its start and stop and watches nothing.
class RecordingDevicesMonitor final : public Devices::DevicesMonitor {
public:
    // Keeps a reference to the log, not a copy: the log must live as long as whoever holds the
    // monitor.
    explicit RecordingDevicesMonitor(CallLog& log) : m_log(log) {}
    void start() override { m_log.record("devices.start"); }
    void stop() override { m_log.record("devices.stop"); }

private:
    CallLog& m_log;
};

// A sleep guard that records what the system-session controller asks of it.
class RecordingSleepGuard final : public SleepGuard {
public:
    explicit RecordingSleepGuard(CallLog& log) : m_log(log) {}
    // Recording the destructor lets a test see when the last owner lets the guard go, which is a
    // separate event from disable().
    ~RecordingSleepGuard() override { m_log.record("guard.released"); }
    void enable() override { m_log.record("guard.enable"); }
    void disable() override { m_log.record("guard.disable"); }

private:
    CallLog& m_log;
};

// Every service the application object reaches outside itself, recording into one log.
struct Neighbours {
    // The parameter hides the member of the same name in this initializer list, so the doubles
    // built here take the caller's log directly; it is the same object that the member refers to.
    explicit Neighbours(cvn::testing::CallLog& log, std::vector<std::string> arguments = {"/opt/corvana/corvana"})
        : log(log),
          host(std::make_shared<cvn::testing::FakeUIHost>(log, std::move(arguments))),
          screen(std::make_shared<cvn::testing::FakeScreenController>(log)),
          meeting(std::make_shared<cvn::testing::FakeMeetingController>(log)) {}

    // Callable more than once: each Environment shares the same doubles. The lambdas keep this or
    // a reference to the log, so Neighbours must stay at its address while an Environment is in
    // use.
    Application::App::Environment environment() {
        Application::App::Environment env;
        // Bound to the log object itself, not to a local one, so lambdas that capture it by
        // reference remain valid after this function returns.
        auto& l = log;
        env.installationPath = [] { return std::filesystem::path("/opt/corvana"); };
        env.proxyURL = [&l] {
            l.record("platform.proxyURL");
            return std::string("10.0.0.1:3128");
        };
        env.appVersion = [] { return std::string("1.2.3"); };
        // The tests' handed-over lines hold no secrets: the log shows them as they are.
        env.commandLineForLog = [](const std::string& line) { return line; };
        env.platformName = [] { return std::string("Linux"); };
        // Read through this at the time of the call, so a test may change envLogExtended or
        // logLevel after the application has been built.
        env.isEnvLogExtended = [this] { return envLogExtended; };
        env.logLevel = [this] { return logLevel; };
        env.startLoggingSystem = [&l] { l.record("platform.startLoggingSystem"); };
        env.startCrashHandler = [&l] { l.record("platform.startCrashHandler"); };
        env.quitMessageLoop = [&l] { l.record("platform.quitMessageLoop"); };
        env.restartApp = [&l] { l.record("platform.restartApp"); };
        // Hands out the host that the test also holds, so events sent by the application can be
        // read from it directly.
        env.createUIHost = [this] {
            log.record("uihost.create");
            return std::static_pointer_cast<Controllers::UIHost>(host);
        };
        env.setUIProxy = [&l](const std::string& address) { l.record("ui.setProxy " + address); };
        env.createDevicesMonitor = [this] {
            auto monitor = std::make_shared<RecordingDevicesMonitor>(log);
            // Only a weak reference is kept, so the test can tell whether the application has
            // released its monitor; a shared one would keep it alive.
            devicesMonitor = monitor;
            return std::static_pointer_cast<Devices::DevicesMonitor>(monitor);
        };
        env.startVideoDevices = [&l] { l.record("videoDevices.start"); };
        env.stopVideoDevices = [&l] { l.record("videoDevices.stop"); };
        env.startAudioDevices = [&l] { l.record("audioDevices.start"); };
        env.stopAudioDevices = [&l] { l.record("audioDevices.stop"); };
        env.startStreams = [&l] { l.record("streams.start"); };
        env.stopStreams = [&l] { l.record("streams.stop"); };
        // The controller and its Linux part are the real classes. Only the lowest layer is
        // replaced, by TestHotKeys, so the path from a hot key to a shortcut command is exercised
        // without grabbing keys on the desktop.
        env.createShortcuts = [this] {
            Shortcuts::ShortcutsController::Environment e;
            e.screen = [this] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
            e.preferences = [this]() -> Application::Preferences& { return shortcutPrefs; };
            // These events come from the global accessor and not from this object, so listeners
            // left there can be seen by code outside this Neighbours.
            e.meetingEvents = []() -> Meeting::MeetingEvents& { return Meeting::getMeetingEvents(); };
            e.createNative = [this](Shortcuts::ShortcutCommands* commands, std::function<bool()> isBusy) {
                log.record("shortcuts.native");
                return std::make_shared<
                    Shortcuts::NativeShortcutsLinux>(commands, std::move(isBusy), [](auto pressed, auto key) {
                    return std::make_unique<cvn::hotkeys::TestHotKeys>(cvn::hotkeys::HotKeys::Handler{pressed, key});
                });
            };
            return std::make_shared<Shortcuts::ShortcutsController>(std::move(e));
        };
        env.notifications = [this] { return &notifications; };
        env.createAttention = [this] {
            AttentionController::AttentionController::Inputs in;
            // Relies on the order of the meeting states: InMeeting and whatever ranks above it
            // count as being in a meeting.
            in.inMeeting = [this] { return meeting->getMeetingState() >= Meeting::InMeeting; };
            in.connectMeetingStateChanged = [this](std::function<void()> slot) {
                return meeting->connectStateChanged(std::move(slot));
            };
            in.connectMeetingStatus = [this](std::function<void(bool)> slot) {
                return meeting->connectMeetingStatus(std::move(slot));
            };
            in.setUnreadCounter = [this](uint32_t n) { log.record("platform.setUnreadCounter " + std::to_string(n)); };
            in.requestAttention = [this](int mode) { log.record("platform.requestAttention " + std::to_string(mode)); };
            // Drops the callback, so work that the attention controller defers never runs under
            // this environment.
            in.defer = [](uint32_t, std::function<void()>) {};
            return std::make_shared<AttentionController::AttentionController>(std::move(in));
        };
        env.createSystemSession = [this] {
            Controllers::SystemSessionController::Environment e;
            e.meeting = [this] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
            // Makes a new guard on each call, so the log can show a "guard.released" line for each
            // one handed out.
            e.createSleepGuard = [this] { return std::make_shared<RecordingSleepGuard>(log); };
            return std::make_shared<Controllers::SystemSessionController>(std::move(e));
        };
        env.screen = [this] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
        env.screenIsBusy = [this] { return screen->busy; };
        env.meeting = [this] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
        env.trackAppInitiationEvent = [&l](const std::string& action) { l.record("analytics.track " + action); };
        // Calls done before returning, so whatever waits for analytics continues at once and no
        // main loop has to turn.
        env.waitForAnalytics = [&l](std::function<void()> done) {
            l.record("analytics.waitForComplete");
            done();
        };
        // The command line gets the same screen and meeting doubles as the application. The other
        // providers return null, and the setters do nothing and leave no line in the log.
        auto& cmd = env.commandLine;
        cmd.windows = [] { return nullptr; };
        cmd.phone = [] { return nullptr; };
        cmd.screen = [this] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
        cmd.account = [] { return nullptr; };
        cmd.meeting = [this] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
        cmd.cobrand = [] { return nullptr; };
        cmd.i18n = [] { return nullptr; };
        cmd.prefs = [] { return nullptr; };
        cmd.setGfxEngine = [](const std::string&) {};
        cmd.setWindowTopmost = [](void*, bool) {};
        cmd.loginErrorMessage = [](int) { return std::string(); };
        cmd.getSharedConfig = [](const std::string&) { return nullptr; };
        cmd.setSbcOverride = [](const std::string&) {};
        env.translations.prefs = [] { return nullptr; };
        env.translations.userLanguage = [] { return std::string("en"); };
        env.translations.resourcesDir = [] { return std::filesystem::path("/nonexistent"); };
        return env;
    }

    // The SDK's entry points, handing out the recording doubles.
    RURevodore::Sdk sdk() { return cvn::testing::recordingSdk(log, client, capture, services); }

    // Declared first because members are initialized in declaration order and the initializers of
    // client, capture and services below read it.
    cvn::testing::CallLog& log;
    std::shared_ptr<cvn::testing::FakeUIHost> host;
    std::shared_ptr<cvn::testing::FakeScreenController> screen;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting;
    // The SDK doubles use boost::shared_ptr while the application's own use std::shared_ptr; the
    // two kinds cannot share ownership of one object.
    boost::shared_ptr<cvn::testing::FakeMeetingClient> client =
        boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    boost::shared_ptr<cvn::testing::FakeScreenCapture> capture =
        boost::make_shared<cvn::testing::FakeScreenCapture>(log);
    boost::shared_ptr<cvn::testing::FakeServices> services = boost::make_shared<cvn::testing::FakeServices>(log);
    bool envLogExtended = false;
    std::string logLevel = "debug";
    // The shortcuts' section; their stop writes the global keys here.
    Application::Preferences shortcutPrefs;
    std::weak_ptr<RecordingDevicesMonitor> devicesMonitor;
    // Lent to the application by address, so it must not be destroyed before the application.
    Notifications::NotificationController notifications;
};

// Keeps the instance token of these tests out of the user's runtime folder.
class ScopedRuntimeDir {
public:
    ScopedRuntimeDir() {
        // mkdtemp() writes the final name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/cvn_app_test_XXXXXX";
        m_dir = ::mkdtemp(pattern);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Copied before setenv() below, which may invalidate the pointer that getenv() returned.
        if (old) m_old = old;
        ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        // A variable that was unset is removed again, while one that was set but empty gets its
        // empty value back; the optional keeps the two apart.
        if (m_old) {
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        // With an error_code, remove_all() reports failures on the file system without throwing,
        // which matters because an exception leaving a destructor ends the program.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

private:
    std::string m_dir;
    std::optional<std::string> m_old;
};

}  // namespace cvn::testing
