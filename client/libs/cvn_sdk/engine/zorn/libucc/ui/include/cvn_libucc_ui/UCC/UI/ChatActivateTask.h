#pragma once

#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// Declared for the chat events; not built yet.
class ChatActivateTask final : public AChatTask {
public:
    ChatActivateTask(const UCC::UserChatID& chatId, bool active);

    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    bool m_active;
};

}  // namespace UCC::UI
