#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/Requests.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace UCC {

class BaseChatImpl;

// Opens a chat: a private-chat or room launch, answered by the chat's state.
class ChatLoadRequest : public BaseRequest {
public:
    ChatLoadRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("ChatLoadRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override;
    void onError(ProgressStatus& status) override;
    void onOther(UCP::PKT::BasePacket* packet) override;

    static uint32_t s_startRequest(ClientImpl* client, uint32_t channel, const UCP::ChatID& chatId, uint64_t value);

private:
    uint32_t m_cookie;
};

// History of one kind: 1 load, 2 recent chats, 3 sync, 4 flush time, 5 drop, 6 search.
class HistoryRequest : public BaseRequest {
public:
    HistoryRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie, uint32_t extra);
    void onOk(UCP::PKT::Ok* packet) override;
    void onError(ProgressStatus& status) override;
    void onOther(UCP::PKT::BasePacket* packet) override;

    static uint32_t s_runLoad(ClientImpl* client, uint32_t channel, const UCP::ChatID& chatId, uint64_t anchor,
                              uint32_t count, int direction);
    static uint32_t s_runRecentChats(ClientImpl* client, uint32_t channel, uint64_t anchor, uint32_t count,
                                     uint32_t type);
    static uint32_t s_runSync(ClientImpl* client, uint32_t channel, uint64_t since, const UCP::ChatID& chatId);
    static uint32_t s_runSearch(ClientImpl* client, const UCP::ChatID& chatId, const std::string& text,
                                const std::string& extension, const std::string& contentType, uint64_t anchor,
                                uint32_t count);
    static uint32_t s_getFlushTime(ClientImpl* client);
    static uint32_t s_drop(ClientImpl* client, const UserChatID& chat, uint64_t value, bool flag);

private:
    uint32_t type() const;
    void readRecentChats(UCP::PKT::Ok* packet);

    uint32_t m_cookie;
    uint32_t m_extra;
    bool m_sync;
};

// A message or a transaction; both report through uccChatMessageProgress.
class ChatMessageRequest : public BaseRequest {
public:
    ChatMessageRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie, uint32_t requestId)
        : BaseRequest("ChatMessageRequest", client, packet, requestId), m_cookie(cookie), m_channel(packet->channel()) {
        // A burst's packets and their chunks go as they are written, while still in the cache.
        m_packetGoesOnSend = true;
        // Its answers are read for their fields alone.
        m_answersInPlace = true;
    }
    // One per message: made on the sender's thread, freed on the io thread, their memory is kept for reuse.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    void onOk(UCP::PKT::Ok* packet) override;
    void onOkBytes(const uint8_t* bytes, uint32_t length) override;
    void onError(ProgressStatus& status) override;

    // `text` goes out in place of the record's own.
    static uint32_t s_startMessage(BaseChatImpl* chat, const ChatMessage& message, std::string_view text);
    // Sends both forms of the message; no call id goes with a transaction.
    static uint32_t s_startTransaction(BaseChatImpl* chat, const ChatTransaction& transaction);

private:
    // Reads an Ok answer's entries from the cursor on, checked.
    static void readOk(ProgressStatus& status, UCP::PKT::KVPacket::Iterator& it);

    uint32_t m_cookie;
    uint32_t m_channel;
};

}  // namespace UCC
