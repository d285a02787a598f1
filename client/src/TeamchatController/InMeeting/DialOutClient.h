#pragma once

#include "Meeting/Attendee/TeamClient.h"
#include "Teamchat/Client/TeamClientListener.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Team {

class TeamClient;

// The team client as the meeting's dial-out sees it: its users, the personal invites it keeps, and the reports
// the dial-out follows (the client going, a user's call state, an invite's end). Users and invites handed out do
// nothing once the client has gone. Main thread only.
class DialOutClient final : public Meeting::DialOut::Client,
                            public Meeting::DialOut::UsersList,
                            private TeamClientListener {
public:
    // Listens to the client until either goes; none gives a client with no users and no invites.
    explicit DialOutClient(TeamClient* client);
    ~DialOutClient() override;
    DialOutClient(const DialOutClient&) = delete;
    DialOutClient& operator=(const DialOutClient&) = delete;

    void addListener(Meeting::DialOut::ClientListener* listener) override;
    void removeListener(Meeting::DialOut::ClientListener* listener) override;
    Meeting::DialOut::UsersList& usersList() override { return *this; }
    std::shared_ptr<Meeting::DialOut::PersonalInvite> findPersonalInvite(const std::string& id) override;
    // A roster or temporary user the client already knows; never makes one.
    std::shared_ptr<Meeting::DialOut::User> findByUID(unsigned long long uid) override;

private:
    void onTeamClientWillRemove(TeamClient* client) override;
    void onTeamChatUserCallState(TeamChat* chat, unsigned long long uid, UCC::UserCallState state) override;
    void onTeamClientPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) override;

    void raise(const std::function<void(Meeting::DialOut::ClientListener*)>& call);

    // Shared with the users and invites handed out; holds none once the client is going.
    std::shared_ptr<TeamClient*> m_client;
    // In the order they were added.
    std::vector<Meeting::DialOut::ClientListener*> m_listeners;
};

}  // namespace Team
