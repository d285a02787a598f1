#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

// Removes a member from a room; done on any answer.
class KickChatMemberAction final : public ChatAction {
public:
    KickChatMemberAction(AChat* chat, uint64_t uid);
    ~KickChatMemberAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void onStatus(const UCC::ProgressStatus& status);

    static const char* const s_className;

private:
    uint64_t m_uid;
};

}  // namespace UCC::UI
