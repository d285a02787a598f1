#pragma once

#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>

namespace Team {

class TeamClient;
class TeamClientListener;

// A user of the team chat: tells the team client's listener part when its favourite mark changes. Main thread.
class TeamUser : public UCC::UI::AUser {
public:
    // listener may be null: the user then reports nothing.
    TeamUser(UCC::UI::AUserInfo* info, UCC::UI::NetClient* netClient, uint64_t ownerId, TeamClientListener* listener);

    void onFavoritesChanged() override;

    TeamClientListener* const listener;
};

// The persona's users: every user it makes is a TeamUser, and its user events go to the team client's listener
// part. Main thread.
class TeamUserList : public UCC::UI::AUsersList {
public:
    struct SearchUsersParameters {
        SearchUsersParameters(bool byName, bool byEmail, bool caseSensitive, bool onlineOnly,
                              const std::set<uint64_t>& excludedUIDs);

        bool byName;
        bool byEmail;
        bool caseSensitive;
        // Leaves out users without presence.
        bool onlineOnly;
        std::set<uint64_t> excludedUIDs;
    };

    TeamUserList(UCC::UI::NetClient* netClient, TeamClientListener* listener, TeamClient* client);

    UCC::UI::AUser* createUser(UCC::UI::AUserInfo* info, UCC::UI::NetClient* netClient) override;
    void onUserAdded(UCC::UI::AUser* user) override;
    void onUserChanged(UCC::UI::AUser* user) override;
    virtual void onUserPulled(UCC::UI::AUser* user);

    // Appends to out, in the list's order (roster users, then temporary ones), every user whose name or e-mail
    // holds the query, each once; what out held stays. An empty query matches every user the filters let through.
    void findUsers(const std::string& query, std::list<UCC::UI::AUser*>& out,
                   const SearchUsersParameters& parameters) const;

    TeamClientListener* const listener;
    TeamClient* const client;
};

}  // namespace Team
