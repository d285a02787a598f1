#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"

namespace UCC::UI {

void ContactInfo::reset() {
    contactId = uid = key95 = groupId = 0;
    flags = key110 = key116 = userKey130 = 0;
    firstName.clear();
    lastName.clear();
    avatar.clear();
    bio.clear();
    phoneNumbers.clear();
    socialIds.clear();
}

void ContactInfo::load(const ContactInfo& other, bool withContactId) {
    if (withContactId) contactId = other.contactId;
    uid = other.uid;
    firstName = other.firstName;
    lastName = other.lastName;
    avatar = other.avatar;
    bio = other.bio;
    key95 = other.key95;
    if (&other != this) {
        phoneNumbers = other.phoneNumbers;
        socialIds = other.socialIds;
    }
    key117 = other.key117;
    groupId = other.groupId;
    flags = other.flags;
    key110 = other.key110;
    chatId = other.chatId;
    key116 = other.key116;
    userKey130 = other.userKey130;
}

void ContactInfo::load(UCP::PKT::KVPacket::Iterator& it, bool skipEnd) {
    if (it.isValid() && it.type() == UCP::PKT::KV_MARK && it.key() != 0) it.next();
    while (it.isValid()) {
        const uint32_t tag = it.tag();
        if (tag == 0) break;
        switch (it.key()) {
            case 26:
                contactId = it.u64();
                break;
            case 65:
                uid = it.u64();
                break;
            case 8:
                it.getStr(firstName);
                break;
            case 9:
                it.getStr(lastName);
                break;
            case 90:
                it.getStr(avatar);
                break;
            case 89:
                it.getStr(bio);
                break;
            case 95:
                key95 = it.u64();
                break;
            case 117:
                key117 = it.u64();
                break;
            case 76:
                groupId = it.u64();
                break;
            case 56:
                flags = it.u32();
                break;
            case 110:
                key110 = it.u32();
                break;
            case 22:
                it.cid(chatId);
                break;
            case 116:
                key116 = it.u32();
                break;
            case 67: {
                std::string profile;
                it.getStr(profile);
                loadProfile(profile);
                break;
            }
            case 71:
            case 107:
                // A group of its own; anything else under these keys would be read as this record's entries.
                if (it.type() != UCP::PKT::KV_MARK)
                    Exception::raisef("KV Entry 0x%08X type mismatch, need a nested record", tag);
                if (it.key() == 71)
                    phoneNumbers.emplace_back().load(it, false);
                else
                    socialIds.emplace_back().load(it, false);
                break;
            default:
                LOGF(Log::PNC, "UCC::UI skip entry 0x%08X in contact info", tag);
                break;
        }
        it.nextReq();
    }
    if (skipEnd && it.isValid()) it.next();
}

void ContactInfo::loadProfile(const std::string& json) {
    UserProfile profile(json);
    avatar = std::move(profile.avatar);
    bio = std::move(profile.bio);
    phoneNumbers = std::move(profile.phoneNumbers);
    socialIds = std::move(profile.socialIds);
    if (profile.verified)
        flags |= Verified;
    else
        flags &= ~uint32_t(Verified);
}

void ContactInfo::loadFromUserInfo(const AUserInfo& user) {
    uid = user.info.uid;
    firstName = user.info.firstName;
    lastName = user.info.lastName;
    loadProfile(user.info.profile);
    key117 = user.info.value117;
    userKey130 = user.info.value130;
    groupId = user.info.value76;
}

}  // namespace UCC::UI
