#pragma once

#include "cvn_libucc_ui/UCC/UI/CHInfo.h"
#include "cvn_libucc_ui/UCC/UI/UCCRequest.h"

#include <cstdint>

namespace UCC::UI {

// A page of a persona's recent calls, or of one group's calls; count 0 asks for every record since the time.
// Answered on the io thread into the persona's resolver.
class UCCCallRecentRequest : public UCCRequest {
public:
    UCCCallRecentRequest(NetClient* netClient, uint32_t channel, uint64_t timestamp, uint32_t count);
    UCCCallRecentRequest(NetClient* netClient, uint32_t channel, const CHRecentKey& key, uint64_t timestamp,
                         uint32_t count);

    void onErr(UCP::PKT::Error* packet) override;
    void onOther(UCP::PKT::BasePacket* packet) override;
};

}  // namespace UCC::UI
