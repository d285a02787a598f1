#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

class AChat;
class AChatInfo;

// An event about one chat: it waits until the chat is resolved, then reaches the UI model's chat.
class AChatTask : public ResolvTask {
public:
    AChatTask(const char* name, const UCC::UserChatID& chatId);
    ~AChatTask() override;

    void requestObjects(Resolver* resolver) override;
    bool isReady(Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    std::string io_info() override;
    // UI thread, with the UI model's chat of chatId.
    virtual void ui_exec4Chat(NetClient* netClient, AChat* chat);

protected:
    const char* m_name;
    UCC::UserChatID m_chatId;
    RefObj::Ptr<AChatInfo> m_chatInfo;
};

}  // namespace UCC::UI
