/*
 * Gives script a chat's messages by index or id, along with its basic facts and members. The
 * messages have two sources: a generated batch, which takes the place of the history whenever
 * there is one, and the history itself. The history is a linked chain, so vectorize() copies it
 * into a counted vector before anything is indexed. An index therefore holds only until the list
 * changes.
 */
#include "OM/Chat/Chat.h"

#include "OM/Chat/UIChatUtils.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Generator/ChatGenerator.h"
#include "Utils/Text/Util.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace OM {

namespace {

// Chains and lists are walked at most this far: a broken link never hangs a script call.
constexpr size_t kRecordWalkBound = size_t(1) << 20;

using Generated = std::shared_ptr<Controllers::ChatGenerator::Batch>;

// Null means that the chat shows its real history; an empty batch is not null and still replaces
// it. Callers keep the shared pointer while they read, so the batch lives that long.
Generated generatedList(Team::TeamChat& chat) {
    if (!chat.info()) return nullptr;
    return Controllers::ChatGenerator::instance().chatMessages(chat.info()->id().cid);
}

// 0 for a chat without info, which makes isGroup true and isPrivate, isRoom and isConference
// false.
uint32_t chatType(const Team::TeamChat& chat) { return chat.info() ? chat.info()->info.type : 0; }

sciter::value generatedRecord(Team::TeamChat& chat, Controllers::ChatMessage& message) {
    return ChatUtils::toValue(&chat, &message);
}

}  // namespace

void Chat::vectorize() {
    UCC::UI::AMessage* first = chat->firstMessage();
    UCC::UI::AMessage* last = chat->lastMessage();
    // Ends that stayed may hide messages put in between them since the last walk.
    const uint64_t insertions = UCC::UI::MessagesHistory::insertions();
    // Saves the walk when nothing has changed, which matters because a page may ask for records
    // one at a time. The counter belongs to the class and not to this chat, so messages put in
    // elsewhere may also cause a new walk.
    if (!records.empty() && records.front().get() == first && records.back().get() == last &&
        insertions == recordsInsertions) {
        return;
    }
    recordsInsertions = insertions;
    records.clear();
    // Runs from the oldest message to the newest. The vector counts its messages, so they outlive
    // their removal from the history until the next rebuild.
    for (UCC::UI::AMessage* m = first; m && records.size() < kRecordWalkBound; m = m->next)
        records.emplace_back(m, true);
}

sciter::value Chat::recordAt(unsigned index) {
    CVN_DCHECK_MAIN_THREAD();
    if (const Generated list = generatedList(*chat)) {
        // A batch may have empty slots. They give undefined but keep their index, so later records
        // do not shift.
        if (index >= list->size() || !(*list)[index]) return {};
        return generatedRecord(*chat, *(*list)[index]);
    }
    vectorize();
    if (index >= records.size()) return {};
    return ChatUtils::toValue(chat.get(), records[index].get(), true, false);
}

sciter::value Chat::recordsAt(unsigned first, unsigned count) {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_array();
    // Added in 64 bits: 4294967295 plus 10 would wrap to 9 in 32 bits and give no records. The end
    // is also cut to the record count, so a start beyond it gives an empty array.
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + count, recordCount());
    for (uint64_t i = first; i < end; ++i) out.append(recordAt(unsigned(i)));
    return out;
}

bool Chat::fetchRecordsBefore(unsigned count) {
    CVN_DCHECK_MAIN_THREAD();
    // A generated chat has no history to load from.
    if (generatedList(*chat)) return false;
    // True means that records are coming, by this request or an earlier one, so repeated calls do
    // not pile up requests. False means that there are none to wait for.
    if (chat->hasPendingBeforeRequest()) return true;
    if (!chat->mayHaveRecordsBefore()) return false;
    chat->loadRecordsBefore(count);
    return true;
}

bool Chat::fetchRecordsAfter(unsigned count) {
    CVN_DCHECK_MAIN_THREAD();
    if (generatedList(*chat)) return false;
    if (chat->hasPendingAfterRequest()) return true;
    if (!chat->mayHaveRecordsAfter()) return false;
    chat->loadRecordsAfter(count);
    return true;
}

sciter::value Chat::indexOfRecordByKey(std::string key) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t id = Team::ChatUtils::STR2ID(key);
    if (const Generated list = generatedList(*chat)) {
        // Counts empty slots as well, so the index found can be passed straight to recordAt.
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i] && (*list)[i]->id == id) return sciter::value(int(i));
        return {};
    }
    vectorize();
    // An id that is not found gives undefined, not -1.
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i]->objectId == id) return sciter::value(int(i));
    return {};
}

sciter::value Chat::messageBy(std::string key) {
    CVN_DCHECK_MAIN_THREAD();
    // Only the history is searched here; the messages of a generated chat are found through
    // indexOfRecordByKey.
    if (generatedList(*chat)) return {};
    UCC::UI::AMessage* message = chat->messages().history().findMessage(Team::ChatUtils::STR2ID(key));
    return message ? ChatUtils::toValue(chat.get(), message, true, false) : sciter::value();
}

unsigned Chat::recordCount() {
    CVN_DCHECK_MAIN_THREAD();
    // Includes empty slots, in step with the indices of recordAt.
    if (const Generated list = generatedList(*chat)) return unsigned(list->size());
    vectorize();
    return unsigned(records.size());
}

bool Chat::mayHaveRecordsBefore() {
    CVN_DCHECK_MAIN_THREAD();
    return !generatedList(*chat) && chat->mayHaveRecordsBefore();
}

bool Chat::mayHaveRecordsAfter() {
    CVN_DCHECK_MAIN_THREAD();
    return !generatedList(*chat) && chat->mayHaveRecordsAfter();
}

std::string Chat::id() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->info() ? Team::ChatUtils::CID_2_STR(chat->info()->id().cid) : std::string();
}

std::string Chat::title() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->info() ? chat->info()->info.profile.title : std::string();
}

sciter::value Chat::name() {
    CVN_DCHECK_MAIN_THREAD();
    return ChatUtils::toValue(chat->name());
}

int Chat::position() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->position;
}

unsigned Chat::runtimeId() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->info() ? chat->info()->roId() : 0;
}

bool Chat::isGroup() {
    CVN_DCHECK_MAIN_THREAD();
    // Anything but a private chat, so rooms and conferences are groups too.
    return chatType(*chat) != 1;
}

bool Chat::isPrivate() {
    CVN_DCHECK_MAIN_THREAD();
    return chatType(*chat) == 1;
}

bool Chat::isRoom() {
    CVN_DCHECK_MAIN_THREAD();
    return chatType(*chat) == 2;
}

bool Chat::isSMS() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->isSMS();
}

bool Chat::isConference() {
    CVN_DCHECK_MAIN_THREAD();
    return chatType(*chat) == 4;
}

std::string Chat::phoneNumber() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string number = chat->peerPstnNumber();
    // A chat without a number gives an empty text and never reaches the formatter.
    return number.empty() ? std::string() : Util::formatPhoneNumber(number, false);
}

unsigned Chat::unreadMessagesCount() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->messages().calcUnreadMessages();
}

sciter::value Chat::members() {
    CVN_DCHECK_MAIN_THREAD();
    sciter::value out = sciter::value::make_array();
    size_t walked = 0;
    // Counts the links followed, not the users added, so members skipped below also use up the
    // bound.
    for (UCC::UI::AMember* m = chat->firstMember(); m && walked < kRecordWalkBound; m = m->next, ++walked) {
        // Members without a user, or whose user has no value, are left out, so the array has no
        // holes.
        if (!m->user) continue;
        sciter::value user = ChatUtils::toValue(m->user.get());
        if (user.is_undefined()) continue;
        // Typing belongs to the membership and not to the user, so it is added here; a deadline of
        // 0 means not typing.
        user.set_item("typing", m->typingDeadline != 0);
        out.append(user);
    }
    return out;
}

sciter::value Chat::notMembers() {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<UCC::UI::AUser*> users;
    // The same search as findUsers with an empty text, limited to users outside the chat.
    chat->findUsers("", users, false, false, true);
    sciter::value out = sciter::value::make_array();
    for (UCC::UI::AUser* user : users) {
        const sciter::value v = ChatUtils::toValue(user);
        if (!v.is_undefined()) out.append(v);
    }
    return out;
}

sciter::value Chat::type() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::value(int(chatType(*chat)));
}

unsigned Chat::lastUpdateSeconds() {
    CVN_DCHECK_MAIN_THREAD();
    // A draft comes before the newest message, even if it is older. The upper half of a time holds
    // the seconds, so 7 << 32 gives 7.
    if (const Team::TeamChat::DraftInfo* d = chat->draft()) return unsigned(d->timestamp >> 32);
    if (const UCC::UI::AMessage* recent = chat->recentMessage()) return unsigned(ChatUtils::shownTime(*recent) >> 32);
    // Neither a draft nor a message: 0 puts the chat before any dated one in order of time.
    return 0;
}

bool Chat::isInChat() {
    CVN_DCHECK_MAIN_THREAD();
    return chat->isMeJoined();
}

}  // namespace OM
