#pragma once

#include "Application/App.h"
#include "UI/Host/HostLinks.h"
#include "Utils/Signals/SignalConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SciterConfig;
namespace cvn::mainloop {
class MainLoop;
}
namespace Controllers {
class IAccount;
class ITeamChatUnread;
class TeamChatController;
}  // namespace Controllers
namespace Meeting {
class IMeetingController;
class LobbyController;
class MeetingController;
}  // namespace Meeting
namespace Screen {
class HomeScreenController;
class IHomeScreen;
class IScreenController;
class ScreenController;
}  // namespace Screen
namespace WebAPI {
class Service;
}
namespace RemoteFile {
class RemoteFileManager;
}
namespace Update {
class UpdateManager;
}

namespace Application {

// The process's registry: the application object, whose ControllersStruct holds the controllers, and the links
// through which the UI host reaches other modules. The global accessors (app(), getUIHost(),
// getCMDProcessor(), getI18nController(), SciterConfig::create(), the HostLinks functions) read it and are defined
// only beside it. Main thread only.
struct Registry {
    std::unique_ptr<App> app;
    // The UI host while no application object with one is installed (the host's own tests, and the pages' events
    // in tests of an application object that was never configured).
    std::shared_ptr<Controllers::UIHost> uiHost;
    // The web-service facade while no application object with one is installed (the web tasks' own tests).
    std::shared_ptr<WebAPI::Service> webService;
    std::function<std::shared_ptr<SciterConfig>()> sciterConfig;
    // The remote-file requests' container (RemoteFile::getContainer), made with the application object.
    std::shared_ptr<RemoteFile::RemoteFileManager> remoteFiles;
    // The program's meeting controller, made with the controller set (which holds it) when the program parts bring
    // none.
    std::weak_ptr<Meeting::MeetingController> meeting;
    // The lobby the program's meeting wiring made, whose set-up and clean-up the meeting controller asks for
    // through its narrower interface; owned by its meeting controller.
    std::weak_ptr<Meeting::LobbyController> lobby;
    // The home screen the program's screen wiring made, for the meeting's joins, sign-out and start errors; owned by
    // its screen controller.
    std::weak_ptr<Screen::HomeScreenController> homeScreen;
    // The team chat the program's team-chat wiring made, from its making to its clean-up, for the meeting's, the
    // notices' and the attachments' wiring; owned by its controller set.
    std::weak_ptr<Controllers::TeamChatController> teamChat;
    // The badge's view of that team chat, which the attention controller follows; the team-chat wiring's, for the
    // process's life.
    Controllers::ITeamChatUnread* teamChatUnread = nullptr;
    struct Links {
        std::function<boost::signals2::connection(const std::function<void(bool)>&)> connectMeetingStatus;
        std::function<boost::signals2::connection(const std::function<void()>&)> connectLanguageChanged;
        std::function<void()> setupMenu;
        std::function<bool(HWINDOW)> isWindowOnActiveSpace;
        std::function<void(const uint8_t*, unsigned, unsigned, unsigned, const uint8_t*, unsigned, unsigned, unsigned)>
            setBlurPatterns;
    } links;
};

// Every member of the links once, in order, for the checks that walk the struct.
#define CVN_REGISTRY_LINKS_MEMBERS(X) \
    X(connectMeetingStatus)           \
    X(connectLanguageChanged)         \
    X(setupMenu)                      \
    X(isWindowOnActiveSpace)          \
    X(setBlurPatterns)

Registry& registry();

// What the program's entry and the child-process helpers add to the one composition.
struct ProgramParts {
    std::function<void()> quitMessageLoop;
    // The application object's class for this environment; AppLinux when empty.
    std::function<std::unique_ptr<App>(App::Environment)> makeApp;
    // Makes the screen controller with the controller set (the program does).
    bool createScreen = false;
    // The screen controller as the command line, the shortcuts and the start-up reach it; the controller set's when
    // empty (the test helpers set their own).
    std::function<std::shared_ptr<Screen::IScreenController>()> screen;
    // The analytics event service's base address; empty: the controller set has no analytics controller.
    std::string analyticsURL;
    // The web configuration's server (the chat's, the softphone's and the update check's configurations), which the
    // updater asks; empty: the build's own.
    std::string configServer;
    // The application's updater, which the controller set and the connection check share; empty: the program's
    // own over configServer, made on first use and shared while anything holds it.
    std::function<std::shared_ptr<Update::UpdateManager>()> updater;
    // The PEM key that signs client packages, which the program's updater checks them with; empty: the build's.
    std::string updatePublicKey;
    // The folder the program is installed in, whose update script an update hands over to; empty: the running
    // program's.
    std::string installFolder;
    // The meeting controller; empty: the composition's own (Registry::meeting).
    std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting;
    // Whether a hardware OpenGL 3.2 core context is available; default: the driver's answer.
    std::function<bool()> hardwareOpenGL;
    // Lets the pages touch one more folder of the app's (by its kit name), for folders that exist only after the UI
    // kit has started: the attachments folder once the app's paths are laid out. Empty: there is no kit.
    std::function<void(const std::string& name, const std::string& path)> addKitFolder;
};

// The parts the program brings, less what only its entry has (the loop's quit, the kit's folders): the build's
// analytics service and its own screen and meeting controllers. The test children start from these and swap only
// service addresses and test backends.
ProgramParts programParts();

// What one module's wiring reads and fills: the program's parts (their meeting getter already defaults to the
// registry's own controller) and the application object's environment, before the object is made.
struct WiringContext {
    const ProgramParts& parts;
    App::Environment& env;
    // The meeting controller is the composition's own (the parts brought none).
    bool ownMeeting = false;
};

// One module's wiring: wire fills its part of the environment and installs the module's process-wide hooks; reset
// puts those hooks back at the module's defaults (null: the module installs none).
struct ModuleWiring {
    const char* module;
    void (*wire)(WiringContext&);
    void (*reset)();
};

// The modules in the order compose wires them; resetForTesting resets them in the reverse order.
const std::vector<ModuleWiring>& moduleWirings();

// A member of a controller's environment that the program's wiring leaves empty, and the subsystem it waits for.
struct WaitingMember {
    const char* member;
    const char* waitsFor;
};

// The members of the application object's environment that the program's wiring leaves empty.
const std::vector<WaitingMember>& applicationWaiting();

// Builds the application object with its environment and fills the registry with it and the links. Called once
// per process, before runProgram.
App& compose(ProgramParts parts);

// The event loop as the program's entry hands it to uimain: runs the loop and, once it has ended, closes every
// window the UI kit still has, so that the pages let go of what they hold of the controllers (a chat and its timer
// on the team chat's thread) before stop and cleanup end the controllers' threads. Returns 0.
int runProgramLoop(cvn::mainloop::MainLoop& loop);

// What a program's entry calls before any thread exists, so that every thread inherits the mask and only the
// watcher of runProgram sees SIGINT and SIGTERM. The second form is for the entry's .preinit_array, before any
// library starts a thread.
void blockTerminationSignals();
void blockTerminationSignalsAtLoad(int argc, char** argv, char** envp);

// Drives the composed application through its life (configure, start, runProgramLoop, stop, cleanup) while a
// watcher hands each termination signal to onTerminationSignal on the watcher's thread. Main thread only; returns
// uimain's result.
int runProgram(cvn::mainloop::MainLoop& loop, std::function<void(int signal)> onTerminationSignal);

// The home screen of the main window, over the program's account controller and platform services, for the screen
// controller's home-screen slot. The screen controller owns the result.
std::shared_ptr<Screen::IHomeScreen> makeHomeScreen(std::weak_ptr<Screen::ScreenController> screen);

// A screen controller as the wirings hand it to the other modules, for their boxes and confirmations; null for none.
std::shared_ptr<Screen::IScreenController> screenCommands(std::shared_ptr<Screen::ScreenController> screen);

// Installs an application object built elsewhere (unit tests); links not set stay empty.
App& installApp(std::unique_ptr<App> app);

// The account controller that Controllers::getAccount() hands to any thread: the controller set's, which it publishes
// once made, or one a test sets.
void setAccount(std::shared_ptr<Controllers::IAccount> account);

// Clears every piece of process-wide state the application keeps: the composition's meeting controller's clean-up,
// the meeting SDK holder, the remote-file container, the registry (application object, UI host, links), every
// module's hooks (moduleWirings, in reverse), the account controller and the scheduler's tasks, in that order.
void resetForTesting();

}  // namespace Application
