/*
 * Builds and reads the packets of the protocol. Sending constructors give the base class a
 * command, a fixed size and a reserve for what follows, then write fields at offsets counted from
 * the start of the packet, header included. Key-value entries come after the fixed part, and the
 * parse() methods walk them by key. Received packets start in the static create() functions, which
 * check a minimum size before constructing, apart from those of Ok, Error and RosterItems.
 * ChatMessage and Ok take their memory from block pools, and a chat message may also keep its
 * bytes in a shared arena chunk.
 */
#include "cvn_libucc/UCP/PKT/Commands.h"

#include "MessageArena.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/BlockPool.h"
#include "cvn_libucc/UCP/Entities.h"

#include <cstring>

namespace UCP::PKT {
namespace {

// Written in the aid field of the launch packets, whose constructors are given no aid by the
// caller.
constexpr uint32_t kNoAid = 0xFFFFFFFF;

}  // namespace

// The chat id fills bytes 16 to 31 and the aid follows at 32. Room packets that do not derive from
// this class repeat the same two offsets, so a change here has to be made there too.
AMessage::AMessage(uint32_t command, const ChatID& chatId, uint32_t aid, uint32_t reserve)
    : KVPacket(command, kFixedSize, reserve) {
    putCID(16, chatId);
    putU32(32, aid);
}

AMessage::AMessage(const uint8_t* header) : KVPacket(header, kFixedSize) {}

AMessage::AMessage(uint32_t command, const ChatID& chatId, uint32_t aid, uint32_t reserve, const OwnRoom& room)
    : KVPacket(command, kFixedSize, reserve, room) {
    putCID(16, chatId);
    putU32(32, aid);
}

AMessage::AMessage(const uint8_t* header, const OwnRoom& room) : KVPacket(header, kFixedSize, room) {}

BasePacket* Ok::create(const uint8_t* header) { return new Ok(header); }

// Holds an answer inside the object instead of on the heap. The length must fit kLargest and also
// match the size that the packet works out from its own header; only then are the bytes behind the
// header copied, since the header was already handed to m_ok.
Ok::InPlace::InPlace(const uint8_t* bytes, uint32_t length) : m_ok(bytes) {
    if (length > kLargest || length != m_ok.bufferSize())
        Exception::raisef("Answer of %u bytes does not fit in place (%u)", length, kLargest);
    std::memcpy(m_ok.mutableBufferData() + PacketHeader::kSize, bytes + PacketHeader::kSize,
                length - PacketHeader::kSize);
}

// As many as a long burst of requests has answers in flight.
using OkBlocks = BlockPool<sizeof(Ok), 4096>;
void* Ok::operator new(size_t size) { return OkBlocks::take(size); }
// The size is passed back as it was on taking, so the pool sees the same number both ways.
void Ok::operator delete(void* p, size_t size) { OkBlocks::give(p, size); }

BasePacket* Error::create(const uint8_t* header) { return new Error(header); }

// An output whose key is absent keeps the caller's value, so code needs a starting value before
// the call. If key 1 occurs twice, the later entry wins. Unknown keys are logged and skipped, so
// they do not stop the walk.
void Error::parse(uint32_t& code, Utils::EString& text) const {
    for (Iterator it(this); it.isValid(); it.next()) {
        switch (it.key()) {
            case 1:
                code = it.u32();
                break;
            case 2:
                it.getStr(text);
                break;
            default:
                LOGF(Log::PNC, "Ignore KV Entry 0x%08X in error packet", it.tag());
        }
    }
}

Ping::Ping() : BasePacket(kCommand, 32, 0) {}

// The minimum counts the 16 header bytes that the constructor's fixed size leaves out: 32 + 16 =
// 48. The same sum links the two numbers in many packets below, such as 48 and 64 for RoomLeave.
BasePacket* Ping::create(const uint8_t* header) {
    checkMinSize(header, 48, "Ping");
    return new Ping(header);
}

Login::Login(uint32_t reserve) : KVPacket(kCommand, 8, reserve) { putU32(16, kProtocolWord); }

// The fixed part ends at 28 + 16 = 44, just behind the last number saveContactStatus() writes,
// four bytes at 40. The show and text strings follow as entries.
ClientStatus::ClientStatus(uint32_t reserve) : KVPacket(kCommand, 28, reserve) {}

BasePacket* ClientStatus::create(const uint8_t* header) {
    checkMinSize(header, 44, "ClientStatus", "Too small ClientStatus packet (%u bytes)");
    return new ClientStatus(Received{}, header);
}

// The keys match those written by saveContactStatus(): 3 for show and 2 for text. Entries are
// matched by key, so their order does not matter.
void ClientStatus::parse(Utils::EString& show, Utils::EString& text) const {
    for (Iterator it(this); it.isValid(); it.next()) {
        switch (it.key()) {
            case 3:
                it.getStr(show);
                break;
            case 2:
                it.getStr(text);
                break;
            default:
                LOGF(Log::PNC, "Ignore KV Entry 0x%08X in ClientStatus packet", it.tag());
        }
    }
}

BasePacket* ClientOff::create(const uint8_t* header) {
    checkMinSize(header, 32, "ClientOff", "Too small ClientOff packet (%u bytes)");
    return new ClientOff(header);
}

BasePacket* RosterItems::create(const uint8_t* header) { return new RosterItems(header); }

// The peer's uid stands where other packets have the chat id, so the aid field comes at 48 and not
// at 32.
PChatLaunch::PChatLaunch(uint64_t peerUid, uint32_t value24) : KVPacket(kCommand, 48, 0) {
    putU64(16, peerUid);
    putU32(24, value24);
    putU32(48, kNoAid);
}

BasePacket* PChatLaunch::create(const uint8_t* header) {
    checkMinSize(header, 64, "PChatLaunch", "Too small PChatLaunch packet (%u bytes)");
    return new PChatLaunch(header);
}

RoomLaunch::RoomLaunch(const ChatID& chatId) : KVPacket(kCommand, 48, 0) {
    putCID(16, chatId);
    putU32(32, kNoAid);
}

// Launches by title, so no chat id is written. An empty title adds no entry at all; otherwise the
// reserve given by the caller should cover it.
RoomLaunch::RoomLaunch(const Utils::EString& title, uint32_t reserve) : KVPacket(kCommand, 48, reserve) {
    putU32(32, kNoAid);
    if (!title.empty()) kvAddStr(3, title);
}

BasePacket* RoomLaunch::create(const uint8_t* header) {
    checkMinSize(header, 64, "RoomLaunch", "Too small RoomLaunch packet (%u bytes)");
    return new RoomLaunch(header);
}

RoomJoin::RoomJoin(const ChatID& chatId, uint32_t aid, uint64_t member, uint32_t value48)
    : BasePacket(kCommand, 80, 0) {
    putCID(16, chatId);
    putU32(32, aid);
    putU64(40, member);
    putU32(48, value48);
}

BasePacket* RoomJoin::create(const uint8_t* header) {
    checkMinSize(header, 80, "RoomJoin");
    return new RoomJoin(header);
}

// Same field offsets as RoomJoin: the member's uid starts at 40, a multiple of eight, which leaves
// bytes 36 to 39 unwritten here.
RoomKick::RoomKick(const ChatID& chatId, uint32_t aid, uint64_t member, uint32_t value48)
    : BasePacket(kCommand, 64, 0) {
    putCID(16, chatId);
    putU32(32, aid);
    putU64(40, member);
    putU32(48, value48);
}

BasePacket* RoomKick::create(const uint8_t* header) {
    checkMinSize(header, 80, "RoomKick");
    return new RoomKick(header);
}

RoomLeave::RoomLeave(const ChatID& chatId, uint32_t aid) : BasePacket(kCommand, 48, 0) {
    putCID(16, chatId);
    putU32(32, aid);
}

BasePacket* RoomLeave::create(const uint8_t* header) {
    checkMinSize(header, 64, "RoomLeave", "Too small RoomLeave packet (%u bytes)");
    return new RoomLeave(header);
}

RoomUpdate::RoomUpdate(const ChatID& chatId, uint32_t aid, uint32_t reserve) : KVPacket(kCommand, 48, reserve) {
    putCID(16, chatId);
    putU32(32, aid);
}

BasePacket* RoomUpdate::create(const uint8_t* header) {
    checkMinSize(header, 64, "RoomUpdate", "Too small RoomUpdate packet (%u bytes)");
    return new RoomUpdate(header);
}

// A title or appMeta that the packet does not carry leaves its argument as the caller passed it.
void RoomUpdate::parse(Utils::EString& title, Utils::EString& appMeta) const {
    for (Iterator it(this); it.isValid(); it.next()) {
        switch (it.key()) {
            case 14:
                it.getStr(title);
                break;
            case 64:
                it.getStr(appMeta);
                break;
            default:
                LOGF(Log::PNC, "Ignore KV Entry 0x%08X in RoomUpdate packet", it.tag());
        }
    }
}

// Carries the estimate along with the reserved place, so that the packet is built with the very
// number the room was sized for and bodyEstimate() runs once.
struct ChatMessage::Placed {
    uint32_t estimate;
    MessageArena::Place place;
};

// The room has to hold the whole packet, so the header and the fixed part are added to the body
// estimate.
ChatMessage::Placed ChatMessage::placeFor(const EChatMessage& message) {
    const uint32_t estimate = message.bodyEstimate();
    return Placed{estimate, MessageArena::reserve(PacketHeader::kSize + kFixedSize + estimate)};
}

ChatMessage::ChatMessage(const ChatID& chatId, uint32_t aid, const EChatMessage& message)
    : ChatMessage(chatId, aid, message, placeFor(message)) {}

// The room reserved holds the whole estimate, so the packet starts in it; what the message did not use goes back
// to the arena for the next one.
ChatMessage::ChatMessage(const ChatID& chatId, uint32_t aid, const EChatMessage& message, Placed&& placed)
    : AMessage(kCommand, chatId, aid, placed.estimate,
               placed.place.chunk ? OwnRoom{placed.place.at, placed.place.size} : roomOf(this)),
      m_chunk(placed.place.chunk.release()) {
    try {
        message.save(this);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the chunk has to
        // be given back by hand.
        MessageArena::drop(m_chunk);
        throw;
    }
    if (!m_chunk) return;
    // Grown past its room, the packet moved to the heap: none of the room is used.
    const uint32_t used = fitRoom() ? bufferSize() : 0;
    // With 400 bytes reserved and 310 used, 90 go back to the arena; after a move to the heap used
    // is 0 and all 400 do.
    MessageArena::trim(placed.place.at, placed.place.size, used);
    // Setting m_chunk to null keeps the destructor from dropping the same chunk a second time, and
    // makes bytesChunk() answer null.
    if (used == 0) MessageArena::drop(std::exchange(m_chunk, nullptr));
}

ChatMessage::~ChatMessage() { MessageArena::drop(m_chunk); }

// A packet grown after it was made has moved its bytes to the heap.
MessageChunk* ChatMessage::bytesChunk() const {
    return m_chunk && MessageArena::holds(m_chunk, bufferData(), bufferSize()) ? m_chunk : nullptr;
}

// A burst of messages in flight; the blocks kept stay under a megabyte and a half.
using MessageBlocks = BlockPool<sizeof(ChatMessage) + ChatMessage::kRoomBytes, 2048>;
// Each block is larger than the object by kRoomBytes. The operator delete below must add the same
// amount, or the pool would get back another size than it gave.
void* ChatMessage::operator new(size_t size) { return MessageBlocks::take(size + kRoomBytes); }
void ChatMessage::operator delete(void* p, size_t size) { MessageBlocks::give(p, size + kRoomBytes); }

BasePacket* ChatMessage::create(const uint8_t* header) {
    checkMinSize(header, 96, "ChatMessage", "Too small ChatMessage packet (%u bytes)");
    return new ChatMessage(header);
}

// The reserve is the text plus 8 bytes for its single entry, so 20 bytes of text reserve 28.
NotifyMessage::NotifyMessage(const ChatID& chatId, uint32_t aid, const Utils::EString& text)
    : AMessage(kCommand, chatId, aid, text.size() + 8) {
    kvAddStr(15, text);
}

BasePacket* NotifyMessage::create(const uint8_t* header) {
    checkMinSize(header, 96, "NotifyMessage", "Too small NotifyMessage packet (%u bytes)");
    return new NotifyMessage(header);
}

BasePacket* CnfInvite::create(const uint8_t* header) {
    checkMinSize(header, 96, "CnfInvite", "Too small PCnfInvite packet (%u bytes)");
    return new CnfInvite(header);
}

// The fields fill the packet exactly: the call id takes bytes 40 to 47, and 32 + 16 makes 48.
// Another field needs a larger fixed size.
CnfSubscription::CnfSubscription(const ChatID& chatId, uint32_t aid, uint64_t callId, bool subscribe)
    : BasePacket(kCommand, 32, 0) {
    putCID(16, chatId);
    putU32(32, aid);
    putU32(36, subscribe ? 1 : 0);
    putU64(40, callId);
}

// Both versions of the message are saved into one packet, so the reserve is the sum of their
// estimates.
ChatTransaction::ChatTransaction(const ChatID& chatId, uint32_t aid, const EChatTransaction& transaction)
    : AMessage(kCommand, chatId, aid, transaction.current.bodyEstimate() + transaction.changed.bodyEstimate()) {
    transaction.save(this);
}

BasePacket* GuestJoined::create(const uint8_t* header) {
    checkMinSize(header, 64, "GuestJoined");
    return new GuestJoined(header);
}

HistoryRequest::HistoryRequest(uint8_t requestType, uint32_t reserve) : KVPacket(kCommand, 16, reserve) {
    putU8(16, requestType);
}

// The value lies at 56 to 63, inside the 56 + 16 = 72 bytes that create() asks for on receipt.
MessageReadStatus::MessageReadStatus(const ChatID& chatId, uint32_t aid, uint64_t value) : BasePacket(kCommand, 56, 0) {
    putCID(16, chatId);
    putU32(32, aid);
    putU64(56, value);
}

BasePacket* MessageReadStatus::create(const uint8_t* header) {
    checkMinSize(header, 72, "MessageReadStatus", "Too small MessageReadStatus packet (%u bytes)");
    return new MessageReadStatus(header);
}

UserData::UserData(uint32_t kind, uint64_t value, uint32_t length, const void* data)
    : BasePacket(kCommand, 24, length) {
    putU32(20, kind);
    putU64(24, value);
    // The data is appended behind the fixed part. With a length of 0 the copy is skipped, so data
    // may then be null, which memcpy does not allow.
    if (length) std::memcpy(grow(length), data, length);
}

BasePacket* UserData::create(const uint8_t* header) {
    checkMinSize(header, 40, "UserData");
    return new UserData(header);
}

MessageUserData::MessageUserData(const ChatID& chatId, uint32_t aid, const Utils::EString& text)
    : AMessage(kCommand, chatId, aid, text.size() + 8) {
    // An empty text sends no entry, and parse() on the other side then leaves its argument
    // unchanged. A receiver that reuses a string must clear it first.
    if (!text.empty()) kvAddStr(17, text);
}

BasePacket* MessageUserData::create(const uint8_t* header) {
    checkMinSize(header, 96, "MessageUserData");
    return new MessageUserData(header);
}

void MessageUserData::parse(Utils::EString& userData) const {
    for (Iterator it(this); it.isValid(); it.next()) {
        if (it.key() == 17)
            it.getStr(userData);
        else
            LOGF(Log::PNC, "UCP:: skip entry 0x%08x in MessageUserData", it.tag());
    }
}

BasePacket* PersonalNotification::create(const uint8_t* header) {
    checkMinSize(header, 56, "PersonalNotification");
    return new PersonalNotification(header);
}

ChatConfig::ChatConfig(const ChatID& chatId, uint32_t aid, uint32_t reserve) : KVPacket(kCommand, 48, reserve) {
    putCID(16, chatId);
    putU32(32, aid);
}

BasePacket* ChatConfig::create(const uint8_t* header) {
    checkMinSize(header, 64, "ChatConfig");
    return new ChatConfig(header);
}

UserDevice::UserDevice(uint32_t value16, uint32_t reserve) : KVPacket(kCommand, 24, reserve) { putU32(16, value16); }

BasePacket* ChatInfo::create(const uint8_t* header) {
    checkMinSize(header, 48, "ChatInfo");
    return new ChatInfo(header);
}

BasePacket* MessageDeliveryStatus::create(const uint8_t* header) {
    checkMinSize(header, 56, "MessageDeliveryStatus", "Too small MessageDeliveryStatus packet (%u bytes)");
    return new MessageDeliveryStatus(header);
}

LookupRequest::LookupRequest(uint16_t lookupType, uint32_t reserve) : KVPacket(kCommand, 16, reserve) {
    putU16(16, lookupType);
}

BasePacket* LookupRequest::create(const uint8_t* header) {
    checkMinSize(header, 32, "LookupRequest");
    return new LookupRequest(header);
}

// The two 16-bit values share the first four bytes behind the header, the type at 16 and the
// operation at 18.
ObjectInfo::ObjectInfo(uint16_t objectType, uint16_t operation, uint32_t reserve) : KVPacket(kCommand, 32, reserve) {
    putU16(16, objectType);
    putU16(18, operation);
}

BasePacket* ObjectInfo::create(const uint8_t* header) {
    checkMinSize(header, 48, "ObjectInfo");
    return new ObjectInfo(header);
}

BasePacket* SubChannel::create(const uint8_t* header) {
    checkMinSize(header, 44, "SubChannel");
    return new SubChannel(header);
}

// The command takes two bytes at 16, and the user id starts at 24 to stay on a multiple of eight;
// PhoneCall places its command and call id the same way.
ContactCmd::ContactCmd(uint16_t contactCommand, uint64_t userId, uint32_t reserve) : KVPacket(kCommand, 32, reserve) {
    putU16(16, contactCommand);
    putU64(24, userId);
}

BasePacket* ContactCmd::create(const uint8_t* header) {
    checkMinSize(header, 48, "ContactCmd");
    return new ContactCmd(header);
}

CallMessage::CallMessage(uint16_t messageType, uint32_t reserve) : KVPacket(kCommand, 48, reserve) {
    putU16(16, messageType);
}

BasePacket* CallMessage::create(const uint8_t* header) {
    checkMinSize(header, 64, "CallMessage", "Too small callmessage packet (%u bytes)");
    return new CallMessage(header);
}

PhoneCall::PhoneCall(uint64_t callId, uint16_t phoneCommand, uint32_t reserve) : KVPacket(kCommand, 32, reserve) {
    putU16(16, phoneCommand);
    putU64(24, callId);
}

BasePacket* PhoneCall::create(const uint8_t* header) {
    checkMinSize(header, 48, "PhoneCall", "Too small PhoneCall packet (%u bytes)");
    return new PhoneCall(header);
}

BasePacket* APIRequest::create(const uint8_t* header) {
    checkMinSize(header, 24, "APIRequest");
    return new APIRequest(header);
}

}  // namespace UCP::PKT
