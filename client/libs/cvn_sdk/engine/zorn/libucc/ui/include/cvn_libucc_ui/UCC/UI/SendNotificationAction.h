#pragma once

#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <string>

namespace UCC::UI {

// Sends a short JSON notification into the chat; done once sent, dropped on disconnection.
class SendNotificationAction final : public ChatAction {
public:
    // notifyFlag: the packet's notify mark, set only for reactions.
    SendNotificationAction(AChat* chat, const std::string& text, bool notifyFlag);
    ~SendNotificationAction() override;

    void doExec(UCC::BaseChat* chat) override;
    bool onClientDisconnected() override;

    static const char* const s_className;

private:
    std::string m_text;
    bool m_notifyFlag;
};

}  // namespace UCC::UI
