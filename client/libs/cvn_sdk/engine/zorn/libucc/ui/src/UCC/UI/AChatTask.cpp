#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

AChatTask::AChatTask(const char* name, const UCC::UserChatID& chatId) : m_name(name), m_chatId(chatId) {}

AChatTask::~AChatTask() = default;

void AChatTask::requestObjects(Resolver* resolver) {
    m_chatInfo = RefObj::Ptr<AChatInfo>(resolver->requestChat(m_chatId, 0, false), true);
}

bool AChatTask::isReady(Resolver*) { return m_chatInfo && m_chatInfo->isResolved(); }

void AChatTask::ui_exec(NetClient* netClient, uint64_t) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = netClient->uiClient();
    AChat* chat = client ? client->findByUserChatID(m_chatId) : nullptr;
    if (!chat) {
        LOGF(Log::PNC, "UCC::UI::AChatTask chat %s not found", AChatInfo::logId(m_chatId).c_str());
        return;
    }
    ui_exec4Chat(netClient, chat);
}

std::string AChatTask::io_info() {
    std::string text;
    Utils::strcatf(text, "%s for chat %s", m_name, AChatInfo::logId(m_chatId).c_str());
    return text;
}

void AChatTask::ui_exec4Chat(NetClient*, AChat*) {}

}  // namespace UCC::UI
