#pragma once

#include "cvn_libucc_ui/UCC/UI/UCCRequest.h"

#include <cstdint>

namespace UCC::UI {

class BasePersona;
class ContactInfo;

// Asks the service for one roster group's information on the persona's channel; the answer goes to the
// persona's users list on the UI thread. Built on the UI thread (the network client must have its chat
// client), answered on the io thread.
class UCCGroupInfoRequest : public UCCRequest {
public:
    UCCGroupInfoRequest(BasePersona* persona, uint64_t groupId);

    void onOk(UCP::PKT::Ok* packet) override;
    // The answer's entries: the version (key 83) and the group's contact record (key 93), other keys logged and
    // skipped. Raises on a malformed entry or a value of the wrong type.
    static void readAnswer(UCP::PKT::KVPacket::Iterator& it, uint64_t& version, ContactInfo& contact);
    void onErr(UCP::PKT::Error* packet) override;

private:
    // Io thread: hands the result to the users list of the answer's persona.
    void postFailed(uint32_t channel);

    const uint64_t m_groupId;
    const uint32_t m_clientId;
};

}  // namespace UCC::UI
