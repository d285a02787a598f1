#include "cvn_libucc_ui/UCC/UI/NotificationTask.h"

#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

NotificationTask::NotificationTask(RefObj::Ptr<UCC::ChatNotification>& notification)
    : AChatTask("Notification", notification->chat), m_notification(notification) {}

void NotificationTask::ui_exec4Chat(NetClient*, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    chat->onNotification(m_notification.get());
}

}  // namespace UCC::UI
