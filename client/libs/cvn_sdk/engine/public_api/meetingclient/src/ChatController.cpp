#include "cvn_meetingclient/rz/ChatController.h"

#include "BasicHandlerSupport.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/ChatNotificationsDelegate.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_voip_core/TextUtils.h"

#include "cvn_common/Log/Logger.h"

namespace rz {

ChatController::ChatController(const boost::shared_ptr<MeetingClient>& client) : MeetingControllerBase(client) {}

ChatController::~ChatController() { LOGF(Log::EVT, "ChatController::~ChatController - %p", static_cast<void*>(this)); }

void ChatController::sendPrivateMessage(types::SessionId addressee, const std::string& text, unsigned requestId) {
    if (addressee.value() == 0 || text.empty()) return;
    send(std::to_string(addressee.value()), text, requestId);
}

void ChatController::sendRoomMessage(int room, const std::string& text, unsigned requestId) {
    if (text.empty()) return;
    send("SC:" + std::to_string(room), text, requestId);
}

void ChatController::sendBroadcastMessage(unsigned groups, const std::string& text, unsigned requestId) {
    const std::string destination = getAttendeesGroupString(groups);
    if (destination.empty() || text.empty()) return;
    send(destination, text, requestId);
}

std::string ChatController::getAttendeesGroupString(unsigned groups) const {
    std::string list;
    for (const auto& [bit, word] : {std::pair{0x1u, RT_CALL_ROLE_MODERATOR}, std::pair{0x2u, RT_CALL_ROLE_SPEAKER},
                                    std::pair{0x4u, RT_CALL_ROLE_LISTENER}}) {
        if (!(groups & bit)) continue;
        if (!list.empty()) list += ',';
        list += word;
    }
    return list;
}

void ChatController::send(const std::string& destination, const std::string& text, unsigned requestId) {
    const auto rt = meetingClient->getRTNotificationsController();
    if (!rt) return;
    // Base64 keeps blanks, quotes and line breaks out of the line.
    const std::string arguments = destination + " " + vz::base64_encode(text.data(), text.size());
    rt->sendRTCommand(
        RT_CHAT_SEND_TOKEN, arguments,
        [self = shared_from_this()](uint32_t id, types::RTResponseCodes code, const std::string& line) {
            self->onChatMessageSendResult(id, code, line);
        },
        requestId);
}

void ChatController::onMessageReceived(types::SessionId sender, types::ChatMessageType type, const std::string& text) {
    meetingClient->getChatNotificationsDelegate()->onMessageReceived(sender, type, text);
}

void ChatController::onChatIdChanged(types::ChatId chatId) {
    meetingClient->getChatNotificationsDelegate()->onChatIdChanged(chatId);
}

void ChatController::onChatMessageSendResult(unsigned requestId, types::RTResponseCodes code, const std::string&) {
    if (code == types::RT_RESPONSE_OK)
        meetingClient->getChatNotificationsDelegate()->onMessageSent(requestId);
    else
        meetingClient->getChatNotificationsDelegate()->onMessageSendFailed(requestId, code);
}

}  // namespace rz
