#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/LinkPreviewParser.h"

#include <map>
#include <string>
#include <vector>

namespace UCC::UI {

class AChat;

// Gathers the link previews of one message being sent or edited, then puts them into the message's app meta.
// Previews already in the message's app meta are not loaded again. UI thread only.
class MsgPreProcessor : public RefObj {
public:
    MsgPreProcessor(AChat* chat, AMessage* message);
    ~MsgPreProcessor() override;

    void setURLS(const std::vector<std::string>& urls);
    LinkPreviewParser* needParser(const std::string& url);
    void testIfCompleted();
    // Nothing is reported any more.
    void cancel();
    void commitMessage();

    // The message store's list, written by the store only.
    MsgPreProcessor* prev = nullptr;
    MsgPreProcessor* next = nullptr;
    // Null once cancelled or completed.
    AChat* chat;
    RefObj::Ptr<AMessage> message;
    // One reference on each.
    std::map<std::string, LinkPreviewParser*> parsers;
    std::vector<std::string> urls;
};

}  // namespace UCC::UI
