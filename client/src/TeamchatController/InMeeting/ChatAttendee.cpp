/*
 * Pairs a chat member or guest with a meeting attendee and answers two questions about the pair:
 * the id comes from the chat side, the name from the attendee first.
 */
#include "TeamchatController/InMeeting/ChatAttendee.h"

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"

namespace Team {

// The member decides: given null, the attendee is dropped too, so id() and name() both come back
// empty.
ChatAttendee::ChatAttendee(UCC::UI::AMember* m, const std::shared_ptr<Meeting::Attendee::ConferenceAttendee>& a)
    : member(m), attendee(m ? a : nullptr) {}

ChatAttendee::ChatAttendee(UCC::UI::AGuest* g, const std::shared_ptr<Meeting::Attendee::ConferenceAttendee>& a)
    : guest(g), attendee(g ? a : nullptr) {}

std::string ChatAttendee::id() const {
    if (member) return member->user ? ChatUtils::UID_2_STR(member->user->uid()) : std::string();
    if (guest) return guest->info ? guest->info->identifier() : std::string();
    return {};
}

std::string ChatAttendee::name() const {
    if (attendee) return attendee->getDisplayName();
    if (member) {
        if (!member->user) return {};
        // An empty profile name counts as missing, and the lookup falls through to
        // ChatUtils::ownName() with the member's uid.
        if (const auto* info = member->user->info(); info && !info->info.displayName.empty())
            return info->info.displayName;
        return ChatUtils::ownName(member->user->uid());
    }
    if (guest) return guest->info ? guest->info->name() : std::string();
    return {};
}

}  // namespace Team
