#pragma once

#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// Declared for the chat events; not built yet.
class TouchChatTask final : public AChatTask {
public:
    explicit TouchChatTask(const UCC::UserChatID& chatId);

    void io_exec(NetClient* netClient, Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
};

}  // namespace UCC::UI
