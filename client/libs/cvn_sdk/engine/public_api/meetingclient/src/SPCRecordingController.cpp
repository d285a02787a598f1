#include "cvn_meetingclient/rz/SPCRecordingController.h"

#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/BroadcastHandlers.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <boost/lexical_cast.hpp>
#include <boost/thread/locks.hpp>

namespace rz {

namespace {

constexpr const char RT_SPC_RECORDING[] = "SPC-RECORDING";
constexpr const char RT_NOTIFY_SPC_RECORDING_TOKEN[] = "NOTIFY-SPC-RECORDING";
constexpr const char RT_NOTIFY_SPC_RECORDING_QUOTA_TOKEN[] = "NOTIFY-SPC-RECORDING-QUOTA";
constexpr size_t RT_NOTIFY_SPC_RECORDING_TOKEN_COUNT = 3;
constexpr size_t RT_NOTIFY_SPC_RECORDING_SID_TOKEN = 1;
constexpr size_t RT_NOTIFY_SPC_RECORDING_STATE_TOKEN = 2;
constexpr size_t RT_NOTIFY_SPC_RECORDING_QUOTA_TOKEN_COUNT = 2;
constexpr size_t RT_NOTIFY_SPC_RECORDING_QUOTA_DETAILS_TOKEN = 1;
constexpr const char RT_NOTIFY_SPC_RECORDING_QUOTA_WARNING_TOKEN[] = "WARNING";
constexpr const char RT_NOTIFY_SPC_RECORDING_QUOTA_REJECT_TOKEN[] = "REJECT";

std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

SPCRecordingController::SPCRecordingController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}

SPCRecordingController::~SPCRecordingController() = default;

void SPCRecordingController::startRecording(const std::string& callId, const std::string& number,
                                            const std::string& name) {
    std::string arguments = RT_TRUE;
    if (!callId.empty()) {
        arguments += ' ' + callId;
        if (!number.empty()) {
            arguments += " \"" + number + '"';
            if (!name.empty()) arguments += ' ' + quotedName(name);
        }
    }
    send(arguments);
}

void SPCRecordingController::stopRecording() { send(RT_FALSE); }

void SPCRecordingController::toggleRecording() {
    if (localSessionRecording())
        stopRecording();
    else
        startRecording("", "", "");
}

bool SPCRecordingController::isRecordingActive(types::SessionId id) const {
    boost::shared_lock<boost::shared_mutex> lock(recordingStatesLock);
    const auto it = recordingStates.find(id);
    return it != recordingStates.end() && it->second;
}

bool SPCRecordingController::localSessionRecording() const {
    return meetingClient && isRecordingActive(meetingClient->getClientId());
}

void SPCRecordingController::handleRecordingStateChanged(types::SessionId id, bool recording) {
    {
        boost::unique_lock<boost::shared_mutex> lock(recordingStatesLock);
        recordingStates[id] = recording;
    }
    if (!meetingClient) return;
    if (recording)
        meetingClient->getSessionNotificationsDelegate()->spcRecordingStarted(id);
    else
        meetingClient->getSessionNotificationsDelegate()->spcRecordingStopped(id);
}

void SPCRecordingController::handleRecordingWarning() {
    if (meetingClient) meetingClient->getSessionNotificationsDelegate()->spcRecordingWarning("");
}

void SPCRecordingController::handleRecordingRejected() {
    if (meetingClient)
        meetingClient->getSessionNotificationsDelegate()->spcRecordingStartFailed(kQuotaRejectedCode,
                                                                                  "Recording rejected");
}

void SPCRecordingController::onRecordingStateChangeResult(unsigned id, types::RTResponseCodes code,
                                                          const std::string& text) {
    if (code == types::RT_RESPONSE_OK) return;
    LOGF(Log::FLT,
         "SPCRecordingController::onRecordingStateChangeResult: failed to send RT message reqId=%d, result=%d, "
         "description=%s",
         int(id), int(code), text.c_str());
    if (!meetingClient) return;
    if (localSessionRecording())
        meetingClient->getSessionNotificationsDelegate()->spcRecordingStopFailed(code, text);
    else
        meetingClient->getSessionNotificationsDelegate()->spcRecordingStartFailed(code, text);
}

void SPCRecordingController::send(const std::string& arguments) {
    const boost::shared_ptr<RTNotificationsController> rt =
        meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    if (!rt) return;
    const auto self = shared_from_this();
    rt->sendRTCommand(RT_SPC_RECORDING, arguments,
                      [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
                          self->onRecordingStateChangeResult(id, code, text);
                      });
}

// --- the bridge's softphone-call recording notifications -----------------------------------------------------------

RTSPCRecordingHandler::RTSPCRecordingHandler(const boost::shared_ptr<MeetingClient>& client,
                                             const boost::shared_ptr<BridgeDetails>& bridge)
    : m_client(client), m_bridge(bridge) {
    bindKeyword(RT_NOTIFY_SPC_RECORDING_TOKEN, [this](const Tokens& t) { handleNotifyRecording(t); });
    bindKeyword(RT_NOTIFY_SPC_RECORDING_QUOTA_TOKEN, [this](const Tokens& t) { handleNotifyRecordingQuota(t); });
}

RTSPCRecordingHandler::~RTSPCRecordingHandler() = default;

void RTSPCRecordingHandler::handleNotifyRecording(const Tokens& tokens) {
    if (tokens.size() < RT_NOTIFY_SPC_RECORDING_TOKEN_COUNT) return;
    uint32_t id = 0;
    try {
        id = strictUnsignedToken(tokens[RT_NOTIFY_SPC_RECORDING_SID_TOKEN]);
    } catch (const boost::bad_lexical_cast&) {
        LOGF(Log::WRN, "Invalid cast of RT_NOTIFY_SPC_RECORDING_SID_TOKEN");
        return;
    }
    const bool recording = tokens[RT_NOTIFY_SPC_RECORDING_STATE_TOKEN] == RT_TRUE;
    const boost::shared_ptr<SPCRecordingController> controller =
        m_client ? m_client->getSPCRecordingController() : nullptr;
    if (controller) controller->handleRecordingStateChanged(types::SessionId(id), recording);
}

void RTSPCRecordingHandler::handleNotifyRecordingQuota(const Tokens& tokens) {
    if (tokens.size() < RT_NOTIFY_SPC_RECORDING_QUOTA_TOKEN_COUNT) return;
    const boost::shared_ptr<SPCRecordingController> controller =
        m_client ? m_client->getSPCRecordingController() : nullptr;
    if (!controller) return;
    const std::string& word = tokens[RT_NOTIFY_SPC_RECORDING_QUOTA_DETAILS_TOKEN];
    if (word == RT_NOTIFY_SPC_RECORDING_QUOTA_WARNING_TOKEN)
        controller->handleRecordingWarning();
    else if (word == RT_NOTIFY_SPC_RECORDING_QUOTA_REJECT_TOKEN)
        controller->handleRecordingRejected();
}

}  // namespace rz
