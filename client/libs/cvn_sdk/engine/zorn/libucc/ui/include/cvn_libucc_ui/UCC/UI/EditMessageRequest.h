#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"

#include <string>
#include <vector>

namespace UCC::UI {

// A new text for a message, starting from what the message holds. UI thread only.
class EditMessageRequest {
public:
    explicit EditMessageRequest(AMessage* message);
    ~EditMessageRequest();

    void setNewText(const std::string& text, const std::vector<UCP::MessageMention>& mentions);

    RefObj::Ptr<AMessage> message;
    std::string text;
    std::vector<UCP::MessageMention> mentions;
    std::string appMeta;
};

}  // namespace UCC::UI
