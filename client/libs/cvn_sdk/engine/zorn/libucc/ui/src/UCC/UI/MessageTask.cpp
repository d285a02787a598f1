#include "cvn_libucc_ui/UCC/UI/MessageTask.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/Prefetch.h"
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
#include <utility>

namespace UCC::UI {

namespace {
// Local stand-ins for the time stamps the service left out; UI thread only.
uint32_t l_lastZeroMsgId = 0;
}  // namespace

using TaskBlocks = UCP::BlockPool<sizeof(MessageTask), 8192>;
void* MessageTask::operator new(size_t size) { return TaskBlocks::take(size); }
void MessageTask::operator delete(void* p, size_t size) { TaskBlocks::give(p, size); }

MessageTask::MessageTask(RefObj::Ptr<UCC::ChatMessage>& chatMessage)
    : AChatTask("Message", chatMessage->chat), m_first{chatMessage, false} {}

void MessageTask::requestObjects(Resolver* resolver) {
    AChatTask::requestObjects(resolver);
    checkNumberChange(m_first, resolver);
    for (Entry& entry : m_more) checkNumberChange(entry, resolver);
}

bool MessageTask::takeNext(RefObj::Ptr<UCC::ChatMessage>& chatMessage, Resolver* resolver) {
    const UCC::ChatMessage& first = *m_first.message;
    const UCC::ChatMessage& next = *chatMessage;
    if (first.historyCookie == 0 || next.historyCookie != first.historyCookie || next.sync != first.sync ||
        next.chat != m_chatId || 1 + m_more.size() >= kMostMessages)
        return false;
    if (m_more.empty()) m_more.reserve(kMostMessages - 1);
    m_more.push_back(Entry{chatMessage, false});
    // What a task of its own would have done when it was put.
    checkNumberChange(m_more.back(), resolver);
    return true;
}

// In a chat with a phone number, a notice that the peer's number changed is silent, and a live one moves the
// chat's last used number. The metadata is outside input: text that does not parse changes nothing.
void MessageTask::checkNumberChange(Entry& entry, Resolver* resolver) {
    const UCP::ChatID& cid = m_chatId.cid;
    const bool withPhone = (cid.w[0] >> 56) == 1 || ((cid.w[0] >> 56) < 0x10 && (cid.w[1] >> 56) == 1);
    const UCC::ChatMessage& m = *entry.message;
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
    entry.numberChanged = true;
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
    const UCP::ChatID& cid = m_chatId.cid;
    const bool withPeer = (cid.w[0] >> 56) < 0x10;
    const uint64_t peer = cid.w[0] == m_chatId.uid ? cid.w[1] : cid.w[0];
    auto touch = [&](const UCC::ChatMessage& m) {
        if (withPeer && !m.senderIsGuest && m.sender != m_chatId.uid)
            netClient->priorities().io_onMessage(peer, uint32_t(m.timeStamp >> 32));
        // The record carries no activity time of its own: the sent time stands for it.
        if (m_chatInfo) m_chatInfo->touch(m.timeStamp, false, nullptr);
    };
    touch(*m_first.message);
    for (const Entry& entry : m_more) touch(*entry.message);
    netClient->io_postTask2ui(this, resolver->owner(), 1 + m_more.size());
}

void MessageTask::ui_exec4Chat(NetClient* netClient, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // A message's callbacks may let the chat go; the rest of the run still reaches it.
    const RefObj::Ptr<AChat> hold(chat, true);
    auto deliverOne = [&](Entry& entry) {
        try {
            deliver(netClient, chat, entry);
        } catch (const std::exception& e) {
            // As with a task of its own: the next messages still come.
            LOGF(Log::PNC, "UCC::UI::NetClient error in a task's UI part: %s", e.what());
        }
    };
    // The records were filled on the io thread: the next one is asked for while this one makes its message.
    auto askForRecord = [](const Entry& entry) {
        if (entry.message) Utils::prefetchForWrite(entry.message.get(), sizeof(UCC::ChatMessage));
    };
    if (!m_more.empty()) askForRecord(m_more.front());
    deliverOne(m_first);
    for (size_t n = 0; n < m_more.size(); ++n) {
        if (n + 1 < m_more.size()) askForRecord(m_more[n + 1]);
        deliverOne(m_more[n]);
    }
}

void MessageTask::deliver(NetClient* netClient, AChat* chat, Entry& entry) {
    // Each record goes once its message is made, as it would have with a task of its own.
    const RefObj::Ptr<UCC::ChatMessage> record = std::move(entry.message);
    UCC::ChatMessage& m = *record;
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
    info.flags = entry.numberChanged ? uint32_t(MessageInfo::Silent) : 0u;
    info.time = m.timeStamp;
    info.message = &m;
    if (m.historyCookie && netClient->ui_rtm()->onMessage(m.historyCookie, info)) return;
    // Nothing reads the record once the chat has it: a new message takes its strings.
    info.recordSpent = true;
    chat->messages().onMessage(info, m.loaded, m.sync);
}

}  // namespace UCC::UI
