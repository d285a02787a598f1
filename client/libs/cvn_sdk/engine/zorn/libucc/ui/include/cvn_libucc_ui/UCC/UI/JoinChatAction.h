#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

// Adds a user to a room; done on any answer. On a handle that is not a room it fails at once.
class JoinChatAction final : public ChatAction {
public:
    JoinChatAction(AChat* chat, uint64_t uid);
    ~JoinChatAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void onStatus(const UCC::ProgressStatus& status);

    static const char* const s_className;

private:
    uint64_t m_uid;
};

}  // namespace UCC::UI
