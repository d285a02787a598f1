#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

#include <cstdint>

namespace UCC::UI {

// A guest left a chat: it leaves the chat's record, and the chat model when it was published there.
class GuestLeaveTask final : public AChatTask {
public:
    explicit GuestLeaveTask(const UCC::GuestJoinLeaveInfo& info);

    void requestObjects(Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    uint64_t m_guestId;
};

}  // namespace UCC::UI
