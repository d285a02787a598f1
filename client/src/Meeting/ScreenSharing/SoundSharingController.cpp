#include "Meeting/ScreenSharing/SoundSharingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"

#include <boost/locale/message.hpp>

namespace Meeting {

SoundSharingController::SoundSharingController() : SoundSharingController(Services()) {}

SoundSharingController::SoundSharingController(Services services)
    : WithStateChangedSignal("meeting-screensharing-sound-change"), m_services(std::move(services)) {
    m_state.supported = m_services.deviceSupported && m_services.deviceSupported();
    if (!m_state.supported) return;
    if (m_services.followDevice) {
        // The token goes with the controller, before the device could call a destroyed one.
        m_deviceToken = m_services.followDevice([this](int state) { onSoundSharingDeviceStateChanged(state); });
    }
    if (m_services.connectMeetingStatus)
        m_meetingConnection =
            m_services.connectMeetingStatus([this](bool started) { onMeetingStatusChanged(started); });
}

SoundSharingController::~SoundSharingController() {
    if (!m_state.supported) return;
    m_meetingConnection.disconnect();
    m_audioConnection.disconnect();
    m_state.started = false;
    m_state.paused = false;
    // The SDK stops sharing sound with the controller.
    applyState();
    m_deviceToken.reset();
}

boost::signals2::connection SoundSharingController::connectStateChanged(std::function<void()> slot) {
    CVN_DCHECK_MAIN_THREAD();
    return stateChanged.connect(std::move(slot));
}

boost::signals2::connection SoundSharingController::connectDeviceState(std::function<void(int state)> slot) {
    CVN_DCHECK_MAIN_THREAD();
    return deviceStateChanged.connect(std::move(slot));
}

bool SoundSharingController::isInstalled() {
    CVN_DCHECK_MAIN_THREAD();
    return m_services.deviceInstalled && m_services.deviceInstalled();
}

void SoundSharingController::install() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.installDevice) m_services.installDevice();
}

void SoundSharingController::applyState() {
    auto* voip = m_services.voip ? m_services.voip() : nullptr;
    if (!voip) {
        LOGS(Log::FLT, "[SoundSharing] no valid RZ VoIP feature found");
        return;
    }
    if (m_state.installationInProgress) {
        LOGS(Log::WRN, "[SoundSharing] changing state while installation in progress");
        return;
    }
    voip->setSoundSharingEnabled(m_state.started);
    voip->setSoundSharingPaused(m_state.paused);
    LOGF(Log::INF, "[SoundSharing] state: %s, %s", m_state.started ? "started" : "stopped",
         m_state.paused ? "paused" : "unpaused");
}

void SoundSharingController::onMeetingStatusChanged(bool started) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.supported || !started) return;
    auto* audio = m_services.audio ? m_services.audio() : nullptr;
    if (!audio) {
        LOGS(Log::FLT, "[SoundSharing] no valid AudioController found");
        return;
    }
    m_audioConnection = audio->connectStateChanged([this] { onAudioStateChanged(); });
    onAudioStateChanged();
    // From here on the audio controller alone is followed.
    m_meetingConnection.disconnect();
}

void SoundSharingController::onAudioStateChanged() {
    CVN_DCHECK_MAIN_THREAD();
    auto* audio = m_services.audio ? m_services.audio() : nullptr;
    if (!audio) {
        LOGS(Log::FLT, "[SoundSharing] no valid AudioController found");
        return;
    }
    const bool callStarted = audio->stateView().audioCallStarted;
    if (callStarted == m_state.canBeStarted) return;
    m_state.canBeStarted = callStarted;
    if (!callStarted) {
        if (m_services.setInitialSoundSharingDisabled) m_services.setInitialSoundSharingDisabled();
        if (m_state.started) {
            if (m_services.notifyUser)
                m_services.notifyUser(
                    boost::locale::gettext("Share computer sound has been disabled. Please join with "
                                           "computer audio and go to Select Items to Share to "
                                           "re-enable"));
            m_state.started = false;
        }
    }
    applyState();
    notify();
}

void SoundSharingController::startSharing(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.supported || !m_state.canBeStarted || on == m_state.started) return;
    m_state.started = on;
    applyState();
    notify();
}

void SoundSharingController::pauseSharing(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.supported || on == m_state.paused) return;
    m_state.paused = on;
    applyState();
    notify();
}

void SoundSharingController::onSoundSharingDeviceStateChanged(int state) {
    CVN_DCHECK_MAIN_THREAD();
    if (state == Installing) {
        m_state.installationInProgress = true;
    } else if (state == Installed || state == Failed || state == Cancelled) {
        m_state.installationInProgress = false;
    }
    deviceStateChanged(state);
    notify();
}

}  // namespace Meeting
