#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// A room's new title; done on any answer.
class RenameChatAction final : public ChatAction {
public:
    RenameChatAction(AChat* chat, const std::string& subject);
    ~RenameChatAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void onStatus(const UCC::ProgressStatus& status);

    static const char* const s_className;

private:
    std::string m_subject;
};

}  // namespace UCC::UI
