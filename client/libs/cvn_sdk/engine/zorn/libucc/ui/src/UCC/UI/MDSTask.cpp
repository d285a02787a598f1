#include "cvn_libucc_ui/UCC/UI/MDSTask.h"

#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace UCC::UI {

// The texts move into the task: the notification is not read again.
MDSTask::MDSTask(UCC::MDSNotification& notification)
    : AChatTask("MDS", notification.chat),
      m_messageTime(notification.messageTime),
      m_statusTime(notification.statusTime),
      m_statusCode(std::exchange(notification.code, std::string())),
      m_statusInfo(std::exchange(notification.info, std::string())) {}

void MDSTask::ui_exec4Chat(NetClient*, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    chat->messages().updateMDS(this);
}

}  // namespace UCC::UI
