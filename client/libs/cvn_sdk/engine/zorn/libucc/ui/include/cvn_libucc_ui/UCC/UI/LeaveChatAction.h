#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

// This user leaves a room; done on any answer.
class LeaveChatAction final : public ChatAction {
public:
    explicit LeaveChatAction(AChat* chat);
    ~LeaveChatAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void onStatus(const UCC::ProgressStatus& status);

    static const char* const s_className;
};

}  // namespace UCC::UI
