#pragma once

#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

class ANetUserInfo;

// Another persona's sub-channel opened (or, with channel 0, closed): the UI client hears of it once the
// persona's own user is known.
class SubChannelTask final : public ResolvTask {
public:
    SubChannelTask(uint64_t uid, uint32_t channel, const std::string& token);

    void requestObjects(Resolver* resolver) override;
    bool isReady(Resolver* resolver) override;
    void ui_exec(NetClient* netClient, uint64_t uid) override;
    std::string io_info() override;

private:
    const uint64_t m_uid;
    const uint32_t m_channel;
    // Never logged: it opens the persona's channel.
    const std::string m_token;
    ANetUserInfo* m_user = nullptr;  // Held by the resolver.
};

}  // namespace UCC::UI
