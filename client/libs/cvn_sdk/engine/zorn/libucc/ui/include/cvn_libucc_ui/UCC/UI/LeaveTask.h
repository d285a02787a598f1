#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

namespace UCC::UI {

// A member left a room or was removed: a system message of the room (built beside the join).
class LeaveTask final : public AChatTask {
public:
    explicit LeaveTask(const UCC::RoomKickInfo& info);

    void requestObjects(Resolver* resolver) override;
    bool isReady(Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    MessageInfo m_message;
    bool m_fromHistory = false;
    bool m_fromSync = false;
};

}  // namespace UCC::UI
