#pragma once

#include "cvn_libucc_ui/UCC/UI/UCCRequest.h"

#include <cstdint>

namespace UCC::UI {

class BasePersona;

// Asks for a persona's contacts changed since the version its list has, on the persona's channel. The
// answer's entries go to the persona's resolver as a contact information task; a refusal tells the contacts
// list, which tries again later. Built on the UI thread, handled on the io thread.
class UCCSyncContactsRequest : public UCCRequest {
public:
    UCCSyncContactsRequest(BasePersona* persona, uint64_t version, bool flag);

    void onOk(UCP::PKT::Ok* packet) override;
    void onErr(UCP::PKT::Error* packet) override;

private:
    // Io thread: the main UI client's contacts list of the persona hears of it.
    void postSyncFailed();

    const uint64_t m_uid;
    const uint32_t m_clientId;
    const bool m_flag;
};

}  // namespace UCC::UI
