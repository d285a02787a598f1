#pragma once

#include "cvn_platform_uikit/Om.h"

#include <functional>
#include <memory>
#include <string>

namespace Controllers {
class ITeamChatController;
}
namespace Team {
class TeamChat;
}

namespace OM {

// ScriptOM.chats: the team chat as a list, seen from the pages. Keeps nothing but the controller; every call
// reads the controller's lists as they are and hands out new objects. Main thread only.
class Chats : public sciter::om::asset<Chats> {
public:
    explicit Chats(std::shared_ptr<Controllers::ITeamChatController> controller);
    ~Chats() override;

    void startPrivateChat(std::string userId);
    void startGroupChat(sciter::value userIds, std::string title);
    void startChat(sciter::value userIds);
    void startSMSChat(std::string number);
    sciter::value recentChats();
    bool fetchMoreChats(int count);
    int getOnlineStatus();
    int setOnlineStatus(int status);
    void resetUnreadChats();
    void sortByTime();
    void sortByName();
    void sortByUnread();
    sciter::value findChats(std::string text, sciter::value options, std::string category);
    void setRecentChatById(std::string chatId);
    sciter::value byId(std::string chatId);
    void openChat(std::string chatId);
    void acceptCall(std::string chatId, bool audio, bool video);
    void declineCall(std::string chatId);
    void acceptPersonalInvite(bool audio, bool video);
    void declinePersonalInvite();
    void backToMessages();
    void sendContactUnavailableMessage(std::string text);

    int unreadChatsCount();
    std::string recentChatId();
    bool showAvatars();
    sciter::value chatsWithCall();
    sciter::value incomingCallChat();
    sciter::value personalInvite();
    int recentChatsCount();
    int favoriteChatsCount();

    som_passport_t* asset_get_passport() const override;

    // The state of the meeting in progress (0 none, 1 starting, 2 in meeting, 3 stopping); empty reads 0.
    static std::function<int()> meetingState;
    // Reports an action of the meeting's team-chat analytics; empty reports nothing.
    static std::function<void(const std::string& action)> trackMeetingTeamchatEvent;
    // The script object of one chat handed to the pages; a new one on every call.
    static sciter::value chatObject(Team::TeamChat* chat);

private:
    bool inMeeting() const;

    std::shared_ptr<Controllers::ITeamChatController> m_controller;
};

}  // namespace OM
