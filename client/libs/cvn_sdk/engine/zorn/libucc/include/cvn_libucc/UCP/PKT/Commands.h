/*
 * Gives typed access to the bytes of chat packets: accessors decode little-endian fields from the
 * packet's own buffer at each call and setters write straight into it, so there is no decoded copy
 * to keep in step. For a received packet, the header's command picks a `create` from
 * BaseProtocol's factory table; the stream then reads the remaining bytes into the object, and the
 * fields past the header mean something only after that. Offsets count from the start of the
 * 16-byte header, so a body begins at 16 plus the fixed part's size. Classes without `create` can
 * only be built for sending.
 */
#pragma once

#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstdint>

namespace UCP {
// Named here only through pointers and references, so declarations are enough. Entities.h in turn
// only declares AMessage and Login, which keeps the two headers from needing each other.
struct MessageChunk;
struct EChatMessage;
struct EChatTransaction;
}  // namespace UCP

// One class per chat command. Sending constructors fill the fixed part; `create` builds a received packet from
// its header after checking the class minimum; accessors read the fixed part at its offsets.
namespace UCP::PKT {

using PacketFactory = BasePacket* (*)(const uint8_t* header);

// The 80-byte fixed part shared by chat messages, notifications, invitations, transactions and user data.
class AMessage : public KVPacket {
public:
    // Counted without the header, so the body starts at byte 16 + 80 = 96. The accessors below end
    // at byte 72; the rest of the fixed part has none.
    static constexpr uint32_t kFixedSize = 80;

    AMessage(uint32_t command, const ChatID& chatId, uint32_t aid, uint32_t reserve);
    explicit AMessage(const uint8_t* header);

protected:
    // For a subclass that keeps its bytes outside the base's small room, as ChatMessage does. The
    // room must be known before the base is built, hence a constructor argument; it is used only
    // when the packet fits in it.
    AMessage(uint32_t command, const ChatID& chatId, uint32_t aid, uint32_t reserve, const OwnRoom& room);
    AMessage(const uint8_t* header, const OwnRoom& room);

public:
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    uint32_t value36() const { return u32At(36); }
    // The receiver comes before the sender in the fixed part: 40 is `to`, 48 is `from`. Both are
    // plain 64-bit numbers, so a swap would not show at compile time.
    uint64_t to() const { return u64At(40); }
    uint64_t from() const { return u64At(48); }
    // CnfInvite reads this field and the next one under other names, as its call id and start
    // value; moving either offset changes that class too.
    uint64_t timeStamp() const { return u64At(56); }
    uint64_t modTimeStamp() const { return u64At(64); }
};

class Ok : public KVPacket {
public:
    static constexpr uint32_t kCommand = 1;
    static BasePacket* create(const uint8_t* header);
    // One answers each request: their memory is kept for the next ones.
    static void* operator new(size_t size);
    // The destructor is virtual, so a delete through a base pointer still arrives here with the
    // size of the object's real class, the same size operator new was given.
    static void operator delete(void* p, size_t size);

    // An answer of `length` bytes (header first) that fit the packet's own room, read for the length of a call: on the
    // caller's stack, for a receiver that keeps no reference to it.
    class InPlace;

private:
    // The 0 says there is no fixed part: the key-value entries follow the 16 header bytes
    // directly.
    explicit Ok(const uint8_t* header) : KVPacket(header, 0) {}
};

// Defined after Ok because it holds one by value, which needs the complete class; being nested, it
// may still call Ok's private constructor. The packet starts with one reference of its own, so an
// addRef paired with a later releaseRef during the call does not bring the count to zero.
class Ok::InPlace {
public:
    // The largest answer that is read in place.
    static constexpr uint32_t kLargest = 64;
    // `length` includes the header, so with the limit of 64 an answer read this way has at most 64
    // - 16 = 48 bytes of entries. BasePacket's kRoomSize is private and cannot be named here: the
    // two numbers must be kept equal by hand.
    InPlace(const uint8_t* bytes, uint32_t length);
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;
    // The pointer is good only while this object lives; whoever needs the answer longer must copy
    // what it wants out of it.
    Ok* get() { return &m_ok; }

private:
    Ok m_ok;
};

class Error : public KVPacket {
public:
    static constexpr uint32_t kCommand = 2;
    static BasePacket* create(const uint8_t* header);
    // Key 1 code and key 2 text; the text views the packet.
    void parse(uint32_t& code, Utils::EString& text) const;

private:
    explicit Error(const uint8_t* header) : KVPacket(header, 0) {}
};

class Ping : public BasePacket {
public:
    static constexpr uint32_t kCommand = 3;
    // Separate bits of one word, to be tested with a mask and not compared as whole values.
    enum AnswerFlag : uint32_t { ANSWER_REQUESTED = 1, IS_ANSWER = 2 };
    Ping();
    // Refuses a ping shorter than its 48 bytes: its handler reads the whole fixed part.
    static BasePacket* create(const uint8_t* header);
    uint64_t timeStamp() const { return u64At(16); }
    uint32_t answerFlags() const { return u32At(24); }
    // Replaces the whole word and does not add to it: on a ping whose word is 1
    // (ANSWER_REQUESTED), setting IS_ANSWER leaves 2, so the request bit is gone and the answer
    // does not ask for another one.
    void setAnswerFlags(uint32_t flags) { putU32(24, flags); }

private:
    explicit Ping(const uint8_t* header) : BasePacket(header) {}
};

class Login : public KVPacket {
public:
    static constexpr uint32_t kCommand = 5;
    static constexpr uint32_t kProtocolWord = 0x0001000D;
    explicit Login(uint32_t reserve);
    // Takes a full 32-bit word on the wire, at byte 20, though it carries only 1 or 0.
    void setRegisteredUser(bool registered) { putU32(20, registered ? 1 : 0); }
};

class ClientStatus : public KVPacket {
public:
    static constexpr uint32_t kCommand = 6;
    explicit ClientStatus(uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    uint64_t userId() const { return u64At(16); }
    uint32_t location() const { return u32At(28); }
    uint32_t priority() const { return u32At(32); }
    uint32_t statusCode() const { return u32At(36); }
    uint32_t extraValue() const { return u32At(40); }
    // Key 3 show word and key 2 status text, as views of the packet.
    void parse(Utils::EString& show, Utils::EString& text) const;

private:
    // Tagged apart from the sending constructor, which a literal 0 would otherwise also match.
    struct Received {};
    // 28 is the fixed part's size: the last field, extraValue, occupies bytes 40 to 43, and the
    // entries begin at 16 + 28 = 44. A wrong number here would make the entry reader start in the
    // middle of a field.
    ClientStatus(Received, const uint8_t* header) : KVPacket(header, 28) {}
};

// Has its user id and location at the same offsets as ClientStatus, but ends there and carries no
// entries.
class ClientOff : public BasePacket {
public:
    static constexpr uint32_t kCommand = 7;
    static BasePacket* create(const uint8_t* header);
    uint64_t userId() const { return u64At(16); }
    uint32_t location() const { return u32At(28); }

private:
    explicit ClientOff(const uint8_t* header) : BasePacket(header) {}
};

class Bye : public BasePacket {
public:
    static constexpr uint32_t kCommand = 8;
    // Nothing but the header: 16 bytes in all, with neither fixed part nor body.
    Bye() : BasePacket(kCommand, 0, 0) {}
};

class SessionAttr : public KVPacket {
public:
    static constexpr uint32_t kCommand = 9;
    explicit SessionAttr(uint32_t reserve) : KVPacket(kCommand, 32, reserve) {}
};

class RosterItems : public KVPacket {
public:
    static constexpr uint32_t kCommand = 10;
    static BasePacket* create(const uint8_t* header);

private:
    explicit RosterItems(const uint8_t* header) : KVPacket(header, 0) {}
};

class PChatLaunch : public KVPacket {
public:
    static constexpr uint32_t kCommand = 12;
    // The sending side names the peer by user id and passes no chat id or aid; those have
    // accessors for the packet that comes from the server.
    PChatLaunch(uint64_t peerUid, uint32_t value24);
    static BasePacket* create(const uint8_t* header);
    uint64_t peerUid() const { return u64At(16); }
    uint32_t value24() const { return u32At(24); }
    ChatID chatId() const { return cidAt(32); }
    uint32_t aid() const { return u32At(48); }
    uint64_t value56() const { return u64At(56); }

private:
    explicit PChatLaunch(const uint8_t* header) : KVPacket(header, 48) {}
};

class RoomLaunch : public KVPacket {
public:
    static constexpr uint32_t kCommand = 13;
    explicit RoomLaunch(const ChatID& chatId);
    // A new room: unknown chat id, the title as key 3 when not empty.
    RoomLaunch(const Utils::EString& title, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    // The room's version has no common offset among the room commands: 40 here, 72 in RoomJoin and
    // RoomKick, 56 in RoomLeave and 48 in RoomUpdate. Code that handles several of them must go
    // through each class's own accessor.
    uint64_t version() const { return u64At(40); }
    uint64_t value48() const { return u64At(48); }

private:
    explicit RoomLaunch(const uint8_t* header) : KVPacket(header, 48) {}
};

class RoomJoin : public BasePacket {
public:
    static constexpr uint32_t kCommand = 14;
    // The end of the last field, replacedMember: 88 + 8 = 96. It counts the header, unlike the
    // fixed sizes given to KVPacket.
    static constexpr uint32_t kFullSize = 96;
    RoomJoin(const ChatID& chatId, uint32_t aid, uint64_t member, uint32_t value48);
    // Accepts 80 bytes and up; a shorter join reads its flag word and replaced member as 0.
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    uint32_t value36() const { return u32At(36); }
    uint64_t member() const { return u64At(40); }
    uint32_t value48() const { return u32At(48); }
    uint64_t actor() const { return u64At(56); }
    uint64_t version() const { return u64At(72); }
    uint32_t flagWord() const { return u32At(80); }
    void setFlagWord(uint32_t value) { putU32(80, value); }
    uint64_t replacedMember() const { return u64At(88); }

private:
    // Passing the full size makes the buffer at least 96 bytes with the missing ones zeroed, so an
    // 80-byte join can be read at 80 and 88 without raising. length() still returns the header's
    // 80 for it, while bufferSize() is 96.
    explicit RoomJoin(const uint8_t* header) : BasePacket(header, kFullSize) {}
};

class RoomKick : public BasePacket {
public:
    static constexpr uint32_t kCommand = 15;
    RoomKick(const ChatID& chatId, uint32_t aid, uint64_t member, uint32_t value48);
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    uint64_t member() const { return u64At(40); }
    uint32_t value48() const { return u32At(48); }
    uint64_t actor() const { return u64At(56); }
    uint64_t version() const { return u64At(72); }

private:
    // No padding, unlike RoomJoin: the version ends at byte 80, and reading it from a shorter
    // buffer raises. The minimum checked in `create` has to cover it.
    explicit RoomKick(const uint8_t* header) : BasePacket(header) {}
};

class RoomLeave : public BasePacket {
public:
    static constexpr uint32_t kCommand = 16;
    RoomLeave(const ChatID& chatId, uint32_t aid);
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    uint64_t member() const { return u64At(40); }
    // The actor's offset in RoomJoin and RoomKick; a leave has no actor field, as the member
    // itself is the one who goes.
    uint64_t version() const { return u64At(56); }

private:
    explicit RoomLeave(const uint8_t* header) : BasePacket(header) {}
};

class RoomUpdate : public KVPacket {
public:
    static constexpr uint32_t kCommand = 17;
    RoomUpdate(const ChatID& chatId, uint32_t aid, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    uint64_t value40() const { return u64At(40); }
    uint64_t version() const { return u64At(48); }
    // Key 14 title and key 64 application metadata, as views of the packet.
    void parse(Utils::EString& title, Utils::EString& appMeta) const;

private:
    explicit RoomUpdate(const uint8_t* header) : KVPacket(header, 48) {}
};

// Made only with new: a received one's room is behind it in its block. The bytes of one made to be sent lie behind
// those of the last one its thread made, so that a burst of them is written as a few long pieces.
class ChatMessage final : public AMessage {
public:
    static constexpr uint32_t kCommand = 18;
    // The bytes' place depends on the message's size and must be settled before AMessage is built,
    // since AMessage takes its room as an argument. That is why placeFor is static and its result
    // goes to the private constructor.
    ChatMessage(const ChatID& chatId, uint32_t aid, const EChatMessage& message);
    ~ChatMessage() override;
    static BasePacket* create(const uint8_t* header);
    // Lets Transport::sendLast decide: with a chunk, and when the caller's reference is the last,
    // the bytes are written from where they lie; with null they are copied.
    MessageChunk* bytesChunk() const override;
    // Messages come and go in bursts: their blocks, each with room for most messages' bytes behind the packet, are
    // kept for the next ones.
    static void* operator new(size_t size);
    // The size given is sizeof(ChatMessage) and does not count the room behind the object. Both
    // operators must therefore allow for kRoomBytes themselves, and in the same way.
    static void operator delete(void* p, size_t size);
    // With 16 header bytes and the 80-byte fixed part, a received message has 512 - 96 = 416 bytes
    // for its entries here; a larger one does not use this room.
    static constexpr uint32_t kRoomBytes = 512;

private:
    struct Placed;
    static Placed placeFor(const EChatMessage& message);
    ChatMessage(const ChatID& chatId, uint32_t aid, const EChatMessage& message, Placed&& placed);
    // Leaves m_chunk null, as a received message's bytes are never in an outgoing chunk.
    explicit ChatMessage(const uint8_t* header) : AMessage(header, roomOf(this)) {}

    MessageChunk* m_chunk = nullptr;  // a hold on the chunk of outgoing bytes that holds this one's, if one does

    // Computed from the address alone: the packet is still being made.
    static OwnRoom roomOf(ChatMessage* self) {
        // The room begins at the first byte past the object: for an object of 200 bytes at address
        // 1000 it spans 1200 to 1711. The class is final, so no subclass can add members that
        // would overlap it.
        return OwnRoom{reinterpret_cast<uint8_t*>(self) + sizeof(ChatMessage), kRoomBytes};
    }
};

class NotifyMessage : public AMessage {
public:
    static constexpr uint32_t kCommand = 19;
    NotifyMessage(const ChatID& chatId, uint32_t aid, const Utils::EString& text);
    static BasePacket* create(const uint8_t* header);

private:
    explicit NotifyMessage(const uint8_t* header) : AMessage(header) {}
};

class CnfInvite : public AMessage {
public:
    static constexpr uint32_t kCommand = 20;
    CnfInvite(const ChatID& chatId, uint32_t aid, uint32_t reserve) : AMessage(kCommand, chatId, aid, reserve) {}
    static BasePacket* create(const uint8_t* header);
    uint64_t initiator() const { return from(); }
    uint64_t callId() const { return timeStamp(); }
    // Writes the field that callId() reads through timeStamp(); the 56 must stay the same as in
    // AMessage.
    void setCallId(uint64_t id) { putU64(56, id); }
    uint64_t startValue() const { return modTimeStamp(); }
    // Looks only at the low 16 bits of what value36() returns: for 0x00010000 the flag is false,
    // for 0x00000001 it is true.
    bool inviteFlag() const { return u16At(36) != 0; }

private:
    explicit CnfInvite(const uint8_t* header) : AMessage(header) {}
};

class CnfSubscription : public BasePacket {
public:
    static constexpr uint32_t kCommand = 21;
    CnfSubscription(const ChatID& chatId, uint32_t aid, uint64_t callId, bool subscribe);
};

class ChatTransaction : public AMessage {
public:
    static constexpr uint32_t kCommand = 22;
    ChatTransaction(const ChatID& chatId, uint32_t aid, const EChatTransaction& transaction);
};

class GuestJoined : public KVPacket {
public:
    static constexpr uint32_t kCommand = 23;
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint64_t guestId() const { return u64At(40); }
    uint64_t value56() const { return u64At(56); }

private:
    explicit GuestJoined(const uint8_t* header) : KVPacket(header, 48) {}
};

class HistoryRequest : public KVPacket {
public:
    static constexpr uint32_t kCommand = 24;
    HistoryRequest(uint8_t requestType, uint32_t reserve);
};

class MessageReadStatus : public BasePacket {
public:
    static constexpr uint32_t kCommand = 25;
    MessageReadStatus(const ChatID& chatId, uint32_t aid, uint64_t value);
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    uint64_t reader() const { return u64At(40); }
    uint64_t value() const { return u64At(56); }
    // Neither this nor the reader is an argument of the sending constructor, which takes only the
    // chat, the aid and the value.
    uint64_t readTime() const { return u64At(64); }

private:
    explicit MessageReadStatus(const uint8_t* header) : BasePacket(header) {}
};

class ResolveRequest : public KVPacket {
public:
    static constexpr uint32_t kCommand = 26;
    explicit ResolveRequest(uint32_t reserve) : KVPacket(kCommand, 32, reserve) {}
};

// Derived from BasePacket and not KVPacket because its body is raw bytes with no keys.
// MessageUserData, despite the similar name, is an AMessage whose data is an entry.
class UserData : public BasePacket {
public:
    static constexpr uint32_t kCommand = 27;
    static constexpr uint32_t kDataOffset = 40;
    UserData(uint32_t kind, uint64_t value, uint32_t length, const void* data);
    static BasePacket* create(const uint8_t* header);
    uint32_t kind() const { return u32At(20); }
    uint64_t value() const { return u64At(24); }
    // The raw bytes after the fixed part.
    const uint8_t* userData() const { return bufferData() + kDataOffset; }
    // Works from the buffer's size: a 100-byte packet gives 60. The subtraction is unsigned, so it
    // relies on the packet having at least kDataOffset bytes; a shorter one would wrap to a huge
    // size.
    uint32_t userDataSize() const { return bufferSize() - kDataOffset; }

private:
    explicit UserData(const uint8_t* header) : BasePacket(header) {}
};

class MessageUserData : public AMessage {
public:
    static constexpr uint32_t kCommand = 28;
    MessageUserData(const ChatID& chatId, uint32_t aid, const Utils::EString& text);
    static BasePacket* create(const uint8_t* header);
    // Key 17, as a view of the packet.
    void parse(Utils::EString& userData) const;

private:
    explicit MessageUserData(const uint8_t* header) : AMessage(header) {}
};

class PersonalNotification : public KVPacket {
public:
    static constexpr uint32_t kCommand = 29;
    static BasePacket* create(const uint8_t* header);
    // Here too the receiver comes first, but at 16 and 32, not at AMessage's offsets.
    uint64_t to() const { return u64At(16); }
    uint64_t from() const { return u64At(32); }
    uint32_t notificationType() const { return u32At(44); }

private:
    explicit PersonalNotification(const uint8_t* header) : KVPacket(header, 40) {}
};

class ChatConfig : public KVPacket {
public:
    static constexpr uint32_t kCommand = 30;
    ChatConfig(const ChatID& chatId, uint32_t aid, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint32_t aid() const { return u32At(32); }
    uint32_t mode() const { return u32At(40); }
    // Not a constructor argument, so it is set afterwards, and before the packet is sent:
    // Transport takes the bytes as they are at that moment.
    void setMode(uint32_t mode) { putU32(40, mode); }
    uint32_t configValue() const { return u32At(44); }
    void setConfigValue(uint32_t value) { putU32(44, value); }

private:
    explicit ChatConfig(const uint8_t* header) : KVPacket(header, 48) {}
};

class UserDevice : public KVPacket {
public:
    static constexpr uint32_t kCommand = 31;
    UserDevice(uint32_t value16, uint32_t reserve);
};

class ChatInfo : public KVPacket {
public:
    static constexpr uint32_t kCommand = 33;
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint16_t infoValue() const { return u16At(32); }

private:
    explicit ChatInfo(const uint8_t* header) : KVPacket(header, 32) {}
};

class MessageDeliveryStatus : public KVPacket {
public:
    static constexpr uint32_t kCommand = 34;
    static BasePacket* create(const uint8_t* header);
    ChatID chatId() const { return cidAt(16); }
    uint64_t messageTime() const { return u64At(32); }
    uint64_t statusTime() const { return u64At(40); }

private:
    explicit MessageDeliveryStatus(const uint8_t* header) : KVPacket(header, 40) {}
};

class LookupRequest : public KVPacket {
public:
    static constexpr uint32_t kCommand = 35;
    enum LookupType : uint16_t { PHONE_NUMBER = 1 };
    LookupRequest(uint16_t lookupType, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    // Returns the raw number and not a LookupType, as a received packet may hold a value the enum
    // does not list; the same goes for contactCommand() and messageType() below.
    uint16_t lookupType() const { return u16At(16); }

private:
    explicit LookupRequest(const uint8_t* header) : KVPacket(header, 16) {}
};

class ObjectInfo : public KVPacket {
public:
    static constexpr uint32_t kCommand = 36;
    ObjectInfo(uint16_t objectType, uint16_t operation, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    // Two 16-bit fields share one 32-bit word, the type in its low half and the operation in its
    // high half.
    uint16_t objectType() const { return u16At(16); }
    uint16_t operation() const { return u16At(18); }
    uint64_t objectId() const { return u64At(24); }
    void setObjectId(uint64_t id) { putU64(24, id); }
    uint64_t value32() const { return u64At(32); }
    uint64_t value40() const { return u64At(40); }
    void setValue40(uint64_t value) { putU64(40, value); }

private:
    explicit ObjectInfo(const uint8_t* header) : KVPacket(header, 32) {}
};

class SubChannel : public KVPacket {
public:
    static constexpr uint32_t kCommand = 37;
    enum SubCommand : uint8_t { READY = 1, CLOSED = 2 };
    static BasePacket* create(const uint8_t* header);
    uint8_t channelId() const { return u8At(16); }
    uint8_t subCommand() const { return u8At(17); }
    // Byte 20 is not a multiple of 8, which is harmless: fields are put together byte by byte and
    // not read through a 64-bit pointer.
    uint64_t userId() const { return u64At(20); }

private:
    explicit SubChannel(const uint8_t* header) : KVPacket(header, 28) {}
};

class ContactCmd : public KVPacket {
public:
    static constexpr uint32_t kCommand = 38;
    enum Command : uint16_t { CONTACT_INFO = 4 };
    ContactCmd(uint16_t contactCommand, uint64_t userId, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    uint16_t contactCommand() const { return u16At(16); }
    uint64_t userId() const { return u64At(24); }

private:
    explicit ContactCmd(const uint8_t* header) : KVPacket(header, 32) {}
};

class CallMessage : public KVPacket {
public:
    static constexpr uint32_t kCommand = 39;
    enum Type : uint16_t { PHONE_HISTORY_ITEM = 5 };
    CallMessage(uint16_t messageType, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    uint16_t messageType() const { return u16At(16); }

private:
    // The fixed part takes 48 bytes, up to byte 64, though only its first two have an accessor;
    // the entries must still be looked for behind all of it.
    explicit CallMessage(const uint8_t* header) : KVPacket(header, 48) {}
};

class PhoneCall : public KVPacket {
public:
    static constexpr uint32_t kCommand = 40;
    // The id comes first and the command second, the reverse of ContactCmd. Both are integers that
    // convert silently, so swapped arguments would compile and cut the id to 16 bits.
    PhoneCall(uint64_t callId, uint16_t phoneCommand, uint32_t reserve);
    static BasePacket* create(const uint8_t* header);
    uint16_t phoneCommand() const { return u16At(16); }
    uint64_t callId() const { return u64At(24); }

private:
    explicit PhoneCall(const uint8_t* header) : KVPacket(header, 32) {}
};

class APIRequest : public KVPacket {
public:
    static constexpr uint32_t kCommand = 41;
    static BasePacket* create(const uint8_t* header);

private:
    // An 8-byte fixed part with no accessor; it is declared so that the entries are read from byte
    // 24.
    explicit APIRequest(const uint8_t* header) : KVPacket(header, 8) {}
};

}  // namespace UCP::PKT
