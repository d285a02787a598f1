/*
 * Controls playback of a recording on the bridge: start, stop, pause, play and seek send RT
 * commands, and the RP notifications return through RTRecordingBroadcastHandler into the handleRp
 * methods. Those update state, position, media URLs and owner, and the setters call the delegate
 * only when a value has changed. Commands other than start and seek leave the state to the
 * notifications. The getters and setters share m_xMutex, and it is released before the delegate is
 * called. After a seek, progress reports are ignored for a while, since they may carry old
 * positions.
 */
#include "cvn_meetingclient/rz/RecordingBroadcastController.h"

#include "MeetingClient.h"
#include "cvn_common/Log/InCallMask.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/BroadcastHandlers.h"
#include "cvn_meetingclient/rz/BroadcasterNotificationsDelegate.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_mte/Clock.h"
#include "cvn_voip_core/TextUtils.h"

#include <boost/lexical_cast.hpp>

namespace rz {

namespace {

constexpr const char RT_RP_OPEN[] = "RP_OPEN";
constexpr const char RT_RP_OPEN2[] = "RP_OPEN2";
constexpr const char RT_RP_PLAY[] = "RP_PLAY";
constexpr const char RT_RP_PAUSE[] = "RP_PAUSE";
constexpr const char RT_RP_SEEK[] = "RP_SEEK";
constexpr const char RT_RP_STOP[] = "RP_STOP";

constexpr const char RT_NOTIFY_RP_CREATED_TOKEN[] = "NOTIFY-RP_CREATED";
constexpr const char RT_NOTIFY_RP_READY_TOKEN[] = "NOTIFY-RP_READY";
constexpr const char RT_NOTIFY_RP_PROGRESS_TOKEN[] = "NOTIFY-RP_PROGRESS";
constexpr const char RT_NOTIFY_RP_FAILED_TOKEN[] = "NOTIFY-RP_FAILED";
constexpr const char RT_NOTIFY_RP_FINISHED_TOKEN[] = "NOTIFY-RP_FINISHED";
constexpr const char RT_NOTIFY_RP_STOPPED_TOKEN[] = "NOTIFY-RP_STOPPED";
constexpr const char RT_NOTIFY_RP_OWNER_TOKEN[] = "NOTIFY-RP_OWNER";
// The counts include the keyword, so 3 means the keyword and two arguments. A failure needs no
// text here, unlike the presentation's.
constexpr size_t RT_NOTIFY_RP_CREATED_TOKEN_COUNT = 3;
constexpr size_t RT_NOTIFY_RP_READY_TOKEN_COUNT = 3;
constexpr size_t RT_NOTIFY_RP_PROGRESS_TOKEN_COUNT = 2;
constexpr size_t RT_NOTIFY_RP_FAILED_TOKEN_COUNT = 1;
constexpr size_t RT_NOTIFY_RP_FINISHED_TOKEN_COUNT = 1;
constexpr size_t RT_NOTIFY_RP_STOPPED_TOKEN_COUNT = 1;
constexpr size_t RT_NOTIFY_RP_OWNER_TOKEN_COUNT = 2;

// Progress reports within this long after a seek may still be from before it.
constexpr uint32_t kSeekSettleMs = 5000;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Password first, then id; an empty URL stays empty.
std::string decorated(std::string url, const std::string& password, const std::string& id) {
    if (url.empty()) return url;
    if (!password.empty()) url += "?pswd=" + vz::base64_encode(password.data(), password.size());
    // The password, if there is one, has already opened the query. With id 7, "a.mp4" becomes
    // "a.mp4?id=7" without a password, and the id is added with "&id=7" after one.
    if (!id.empty()) url += (contains(url, "?") ? "&id=" : "?id=") + id;
    return url;
}

}  // namespace

// Throws bad_lexical_cast on an empty, signed, non-numeric or too large token, as lexical_cast
// alone would accept "-1" as a huge number. The presentation handler uses it too. The throw ends
// only the current line, because onRTMessageReceived catches it there.
uint32_t strictUnsignedToken(const std::string& token) {
    if (token.empty() || token[0] == '-' || token[0] == '+') throw boost::bad_lexical_cast();
    return boost::lexical_cast<uint32_t>(token);
}

RecordingBroadcastController::RecordingBroadcastController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}

RecordingBroadcastController::~RecordingBroadcastController() {
    LOGF(Log::EVT, "RecordingBroadcastController::~RecordingBroadcastController - %p", static_cast<void*>(this));
}

void RecordingBroadcastController::start(const std::string& url, bool withViziano, const std::string& password,
                                         const std::string& id) {
    start(Params{url, id, password, withViziano, false});
}

void RecordingBroadcastController::start(const Params& params) {
    if (Log::enabled(Log::EVT)) LOGS(Log::EVT, "Starting broadcasting: " + cvn::incall::maskText(params.url));
    // The bridge fetches the media over plain HTTP.
    std::string url = params.url;
    const size_t https = url.find("https://");
    if (https != std::string::npos) url.replace(https, 8, "http://");
    // Only asks the bridge to stop the previous recording; the state goes straight from its old
    // value to Preparing below.
    if (getState() != types::BroadcasterState::Idle) sendRtMessage(RT_RP_STOP, "");
    const char* command = params.useOpen2 ? RT_RP_OPEN2 : RT_RP_OPEN;
    std::string arguments;
    // An mp4 is sent as a single URL. Anything else is sent as two, the audio and the viziano
    // file.
    if (url.size() >= 4 && contains(url, ".mp4")) {
        arguments = decorated(url, params.password, params.id);
    } else {
        std::string audio = url;
        // The last ".mp3" is replaced wherever it stands and the text after it is kept:
        // "talk.mp3?x=1" becomes "talk.g722?x=1". A URL without it gets the suffix added, so
        // "talk" becomes "talk.g722".
        const size_t mp3 = url.size() >= 4 ? url.rfind(".mp3") : std::string::npos;
        if (mp3 != std::string::npos)
            audio.replace(mp3, 4, ".g722");
        else
            audio += ".g722";
        // Built from the URL before the audio suffix was changed, so "talk.mp3" gives
        // "talk.mp3.vz".
        const std::string viziano = params.withViziano ? url + ".vz" : std::string();
        // Each URL gets its own password and id. Without viziano the second one stays empty and
        // the arguments end in the separating space.
        arguments = decorated(audio, params.password, params.id) + ' ' + decorated(viziano, params.password, params.id);
    }
    sendRtMessage(command, arguments);
    // Reset before Preparing is announced, so a state callback does not read the duration and
    // position of the previous recording.
    setPlaybackParams(0, 0);
    setState(types::BroadcasterState::Preparing);
}

// Like pause and play, this only sends the command; the state changes when the bridge's
// notification arrives.
void RecordingBroadcastController::stop() { sendRtMessage(RT_RP_STOP, ""); }

void RecordingBroadcastController::pause() { sendRtMessage(RT_RP_PAUSE, ""); }

void RecordingBroadcastController::play() { sendRtMessage(RT_RP_PLAY, ""); }

void RecordingBroadcastController::seek(unsigned position) {
    // The target position is shown at once, without waiting for the bridge, and the known duration
    // is kept.
    setPlaybackParams(getDuration(), position);
    sendRtMessage(RT_RP_SEEK, std::to_string(position));
    // The clock values are set before the state turns to Seeking, because the progress handler
    // relies on them as soon as it sees that state.
    seekTime = vz::MTE::clockMs32();
    seekElapsed = 0;
    setState(types::BroadcasterState::Seeking);
}

types::BroadcasterState RecordingBroadcastController::getState() const {
    Utils::LockGuard lock(m_xMutex);
    return state;
}

std::string RecordingBroadcastController::getResourceAudioUrl() const {
    Utils::LockGuard lock(m_xMutex);
    return resourceAudioUrl;
}

std::string RecordingBroadcastController::getResourceVizianoUrl() const {
    Utils::LockGuard lock(m_xMutex);
    return resourceVizianoUrl;
}

unsigned RecordingBroadcastController::getDuration() const {
    Utils::LockGuard lock(m_xMutex);
    return duration;
}

unsigned RecordingBroadcastController::getProgress() const {
    Utils::LockGuard lock(m_xMutex);
    return progress;
}

types::SessionId RecordingBroadcastController::getOwnerId() const {
    Utils::LockGuard lock(m_xMutex);
    return ownerId;
}

void RecordingBroadcastController::handleRpCreatedRtMessage(const std::string& audioUrl,
                                                            const std::string& vizianoUrl) {
    setPlaybackResource(audioUrl, vizianoUrl);
}

void RecordingBroadcastController::handleRpReadyRtMessage(unsigned newDuration, unsigned position) {
    // Read once, before the state is set to Paused below. A ready notification in another state,
    // such as Seeking, does not send play.
    const types::BroadcasterState now = getState();
    // A freshly opened file starts by itself.
    if (now == types::BroadcasterState::Idle || now == types::BroadcasterState::Preparing) play();
    setPlaybackParams(newDuration, position);
    // Applies even when play has just been sent; the first accepted progress report then turns the
    // state to Playing.
    setState(types::BroadcasterState::Paused);
}

void RecordingBroadcastController::handleRpProgressRtMessage(unsigned position) {
    if (getState() == types::BroadcasterState::Seeking) {
        // Unsigned subtraction stays right when the 32-bit clock wraps: a seek at 4294967000 and a
        // reading of 704 give 1000 ms.
        const uint32_t elapsed = vz::MTE::clockMs32() - seekTime;
        // Keeps the largest time seen. A reading 10 ms before the seek gives 4294967286, which is
        // negative as int32_t, and is ignored instead of ending the wait at once.
        if (elapsed > seekElapsed && int32_t(elapsed) >= 0) seekElapsed = elapsed;
        // Positions from before the seek may still be on their way.
        if (seekElapsed <= kSeekSettleMs) return;
    }
    // Progress reports carry no duration, so the one from the ready notification is passed on
    // unchanged.
    setPlaybackParams(getDuration(), position);
    setState(types::BroadcasterState::Playing);
}

void RecordingBroadcastController::handleRpFailedRtMessage() {
    LOGF(Log::WRN, "Failed to process broadcaster command");
    // The delegate hears of Error before the stop is sent. The stopped notification later clears
    // the values and sets Idle.
    setState(types::BroadcasterState::Error);
    sendRtMessage(RT_RP_STOP, "");
}

// The end of the recording does not change the state by itself: the bridge is asked to stop, and
// its stopped notification brings Idle.
void RecordingBroadcastController::handleRpFinishedRtMessage() { sendRtMessage(RT_RP_STOP, ""); }

void RecordingBroadcastController::handleRpStoppedRtMessage() {
    // Position, URLs and owner are all cleared before Idle is announced, so a callback for Idle
    // finds nothing left of the old recording.
    setPlaybackParams(0, 0);
    setPlaybackResource("", "");
    {
        Utils::LockGuard lock(m_xMutex);
        ownerId = types::SessionId();
    }
    setState(types::BroadcasterState::Idle);
}

// The delegate is not told; the owner can be read through getOwnerId.
void RecordingBroadcastController::handleRpOwnerRtMessage(types::SessionId owner) {
    Utils::LockGuard lock(m_xMutex);
    ownerId = owner;
}

void RecordingBroadcastController::onSendRtMessageResult(unsigned id, types::RTResponseCodes code,
                                                         const std::string& text) {
    if (code == types::RT_RESPONSE_OK) return;
    // A released command comes back with its own line, which may hold the media password.
    LOGF(Log::FLT, "Failed to send RT message requestId = %d, result = %d, description = %s", int(id), int(code),
         cvn::incall::maskText(text).c_str());
}

void RecordingBroadcastController::sendRtMessage(const char* command, const std::string& arguments) {
    const boost::shared_ptr<RTNotificationsController> rt =
        meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    // With no RT controller the command is dropped without a result, though start and seek still
    // change the state.
    if (!rt) return;
    // The strong reference keeps this controller alive until the response arrives or the command
    // is released at cleanup.
    const auto self = shared_from_this();
    rt->sendRTCommand(command, arguments, [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
        self->onSendRtMessageResult(id, code, text);
    });
}

void RecordingBroadcastController::setState(types::BroadcasterState newState) {
    {
        Utils::LockGuard lock(m_xMutex);
        // Setting the current state again does not call the delegate. Comparing and writing under
        // one lock keeps two threads from both reporting the same change.
        if (state == newState) return;
        state = newState;
    }
    if (meetingClient) meetingClient->getRecordingBroadcasterNotificationsDelegate()->onStateChanged(newState);
}

void RecordingBroadcastController::setPlaybackParams(unsigned newDuration, unsigned position) {
    {
        Utils::LockGuard lock(m_xMutex);
        // A report that repeats the same position and duration stops here, so the delegate hears
        // only of real changes.
        if (duration == newDuration && progress == position) return;
        duration = newDuration;
        progress = position;
    }
    // The delegate gets the arguments and not the fields, so it sees the values of this very
    // change even if another thread has set new ones meanwhile.
    if (meetingClient)
        meetingClient->getRecordingBroadcasterNotificationsDelegate()->onPlaybackParamsChanged(newDuration, position);
}

void RecordingBroadcastController::setPlaybackResource(const std::string& audioUrl, const std::string& vizianoUrl) {
    {
        Utils::LockGuard lock(m_xMutex);
        // Both URLs must match to skip the callback; if only one differs, the delegate still gets
        // the pair.
        if (resourceAudioUrl == audioUrl && resourceVizianoUrl == vizianoUrl) return;
        resourceAudioUrl = audioUrl;
        resourceVizianoUrl = vizianoUrl;
    }
    if (meetingClient)
        meetingClient->getRecordingBroadcasterNotificationsDelegate()->onPlaybackResourceChanged(audioUrl, vizianoUrl);
}

// --- the bridge's player notifications -----------------------------------------------------------------------------

RTRecordingBroadcastHandler::RTRecordingBroadcastHandler(const boost::shared_ptr<MeetingClient>& client,
                                                         const boost::shared_ptr<BridgeDetails>& bridge)
    : m_client(client), m_bridge(bridge) {
    // The functions capture a plain this and are kept in this handler's own table, so they do not
    // outlive it there.
    bindKeyword(RT_NOTIFY_RP_CREATED_TOKEN, [this](const Tokens& t) { handleNotifyRpCreated(t); });
    bindKeyword(RT_NOTIFY_RP_READY_TOKEN, [this](const Tokens& t) { handleNotifyRpReady(t); });
    bindKeyword(RT_NOTIFY_RP_PROGRESS_TOKEN, [this](const Tokens& t) { handleNotifyRpProgress(t); });
    bindKeyword(RT_NOTIFY_RP_FAILED_TOKEN, [this](const Tokens& t) { handleNotifyRpFailed(t); });
    bindKeyword(RT_NOTIFY_RP_FINISHED_TOKEN, [this](const Tokens& t) { handleNotifyRpFinished(t); });
    bindKeyword(RT_NOTIFY_RP_STOPPED_TOKEN, [this](const Tokens& t) { handleNotifyRpStopped(t); });
    bindKeyword(RT_NOTIFY_RP_OWNER_TOKEN, [this](const Tokens& t) { handleNotifyRpOwner(t); });
}

RTRecordingBroadcastHandler::~RTRecordingBroadcastHandler() = default;

// Returns from the enclosing method when there are too few tokens and declares a local named
// controller. Unlike the presentation's macro it does not return when the controller is null, so
// each use has to test the pointer.
#define RZ_RP_CONTROLLER(count)                                        \
    if (tokens.size() < (count)) return;                               \
    const boost::shared_ptr<RecordingBroadcastController> controller = \
        m_client ? m_client->getRecordingBroadcastController() : nullptr;

void RTRecordingBroadcastHandler::handleNotifyRpCreated(const Tokens& tokens) {
    RZ_RP_CONTROLLER(RT_NOTIFY_RP_CREATED_TOKEN_COUNT)
    if (controller) controller->handleRpCreatedRtMessage(tokens[1], tokens[2]);
}

void RTRecordingBroadcastHandler::handleNotifyRpReady(const Tokens& tokens) {
    // Needed ahead of the macro's own check, because the tokens are read before the macro.
    if (tokens.size() < RT_NOTIFY_RP_READY_TOKEN_COUNT) return;
    // The position comes first on the wire.
    const uint32_t position = strictUnsignedToken(tokens[1]);
    // With the arguments 0 and 60 the position is 0 and the duration 60; the controller takes them
    // in the opposite order. Both are converted before the controller is called, so one bad number
    // leaves its values unchanged.
    const uint32_t duration = strictUnsignedToken(tokens[2]);
    RZ_RP_CONTROLLER(RT_NOTIFY_RP_READY_TOKEN_COUNT)
    if (controller) controller->handleRpReadyRtMessage(duration, position);
}

void RTRecordingBroadcastHandler::handleNotifyRpProgress(const Tokens& tokens) {
    if (tokens.size() < RT_NOTIFY_RP_PROGRESS_TOKEN_COUNT) return;
    // A malformed position throws before the controller is reached, so the report is skipped and
    // the last known position stays.
    const uint32_t position = strictUnsignedToken(tokens[1]);
    RZ_RP_CONTROLLER(RT_NOTIFY_RP_PROGRESS_TOKEN_COUNT)
    if (controller) controller->handleRpProgressRtMessage(position);
}

void RTRecordingBroadcastHandler::handleNotifyRpFailed(const Tokens& tokens) {
    RZ_RP_CONTROLLER(RT_NOTIFY_RP_FAILED_TOKEN_COUNT)
    if (controller) controller->handleRpFailedRtMessage();
}

void RTRecordingBroadcastHandler::handleNotifyRpFinished(const Tokens& tokens) {
    RZ_RP_CONTROLLER(RT_NOTIFY_RP_FINISHED_TOKEN_COUNT)
    if (controller) controller->handleRpFinishedRtMessage();
}

void RTRecordingBroadcastHandler::handleNotifyRpStopped(const Tokens& tokens) {
    RZ_RP_CONTROLLER(RT_NOTIFY_RP_STOPPED_TOKEN_COUNT)
    if (controller) controller->handleRpStoppedRtMessage();
}

void RTRecordingBroadcastHandler::handleNotifyRpOwner(const Tokens& tokens) {
    if (tokens.size() < RT_NOTIFY_RP_OWNER_TOKEN_COUNT) return;
    // Converted before the controller is looked up, so a bad number is logged by the dispatcher
    // even when there is no controller to receive it.
    const uint32_t owner = strictUnsignedToken(tokens[1]);
    RZ_RP_CONTROLLER(RT_NOTIFY_RP_OWNER_TOKEN_COUNT)
    if (controller) controller->handleRpOwnerRtMessage(types::SessionId(owner));
}

#undef RZ_RP_CONTROLLER

}  // namespace rz
