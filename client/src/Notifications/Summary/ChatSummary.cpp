/*
 * Holds a single pending chat message until the notification queue asks for it. Messages "one",
 * "two" and "three" in quick succession cause three pings, but only "three" is handed over; the
 * later asks get an empty pointer.
 */
#include "Notifications/Summary/ChatSummary.h"

#include "Notifications/INotificationController.h"

namespace Chat {

ChatSummary::ChatSummary(Notifications::INotificationController* controller)
    : m_controller(controller ? controller : Notifications::getNotifications()) {}

void ChatSummary::chatMessageReceived(std::string title, std::string text, bool sound, const UCP::ChatID& chatId) {
    pendingMessage = MessageNotification{std::move(title), std::move(text), sound, chatId};
    m_controller->ping(shared_from_this());
}

std::shared_ptr<Notifications::Notification> ChatSummary::notify() {
    if (stopped || !pendingMessage) return {};
    auto n = std::make_shared<Notifications::Notification>();
    n->action = 2;
    n->title = std::move(pendingMessage->title);
    n->text = std::move(pendingMessage->text);
    n->sound = pendingMessage->sound;
    n->chatId = pendingMessage->chatId;
    // Moving the strings out leaves the optional set, so without this reset the next ask would
    // yield a second notification.
    pendingMessage.reset();
    return n;
}

}  // namespace Chat
