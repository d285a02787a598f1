#include "cvn_libucc_ui/UCC/UI/EditMessageRequest.h"

namespace UCC::UI {

EditMessageRequest::EditMessageRequest(AMessage* edited)
    : message(edited, true), text(edited->text), mentions(edited->mentions), appMeta(edited->appMeta) {}

EditMessageRequest::~EditMessageRequest() = default;

void EditMessageRequest::setNewText(const std::string& newText, const std::vector<UCP::MessageMention>& newMentions) {
    text = newText;
    mentions = newMentions;
}

}  // namespace UCC::UI
