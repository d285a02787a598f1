#pragma once

#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

namespace UCC::UI {

// A persona's session is ready; for the main persona (channel 0) the UI client and the plug-in hear of it.
class SessionReadyTask final : public ResolvTask {
public:
    SessionReadyTask(uint64_t uid, uint32_t channel);

    bool isReady(Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    std::string io_info() override;

private:
    const uint64_t m_uid;
    const uint32_t m_channel;
};

}  // namespace UCC::UI
