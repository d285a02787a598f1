#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// Sets one message's user data; done on success only.
class MUDAction final : public ChatAction {
public:
    MUDAction(AChat* chat, uint64_t messageId, const std::string& userData);
    ~MUDAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void onStatus(const UCC::ProgressStatus& status);

    static const char* const s_className;

private:
    uint64_t m_messageId;
    std::string m_userData;
};

}  // namespace UCC::UI
