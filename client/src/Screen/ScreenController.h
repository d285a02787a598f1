#pragma once

#include "Meeting/Start/StartResultInfo.h"
#include "Screen/Boxes/ModalBox.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Controllers {
class UIHost;
}
namespace Meeting {
class IMeetingController;
class IPostMeetingPopupController;
}  // namespace Meeting

namespace Screen {

struct SecurityCode {
    bool progress = false;
    bool error = false;
};

struct ContactUnavailable {
    std::string contactName;
    uint64_t chatId[2] = {0, 0};
};

// What the screen controller needs of the home screen controller.
class IHomeScreen {
public:
    virtual ~IHomeScreen() = default;
    virtual void initialize() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void showScreen(bool shown) = 0;
    // Back to the start view.
    virtual void home() = 0;
    virtual bool isSidebarShown() = 0;
    virtual void hostMeeting() = 0;
    virtual void joinMeeting() = 0;
    // The home screen shows its start view.
    virtual bool isStartView() = 0;
    // The error box of a meeting that could not start.
    virtual void showEnterConferenceError(const Meeting::StartResultInfo& info) = 0;
};

// The screen controller's neighbours, reached through accessors; an absent one (empty function or null result)
// means that feature is off: no meeting, signed out, no phone. The composition root fills them.
struct ScreenServices {
    struct MeetingFlags {
        bool inMeeting = false;
        bool joining = false;
        bool lobbyShown = false;
        bool chatCall = false;
        bool rejoining = false;
        // The current meeting's type; 2 is a meeting made from a softphone call.
        int meetingType = 0;
    };
    struct AccountFlags {
        bool loggedIn = false;
        bool loggingIn = false;
        bool presenceEnabled = false;
        int ssoStatus = 0;
    };
    struct PhoneFlags {
        bool phoneEnabled = false;
        bool smsEnabled = false;
        bool currentCall = false;
    };
    using Slot = std::function<void()>;
    using Connect = std::function<boost::signals2::connection(const Slot&)>;

    std::function<Controllers::UIHost*()> host;
    std::function<Meeting::IMeetingController*()> meeting;
    std::function<MeetingFlags()> meetingFlags;
    Connect connectMeeting;
    std::function<AccountFlags()> account;
    Connect connectAccount;
    std::function<PhoneFlags()> phone;
    Connect connectPhone;
    // The phone's incoming call is set or cleared: the pages read it again.
    Connect connectIncomingCall;
    // The current conference's desktop switches; a connection that is not connected when it has no observer.
    Connect connectSpaceChanged;
    // The current conference's audio: its state changes (a connection that is not connected without a conference),
    // and whether the user's voice is connected by computer or bundled phone.
    Connect connectAudio;
    std::function<bool()> voiceConnected;
    // Offers or withdraws the dial pad's shortcut and installs the shortcuts again.
    std::function<void(bool enabled)> setDialpadShortcut;
    std::function<void()> stopPlayRingingSound;
    // The phone screen was entered (true) or left (false).
    std::function<void(bool shown)> showPhoneScreen;
    std::function<std::shared_ptr<IHomeScreen>()> createHomeScreen;
    // The settings view on a panel (1 "general" ... 10 "updates").
    std::function<void(int panel)> showSettingsPanel;
    std::function<void()> closeReportIssue;
    std::function<bool()> isExiting;
    std::function<void(bool stopMeeting, bool restart)> closeApplication;
    // Whether something the desktop shows (the tray) brings a closed main window back; without it, closing the
    // main window at home closes the application, never leaving a process nobody can reach.
    std::function<bool()> mainWindowReopenable;
    std::function<std::string()> version;
    std::function<void(const std::string& url)> openURL;
    // The updater: an update is available (web configuration), start it with its arguments, and its installer's
    // loaded and launch-error signals.
    std::function<bool()> hasUpdate;
    std::function<void(const std::vector<std::string>& arguments)> startUpdate;
    std::function<boost::signals2::connection(const std::function<void(bool)>&)> connectInstallerLoaded;
    Connect connectInstallerLaunchError;
    // Runs fn on the main thread after the delay.
    std::function<void(int delayMs, std::function<void()> fn)> defer;
    // Analytics: app initiation events (action), sent at once.
    std::function<void(const std::string& action)> trackAppInitiation;
    // Analytics of the meeting: in-meeting events (action, label) and meeting/team-chat events (action).
    std::function<void(const std::string& action, const std::string& label)> trackInMeeting;
    std::function<void(const std::string& action)> trackMeetingTeamchat;
    // Analytics: purchase events (action, label).
    std::function<void(const std::string& action, const std::string& label)> trackPurchase;
    // The user's own attendee is a host of the running meeting.
    std::function<bool()> selfIsHost;
    // The account's web address of a path of the service's site.
    std::function<std::string(const std::string& path)> webURL;
    // A conference runs, and the video controller's view mode as a Video::ViewMode number (absent: no controller).
    std::function<bool()> isInConference;
    std::function<std::optional<int>()> videoViewMode;

    // What the pages' screen object reaches beside the controller.
    struct UpdateProgress {
        bool downloading = false;
        double fraction = 0;
        bool launching = false;
    };
    std::function<UpdateProgress()> updateProgress;
    // The count on the application's icon; posted, so it returns at once.
    std::function<void(int count)> setUnreadCounter;
    // The local path of the user's avatar file when it is present; empty otherwise (a download may start).
    std::function<std::string(const std::string& subscriptionId)> avatarPath;
    // Asks the meeting's lobby to close and hides the conference's invitation, when there are such.
    std::function<void()> closeLobbyAndInvite;
};

// Every member once, in order, for the checks that walk the struct.
#define CVN_SCREEN_SERVICES_MEMBERS(X) \
    X(host)                            \
    X(meeting)                         \
    X(meetingFlags)                    \
    X(connectMeeting)                  \
    X(account)                         \
    X(connectAccount)                  \
    X(phone)                           \
    X(connectPhone)                    \
    X(connectIncomingCall)             \
    X(connectSpaceChanged)             \
    X(connectAudio)                    \
    X(voiceConnected)                  \
    X(setDialpadShortcut)              \
    X(stopPlayRingingSound)            \
    X(showPhoneScreen)                 \
    X(createHomeScreen)                \
    X(showSettingsPanel)               \
    X(closeReportIssue)                \
    X(isExiting)                       \
    X(closeApplication)                \
    X(version)                         \
    X(openURL)                         \
    X(hasUpdate)                       \
    X(startUpdate)                     \
    X(connectInstallerLoaded)          \
    X(connectInstallerLaunchError)     \
    X(defer)                           \
    X(trackAppInitiation)              \
    X(trackInMeeting)                  \
    X(trackMeetingTeamchat)            \
    X(trackPurchase)                   \
    X(selfIsHost)                      \
    X(webURL)                          \
    X(isInConference)                  \
    X(videoViewMode)                   \
    X(updateProgress)                  \
    X(setUnreadCounter)                \
    X(avatarPath)                      \
    X(closeLobbyAndInvite)             \
    X(mainWindowReopenable)

// Which screen the main window shows, the one modal box over it, the secondary windows' flags and whether the
// client is busy. Created shared; main thread only.
class ScreenController : public Controllers::WithStateChangedSignal,
                         public std::enable_shared_from_this<ScreenController> {
public:
    enum ScreenId : int32_t {
        home = 0,
        contacts = 1,
        meeting = 2,
        phone = 3,
        messages = 4,
        security_code = 5,
        update = 6,
        progress = 7,
        contact_unavailable = 8,
    };
    enum BannerId : int32_t { no_banner = 0, incoming_call = 1, active_call = 2, update_available = 3 };

    struct State {
        ScreenId currentScreen = home;
        ScreenId previousScreen = home;
        bool mainWindowShown = false;
        bool si2sWindowShown = false;
        bool reportIssueWindowShown = false;
        bool frontendModalShown = false;
        bool dialpadWindowShown = false;
        bool settingsShown = false;
        bool loggedIn = false;
        bool sidebarShown = true;
        bool incomingCallShown = false;
        bool incomingCallWindowShown = false;
        bool phoneIncomingCall = false;
        bool chatIncomingCall = false;
        bool updateBannerClosed = false;
        bool inMeeting = false;
        bool proxyWindowShown = false;
        std::optional<ModalBox> modalBox;
        std::optional<SecurityCode> securityCode;
        std::optional<ContactUnavailable> contactUnavailable;
    };

    explicit ScreenController(ScreenServices services);
    ~ScreenController();

    void initialize();
    void start();
    void stop();

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    const ScreenServices& services() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_services;
    }
    std::shared_ptr<IHomeScreen> getHomeScreenController() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_home;
    }
    // The post-meeting popups of the last ended meeting; empty until their controller first hands itself over.
    std::shared_ptr<Meeting::IPostMeetingPopupController> getPostMeetingPopup() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_postMeetingPopup;
    }
    void setPostMeetingPopup(std::shared_ptr<Meeting::IPostMeetingPopupController> popups) {
        CVN_DCHECK_MAIN_THREAD();
        m_postMeetingPopup = std::move(popups);
    }

    void goToScreen(ScreenId id);
    void updateScreen(ScreenId id);
    void hostMeeting();
    void joinMeeting();
    void setSidebarShown(bool announce);
    void showSecurityCode(const SecurityCode& code);
    void hideSecurityCode();
    void showContactUnavailable(const ContactUnavailable& contact);

    void showMainWindow(bool show);
    void handleAppOpeningFromTray();
    bool closeMainWindowRequest();
    void notifyMainWindowClosed();
    void notifyMainWindowActivate(int reason);
    void setWindowOnMonitor(int monitor) {
        CVN_DCHECK_MAIN_THREAD();
        m_windowOnMonitor = monitor;
    }
    int getWindowOnMonitor() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_windowOnMonitor;
    }

    void showReportIssueWindow(bool show);
    void notifyReportIssueWindowClosed();
    void showDialpadWindow(bool show);
    void toggleDialpadShown();
    void closeDialpadWindow();
    // The conference's audio changed: the dial pad and its shortcut are offered only while the voice is connected.
    void onAudioChange();
    void notifyDialpadWindowClosed();
    void showIncomingCall(bool shown, bool inWindow);
    bool showPhoneIncomingCall(bool shown, bool inWindow);
    bool showChatIncomingCall(bool shown, bool inWindow);
    void closeIncomingCall();
    void notifyIncomingCallWindowClosed();
    void showSi2sWindow(bool shown);

    void showSettings(int panel);
    void closeSettings();
    // Analytics of the settings opened during a conference; source names where the user opened them.
    void trackShowSettings(const std::string& source);

    bool isBusy(bool fromSecondInstance);

    // Modal boxes.
    void showModalBox(ModalBox box);
    void cancelModal(bool announce);
    void modalBoxResponse(const std::string& answer, bool announce);
    bool hasModalShown(ModalBox::BoxType type) const;
    void closeUpperModalWindows();
    void setFrontendModalState(bool shown) {
        CVN_DCHECK_MAIN_THREAD();
        m_state.frontendModalShown = shown;
    }
    void confirm(const std::string& message, ModalBox::Callback callback);
    void confirmWithTitle(const std::string& message, const std::string& title, ModalBox::Callback callback);
    void showAbout();
    void showAlert(const Update::Config::Alert& alert);
    // A meeting could not start: the update screen when an update is required, else home with the configuration's
    // alert or the home screen's error box.
    void showEnterConferenceError(const Meeting::StartResultInfo& info);
    // The upgrade offer of the free audio-only plan; its "ok" takes a host to the upgrade page.
    void showFreeAudioPlanUpgradePopup();
    void notAvailable(const std::string& name);

    // Updates.
    void confirmUpdate(const std::vector<std::string>& arguments);
    void onUpdatingScreenChanged(bool entering);
    void onInstallerLoaded(bool loaded);
    void onInstallerLaunchError();
    BannerId getCurrentBanner();
    void closeUpdateBanner();

    // Build settings of the about box.
    static std::string displayName;
    static std::string supportURL;

private:
    void announce() { notifyStateChanged(true); }
    bool sidebarRule(ScreenId id) const;
    void onMeetingStateChanged();
    void onAccountChange();
    void onPhoneChange();
    void onIncomingCallChange();
    void onSpaceChanged();
    void onNotAvailableModalBox(const std::string& answer);
    Controllers::UIHost* host() const { return m_services.host ? m_services.host() : nullptr; }
    Meeting::IMeetingController* meetingController() const {
        return m_services.meeting ? m_services.meeting() : nullptr;
    }
    int meetingState() const;
    ScreenServices::AccountFlags accountFlags() const;

    ScreenServices m_services;
    boost::signals2::connection m_meetingConnection;
    boost::signals2::connection m_accountConnection;
    boost::signals2::connection m_phoneConnection;
    boost::signals2::connection m_incomingCallConnection;
    boost::signals2::scoped_connection m_spacesConnection;
    boost::signals2::scoped_connection m_audioConnection;
    std::vector<boost::signals2::scoped_connection> m_updateConnections;
    State m_state;
    std::shared_ptr<IHomeScreen> m_home;
    std::shared_ptr<Meeting::IPostMeetingPopupController> m_postMeetingPopup;
    int m_windowOnMonitor = 0;
};

// The application's screen controller, held by the controller set; empty outside its life. Defined by the
// composition root.
std::shared_ptr<ScreenController> getScreen();

}  // namespace Screen
