#pragma once

#include "cvn_libucc/UCP/ChatID.h"

#include <string>

namespace UCC::UI {

class AMessage;
class BasePersona;

// The meta of a forwarded message. UI thread only.
class ForwardedMessage {
public:
    ForwardedMessage() = delete;

    // The source chat's id is not written.
    static void serialize(std::string& out, AMessage* forwarded, const UCP::ChatID& sourceChat, BasePersona* persona);
};

}  // namespace UCC::UI
