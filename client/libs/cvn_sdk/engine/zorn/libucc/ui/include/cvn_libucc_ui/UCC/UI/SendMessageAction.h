#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessageAction.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace UCC::UI {

namespace send_message_action_detail {
class SendTracker;
}

// Sends a message, and sends it again until the service holds what the message holds now (an edit, a
// delete).
class SendMessageAction final : public ChatMessageAction {
public:
    SendMessageAction(AChat* chat, AMessage* message);
    ~SendMessageAction() override;
    // One per sent message, gone once the service stamped it: the blocks are kept for the next burst.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    void doExec(UCC::BaseChat* chat) override;
    bool tryUproveByHistory(const TextMessageInfo& info) override;
    void setNewText(const std::string& text) override;
    void setNewMeta(const std::string& meta) override;
    void setNewAppMeta(const std::string& appMeta) override;
    void setNewAltText(const std::string& altText) override;
    void setNewMentions(const std::vector<UCP::MessageMention>& mentions) override;

    // Without `withText` the record's text stays empty, for a caller that sends the message's own.
    static void fillUCCMessage(const AMessage* message, UCC::ChatMessage& out, bool withText = true);

    static const char* const s_className;

private:
    friend class send_message_action_detail::SendTracker;
    // Only through the action's tracker, whose reference holds the action while it runs.
    void onStatus(const UCC::ProgressStatus& status);

    // The text as it went out, compared with the message's when the answer comes. A burst's short texts take
    // blocks kept on this thread, each given back when its answer came, instead of the heap.
    class SentText {
    public:
        SentText() = default;
        ~SentText();
        SentText(const SentText&) = delete;
        SentText& operator=(const SentText&) = delete;
        void assign(std::string_view text);
        std::string_view view() const { return {m_data, m_size}; }

    private:
        void release();
        char* m_data = nullptr;
        size_t m_size = 0;
    };

    RefObj::Ptr<AMessage> m_message;
    SentText m_sentText;
    std::string m_sentMeta;
    std::string m_sentAppMeta;
};

}  // namespace UCC::UI
