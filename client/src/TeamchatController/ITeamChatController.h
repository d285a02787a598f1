#pragma once

#include "cvn_libucc/UCP/ChatID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Team {
class TeamChat;
class TeamChatList;
}  // namespace Team
namespace UCC::UI {
class AMessage;
class AUsersList;
}  // namespace UCC::UI

namespace Controllers {

// The team-chat controller as the chat pages' script objects drive it: the connection, the chats and their users,
// the pages' change events and the chat calls. Main thread only.
class ITeamChatController {
public:
    // The pending personal invitation: its id, the inviting user's id text and its meeting address.
    struct PendingInvite {
        std::string id, from, meetingUrl;
    };

    // Connection.
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void setOnlineStatus(int code, const std::string& text) = 0;
    virtual bool isConnected() const = 0;
    // A connection is being made and not yet up.
    virtual bool isConnecting() const = 0;

    // Chats and users; none without a client.
    virtual Team::TeamChatList* chatsList() const = 0;
    virtual Team::TeamChat* findMeetingChat() const = 0;
    virtual UCC::UI::AUsersList* usersList() const = 0;
    virtual uint64_t myID() const = 0;

    // Starting and opening chats; each switches to the messages screen when it goes ahead and tells the pages after
    // the call has returned.
    virtual Team::TeamChat* startPrivateChat(unsigned long long userId) = 0;
    virtual Team::TeamChat* startGroupChat(const std::set<uint64_t>& userIds, const std::string& title,
                                           Team::TeamChat* from) = 0;
    virtual void startSMSChat(const std::string& number) = 0;
    virtual Team::TeamChat* openChat(UCP::ChatID id) = 0;
    virtual void sendContactUnavailableMessage(const std::string& text) = 0;
    // Runs the text as a chat command; true when it changed the chat's messages, which the pages then read again.
    virtual bool executeChatCommand(Team::TeamChat* chat, const std::string& text) = 0;

    // Events to the pages.
    virtual void notifyAttachmentChange(const std::string& sid) = 0;
    virtual void notifyChatChange(Team::TeamChat* chat) = 0;
    virtual void notifyMessageChange(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded) = 0;
    virtual void notifyLoginRequired() = 0;
    virtual void notifyUnreadMessagesChange(Team::TeamChat* chat) = 0;

    // Unread counts: the team chats with unread messages, plus the running meeting's conference chat when it has
    // any.
    virtual unsigned int unreadChatsCount() const = 0;
    virtual void resetUnreadChats() = 0;

    // Chat calls and personal invitations. Join or place the chat's call; both continue in later main-thread steps.
    virtual void acceptCall(UCP::ChatID id, bool audio, bool video) = 0;
    virtual void startCall(UCP::ChatID id, bool audio, bool video) = 0;
    // Runs the action now and returns true when no call or meeting runs; otherwise asks the user first.
    virtual bool confirmedCall(std::function<void()> action) = 0;
    virtual void declineCall(UCP::ChatID id) = 0;
    virtual void acceptPersonalInvite(bool audio, bool video) = 0;
    virtual void declinePersonalInvite() = 0;
    // The chat whose call is offered; none without an offer or once its chat has gone.
    virtual Team::TeamChat* incomingCallChat() const = 0;
    // Empty without an invitation.
    virtual const PendingInvite& personalInvite() const = 0;

protected:
    ~ITeamChatController() = default;
};

// The application's team-chat controller while one is registered, null otherwise; the controller set owns it and
// the registration ends with it. Main thread only.
std::shared_ptr<ITeamChatController> getTeamChatController();
void setTeamChatController(const std::shared_ptr<ITeamChatController>& controller);

}  // namespace Controllers
