#pragma once

#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>

#define RZ_CHAT_NOTIFICATIONS(X)                                                                      \
    X(onMessageReceived,                                                                              \
      (const rz::types::SessionId& sender, rz::types::ChatMessageType type, const std::string& text), \
      (sender, type, text))                                                                           \
    X(onChatIdChanged, (rz::types::ChatId chatId), (chatId))                                          \
    X(onMessageSent, (unsigned int requestId), (requestId))                                           \
    X(onMessageSendFailed, (unsigned int requestId, unsigned int code), (requestId, code))

namespace rz {

class ChatNotifications {
public:
    virtual ~ChatNotifications() = default;
    RZ_CHAT_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IChatNotificationsDelegate : public ChatNotifications {
public:
    ~IChatNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class ChatNotificationsNullDelegate : public IChatNotificationsDelegate {
public:
    RZ_CHAT_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
