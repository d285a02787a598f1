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

// The meeting's own narrow view of the team-chat client, apart from the chat model's classes (a program links
// both): the composition root adapts the team client to it.
namespace Meeting::DialOut {

struct UserInfo {
    std::string displayName;
    std::string email;
};

class PersonalInvite {
public:
    virtual ~PersonalInvite() = default;
    // Sends the invite with status 4 and releases it.
    virtual void cancel() = 0;

    std::string id;
    // The user the invite concerns.
    uint64_t toUID = 0;
};

class User {
public:
    virtual ~User() = default;
    // Registers a new invite (a unique id, status 1) with the client and sends it; null when none was made.
    virtual std::shared_ptr<PersonalInvite> sendInvite(const std::string& data, unsigned value) = 0;

    uint64_t uid = 0;
    UserInfo info;
};

class UsersList {
public:
    // The user with that id, or null.
    virtual std::shared_ptr<User> findByUID(unsigned long long uid) = 0;

protected:
    ~UsersList() = default;
};

class Client;

// Called on the main thread, in the order the listeners were added.
class ClientListener {
public:
    virtual void onTeamClientWillRemove(Client*) {}
    virtual void onTeamChatUserCallState(Team::TeamChat*, unsigned long long, UCC::UserCallState) {}
    virtual void onTeamClientPersonalInviteRemoved(PersonalInvite*, UCC::PersonalInviteStatus) {}

protected:
    ~ClientListener() = default;
};

// Main thread only.
class Client {
public:
    // Adding a present listener and removing an absent one do nothing.
    virtual void addListener(ClientListener* listener) = 0;
    virtual void removeListener(ClientListener* listener) = 0;
    virtual UsersList& usersList() = 0;
    // The registered invite with that id, or null.
    virtual std::shared_ptr<PersonalInvite> findPersonalInvite(const std::string& id) = 0;

protected:
    ~Client() = default;
};

}  // namespace Meeting::DialOut
