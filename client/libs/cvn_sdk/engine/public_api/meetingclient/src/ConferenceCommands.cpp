// The meeting client's conference commands, their answers, and the sharing, whiteboard and remote-control forwards.
#include "MeetingClient.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_voip/VideoEngine.h"

#include <boost/lexical_cast.hpp>

namespace rz {

namespace {

using ReadLock = Utils::ReadLock;

constexpr const char RT_RECORDING_TOKEN[] = "RECORDING";
constexpr const char RT_SECURE_TOKEN[] = "SECURE";
constexpr const char RT_DIALOUT_TOKEN[] = "DIALOUT";
constexpr const char RT_DIALOUT_DROP_TOKEN[] = "DIALOUT-DROP";
constexpr const char RT_CONFERENCE_DROP_TOKEN[] = "CONF-DROP";
constexpr const char RT_SET_MODERATOR_TOKEN[] = "SET-MODERATOR";
constexpr const char RT_LOCK_TOKEN[] = "True";
constexpr const char RT_UNLOCK_TOKEN[] = "False";

// The bridge answers these with a warning, not a refusal: the recording goes on as the notifications tell.
constexpr const char kQuotaExhausted[] = "Disk space quota is exhausted";
constexpr const char kLowStorage[] = "Warning, available storage space size is too low";

bool succeeded(types::RTResponseCodes code) {
    return code == types::RT_RESPONSE_OK || code == types::RT_RESPONSE_UNKNOWN;
}

// A decimal number and nothing else; lexical_cast alone would read "-1" as a huge session id.
bool parseSessionId(const std::string& text, uint32_t& id) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    try {
        id = boost::lexical_cast<uint32_t>(text);
        return true;
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
}

}  // namespace

bool MeetingClient::callActiveLocked() const { return m_bCallActive; }

bool MeetingClient::callActiveFlag() const {
    ReadLock lock(m_xStateMutex);
    return m_bCallActive;
}

bool MeetingClient::callActive() const {
    const bool hasClient = bool(voipClient());
    ReadLock lock(m_xStateMutex);
    return hasClient && m_bCallActive;
}

boost::shared_ptr<ScreenSharingController> MeetingClient::sharingIfActive() const {
    return callActive() ? getScreenSharingController() : boost::shared_ptr<ScreenSharingController>();
}

// --- conference commands -----------------------------------------------------------------------------------------

bool MeetingClient::toggleRecording() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (!callActive()) return false;
    const auto rt = getRTNotificationsController();
    if (!rt) return false;
    const bool recording = isRecordingActive();
    if (recording)
        getSessionNotificationsDelegate()->sessionRecordingWillStop();
    else
        getSessionNotificationsDelegate()->sessionRecordingWillStart();
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_RECORDING_TOKEN, recording ? RT_FALSE : RT_TRUE,
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          self->onToggleRecordingResult(id, code, text);
                      });
    return true;
}

bool MeetingClient::toggleLock() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const bool hasClient = bool(voipClient());
    const bool locked = isLocked();
    const auto rt = getRTNotificationsController();
    ReadLock lock(m_xStateMutex);
    if (!hasClient || !callActiveLocked() || !rt) return false;
    if (locked)
        getSessionNotificationsDelegate()->sessionWillUnlocked();
    else
        getSessionNotificationsDelegate()->sessionWillLocked();
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_SECURE_TOKEN, locked ? RT_UNLOCK_TOKEN : RT_LOCK_TOKEN,
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          self->onToggleLockResult(id, code, text);
                      });
    return true;
}

bool MeetingClient::dialout(const std::string& first, const std::string& second, const std::string& third,
                            const std::string& fourth) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const bool hasClient = bool(voipClient());
    const auto rt = getRTNotificationsController();
    ReadLock lock(m_xStateMutex);
    if (!hasClient || !callActiveLocked() || !rt) return false;
    std::string arguments = first + ' ' + second + ' ' + third;
    if (!fourth.empty()) arguments += ' ' + fourth;
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_DIALOUT_TOKEN, arguments,
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          self->onDialoutResult(id, code, text);
                      });
    return true;
}

bool MeetingClient::dialoutDrop(types::SessionId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const bool hasClient = bool(voipClient());
    const auto rt = getRTNotificationsController();
    ReadLock lock(m_xStateMutex);
    if (!hasClient || !callActiveLocked() || !rt) return false;
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_DIALOUT_DROP_TOKEN, std::to_string(id.value()),
                      [self](uint32_t command, types::RTResponseCodes code, const std::string& text) {
                          self->onDialoutDropResult(command, code, text);
                      });
    return true;
}

bool MeetingClient::stopConference() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const bool hasClient = bool(voipClient());
    const auto rt = getRTNotificationsController();
    ReadLock lock(m_xStateMutex);
    if (!hasClient || !callActiveLocked() || !rt) return false;
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_CONFERENCE_DROP_TOKEN, "",
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          self->onStopConferenceResult(id, code, text);
                      });
    return true;
}

bool MeetingClient::setModerator(const std::string& text) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const bool hasClient = bool(voipClient());
    const bool moderator = getClientRole() == types::CallRole::Moderator;
    const auto rt = getRTNotificationsController();
    ReadLock lock(m_xStateMutex);
    if (!hasClient || !callActiveLocked() || !rt || moderator) return false;
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_SET_MODERATOR_TOKEN, text,
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& answer) {
                          self->onSetModeratorResult(id, code, answer);
                      });
    return true;
}

void MeetingClient::onToggleRecordingResult(unsigned, types::RTResponseCodes code, const std::string& text) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (succeeded(code) && text.empty()) return;
    if (isRecordingActive()) {
        getSessionNotificationsDelegate()->sessionRecordingStopFailed(code, text);
        return;
    }
    if ((code == types::RT_RESPONSE_FAILED_3 && text == kQuotaExhausted) ||
        (code == types::RT_RESPONSE_OK && text == kLowStorage))
        return;
    getSessionNotificationsDelegate()->sessionRecordingStartFailed(code, text);
}

void MeetingClient::onToggleLockResult(unsigned, types::RTResponseCodes code, const std::string& text) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (succeeded(code) && text.empty()) return;
    if (isLocked())
        getSessionNotificationsDelegate()->sessionUnlockFailed(code, text);
    else
        getSessionNotificationsDelegate()->sessionLockFailed(code, text);
}

void MeetingClient::onDialoutResult(unsigned id, types::RTResponseCodes code, const std::string& text) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    // A command released unanswered at the end of the call comes back as 255 with its own line: no dial-out
    // started then.
    const std::string released = std::string(RT_DIALOUT_TOKEN) + ' ' + std::to_string(id);
    if (code == types::RT_RESPONSE_UNKNOWN && (text == released || text.rfind(released + ' ', 0) == 0)) {
        getSessionNotificationsDelegate()->dialoutFailed(code);
        return;
    }
    if (!succeeded(code)) {
        getSessionNotificationsDelegate()->dialoutFailed(code);
        return;
    }
    uint32_t session = 0;
    if (!parseSessionId(text, session)) {
        LOGF(Log::WRN, "Cannot parse dialoutId with RESPONSE");
        session = 0;
    }
    getSessionNotificationsDelegate()->dialoutStarted(types::SessionId(session));
}

void MeetingClient::onDialoutDropResult(unsigned, types::RTResponseCodes code, const std::string&) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (!succeeded(code)) getSessionNotificationsDelegate()->dialoutDropFailed(code);
}

void MeetingClient::onStopConferenceResult(unsigned, types::RTResponseCodes code, const std::string&) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (!succeeded(code)) getSessionNotificationsDelegate()->sessionConferenceStopFailed(code);
}

void MeetingClient::onSetModeratorResult(unsigned, types::RTResponseCodes code, const std::string&) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    if (!succeeded(code)) getSessionNotificationsDelegate()->setModeratorFailed(code);
}

// --- state queries -----------------------------------------------------------------------------------------------

bool MeetingClient::isRecordingActive() const {
    ReadLock lock(m_xStateMutex);
    return m_bCallActive && m_pConferenceDescriptor && m_pConferenceDescriptor->isRecording();
}

bool MeetingClient::isLocked() const {
    const bool hasClient = bool(voipClient());
    ReadLock lock(m_xStateMutex);
    return m_bCallActive && hasClient && m_pConferenceDescriptor && m_pConferenceDescriptor->isLocked();
}

bool MeetingClient::isScreenSharingMode() const {
    const auto sharing = sharingIfActive();
    return sharing && sharing->getWhiteboardMode() == ScreenSharingController::SharingModeScreen;
}

bool MeetingClient::isWhiteboardSharingMode() const {
    const auto sharing = sharingIfActive();
    return sharing && sharing->getWhiteboardMode() == ScreenSharingController::SharingModeWhiteboard;
}

bool MeetingClient::isWhiteboardAllowed() const {
    const auto sharing = sharingIfActive();
    return sharing && sharing->isWhiteboardAllowed();
}

// --- sharing, whiteboard and remote-control forwards ---------------------------------------------------------------

bool MeetingClient::setScreenSharingMode() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->setWhiteboardMode(ScreenSharingController::SharingModeScreen);
    return true;
}

bool MeetingClient::setWhiteboardSharingMode() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->setWhiteboardMode(ScreenSharingController::SharingModeWhiteboard);
    return true;
}

bool MeetingClient::setWhiteboardSize(int width, int height) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->setWhiteboardSize(width, height);
    return true;
}

bool MeetingClient::setRemoteWhiteboardAllowed(bool allowed) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->setRemoteWhiteboardAllowed(allowed);
    return true;
}

bool MeetingClient::requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing || id == types::SessionId()) return false;
    sharing->requestWhiteboardAction(id, action);
    return true;
}

bool MeetingClient::startScreenSharing(bool force) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    return sharing && sharing->startScreenSharing(force);
}

bool MeetingClient::stopScreenSharing() {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    return sharing && sharing->stopScreenSharing(false);
}

bool MeetingClient::directorRequest(types::SessionId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing || id == types::SessionId()) return false;
    sharing->directorRequest(id);
    return true;
}

bool MeetingClient::directorPromote(types::SessionId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->setDirectorId(types::SessionId());
    sharing->directorPromote(id);
    return true;
}

bool MeetingClient::directorCancelRemoteControl(types::SessionId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->directorCancelRemoteControl(id);
    return true;
}

bool MeetingClient::directorPromoteStatus(types::SessionId id, unsigned status) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->directorPromoteStatus(id, status);
    return true;
}

bool MeetingClient::directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode, bool keyDown,
                                         bool autorepeat, unsigned modifiers) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->directorKeyboardData(id, characters, keyCode, keyDown, autorepeat, modifiers);
    return true;
}

bool MeetingClient::directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y,
                                      unsigned modifiers) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->directorMouseData(id, type, button, clicks, x, y, modifiers);
    return true;
}

bool MeetingClient::directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->directorScrollWheelData(id, deltaX, deltaY, modifiers);
    return true;
}

bool MeetingClient::directorClibpoardData(types::SessionId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->directorClipboardData(id);
    return true;
}

bool MeetingClient::presenterTakeControl(types::SessionId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->presenterTakeControl(id);
    return true;
}

bool MeetingClient::presenterReleaseControl(types::SessionId id) {
    CVN_DCHECK_IO_THREAD(*m_pIOService);
    const auto sharing = sharingIfActive();
    if (!sharing) return false;
    sharing->presenterReleaseControl(id);
    return true;
}

// --- video dump ----------------------------------------------------------------------------------------------------

using VideoCaptureHandler = CaptureHandler<VideoProcessing::I420FrameBuffer>;

void MeetingClient::configureVideoDump(const DumpWriter::Parameters& parameters) {
    if (VideoCaptureHandler* handler = VideoCaptureHandler::instance()) handler->configureVideoDump(parameters);
}

void MeetingClient::setVideoDumpMetadata(const std::string& text) {
    if (VideoCaptureHandler* handler = VideoCaptureHandler::instance()) handler->setMetadata(text);
}

void MeetingClient::startVideoDumpWrite() {
    VideoCaptureHandler* handler = VideoCaptureHandler::instance();
    if (!handler) {
        getVideoNotificationsDelegate()->videoDumpStartedFailed(0);
        return;
    }
    if (!handler->useExternalProcessing()) {
        ReadLock lock(m_xVoIPClientMutex);
        if (m_pVoIPClient)
            if (vz::VideoEngine* engine = m_pVoIPClient->videoEngine()) {
                engine->setCaptureCallback(handler);
                engine->update();
            }
    }
    handler->writeDump();
    getVideoNotificationsDelegate()->videoDumpStarted();
}

void MeetingClient::stopVideoDumpWrite() {
    VideoCaptureHandler* handler = VideoCaptureHandler::instance();
    if (!handler) {
        getVideoNotificationsDelegate()->videoDumpStoppedFailed(0);
        return;
    }
    handler->stopDump();
    if (!handler->isAvailable() && !handler->useExternalProcessing()) {
        ReadLock lock(m_xVoIPClientMutex);
        if (m_pVoIPClient)
            if (vz::VideoEngine* engine = m_pVoIPClient->videoEngine()) {
                engine->setCaptureCallback(nullptr);
                engine->update();
            }
    }
    getVideoNotificationsDelegate()->videoDumpStopped();
}

}  // namespace rz
