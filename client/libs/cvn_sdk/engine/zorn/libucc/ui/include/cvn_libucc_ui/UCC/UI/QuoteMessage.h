#pragma once

#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

class BasePersona;

// The meta of a reply that quotes another message. UI thread only.
class QuoteMessage final : public AMetaMessage {
public:
    // Reads the quote back from the quoting message.
    explicit QuoteMessage(AMessage* message);
    ~QuoteMessage() override;

    static void serialize(std::string& out, AMessage* quoted, BasePersona* persona);

    uint64_t sentTS = 0;
    // 0 for a guest sender.
    uint64_t fromUID = 0;
    std::string fromGID;
    std::string fromName;
    std::string text;
};

}  // namespace UCC::UI
