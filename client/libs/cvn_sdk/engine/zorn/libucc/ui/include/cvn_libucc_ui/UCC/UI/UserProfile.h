#pragma once

#include "cvn_libucc_ui/UCC/UI/PhoneNumberInfo.h"
#include "cvn_libucc_ui/UCC/UI/SocialIdInfo.h"

#include <string>
#include <vector>

namespace UCC::UI {

class ContactInfo;

// A user's profile JSON text read into fields. A plain value.
class UserProfile {
public:
    UserProfile() = default;
    explicit UserProfile(const std::string& json);

    // Reads what it can; a text that does not parse is logged and keeps what was read before the fault. An
    // empty text is an empty profile.
    void parseJSON(const std::string& json);
    // The profile text of a contact record: bio, avatar, verified and phone numbers, in that order.
    static std::string MakeFromContactInfo(const ContactInfo& contact);

    std::string firstName;
    std::string lastName;
    std::string wall;
    std::string virtualPhone;
    std::string bio;
    std::string avatar;
    std::vector<PhoneNumberInfo> phoneNumbers;
    std::vector<SocialIdInfo> socialIds;
    bool verified = false;
};

}  // namespace UCC::UI
