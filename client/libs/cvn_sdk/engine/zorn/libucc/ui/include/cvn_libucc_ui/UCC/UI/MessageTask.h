#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

#include <cstddef>
#include <vector>

namespace UCC::UI {

// Text messages of one chat, each touching the chat and reaching its message store or the request it answers: a
// live one alone, or a run of one history page's that came with nothing between them, which would have run one
// right after the other anyway.
class MessageTask final : public AChatTask {
public:
    explicit MessageTask(RefObj::Ptr<UCC::ChatMessage>& chatMessage);
    // Made on the network thread and freed on the UI thread: the blocks are kept.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    void requestObjects(Resolver* resolver) override;
    void io_exec(NetClient* netClient, Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

    // Network thread, while this task is the last one queued and has not run: takes the next message of the same
    // history page, up to kMostMessages; false when it needs a task of its own.
    bool takeNext(RefObj::Ptr<UCC::ChatMessage>& chatMessage, Resolver* resolver);
    // Half of a hand-over to the UI thread, which runs a task's messages in one go.
    static constexpr size_t kMostMessages = 256;

private:
    struct Entry {
        RefObj::Ptr<UCC::ChatMessage> message;
        bool numberChanged = false;
    };
    void checkNumberChange(Entry& entry, Resolver* resolver);
    void deliver(NetClient* netClient, AChat* chat, Entry& entry);

    Entry m_first;
    std::vector<Entry> m_more;  // empty but for a history page's run
};

}  // namespace UCC::UI
