#pragma once

#include "Meeting/Calls/ChatCallServices.h"
#include "Meeting/Calls/IChatCall.h"
#include "Meeting/Conference/Conference.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Phone {
class IPhoneController;
}

namespace Meeting {

// A call placed or accepted in a team chat, run as a meeting the user hosts: keeps the chat's call state in step
// with the meeting, plays the connection sound while the call is set up, ends the meeting when the chat's call
// finishes, is declined or rings out, and tells the user when the called contact did not answer. Held by a shared
// pointer; main thread only.
class ChatCall final : public Conference, public IChatCall {
public:
    // chat: the chat of the call (the chat model's). services: the process's unless given.
    ChatCall(IMeetingControl* control, Team::TeamChat* chat, bool skipLobby, bool startVideo,
             std::optional<ConferenceServices> services = std::nullopt,
             std::optional<ChatCallServices> chatServices = std::nullopt);
    ~ChatCall() override;

    int getType() override;
    // Starts from the chat the call's events named last. A second start is ignored: the chat's call events may ask
    // again while the first runs.
    void start(std::optional<MeetingStartRequest> request) override;

    // IChatCall
    Team::TeamChat* chat() override;
    void onChatStartCallFail(UCC::UI::ACallInfo* info, unsigned code, const std::string& reason,
                             Team::TeamChat* chat) override;
    void onChatCallBusy(UCC::UI::ACallInfo* info, Team::TeamChat* chat) override;
    void onChatCallStarted(UCC::UI::ACallInfo* info, Team::TeamChat* chat) override;
    void onChatCallRestarted(UCC::UI::ACallInfo* info, Team::TeamChat* chat) override;
    void onChatCallUpdated(UCC::UI::ACallInfo* info, Team::TeamChat* chat) override;
    void onChatCallFinished(UCC::UI::ACallInfo* info, Team::TeamChat* chat) override;
    void onChatCallDeclined(UCC::UI::ACallInfo* info, Team::TeamChat* chat) override;

protected:
    void handleSessionStarted(std::shared_ptr<TaskEnterConference> task) override;
    void handleSessionStartFailed(std::shared_ptr<TaskEnterConference> task) override;
    void handleSessionEnded(EndNotification notification) override;
    // The session's ringing tone (false) or busy tone (true) ran out with fewer than two attendees present.
    void sessionRingingTerminated(bool busyTone) override;

private:
    // The chat's call is over for this user: the call state "LEAVE" and no session id.
    void leaveChatCall();
    // Stops the meeting through the meeting controller: a plain leave of kind 8.
    void stopChatCall();
    void stopConnectionSound();
    Phone::IPhoneController* phone() const;

    // Owned by the chat model; the team-chat controller hands the current one (or none) with the call's events.
    Team::TeamChat* teamChat;
    // What the chat is told when the call ends: 0 none, 1 rejected, 2 unanswered.
    int callEndReason = 0;
    // The chat's own start options. The conference's request-borne video flag stays unset: a chat call's start
    // carries no request.
    const bool skipLobby;
    const bool startVideo;
    bool startRequested = false;
    ChatCallServices m_chatServices;
};

}  // namespace Meeting
