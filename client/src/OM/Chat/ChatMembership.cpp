/*
 * Carries out the script's requests about a chat's members, favourites, muting and title, and
 * tells what the chat allows. The methods check the thread and then work on the team chat. The
 * chat controller, the meeting and the contacts are fetched when needed and may be missing; the
 * code then skips that step or falls back to a default. The attachment and policy answers share
 * one helper, which yields a value only for the chat of the running meeting.
 */
#include "OM/Chat/Chat.h"

#include "Contacts/ContactsController.h"
#include "Contacts/Lists/PhoneContacts.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "OM/Chat/ChatGallery.h"
#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "TeamchatController/ITeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace OM {

namespace {

constexpr uint32_t kPrivateChat = 1;
constexpr uint32_t kConferenceChat = 4;

// A chat without info has kind 0, which matches neither constant. It is then treated as a chat
// that is neither private nor a conference.
uint32_t kindOf(const Team::TeamChat* chat) { return chat->info() ? chat->info()->info.type : 0; }

// The attribute of the running conference while this chat is the chat of the meeting in progress; none otherwise.
// from: the lowest meeting state that counts.
std::optional<uint32_t> meetingChatAttribute(Team::TeamChat* chat, Meeting::MeetingState from, bool exactly,
                                             rz::types::ConferenceAttributeType type, bool skipHost) {
    // Any test that fails ends in no value, which both callers read as no restriction.
    if (kindOf(chat) != kConferenceChat) return std::nullopt;
    auto meeting = Meeting::getMeetingController();
    if (!meeting) return std::nullopt;
    const auto state = meeting->getMeetingState();
    // With exactly set, only the given state passes; otherwise that state and those above it do.
    if (exactly ? state != from : state < from) return std::nullopt;
    auto controller = Controllers::getTeamChatController();
    // A conference chat other than the running meeting's is not bound by that meeting's settings.
    if (!controller || controller->findMeetingChat() != chat) return std::nullopt;
    auto* conference = meeting->getConference();
    // With skipHost the host gets no value either, and so no limits.
    if (!conference || (skipHost && conference->isHost())) return std::nullopt;
    return conference->getAttribute(type).numericValue();
}

}  // namespace

sciter::value Chat::leave() {
    CVN_DCHECK_MAIN_THREAD();
    chat->leave();
    return sciter::value();
}

sciter::value Chat::addToFavorites() {
    CVN_DCHECK_MAIN_THREAD();
    chat->setFavorites(true, true);
    return sciter::value();
}

sciter::value Chat::removeFromFavorites() {
    CVN_DCHECK_MAIN_THREAD();
    chat->setFavorites(false, true);
    return sciter::value();
}

// Leaves the thread check to mute and unmute. The change comes before the notice, so that whoever
// reacts to it reads the new state.
void Chat::setMutedAndAnnounce(bool muted) {
    chat->setMuted(muted, false);
    if (auto controller = Controllers::getTeamChatController()) controller->notifyChatChange(chat.get());
}

sciter::value Chat::mute() {
    CVN_DCHECK_MAIN_THREAD();
    setMutedAndAnnounce(true);
    return sciter::value();
}

sciter::value Chat::unmute() {
    CVN_DCHECK_MAIN_THREAD();
    setMutedAndAnnounce(false);
    return sciter::value();
}

sciter::value Chat::addUsers(std::vector<std::string> userIds) {
    CVN_DCHECK_MAIN_THREAD();
    // Chats that are not private take the users directly, one call per id, with repeated ids
    // passed on as they are.
    if (kindOf(chat.get()) != kPrivateChat) {
        for (const auto& text : userIds) chat->addMember(Team::ChatUtils::STR_2_UID(text));
        return sciter::value();
    }
    // The set drops repeated ids, so "5" given twice counts as one user in the test below.
    std::set<uint64_t> users;
    for (const auto& text : userIds) users.insert(Team::ChatUtils::STR_2_UID(text));
    if (users.empty()) return sciter::value();
    // A single user who is already in the chat would bring nobody new, so no room is made. With
    // two or more ids the room is made even if one of them is the peer.
    if (users.size() == 1 && chat->findMember(*users.begin())) return sciter::value();
    // A private chat stays as it is: the conversation goes on in a new room with the peer.
    auto* group = dynamic_cast<Team::TeamChat*>(chat->upgradeToGroup(users, std::string()));
    // The caller gets the new chat to go on with; undefined means that none was made or that it is
    // not a team chat.
    return group ? ChatUtils::toValue(group) : sciter::value();
}

sciter::value Chat::removeUser(std::string userId) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t uid = Team::ChatUtils::STR_2_UID(userId);
    auto controller = Controllers::getTeamChatController();
    // Removing oneself is a leave, not a kick.
    if (uid == (controller ? controller->myID() : 0))
        chat->leave();
    else
        chat->kickMember(uid);
    return sciter::value();
}

sciter::value Chat::findUsers(std::string text, bool caseSensitive, bool matchEmail, bool outsideChat) {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<UCC::UI::AUser*> found;
    chat->findUsers(text, found, caseSensitive, matchEmail, outsideChat);
    sciter::value out = sciter::value::make_array();
    for (auto* user : found) out.append(ChatUtils::toValue(user));
    return out;
}

void Chat::setTitle(std::string title) {
    CVN_DCHECK_MAIN_THREAD();
    chat->setTitle(title);
    // The message generator reads its commands from titles.
    if (auto controller = Controllers::getTeamChatController()) controller->executeChatCommand(chat.get(), title);
}

sciter::value Chat::isFavorite() {
    CVN_DCHECK_MAIN_THREAD();
    // The lowest bit of appFlags marks a favourite; a chat without info is not one.
    return chat->info() && (chat->info()->info.appFlags & 1u) != 0;
}

sciter::value Chat::isMuted() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->isMuted();
}

sciter::value Chat::isMe() {
    CVN_DCHECK_MAIN_THREAD();
    // True for the private chat with oneself, where the user is the only member. The kind test
    // must stay first: it proves that info() is not null before the members are read.
    return kindOf(chat.get()) == kPrivateChat && chat->info()->info.members.size() == 1 && chat->isMeJoined();
}

sciter::value Chat::blocked() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string number = chat->peerPstnNumber();
    // A chat without a phone number cannot be blocked, since the blocked list is searched by
    // number.
    if (number.empty()) return false;
    auto contacts = Contacts::getContacts();
    return contacts && contacts->blockedContacts().findByNumber(number) != nullptr;
}

sciter::value Chat::peerUser() {
    CVN_DCHECK_MAIN_THREAD();
    auto controller = Controllers::getTeamChatController();
    auto* users = controller ? controller->usersList() : nullptr;
    const uint64_t peer = chat->privatePeerUID();
    // A chat that is not private has no peer; the users list's own user 0 is nobody's peer.
    if (!users || peer == 0) return sciter::value();
    return ChatUtils::toValue(users->findByUID(peer, UCC::UI::AUsersList::RosterOnly));
}

sciter::value Chat::attachmentsEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    switch (kindOf(chat.get())) {
        case kPrivateChat:
            return !chat->isSMS();
        case kConferenceChat: {
            // The host is not skipped here, unlike in policy(), and only the InMeeting state
            // itself counts.
            const auto status = meetingChatAttribute(chat.get(), Meeting::InMeeting, true,
                                                     rz::types::ConferenceAttributeType::ChatEnabled, false);
            // Without an attribute attachments are allowed; with one, only the value 1 allows
            // them.
            return !status || *status == 1;
        }
        default:
            return true;
    }
}

sciter::value Chat::policy() {
    CVN_DCHECK_MAIN_THREAD();
    // Each key is the name a page reads, paired with its bit in the meeting's policy mask.
    static constexpr std::pair<const char*, uint32_t> kKeys[] = {{"ParticipantPublicMessageToAll", 0x200},
                                                                 {"ParticipantPrivateMessageToAll", 0x400},
                                                                 {"ParticipantPrivateMessageToHost", 0x800}};
    // The host, and every chat but the meeting's, may do everything.
    const auto mask = meetingChatAttribute(chat.get(), Meeting::InMeeting, false,
                                           rz::types::ConferenceAttributeType::ChatPolicy, true);
    sciter::value out = sciter::value::make_map();
    // A mask of 0x600 allows messages to all, public and private, but not private ones to the
    // host. No mask allows all three.
    for (const auto& [key, bit] : kKeys) out.set_item(key, !mask || (*mask & bit) != 0);
    return out;
}

sciter::value Chat::gallery() {
    CVN_DCHECK_MAIN_THREAD();
    // Made on the first request and then kept, so that later calls return the same gallery with
    // the content type it was last set to.
    if (!galleryObject) galleryObject = new ChatGallery(chat.get());
    return sciter::value::wrap_asset(galleryObject.ptr());
}

}  // namespace OM
