#pragma once

#include "cvn_libucc_ui/UCC/UI/UCCRequest.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// Looks a phone number up on the service and hands the answer to the client's lookup cache.
class UCCNLRequest final : public UCCRequest {
public:
    struct Info {
        uint64_t key = 0;
        uint64_t uid = 0;
        int32_t value112 = -1;
        int32_t value113 = -1;
    };

    UCCNLRequest(NetClient* netClient, uint32_t clientId, const std::string& number);

    void onOk(UCP::PKT::Ok* packet) override;
    void onErr(UCP::PKT::Error* packet) override;
    void onCompleted(const Info& info);

private:
    const uint32_t m_clientId;
    const std::string m_number;  // with the leading "+"
};

}  // namespace UCC::UI
