#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace UCC {

// Why a chat's call ends, as the chat service is told: 1 "REJECTED", 2 "UNANSWERED".
enum ConfEndReason : int32_t { EndNone = 0, EndRejected = 1, EndUnanswered = 2 };

inline const char* confEndReasonName(ConfEndReason reason) {
    switch (reason) {
        case EndRejected:
            return "REJECTED";
        case EndUnanswered:
            return "UNANSWERED";
        default:
            return "";
    }
}

}  // namespace UCC

// What a meeting reads and tells of a chat's call: the chat model owns the full types.
namespace UCC::UI {

class ACallInfo {
public:
    virtual ~ACallInfo() = default;

    // The call was placed by this user.
    bool invite = false;
};

// A team-chat call, joinable as a meeting.
class TCCCallInfo final : public ACallInfo {
public:
    std::string onlineId;
    std::string accessCode;
    std::string pin;
};

// The user's own state in a chat's call, as the call-state notification names it.
enum CallState : int32_t { CallDeclined = 1, CallJoined = 2, CallLeave = 3, CallMissing = 4 };

inline const char* callStateName(int state) {
    switch (state) {
        case CallDeclined:
            return "DECLINED";
        case CallJoined:
            return "JOINED";
        case CallLeave:
            return "LEAVE";
        case CallMissing:
            return "MISSING";
        default:
            return "";
    }
}

// A chat as the user interface sees it. Main thread only. Without a chat connection (this build has no chat
// client) the operations keep the chat's own record and tell no service; a chat model with a connection overrides
// them to send what they say.
class AChat {
public:
    virtual ~AChat() = default;

    // The chat's current call; none when the chat has no call.
    std::shared_ptr<ACallInfo> callInfo;
    // The session id of the chat's call; empty when none.
    std::string callSID;
    // The user's last reported state in the current call; 0 before any.
    int ownCallState = 0;
    // The chat service keeps call actions in step itself: a state report does not finish the call here.
    bool syncCallActions = false;

    // The current call when it is a team-chat call, else none (also when another kind of call is current).
    const TCCCallInfo* teamChatCall() const { return dynamic_cast<const TCCCallInfo*>(callInfo.get()); }

    // Stores the call's session id (empty clears it); a connection is told of a changed value.
    virtual void setCallSID(const std::string& sid) { callSID = sid; }
    // With a current call: reports the user's state in it (CallState); a state other than joined finishes the
    // call unless the service keeps call actions in step. Without a call nothing changes.
    virtual void setCallState(int state) {
        if (!callInfo) return;
        ownCallState = state;
        if (state != CallJoined && !syncCallActions) callInfo.reset();
    }
    // Starts a call in the chat (no call information: a new call); none when no call could be started.
    virtual std::shared_ptr<ACallInfo> startCall(ACallInfo*) { return nullptr; }
    // Ends the current call on the chat service with the reason; without a call or a connection nothing happens.
    virtual void stopCall(ConfEndReason) {}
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
