#include "cvn_libucc_ui/UCC/UI/TouchChatTask.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

TouchChatTask::TouchChatTask(const UCC::UserChatID& chatId) : AChatTask("TouchChat", chatId) {}

// A chat held on demand becomes one of the list's; nothing goes to the UI thread but the published record.
void TouchChatTask::io_exec(NetClient*, Resolver* resolver) {
    if (m_chatInfo && m_chatInfo->removeOnDemandFlag()) m_chatInfo->syncUI(resolver);
}

void TouchChatTask::ui_exec(NetClient*, uint64_t) {}

}  // namespace UCC::UI
