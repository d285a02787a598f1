#pragma once

#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include <string>
#include <vector>

namespace UCC::UI {

// A chat action that carries a message, which can still change while it waits or runs.
class ChatMessageAction : public ChatAction {
public:
    using ChatAction::ChatAction;

    virtual void setNewText(const std::string& text) = 0;
    virtual void setNewMeta(const std::string& meta) = 0;
    virtual void setNewAppMeta(const std::string& appMeta) = 0;
    virtual void setNewAltText(const std::string& altText) = 0;
    virtual void setNewMentions(const std::vector<UCP::MessageMention>& mentions) = 0;
};

}  // namespace UCC::UI
