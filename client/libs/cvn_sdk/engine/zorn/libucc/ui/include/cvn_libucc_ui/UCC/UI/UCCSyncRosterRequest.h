#pragma once

#include "cvn_libucc_ui/UCC/UI/UCCRequest.h"

namespace UCC::UI {

class Resolver;

// Asks the service for a persona's whole roster on its channel; the roster packets of the answer go through
// the chat client's roster reader, and the final Ok tells the resolver the roster is in. Io thread.
class UCCSyncRosterRequest : public UCCRequest {
public:
    explicit UCCSyncRosterRequest(Resolver* resolver);
    ~UCCSyncRosterRequest() override;

    void onOther(UCP::PKT::BasePacket* packet) override;
    void onOk(UCP::PKT::Ok* packet) override;
    void onError(UCC::ProgressStatus& status) override;

private:
    RefObj::Ptr<Resolver> m_resolver;
};

}  // namespace UCC::UI
