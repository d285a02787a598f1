#include "OM/Meeting/MeetingControls.h"

#include "OM/Meeting/MeetingRecords.h"
#include "OM/Meeting/SharingObjects.h"
#include "OM/Meeting/Si2s.h"
#include "OM/Meeting/Whiteboard.h"

#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/InMeetingBubble/IInMeetingBubbleController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/Video/IVideoCallController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace OM {

using sciter::value;

namespace {

::Meeting::IConference* currentConference() {
    const auto meetings = ::Meeting::getMeetingController();
    return meetings ? meetings->getConference() : nullptr;
}

std::shared_ptr<::Meeting::IAudioController> audioController() {
    auto* conference = currentConference();
    return conference ? conference->getAudioController() : nullptr;
}

std::shared_ptr<::Meeting::IVideoCallController> videoCallController() {
    auto* conference = currentConference();
    return conference ? conference->getVideoCallController() : nullptr;
}

std::shared_ptr<::Meeting::IScreenSharingController> screenSharingController() {
    auto* conference = currentConference();
    return conference ? conference->getScreenSharingController() : nullptr;
}

}  // namespace

// --- audio --------------------------------------------------------------------------------------------------------

value AudioControl::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto audio = audioController();
    return audio ? audio->scriptState() : value();
}

void AudioControl::startAudioCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto audio = audioController()) audio->startAudioCall(true);
}

void AudioControl::stopAudioCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto audio = audioController()) audio->stopAudioCall();
}

void AudioControl::toggleMute() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto audio = audioController()) audio->toggleMuteSelf();
}

void AudioControl::setSoftMuteMode(value mode) {
    CVN_DCHECK_MAIN_THREAD();
    const auto audio = audioController();
    if (!audio) return;
    ::Meeting::IAudioController::SoftMute softMute{};
    sciter::getter(mode, &softMute);
    audio->setSoftMuteMode(softMute);
}

void AudioControl::toggleTemporarilyUnmute() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto audio = audioController()) audio->toggleTemporarilyUnmute();
}

bool AudioControl::isTemporarilyUnmuteAllowed() {
    CVN_DCHECK_MAIN_THREAD();
    const auto audio = audioController();
    return audio && audio->isTemporarilyUnmuteAllowed();
}

som_passport_t* AudioControl::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def(
        "AudioControl",
        {
            method<&AudioControl::getState>("getState"),
            method<&AudioControl::startAudioCall>("startAudioCall"),
            method<&AudioControl::stopAudioCall>("stopAudioCall"),
            method<&AudioControl::toggleMute>("toggleMute"),
            method<&AudioControl::setSoftMuteMode>("setSoftMuteMode"),
            method<&AudioControl::toggleTemporarilyUnmute>("toggleTemporarilyUnmute"),
            method<&AudioControl::isTemporarilyUnmuteAllowed>("isTemporarilyUnmuteAllowed"),
        },
        {});
    return def.get();
}

// --- own video ----------------------------------------------------------------------------------------------------

value VideoCall::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto video = videoCallController();
    return video ? videoCallStateValue(video->getState()) : value();
}

void VideoCall::toggleCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto video = videoCallController()) video->toggleCall();
}

void VideoCall::disableInMeetingVideo(bool disabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto video = videoCallController()) video->disableInMeetingVideo(disabled);
}

som_passport_t* VideoCall::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def("VideoCall",
                                        {
                                            method<&VideoCall::getState>("getState"),
                                            method<&VideoCall::toggleCall>("toggleCall"),
                                            method<&VideoCall::disableInMeetingVideo>("disableInMeetingVideo"),
                                        },
                                        {});
    return def.get();
}

// --- hint bubbles -------------------------------------------------------------------------------------------------

value InMeetingBubble::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto bubbles = ::Meeting::getInMeetingBubbleController();
    return bubbles ? bubbleStateValue(bubbles->getState()) : value();
}

void InMeetingBubble::action(value type, value action) {
    CVN_DCHECK_MAIN_THREAD();
    const auto bubbles = ::Meeting::getInMeetingBubbleController();
    if (!bubbles) return;
    ::Meeting::IInMeetingBubbleController::BubbleType kind{};
    ::Meeting::IInMeetingBubbleController::BubbleAction what{};
    sciter::getter(type, &kind);
    sciter::getter(action, &what);
    bubbles->action(kind, what);
}

som_passport_t* InMeetingBubble::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def("InMeetingBubble",
                                        {
                                            method<&InMeetingBubble::getState>("getState"),
                                            method<&InMeetingBubble::action>("action"),
                                        },
                                        {});
    return def.get();
}

// --- screen sharing -----------------------------------------------------------------------------------------------

value ScreenSharing::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto sharing = screenSharingController();
    return sharing ? screenSharingStateValue(sharing->getState()) : value();
}

void ScreenSharing::showSi2s() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto sharing = screenSharingController()) sharing->showSi2s();
}

void ScreenSharing::stopPresenting() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto sharing = screenSharingController()) sharing->stopPresenting();
}

void ScreenSharing::pausePresenting() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto sharing = screenSharingController()) sharing->pausePresenting();
}

void ScreenSharing::resumePresenting() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto sharing = screenSharingController()) sharing->resumePresenting();
}

void ScreenSharing::stopRemotePresenting() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto sharing = screenSharingController()) sharing->stopRemotePresenting();
}

void ScreenSharing::setSSPolicy(std::string policy) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto sharing = screenSharingController()) sharing->setSSPolicy(policy);
}

void ScreenSharing::enablePreview(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto sharing = screenSharingController()) sharing->enablePreview(enabled);
}

ScreenSharing::ScreenSharing() = default;

ScreenSharing::~ScreenSharing() {
    // The children go in the reverse order of the table.
    m_director = nullptr;
    m_shareWindows = nullptr;
    m_soundSharing = nullptr;
    m_whiteboard = nullptr;
    m_si2s = nullptr;
}

value ScreenSharing::whiteboard() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_whiteboard) {
        // A conference whose whiteboard draws nothing has none to offer the page.
        m_whiteboard = new Whiteboard([]() -> std::shared_ptr<::Meeting::IWhiteboardController> {
            const auto sharing = screenSharingController();
            return sharing ? sharing->getWhiteboardController() : nullptr;
        });
    }
    return value::wrap_asset(m_whiteboard.ptr());
}

value ScreenSharing::si2s() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_si2s) {
        // A conference whose selection does nothing has none to offer the page.
        m_si2s = new Si2s([]() -> std::shared_ptr<::Meeting::ISi2sController> {
            const auto sharing = screenSharingController();
            return sharing ? sharing->getSi2sController() : nullptr;
        });
    }
    return value::wrap_asset(m_si2s.ptr());
}

value ScreenSharing::soundSharing() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_soundSharing) m_soundSharing = new SoundSharing();
    return value::wrap_asset(m_soundSharing.ptr());
}

value ScreenSharing::shareWindows() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_shareWindows) m_shareWindows = new ShareWindows();
    return value::wrap_asset(m_shareWindows.ptr());
}

value ScreenSharing::director() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_director) m_director = new Director();
    return value::wrap_asset(m_director.ptr());
}

som_passport_t* ScreenSharing::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def("ScreenSharing",
                                        {
                                            method<&ScreenSharing::getState>("getState"),
                                            method<&ScreenSharing::showSi2s>("showSi2s"),
                                            method<&ScreenSharing::stopPresenting>("stopPresenting"),
                                            method<&ScreenSharing::pausePresenting>("pausePresenting"),
                                            method<&ScreenSharing::resumePresenting>("resumePresenting"),
                                            method<&ScreenSharing::stopRemotePresenting>("stopRemotePresenting"),
                                            method<&ScreenSharing::setSSPolicy>("setSSPolicy"),
                                            method<&ScreenSharing::enablePreview>("enablePreview"),
                                        },
                                        {
                                            ro_property<&ScreenSharing::si2s>("si2s"),
                                            ro_property<&ScreenSharing::whiteboard>("whiteboard"),
                                            ro_property<&ScreenSharing::soundSharing>("soundSharing"),
                                            ro_property<&ScreenSharing::shareWindows>("shareWindows"),
                                            ro_property<&ScreenSharing::director>("director"),
                                        });
    return def.get();
}

}  // namespace OM
