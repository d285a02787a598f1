// What the team client and the other controllers report, passed on to the chat pages as data-changed events.
#include "TeamchatController/TeamChatController.h"

#include "RemoteFile/Attachments/Attachment.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "Teamchat/Users/TeamUser.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"

namespace Controllers {

// Handlers of the other controllers' signals.

void TeamChatController::onUserChange(unsigned long long uid) {
    // The payload is built and sent on the calling thread, with no lock and no hand-over, so a
    // caller must already be on the main thread. The notify call checks this again because other
    // handlers reach it directly.
    CVN_DCHECK_MAIN_THREAD();
    notifyUserChange(uid);
}

// Only the sid arrives here; messageByAttachmentSID turns it into a chat and a message, and when
// either is not found no event goes out.
void TeamChatController::onAttachmentChange(const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    notifyAttachmentChange(sid);
}

void TeamChatController::onAttachmentProgress(const std::string& sid, double progress) {
    CVN_DCHECK_MAIN_THREAD();
    notifyAttachmentProgress(sid, progress);
}

void TeamChatController::onAttachmentUploadProgress(UCC::UI::AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    notifyAttachmentUploadProgress(uploader);
}

void TeamChatController::onPreviewImageChange(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    notifyPreviewImageChange(url);
}

// Listener reports.

void TeamChatController::onTeamClientUnreadChatsChanged(unsigned int count) {
    CVN_DCHECK_MAIN_THREAD();
    notifyUnreadChatsChange(count);
}

void TeamChatController::onTeamClientError(UCC::Error* error) {
    CVN_DCHECK_MAIN_THREAD();
    // A null error still writes a line, with an empty text; the pages get no event for it.
    LOGF(Log::FLT, "TeamChat error: %s", error ? error->title.c_str() : "");
}

void TeamChatController::onTeamClientRecentLoaded(unsigned int count) {
    CVN_DCHECK_MAIN_THREAD();
    notifyChatsLoaded(int(count));
}

void TeamChatController::onTeamClientRecentLoadFail(unsigned int code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("code", sciter::value(int(code)));
    map.set_item("message", sciter::value(text));
    // This is for the list of chats; a failure to load one chat's history goes out under the close
    // name chats-load-error, with the chat's id added.
    send("chats-load-failed", map);
}

// Sends the current size of the list, not what moved, and 0 when there is no client or no list. A
// favourite change ends up here too.
void TeamChatController::onTeamClientRecentOrderChanged() {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = client ? client->teamChatList() : nullptr;
    notifyChatsChange(list ? int(list->calcSize()) : 0);
}

void TeamChatController::onTeamClientUserChanged(Team::TeamUser* user) {
    CVN_DCHECK_MAIN_THREAD();
    if (user) notifyUserChange(user->uid());
}

void TeamChatController::onTeamClientFavoriteUsersChanged() {
    CVN_DCHECK_MAIN_THREAD();
    // This event has an empty payload, so a page can't tell from it which user was added or
    // dropped.
    notify("chats-users-favorites-change");
}

// Chats.

void TeamChatController::sendMemberEvent(const std::string& name, Team::TeamChat* chat, UCC::UI::AMember* member) {
    // A member may be null or have no user; the event then still goes out, with an empty userId
    // and self false. The chat has no such fallback and must not be null.
    const UCC::UI::AUser* user = member ? member->user.get() : nullptr;
    sciter::value map = sciter::value::make_map();
    map.set_item("chatId", sciter::value(Team::ChatUtils::CID_2_STR(chat->info()->id().cid)));
    map.set_item("userId", sciter::value(user ? Team::ChatUtils::UID_2_STR(user->uid()) : std::string()));
    map.set_item("self", sciter::value(user && user->isSelf()));
    send(name, map);
}

// Common tail of the member and guest handlers: first the narrow event, then the general
// chat-change, and last the signal, so its listeners run after the pages' events have been handed
// over.
void TeamChatController::participantsChange(Team::TeamChat* chat) {
    notifyChatParticipantsChange(chat);
    notifyChatChange(chat);
    signals.participantsChanged(chat);
}

void TeamChatController::onTeamChatMemberAdded(Team::TeamChat* chat, UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    // The member is named only in this event; those that participantsChange sends next carry the
    // chat's value alone.
    sendMemberEvent("chat-member-added", chat, member);
    participantsChange(chat);
}

void TeamChatController::onTeamChatMemberRemoved(Team::TeamChat* chat, UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    sendMemberEvent("chat-member-removed", chat, member);
    participantsChange(chat);
}

void TeamChatController::onTeamChatGuestAdded(Team::TeamChat* chat, UCC::UI::AGuest*) {
    CVN_DCHECK_MAIN_THREAD();
    // Guests have no event of their own here: the guest is not read, and the pages get the chat's
    // fresh value instead.
    participantsChange(chat);
}

void TeamChatController::onTeamChatGuestUpdated(Team::TeamChat* chat, UCC::UI::AGuest*) {
    CVN_DCHECK_MAIN_THREAD();
    participantsChange(chat);
}

void TeamChatController::onTeamChatGuestRemoved(Team::TeamChat* chat, UCC::UI::AGuest*) {
    CVN_DCHECK_MAIN_THREAD();
    participantsChange(chat);
}

void TeamChatController::onTeamChatTitleChanged(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // Both events carry the chat's value, so a page that listens to chat-change alone still hears
    // of the new title.
    notifyChatTitleChange(chat);
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatFavoritesChanged(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    notifyChatChange(chat);
    // A favourite change is reported as a change of order too, so the pages also get chats-change
    // with the list's size.
    onTeamClientRecentOrderChanged();
}

void TeamChatController::onTeamChatTypingChanged(Team::TeamChat* chat, UCC::UI::AMember*) {
    CVN_DCHECK_MAIN_THREAD();
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatMRSChanged(Team::TeamChat* chat, UCC::UI::AMember*) {
    CVN_DCHECK_MAIN_THREAD();
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatConfigChanged(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    notifyChatChange(chat);
}

void TeamChatController::onTeamChatActiveChanged(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // meetingChat is looked up anew before the signal, so that a listener which asks for it gets
    // the present one. The lookup does not rely on the argument, which names the chat that changed
    // and not necessarily the one to keep.
    meetingChat = findMeetingChat();
    signals.activeChatChanged(chat);
}

void TeamChatController::onTeamChatDraftChanged(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    sendChatMap("chat-draft-change", chat);
    notifyChatChange(chat);
}

// Messages.

void TeamChatController::onTeamChatMessageSent(Team::TeamChat* chat, UCC::UI::AMessage* message, unsigned long long) {
    CVN_DCHECK_MAIN_THREAD();
    notifyMessageChange(chat, message, true);
    // Unlike a changed message, a sent one raises no messageChanged signal here; only the two page
    // events go out.
    notifyMessageRecentChange(chat);
}

void TeamChatController::onTeamChatMessageChanged(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    CVN_DCHECK_MAIN_THREAD();
    notifyMessageChange(chat, message, true);
    // Sent without asking whether this message is the newest, so the recent entry is refreshed
    // even when an older message was the one that changed.
    notifyMessageRecentChange(chat);
    signals.messageChanged(chat, message);
}

void TeamChatController::onTeamChatHistoryLoaded(Team::TeamChat* chat, unsigned int count, bool top, bool firstLoad) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return;
    notifyChatMessagesChange(chat, count, top, firstLoad);
    notifyUnreadMessagesChange(chat);
}

void TeamChatController::onTeamChatLoadHistoryFailed(Team::TeamChat* chat, unsigned int code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return;
    sciter::value map = sciter::value::make_map();
    map.set_item("id", sciter::value(Team::ChatUtils::CID_2_STR(chat->info()->id().cid)));
    map.set_item("code", sciter::value(int(code)));
    map.set_item("message", sciter::value(text));
    send("chats-load-error", map);
}

void TeamChatController::onTeamChatStarted(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    notifyChatAdd(chat, true);
}

void TeamChatController::onTeamChatRemoved(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // The pointer is dropped before the removal is announced, so that meetingChat does not outlast
    // the chat. The chat itself must still be alive here, as its id is read below.
    if (chat == meetingChat) meetingChat = nullptr;
    sciter::value map = sciter::value::make_map();
    map.set_item("chatId", sciter::value(Team::ChatUtils::CID_2_STR(chat->info()->id().cid)));
    send("chat-remove", map);
}

// Events.

void TeamChatController::send(const std::string& name, const sciter::value& payload) {
    // The hook is optional; without it an event is dropped silently, though the signals raised
    // elsewhere still work.
    if (env.sendEvent) env.sendEvent(name, payload);
}

sciter::value TeamChatController::chatValue(Team::TeamChat* chat) const {
    // Without a builder the value is empty, yet the event that holds it is still sent.
    return env.values.chat ? env.values.chat(chat) : sciter::value();
}

sciter::value TeamChatController::messageValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded) const {
    return env.values.message ? env.values.message(chat, message, loaded) : sciter::value();
}

sciter::value TeamChatController::userValue(UCC::UI::AUser* user) const {
    return env.values.user ? env.values.user(user) : sciter::value();
}

void TeamChatController::sendChatMap(const std::string& name, Team::TeamChat* chat) {
    sciter::value map = sciter::value::make_map();
    map.set_item("chat", chatValue(chat));
    send(name, map);
}

void TeamChatController::notify(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    send(name, sciter::value());
}

void TeamChatController::notifyChatChange(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    sendChatMap("chat-change", chat);
}

void TeamChatController::notifyChatTitleChange(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    sendChatMap("chat-title-change", chat);
}

void TeamChatController::notifyChatParticipantsChange(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    sendChatMap("chat-participants-change", chat);
}

void TeamChatController::notifyChatOpen(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    sendChatMap("chat-open", chat);
}

// Tells how many messages were loaded, not the messages themselves. The two flags are passed
// through as the client reported them.
void TeamChatController::notifyChatMessagesChange(Team::TeamChat* chat, unsigned int count, bool top, bool initial) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("id", sciter::value(Team::ChatUtils::CID_2_STR(chat->info()->id().cid)));
    map.set_item("count", sciter::value(int(count)));
    map.set_item("top", sciter::value(top));
    map.set_item("initial", sciter::value(initial));
    send("chat-messages-change", map);
}

void TeamChatController::notifyChatsChange(int count) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("chatsCount", sciter::value(int(count)));
    send("chats-change", map);
}

void TeamChatController::notifyChatsLoaded(int count) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("chatsCount", sciter::value(int(count)));
    send("more-chats-available", map);
}

void TeamChatController::notifyMessageChange(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded) {
    CVN_DCHECK_MAIN_THREAD();
    // The message value is the payload itself and not an entry of a map, unlike in the chat
    // events.
    send("chat-message-change", messageValue(chat, message, loaded));
}

void TeamChatController::notifyMessageRecentChange(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // Without a recent message the event still goes out with an empty value, so the pages also
    // hear when there is none to show.
    UCC::UI::AMessage* recent = chat->recentMessage();
    send("chat-message-recent-change", recent ? messageValue(chat, recent, true) : sciter::value());
}

void TeamChatController::notifyConnectionChange(int state) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("state", sciter::value(state));
    send("chat-connection-changed", map);
}

void TeamChatController::notifyUserChange(unsigned long long uid) {
    CVN_DCHECK_MAIN_THREAD();
    // The uid goes as text: a number kept as a double is exact only up to 2^53, so
    // 9007199254740993 would turn into 9007199254740992.
    send("chat-user-change", sciter::value(Team::ChatUtils::UID_2_STR(uid)));
}

void TeamChatController::notifyChatAttendeeChange(Team::TeamChat* chat, const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return;
    sciter::value map = sciter::value::make_map();
    map.set_item("chatId", sciter::value(Team::ChatUtils::CID_2_STR(chat->info()->id().cid)));
    map.set_item("id", sciter::value(id));
    send("chat-attendee-change", map);
}

void TeamChatController::notifyChatAdd(Team::TeamChat* chat, bool started) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("chat", chatValue(chat));
    map.set_item("started", sciter::value(started));
    // The page event goes before the signal, so the pages are told of the chat before a chatAdded
    // listener can send more about it.
    send("chat-add", map);
    signals.chatAdded(chat, unsigned(chat->position), started);
}

void TeamChatController::notifyChatAddFail(bool isSMS, const std::string& reason, const std::string& cause) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("isSMS", sciter::value(isSMS));
    map.set_item("reason", sciter::value(reason));
    map.set_item("cause", sciter::value(cause));
    send("chat-add-fail", map);
    // The sound is optional and comes after the event, so the failure is announced even where no
    // sound is set.
    if (env.playErrorSound) env.playErrorSound();
}

void TeamChatController::notifyLoginRequired() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = sciter::value::make_map();
    map.set_item("reason", sciter::value("login-required"));
    send("login-error", map);
}

// Searches.

namespace {

// The three search events for the pages share this start, so each names its chat under id; the
// chat must not be null.
sciter::value searchMap(Team::TeamChat* chat) {
    sciter::value map = sciter::value::make_map();
    map.set_item("id", sciter::value(Team::ChatUtils::CID_2_STR(chat->info()->id().cid)));
    return map;
}

// The cast is not checked, so the number must be one of SearchContentType's values. The pages get
// a name for it instead of the number.
sciter::value contentName(int contentType) {
    return sciter::value(Team::ChatUtils::getChatSearchContentType(
        static_cast<UCC::UI::ASearchRequest::SearchContentType>(contentType)));
}

}  // namespace

void TeamChatController::onTeamChatSearchNewMessage(Team::TeamChat* chat, UCC::UI::AMessage* message, int) {
    CVN_DCHECK_MAIN_THREAD();
    signals.newMessage(chat, message, true);
}

void TeamChatController::onTeamChatSearchFinished(Team::TeamChat* chat, unsigned int count, int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = searchMap(chat);
    map.set_item("count", sciter::value(int(count)));
    map.set_item("content", contentName(contentType));
    send("chat-search-change", map);
}

void TeamChatController::onTeamChatSearchFailed(Team::TeamChat* chat, unsigned int code, const std::string& text,
                                                int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = searchMap(chat);
    map.set_item("code", sciter::value(int(code)));
    map.set_item("message", sciter::value(text));
    map.set_item("content", contentName(contentType));
    send("chat-search-fail", map);
}

void TeamChatController::onTeamChatSearchHistoryReady(Team::TeamChat* chat, unsigned int index,
                                                      unsigned long long timestamp, unsigned int count,
                                                      int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value map = searchMap(chat);
    map.set_item("index", sciter::value(int(index)));
    // The 64-bit timestamp goes as text so that no digit is lost; index and count go as plain
    // numbers.
    map.set_item("timestamp", sciter::value(Team::ChatUtils::ID2STR(timestamp)));
    map.set_item("count", sciter::value(int(count)));
    map.set_item("content", contentName(contentType));
    send("chat-search-history-change", map);
}

// Attachments and link previews: the remote files name the chat and message; either may be gone by now.

std::pair<UCC::UI::AChat*, UCC::UI::AMessage*> TeamChatController::messageByAttachmentSID(
    const std::string& sid) const {
    CVN_DCHECK_MAIN_THREAD();
    // The lookup goes from the sid to the stored notice, from its chatId to the chat, and from its
    // messageTs to the message. An unset hook counts as an unknown sid.
    const auto stored = env.notices.attachment ? env.notices.attachment(sid) : std::nullopt;
    if (!stored || !client) return {nullptr, nullptr};
    Team::TeamChat* chat = findChat(stored->chatId);
    if (!chat) return {nullptr, nullptr};
    // The chat may be found and the message not; the pair then has a chat and a null message, so
    // callers test both halves.
    return {chat, chat->findMessageEx(stored->messageTs)};
}

void TeamChatController::notifyAttachmentChange(const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    const auto [chat, message] = messageByAttachmentSID(sid);
    // The pair holds the base type AChat, while messageValue needs a TeamChat. dynamic_cast turns
    // a null chat into null, so the one test after it covers both cases.
    auto* teamChat = dynamic_cast<Team::TeamChat*>(chat);
    if (teamChat && message) notifyMessageChange(teamChat, message, true);
}

void TeamChatController::notifyAttachmentProgress(const std::string& sid, double) {
    CVN_DCHECK_MAIN_THREAD();
    // The message's value carries each attachment's own progress.
    const auto [chat, message] = messageByAttachmentSID(sid);
    auto* teamChat = dynamic_cast<Team::TeamChat*>(chat);
    if (teamChat && message) send("chat-message-attachment-progress", messageValue(teamChat, message, true));
}

void TeamChatController::notifyAttachmentUploadProgress(UCC::UI::AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    // The uploader leads to its message, so no lookup by sid is needed. The uploader, its action
    // and the message may each be null, and then nothing is sent.
    UCC::UI::AMessage* message = uploader && uploader->action() ? uploader->action()->message() : nullptr;
    if (!message) return;
    if (Team::TeamChat* chat = findChat(message->chatId.cid))
        send("chat-message-attachment-progress", messageValue(chat, message, true));
}

void TeamChatController::notifyPreviewImageChange(const std::string& url) {
    CVN_DCHECK_MAIN_THREAD();
    const auto stored = env.notices.linkPreview ? env.notices.linkPreview(url) : std::nullopt;
    if (!stored || !client) return;
    Team::TeamChat* chat = findChat(stored->chatId);
    UCC::UI::AMessage* message = chat ? chat->messages().history().findMessage(stored->messageTs) : nullptr;
    if (message) notifyMessageChange(chat, message, true);
}

}  // namespace Controllers
