#pragma once

#include "cvn_common/RefObj.h"

namespace UCC {

// The chat client's facade; its listener is declared in ClientListener.h.
class Client : public RefObj {
public:
    class Listener;
};

}  // namespace UCC
