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
    if (m_chatInfo) {
        LOGF(Log::PNC, "UCC::UI::AChatTask::requestObjects - chat info already defined");
        return;
    }
    m_chatInfo = RefObj::Ptr<AChatInfo>(resolver->requestChat(m_chatId, 0, false), true);
}

// A chat known from before the last disconnect is checked again by the first task that needs it.
bool AChatTask::isReady(Resolver* resolver) {
    if (!m_chatInfo) return false;
    if (!m_chatInfo->isResolved()) {
        m_chatInfo->verifyObject(resolver);
        if (m_chatInfo->isResolved()) m_chatInfo->syncUI(resolver);
    } else if (m_chatInfo->flags() & AObjectInfo::Stale) {
        LOGF(Log::EVT, "UCC::UI::%s invalidate insync chat %s", m_name, AChatInfo::logId(m_chatId).c_str());
        resolver->invalidateChat(m_chatInfo.get());
    }
    return m_chatInfo->isResolved();
}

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

void AChatTask::ui_exec4Chat(NetClient*, AChat*) {
    LOGF(Log::PNC, "UCC::UI::AChatTask::ui_exec4Chat() - not implemented");
}

}  // namespace UCC::UI
