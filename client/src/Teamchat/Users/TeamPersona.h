#pragma once

#include "cvn_libucc_ui/UCC/UI/APersona.h"

#include <cstdint>

namespace UCC::UI {
class BaseChatsList;
class NetClient;
}  // namespace UCC::UI

namespace Team {

class TeamClient;
class TeamClientListener;

// The signed-in user's persona of the team chat: its recent chats are a team chat list sorted by time.
// Main thread only.
class TeamPersona : public UCC::UI::APersona {
public:
    TeamPersona(UCC::UI::NetClient* netClient, uint64_t uid, TeamClientListener* listener, TeamClient* client);

    UCC::UI::BaseChatsList* createChatsList() override;
    // A users list of team users that report to the listener.
    UCC::UI::AUsersList* createUsersList() override;

protected:
    TeamClientListener* m_listener;
    TeamClient* m_client;
};

}  // namespace Team
