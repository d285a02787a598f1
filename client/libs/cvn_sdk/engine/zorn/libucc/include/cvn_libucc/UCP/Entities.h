#pragma once

#include "cvn_common/Utils/EData.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstdint>
#include <string>

namespace UCP {

namespace PKT {
class AMessage;
class Login;
}  // namespace PKT

// Records loaded from and saved into key-value bodies. Texts and data are views into the packet being read or
// into the caller's strings while a packet is built; a user that keeps them copies them.

// A message of a chat-message or transaction packet.
struct EChatMessage {
    uint64_t timeStamp = 0;
    uint64_t modTimeStamp = 0;
    Utils::EString text;      // 15
    Utils::EString altText;   // 57
    Utils::EString metaJSON;  // 16
    Utils::EString userData;  // 17
    Utils::EString appMeta;   // 64
    bool fromGuest = false;
    uint64_t from = 0;
    Utils::EString fromGuestId;  // 31
    Utils::EString fromName;     // 32
    bool toGuest = false;
    uint64_t to = 0;
    Utils::EString toGuestId;           // 33
    Utils::EString toName;              // 34
    Utils::EConstData reactions;        // 58: 12-byte records
    Utils::EConstData mentions;         // 105: 16-byte records
    Utils::EString deliveryStatusCode;  // 69
    Utils::EString deliveryStatusInfo;  // 70
    uint32_t roomMask = 0;              // 68

    // Addresses the message to one room number only; a negative or out-of-range number clears the mask.
    void setRoom(int room) { roomMask = room >= 0 && room < 32 ? 1u << room : 0; }
    void load(const PKT::AMessage* packet);
    void loadKVPart(const PKT::KVPacket* packet);
    void save(PKT::AMessage* packet) const;
    void saveKVPart(PKT::KVPacket* packet) const;
    // Bytes the body will take, plus room for entry overhead.
    uint32_t bodyEstimate() const;
};

// Stores one entry of a chat message by its key; false for a key that is not the message's.
bool readChatMsgKey(PKT::KVPacket::Iterator& it, EChatMessage& message);

// A change of a message: the message as it is, and as it becomes.
struct EChatTransaction {
    EChatMessage current;
    EChatMessage changed;

    void save(PKT::AMessage* packet) const;
};

// The body of a call invitation.
struct EConfInvite {
    Utils::EString callUuid;        // 3
    Utils::EString name;            // 14
    Utils::EString details;         // 2
    Utils::EString text;            // 15
    ChatID baseChat = UNKNOWN_CID;  // 38
    uint64_t messageId = 0;         // 44

    void load(const PKT::KVPacket* packet);
    void save(PKT::KVPacket* packet) const;
};

// The body of a guest packet. Owns its texts: it outlives the packet in the chat's guest table.
struct GuestInfo {
    std::string identifier;  // 26, 31 or 33
    std::string name;        // 3, 32 or 34
    uint64_t number1 = 0;    // 65
    uint64_t number2 = 0;    // 66

    void loadInfo(const PKT::KVPacket* packet);
};

// Device texts sent at login and in the device update.
struct EDeviceInfo {
    Utils::EString text1;  // 52
    Utils::EString text2;  // 53
    Utils::EString text3;  // 54
    Utils::EString text4;  // 55

    void save(PKT::KVPacket* packet) const;
};

struct ELoginInfo {
    bool registeredUser = false;
    uint32_t loginOptions = 0;   // 77
    Utils::EString login;        // 6
    Utils::EString password;     // 7
    Utils::EString accessToken;  // 131
    EDeviceInfo deviceInfo;
    Utils::EString clientText;  // 96

    void save(PKT::Login* packet) const;
};

// Phone-call bodies; the chat UI's phone side gives the values their meaning, so fields are named by key.
struct EPhoneCallInfo {
    uint64_t u132 = 0;
    uint64_t packed48 = 0;  // four 4-bit values in bits 0-15
    uint64_t u139 = 0;
    Utils::EString text120;
    uint64_t u133 = 0;
    Utils::EString text134, text135, text136, text137, text131, text140, text138;

    void load(const PKT::KVPacket* packet);
};

struct EPhoneCallMoveInfo {
    uint64_t u132 = 0;
    Utils::EString text136, text137, text131, text140;

    void load(const PKT::KVPacket* packet);
};

struct ECallMmberInfo {
    uint64_t memberId = 0;  // 65
    Utils::EString text;    // 71
    Utils::EString name;    // 3

    void load(const PKT::KVPacket* packet);
};

// A mention inside a message, 16 bytes on the wire; carried, not interpreted, here.
struct MessageMention {
    static constexpr uint32_t kWireSize = 16;

    uint64_t uid = 0;
    uint32_t value = 0;
    uint16_t a = 0;
    uint16_t b = 0;

    bool operator==(const MessageMention&) const = default;
};

}  // namespace UCP
