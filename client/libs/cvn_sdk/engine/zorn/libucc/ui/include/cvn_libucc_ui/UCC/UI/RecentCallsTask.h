#pragma once

#include "cvn_libucc_ui/UCC/UI/CHInfo.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include <cstdint>
#include <vector>

namespace UCC::UI {

class ACallHistory;

// A recent-calls answer, or a call record the service pushes, carried to the persona's call history on the UI
// thread.
class RecentCallsTask final : public ResolvTask {
public:
    enum Flag : uint32_t { GroupReply = 0x1, PageReply = 0x2, SyncReply = 0x4 };

    RecentCallsTask();

    void load(UCP::PKT::CallMessage* message, NetClient* netClient);
    void loadRealTimeItem(UCP::PKT::CallMessage* message, NetClient* netClient);
    void requestObjects(Resolver* resolver) override;
    bool isReady(Resolver* resolver) override;
    void io_exec(NetClient* netClient, Resolver* resolver) override;
    std::string io_info() override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    void apply(ACallHistory* history);

private:
    std::vector<CHItemInfo> m_items;
    uint64_t m_lastTS = 0;
    uint32_t m_count = 0;
    uint32_t m_flags = 0;
    CHRecentKey m_groupKey;
    uint64_t m_personaUid = 0;
};

}  // namespace UCC::UI
