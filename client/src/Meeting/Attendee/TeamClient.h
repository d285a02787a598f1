#pragma once

// What the meeting's dial-out invitations reach of the team-chat client: its users, the personal invites it sends
// and keeps, and its listeners. The chat model owns the full types; these are the parts the meeting calls.
#include "cvn_libucc/UCC/Conversions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Team {
class TeamChat;
}

namespace UCC {

// An invite's fate as the chat reports it; the server may send other values too.
enum PersonalInviteStatus : int32_t {
    InviteSent = 1,
    InviteAccepted = 2,
    InviteDeclined = 3,
    InviteCancelled = 4,
    InviteTimedOut = 5,
    // The client removed an invite whose own timer ran out.
    InviteExpired = 6,
};

}  // namespace UCC

// Named apart from the chat model's own classes, which the program links beside these.
namespace DialOutChat {

struct AUserInfo {
    std::string displayName;
    std::string email;
};

class APersonalInvite {
public:
    virtual ~APersonalInvite() = default;
    // Sends the invite with status 4 and releases it.
    virtual void cancel() = 0;

    std::string id;
    // The user the invite concerns.
    uint64_t toUID = 0;
};

class AUser {
public:
    virtual ~AUser() = default;
    // Registers a new invite (a unique id, status 1) with the client and sends it; null when none was made.
    virtual std::shared_ptr<APersonalInvite> sendInvite(const std::string& data, unsigned value) = 0;

    uint64_t uid = 0;
    AUserInfo info;
};

class AUsersList {
public:
    // The user with that id, or null.
    virtual std::shared_ptr<AUser> findByUID(unsigned long long uid) = 0;

protected:
    ~AUsersList() = default;
};

class AClient {
public:
    // The registered invite with that id, or null.
    virtual std::shared_ptr<APersonalInvite> findPersonalInvite(const std::string& id) = 0;

protected:
    ~AClient() = default;
};

class TeamClient;

// Called on the main thread, in the order the listeners were added.
class TeamClientListener {
public:
    virtual void onTeamClientWillRemove(TeamClient*) {}
    virtual void onTeamChatUserCallState(Team::TeamChat*, unsigned long long, UCC::UserCallState) {}
    virtual void onTeamClientPersonalInviteRemoved(APersonalInvite*, UCC::PersonalInviteStatus) {}

protected:
    ~TeamClientListener() = default;
};

// Main thread only.
class TeamClient : public AClient {
public:
    // Adding a present listener and removing an absent one do nothing.
    virtual void addListener(TeamClientListener* listener) = 0;
    virtual void removeListener(TeamClientListener* listener) = 0;
    virtual AUsersList& usersList() = 0;

protected:
    ~TeamClient() = default;
};

}  // namespace DialOutChat
