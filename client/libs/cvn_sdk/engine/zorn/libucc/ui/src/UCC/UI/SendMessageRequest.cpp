/*
 * Collects a quoted message and a list of attached files for one outgoing message; nothing is
 * opened, checked or sent here.
 */
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"

#include "cvn_libucc_ui/UCC/UI/AMessage.h"

namespace UCC::UI {

SendMessageRequest::SendMessageRequest() = default;
SendMessageRequest::~SendMessageRequest() = default;

void SendMessageRequest::setQuoted(AMessage* message, const std::string& text) {
    quoted = RefObj::Ptr<AMessage>(message, true);
    quoteText = text;
}

void SendMessageRequest::addAttachment(const std::string& path, const std::string& name, unsigned kind) {
    FileInfo file;
    file.path = path;
    file.name = name;
    file.kind = kind;
    attachments.push_back(std::move(file));
}

// The name is what follows the last slash: "/tmp/a.png" gives "a.png", and a path without a slash
// serves whole as its own name.
void SendMessageRequest::addAttachment(const std::string& path, unsigned kind) {
    const size_t slash = path.find_last_of('/');
    addAttachment(path, slash == std::string::npos ? path : path.substr(slash + 1), kind);
}

}  // namespace UCC::UI
