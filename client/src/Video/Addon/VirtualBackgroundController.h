#pragma once

#include "Utils/Signals/Signal.h"

#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Video {

class IVideoAddonController;

// The update manager's installer of the video effects add-on, as the virtual backgrounds drive it. Its load,
// progress and start-failure signals come on the main thread; its complete signal may come on another.
class IAddonInstaller {
public:
    virtual ~IAddonInstaller() = default;
    virtual bool isInstalled() = 0;
    // A download runs.
    virtual bool isLoading() = 0;
    // The downloaded installer runs.
    virtual bool isLaunching() = 0;
    // Stops a running installation and removes its partial download.
    virtual void cancel() = 0;
    // Starts downloading and installing the add-on; with force it does not ask whether an update is needed.
    virtual bool updateAddon(bool force) = 0;

    Util::Signal<void(bool)> load;
    Util::Signal<void(bool)> complete;
    Util::Signal<void(uint64_t, uint64_t)> loadProgress;
    Util::Signal<void()> startFailure;
};

struct VirtualBackgroundServices {
    // Empty without an update manager.
    std::shared_ptr<IAddonInstaller> installer;
    std::shared_ptr<IVideoAddonController> addon;
    // The "virtual_backgrounds" folder; built-in images lie in its "default" subfolder.
    std::string folder;
    // The preference "video.effect.id".
    std::function<std::string()> readChoice;
    std::function<void(const std::string&)> storeChoice;
    std::function<std::string(const std::string&)> translate;
    // The settings window is shown; the camera captures.
    std::function<bool()> settingsShown;
    std::function<bool()> captureStarted;
    // Runs work on the main thread; reports of other threads hop through it.
    std::function<void(std::function<void()>)> toMainThread;
    // The account's signed-in and subscription signals (main thread); not owned, they outlive the controller.
    Util::Signal<void(bool)>* logInChanged = nullptr;
    Util::Signal<void()>* subscriptionChanged = nullptr;
    // Connects the streams controller's reports (main thread) of a stream's first frame, of its stop and of its
    // black-screen changes to the handlers given; the connections last as long as the holder returned, which is
    // null while there is no streams controller.
    std::function<std::shared_ptr<void>(std::function<void(uint32_t)> firstFrame, std::function<void(uint32_t)> stopped,
                                        std::function<void(uint32_t, bool)> blackScreen)>
        connectStreams;
    // The meeting's video notification listeners, which hold the controller from start to stop.
    std::function<void(rz::VideoNotificationsNullDelegate*)> addVideoListener;
    std::function<void(rz::VideoNotificationsNullDelegate*)> removeVideoListener;
};
// Every member of the services once, in order, for the checks that walk the struct.
#define CVN_VIRTUAL_BACKGROUND_SERVICES_MEMBERS(X) \
    X(installer)                                   \
    X(addon)                                       \
    X(folder)                                      \
    X(readChoice)                                  \
    X(storeChoice)                                 \
    X(translate)                                   \
    X(settingsShown)                               \
    X(captureStarted)                              \
    X(toMainThread)                                \
    X(logInChanged)                                \
    X(subscriptionChanged)                         \
    X(connectStreams)                              \
    X(addVideoListener)                            \
    X(removeVideoListener)

// The background choice of the camera picture: the built-in and the user's own images (at most five shown), the
// chosen effect and its preference, and the installation of the effects add-on. Main thread only; lives in a
// shared pointer. It listens to the meeting's video notifications from start to stop without acting on any.
class VirtualBackgroundController : public rz::VideoNotificationsNullDelegate,
                                    public std::enable_shared_from_this<VirtualBackgroundController> {
public:
    struct Tile {
        bool isCustom = false;
        std::string effect;
        std::string img_url;
    };
    struct State {
        bool ready = false;
        std::vector<Tile> tiles;
        std::string selected = "none";
        bool disabled = true;
        bool visible = true;
        bool ui_started = false;
        int32_t install_progress = 0;
        int32_t error = 0;
        bool disabled_custom = false;
        bool not_supported = false;
    };

    static constexpr size_t kCustomLimit = 5;
    static constexpr uint32_t kSelfView = 256;

    explicit VirtualBackgroundController(VirtualBackgroundServices services);
    ~VirtualBackgroundController() override;

    void initialize();
    void start();
    void stop();

    void UISelectVirtualBackground(const std::string& id);
    void UIAddCustomVirtualBackground(const std::string& path);
    void UIRemoveCustomVirtualBackground(const std::string& id);
    void UIUpdateVirtualBackground();
    void UIUpdateVirtualBackgroundState();
    void UIUseVirtualBackground();
    void UICancelInstall();
    void UIReinstallAddon();
    void clearErrors();

    // The self-view stream's reports.
    void onFirstFrame(uint32_t streamId);
    void onStreamStopped(uint32_t streamId);
    void onBlackScreenChanged(uint32_t streamId, bool black);

    const State& getState() const;
    const std::string& errorMessage() const;
    // Fired on every notify ("virtual-background-change" for the pages).
    Util::Signal<void()> stateChanged;

private:
    void notify();
    void selectVirtualBackground(const std::string& id);
    bool applyEffect(const std::string& id);
    void installAddon();
    void updateVirtualBackgroundList();
    void refreshAvailability();
    size_t customTiles() const;
    void fail(int32_t code, const std::string& message);
    void onAddonInstallerLoadSignal(bool ok);
    void onAddonInstallerCompleteSignal(bool ok);
    void onAddonInstallerLoadProgressSignal(uint64_t loaded, uint64_t total);
    void onAddonError(int value);
    // The self-view reports of the streams controller, once there is one.
    void connectStreamReports();
    // Runs fn on the main thread while the controller lives.
    void onMain(std::function<void(VirtualBackgroundController&)> fn);

    const VirtualBackgroundServices m_services;
    State m_state;
    bool m_previewActive = false;
    // Holds the connections to the streams controller's reports.
    std::shared_ptr<void> m_streamReports;
    bool m_cancelRequested = false;
    // Among the video notification listeners.
    bool m_listening = false;
    std::string m_errorMessage;
    // Disconnected when the controller goes.
    struct Connections;
    std::unique_ptr<Connections> m_connections;
};

// The application's background choice, or null outside the controller set's life.
std::shared_ptr<VirtualBackgroundController> getVirtualBackgroundController();

}  // namespace Video
