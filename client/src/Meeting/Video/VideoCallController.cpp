#include "Meeting/Video/VideoCallController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Plan/SubscriptionRates.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Preferences/Record/Preferences.h"
#include "Video/Devices/VideoDevicesController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"

#include <utility>

namespace Meeting {

namespace {

VideoCallServices& processDefaults() {
    static VideoCallServices defaults;
    return defaults;
}

template <class T>
void fillFrom(T& member, const T& fallback) {
    if (!member) member = fallback;
}

VideoCallServices withDefaults(VideoCallServices s) {
    const auto& d = processDefaults();
    fillFrom(s.video, d.video);
    fillFrom(s.devices, d.devices);
    fillFrom(s.useVirtualBackground, d.useVirtualBackground);
    fillFrom(s.virtualBackgroundError, d.virtualBackgroundError);
    fillFrom(s.connectAddonError, d.connectAddonError);
    fillFrom(s.checkCameraPermission, d.checkCameraPermission);
    fillFrom(s.preferences, d.preferences);
    fillFrom(s.trackInMeeting, d.trackInMeeting);
    fillFrom(s.trackEnterMeeting, d.trackEnterMeeting);
    fillFrom(s.lobbyShown, d.lobbyShown);
    fillFrom(s.settingsShown, d.settingsShown);
    fillFrom(s.showFreeAudioPlanUpgradePopup, d.showFreeAudioPlanUpgradePopup);
    fillFrom(s.showBox, d.showBox);
    fillFrom(s.translate, d.translate);
    fillFrom(s.events, d.events);
    return s;
}

}  // namespace

void setVideoCallDefaults(VideoCallServices defaults) {
    CVN_DCHECK_MAIN_THREAD();
    processDefaults() = std::move(defaults);
}

VideoCallController::VideoCallController(VideoCallServices services)
    : WithStateChangedSignal("meeting-video-call-change"), m_services(withDefaults(std::move(services))) {
    events().video.addListener(static_cast<rz::VideoNotificationsNullDelegate*>(this));
}

VideoCallController::VideoCallController(TrackInMeeting trackInMeeting)
    : VideoCallController(VideoCallServices{.trackInMeeting = std::move(trackInMeeting)}) {}

VideoCallController::~VideoCallController() {
    events().video.removeListener(static_cast<rz::VideoNotificationsNullDelegate*>(this));
}

MeetingEvents& VideoCallController::events() const {
    return m_services.events ? *m_services.events : getMeetingEvents();
}

rz::meeting::MeetingVideoFeature* VideoCallController::getSDKVideo() const {
    return m_services.video ? m_services.video() : nullptr;
}

unsigned VideoCallController::countPresenters() const {
    return m_attendees ? m_attendees->getVideoPresentersCount() : 0;
}

void VideoCallController::startup(std::shared_ptr<web::Subscription> subscription,
                                  std::shared_ptr<Attendee::IAttendeeManager> attendees) {
    CVN_DCHECK_MAIN_THREAD();
    const std::shared_ptr<VideoCallController> self = shared_from_this();
    const auto devices = m_services.devices ? m_services.devices() : nullptr;
    if (devices) {
        m_devicesChanged = devices->stateChanged.connect([self] { self->onVideoDevicesStateChanged(); });
        m_captureFailed = devices->startFailed.connect(
            [self](Video::VideoDevicesController::StartFailedReason) { self->onVideoDevicesCaptureFailure(); });
    }
    m_attendees = std::move(attendees);
    if (m_attendees) {
        m_countersChanged = m_attendees->connectCountChanged([self] { self->onAttendeesCountersChanged(); });
    }
    m_subscription = std::move(subscription);

    const auto* prefs = m_services.preferences ? m_services.preferences() : nullptr;
    m_state.inMeetingVideoDisabled = prefs && prefs->video.disabled;
    m_devicesReady = devices && devices->getState().ready;
    if (auto* video = getSDKVideo()) m_videoAllowed = video->isVideoAllowed();
    stateApplyDisabled(false);

    if (m_attendees) {
        m_presentersCount = countPresenters();
        const bool wish = m_presentersCount != 0;
        if (wish != m_receiving && (!m_state.inMeetingVideoDisabled || !wish)) {
            m_receiving = wish;
            applyVideoTransmission();
        }
    }
    notifyStateChangedAsync(true);

    if (m_services.connectAddonError) {
        // The add-on's report may come after the conference let the controller go.
        m_addonError = m_services.connectAddonError([weak = weak_from_this()](int code) {
            if (const auto controller = weak.lock()) controller->onAddonError(code);
        });
    }
}

void VideoCallController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    // The connections may hold the last reference.
    const auto keep = weak_from_this().lock();
    enableVideoSend(false);
    m_devicesChanged.disconnect();
    m_captureFailed.disconnect();
    if (m_attendees) {
        m_countersChanged.disconnect();
        m_attendees.reset();
    }
    if (auto* prefs = m_services.preferences ? m_services.preferences() : nullptr) {
        prefs->video.disabled = m_state.inMeetingVideoDisabled;
    }
}

bool VideoCallController::isLarpuVideo() const {
    CVN_DCHECK_MAIN_THREAD();
    // Before startup, or for a meeting without a plan, nothing says the plan lacks video.
    if (!m_subscription) return false;
    const bool hasVideo = SubscriptionQuery::hasVideoProduct(m_subscription);
    const auto self = m_attendees ? m_attendees->getSelf() : nullptr;
    if (self && self->getExtraRole() == rz::types::CallRole::Moderator) {
        return SubscriptionRates::isSomeRatesEnabled(m_subscription, {"free_larpu"}) && !hasVideo;
    }
    return !hasVideo;
}

void VideoCallController::stateApplyDisabled(bool notify) {
    using Reason = State::DisabledReason;
    Reason reason = Reason::None;
    if (isLarpuVideo()) {
        m_state.audioOnly = true;
        m_state.withChevron = false;
    } else {
        m_state.audioOnly = false;
        m_state.withChevron = true;
        if (!m_devicesReady) {
            reason = Reason::NoDevice;
        } else if (m_state.inMeetingVideoDisabled) {
            reason = Reason::ByUser;
        } else if (!m_videoAllowed) {
            reason = Reason::ByHost;
        }
    }
    if (reason == m_state.disabledReason) return;
    m_state.disabledReason = reason;
    m_state.disabled = reason != Reason::None;
    if (m_state.disabled && m_sending) enableVideoSend(false);

    if (m_state.inMeetingVideoDisabled) {
        // Switched off by the user: reception stops and does not start again until the switch is back on.
        if (m_receiving) {
            m_receiving = false;
            applyVideoTransmission();
        }
    } else if (m_attendees) {
        m_presentersCount = countPresenters();
        const bool wish = m_presentersCount != 0;
        if (wish != m_receiving) {
            m_receiving = wish;
            applyVideoTransmission();
        }
    }
    if (notify) notifyStateChanged(true);
}

void VideoCallController::enableVideoSend(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (on == m_sending || (on && m_state.inMeetingVideoDisabled)) return;
    if (on && m_state.disabled) {
        LOGS(Log::FLT, "Enable video send when video disabled");
        return;
    }
    m_sending = on;
    const auto devices = m_services.devices ? m_services.devices() : nullptr;
    if (on) {
        m_captureStarted = devices && devices->startCapture();
        if (m_services.useVirtualBackground) m_services.useVirtualBackground();
    } else if (m_captureStarted && devices) {
        devices->stopCapture();
    }
    applyVideoTransmission();
}

void VideoCallController::applyVideoTransmission() {
    auto* video = getSDKVideo();
    if (!video) {
        LOGS(Log::FLT, "No valid RZ video feature found");
        return;
    }
    const bool videoStarted = m_sending || m_receiving;
    const bool selfVideoStarted = m_sending;
    const int mode = m_sending ? 2 : (m_receiving ? 1 : 0);
    if (mode != m_transmission) {
        m_transmission = mode;
        switch (mode) {
            case 2:
                video->start(rz::meeting::VideoTransmission::SendReceive, true);
                break;
            case 1:
                video->start(rz::meeting::VideoTransmission::Receive, true);
                break;
            default:
                video->stop();
                break;
        }
    }
    if (videoStarted == m_state.videoStarted && selfVideoStarted == m_state.selfVideoStarted) return;
    m_state.videoStarted = videoStarted;
    m_state.selfVideoStarted = selfVideoStarted;
    notifyStateChanged(true);
}

bool VideoCallController::checkCameraPermission() const {
    return !m_services.checkCameraPermission || m_services.checkCameraPermission();
}

void VideoCallController::toggleCall() {
    CVN_DCHECK_MAIN_THREAD();
    ++m_toggleRequests;
    if (isLarpuVideo()) {
        if (m_services.showFreeAudioPlanUpgradePopup) m_services.showFreeAudioPlanUpgradePopup();
        return;
    }
    trackVideoToggleEvent();
    if (checkCameraPermission()) enableVideoSend(!m_sending);
}

void VideoCallController::trackVideoToggleEvent() {
    if (!m_services.lobbyShown || !m_services.lobbyShown() || !m_services.trackEnterMeeting) return;
    m_services.trackEnterMeeting("video_toggle", m_state.selfVideoStarted ? "turn off" : "turn on");
}

void VideoCallController::disableInMeetingVideo(bool disable) {
    CVN_DCHECK_MAIN_THREAD();
    if (disable == m_state.inMeetingVideoDisabled) return;
    if (m_services.trackInMeeting) m_services.trackInMeeting("change_video_view", "disable_all", "");
    m_state.inMeetingVideoDisabled = disable;
    stateApplyDisabled(true);
}

void VideoCallController::onVideoDevicesStateChanged() {
    CVN_DCHECK_MAIN_THREAD();
    const auto devices = m_services.devices ? m_services.devices() : nullptr;
    const bool ready = devices && devices->getState().ready;
    if (ready == m_devicesReady) return;
    m_devicesReady = ready;
    stateApplyDisabled(true);
}

void VideoCallController::onVideoDevicesCaptureFailure() {
    CVN_DCHECK_MAIN_THREAD();
    m_captureStarted = false;
    if (m_sending && checkCameraPermission()) enableVideoSend(false);
}

void VideoCallController::onAttendeesCountersChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_attendees) return;
    m_presentersCount = countPresenters();
    const bool wish = m_presentersCount != 0;
    // With the meeting's video switched off, reception is only ever switched off here.
    if (wish == m_receiving || (m_state.inMeetingVideoDisabled && wish)) return;
    m_receiving = wish;
    applyVideoTransmission();
}

void VideoCallController::onAddonError(int) {
    CVN_DCHECK_MAIN_THREAD();
    enableVideoSend(false);
    if (m_services.settingsShown && m_services.settingsShown()) return;
    const std::string error = m_services.virtualBackgroundError ? m_services.virtualBackgroundError() : "";
    if (error.empty() || !m_services.showBox) return;
    const std::string title = m_services.translate ? m_services.translate("Virtual Background") : "Virtual Background";
    m_services.showBox(error, title);
}

void VideoCallController::videoProposal(const rz::types::SessionId& id, bool allowed) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_attendees || id != m_attendees->getSelfId() || allowed == m_videoAllowed) return;
    m_videoAllowed = allowed;
    stateApplyDisabled(true);
}

boost::signals2::connection VideoCallController::connectStateChanged(std::function<void()> slot) {
    CVN_DCHECK_MAIN_THREAD();
    return stateChanged.connect(std::move(slot));
}

std::shared_ptr<IVideoCallController> getVideoCallController() {
    auto meeting = getMeetingController();
    auto* conference = meeting ? meeting->getConference() : nullptr;
    return conference ? conference->getVideoCallController() : nullptr;
}

}  // namespace Meeting
