#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// The service announces, updates or ends a chat's conference call: the chat's call follows on the UI thread.
class ConfInviteTask final : public AChatTask {
public:
    explicit ConfInviteTask(RefObj::Ptr<UCC::ConfInvite>& invite);

    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    RefObj::Ptr<UCC::ConfInvite> m_invite;
};

}  // namespace UCC::UI
