#pragma once

#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

namespace UCC::UI {

// Tells the UI side that the session is up, in order behind the persona's earlier tasks.
class LoginOkTask final : public ResolvTask {
public:
    bool isReady(Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    std::string io_info() override;
};

}  // namespace UCC::UI
