#pragma once

#include "Meeting/Director/DirectorController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/IScreenSharingParts.h"
#include "Meeting/ScreenSharing/Si2sController.h"
#include "Meeting/ScreenSharing/SoundSharingController.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {
struct Subscription;
}
namespace rz::meeting {
class MeetingScreenSharingFeature;
}

namespace Meeting {

class ILobbyController;
class MeetingEvents;
namespace Attendee {
class AttendeeManager;
}

// What the screen-sharing controller reaches outside itself. An empty function is a part that is not there: its
// question answers no (or nothing) and its action does nothing.
struct ScreenSharingServices {
    // The active session's screen-sharing feature; null without an active session.
    std::function<rz::meeting::MeetingScreenSharingFeature*()> feature;
    // The conference's sharing-policy attribute as a number; empty without an active session.
    std::function<std::optional<uint32_t>()> policyAttribute;
    // Sets a conference attribute by its wire name.
    std::function<void(const std::string& name, const std::string& value)> setAttribute;
    std::function<std::shared_ptr<ILobbyController>()> lobby;
    // Asks for the screen-recording permission, explaining it when missing; true when granted.
    std::function<bool()> screenRecordingPermitted;
    std::function<void()> showFreeAudioPlanUpgradePopup;
    // A yes/no box; the answer is "yes" for the affirmative.
    std::function<void(const std::string& text, const std::string& title,
                       std::function<void(const std::string& answer)> answer)>
        showYesNoBox;
    // Closes the modal box shown.
    std::function<void()> cancelModal;
    std::function<std::string(const std::string&)> translate;
    // The user's preferences of screen sharing: the preview window, and the capture method.
    std::function<bool()> showPreview;
    std::function<void(bool)> setShowPreview;
    std::function<std::string()> captureMethod;
    std::function<void(const std::string&)> setScreenCaptureMethod;
    // The main capture configuration: the selected monitor (-1 none), and whether our own windows are selected.
    std::function<int32_t()> selectedMonitor;
    std::function<bool()> ourAppSelected;
    // The titles of the machine's monitors, in the screen-capture list's order.
    std::function<std::vector<std::string>()> monitorTitles;
    // Calls changed on the main thread whenever the monitors change, for as long as the returned watch is held;
    // null when nothing can be watched.
    std::function<std::shared_ptr<void>(std::function<void()> changed)> watchMonitors;
    // Opens or closes the share-selection window.
    std::function<void(bool)> showSi2sWindow;
    // The sub-controllers, made once by the constructor; empty or null: one that does nothing.
    std::function<std::shared_ptr<ISi2sController>(ScreenSharingController*)> makeSi2s;
    std::function<std::shared_ptr<IWhiteboardController>(ScreenSharingController*)> makeWhiteboard;
    std::function<std::shared_ptr<IShareWindowsController>()> makeShareWindows;
    std::function<std::shared_ptr<SoundSharingController>()> makeSoundSharing;
    std::function<std::shared_ptr<Director::DirectorController>()> makeDirector;
    // Null: the process's adaptors.
    MeetingEvents* events = nullptr;
};

// The meeting's screen sharing: who may share, what the user presents or watches, pause, the presenter's role handed
// on or taken back, the preview window and the conference's policy ("meeting-screensharing-change",
// "preview-window-change"). Always held by a shared pointer. Main thread only; the SDK's notifications arrive there.
class ScreenSharingController final : public std::enable_shared_from_this<ScreenSharingController>,
                                      public IScreenSharingController,
                                      public Controllers::WithStateChangedSignal,
                                      public Si2sOwner,
                                      public ShareWindowsOwner,
                                      private rz::ScreenSharingNotificationsNullDelegate,
                                      private rz::SessionNotificationsNullDelegate {
public:
    using Mode = State::Mode;

    explicit ScreenSharingController(ScreenSharingServices services = {});
    ~ScreenSharingController() override;
    ScreenSharingController(const ScreenSharingController&) = delete;
    ScreenSharingController& operator=(const ScreenSharingController&) = delete;

    // A non-zero presenter (and painter) is a stream already running; both go to the whiteboard unchanged.
    void startup(std::shared_ptr<web::Subscription> subscription, std::shared_ptr<Attendee::AttendeeManager> attendees,
                 rz::types::SessionId presenter, uint32_t painter);
    void shutdown();
    // Between startup and shutdown.
    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }

    std::shared_ptr<ISi2sController> getSi2sController() override;
    std::shared_ptr<IWhiteboardController> getWhiteboardController() override;
    std::shared_ptr<ISoundSharingController> getSoundSharingController() override;
    std::shared_ptr<IShareWindowsController> getShareWindowsController() override;
    std::shared_ptr<Director::DirectorController> getDirectorController() override;

    State getState() const override;
    // Whether a proposal to present has opened the share selection.
    bool isPromotionPending() const;

    // The pages' commands.
    void showSi2s() override;
    void stopPresenting() override;
    void pausePresenting() override;
    void resumePresenting() override;
    void stopRemotePresenting() override;
    void setSSPolicy(const std::string& policy) override;
    void enablePreview(bool enabled) override;

    // The share selection's.
    bool isPresenting() const override;
    // Mode 1 (a screen) or 2 (the whiteboard).
    void startPresenting(Mode mode, bool withSound);
    void cancelPresenting() override;
    void showPreviewWindow(bool show) override;

    // The attendee actions'.
    void promotePresenter(rz::types::SessionId id, bool takeControl);
    void cancelPromotePresenter();
    void requestControl(rz::types::SessionId id);
    void promoteControl(rz::types::SessionId id);
    void stopControl(rz::types::SessionId id);
    rz::types::SessionId getDirector() const;
    rz::types::SessionId getPresenter(int32_t room) const;
    // A host; anyone under "all"; the account's team under "team".
    bool isSSAllowed() const;
    // The monitor presented, while a screen is; -1 otherwise.
    int32_t getSharedMonitorIndex() const;
    bool getSelfShared() const override;
    boost::signals2::connection connectSelfShared(std::function<void(bool)> slot) override;

    // Raised with the mode whenever this controller sets it.
    boost::signals2::signal<void(Mode)> modeChanged;
    boost::signals2::signal<void(bool)> selfSharedChanged;

private:
    // The share selection's, beyond the commands above.
    bool mayStartPresenting() const override;
    void showSi2sWindow(bool show) override;
    void startPresenting(int mode, bool shareSound) override;

    // The SDK's screen-sharing notifications.
    void screenSharingStarted() override;
    void screenSharingStopped() override;
    void screenSharingPaused() override;
    void screenSharingUnpaused() override;
    void screenSharingPromotionAcceptanceTimeout() override;
    void screenSharingPromotionCanceled(const rz::types::SessionId& id) override;
    void screenSharingPromotionStopped(const rz::types::SessionId& id) override;
    void screenSharingPromotedAsPresenter(const rz::types::ProposalParams& params) override;
    void screenSharingPresentingStarted() override;
    void screenSharingPresentingStartFailed(unsigned int code) override;
    void screenSharingPresentingStopped() override;
    void screenSharingPresentingStopFailed(unsigned int code) override;
    void screenSharingWhiteboardModeChanged() override;
    void screenSharingRevoked(const rz::types::SessionId& id) override;
    // The session's.
    void sessionAttributeChanged(const rz::meeting::Attribute& attribute) override;
    // The monitors' watch's.
    void onMonitorsChanged();

    rz::meeting::MeetingScreenSharingFeature* feature() const;
    MeetingEvents& events() const;
    std::string tr(const std::string& text) const;
    void setMode(Mode mode);
    void updateSSPolicy();
    // Each returns whether its fields changed; the state event goes only when `notify` is set.
    bool stateApplyVisible(bool notify);
    bool stateApplyDisabled(bool notify);
    void notify();
    void previewEvent();
    void setPreviewShown(bool shown);
    void updateWindows();
    void cancelDialog();
    void showYesNo(const std::string& text, const std::string& title, std::function<void(const std::string&)> answer);
    void onAttendeeChanged(rz::types::SessionId id, int reason);
    void openProposal(Si2sMode mode, const std::string& remoteName);

    ScreenSharingServices m_services;
    State m_state;
    bool m_promotionPending = false;
    Mode m_requestedMode = Mode::None;
    bool m_requestPending = false;
    bool m_dialogShown = false;
    bool m_selfShared = false;
    bool m_listening = false;
    bool m_started = false;
    // The titles of the monitors, in the capture list's order.
    std::vector<std::string> m_monitors;
    std::string m_sharedMonitorTitle;
    std::shared_ptr<web::Subscription> m_subscription;
    std::shared_ptr<Attendee::AttendeeManager> m_attendees;
    // Held between startup and shutdown.
    std::shared_ptr<void> m_monitorWatch;
    std::shared_ptr<ISi2sController> m_si2s;
    std::shared_ptr<IWhiteboardController> m_whiteboard;
    std::shared_ptr<IShareWindowsController> m_shareWindows;
    std::shared_ptr<SoundSharingController> m_soundSharing;
    std::shared_ptr<Director::DirectorController> m_director;
    boost::signals2::scoped_connection m_attendeeConnection;
    boost::signals2::scoped_connection m_lobbyConnection;
};

// The current conference's controller; null outside a conference.
std::shared_ptr<ScreenSharingController> getScreenSharingController();

}  // namespace Meeting
