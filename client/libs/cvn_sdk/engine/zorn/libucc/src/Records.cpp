#include "cvn_libucc/UCC/Records.h"

#include "Wire.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/BlockPool.h"

namespace UCC {

void GuestInfo::loadInfo(UCP::PKT::KVPacket::Iterator& it) {
    for (; it.isValid(); it.next()) {
        if (it.type() == UCP::PKT::KV_MARK) {
            it.next();
            return;
        }
        switch (it.key()) {
            case 4:
                guestId = it.u64();
                break;
            case 3:
            case 32:
            case 34:
                it.getStr(name);
                break;
            case 26:
            case 31:
            case 33:
                it.getStr(identifier);
                break;
            case 65:
                number1 = it.u64();
                break;
            case 66:
                number2 = it.u64();
                break;
            case 5:
            case 11:
                break;
            default:
                LOGF(Log::PNC, "UCC:: Skip KV attribute %08X in guest info", it.tag());
        }
    }
}

std::vector<MsgEmoji> readReactions(const Utils::EConstData& data) {
    std::vector<MsgEmoji> out;
    const uint32_t count = data.size / 12;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = data.data + 12 * i;
        out.push_back({UCP::wire::getU64(p + 4), UCP::wire::getU32(p)});
    }
    return out;
}

std::vector<UCP::MessageMention> readMentions(const Utils::EConstData& data) {
    std::vector<UCP::MessageMention> out;
    const uint32_t count = data.size / UCP::MessageMention::kWireSize;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = data.data + UCP::MessageMention::kWireSize * i;
        out.push_back(
            {UCP::wire::getU64(p), UCP::wire::getU32(p + 8), UCP::wire::getU16(p + 12), UCP::wire::getU16(p + 14)});
    }
    return out;
}

ConfInvite::ConfInvite() { LOGF(Log::MA1, "UCC::ConfInvite[%p]::ConfInvite()", static_cast<void*>(this)); }

ConfInvite::ConfInvite(const ConfInvite& o)
    : RefObj(),
      chat(o.chat),
      initiator(o.initiator),
      callUuid(o.callUuid),
      name(o.name),
      details(o.details),
      text(o.text),
      callId(o.callId),
      messageId(o.messageId),
      startValue(o.startValue),
      baseChat(o.baseChat),
      ended(o.ended),
      mine(o.mine),
      inviteFlag(o.inviteFlag) {
    LOGF(Log::MA1, "UCC::ConfInvite[%p]::ConfInvite()", static_cast<void*>(this));
}

ConfInvite::~ConfInvite() { LOGF(Log::MA1, "UCC::ConfInvite[%p]::~ConfInvite()", static_cast<void*>(this)); }

using ChatMessageBlocks = UCP::BlockPool<sizeof(ChatMessage), ChatMessage::kKeptBlocks>;
void* ChatMessage::operator new(size_t size) { return ChatMessageBlocks::take(size); }
void ChatMessage::operator delete(void* p, size_t size) { ChatMessageBlocks::give(p, size); }

}  // namespace UCC
