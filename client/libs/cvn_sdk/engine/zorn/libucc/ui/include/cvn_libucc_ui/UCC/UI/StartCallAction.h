#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

// Asks the service to start the chat's new call.
class StartCallAction final : public ChatAction {
public:
    StartCallAction(AChat* chat, ACallInfo* callInfo);
    ~StartCallAction() override;

    void doExec(UCC::BaseChat* chat) override;
    void onStatus(const UCC::ProgressStatus& status);

    static const char* const s_className;

private:
    RefObj::Ptr<ACallInfo> m_callInfo;
};

}  // namespace UCC::UI
