#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

// Stores the chat's mute state on the service; a chat queues at most one.
class ConfigChatAction final : public ChatAction {
public:
    explicit ConfigChatAction(AChat* chat);
    ~ConfigChatAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void setMuted(bool muted);
    bool muted() const { return m_muted; }

    static const char* const s_className;

private:
    bool m_muted = false;
};

}  // namespace UCC::UI
