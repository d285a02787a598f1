#pragma once

#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/IScreenSharingParts.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SILConfig;

namespace async {
class cancellablePeriodicTask;
}
namespace rz::capture {
class ScreenCapture;
}

namespace Meeting {

// The title the client gives its main window by default: the one window of our own process the share list offers.
inline constexpr const char* kMainWindowLabel = "QA PlenaroTeam";

// What the share selection asks of the screen-sharing controller that owns it. Main thread only.
class Si2sOwner {
public:
    virtual bool isPresenting() const = 0;
    // The share button is offered (`visible`) or a promotion to presenter is pending.
    virtual bool mayStartPresenting() const = 0;
    virtual void showPreviewWindow(bool show) = 0;
    virtual void showSi2sWindow(bool show) = 0;
    virtual void cancelPresenting() = 0;
    virtual void stopPresenting() = 0;
    // Mode 1 a screen, 2 the whiteboard.
    virtual void startPresenting(int mode, bool shareSound) = 0;
    virtual void pausePresenting() = 0;
    virtual void resumePresenting() = 0;
    // Tells the director controller, when there is one, which monitor is shared.
    virtual void selectDirectorScreen(int /*index*/) {}

protected:
    ~Si2sOwner() = default;
};

// The sound-sharing side the share selection waits on before it starts. Main thread only.
class Si2sSoundSharing {
public:
    virtual bool supported() const = 0;
    virtual bool installationInProgress() const = 0;
    virtual bool isInstalled() const = 0;
    virtual void install() = 0;
    // The device's installation state: 0 installing, 1 installed, 2 failed, 3 cancelled.
    virtual boost::signals2::connection connectDeviceState(std::function<void(int)> slot) = 0;

protected:
    ~Si2sSoundSharing() = default;
};

// Every member of Si2sController::Services once, in order, for the checks that walk the struct.
#define CVN_SI2S_SERVICES_MEMBERS(X) \
    X(capture)                       \
    X(previewConfig)                 \
    X(isLoggedIn)                    \
    X(trackInMeeting)                \
    X(applyCaptureMethod)            \
    X(loadAutoShare)                 \
    X(saveAutoShare)                 \
    X(enableDesktopSharing)          \
    X(soundSharing)                  \
    X(mainWindowLabel)               \
    X(meetingEvents)

// The share-selection view: what the local user can share (each monitor with its windows, the whiteboard, the
// broadcaster, the application chooser), the selection in it, and the step to presenting. Keeps the capture
// module's preview configurations and, on a start, its main configuration in step with the selection; refreshes
// the list every 4000 ms while open ("meeting-screensharing-si2s-change"). Main thread only.
class Si2sController final : public std::enable_shared_from_this<Si2sController>,
                             public ISi2sController,
                             private rz::ScreenSharingNotificationsNullDelegate,
                             public Controllers::WithStateChangedSignal {
public:
    // What the controller reaches beyond its owner; an empty entry is a collaborator this build lacks.
    struct Services {
        // The SDK's capture module (RURevodore's); without it nothing is listed.
        std::function<boost::shared_ptr<rz::capture::ScreenCapture>()> capture;
        // The preview configuration of a monitor (the application's, shared with the preview streams). Without
        // it the controller keeps its own, one per monitor.
        std::function<SILConfig*(int monitor)> previewConfig;
        std::function<bool()> isLoggedIn;
        std::function<void(const std::string& event, const std::string& label, const std::string& value)>
            trackInMeeting;
        // Hands the preference "capture_method" to the application.
        std::function<void()> applyCaptureMethod;
        // The preference "autoshare".
        std::function<bool()> loadAutoShare;
        std::function<void(bool)> saveAutoShare;
        // The SDK session's screen-sharing feature: sharing the desktop is allowed.
        std::function<void()> enableDesktopSharing;
        std::function<Si2sSoundSharing*()> soundSharing;
        // The title of the client's main window; kMainWindowLabel without it.
        std::function<std::string()> mainWindowLabel;
        // The SDK's notifications: pausing and resuming the current screen sharing.
        std::function<MeetingEvents&()> meetingEvents;
    };

    static constexpr uint32_t kRefreshPeriodMs = 4000;
    static constexpr uint32_t kDesktopItemId = 0xFFFFFFFF;

    // The owner outlives the controller.
    Si2sController(Si2sOwner* owner, Services services);
    ~Si2sController() override;

    void startup() override;
    void shutdown() override;

    void show(State::Mode mode, const std::string& remoteName) override;
    // Does not notify: the pages learn of it from the window closing.
    void close() override;

    State getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    const IShareObject* getShareObject(const ShareOption& option) const override;

    void selectOption(const ShareOption& option, bool b) override;
    void selectShareObject(const ShareOption& object, bool b) override;
    void selectShareObjectItem(const ShareOption& object, uint32_t itemId, bool b) override;
    void openView(State::View view) override;
    void action(Action a) override;

    void setSoundSharingEnabled(bool b) override;
    void setAutoSharingEnabled(bool b) override;
    void setInitialSoundSharingDisabled() override;

    // The list as it is now, for the page object and tests.
    const std::vector<std::unique_ptr<IShareObject>>& shareObjects() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_shareObjects;
    }
    bool refreshing() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_updateTask != nullptr;
    }

private:
    void screenSharingPaused() override;
    void screenSharingUnpaused() override;
    void startUpdateTask(bool start);
    void updateShareObjects();
    void applySILConfig(bool main, int index);
    void applyShareObjects(bool main, bool fromSelection);
    // False while it waits for the sound device's installation, which starts it again when it ends.
    bool startPresenting();
    bool checkSoundSharingInstalled();
    void onSoundSharingDeviceStateChanged(int state);
    // The first selected share object's id when it is a monitor, otherwise -1.
    int selectedMonitorIndex() const;
    SILConfig* previewConfig(int monitor);
    bool isOpen() const { return m_state.mode != State::Mode::None; }

    Si2sOwner* m_owner;
    Services m_services;
    State m_state;
    boost::shared_ptr<rz::capture::ScreenCapture> m_capture;
    std::vector<std::unique_ptr<IShareObject>> m_shareObjects;
    std::shared_ptr<async::cancellablePeriodicTask> m_updateTask;
    boost::signals2::scoped_connection m_soundDeviceConnection;
    std::map<int, SILConfig*> m_ownPreviewConfigs;  // one reference each
    bool m_savedSoundSharing = false;
    bool m_savedAutoSharing = true;
    bool m_mainConfigApplied = false;
    bool m_syncFromMainConfig = true;
    bool m_installOffered = false;
    bool m_listening = false;
};

}  // namespace Meeting
