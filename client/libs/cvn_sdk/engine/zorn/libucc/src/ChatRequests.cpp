#include "cvn_libucc/UCC/ChatRequests.h"

#include "Wire.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Protocol.h"
#include "cvn_libucc/UCP/BlockPool.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <vector>

namespace UCC {

namespace {

Utils::EString view(const std::string& s) { return Utils::EString(s.data(), uint32_t(s.size())); }

uint32_t chatTypeOf(const UCP::ChatID& id) { return uint32_t(id.w[0] >> 60) + 1; }

}  // namespace

// ---- chat load

uint32_t ChatLoadRequest::s_startRequest(ClientImpl* client, uint32_t channel, const UCP::ChatID& chatId,
                                         uint64_t value) {
    const uint32_t cookie = client->nextCookie();
    client->post([client, channel, chatId, value, cookie] {
        UCP::PKT::BasePacket* packet;
        if (chatId.isPrivate()) {
            const uint64_t uid = client->channel2uid(channel);
            const uint64_t peer = chatId.w[0] == uid ? chatId.w[1] : chatId.w[0];
            auto* launch = new UCP::PKT::PChatLaunch(peer, 0xFFFFFFFF);
            launch->putU64(56, value);
            packet = launch;
        } else {
            packet = new UCP::PKT::RoomLaunch(chatId);
        }
        packet->setChannel(channel);
        (new ChatLoadRequest(client, packet, cookie))->exec();
    });
    return cookie;
}

void ChatLoadRequest::onSuccess(ProgressStatus& status) {
    m_client->listener()->loadChatProgress(m_packet->channel(), m_cookie, status);
}

void ChatLoadRequest::onError(ProgressStatus& status) {
    m_client->listener()->loadChatProgress(m_packet->channel(), m_cookie, status);
}

void ChatLoadRequest::onOther(UCP::PKT::BasePacket* packet) {
    if (m_packet->command() != UCP::PKT::PChatLaunch::kCommand ||
        packet->command() != UCP::PKT::PChatLaunch::kCommand) {
        LOGF(Log::PNC, "UCC:: ignore packet %u for PCL", packet->command());
        return;
    }
    auto* launch = static_cast<UCP::PKT::PChatLaunch*>(packet);
    const uint32_t channel = launch->channel();
    const UserChatID id{launch->chatId(), m_client->channel2uid(channel)};
    ProgressStatus status;
    status.object = id;
    auto chat = m_client->chatManager().needPrivateChat(id, channel, launch->aid());
    if (!chat) {
        // The id is held as a room: there is no private state to read the answer into.
        LOGF(Log::PNC, "UCC:: private chat %s is held as a room", chatName(id).c_str());
        status.status = ProgressStatus::Failed;
        status.code = 0x10000;
        status.text = "Chat " + chatName(id) + " is a room";
        m_client->listener()->loadChatProgress(channel, m_cookie, status);
        return;
    }
    chat->syncInfo(launch);
    status.status = ProgressStatus::Done;
    status.chatType = chatTypeOf(id.cid);
    status.time = launch->value56();
    status.value = launch->aid();
    m_client->listener()->loadChatProgress(channel, m_cookie, status);
}

// ---- history

HistoryRequest::HistoryRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie, uint32_t extra)
    : BaseRequest("HistoryRequest", client, packet), m_cookie(cookie), m_extra(extra), m_sync(type() == 3) {
    LOGF(Log::DBG, "UCC::HistoryRequest[%p] %u created for cookie %u", static_cast<void*>(this), m_requestId, cookie);
}

uint32_t HistoryRequest::type() const { return m_packet->u8At(16); }

namespace {

uint32_t runHistory(ClientImpl* client, UCP::PKT::KVPacket* packet, uint32_t extra, uint64_t uidForChannel = 0) {
    const uint32_t cookie = client->nextCookie();
    client->post([client, packet, extra, uidForChannel, cookie] {
        if (uidForChannel) packet->setChannel(client->uid2ChannelId(uidForChannel));
        (new HistoryRequest(client, packet, cookie, extra))->exec();
    });
    return cookie;
}

}  // namespace

uint32_t HistoryRequest::s_runLoad(ClientImpl* client, uint32_t channel, const UCP::ChatID& chatId, uint64_t anchor,
                                   uint32_t count, int direction) {
    auto* p = new UCP::PKT::HistoryRequest(1, 64);
    p->kvAddCID(22, chatId);
    p->kvAddU64(19, anchor);
    p->kvAddU32(21, count);
    if (direction > 0) p->kvAddI32(41, 1);
    p->setChannel(channel);
    return runHistory(client, p, 0);
}

uint32_t HistoryRequest::s_runRecentChats(ClientImpl* client, uint32_t channel, uint64_t anchor, uint32_t count,
                                          uint32_t type) {
    auto* p = new UCP::PKT::HistoryRequest(2, 40);
    p->kvAddU64(19, anchor);
    p->kvAddU32(21, count);
    if (type) p->kvAddU32(60, type);
    p->setChannel(channel);
    return runHistory(client, p, type);
}

uint32_t HistoryRequest::s_runSync(ClientImpl* client, uint32_t channel, uint64_t since, const UCP::ChatID& chatId) {
    auto* p = new UCP::PKT::HistoryRequest(3, 40);
    if (!chatId.isUnknown()) p->kvAddCID(22, chatId);
    p->kvAddU64(19, since);
    p->setChannel(channel);
    return runHistory(client, p, 0);
}

uint32_t HistoryRequest::s_runSearch(ClientImpl* client, const UCP::ChatID& chatId, const std::string& text,
                                     const std::string& extension, const std::string& contentType, uint64_t anchor,
                                     uint32_t count) {
    auto* p = new UCP::PKT::HistoryRequest(6, uint32_t(text.size() + extension.size() + contentType.size() + 80));
    p->kvAddCID(22, chatId);
    p->kvAddStr(15, view(text));
    p->kvAddStr(59, view(extension));
    p->kvAddStr(16, view(contentType));
    if (anchor) p->kvAddU64(19, anchor);
    p->kvAddU32(21, count);
    return runHistory(client, p, 0);
}

uint32_t HistoryRequest::s_getFlushTime(ClientImpl* client) {
    return runHistory(client, new UCP::PKT::HistoryRequest(4, 0), 0);
}

uint32_t HistoryRequest::s_drop(ClientImpl* client, const UserChatID& chat, uint64_t value, bool flag) {
    auto* p = new UCP::PKT::HistoryRequest(5, 48);
    p->kvAddCID(22, chat.cid);
    p->kvAddU64(20, value);
    if (flag) p->kvAddU32(43, 1);
    return runHistory(client, p, 0, chat.uid);
}

void HistoryRequest::onOther(UCP::PKT::BasePacket* packet) {
    switch (packet->command()) {
        case UCP::PKT::RoomJoin::kCommand:
            Protocol::s_onRoomJoin(m_client, packet, m_sync);
            break;
        case UCP::PKT::RoomKick::kCommand:
            Protocol::s_onRoomKick(m_client, packet, m_sync);
            break;
        case UCP::PKT::RoomLeave::kCommand:
            Protocol::s_onRoomLeave(m_client, packet, m_sync);
            break;
        case UCP::PKT::ChatMessage::kCommand:
            Protocol::s_onChatMessage(m_client, packet, m_cookie, m_sync);
            break;
        default:
            LOGF(Log::PNC, "UCC:: Unsuported packet %u as history response", packet->command());
    }
}

void HistoryRequest::onOk(UCP::PKT::Ok* packet) {
    if (type() == 2) {
        readRecentChats(packet);
        return;
    }
    ProgressStatus status;
    loadOK(status, packet, m_client);
    status.status = ProgressStatus::Done;
    m_client->listener()->uccHistoryProgress(m_packet->channel(), m_cookie, type(), status);
}

void HistoryRequest::onError(ProgressStatus& status) {
    if (type() == 2)
        m_client->listener()->uccRecentChatsProgress(m_packet->channel(), m_cookie, status, m_extra);
    else
        m_client->listener()->uccHistoryProgress(m_packet->channel(), m_cookie, type(), status);
}

void HistoryRequest::readRecentChats(UCP::PKT::Ok* packet) {
    const uint32_t channel = packet->channel();
    const uint64_t uid = m_client->channel2uid(channel);
    UCP::PKT::KVPacket::Iterator it(packet);
    while (it.isValid() && it.type() != UCP::PKT::KV_MARK) {
        ProgressStatus record;
        record.status = ProgressStatus::Partial;
        for (; it.isValid() && it.type() != UCP::PKT::KV_MARK; it.next()) {
            switch (it.key()) {
                case 11:
                    record.time = it.u64();
                    break;
                case 22:
                    it.cid(record.object.cid);
                    record.object.uid = uid;
                    record.chatType = chatTypeOf(record.object.cid);
                    break;
                case 25:
                    record.setSecondU32(it.u32());
                    break;
                case 51:
                    record.value = it.u64();
                    break;
                default:
                    LOGF(Log::PNC, "UCC:: Unexpected key 0x%08X in recent chats response", it.tag());
            }
        }
        if (it.isValid()) it.next();
        if (record.object.cid.isUnknown()) {
            LOGF(Log::PNC, "Skip ZERO chat ID in recent response");
            continue;
        }
        m_client->listener()->uccRecentChatsProgress(channel, m_cookie, record, m_extra);
    }
    if (it.isValid()) it.next();
    ProgressStatus done;
    // The common entries follow the records: read them from here on.
    for (; it.isValid(); it.next()) {
        switch (it.key()) {
            case 1:
                if (it.type() == UCP::PKT::KV_U32)
                    done.value = it.u32();
                else if (it.type() == UCP::PKT::KV_U64)
                    done.value = it.u64();
                break;
            case 11:
            case 13:
                done.time = it.u64();
                break;
            case 22:
                it.cid(done.object.cid);
                done.object.uid = uid;
                done.chatType = chatTypeOf(done.object.cid);
                break;
            default:
                break;
        }
    }
    done.status = ProgressStatus::Done;
    m_client->listener()->uccRecentChatsProgress(channel, m_cookie, done, m_extra);
}

// ---- messages

namespace {

// A message as the wire entity sees it. The entity's texts are views into the message; the mention records
// are packed here, so this must outlive the packet built from the entity.
struct OutgoingMessage {
    OutgoingMessage(const ChatMessage& message, std::string_view text) {
        auto put = [this](uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) mentions.push_back(uint8_t(v >> (8 * i)));
        };
        for (const auto& m : message.mentions) {
            put(m.uid, 8);
            put(m.value, 4);
            put(m.a, 2);
            put(m.b, 2);
        }
        entity.text = Utils::EString(text.data(), uint32_t(text.size()));
        entity.altText = view(message.altText);
        entity.metaJSON = view(message.metaJSON);
        entity.appMeta = view(message.appMeta);
        entity.mentions = Utils::EConstData{mentions.data(), uint32_t(mentions.size())};
        entity.to = message.to;
        entity.toName = view(message.peerName);
        // Without the guest mark no addressee guest identity goes out.
        if (message.toIsGuest) {
            entity.toGuest = true;
            entity.toGuestId = view(message.peerGuestId);
        }
        entity.setRoom(message.room);
        entity.timeStamp = message.timeStamp;
    }

    OutgoingMessage(const OutgoingMessage&) = delete;
    OutgoingMessage& operator=(const OutgoingMessage&) = delete;

    std::vector<uint8_t> mentions;
    UCP::EChatMessage entity;
};

uint32_t postMessagePacket(BaseChatImpl* chat, UCP::PKT::BasePacket* packet) {
    ClientImpl* client = chat->client();
    const Transport::CookieAndRequestId ids = client->transport().nextCookieAndRequestId();
    packet->setChannel(chat->channel());
    (new ChatMessageRequest(client, packet, ids.cookie, ids.requestId))->postExec();
    return ids.cookie;
}

}  // namespace

// As many as a long burst of messages has in flight.
void* ChatMessageRequest::operator new(size_t size) {
    return UCP::BlockPool<sizeof(ChatMessageRequest), 4096>::take(size);
}

void ChatMessageRequest::operator delete(void* p, size_t size) {
    UCP::BlockPool<sizeof(ChatMessageRequest), 4096>::give(p, size);
}

uint32_t ChatMessageRequest::s_startMessage(BaseChatImpl* chat, const ChatMessage& message, std::string_view text) {
    OutgoingMessage out(message, text);
    const std::string callId = chat->callId();
    out.entity.fromGuestId = view(callId);
    return postMessagePacket(chat, new UCP::PKT::ChatMessage(chat->id().cid, chat->aid(), out.entity));
}

uint32_t ChatMessageRequest::s_startTransaction(BaseChatImpl* chat, const ChatTransaction& transaction) {
    OutgoingMessage current(transaction.current, transaction.current.text),
        committed(transaction.committed, transaction.committed.text);
    UCP::EChatTransaction entity;
    entity.current = current.entity;
    entity.current.timeStamp = transaction.timeStamp;
    entity.changed = committed.entity;
    auto* packet = new UCP::PKT::ChatTransaction(chat->id().cid, chat->aid(), entity);
    if (transaction.isFinal) packet->addFlags(UCP::PF_TRANSACTION);
    return postMessagePacket(chat, packet);
}

void ChatMessageRequest::onOk(UCP::PKT::Ok* packet) {
    ProgressStatus status;
    status.status = ProgressStatus::Done;
    UCP::PKT::KVPacket::Iterator it(packet);
    readOk(status, it);
    m_client->listener()->uccChatMessageProgress(packet->channel(), m_cookie, status);
}

namespace {

constexpr uint32_t tagOf(uint32_t key, UCP::PKT::KVType type) { return key | uint32_t(type) << 24; }

}  // namespace

// Every message is answered, most with the same few entries: those are read straight from the bytes while they
// come whole and of their own type. From the first other entry on, the checked walk reads the rest, logging what it
// does not know and raising on what is cut short or of the wrong type.
void ChatMessageRequest::onOkBytes(const uint8_t* bytes, uint32_t length) {
    const UCP::PacketHeader header = UCP::PacketHeader::read(bytes);
    ProgressStatus status;
    status.status = ProgressStatus::Done;
    const uint8_t* at = bytes + UCP::PacketHeader::kSize;
    uint32_t remain = length - UCP::PacketHeader::kSize;
    while (remain >= 12) {
        const uint32_t tag = UCP::wire::getU32(at);
        if (tag == tagOf(11, UCP::PKT::KV_U64)) {
            status.time = UCP::wire::getU64(at + 4);
        } else if (tag == tagOf(4, UCP::PKT::KV_U64)) {
            status.object.cid.w[0] = UCP::wire::getU64(at + 4);
        } else if (tag == tagOf(22, UCP::PKT::KV_CHATID) && remain >= 20) {
            status.secondValue = UCP::ChatID(UCP::wire::getU64(at + 4), UCP::wire::getU64(at + 12));
            at += 8;
            remain -= 8;
        } else {
            break;
        }
        at += 12;
        remain -= 12;
    }
    if (remain != 0) {
        UCP::PKT::KVPacket::Iterator it(at, remain);
        readOk(status, it);
    }
    m_client->listener()->uccChatMessageProgress(header.channel(), m_cookie, status);
}

void ChatMessageRequest::readOk(ProgressStatus& status, UCP::PKT::KVPacket::Iterator& it) {
    for (; it.isValid(); it.next()) {
        switch (it.key()) {
            case 22:
                it.cid(status.secondValue);
                break;
            case 11:
                status.time = it.u64();
                break;
            case 4:
                status.object.cid.w[0] = it.u64();
                break;
            default:
                LOGF(Log::PNC, "UCC:: unsuported key entry 0x%08x in message OK response", it.tag());
        }
    }
}

void ChatMessageRequest::onError(ProgressStatus& status) {
    m_client->listener()->uccChatMessageProgress(m_channel, m_cookie, status);
}

}  // namespace UCC
