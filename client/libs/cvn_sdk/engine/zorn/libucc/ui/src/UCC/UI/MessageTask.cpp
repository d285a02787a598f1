#include "cvn_libucc_ui/UCC/UI/MessageTask.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCP/BlockPool.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/CntUserPriorityManager.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <exception>
#include <string>

namespace UCC::UI {

namespace {
// Local stand-ins for the time stamps the service left out; UI thread only.
uint32_t l_lastZeroMsgId = 0;
}  // namespace

using TaskBlocks = UCP::BlockPool<sizeof(MessageTask), 8192>;
void* MessageTask::operator new(size_t size) { return TaskBlocks::take(size); }
void MessageTask::operator delete(void* p, size_t size) { TaskBlocks::give(p, size); }

MessageTask::MessageTask(RefObj::Ptr<UCC::ChatMessage>& chatMessage)
    : AChatTask("Message", chatMessage->chat), m_chatMessage(chatMessage) {}

// In a chat with a phone number, a notice that the peer's number changed is silent, and a live one moves the
// chat's last used number. The metadata is outside input: text that does not parse changes nothing.
void MessageTask::requestObjects(Resolver* resolver) {
    AChatTask::requestObjects(resolver);
    const UCP::ChatID& cid = m_chatId.cid;
    const bool withPhone = (cid.w[0] >> 56) == 1 || ((cid.w[0] >> 56) < 0x10 && (cid.w[1] >> 56) == 1);
    const UCC::ChatMessage& m = *m_chatMessage;
    if (!withPhone || m.appMeta.empty()) return;
    JSON::Object meta;
    bool parsed = false;
    try {
        parsed = meta.parse(Utils::EString(m.appMeta));
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    if (!parsed) {
        // The metadata itself never goes to the log.
        LOGF(Log::PNC, "UCC::UI fail parse app meta of message %u.%u", uint32_t(m.timeStamp >> 32),
             uint32_t(m.timeStamp));
        return;
    }
    if (meta.string("type", std::string()) != "user-number-changed") return;
    m_numberChanged = true;
    if (m.loaded || !m_chatInfo) return;
    static const JSON::Object kNone;
    const JSON::Object* next = meta.object("new");
    if (!next) next = &kNone;
    const std::string numberText = next->string("number", std::string());
    const uint64_t number = Utils::EString(numberText).phoneNumber2U64();
    const bool ott = next->string("type", std::string()) == "ott";
    LOGF(Log::INF, "UCC::UI::AChat[%p] %s change last used number to %llu %s from %llu by live message",
         static_cast<void*>(this), AChatInfo::logId(m_chatId).c_str(), static_cast<unsigned long long>(number),
         ott ? "ott" : "vip", static_cast<unsigned long long>(m_chatInfo->info.lastPhoneCall));
    if (m_chatInfo->updateLastPhoneInfo(number, ott)) m_chatInfo->syncUI(resolver);
}

void MessageTask::io_exec(NetClient* netClient, Resolver* resolver) {
    const UCC::ChatMessage& m = *m_chatMessage;
    const UCP::ChatID& cid = m_chatId.cid;
    if ((cid.w[0] >> 56) < 0x10 && !m.senderIsGuest && m.sender != m_chatId.uid) {
        const uint64_t peer = cid.w[0] == m_chatId.uid ? cid.w[1] : cid.w[0];
        netClient->priorities().io_onMessage(peer, uint32_t(m.timeStamp >> 32));
    }
    // The record carries no activity time of its own: the sent time stands for it.
    if (m_chatInfo) m_chatInfo->touch(m.timeStamp, false, nullptr);
    AChatTask::io_exec(netClient, resolver);
}

void MessageTask::ui_exec4Chat(NetClient* netClient, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    UCC::ChatMessage& m = *m_chatMessage;
    if (m.timeStamp != 0) {
        if (BaseChatsList* list = netClient->uiClient()->chatsList4(chat->info()->id()))
            list->touchChat(chat, m.timeStamp);
    } else {
        LOGF(Log::PNC, "UCC::UI receive message with zero sent time, use local index");
        m.timeStamp = ++l_lastZeroMsgId;
        if (m.modTimeStamp == 0) m.modTimeStamp = m.timeStamp;
    }
    MessageInfo info;
    info.chat = chat;
    info.type = MessageInfo::Text;
    info.flags = m_numberChanged ? uint32_t(MessageInfo::Silent) : 0u;
    info.time = m.timeStamp;
    info.message = &m;
    if (m.historyCookie && netClient->ui_rtm()->onMessage(m.historyCookie, info)) return;
    // Nothing reads the record once the chat has it: a new message takes its strings.
    info.recordSpent = true;
    chat->messages().onMessage(info, m.loaded, m.sync);
}

}  // namespace UCC::UI
