#pragma once

#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallAction.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// Answers a phone call, here or by moving it to this device.
class AcceptPhoneCallAction final : public PhoneCallAction {
public:
    AcceptPhoneCallAction(bool transfer, uint64_t target);

    void io_run(NetClient* netClient) override;

private:
    uint64_t m_target;
    bool m_transfer;
    UCC::UserChatID m_chatId;
    std::string m_accessCode;
};

}  // namespace UCC::UI
