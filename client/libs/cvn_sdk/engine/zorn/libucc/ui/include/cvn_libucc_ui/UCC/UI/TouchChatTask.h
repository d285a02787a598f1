#pragma once

#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// A chat held on demand is wanted in the lists now; all on the io side.
class TouchChatTask final : public AChatTask {
public:
    explicit TouchChatTask(const UCC::UserChatID& chatId);

    void io_exec(NetClient* netClient, Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
};

}  // namespace UCC::UI
