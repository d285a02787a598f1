#include "cvn_libucc_ui/UCC/UI/AChatsList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AConfChatsList.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace UCC::UI {

namespace {

// Only on a network side whose client number has bit 1: a private chat without a peer.
bool isAssistantChatOf(const NetClient* netClient, const AChat* chat) {
    return netClient && (netClient->options() & 2) && chat->info()->info.type == 1 && chat->privatePeerUID() == 0;
}

}  // namespace

AChatsList::AChatsList(NetClient* netClient) : BaseChatsList(netClient) {}

void AChatsList::tryPlaceNewChat(AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isAssistantChatOf(m_netClient.get(), chat)) {
        BaseChatsList::tryPlaceNewChat(chat);
        return;
    }
    LOGF(Log::DBG, "UCC::UI::AChatsList[%p] assign assistant chat to %p", static_cast<void*>(this),
         static_cast<void*>(chat));
    m_assistantChat = chat;
}

void AChatsList::fixChatPosition(AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isAssistantChatOf(m_netClient.get(), chat)) BaseChatsList::fixChatPosition(chat);
}

AChat* AChatsList::startPrivateChat(uint64_t peer) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t me = m_owner ? m_owner->uid() : 0;
    const UCP::ChatID id(std::min(peer, me) & 0x0FFFFFFFFFFFFFFFull, std::max(peer, me));
    if (AChat* known = findByChatID(id)) return known;
    RefObj::Ptr<AChatInfo> info(createNewChatInfo(id, 0));
    info->touch(laTime() + 0x1234, false, nullptr);
    info->info.creationFlags = 0x10;
    return syncChatInfo(info.get());
}

AChat* AChatsList::startSMSChat(const std::string& phoneNumber) {
    return startPrivateChat(UCC::phoneNumber2PstnUID(Utils::EString(phoneNumber.data(), uint32_t(phoneNumber.size()))));
}

AChat* AChatsList::startGroupChat(const std::set<uint64_t>& members, const std::string& title, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    CreateChatInfo create;
    create.members = members;
    create.title = title;
    create.chat = chat;
    create.chatType = 2;
    return createNewChatRoom(create);
}

void AChatsList::onCurrentViPChanged() {
    CVN_DCHECK_MAIN_THREAD();
    for (AChat* chat = m_head; chat; chat = chat->next) {
        if (chat->info()->info.type == 1 && (chat->privatePeerUID() >> 56) == 1) chat->fixUpChangeNumberMsg();
    }
}

AConfChatsList::AConfChatsList(NetClient* netClient) : BaseChatsList(netClient) { m_recentType = 4; }

}  // namespace UCC::UI
