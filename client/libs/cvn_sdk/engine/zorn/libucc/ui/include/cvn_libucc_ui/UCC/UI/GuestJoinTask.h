#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

namespace UCC::UI {

// A guest came into a chat: its record is made or updated and published on the io side.
class GuestJoinTask final : public AChatTask {
public:
    explicit GuestJoinTask(const UCC::GuestJoinLeaveInfo& info);

    void requestObjects(Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    UCC::GuestInfo m_guest;
};

}  // namespace UCC::UI
