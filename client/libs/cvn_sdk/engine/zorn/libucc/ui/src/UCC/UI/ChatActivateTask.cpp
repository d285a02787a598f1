/*
 * Carries an active flag to the main thread and sets it on the chat with the given id once the
 * task runs there.
 */
#include "cvn_libucc_ui/UCC/UI/ChatActivateTask.h"

#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

ChatActivateTask::ChatActivateTask(const UCC::UserChatID& chatId, bool active)
    : AChatTask("ChatActivate", chatId), m_active(active) {}

void ChatActivateTask::ui_exec4Chat(NetClient*, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    chat->setActiveFlag(m_active);
}

}  // namespace UCC::UI
