/*
 * Drives a presentation broadcast on the bridge: start, stop and show send RT commands, and the
 * bridge's PP notifications come back through RTPresentationBroadcastHandler into the handlePp
 * methods. Those update the stored state, URL, page and owner and tell the delegate about all but
 * the owner. Apart from start, which sets Preparing, the state follows the notifications and not
 * the commands. The stored values are guarded by m_xMutex, which is released before a delegate is
 * called, so a callback can use the getters.
 */
#include "cvn_meetingclient/rz/PresentationBroadcastController.h"

#include "MeetingClient.h"
#include "cvn_common/Log/InCallMask.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/BroadcastHandlers.h"
#include "cvn_meetingclient/rz/BroadcasterNotificationsDelegate.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"

namespace rz {

namespace {

constexpr const char RT_PP_OPEN[] = "PP_OPEN";
constexpr const char RT_PP_OPEN2[] = "PP_OPEN2";
constexpr const char RT_PP_SHOW[] = "PP_SHOW";
constexpr const char RT_PP_STOP[] = "PP_STOP";

constexpr const char RT_NOTIFY_PP_CREATED_TOKEN[] = "NOTIFY-PP_CREATED";
constexpr const char RT_NOTIFY_PP_READY_TOKEN[] = "NOTIFY-PP_READY";
constexpr const char RT_NOTIFY_PP_SHOW_TOKEN[] = "NOTIFY-PP_SHOW";
constexpr const char RT_NOTIFY_PP_FAILED_TOKEN[] = "NOTIFY-PP_FAILED";
constexpr const char RT_NOTIFY_PP_STOPPED_TOKEN[] = "NOTIFY-PP_STOPPED";
constexpr const char RT_NOTIFY_PP_OWNER_TOKEN[] = "NOTIFY-PP_OWNER";
// The counts include the keyword itself, so 2 means the keyword and one argument. They are
// minimums: extra tokens are ignored.
constexpr size_t RT_NOTIFY_PP_CREATED_TOKEN_COUNT = 2;
constexpr size_t RT_NOTIFY_PP_READY_TOKEN_COUNT = 1;
constexpr size_t RT_NOTIFY_PP_SHOW_TOKEN_COUNT = 2;
constexpr size_t RT_NOTIFY_PP_STOPPED_TOKEN_COUNT = 1;
constexpr size_t RT_NOTIFY_PP_OWNER_TOKEN_COUNT = 2;

}  // namespace

PresentationBroadcastController::PresentationBroadcastController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}

PresentationBroadcastController::~PresentationBroadcastController() {
    LOGF(Log::EVT, "PresentationBroadcastController::~PresentationBroadcastController - %p", static_cast<void*>(this));
}

void PresentationBroadcastController::start(const std::string& url, const std::string& id) {
    start(Params{url, id, false});
}

void PresentationBroadcastController::start(const Params& params) {
    if (Log::enabled(Log::EVT))
        LOGS(Log::EVT, "Start broadcasting of presentation: " + cvn::incall::maskText(params.url));
    // This only sends the stop command. The state keeps its old value until Preparing is set at
    // the end.
    if (getState() != types::BroadcasterState::Idle) stop();
    std::string arguments = params.url;
    // The id joins an existing query or opens one: with id 7, "deck" becomes "deck?id=7" and
    // "deck?x=1" becomes "deck?x=1&id=7". With an empty URL the id is left out too.
    if (!params.url.empty() && !params.id.empty())
        arguments += (params.url.find('?') != std::string::npos ? "&id=" : "?id=") + params.id;
    sendRtMessage(params.useOpen2 ? RT_PP_OPEN2 : RT_PP_OPEN, arguments);
    setState(types::BroadcasterState::Preparing);
}

// The state is left alone here; it turns Idle when the bridge reports that the presentation has
// stopped.
void PresentationBroadcastController::stop() { sendRtMessage(RT_PP_STOP, ""); }

void PresentationBroadcastController::show(const std::string& page) {
    if (Log::enabled(Log::EVT)) LOGS(Log::EVT, "Show presentation page: " + cvn::incall::maskText(page));
    sendRtMessage(RT_PP_SHOW, page);
}

types::BroadcasterState PresentationBroadcastController::getState() const {
    Utils::LockGuard lock(m_xMutex);
    return state;
}

std::string PresentationBroadcastController::getPresentationUrl() const {
    Utils::LockGuard lock(m_xMutex);
    return presentationUrl;
}

std::string PresentationBroadcastController::getPageUrl() const {
    Utils::LockGuard lock(m_xMutex);
    return pageUrl;
}

types::SessionId PresentationBroadcastController::getOwnerId() const {
    Utils::LockGuard lock(m_xMutex);
    return ownerId;
}

// The URL is stored before the delegate is called, so a callback that asks getPresentationUrl gets
// the new one. There is no check for an equal value: a repeated notification calls the delegate
// again.
void PresentationBroadcastController::handlePpCreatedRtMessage(const std::string& url) {
    {
        Utils::LockGuard lock(m_xMutex);
        presentationUrl = url;
    }
    if (meetingClient) meetingClient->getPresentationBroadcasterNotificationsDelegate()->onPresentationChanged(url);
}

// An opened presentation counts as paused until its first page is shown.
void PresentationBroadcastController::handlePpReadyRtMessage() { setState(types::BroadcasterState::Paused); }

void PresentationBroadcastController::handlePpShowRtMessage(const std::string& page) {
    {
        Utils::LockGuard lock(m_xMutex);
        pageUrl = page;
    }
    // The page is stored first, so a delegate told of Playing can already read it. For later pages
    // the state is Playing already, setState returns early, and only the page callback below runs.
    setState(types::BroadcasterState::Playing);
    if (meetingClient)
        meetingClient->getPresentationBroadcasterNotificationsDelegate()->onPresentationPageChanged(page);
}

void PresentationBroadcastController::handlePpFailedRtMessage(const std::string& text) {
    LOGF(Log::WRN, "Failed to process broadcaster command: %s", text.c_str());
    // The delegate hears of the Error state first, then gets the text, and only then is the stop
    // sent. Error lasts until a later notification or a new start changes it.
    setState(types::BroadcasterState::Error);
    if (meetingClient) meetingClient->getPresentationBroadcasterNotificationsDelegate()->onPresentationError(text);
    sendRtMessage(RT_PP_STOP, "");
}

void PresentationBroadcastController::handlePpStoppedRtMessage() {
    {
        Utils::LockGuard lock(m_xMutex);
        // The owner is cleared before Idle is announced, so a state callback does not see the
        // previous owner. The presentation and page URLs keep their last values.
        ownerId = types::SessionId();
    }
    setState(types::BroadcasterState::Idle);
}

// The delegate is not told of a new owner; it can be read through getOwnerId.
void PresentationBroadcastController::handlePpOwnerRtMessage(types::SessionId owner) {
    Utils::LockGuard lock(m_xMutex);
    ownerId = owner;
}

// A failed command is only logged and does not change the state. The text is masked because a
// command released without an answer comes back with its own line, which may hold the presentation
// URL.
void PresentationBroadcastController::onSendRtMessageResult(unsigned id, types::RTResponseCodes code,
                                                            const std::string& text) {
    if (code == types::RT_RESPONSE_OK) return;
    LOGF(Log::FLT, "Failed to send RT message requestId = %d, result = %d, description = %s", int(id), int(code),
         cvn::incall::maskText(text).c_str());
}

void PresentationBroadcastController::sendRtMessage(const char* command, const std::string& arguments) {
    const boost::shared_ptr<RTNotificationsController> rt =
        meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    // Without an RT controller the command is dropped and no result is reported.
    if (!rt) return;
    // The callback holds a strong reference, so this controller stays alive until the command is
    // answered or released. It must itself be owned by a shared_ptr for shared_from_this to work.
    const auto self = shared_from_this();
    rt->sendRTCommand(command, arguments, [self](uint32_t id, types::RTResponseCodes code, const std::string& text) {
        self->onSendRtMessageResult(id, code, text);
    });
}

void PresentationBroadcastController::setState(types::BroadcasterState newState) {
    {
        Utils::LockGuard lock(m_xMutex);
        // The comparison and the write share one lock, so two threads that set the same state
        // cause one callback, not two.
        if (state == newState) return;
        state = newState;
    }
    if (meetingClient) meetingClient->getPresentationBroadcasterNotificationsDelegate()->onStateChanged(newState);
}

// --- the bridge's presentation notifications -----------------------------------------------------------------------

RTPresentationBroadcastHandler::RTPresentationBroadcastHandler(const boost::shared_ptr<MeetingClient>& client,
                                                               const boost::shared_ptr<BridgeDetails>& bridge)
    : m_client(client), m_bridge(bridge) {
    // The lambdas keep a plain pointer to this handler. That holds because they live in the
    // handler's own table; in a copy of the handler they would still call the first one.
    bindKeyword(RT_NOTIFY_PP_CREATED_TOKEN, [this](const Tokens& t) { handleNotifyPpCreated(t); });
    bindKeyword(RT_NOTIFY_PP_READY_TOKEN, [this](const Tokens& t) { handleNotifyPpReady(t); });
    bindKeyword(RT_NOTIFY_PP_SHOW_TOKEN, [this](const Tokens& t) { handleNotifyPpShow(t); });
    bindKeyword(RT_NOTIFY_PP_FAILED_TOKEN, [this](const Tokens& t) { handleNotifyPpFailed(t); });
    bindKeyword(RT_NOTIFY_PP_STOPPED_TOKEN, [this](const Tokens& t) { handleNotifyPpStopped(t); });
    bindKeyword(RT_NOTIFY_PP_OWNER_TOKEN, [this](const Tokens& t) { handleNotifyPpOwner(t); });
}

RTPresentationBroadcastHandler::~RTPresentationBroadcastHandler() = default;

// Declares a local named controller for the code after it and expects a parameter named tokens. It
// returns from the enclosing method when there are too few tokens or there is no controller, so
// the line after it can use the pointer without a test.
#define RZ_PP_CONTROLLER(count)                                              \
    if (tokens.size() < (count)) return;                                     \
    const boost::shared_ptr<PresentationBroadcastController> controller =    \
        m_client ? m_client->getPresentationBroadcastController() : nullptr; \
    if (!controller) return;

void RTPresentationBroadcastHandler::handleNotifyPpCreated(const Tokens& tokens) {
    RZ_PP_CONTROLLER(RT_NOTIFY_PP_CREATED_TOKEN_COUNT)
    controller->handlePpCreatedRtMessage(tokens[1]);
}

void RTPresentationBroadcastHandler::handleNotifyPpReady(const Tokens& tokens) {
    RZ_PP_CONTROLLER(RT_NOTIFY_PP_READY_TOKEN_COUNT)
    controller->handlePpReadyRtMessage();
}

void RTPresentationBroadcastHandler::handleNotifyPpShow(const Tokens& tokens) {
    RZ_PP_CONTROLLER(RT_NOTIFY_PP_SHOW_TOKEN_COUNT)
    controller->handlePpShowRtMessage(tokens[1]);
}

void RTPresentationBroadcastHandler::handleNotifyPpFailed(const Tokens& tokens) {
    // The failure has no count of its own: it needs its text as a creation needs its URL.
    RZ_PP_CONTROLLER(RT_NOTIFY_PP_CREATED_TOKEN_COUNT)
    controller->handlePpFailedRtMessage(tokens[1]);
}

void RTPresentationBroadcastHandler::handleNotifyPpStopped(const Tokens& tokens) {
    RZ_PP_CONTROLLER(RT_NOTIFY_PP_STOPPED_TOKEN_COUNT)
    controller->handlePpStoppedRtMessage();
}

void RTPresentationBroadcastHandler::handleNotifyPpOwner(const Tokens& tokens) {
    // The macro below checks the count as well, but tokens[1] is read before it, so the check is
    // needed here first.
    if (tokens.size() < RT_NOTIFY_PP_OWNER_TOKEN_COUNT) return;
    // Throws on text that is not a plain unsigned number.
    // RTNotificationsController::onRTMessageReceived catches that, logs it and goes on with the
    // next line, and the stored owner stays as it was.
    const uint32_t owner = strictUnsignedToken(tokens[1]);
    RZ_PP_CONTROLLER(RT_NOTIFY_PP_OWNER_TOKEN_COUNT)
    controller->handlePpOwnerRtMessage(types::SessionId(owner));
}

#undef RZ_PP_CONTROLLER

}  // namespace rz
