#pragma once

#include "Teamchat/TeamChat.h"

#include "cvn_platform_uikit/Value.h"

#include <cstdint>
#include <map>
#include <string>

namespace Controllers {
struct ChatMessage;
}
namespace Team {
struct ChatAttendee;
}
namespace UCC::UI {
class ACallInfo;
class AMessage;
class AUser;
}  // namespace UCC::UI

// The script values through which the pages and the chat events show chat records. Each call builds a fresh map
// with its keys in a fixed order and keeps nothing of the record; an absent record gives undefined. Main thread.
namespace OM::ChatUtils {

// The user value; undefined for a null user.
sciter::value toValue(UCC::UI::AUser* user);

// The time that dates a message (as its chat's latest): its time stamp once the service accepted it, else when it
// was written here.
uint64_t shownTime(const UCC::UI::AMessage& message);

// A message of a team chat; undefined without a chat, without a message or for a message of another class.
// loaded: the record was read from a list. galleryOrder: the record drawn above this one is the newer one.
sciter::value toValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded, bool galleryOrder);
// A generated test message of the chat; neither is null. Each attachment item gets its own thumbnail object.
sciter::value toValue(Team::TeamChat* chat, Controllers::ChatMessage* message);
// The two parties of a message.
sciter::value senderToValue(Team::TeamChat* chat, UCC::UI::AMessage* message);
sciter::value receiverToValue(Team::TeamChat* chat, UCC::UI::AMessage* message);
// The "type" word of each message kind; a kind outside it converts as "unknown".
extern const std::map<uint32_t, std::string> MESSAGE_TYPE_MAP;

// The chat as the pages see it outside the chat object; undefined for a null chat.
sciter::value toValue(Team::TeamChat* chat);

// The two lines of a chat's display name; both keys always there.
sciter::value toValue(const Team::TeamChat::Name& name);

// The chat's current call; undefined without a chat or call, for a call of another kind than a team-chat
// conference, and for a chat without an id. Carries the call's token and access code for joining: never log it.
sciter::value toValue(Team::TeamChat* chat, UCC::UI::ACallInfo* call);
// How a call recorded in the chat's history went; undefined for a message that describes no call.
sciter::value getCallMessageInfo(Team::TeamChat* chat, UCC::UI::AMessage* message);

// An attendee of the chat's call that a message can be addressed to; the meeting's role, room and session only
// while the attendee is in the meeting. The chat is the attendee's and not null.
sciter::value toValue(Team::TeamChat* chat, const Team::ChatAttendee& attendee);

}  // namespace OM::ChatUtils
