#pragma once

#include "Notifications/INotificationController.h"

#include <memory>
#include <optional>
#include <string>

namespace Chat {

// The newest chat message not yet shown, as a notification source; an older one not yet shown is replaced. Held in a
// shared pointer by team chat, which stops it at its cleanup.
class ChatSummary : public Notifications::Source, public std::enable_shared_from_this<ChatSummary> {
public:
    struct MessageNotification {
        std::string title;
        std::string text;
        bool sound = false;
        UCP::ChatID chatId;
    };

    // Null: the process's notification controller.
    explicit ChatSummary(Notifications::INotificationController* controller = nullptr);

    void chatMessageReceived(std::string title, std::string text, bool sound, const UCP::ChatID& chatId);
    std::shared_ptr<Notifications::Notification> notify() override;
    void stop() { stopped = true; }

private:
    Notifications::INotificationController* m_controller;
    std::optional<MessageNotification> pendingMessage;
    bool stopped = false;
};

}  // namespace Chat
