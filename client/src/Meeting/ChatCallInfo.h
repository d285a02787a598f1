#pragma once

#include <memory>
#include <string>

// What a meeting start reads of a chat's call: the chat model owns the full types.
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

class AChat {
public:
    virtual ~AChat() = default;

    // The chat's current call; none when the chat has no call.
    std::shared_ptr<ACallInfo> callInfo;

    // The current call when it is a team-chat call, else none (also when another kind of call is current).
    const TCCCallInfo* teamChatCall() const { return dynamic_cast<const TCCCallInfo*>(callInfo.get()); }
};

}  // namespace UCC::UI

namespace Team {

// A team chat; its call, when it has one, is the chat's current call.
class TeamChat : public UCC::UI::AChat {};

}  // namespace Team
