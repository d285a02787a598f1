#include "cvn_libucc_ui/UCC/UI/SendNotificationAction.h"

#include "cvn_libucc/UCC/Chat.h"

namespace UCC::UI {

const char* const SendNotificationAction::s_className = "SendNotificationAction";

SendNotificationAction::SendNotificationAction(AChat* chat, const std::string& text, bool notifyFlag)
    : ChatAction(chat, s_className), m_text(text), m_notifyFlag(notifyFlag) {}

SendNotificationAction::~SendNotificationAction() = default;

// Done once sent: nothing answers a notification, and one kept until the next disconnection would pile up.
void SendNotificationAction::doExec(UCC::BaseChat* handle) {
    handle->sendNotification(m_text, m_notifyFlag, 0);
    postDone();
}

// A notification is about now: one not sent before the connection went is not worth sending later.
bool SendNotificationAction::onClientDisconnected() { return false; }

}  // namespace UCC::UI
