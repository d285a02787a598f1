#pragma once

#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include <cstdint>
#include <string>

// What a meeting tells a chat of its call. The chat model's own chat replaces this one with its chats lists.
namespace UCC::UI {

// A chat as the user interface sees it. Main thread only. Without a chat connection (this build has no chats
// list yet) the operations keep the chat's own record and tell no service; a chat with a connection overrides
// them to send what they say.
class AChat {
public:
    virtual ~AChat() = default;

    // The chat's current call; none when the chat has no call.
    RefObj::Ptr<ACallInfo> callInfo;
    // The id of the call this client takes part in; empty when none.
    std::string myCallId;
    // Stands for the chat's persona being ready: the service then keeps the call until it ends it.
    bool personaReady = false;

    // Stores the call id this client takes part in (empty clears it); a connection is told of a changed value.
    virtual void setCallSID(const std::string& sid) { myCallId = sid; }
    // With a current call: this user's state in it (UCC::UserCallState). While the persona is not ready a state
    // other than joined finishes the call. Without a call nothing changes.
    virtual void setCallState(int state) {
        if (!callInfo) return;
        callInfo->setUserCallState(uint32_t(state));
        if (state != UCC::JOINED && !personaReady) callInfo.reset();
    }
    // Starts a call in the chat (no call: a new call); none when no call could be started. The caller gets no
    // reference of its own.
    virtual ACallInfo* startCall(ACallInfo*) { return nullptr; }
    // Ends the current call on the chat service with the reason; without a call or a connection nothing happens.
    virtual void stopCall(UCC::ConfEndReason) {}
};

}  // namespace UCC::UI

namespace Team {

// A team chat; its call, when it has one, is the chat's current call.
class TeamChat : public UCC::UI::AChat {
public:
    // The main part of the chat's display name.
    std::string displayName;
    // The two users of a private chat; zero for a group chat.
    uint64_t privateChatUsers[2] = {0, 0};
};

}  // namespace Team
