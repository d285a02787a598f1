#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

class ACallInfo;

// Tells this user's other devices that the chat's call moves to this device; dropped on disconnection.
class TransferCallAction final : public ChatAction {
public:
    TransferCallAction(AChat* chat, ACallInfo* callInfo);
    ~TransferCallAction() override;

    void doExec(UCC::BaseChat* chat) override;
    bool onClientDisconnected() override;

    static const char* const s_className;

private:
    uint64_t m_callId;
};

}  // namespace UCC::UI
