#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"

namespace UCC::UI {

DefaultResolver::DefaultResolver(NetClient* netClient) : Resolver(netClient) {}

// No user or chat waits for details yet, so a request would carry no record: it is not sent.
bool DefaultResolver::doResolve() { return false; }

void DefaultResolver::cancelRequest() { m_pendingRequestId = 0; }

}  // namespace UCC::UI
