/*
 * Creates the team chat's user objects, passes their changes on to a listener and searches them by
 * name or e-mail. The list gives its own listener to each user it creates, so list events and a
 * user's favorite change reach the same object; with a null listener they are dropped.
 */
#include "Teamchat/Users/TeamUser.h"

#include "Teamchat/Client/TeamClientListener.h"

#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/algorithm/string/case_conv.hpp>

namespace Team {

namespace {

// The query must already be in lower case unless the search is case sensitive, as only the field
// is folded here. An empty query matches whoever passes the filters, provided byName or byEmail is
// set.
bool userMatches(const UCC::UI::AUser& user, const std::string& query, const TeamUserList::SearchUsersParameters& p) {
    const UCC::UI::AUserInfo* info = user.info();
    if (!info) return false;
    if (p.onlineOnly) {
        const auto& status = info->status();
        // A user without a status counts as offline, like one with code 0.
        if (!status || status->code == 0) return false;
    }
    if (!p.excludedUIDs.empty() && p.excludedUIDs.count(user.uid())) return false;
    const auto holds = [&](const std::string& field) {
        return (p.caseSensitive ? field : boost::algorithm::to_lower_copy(field)).find(query) != std::string::npos;
    };
    if (p.byName && holds(info->info.displayName)) return true;
    return p.byEmail && holds(info->info.email);
}

}  // namespace

TeamUser::TeamUser(UCC::UI::AUserInfo* info, UCC::UI::NetClient* netClient, uint64_t ownerId,
                   TeamClientListener* listener)
    : AUser(info, netClient, ownerId), listener(listener) {}

void TeamUser::onFavoritesChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (!listener) return;
    listener->onTeamClientUserChanged(this);
    listener->onTeamClientFavoriteUsersChanged();
}

TeamUserList::SearchUsersParameters::SearchUsersParameters(bool byName, bool byEmail, bool caseSensitive,
                                                           bool onlineOnly, const std::set<uint64_t>& excludedUIDs)
    : byName(byName),
      byEmail(byEmail),
      caseSensitive(caseSensitive),
      onlineOnly(onlineOnly),
      excludedUIDs(excludedUIDs) {}

TeamUserList::TeamUserList(UCC::UI::NetClient* netClient, TeamClientListener* listener, TeamClient* client)
    : AUsersList(netClient, 0), listener(listener), client(client) {}

UCC::UI::AUser* TeamUserList::createUser(UCC::UI::AUserInfo* info, UCC::UI::NetClient* netClient) {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamUser(info, netClient, ownerUID(), listener);
}

void TeamUserList::onUserAdded(UCC::UI::AUser* user) {
    CVN_DCHECK_MAIN_THREAD();
    // The unchecked cast relies on createUser making only TeamUser objects.
    if (listener) listener->onTeamClientUserAdded(static_cast<TeamUser*>(user));
}

void TeamUserList::onUserChanged(UCC::UI::AUser* user) {
    CVN_DCHECK_MAIN_THREAD();
    if (listener) listener->onTeamClientUserChanged(static_cast<TeamUser*>(user));
}

void TeamUserList::onUserPulled(UCC::UI::AUser* user) {
    CVN_DCHECK_MAIN_THREAD();
    if (listener) listener->onTeamClientUserPulled(static_cast<TeamUser*>(user));
}

void TeamUserList::findUsers(const std::string& query, std::list<UCC::UI::AUser*>& out,
                             const SearchUsersParameters& parameters) const {
    CVN_DCHECK_MAIN_THREAD();
    // Folded once for the whole walk: without case sensitivity "Ann" becomes "ann" and is found in
    // "Joanna".
    const std::string wanted = parameters.caseSensitive ? query : boost::algorithm::to_lower_copy(query);
    // Walks the roster chain first, then the other; a null head skips its chain. Matches are
    // appended, so what out already holds stays.
    for (UCC::UI::AUser* first : {firstRosterUser(), firstTmpUser()}) {
        for (UCC::UI::AUser* user = first; user; user = nextUser(user)) {
            if (userMatches(*user, wanted, parameters)) out.push_back(user);
        }
    }
}

}  // namespace Team
