#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// A text message: it touches the chat and reaches its message store, or the request it answers.
class MessageTask final : public AChatTask {
public:
    explicit MessageTask(RefObj::Ptr<UCC::ChatMessage>& chatMessage);

    void requestObjects(Resolver* resolver) override;
    void io_exec(NetClient* netClient, Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    RefObj::Ptr<UCC::ChatMessage> m_chatMessage;
    bool m_numberChanged = false;
};

}  // namespace UCC::UI
