#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"
#include "cvn_libucc_ui/UCC/UI/PhoneNumberInfo.h"
#include "cvn_libucc_ui/UCC/UI/SocialIdInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UCC::UI {

class AUserInfo;

// One contact's information as the chat service sends it: read on the chat io thread, then handed on and
// only read.
class ContactInfo : public RefObj {
public:
    enum Flag : uint32_t { Verified = 0x2 };

    ContactInfo() = default;

    // Clears everything but the chat id and key117.
    void reset();
    // Copies the other record; its contact id only when withContactId.
    void load(const ContactInfo& other, bool withContactId);
    // Reads one contact record (stepping into it when the iterator stands on its opening entry); with skipEnd
    // the iterator ends past the record's closing entry, else on it. Raises on a malformed entry or a value of
    // the wrong type.
    void load(UCP::PKT::KVPacket::Iterator& it, bool skipEnd);
    // Avatar, bio, phone numbers, social ids and the verified bit from a profile text; the rest stays.
    void loadProfile(const std::string& json);
    void loadFromUserInfo(const AUserInfo& user);

    uint64_t contactId = 0;  // 26
    uint64_t uid = 0;        // 65
    std::string firstName;   // 8
    std::string lastName;    // 9
    std::string avatar;      // 90
    std::string bio;         // 89
    uint64_t key95 = 0;
    std::vector<PhoneNumberInfo> phoneNumbers;  // 71
    std::vector<SocialIdInfo> socialIds;        // 107
    uint64_t key117 = 0;
    uint64_t groupId = 0;  // 76
    uint32_t flags = 0;    // 56
    uint32_t key110 = 0;
    UCP::ChatID chatId;  // 22
    uint32_t key116 = 0;
    uint32_t userKey130 = 0;  // from a user's information only
};

}  // namespace UCC::UI
