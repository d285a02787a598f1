/*
 * Presents a team chat to the script engine as an object with named methods and properties. A Chat
 * holds a reference to its team chat and is registered as that chat's participant listener while
 * it lives. The selected attendee is kept as plain pointers with references beside them; it is
 * cleared when the listener hears that the person has left, and checked against the chat's lists
 * again when read. Changes made by script go to the team chat first and are then announced through
 * the team chat controller. The work belongs on the main thread, which nearly all entry points
 * check.
 */
#include "OM/Chat/Chat.h"

#include "OM/Chat/ChatGallery.h"
#include "TeamchatController/ITeamChatController.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace sciter {

// Turns a script array into strings, in order. The output is cleared before the type check, so a
// value that is not an array gives an empty list and not the caller's old contents.
void getter(const value& v, std::vector<std::string>* out) {
    out->clear();
    if (!v.is_array()) return;
    const size_t n = v.length();
    out->reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // A new string for each element, so nothing can carry over from the one before.
        std::string text;
        getter(v.get_item(i), &text);
        out->push_back(std::move(text));
    }
}

}  // namespace sciter

namespace OM {

namespace {

// Walks the chat's linked list and compares addresses only. The member asked about is not read, so
// the answer is also right for one that has already left the chat; null gives false.
bool memberInChat(const Team::TeamChat& chat, const UCC::UI::AMember* member) {
    for (const UCC::UI::AMember* m = chat.firstMember(); m; m = m->next)
        if (m == member) return true;
    return false;
}

bool guestInChat(const Team::TeamChat& chat, const UCC::UI::AGuest* guest) {
    for (const UCC::UI::AGuest* g = chat.firstGuest(); g; g = g->next)
        if (g == guest) return true;
    return false;
}

// A missing guest or one without info gives an empty text, so callers can compare without checking
// for null first.
std::string guestIdText(const UCC::UI::AGuest* guest) {
    return guest && guest->info ? guest->info->identifier() : std::string();
}

}  // namespace

// Gives script the object for the current meeting chat, reusing the one it holds where possible.
// Reuse matters because a Chat carries state of its own, such as the selected attendee and the
// presented range, which a new object would not have. With no controller, no meeting chat or no
// info on it, the held value comes back as it was, whatever it is.
sciter::value Chat::meetingChatObject(const sciter::value& held) {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = Controllers::getTeamChatController();
    Team::TeamChat* meetingChat = controller ? controller->findMeetingChat() : nullptr;
    if (!meetingChat || !meetingChat->info()) return held;
    // Every script object of ours is an iasset; a held object is kept only while it is a Chat over the same chat.
    auto* asset = static_cast<sciter::om::iasset*>(held.get_asset());
    // The held asset may be another kind of script object, in which case the cast gives null and a
    // new Chat is made.
    const Chat* kept = asset ? dynamic_cast<const Chat*>(asset) : nullptr;
    // The chats are matched by id and not by address. The held one may have lost its info since,
    // so that is checked before its id is read.
    if (kept && kept->chat->info() && kept->chat->info()->id() == meetingChat->info()->id()) return held;
    return sciter::value::wrap_asset(new Chat(meetingChat));
}

Chat::Chat(Team::TeamChat* teamChat) : chat(teamChat, true) {
    CVN_DCHECK_MAIN_THREAD();
    // The team chat remembers one participant listener, so the Chat created last over it is the
    // one that hears of people leaving. An earlier Chat over the same team chat relies on the
    // check in currentSelectedAttendee.
    chat->setParticipantListener(this);
}

Chat::~Chat() {
    CVN_DCHECK_MAIN_THREAD();
    records.clear();
    // Taken off only if it is still this object. If Chat A was followed by Chat B over the same
    // team chat, B is registered, and destroying A must not cut B off. This has to come before the
    // reference is dropped, as the call goes through it, and the team chat must not be left with a
    // pointer to a destroyed listener.
    if (chat->participantListener() == this) chat->setParticipantListener(nullptr);
    chat = nullptr;
    clearSelectedAttendee();
}

// Compares user ids and not addresses, so the selection is also cleared when the chat reports the
// same person through a different member object. If either side has no user there is nothing to
// compare, and the selection stays until currentSelectedAttendee finds the member missing from the
// list.
void Chat::onTeamChatMemberRemoved(Team::TeamChat*, UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    if (!selection.member || !member) return;
    if (!selection.member->user || !member->user) return;
    if (selection.member->user->uid() == member->user->uid()) clearSelectedAttendee();
}

void Chat::onTeamChatGuestRemoved(Team::TeamChat*, UCC::UI::AGuest* guest) {
    CVN_DCHECK_MAIN_THREAD();
    if (!selection.guest || !guest) return;
    // Guests are matched by identifier text, again so that a different object for the same guest
    // counts.
    if (guestIdText(selection.guest) == guestIdText(guest)) clearSelectedAttendee();
}

// Checks the selection at each read, which catches a departure the listener was not told about.
// The result refers to the field itself: a later select or clear changes what the caller sees, so
// a caller that needs the old value must copy it.
const Team::ChatAttendee& Chat::currentSelectedAttendee() {
    CVN_DCHECK_MAIN_THREAD();
    if (selection.member && !memberInChat(*chat, selection.member)) clearSelectedAttendee();
    if (selection.guest && !guestInChat(*chat, selection.guest)) clearSelectedAttendee();
    return selection;
}

// Selects a member or a guest, never both: if both are given the member wins, and the guest is
// left out of the reference as well as the selection. The references and the plain pointers must
// name the same people, so they are set together here and cleared together in
// clearSelectedAttendee.
void Chat::setSelectedAttendee(const Team::ChatAttendee& attendee) {
    CVN_DCHECK_MAIN_THREAD();
    selectedMemberRef = RefObj::Ptr<UCC::UI::AMember>(attendee.member, true);
    selectedGuestRef = RefObj::Ptr<UCC::UI::AGuest>(attendee.member ? nullptr : attendee.guest, true);
    selection = attendee;
    if (selection.member) selection.guest = nullptr;
}

// The plain pointers are cleared before the references go, so the selection at no point names an
// object that has just been released. Also used by the destructor.
void Chat::clearSelectedAttendee() {
    selection.member = nullptr;
    selection.guest = nullptr;
    selection.attendee.reset();
    selectedMemberRef = nullptr;
    selectedGuestRef = nullptr;
}

// Both ends are stored as script gives them, with no check on their order or range.
void Chat::presented(int first, int last) {
    CVN_DCHECK_MAIN_THREAD();
    firstPresented = first;
    lastPresented = last;
}

void Chat::notifyChatAndUnread() {
    if (auto controller = Controllers::getTeamChatController()) controller->notifyChatChange(chat.get());
    // The controller is asked for again, so the second notice does not depend on the one found for
    // the first still being there.
    if (auto controller = Controllers::getTeamChatController()) controller->notifyUnreadMessagesChange(chat.get());
}

sciter::value Chat::resetUnreadMessages() {
    CVN_DCHECK_MAIN_THREAD();
    // Marked before the notices go out, so that whoever reads the count in response finds the new
    // one.
    chat->markAsReaded();
    notifyChatAndUnread();
    return {};
}

sciter::value Chat::setVisible(bool visible) {
    CVN_DCHECK_MAIN_THREAD();
    // Setting the same state again ends here, without a notice to anyone. The cast is needed
    // because masking leaves the flag's own bit: a bit worth 4 is not equal to true, which
    // compares as 1, but cast to bool it is.
    if (bool(chat->flags() & UCC::UI::AChat::Visible) == visible) return {};
    chat->setChatVisible(visible);
    notifyChatAndUnread();
    return {};
}

// Describes the class to the script engine. The quoted names are what scripts use and can differ
// from the C++ ones: recordAt is "messageAt" and recordCount is "messageCount". Renaming a C++
// method therefore leaves scripts alone, while changing a quoted name breaks those that use it.
// Properties are read-only here; state is changed through methods, as with updateDraft for
// "draft".
som_passport_t* Chat::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built at the first call and shared by all Chat objects. Being static, it outlives them, so
    // the pointer returned below stays valid after a single Chat is gone.
    static sciter::om::passport_def def("Chat",
                                        {
                                            method<&Chat::recordAt>("messageAt"),
                                            method<&Chat::recordsAt>("messagesAt"),
                                            method<&Chat::fetchRecordsBefore>("fetchRecordsBefore"),
                                            method<&Chat::fetchRecordsAfter>("fetchRecordsAfter"),
                                            method<&Chat::indexOfRecordByKey>("indexOfRecordByKey"),
                                            method<&Chat::messageBy>("messageBy"),
                                            method<&Chat::presented>("presented"),
                                            method<&Chat::sendMessage>("sendMessage"),
                                            method<&Chat::deleteMessage>("deleteMessage"),
                                            method<&Chat::updateDraft>("updateDraft"),
                                            method<&Chat::startCall>("startCall"),
                                            method<&Chat::joinCall>("joinCall"),
                                            method<&Chat::selectAttendee>("selectAttendee"),
                                            method<&Chat::sendTypingNotification>("sendTypingNotification"),
                                            method<&Chat::selectAttendeeByUID>("selectAttendeeByUID"),
                                            method<&Chat::loadAttendees>("loadAttendees"),
                                            method<&Chat::resetUnreadMessages>("resetUnreadMessages"),
                                            method<&Chat::setVisible>("setVisible"),
                                            method<&Chat::launchAttachment>("launchAttachment"),
                                            method<&Chat::saveAttachment>("saveAttachment"),
                                            method<&Chat::cancelAttachment>("cancelAttachment"),
                                            method<&Chat::drop>("drop"),
                                            method<&Chat::leave>("leave"),
                                            method<&Chat::addToFavorites>("addToFavorites"),
                                            method<&Chat::removeFromFavorites>("removeFromFavorites"),
                                            method<&Chat::mute>("mute"),
                                            method<&Chat::unmute>("unmute"),
                                            method<&Chat::addUsers>("addUsers"),
                                            method<&Chat::removeUser>("removeUser"),
                                            method<&Chat::findUsers>("findUsers"),
                                            method<&Chat::setTitle>("setTitle"),
                                            method<&Chat::searchInChat>("searchInChat"),
                                            method<&Chat::searchClose>("searchClose"),
                                            method<&Chat::openSearchHistory>("openSearchHistory"),
                                            method<&Chat::foundMessagesCount>("foundMessagesCount"),
                                            method<&Chat::currentFoundMessage>("currentFoundMessage"),
                                            method<&Chat::currentFoundMessageIndex>("currentFoundMessageIndex"),
                                            method<&Chat::nextFoundMessage>("nextFoundMessage"),
                                            method<&Chat::previousFoundMessage>("previousFoundMessage"),
                                            method<&Chat::setEditingMessage>("setEditingMessage"),
                                            method<&Chat::reactToMessage>("reactToMessage"),
                                            method<&Chat::messageReadMembers>("messageReadMembers"),
                                            method<&Chat::lastMessageReaders>("lastMessageReaders"),
                                            method<&Chat::lastMessageReadersOf>("lastMessageReadersOf"),
                                            method<&Chat::releasePictureThumbnails>("releasePictureThumbnails"),
                                        },
                                        {
                                            ro_property<&Chat::recordCount>("messageCount"),
                                            ro_property<&Chat::mayHaveRecordsBefore>("mayHaveRecordsBefore"),
                                            ro_property<&Chat::mayHaveRecordsAfter>("mayHaveRecordsAfter"),
                                            ro_property<&Chat::id>("id"),
                                            ro_property<&Chat::title>("title"),
                                            ro_property<&Chat::name>("name"),
                                            ro_property<&Chat::position>("position"),
                                            ro_property<&Chat::runtimeId>("runtimeId"),
                                            ro_property<&Chat::isGroup>("isGroup"),
                                            ro_property<&Chat::isPrivate>("isPrivate"),
                                            ro_property<&Chat::isRoom>("isRoom"),
                                            ro_property<&Chat::isSMS>("isSMS"),
                                            ro_property<&Chat::isConference>("isConference"),
                                            ro_property<&Chat::phoneNumber>("phoneNumber"),
                                            ro_property<&Chat::blocked>("blocked"),
                                            ro_property<&Chat::unreadMessagesCount>("unreadMessagesCount"),
                                            ro_property<&Chat::members>("members"),
                                            ro_property<&Chat::notMembers>("notMembers"),
                                            ro_property<&Chat::attendees>("attendees"),
                                            ro_property<&Chat::call>("call"),
                                            ro_property<&Chat::type>("type"),
                                            ro_property<&Chat::draft>("draft"),
                                            ro_property<&Chat::lastUpdateSeconds>("lastUpdateSeconds"),
                                            ro_property<&Chat::isInChat>("isInChat"),
                                            ro_property<&Chat::selectedAttendee>("selectedAttendee"),
                                            ro_property<&Chat::attachmentsEnabled>("attachmentsEnabled"),
                                            ro_property<&Chat::recentMessage>("recentMessage"),
                                            ro_property<&Chat::recentEditableMessage>("recentEditableMessage"),
                                            ro_property<&Chat::editingMessage>("editingMessage"),
                                            ro_property<&Chat::attendeeCount>("attendeeCount"),
                                            ro_property<&Chat::policy>("policy"),
                                            ro_property<&Chat::isFavorite>("isFavorite"),
                                            ro_property<&Chat::isMuted>("isMuted"),
                                            ro_property<&Chat::isMe>("isMe"),
                                            ro_property<&Chat::peerUser>("peerUser"),
                                            ro_property<&Chat::textToSearch>("textToSearch"),
                                            ro_property<&Chat::gallery>("gallery"),
                                        });
    return def.get();
}

}  // namespace OM
