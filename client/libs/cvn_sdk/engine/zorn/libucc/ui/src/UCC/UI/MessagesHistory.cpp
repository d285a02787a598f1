#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include <atomic>
#include <string>

namespace UCC::UI {

namespace messages_history_detail {
uint32_t historyHi(uint64_t ts) { return uint32_t(ts >> 32); }
uint32_t historyLo(uint64_t ts) { return uint32_t(ts); }
bool isPendingTS(uint64_t ts) { return historyHi(ts) == AMessage::kPendingHigh; }
bool isPendingInHistory(const AMessage* m) { return isPendingTS(m->ts); }
}  // namespace messages_history_detail

using namespace messages_history_detail;

MessagesHistory::~MessagesHistory() {
    for (AMessage* m = first; m;) {
        AMessage* next = m->next;
        m->prev = m->next = nullptr;
        m->releaseRef();
        m = next;
    }
    first = last = m_lastCompleted = m_lastPut = nullptr;
    count = 0;
}

namespace {
// Histories of other clients may live on other threads (tests run several); only the count is shared.
std::atomic<uint64_t> s_insertions{0};
thread_local uint64_t t_steps = 0;

// Adds the steps of one walk when it ends, whichever way it ends.
struct WalkSteps {
    uint64_t n = 0;
    ~WalkSteps() { t_steps += n; }
};
}  // namespace

uint64_t MessagesHistory::insertions() { return s_insertions.load(std::memory_order_relaxed); }

uint64_t MessagesHistory::stepsForTesting() { return t_steps; }

void MessagesHistory::addSteps(uint64_t steps) { t_steps += steps; }

void MessagesHistory::putMessage(AMessage* message, AMessage* position, bool countIt) {
    message->addRef();
    takeMessage(message, position, countIt);
}

void MessagesHistory::takeMessage(AMessage* message, AMessage* position, bool countIt) {
    s_insertions.fetch_add(1, std::memory_order_relaxed);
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
    m_lastPut = message;
    if (isPendingInHistory(message)) return;
    // Put after the newest completed message (or with none yet) it is the newest; after another completed one it lies
    // before the newest. After a pending one while a completed one exists, a caller placed it out of time order, and
    // only a walk tells.
    if (!m_lastCompleted || position == m_lastCompleted)
        m_lastCompleted = message;
    else if (position && isPendingInHistory(position))
        m_lastCompleted = scanLastCompleted();
}

// Everything after the newest completed message is pending, so a completed time stamp is looked for from there.
AMessage* MessagesHistory::findMessage(uint64_t ts) const {
    WalkSteps steps;
    for (AMessage* m = isPendingTS(ts) ? last : m_lastCompleted; m; m = m->prev, ++steps.n)
        if (m->ts == ts) return m;
    return nullptr;
}

AMessage* MessagesHistory::findPosition(uint64_t ts) const {
    if (!last || ts < headTS) return nullptr;
    // Time stamps are unique and in order along the chain: the last one put in answers when the given one lies
    // between it and its next.
    if (m_lastPut && m_lastPut->ts <= ts && (!m_lastPut->next || m_lastPut->next->ts > ts)) return m_lastPut;
    // A pending time stamp is above every completed one.
    WalkSteps steps;
    for (AMessage* m = isPendingTS(ts) ? last : m_lastCompleted; m; m = m->prev, ++steps.n)
        if (m->ts <= ts) return m;
    return nullptr;
}

void MessagesHistory::putPendingMessage(AMessage* message) { putMessage(message, findPosition(message->ts), true); }

AMessage* MessagesHistory::scanLastCompleted() const {
    WalkSteps steps;
    for (AMessage* m = last; m; m = m->prev, ++steps.n)
        if (!isPendingInHistory(m)) return m;
    return nullptr;
}

AMessage* MessagesHistory::lastCompletedMessage() const { return m_lastCompleted; }

AMessage* MessagesHistory::firstPendingMessage() const {
    if (!last || !isPendingInHistory(last)) return nullptr;
    return m_lastCompleted ? m_lastCompleted->next : first;
}

// A call record keeps its place while the call goes on; when it ends after later messages were posted, an
// entry at the time of its last change shows the end where it happened.
AMessage* MessagesHistory::fixMessage(AMessage* message, AChat* chat) {
    AMessage* rec = message->metaType == AMetaMessage::TCC ? message : message->prev;
    if (!rec || rec->metaType != AMetaMessage::TCC) return nullptr;
    AMessage* next = rec->next;
    if (!next || isPendingInHistory(next) || next->ts > rec->modTs) return nullptr;
    TCCCallMessage call(rec, std::string(), std::string());
    if (call.status != TCCCallMessage::Finished || rec->linkedMessage()) return nullptr;
    AMessage* position = findPosition(rec->modTs);
    // Service time stamps are unique in a chat; an entry never takes one that a message holds.
    if (position && position->ts == rec->modTs) {
        LOGF(Log::DBG, "UCC::UI no EndCall message for %u.%u: %u.%u is taken", historyHi(rec->ts), historyLo(rec->ts),
             historyHi(rec->modTs), historyLo(rec->modTs));
        return nullptr;
    }
    LOGF(Log::DBG, "UCC::UI create EndCall message for %u.%u - %u.%u - %u.%u", historyHi(rec->ts), historyLo(rec->ts),
         historyHi(next->ts), historyLo(next->ts), historyHi(rec->modTs), historyLo(rec->modTs));
    MessageInfo info;
    info.chat = chat;
    info.type = MessageInfo::Call;
    info.time = rec->modTs;
    info.callMessage = &call;
    RefObj::Ptr<AMessage> entry(chat->createMessage(info));
    putMessage(entry.get(), position, true);
    return entry.get();
}

void MessagesHistory::popMessage(AMessage* message) {
    if (message == m_lastPut) m_lastPut = nullptr;
    if (message == m_lastCompleted) {
        // Nothing after it is completed: the next older completed one takes its place.
        WalkSteps steps;
        AMessage* m = message->prev;
        for (; m && isPendingInHistory(m); ++steps.n) m = m->prev;
        m_lastCompleted = m;
    }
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
