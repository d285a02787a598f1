#pragma once

#include "Meeting/Calls/PhoneNumbers.h"
#include "Meeting/Dialout/IDialoutController.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "Video/Devices/VideoCapture.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"

#include <boost/optional.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace web {
struct Number;
struct Subscription;
}  // namespace web

namespace Controllers {
class IAdhocController;
}

namespace Video {
class VideoController;
class VideoDevicesController;
}  // namespace Video

namespace Meeting {

class IAudioController;
class IMeetingController;
class MeetingEvents;
class IVideoCallController;

namespace Attendee {
class IAttendeeManager;
}

// The lobby: where a joiner chooses computer audio, the telephone or no audio, previews the camera and waits for the
// host's admission before being handed into the meeting. Made once by the meeting controller and bound to one
// meeting at a time by initialize and cleanup. Main thread only; owned by a shared pointer.
class LobbyController : public Video::VideoCapture,
                        public std::enable_shared_from_this<LobbyController>,
                        public Controllers::WithStateChangedSignal,
                        private rz::SessionNotificationsNullDelegate,
                        public ILobbyController {
public:
    struct State {
        enum class PanelId : int32_t {
            ChooseAudioOption = 1,
            Waiting = 2,
            AudioDevices = 3,
            DialIn = 4,
            ChooseVideoOptions = 5,
            DialOut = 6,
        };

        PanelId panelId = PanelId::ChooseAudioOption;
        bool shown = false;
        bool inMeeting = false;
        bool withDialOut = false;
        bool adhocMeeting = false;
        std::string audioOption;
        std::string accessCode;
        bool accessCodeShown = false;
        std::string sessionPin;
        bool sessionPinShown = false;
        std::string syncPin;
        std::optional<std::string> phoneCallFrom;
        bool noAudioInProgress = false;
        bool voipInProgress = false;
        bool viewerReady = false;
        uint32_t dialNumberId = 0;
        PhoneNumbers::Info phoneNumbersInfo;
        Video::VideoCapture::Errors videoErrors;
        std::string name;

        // The pages' record, keys in their fixed order, the page as its text (undefined outside the known pages).
        sciter::value toScript() const;
    };

    // The page's script text; null for a value outside the known pages.
    static const char* toString(State::PanelId panel);

    // Where the controller finds its collaborators. An empty function, or one that answers nothing, is a
    // collaborator that is not there.
    struct Env {
        std::function<std::shared_ptr<IMeetingController>()> meetingController;
        // The current conference's audio controller.
        std::function<std::shared_ptr<IAudioController>()> audioController;
        std::function<std::shared_ptr<Video::VideoController>()> videoController;
        std::function<std::shared_ptr<IVideoCallController>()> videoCallController;
        std::function<std::shared_ptr<Video::VideoDevicesController>()> videoDevices;
        // The meeting controller's dial-out controller, and the number it calls the user's telephone from.
        std::function<std::shared_ptr<IDialoutController>()> dialout;
        std::function<boost::optional<web::Number>()> dialoutCallFrom;
        std::function<std::shared_ptr<Controllers::IAdhocController>()> adhoc;
        std::function<std::shared_ptr<Attendee::IAttendeeManager>()> attendeeManager;
        // The "audio_option" preference of the "audio_method" group.
        std::function<std::string()> audioOption;
        std::function<void(const std::string&)> setAudioOption;
        std::function<void(const std::string&)> copyToClipboard;
        // Opens the settings window on the given panel.
        std::function<void(int)> showSettings;
        std::function<void(const std::string& action, const std::string& label)> trackEnterMeeting;
        std::function<void(const std::string& action, const std::string& label, const std::string& value)>
            trackInMeeting;
        // Null: the process's adaptors.
        MeetingEvents* events = nullptr;
    };
// Every member of the environment once, in order, for the checks that walk the struct.
#define CVN_LOBBY_ENVIRONMENT_MEMBERS(X) \
    X(meetingController)                 \
    X(audioController)                   \
    X(videoController)                   \
    X(videoCallController)               \
    X(videoDevices)                      \
    X(dialout)                           \
    X(dialoutCallFrom)                   \
    X(adhoc)                             \
    X(attendeeManager)                   \
    X(audioOption)                       \
    X(setAudioOption)                    \
    X(copyToClipboard)                   \
    X(showSettings)                      \
    X(trackEnterMeeting)                 \
    X(trackInMeeting)                    \
    X(events)

    // The settings window's meeting panel.
    static constexpr int kMeetingSettingsPanel = 6;

    explicit LobbyController(Env env);
    ~LobbyController() override;

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    // Binds the lobby to a meeting; nothing while one is bound. Connects handlers that hold the controller, so it
    // must be owned by a shared pointer. The subscription must not be null.
    void initialize(std::shared_ptr<web::Subscription> subscription, bool host, const std::string& pin);
    void cleanup();
    void close();

    // ILobbyController.
    bool isShown() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.shown;
    }
    void show(bool shown, bool withVoIP) override;
    void sessionBundled() override;
    boost::signals2::connection connectVisibility(std::function<void(bool)> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return visibilityChanged.connect(std::move(slot));
    }

    // The pages' operations.
    sciter::value scriptState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.toScript();
    }
    void selectAudioOption(const std::string& option) override;
    void chooseAudioOption() override;
    void continueWithVoIP() override;
    void continueWithDialIn() override { CVN_DCHECK_MAIN_THREAD(); }
    void requestClose() override;
    void cancel() override;
    void back() override;
    void setDialNumber(unsigned int id) override;
    void copyNumberToClipboard() const override;
    void toggleCapture() override;
    void openPreferences() override;

    // Fires with the new shown flag.
    boost::signals2::signal<void(bool)> visibilityChanged;

protected:
    void handleCaptureStartFailed() override;

private:
    void sessionPin(const std::string& pin) override;
    void sessionLobbyAdmit() override;
    void sessionLobbyReject() override;

    bool continueToMeeting();
    void startVoIPCall();
    void startOwnVideo();
    void onMeetingStatusChanged(bool active);
    void onDialoutChanged(bool invite, DialoutCallStatus status);
    void onVideoStateChanged();

    void setPanel(State::PanelId panel);
    void hide();
    void takePin(const std::string& pin);
    void showAccessCodeFor(uint32_t id);
    bool videoLayoutReady() const;
    // False while no meeting is bound: a page call after cleanup must not read a plan that is gone.
    bool waitingListParticipant() const;
    bool computeViewerReady() const;
    bool captureStartingOrRunning() const;
    void notify() { notifyStateChanged(true); }
    MeetingEvents& events();

    Env m_env;
    State m_state;
    bool m_host = false;
    bool m_admitted = false;
    bool m_videoReady = false;
    std::shared_ptr<web::Subscription> m_subscription;
    boost::signals2::scoped_connection m_meetingStatusConnection;
    boost::signals2::scoped_connection m_dialoutConnection;
    boost::signals2::scoped_connection m_videoConnection;
};

}  // namespace Meeting
