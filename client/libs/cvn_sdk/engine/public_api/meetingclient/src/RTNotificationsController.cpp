/*
 * Sends numbered command lines over the call link and dispatches each incoming line by its first
 * token to the handler registered for it. A response line is matched by id to a pending command,
 * whose callback then runs; cleanup releases the commands still waiting. The controller is itself
 * a handler, for responses and the bridge version, and the other handlers are owned by m_handlers.
 * The dispatch table holds plain pointers to them, so a handler has to be unregistered before it
 * is destroyed.
 */
#include "cvn_meetingclient/rz/RTNotificationsController.h"

#include "BasicHandler.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/BridgeDetails.h"
#include "cvn_meetingclient/rz/BroadcastHandlers.h"
#include "cvn_meetingclient/rz/CallLink.h"
#include "cvn_meetingclient/rz/RTParser.h"

#include "cvn_common/Log/InCallMask.h"
#include "cvn_common/Log/Logger.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <exception>
#include <utility>

namespace rz {

namespace {

// Boost reads "-1" as a huge unsigned number; a command id never has a sign.
uint32_t parseCommandId(const std::string& token) {
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) throw boost::bad_lexical_cast();
    // An empty token gets here and throws too, as does a number above 4294967295.
    return boost::lexical_cast<uint32_t>(token);
}

types::RTResponseCodes toResponseCode(int32_t code) {
    // Only 0 to 5 are cast to the enum; a 6 or a -1 from the bridge becomes RT_RESPONSE_UNKNOWN.
    return code >= 0 && code <= 5 ? static_cast<types::RTResponseCodes>(code) : types::RT_RESPONSE_UNKNOWN;
}

// Takes the tokens by value because masking changes them, and the caller still needs the real ones
// for dispatch. Each token is followed by a separator, so the line ends in ", ".
std::string logLine(const char* prefix, std::vector<std::string> tokens) {
    cvn::incall::maskTokens(tokens);
    std::string line = prefix;
    for (const std::string& token : tokens) {
        line += token;
        line += ", ";
    }
    return line;
}

}  // namespace

// Without a client only the controller's own two keywords are registered; further handlers are
// added through addOwnedHandler.
RTNotificationsController::RTNotificationsController(cvn::incall::CallLink& link,
                                                     boost::shared_ptr<ConferenceDescriptor> conference,
                                                     boost::shared_ptr<GroupDescriptor> group)
    : RTNotificationsController(nullptr, link, std::move(conference), std::move(group)) {}

// The client also serves as the call link and is dereferenced here, so it must not be null.
RTNotificationsController::RTNotificationsController(const boost::shared_ptr<MeetingClient>& client,
                                                     boost::shared_ptr<ConferenceDescriptor> conference,
                                                     boost::shared_ptr<GroupDescriptor> group)
    : RTNotificationsController(client, *client, std::move(conference), std::move(group)) {}

RTNotificationsController::RTNotificationsController(const boost::shared_ptr<MeetingClient>& client,
                                                     cvn::incall::CallLink& link,
                                                     boost::shared_ptr<ConferenceDescriptor> conference,
                                                     boost::shared_ptr<GroupDescriptor> group)
    : MeetingControllerBase(client),
      m_link(link),
      m_conferenceDescriptor(std::move(conference)),
      m_groupDescriptor(std::move(group)),
      m_bridgeDetails(boost::make_shared<BridgeDetails>()) {
    // The conference's own keywords come right after the controller's two.
    if (client)
        m_handlers.push_back(
            boost::make_shared<BasicHandler>(client, m_conferenceDescriptor, m_groupDescriptor, m_bridgeDetails));
    registerHandlers();
}

RTNotificationsController::~RTNotificationsController() {
    // Has to come before m_handlers is cleared: it asks each handler for its keywords, and the
    // dispatch table points at those objects.
    unregisterHandlers();
    m_conferenceDescriptor.reset();
    m_groupDescriptor.reset();
    LOGF(Log::EVT, "RTNotificationsController::~RTNotificationsController - %p", static_cast<void*>(this));
    m_handlers.clear();
}

uint32_t RTNotificationsController::sendRTCommand(const char* keyword, const std::string& arguments,
                                                  const ResponseCallback& callback, uint32_t id) {
    // An id of 0 means that the link supplies the next one; any other value is used as given. With
    // id 7, the keyword PP_SHOW and the argument "page2" give "PP_SHOW 7 page2"; without arguments
    // the line ends after the id.
    if (id == 0) id = m_link.nextRtCommandId();
    std::string line = keyword;
    line += ' ';
    line += std::to_string(id);
    if (!arguments.empty()) {
        line += ' ';
        line += arguments;
    }
    // An id already in use keeps its first callback; the line goes out all the same.
    m_pendingCommands.emplace(id, ResponseHandlerContext{callback, line});
    if (Log::enabled(Log::EVT)) LOGS(Log::EVT, "RT_COMMAND: " + cvn::incall::maskText(line));
    // Sent only after the command is in the table, so that a response arriving during the send
    // already finds its callback.
    m_link.sendRTMessage(line);
    return id;
}

void RTNotificationsController::onRTMessageReceived(const std::string& message) {
    RTParser parser(message);
    while (parser.getNextLine()) {
        const Tokens tokens = parser.getTokens();
        // The code below, handleNotification included, reads tokens[0] without a check of its own.
        if (tokens.empty()) continue;
        if (Log::enabled(Log::EVT)) LOGS(Log::EVT, logLine("RT_MESSAGE: ", tokens));
        // A token that does not convert ends its own line only; the next line is still read.
        try {
            handleNotification(tokens);
        } catch (const std::exception& e) {
            // A bad number or Base64 text; the message is fixed by the parser and carries no token.
            LOGF(Log::FLT, "handleNotification - %s: %s", tokens[0].c_str(), e.what());
        }
    }
}

void RTNotificationsController::cleanup() { releaseUnprocessedResponseHandlers(); }

void RTNotificationsController::addHandler(const NotificationHandler* handler) {
    if (!handler) return;
    for (const std::string& keyword : handler->getSupportedNotifications()) {
        // The first handler to register a keyword keeps it, which makes the order of registration
        // matter. A later one is only logged and loses just that keyword, not its others.
        if (m_dispatch.emplace(keyword, handler).second) continue;
        LOGF(Log::WRN, "Duplicate handler for notification '%s', ignore", keyword.c_str());
    }
}

void RTNotificationsController::deleteHandler(const NotificationHandler* handler) {
    if (!handler) return;
    for (const std::string& keyword : handler->getSupportedNotifications()) {
        const auto it = m_dispatch.find(keyword);
        // The pointer is compared because a handler refused as a duplicate still lists the
        // keyword. Without the test, deleting it would remove the entry of the handler that really
        // holds it.
        if (it != m_dispatch.end() && it->second == handler) m_dispatch.erase(it);
    }
}

void RTNotificationsController::addOwnedHandler(boost::shared_ptr<NotificationHandler> handler) {
    if (!handler) return;
    m_handlers.push_back(std::move(handler));
    // The dispatch table gets the address of the handler object and not of the vector element, so
    // it stays valid when m_handlers grows.
    addHandler(m_handlers.back().get());
}

void RTNotificationsController::registerHandlers() {
    // Must run before addHandler(this), which reads the list of keywords that this call fills.
    populatingHandler();
    addHandler(this);
    if (meetingClient) {
        m_handlers.push_back(boost::make_shared<RTRecordingBroadcastHandler>(meetingClient, m_bridgeDetails));
        m_handlers.push_back(boost::make_shared<RTPresentationBroadcastHandler>(meetingClient, m_bridgeDetails));
        m_handlers.push_back(boost::make_shared<RTSPCRecordingHandler>(meetingClient, m_bridgeDetails));
    }
    // The conference, recording, presentation and softphone-recording handlers join through addOwnedHandler as
    // they are built.
    for (const auto& handler : m_handlers) addHandler(handler.get());
}

void RTNotificationsController::unregisterHandlers() {
    deleteHandler(this);
    for (const auto& handler : m_handlers) deleteHandler(handler.get());
}

void RTNotificationsController::populatingHandler() {
    bindKeyword(RT_RESPONSE_TOKEN, [this](const Tokens& tokens) { handleResponse(tokens); });
    bindKeyword(RT_NOTIFY_VERSION_TOKEN, [this](const Tokens& tokens) { handleBridgeVersion(tokens); });
}

// Needs at least one token. A conversion error thrown by a handler passes through here to the
// caller, which logs it.
void RTNotificationsController::handleNotification(const Tokens& tokens) {
    const auto it = m_dispatch.find(tokens[0]);
    if (it == m_dispatch.end()) {
        LOGF(Log::WRN, "Handler for notification '%s' isn't found, ignoring", tokens[0].c_str());
        return;
    }
    it->second->handle(tokens);
}

void RTNotificationsController::handleResponse(const Tokens& tokens) {
    if (tokens.size() < RT_RESPONSE_TOKEN_COUNT) return;
    uint32_t id = 0;
    int32_t code = 0;
    try {
        id = parseCommandId(tokens[RT_RESPONSE_REQUESTID_TOKEN]);
        // Looked up before the result code is converted, so a response to an unknown or already
        // answered id is ignored silently, even if its code is malformed.
        if (m_pendingCommands.find(id) == m_pendingCommands.end()) return;
        code = boost::lexical_cast<int32_t>(tokens[RT_RESPONSE_RESULT_TOKEN]);
    } catch (const boost::bad_lexical_cast& e) {
        LOGF(Log::FLT, "handleResponse - %s", e.what());
        return;
    }
    const std::string description = tokens.size() > RT_RESPONSE_DESCRIPTION ? tokens[RT_RESPONSE_DESCRIPTION] : "";
    const auto it = m_pendingCommands.find(id);
    // The callback is copied and its entry erased before the call. It can then send new commands,
    // or reuse this id, without disturbing the entry in use, and a repeated response does not run
    // it again.
    const ResponseCallback callback = it->second.callback;
    m_pendingCommands.erase(it);
    if (callback) callback(id, toResponseCode(code), description);
}

void RTNotificationsController::handleBridgeVersion(const Tokens& tokens) {
    if (tokens.size() < RT_NOTIFY_VERSION_TOKEN_COUNT) return;
    // Written into the shared BridgeDetails object, so the handlers built with the same pointer
    // can see the version.
    m_bridgeDetails->version = tokens[1];
}

void RTNotificationsController::releaseUnprocessedResponseHandlers() {
    // Only the commands pending now are released; one that a callback sends meanwhile is dropped with the table.
    std::map<uint32_t, ResponseHandlerContext> pending;
    // Swapped out so that a callback which sends a command inserts into the member table and not
    // into the map this loop is walking.
    pending.swap(m_pendingCommands);
    for (const auto& [id, context] : pending) {
        if (Log::enabled(Log::EVT)) LOGS(Log::EVT, "RT_RELEASE: " + cvn::incall::maskText(context.command));
        // The text passed here is the command line itself and not a description from the bridge,
        // which is why receivers should mask it before logging.
        if (context.callback) context.callback(id, types::RT_RESPONSE_UNKNOWN, context.command);
    }
    m_pendingCommands.clear();
}

}  // namespace rz
