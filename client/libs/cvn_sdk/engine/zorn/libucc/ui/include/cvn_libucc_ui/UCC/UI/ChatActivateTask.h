#pragma once

#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// The service marks a chat active or not for this user; the chat model's flag follows. Io thread until its
// UI part.
class ChatActivateTask final : public AChatTask {
public:
    ChatActivateTask(const UCC::UserChatID& chatId, bool active);

    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    bool m_active;
};

}  // namespace UCC::UI
