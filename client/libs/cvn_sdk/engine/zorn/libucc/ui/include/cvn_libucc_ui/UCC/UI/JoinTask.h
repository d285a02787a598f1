#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

namespace UCC::UI {

// A member joined a room: a system message of the room.
class JoinTask final : public AChatTask {
public:
    explicit JoinTask(const UCC::RoomJoinInfo& info);

    void requestObjects(Resolver* resolver) override;
    bool isReady(Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    MessageInfo m_message;
    bool m_fromHistory = false;
    bool m_fromSync = false;
};

}  // namespace UCC::UI
