#pragma once

#include <cstdint>

namespace UCC::UI {

class AChat;
class AMessage;

// A chat's messages in time-stamp order through their own links; pending messages form the tail. One
// reference on each message, taken when it is put in; nothing old is ever dropped. A message's time stamp
// changes only while it is out of the chain (popped, then put again). UI thread only.
class MessagesHistory {
public:
    MessagesHistory() = default;
    MessagesHistory(const MessagesHistory&) = delete;
    MessagesHistory& operator=(const MessagesHistory&) = delete;
    ~MessagesHistory();

    // After position; at the head for null.
    void putMessage(AMessage* message, AMessage* position, bool count);
    // The same, taking over the caller's reference: a burst's messages spare a locked step each.
    void takeMessage(AMessage* message, AMessage* position, bool count);
    // How many messages any history of the process has taken in: a reader that keeps a copy of a chain sees by it
    // that the chain may have grown inside, where its ends do not show it (a page of older messages arrives oldest
    // first, each after the one before).
    static uint64_t insertions();
    // Entries (messages, queued actions, link-preview loads) this thread's chat stores stepped over while they
    // searched: a burst of sends and their confirmations must cost a bounded number per message.
    static uint64_t stepsForTesting();
    static void addSteps(uint64_t steps);
    // The message after which one of that time stamp belongs, or null.
    AMessage* findPosition(uint64_t ts) const;
    void putPendingMessage(AMessage* message);
    // Unlinks without releasing.
    void popMessage(AMessage* message);
    AMessage* findMessage(uint64_t ts) const;
    AMessage* lastCompletedMessage() const;
    AMessage* firstPendingMessage() const;
    // A finished call record (the message, or the one before it) changed after the message that follows it was
    // posted: the new end-of-call entry at the record's change time, linked to the record. Else null.
    AMessage* fixMessage(AMessage* message, AChat* chat);

    AMessage* first = nullptr;
    AMessage* last = nullptr;
    uint64_t headTS = 0;
    uint32_t count = 0;

private:
    AMessage* scanLastCompleted() const;

    // The newest message that is not pending, kept through every put and pop: a burst of sends leaves a long
    // pending tail that each confirmation, lookup and read-state check would otherwise walk.
    AMessage* m_lastCompleted = nullptr;
    // The message put in last, while it is in the chain: a page of older messages arrives oldest first, each right
    // after the one before, where a walk from the newest end would pass every newer message each time.
    AMessage* m_lastPut = nullptr;
};

}  // namespace UCC::UI
