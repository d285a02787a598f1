#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Requests.h"

namespace UCC::UI {

class NetClient;

// A chat request built by the UI services; it keeps the network client alive until the chat client destroys
// it. Its handlers run on the io thread and reach the UI thread only through io_post2ui.
class UCCRequest : public UCC::BaseRequest {
public:
    // Takes over the packet; the network client must still have its chat client.
    UCCRequest(const char* name, NetClient* netClient, UCP::PKT::BasePacket* packet);
    ~UCCRequest() override;

protected:
    RefObj::Ptr<NetClient> m_netClient;
};

}  // namespace UCC::UI
