#pragma once

#include "cvn_libucc/UCC/ClientListener.h"

namespace UCC::UI {

class NetClient;

// The chat client's listener for one network client; the client hands it back through destroyUCCListener,
// which deletes it. Forwards nothing once the network client is closed.
UCC::Client::Listener* createUccClientListener(NetClient* netClient);

}  // namespace UCC::UI
