#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// Declared for the chat events; not built yet.
class GuestJoinTask final : public AChatTask {
public:
    explicit GuestJoinTask(const UCC::GuestJoinLeaveInfo& info);

    void requestObjects(Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    UCC::GuestInfo m_guest;
};

}  // namespace UCC::UI
