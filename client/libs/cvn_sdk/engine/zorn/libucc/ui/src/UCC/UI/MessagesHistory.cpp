#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"

#include "cvn_libucc_ui/UCC/UI/AMessage.h"

namespace UCC::UI {

MessagesHistory::~MessagesHistory() {
    for (AMessage* m = first; m;) {
        AMessage* next = m->next;
        m->prev = m->next = nullptr;
        m->releaseRef();
        m = next;
    }
    first = last = nullptr;
    count = 0;
}

void MessagesHistory::putMessage(AMessage* message, AMessage* position, bool countIt) {
    message->addRef();
    message->prev = position;
    message->next = position ? position->next : first;
    if (message->next)
        message->next->prev = message;
    else
        last = message;
    if (position) {
        position->next = message;
    } else {
        first = message;
        headTS = message->ts;
    }
    if (countIt) ++count;
}

AMessage* MessagesHistory::findMessage(uint64_t ts) const {
    for (AMessage* m = last; m; m = m->prev)
        if (m->ts == ts) return m;
    return nullptr;
}

namespace {
bool isPendingInHistory(const AMessage* m) { return uint32_t(m->ts >> 32) == AMessage::kPendingHigh; }
}  // namespace

AMessage* MessagesHistory::findPosition(uint64_t ts) const {
    if (!last || ts < headTS) return nullptr;
    for (AMessage* m = last; m; m = m->prev)
        if (m->ts <= ts) return m;
    return nullptr;
}

void MessagesHistory::putPendingMessage(AMessage* message) { putMessage(message, findPosition(message->ts), true); }

AMessage* MessagesHistory::lastCompletedMessage() const {
    for (AMessage* m = last; m; m = m->prev)
        if (!isPendingInHistory(m)) return m;
    return nullptr;
}

AMessage* MessagesHistory::firstPendingMessage() const {
    if (!last || !isPendingInHistory(last)) return nullptr;
    AMessage* completed = lastCompletedMessage();
    return completed ? completed->next : first;
}

// Closing a call record with its own entry needs the call-record reader, which comes with the calls.
AMessage* MessagesHistory::fixMessage(AMessage*, AChat*) { return nullptr; }

void MessagesHistory::popMessage(AMessage* message) {
    if (message->prev)
        message->prev->next = message->next;
    else if (first == message)
        first = message->next;
    if (message->next)
        message->next->prev = message->prev;
    else if (last == message)
        last = message->prev;
    message->prev = message->next = nullptr;
    if (count) --count;
}

}  // namespace UCC::UI
