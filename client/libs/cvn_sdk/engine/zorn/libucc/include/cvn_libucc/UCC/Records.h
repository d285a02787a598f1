#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/RareField.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The records the chat client hands to its listener. Texts are owned: a listener may repost a record to
// another thread.
namespace UCC {

enum ConnectionState : uint32_t {
    Disconnected = 0,
    Connecting = 1,
    TransportSetup = 2,
    LoggingIn = 3,
    LoggedIn = 4,
    Established = 5,
};

enum ErrorLevel : uint32_t {
    ErrorLevelLogin = 2,
    ErrorLevelConnection = 3,
};

// An error of the connection or the login.
class Error : public RefObj {
public:
    enum Category : uint32_t { None = 0, CantConnect = 1, Authentication = 2, ConnectionLost = 3 };

    explicit Error(ErrorLevel level) : level(level) {}

    ErrorLevel level;
    uint32_t category = None;
    std::string title;
    uint32_t code = 0x10000;
    std::string details;
};

// A roster item, or the signed-in user; an all-empty record stands for no user.
class RosterContactInfo : public RefObj {
public:
    uint64_t uid = 0;           // 4
    uint64_t groupId = 0;       // the group the item was listed under
    uint32_t attribute = 0;     // 5
    std::string displayName;    // 3
    std::string firstName;      // 8
    std::string lastName;       // 9
    std::string email;          // 10
    std::string profile;        // 67
    uint64_t profileStamp = 0;  // 117
};

// A guest of a chat as the chat keeps it.
struct GuestInfo {
    uint64_t guestId = 0;    // 4
    std::string identifier;  // 26, 31 or 33
    std::string name;        // 3, 32 or 34
    uint64_t number1 = 0;    // 65
    uint64_t number2 = 0;    // 66

    // Reads one guest record; the type-0 entry that ends it is stepped past.
    void loadInfo(UCP::PKT::KVPacket::Iterator& it);
};

struct GuestJoinLeaveInfo {
    UserChatID chat;
    uint64_t guestId = 0;
    UCP::GuestInfo guest;
    uint64_t extra = 0;
    bool loaded = false;  // from a history load rather than live
};

struct MsgEmoji {
    uint64_t uid = 0;
    uint32_t code = 0;

    bool operator==(const MsgEmoji&) const = default;
};

// Whole 12-byte reaction records (emoji code, then user id); a shorter tail is ignored.
std::vector<MsgEmoji> readReactions(const Utils::EConstData& data);
// Whole 16-byte mention records; a shorter tail is ignored.
std::vector<UCP::MessageMention> readMentions(const Utils::EConstData& data);

class BaseMessage : public RefObj {
public:
    UserChatID chat;
    uint64_t sender = 0;
    bool senderIsGuest = false;
    uint64_t to = 0;
    bool toIsGuest = false;
    int32_t room = -1;  // -1: not limited to one room
    bool mine = false;
    std::string text;
    uint64_t timeStamp = 0;
    RareField<std::vector<MsgEmoji>> reactions;
};

class ChatNotification : public BaseMessage {};

class ChatMessage : public BaseMessage {
public:
    // Made on the network thread and freed on the UI thread, a page at a time: their blocks are kept for the next,
    // as many as a long history page holds (10,000 messages) and some.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    static constexpr size_t kKeptBlocks = 12 * 1024;

    // Most messages leave these empty: a record a page decodes by the thousand then writes a pointer for each.
    RareField<std::string> altText;
    RareField<std::string> peerGuestId;
    RareField<std::string> peerName;
    RareField<std::string> metaJSON;
    RareField<std::string> userData;
    RareField<std::string> appMeta;
    RareField<std::string> deliveryStatusCode;
    RareField<std::string> deliveryStatusInfo;
    uint64_t modTimeStamp = 0;
    RareField<std::vector<UCP::MessageMention>> mentions;
    bool loaded = false;
    bool sync = false;
    uint32_t historyCookie = 0;
};

// A change of a sent message: the message as the service holds it and as it becomes. A final transaction
// closes the change; until then the service may receive further ones for the same message.
struct ChatTransaction {
    uint64_t timeStamp = 0;  // the message it changes
    ChatMessage current;
    ChatMessage committed;
    bool isFinal = false;
};

class MessageUserData : public RefObj {
public:
    UserChatID chat;
    uint64_t timeStamp = 0;
    std::string text;
};

// A member's read status: the last message read, and when.
struct MRSInfo {
    uint64_t value = 0;
    uint64_t ts = 0;

    bool operator==(const MRSInfo&) const = default;
};

// The result of one step of a request.
struct ProgressStatus {
    enum Status : uint32_t { Partial = 2, Done = 3, Failed = 4 };

    uint32_t status = 0;
    uint32_t code = 0;
    uint32_t chatType = 0;
    UserChatID object;
    uint64_t time = 0;
    uint64_t value = 0;
    uint64_t auxValue = 0;
    // Either a 32-bit number in its first four bytes or a second chat id, as the request says.
    UCP::ChatID secondValue;
    uint64_t extra[4] = {0, 0, 0, 0};
    std::string text;

    uint32_t secondU32() const { return uint32_t(secondValue.w[0]); }
    void setSecondU32(uint32_t v) { secondValue = UCP::ChatID(v, 0); }
};

struct RoomUpdateInfo {
    UserChatID chat;
    std::string title;
    std::string appMeta;
    uint64_t value = 0;
    uint64_t version = 0;
};

struct RoomJoinInfo {
    UserChatID chat;
    uint64_t version = 0;
    bool loaded = false;
    bool sync = false;
    uint64_t member = 0;
    uint64_t actor = 0;
    uint64_t replacedMember = 0;
    uint32_t value = 0;
};

struct RoomKickInfo {
    UserChatID chat;
    uint64_t version = 0;
    bool loaded = false;
    bool sync = false;
    uint64_t member = 0;
    uint64_t actor = 0;
};

struct MRSNotification {
    UserChatID chat;
    uint64_t reader = 0;
    MRSInfo mrs;
};

struct MDSNotification {
    UserChatID chat;
    uint64_t messageTime = 0;
    uint64_t statusTime = 0;
    std::string code;
    std::string info;
};

struct PhoneNumberLookupResponse {
    std::string phoneNumber;  // 71
    std::string text72;
    std::string text73;
    std::string text74;
    uint64_t value = 0;  // 65
};

struct PersonalInviteInfo {
    uint64_t to = 0;
    uint64_t from = 0;
    std::string uuid;
    std::string content;
    uint32_t timeout = 0;  // seconds
    uint32_t status = 0;
};

// What the caller asks of a new room.
struct CreateRoomReq {
    std::set<uint64_t> members;
    std::string uuid;          // 40
    std::string title;         // 3
    uint64_t peer = 0;         // the other user of the private chat the room grows from; 0 for none
    uint32_t chatType = 0;     // 60
    uint32_t subType = 0;      // 61
    uint32_t globalFlags = 0;  // 111
};

// A call in a chat, as one conference-invite packet describes it.
class ConfInvite : public RefObj {
public:
    ConfInvite();
    ConfInvite(const ConfInvite& other);
    ConfInvite& operator=(const ConfInvite&) = delete;
    ~ConfInvite() override;

    UserChatID chat;
    uint64_t initiator = 0;
    std::string callUuid;
    std::string name;
    std::string details;
    std::string text;
    uint64_t callId = 0;
    uint64_t messageId = 0;
    uint64_t startValue = 0;
    UCP::ChatID baseChat = UCP::UNKNOWN_CID;
    bool ended = false;
    bool mine = false;
    bool inviteFlag = false;
};

}  // namespace UCC
