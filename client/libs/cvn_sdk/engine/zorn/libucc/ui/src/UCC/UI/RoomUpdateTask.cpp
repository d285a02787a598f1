#include "cvn_libucc_ui/UCC/UI/RoomUpdateTask.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

RoomUpdateTask::RoomUpdateTask(const UCC::RoomUpdateInfo& info)
    : AChatTask("RoomUpdate", info.chat), m_title(info.title), m_appMeta(info.appMeta), m_time(info.version) {}

// All on the io side: the chat model hears of it when the chat record is published.
void RoomUpdateTask::requestObjects(Resolver* resolver) {
    AChatTask::requestObjects(resolver);
    if (!m_chatInfo) return;
    m_chatInfo->touch(m_time, false, nullptr);
    if (m_chatInfo->setTitleAndAppMeta(m_title, m_appMeta, m_time)) m_chatInfo->syncUI(resolver);
}

void RoomUpdateTask::ui_exec4Chat(NetClient*, AChat*) {}

}  // namespace UCC::UI
