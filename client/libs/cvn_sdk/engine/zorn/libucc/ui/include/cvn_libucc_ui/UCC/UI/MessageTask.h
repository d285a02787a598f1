#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// A text message: it touches the chat and reaches its message store, or the request it answers.
class MessageTask final : public AChatTask {
public:
    explicit MessageTask(RefObj::Ptr<UCC::ChatMessage>& chatMessage);
    // One per received message, made on the network thread and freed on the UI thread: the blocks are kept.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    void requestObjects(Resolver* resolver) override;
    void io_exec(NetClient* netClient, Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    RefObj::Ptr<UCC::ChatMessage> m_chatMessage;
    bool m_numberChanged = false;
};

}  // namespace UCC::UI
