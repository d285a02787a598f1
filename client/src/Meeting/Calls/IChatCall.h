#pragma once

#include <string>

namespace UCC::UI {
class ACallInfo;
}
namespace Team {
class TeamChat;
}

namespace Meeting {

// A meeting that runs a team chat's call. The team-chat controller passes it the call events of the chat that
// chat() returns, and of no other. Main thread only; the pointers are valid for the length of the call.
class IChatCall {
public:
    virtual ~IChatCall() = default;

    virtual Team::TeamChat* chat() = 0;
    virtual void onChatStartCallFail(UCC::UI::ACallInfo* info, unsigned code, const std::string& reason,
                                     Team::TeamChat* chat) = 0;
    virtual void onChatCallBusy(UCC::UI::ACallInfo* info, Team::TeamChat* chat) = 0;
    virtual void onChatCallStarted(UCC::UI::ACallInfo* info, Team::TeamChat* chat) = 0;
    virtual void onChatCallRestarted(UCC::UI::ACallInfo* info, Team::TeamChat* chat) = 0;
    virtual void onChatCallUpdated(UCC::UI::ACallInfo* info, Team::TeamChat* chat) = 0;
    virtual void onChatCallFinished(UCC::UI::ACallInfo* info, Team::TeamChat* chat) = 0;
    virtual void onChatCallDeclined(UCC::UI::ACallInfo* info, Team::TeamChat* chat) = 0;
};

}  // namespace Meeting
