/*
 * Tracks what one chat member is doing: typing, uploading and how far they have read. Typing and
 * upload calls report whether the view has something to update. The last-read message is a pointer
 * into the chat's linked history, and each message counts the members whose mark rests on it in
 * readMarks, so the mark and the counts have to move together.
 */
#include "cvn_libucc_ui/UCC/UI/AMember.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"

#include <utility>

namespace UCC::UI {

std::atomic<int> AMember::s_objectsCount{0};

AMember::AMember(AUser* user) : user(user, true) {
    ++s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::AMember[%p]::AMember()", static_cast<void*>(this));
}

AMember::~AMember() {
    LOGF(Log::MA1, "UCC::UI::AMember[%p]::~AMember()", static_cast<void*>(this));
    user.reset();
    --s_objectsCount;
}

bool AMember::setTypingTimeout(uint32_t deadline) {
    const bool started = typingDeadline == 0;
    typingDeadline = deadline;
    return started;
}

bool AMember::fixTypingTimout(uint32_t now) {
    // A deadline of 0 means not typing, and then this returns true as well, so the answer has
    // meaning only for a member who is typing. With deadline 500, 499 returns false and 500 clears
    // it.
    if (now < typingDeadline) return false;
    typingDeadline = 0;
    return true;
}

bool AMember::updateUploadInfo(UploadInfo& info) {
    for (size_t i = 0; i < uploads.size(); ++i) {
        UploadInfo& stored = uploads[i];
        if (stored.uuid != info.uuid) continue;
        switch (info.status) {
            case UploadInfo::Pending:
                // The same progress again only extends the deadline, so there is nothing to
                // redraw.
                if (stored.size == info.size && stored.completed == info.completed) {
                    stored.deadline = info.deadline;
                    return false;
                }
                stored.size = info.size;
                stored.completed = info.completed;
                stored.deadline = info.deadline;
                return true;
            case UploadInfo::Completed:
            case UploadInfo::Failed:
                // The finishing notice carries no figures of its own: the view shows the last ones announced.
                info.size = stored.size;
                // With 40 of 100 stored, Completed reports 100 of 100 and Failed reports 40 of
                // 100. Both figures are read before the entry is removed.
                info.completed = info.status == UploadInfo::Completed ? stored.size : stored.completed;
                removeUploadInfo(i);
                return true;
            default:
                return false;
        }
    }
    // A finishing notice for an unknown upload has nothing to finish; only a pending one starts an
    // entry.
    if (info.status != UploadInfo::Pending) return false;
    uploads.push_back(info);
    return true;
}

void AMember::removeUploadInfo(size_t index) {
    if (index >= uploads.size()) return;
    // The last entry fills the gap, so the order of uploads is not kept. The check avoids moving
    // the last entry onto itself.
    if (index + 1 != uploads.size()) uploads[index] = std::move(uploads.back());
    uploads.pop_back();
}

}  // namespace UCC::UI

namespace UCC::UI {

namespace {

// Read by the member: not newer than its read status, or its own.
bool isRead(const AMember& member, const AMessage* message) {
    return message->ts <= member.mrs.value || (member.user && message->senderUid == member.user->uid());
}

void moveLRM(AMember& member, AMessage* to, AChat* chat) {
    if (AMessage* old = member.lastReadMessage) {
        --old->readMarks;
        chat->onMessageChanged(old, 0);
    }
    member.lastReadMessage = to;
    if (to) {
        ++to->readMarks;
        chat->onMessageChanged(to, 0);
    }
}

}  // namespace

// Does not compare with the present mark, so a read but older message would move it back.
bool AMember::tryAssignLRM(AMessage* message, AChat* chat) {
    if (!isRead(*this, message)) return false;
    moveLRM(*this, message, chat);
    return true;
}

void AMember::tryMoveLRMDown(AChat* chat) {
    if (!lastReadMessage) {
        LOGF(Log::PNC, "UCC::UI::AMember[%p]::tryMoveLRMDown lrm is NULL", static_cast<void*>(this));
        return;
    }
    AMessage* newest = lastReadMessage;
    while (newest->next && isRead(*this, newest->next)) newest = newest->next;
    // Moves once, straight to the newest message reached, so the chat is not notified for those in
    // between.
    if (newest != lastReadMessage) moveLRM(*this, newest, chat);
}

// Must run while removed->prev still leads into the history. With no earlier message the mark
// becomes null, and tryFixLRM can search for one later.
void AMember::fixupRemovedLRM(AMessage* removed, AChat* chat) {
    if (removed != lastReadMessage) return;
    // The removed message keeps its count: it is on its way out.
    lastReadMessage = removed->prev;
    if (lastReadMessage) {
        ++lastReadMessage->readMarks;
        chat->onMessageChanged(lastReadMessage, 0);
    }
}

void AMember::tryFixLRM(AChat* chat) {
    if (lastReadMessage) {
        tryMoveLRMDown(chat);
        return;
    }
    const MessagesHistory& history = chat->messages().history();
    // If even the first message is unread there is no mark to set. Otherwise the walk back from
    // the end is bound to stop on a read message, at the latest on the first.
    if (!history.first || !isRead(*this, history.first)) return;
    AMessage* m = history.last;
    while (!isRead(*this, m) && m->prev) m = m->prev;
    moveLRM(*this, m, chat);
}

}  // namespace UCC::UI
