#pragma once
#include "Meeting/Video/IVideoCallController.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace web {
struct Subscription;
}
namespace rz::meeting {
class MeetingVideoFeature;
}
namespace Application {
struct Preferences;
}
namespace Video {
class VideoDevicesController;
}

namespace Meeting {

class MeetingEvents;
namespace Attendee {
class IAttendeeManager;
}

// What the video-call controller reaches of the rest of the application. An empty member stands for a part that is
// not there: no camera, no background, a granted permission, nothing tracked or shown.
struct VideoCallServices {
    // The SDK's video feature of the active session, or null.
    std::function<rz::meeting::MeetingVideoFeature*()> video{};
    std::function<std::shared_ptr<Video::VideoDevicesController>()> devices{};
    // Applies the chosen virtual background again, and its current error text (empty when none).
    std::function<void()> useVirtualBackground{};
    std::function<std::string()> virtualBackgroundError{};
    // Connects to the video effects add-on's error reports.
    std::function<boost::signals2::connection(std::function<void(int)>)> connectAddonError{};
    // The camera permission; the dialog is shown when it is missing.
    std::function<bool()> checkCameraPermission{};
    // The in-memory preferences record ("video" "disabled"), or null.
    std::function<Application::Preferences*()> preferences{};
    // Analytics: in-meeting (action, label, value) and enter-meeting (action, label) events.
    std::function<void(const std::string&, const std::string&, const std::string&)> trackInMeeting{};
    std::function<void(const std::string&, const std::string&)> trackEnterMeeting{};
    std::function<bool()> lobbyShown{};
    std::function<bool()> settingsShown{};
    // The offer of a plan with video, shown in place of the camera on an audio-only plan.
    std::function<void()> showFreeAudioPlanUpgradePopup{};
    // A common box with a text and a title and no answer.
    std::function<void(const std::string& text, const std::string& title)> showBox{};
    std::function<std::string(const std::string&)> translate{};
    // Null: the process's adaptors.
    MeetingEvents* events = nullptr;
};

// The program's collaborators of every video-call controller: a controller takes each member its own services leave
// empty. The module's wiring sets them; an empty record (the default, and after reset) adds nothing.
void setVideoCallDefaults(VideoCallServices defaults);

// The user's own camera in a meeting and the reception of the others' video ("meeting-video-call-change"): whether
// the own video may be sent and why not, the camera's start and stop, and which way video flows through the SDK
// (0 nothing, 1 receive only, 2 send and receive). Main thread only; owned by a shared pointer before startup.
class VideoCallController : public IVideoCallController,
                            public std::enable_shared_from_this<VideoCallController>,
                            private rz::VideoNotificationsNullDelegate,
                            public Controllers::WithStateChangedSignal {
public:
    using TrackInMeeting = std::function<void(const std::string&, const std::string&, const std::string&)>;

    explicit VideoCallController(VideoCallServices services = {});
    // Only the in-meeting analytics given; the rest from the process's defaults.
    explicit VideoCallController(TrackInMeeting trackInMeeting);
    ~VideoCallController() override;
    VideoCallController(const VideoCallController&) = delete;
    VideoCallController& operator=(const VideoCallController&) = delete;

    void startup(std::shared_ptr<web::Subscription> subscription,
                 std::shared_ptr<Attendee::IAttendeeManager> attendees);
    // Turns the own video off and keeps the meeting's video switch for the next meeting.
    void shutdown();
    void toggleCall() override;
    unsigned toggleRequests() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_toggleRequests;
    }
    void disableInMeetingVideo(bool disable) override;
    void enableVideoSend(bool on);
    // The plan has no video.
    bool isLarpuVideo() const;
    // The transmission last handed to the SDK.
    int getTransmission() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_transmission;
    }

    const State& getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override;
    // A camera's state as its controller would report it.
    void setStateForTesting(const State& state) {
        CVN_DCHECK_MAIN_THREAD();
        m_state = state;
        notifyStateChanged(true);
    }

    void onVideoDevicesStateChanged();
    void onVideoDevicesCaptureFailure();
    void onAttendeesCountersChanged();
    void onAddonError(int code);

private:
    void videoProposal(const rz::types::SessionId& id, bool allowed) override;

    void stateApplyDisabled(bool notify);
    void applyVideoTransmission();
    void trackVideoToggleEvent();
    bool checkCameraPermission() const;
    unsigned countPresenters() const;
    rz::meeting::MeetingVideoFeature* getSDKVideo() const;
    MeetingEvents& events() const;

    VideoCallServices m_services;
    State m_state;
    std::shared_ptr<Attendee::IAttendeeManager> m_attendees;
    std::shared_ptr<web::Subscription> m_subscription;
    bool m_devicesReady = false;
    bool m_captureStarted = false;
    unsigned m_presentersCount = 0;
    bool m_videoAllowed = false;
    bool m_receiving = false;
    bool m_sending = false;
    int m_transmission = 0;
    unsigned m_toggleRequests = 0;
    boost::signals2::scoped_connection m_devicesChanged, m_captureFailed, m_countersChanged, m_addonError;
};

}  // namespace Meeting
