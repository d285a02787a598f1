#include "Meeting/Attendee/ConferenceAttendee.h"
#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/InMeeting/ChatAttendee.h"

#include <string>

namespace OM::ChatUtils {

sciter::value toValue(Team::TeamChat* chat, const Team::ChatAttendee& attendee) {
    sciter::value out = sciter::value::make_map();
    out.set_item("id", attendee.id());
    out.set_item("name", attendee.name());
    out.set_item("guest", attendee.guest != nullptr);
    out.set_item("type", chat && chat->isSMS() ? "phone" : "");
    if (const auto& a = attendee.attendee) {
        out.set_item("role", static_cast<int>(a->getRole()));
        out.set_item("extraRole", static_cast<int>(a->getExtraRole()));
        out.set_item("room", a->conferenceRoom());
        // As text: the session id is unsigned and would turn negative past 2^31 as a script integer.
        out.set_item("session_id", std::to_string(a->getSessionId().value()));
    }
    return out;
}

}  // namespace OM::ChatUtils
