#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <cstdint>

namespace UCC::UI {

// Keeps the service's view of this user's part in the chat's call in line with the wanted state; restarts the call when
// it was lost while joined.
class SyncCallAction final : public ChatAction {
public:
    SyncCallAction(AChat* chat, ACallInfo* callInfo);
    ~SyncCallAction() override;

    void doExec(UCC::BaseChat* chat) override;
    bool onClientDisconnected() override;

    void setUserCallState(int state);
    void doFlush();
    void onStartStatus(const UCC::ProgressStatus& status);

    static const char* const s_className;

private:
    RefObj::Ptr<ACallInfo> m_callInfo;
    // The state last sent to the service.
    int32_t m_syncedState = 0;
};

}  // namespace UCC::UI
