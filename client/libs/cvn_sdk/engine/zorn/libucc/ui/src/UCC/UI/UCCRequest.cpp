/*
 * Binds a named packet to the NetClient's inner client and keeps the NetClient for the reply
 * handlers of derived requests.
 */
#include "cvn_libucc_ui/UCC/UI/UCCRequest.h"

#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

UCCRequest::UCCRequest(const char* name, NetClient* netClient, UCP::PKT::BasePacket* packet)
    : BaseRequest(name, netClient->client()->impl(), packet), m_netClient(netClient, true) {}

UCCRequest::~UCCRequest() = default;

}  // namespace UCC::UI
