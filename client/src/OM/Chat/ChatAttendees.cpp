/*
 * Decides whom the user can address privately from a chat during a meeting, and keeps that choice.
 * Meeting attendees are paired with the chat's members by user id and with its guests by session
 * id, and the pairs offered in the list pass one visibility rule fed by a fresh snapshot of the
 * meeting. Selecting stores a pair and announces the chat change; reading the selection applies
 * the rule again and falls back to the default audience once the pair no longer passes.
 */
#include "OM/Chat/Chat.h"

#include "I18n/Text/Translate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "TeamchatController/ITeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace OM {

namespace {

using Meeting::Attendee::ConferenceAttendee;

// Tested against the policy mask for attendees who are not moderators; moderators need the other
// bit instead. Neither bit implies the other.
constexpr uint32_t kPrivateToAll = 0x400;
constexpr uint32_t kPrivateToHost = 0x800;

// Leading white space, an optional sign and the leading digits; no digits read as 0.
uint32_t sessionIdOf(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

// Gives 0 while there is no team-chat controller.
uint64_t myId() {
    auto controller = Controllers::getTeamChatController();
    return controller ? controller->myID() : 0;
}

std::string guestIdOf(const UCC::UI::AGuest* guest) { return guest->info ? guest->info->identifier() : std::string(); }

// The cast picks the member constructor; a bare nullptr would fit the guest one just as well.
Team::ChatAttendee noAttendee() { return Team::ChatAttendee(static_cast<UCC::UI::AMember*>(nullptr), nullptr); }

}  // namespace

// Each early return leaves the remaining fields at their defaults, so callers must look at
// `conference` before they trust the policy or the rooms. Without an attendee manager, selfSession
// stays 0 and showAll stays true.
Chat::MeetingSide Chat::meetingSide() {
    CVN_DCHECK_MAIN_THREAD();
    MeetingSide side;
    auto meeting = Meeting::getMeetingController();
    if (!meeting) return side;
    side.state = meeting->getMeetingState();
    auto* conference = meeting->getConference();
    if (!conference) return side;
    side.conference = true;
    side.host = conference->isHost();
    side.policy = conference->getAttribute(rz::types::ConferenceAttributeType::ChatPolicy).numericValue();
    side.room = conference->getRoom();
    if (auto manager = conference->getAttendeeManager()) {
        side.selfSession = manager->getSelfId().value();
        side.showAll = manager->getState().displayAll;
        if (auto self = manager->getSelf()) side.selfRoom = self->conferenceRoom();
    }
    if (auto rooms = conference->getRooms()) side.hasRooms = rooms->hasRooms();
    return side;
}

bool Chat::attendeeVisible(const Team::ChatAttendee& attendee, uint32_t mask, uint64_t me, const MeetingSide& side) {
    CVN_DCHECK_MAIN_THREAD();
    if (attendee.member) {
        // A member without a user record has no id to address a message to.
        if (!attendee.member->user) return false;
        // Compares users, not sessions, so the user's own account is refused on a second device
        // too. The session check further down covers a user who is paired as a guest.
        if (attendee.member->user->uid() == me) return false;
    }
    if (side.state < Meeting::InMeeting || !side.conference) return false;
    const auto& a = attendee.attendee;
    if (!a || a->getSessionId().value() == side.selfSession) return false;
    // A host gets past both the room and the policy tests, so this has to stay ahead of them.
    if (side.host) return true;
    const bool moderator = a->getRole() == rz::types::CallRole::Moderator;
    // Moderators can be reached from any room. Others must be in the user's room and, when showAll
    // is off, be presenting their screen.
    const bool reachable =
        moderator || (a->conferenceRoom() == side.room && (side.showAll || a->isScreenSharingPresenter()));
    // With mask 0x400 an ordinary attendee passes, but a moderator gives 0x400 & 0x800 = 0 and is
    // refused; mask 0xC00 admits both.
    return reachable && (mask & (moderator ? kPrivateToHost : kPrivateToAll)) != 0;
}

bool Chat::isVisibleAttendee(const Team::ChatAttendee& attendee, uint32_t mask) {
    CVN_DCHECK_MAIN_THREAD();
    return attendeeVisible(attendee, mask, myId(), meetingSide());
}

Team::ChatAttendee Chat::conferenceAttToChatAtt(const std::shared_ptr<ConferenceAttendee>& attendee) {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendee) return noAttendee();
    // An attendee with a user id is matched only among the members. If that fails there is no
    // second try among the guests, and the result is an empty pair.
    if (const uint64_t uid = attendee->subscriptionID(); uid != 0) {
        if (auto* member = chat->findMember(uid)) return Team::ChatAttendee(member, attendee);
        return noAttendee();
    }
    // Guests are looked up by the session id as decimal text, so session 17 is sought as "17".
    if (auto* guest = chat->findGuest(std::to_string(attendee->getSessionId().value())))
        return Team::ChatAttendee(guest, attendee);
    return noAttendee();
}

// A null or unmatched attendee clears the selection. The result tells whether somebody is selected
// now, so a deliberate return to the default audience also gives false.
bool Chat::selectConferenceAttendee(const std::shared_ptr<ConferenceAttendee>& attendee) {
    CVN_DCHECK_MAIN_THREAD();
    const Team::ChatAttendee chosen = conferenceAttToChatAtt(attendee);
    if (chosen.member || chosen.guest)
        setSelectedAttendee(chosen);
    else
        clearSelectedAttendee();
    // Comes after the selection has changed, so a listener that reads it back finds the new one,
    // and is sent for a cleared selection too.
    if (auto controller = Controllers::getTeamChatController()) controller->notifyChatChange(chat.get());
    return chosen.member || chosen.guest;
}

const char* Chat::defaultAttendeeLabel(const MeetingSide& side) {
    const bool inMeeting = side.state == Meeting::InMeeting && side.conference;
    // Room 1 or higher gives "This room". Room 0, or -1 for unknown, gives "Main room" if the
    // conference has rooms and "Everyone" if not.
    if (inMeeting && side.selfRoom >= 1) return "This room";
    if (inMeeting && side.hasRooms) return "Main room";
    return "Everyone";
}

sciter::value Chat::defaultAttendee() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_map();
    // Handing this empty id back to selectAttendee clears the selection, so the default entry can
    // be chosen like the others.
    out.set_item("id", "");
    out.set_item("session_id", "");
    out.set_item("name", I18n::tr(defaultAttendeeLabel(meetingSide())));
    return out;
}

// Outside a meeting nothing is selected and nothing is announced.
sciter::value Chat::selectAttendee(std::string attendeeId) {
    CVN_DCHECK_MAIN_THREAD();
    auto meeting = Meeting::getMeetingController();
    if (!meeting || meeting->getMeetingState() != Meeting::InMeeting || !meeting->getConference()) return false;
    // Must come before the lookup: sessionIdOf reads empty text as 0, and session 0 would be
    // searched for instead of clearing.
    if (attendeeId.empty()) return selectConferenceAttendee(nullptr);
    auto manager = meeting->getConference()->getAttendeeManager();
    return selectConferenceAttendee(
        manager ? manager->getConferenceAttendee(rz::types::SessionId(sessionIdOf(attendeeId))) : nullptr);
}

sciter::value Chat::selectAttendeeByUID(std::string userId) {
    CVN_DCHECK_MAIN_THREAD();
    auto meeting = Meeting::getMeetingController();
    if (!meeting || meeting->getMeetingState() != Meeting::InMeeting || !meeting->getConference()) return false;
    const uint64_t uid = Team::ChatUtils::STR_2_UID(userId);
    if (uid == 0) return selectConferenceAttendee(nullptr);
    auto manager = meeting->getConference()->getAttendeeManager();
    // The plain number selects the lookup by user id; selectAttendee wraps its number in SessionId
    // to search by session.
    return selectConferenceAttendee(manager ? manager->getConferenceAttendee(uid) : nullptr);
}

// Rebuilds the stored list from nothing and returns it: the default entry if asked for, then
// members, then guests, each group in the chat's own order. Chat participants who are not in the
// meeting are left out.
sciter::value Chat::loadAttendees(bool withDefault) {
    CVN_DCHECK_MAIN_THREAD();
    attendeeList = sciter::value::make_array();
    if (withDefault) attendeeList.append(defaultAttendee());
    const MeetingSide side = meetingSide();
    const uint32_t mask = side.conference ? side.policy : 0;
    const uint64_t me = myId();

    // The first attendee seen for a session or a user stays.
    std::map<uint32_t, std::shared_ptr<ConferenceAttendee>> bySession;
    // If user 42 is present in sessions 7 and 9, seen in that order, both are kept by session but
    // 42 leads to session 7, so the member is listed once.
    std::map<uint64_t, std::shared_ptr<ConferenceAttendee>> byUser;
    // One pass fills both indexes, which spares the two walks below a search through the meeting
    // for each participant.
    Meeting::Attendee::queryAttendees([&](const rz::MeetingAttendeeReadonly& record) {
        auto attendee = std::make_shared<ConferenceAttendee>(record);
        bySession.emplace(attendee->getSessionId().value(), attendee);
        if (const uint64_t uid = attendee->subscriptionID(); uid != 0) byUser.emplace(uid, attendee);
        return true;
    });

    for (auto* member = chat->firstMember(); member; member = member->next) {
        if (!member->user) continue;
        const auto it = byUser.find(member->user->uid());
        if (it == byUser.end()) continue;
        const Team::ChatAttendee pair(member, it->second);
        if (attendeeVisible(pair, mask, me, side)) attendeeList.append(ChatUtils::toValue(chat.get(), pair));
    }
    for (auto* guest = chat->firstGuest(); guest; guest = guest->next) {
        // Compared as numbers here, whereas conferenceAttToChatAtt looks for the same guest by
        // text. A guest without info has an empty id, which reads as 0.
        const auto it = bySession.find(sessionIdOf(guestIdOf(guest)));
        if (it == bySession.end()) continue;
        const Team::ChatAttendee pair(guest, it->second);
        if (attendeeVisible(pair, mask, me, side)) attendeeList.append(ChatUtils::toValue(chat.get(), pair));
    }
    return attendeeList;
}

// Returns what the last loadAttendees stored, without refreshing it; undefined before the first
// load.
sciter::value Chat::attendees() {
    CVN_DCHECK_MAIN_THREAD();
    return attendeeList;
}

// Reading can change state: a selection that fails the visibility rule is dropped for good. If bit
// 0x400 leaves the policy while an ordinary attendee is selected, the next read by a non-host
// clears it, and restoring the bit does not bring it back. No change notice is sent from here.
sciter::value Chat::selectedAttendee() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = defaultAttendee();
    const MeetingSide side = meetingSide();
    const uint32_t mask = side.conference ? side.policy : 0;
    // Lets go of a participant who left the chat before the visibility rule looks at the pair.
    const Team::ChatAttendee& selected = currentSelectedAttendee();
    if ((selected.member || selected.guest) && attendeeVisible(selected, mask, myId(), side))
        return ChatUtils::toValue(chat.get(), selected);
    clearSelectedAttendee();
    return out;
}

// Counts the chat's own participants, not those in the meeting: 3 members and 2 guests give 5 even
// when loadAttendees lists a single one. Without chat info it is 0.
sciter::value Chat::attendeeCount() {
    CVN_DCHECK_MAIN_THREAD();
    const auto* info = chat->info();
    return static_cast<int>(info ? info->info.members.size() + info->info.guests.size() : 0);
}

}  // namespace OM
