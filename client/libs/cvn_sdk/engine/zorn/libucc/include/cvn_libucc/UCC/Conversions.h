#pragma once

#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstdint>
#include <string>

namespace UCP::PKT {
class ClientStatus;
}  // namespace UCP::PKT

namespace UCC {

enum UserCallState : uint32_t { DECLINED = 1, JOINED = 2, LEAVE = 3, MISSING = 4 };
enum ConfEndReason : uint32_t { REJECTED = 1, UNANSWERED = 2 };

// The 24 bytes of the id in memory order (each word little-endian) as 48 upper-case hex digits.
std::string ucid2str(const UserChatID& id);
// The reverse; anything but 48 hex digits gives the all-zero id and a log line.
UserChatID str2ucid(const std::string& text);

const char* ucs2str(int state);
const char* cer2str(int reason);
// Exact, case-sensitive words; 0 for any other text.
int str2ucs(const std::string& text);
int str2cer(const std::string& text);

// User ids of telephone users: marker byte 0x01 over the number's digits in the low 56 bits.
uint64_t phoneNumber2PstnUID(const Utils::EString& number);
void pstnUID2PhoneNumber(uint64_t uid, std::string& out);

// Reads one contact record up to (not past) its key-0 entry.
void loadContactInfo(RosterContactInfo& info, UCP::PKT::KVPacket::Iterator& it);
void saveContactStatus(UCP::PKT::ClientStatus* packet, const ContactStatus& status);
void loadContactStatus(ContactStatus& status, const UCP::PKT::ClientStatus* packet);

}  // namespace UCC
