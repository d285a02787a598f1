#pragma once

#include "Teamchat/TeamChat.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/ASearchRequest.h"

#include <cstdint>
#include <functional>
#include <string>

namespace UCC::UI {
class AChat;
class AMessage;
class AUser;
class QuoteMessage;
}  // namespace UCC::UI

// The text forms of the team chat's ids and the names shown for users, members, guests, senders and chats.
// Main thread only.
namespace Team::ChatUtils {

// 20 digits, zero-padded.
std::string ID2STR(uint64_t id);
// Decimal digits with one optional sign ("-" negates modulo 2^64); anything else is logged and gives 0.
uint64_t STR2ID(const std::string& text);
// 32 lower-case hex digits in byte order; empty for the unknown id.
std::string CID_2_STR(const UCP::ChatID& id);
// The unknown id for any length but 32.
UCP::ChatID STR_2_CID(const std::string& text);
std::string UID_2_STR(const uint64_t& uid);
uint64_t STR_2_UID(const std::string& text);

// The kind of chat an id names: the top four bits of its first word (3: a meeting's chat).
uint32_t chatKindOfId(const UCP::ChatID& id);
bool isConferenceChatId(const UCP::ChatID& id);

// Where names come from besides the chat model. Each answers empty (or false) when it has nothing; the
// program's wiring sets them, tests set their own.
struct NameSources {
    // A user of the team chat's users list; by default the live team client's.
    std::function<UCC::UI::AUser*(uint64_t uid)> findUser;
    // The running meeting's attendee of that subscription id (of that session id), while a meeting runs.
    std::function<std::string(uint64_t uid)> attendeeName;
    std::function<std::string(uint64_t sessionId)> sessionAttendeeName;
    // The signed-in account's own full name, when the uid text is its subscription id.
    std::function<std::string(const std::string& uidText)> ownName;
    // The phone contact's name of a number.
    std::function<std::string(const std::string& number)> phoneContactName;
    // True while the meeting controller has a conference, with its meeting's address.
    std::function<bool(std::string& meetingUrl)> conference;
};
void setNameSources(NameSources sources);
void resetNameSources();

std::string userName(uint64_t uid);
// The signed-in account's own full name when the uid is its subscription id; empty otherwise.
std::string ownName(uint64_t uid);
std::string memberName(uint64_t uid, UCC::UI::AChat* chat);
std::string guestName(const std::string& guestId, UCC::UI::AChat* chat);
std::string quoteSenderName(const UCC::UI::QuoteMessage* quote, UCC::UI::AChat* chat);
std::string senderName(UCC::UI::AMessage* message, UCC::UI::AChat* chat);
std::string receiverName(UCC::UI::AMessage* message, UCC::UI::AChat* chat);
TeamChat::Name chatName(UCC::UI::AChat* chat);

// The number of a search's content-type word, or the fallback for any other word (compared exactly).
int getChatSearchContentType(const std::string& word, int fallback);
// The word of a content type; "any" for a number outside the table.
std::string getChatSearchContentType(UCC::UI::ASearchRequest::SearchContentType type);

}  // namespace Team::ChatUtils
