#pragma once

#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"

#include <cstdint>
#include <set>
#include <string>

namespace UCC::UI {

// A persona's chats list: starting private, text-message and group chats, the set-aside assistant chat, and
// the number-change messages of its phone-number chats when the user's own number changes. UI thread only.
class AChatsList : public BaseChatsList {
public:
    explicit AChatsList(NetClient* netClient);

    void tryPlaceNewChat(AChat* chat) override;
    void fixChatPosition(AChat* chat) override;

    AChat* startPrivateChat(uint64_t peer);
    AChat* startSMSChat(const std::string& phoneNumber);
    // chat: the private chat the room grows out of, or null.
    AChat* startGroupChat(const std::set<uint64_t>& members, const std::string& title, AChat* chat);
    void onCurrentViPChanged();

    AChat* assistantChat() const { return m_assistantChat; }

private:
    // Not counted.
    AChat* m_assistantChat = nullptr;
};

}  // namespace UCC::UI
