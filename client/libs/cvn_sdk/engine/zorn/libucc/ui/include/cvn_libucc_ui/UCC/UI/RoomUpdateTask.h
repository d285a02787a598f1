#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatTask.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// A room's new title and app meta, applied to the chat's record on the io side.
class RoomUpdateTask final : public AChatTask {
public:
    explicit RoomUpdateTask(const UCC::RoomUpdateInfo& info);

    void requestObjects(Resolver* resolver) override;
    void ui_exec4Chat(NetClient* netClient, AChat* chat) override;

private:
    std::string m_title;
    std::string m_appMeta;
    uint64_t m_time;
};

}  // namespace UCC::UI
