#pragma once

#include "Platform/Platform.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ConnectionManager;
class TargetConfigurationNative;
namespace cvn::appkit {
class UserDefaults;
}
namespace cvn::secrets {
class SecretStore;
}

// What the platform object reaches of the system. The program's comes from PlatformLinux::systemBackend(); tests
// build their own.
struct Platform::Backend {
    struct HostAnswer {
        int family = 0;  // AF_INET or AF_INET6
        std::string address;
    };

    // Not owned; outlives the platform object.
    TargetConfigurationNative* target = nullptr;
    std::unique_ptr<cvn::appkit::UserDefaults> defaults;
    std::function<std::unique_ptr<cvn::secrets::SecretStore>()> openSecrets;
    std::function<bool(const std::string& uri, std::string* reason)> openURI;
    std::function<std::string(const std::filesystem::path&)> fileURI;
    std::function<bool(const std::string& text)> setClipboardText;
    std::function<std::vector<std::string>()> languageNames;
    // The resolver's answers for a TCP stream of any family, in its order; empty when resolution failed.
    std::function<std::vector<HostAnswer>(const std::string& host)> resolve;
    // Not owned; outlives the platform object.
    ConnectionManager* connections = nullptr;
    // The preferences' screen-sharing capture method; empty without preferences.
    std::function<std::string()> captureMethod;
    // Hands a window number to the SDK's screen capture as always captured; empty without the SDK.
    std::function<void(uint32_t windowNumber)> addForceCaptureWindow;
    // The level and the click-through of the window that holds a view (a null view, or one outside a window, does
    // nothing); left empty, the platform object acts on the window stand-in.
    std::function<void(void* view, int level)> setViewLevel;
    std::function<void(void* view, bool on)> setViewClickThrough;
    std::function<void(void* view, bool on)> setViewCaptureHidden;
    std::function<bool(void* view)> viewHasWindow;
    // The native handle of the application window open under an id of the window registry, null when none is;
    // empty outside the controller set's life.
    std::function<void*(const std::string& windowId)> windowHandle;
    // What the stacking of the share windows depends on; empty reads as all false.
    struct ShareWindowsState {
        // The meeting's video is in its compact view.
        bool compactVideo = false;
        // This client shares its screen with its own windows in the image.
        bool selfShared = false;
        // A whiteboard drawing tool is selected.
        bool drawingTool = false;
    };
    std::function<ShareWindowsState()> shareWindowsState;
    // The service address whose proxy the application uses.
    std::string proxyProbeURL;
    std::filesystem::path osRelease = "/etc/os-release";
    // Opens the log file (the interim start, until the logging system takes over).
    std::function<void()> startLogFile;
    // Starts the crash handler program; absent in tests that do not crash.
    std::function<void()> startCrashHandler;
    // The installation identifier of the live preferences; empty when there are none.
    std::function<std::string()> installationId;
    std::function<bool()> isApplicationActive;
    std::function<void()> quitMessageLoop;
    // Starts the program anew, to take over once this instance has gone; empty does nothing.
    std::function<void()> relaunch;
    // Fills the menu bar again (the interface language changed).
    std::function<void()> setupMenu;
};

class PlatformLinux final : public Platform {
public:
    explicit PlatformLinux(std::unique_ptr<Backend> backend);
    ~PlatformLinux() override;

    // The process's platform object over the system backend; platform() returns it.
    static PlatformLinux& instance();
    // The build's dictionary, $XDG_CONFIG_HOME/<identifier>/defaults.json, the Secret Service, GIO, GTK, the system
    // resolver and the process's connection manager.
    static std::unique_ptr<Backend> systemBackend();

    cvn::appkit::UserDefaults& userDefaults();
    // The user's secret store, opened on first use.
    cvn::secrets::SecretStore& secretStore();
    // The composition root sets the function that ends the program's main loop.
    void setQuitMessageLoop(std::function<void()> quit);
    // The composition root sets the function that fills the menu bar again.
    void setSetupMenu(std::function<void()> setup);
    // The composition root sets how the window registry's windows are found and what the share windows' levels
    // depend on.
    void setShareWindows(std::function<void*(const std::string& windowId)> windowHandle,
                         std::function<Backend::ShareWindowsState()> state);
    // The system backend, for a test that swaps one far end (a program start, a crash handler) for a recorder.
    Backend& backendForTesting() { return backend(); }

    // The tray that shows the unread count and the attention requests; empty functions show nothing. Main thread.
    struct TrayLink {
        std::function<bool(int count)> setUnreadCounter;
        std::function<void(int mode)> requestAttention;
    };
    void setTray(TrayLink link);
    // Any thread: the count reaches the tray on the main thread. True unless there is no tray.
    bool setUnreadCounter(int count) override;
    // Main thread: 0 withdraws a request, 1 and 2 ask for attention.
    void requestAttention(WRA_MODE mode) override;

private:
    std::unique_ptr<cvn::secrets::SecretStore> m_secrets;
    // Read on the main thread only.
    TrayLink m_tray;
    std::atomic<bool> m_hasTray{false};
};

// "major.minor.build" from a version text: missing parts are 0, extra parts ignored; 0.0.0 when a part is not a
// number.
Utils::Version parseVersionText(const std::string& text);
// VERSION_ID of an os-release file as a version; 0.0.0 when the file or the key is missing.
Utils::Version systemVersionFrom(const std::filesystem::path& osRelease);
// The two-letter (or three-letter) language of the first locale name that names one; "en" for the C locale.
std::string languageFromNames(const std::vector<std::string>& names);
