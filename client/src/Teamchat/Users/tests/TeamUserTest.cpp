/*
 * Drives a TeamUserList through the whole chain that makes it: a small client makes a persona, the
 * persona makes the list, and records synced into the list become users. The listener given to the
 * client is handed down that chain, so one recorder sees the users' reports in the order they
 * come. The fixture starts the processor, initialises the client and then syncs four users, which
 * the tests search or change. A derived fixture passes null down the same path, to check that
 * nothing is reported and that searching still works.
 */
#include "Teamchat/Users/TeamUser.h"

#include "Teamchat/Client/TeamClientListener.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cvn::testing {
namespace teamchat_user_test {

using Team::TeamUserList;
using UCC::UI::AUser;

// The id of the persona's own user. The list holds that user too, so a search with an empty text
// can return it beside the four rows.
constexpr uint64_t kMe = 1001;

// What the users report, one line each: "added 5", "changed 5", "pulled 5", "favorites".
class UserEvents final : public Team::TeamClientListener {
public:
    void onTeamClientUserAdded(Team::TeamUser* u) override { lines.push_back("added " + std::to_string(u->uid())); }
    void onTeamClientUserChanged(Team::TeamUser* u) override { lines.push_back("changed " + std::to_string(u->uid())); }
    void onTeamClientUserPulled(Team::TeamUser* u) override { lines.push_back("pulled " + std::to_string(u->uid())); }
    void onTeamClientFavoriteUsersChanged() override { lines.push_back("favorites"); }
    std::vector<std::string> lines;
};

// Makes the persona's users list a TeamUserList; the static_cast in the fixture's users() relies
// on exactly that.
class UsersPersona final : public UCC::UI::APersona {
public:
    UsersPersona(UCC::UI::NetClient* net, uint64_t uid, Team::TeamClientListener* listener)
        : APersona(net, uid), m_listener(listener) {}
    // The team client is null here, so the list has just its listener to report to.
    UCC::UI::AUsersList* createUsersList() override { return new TeamUserList(netClient(), m_listener, nullptr); }

private:
    Team::TeamClientListener* m_listener;
};

class UsersClient final : public UCC::UI::AClient {
public:
    UsersClient(boost::asio::io_context& io, Team::TeamClientListener* listener)
        : AClient(io, 0, ""), m_listener(listener) {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new UsersPersona(netClient(), uid, m_listener); }
    // Calls from the io side are passed on to the main thread, where the list and its users
    // belong.
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}

private:
    Team::TeamClientListener* m_listener;
};

struct UserRow {
    uint64_t uid;
    const char* name;
    const char* email;
    int status;  // -1: no presence record at all
    bool roster;
};

// A users list of the team chat with four users: three in the roster (in this order) and one temporary.
class TeamUserTest : public ::testing::Test {
protected:
    // The processor runs before a client is made on its service, and the rows are added after init
    // because users() goes through the main persona.
    void SetUp() override {
        team.start();
        team.wait4Run();
        client = std::make_unique<UsersClient>(team.ioService(), listener());
        client->init(kMe, "", false);
        for (const UserRow& row : kUsers) add(row);
    }
    // The client is taken down while its processor still runs. The loop comes last, so that calls
    // posted to the main thread in the meantime are still carried out.
    void TearDown() override {
        client->destroy();
        client.reset();
        team.stop(true);
        loop.runPending();
    }
    // Read once, when SetUp makes the client. SetUp runs after construction, so the override of a
    // derived fixture is the one called.
    virtual Team::TeamClientListener* listener() { return &events; }
    TeamUserList& users() { return static_cast<TeamUserList&>(*client->mainPersona()->usersList()); }
    void add(const UserRow& row) {
        RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(row.uid));
        info->info.displayName = row.name;
        info->info.email = row.email;
        // A group puts the user in the roster; a record without one yields a temporary user, as
        // for row 4.
        if (row.roster) info->info.groups = {7};
        // A negative status leaves the record without any presence. Status 0 does give it one, yet
        // an online-only search leaves user 2 out all the same.
        if (row.status >= 0)
            info->syncStatus(RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(row.status, "")));
        // Syncing a uid the list already holds updates that user, which is how the tests raise
        // changes.
        users().syncUserInfo(info.get());
    }
    // Starts from an empty list, so the ids are just what the search appended, in its order.
    std::vector<uint64_t> find(const std::string& query, const TeamUserList::SearchUsersParameters& p) {
        std::list<AUser*> out;
        users().findUsers(query, out, p);
        std::vector<uint64_t> ids;
        for (AUser* u : out) ids.push_back(u->uid());
        return ids;
    }

    // The rows keep the filters apart: "hopper" is in the name of 2 in capitals, in the name of 4
    // with one capital, and for 3 in the e-mail alone.
    static constexpr UserRow kUsers[] = {
        {1, "Ada Lovelace", "ada@math.example", 1, true},
        {2, "Grace HOPPER", "grace@navy.example", 0, true},
        {3, "Alan Turing", "hopper-fan@bletchley.example", 3, true},
        {4, "Tmp Hopper", "tmp@example", 5, false},
    };

    // Declared first and so destroyed last: the members below may post to it for as long as they
    // exist.
    mainloop::TestMainLoop loop;
    ASIO::Processor team{"TEAM"};
    UserEvents events;
    std::unique_ptr<UsersClient> client;
};

TEST_F(TeamUserTest, SearchFindsByNameOrEmailWithTheFiltersInListOrder) {
    using P = TeamUserList::SearchUsersParameters;
    struct Case {
        const char* name;
        const char* query;
        P params;
        std::vector<uint64_t> found;
    };
    const std::set<uint64_t> none;
    // The expected ids are in list order and not sorted: 1001 stands before 4 because temporary
    // users come after the roster. With case kept, "hopper" finds nobody, since the names hold
    // "HOPPER" and "Hopper".
    const Case cases[] = {
        {"any case, anywhere in the name", "hopper", P(true, false, false, false, none), {2, 4}},
        {"case kept: lower case misses capitals", "hopper", P(true, false, true, false, none), {}},
        {"case kept: the same capitals", "HOPPER", P(true, false, true, false, none), {2}},
        {"upper-case query, any case", "LOVELACE", P(true, false, false, false, none), {1}},
        {"only the e-mail holds it", "hopper", P(false, true, false, false, none), {3}},
        {"name or e-mail", "hopper", P(true, true, false, false, none), {2, 3, 4}},
        {"both match: once", "ada", P(true, true, false, false, none), {1}},
        // The own user, without a name of its own here, is one of the list's users.
        {"empty query by name: everybody", "", P(true, false, false, false, none), {1, 2, 3, kMe, 4}},
        {"neither field: nobody", "", P(false, false, false, false, none), {}},
        {"online only leaves out no presence", "", P(true, false, false, true, none), {1, 3, 4}},
        {"excluded ids", "", P(true, true, false, false, {1, 3, kMe}), {2, 4}},
        {"online and excluded", "hopper", P(true, true, false, true, {4}), {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors checks the order and also that nobody is found twice.
        EXPECT_EQ(find(c.query, c.params), c.found);
    }
}

TEST_F(TeamUserTest, SearchAppendsToWhatTheListHeld) {
    AUser* ada = users().findByUID(1, UCC::UI::AUsersList::RosterOnly);
    ASSERT_NE(ada, nullptr);
    std::list<AUser*> out{ada};
    // "tur" is in "Alan Turing" alone. Ada was put in by hand and does not match, so she can be in
    // front only if the search left her there.
    users().findUsers("tur", out, TeamUserList::SearchUsersParameters(true, false, false, false, {}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.front(), ada);
    EXPECT_EQ(out.back()->uid(), 3u);
}

TEST_F(TeamUserTest, UsersAreTeamUsersAndTheirEventsReachTheListener) {
    // Neither the temporary user 4 nor the persona's own user is reported as added.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"added 1", "added 2", "added 3"}));
    AUser* grace = users().findByUID(2, UCC::UI::AUsersList::RosterOnly);
    ASSERT_NE(dynamic_cast<Team::TeamUser*>(grace), nullptr);
    EXPECT_EQ(grace->ownerId(), kMe);
    events.lines.clear();

    add({2, "Grace Hopper", "grace@navy.example", 1, true});
    grace->setFavorites(true, true);
    users().onUserPulled(grace);
    // The temporary user joins the roster.
    add({4, "Tmp Hopper", "tmp@example", 5, true});
    // Compared as one sequence, so the order counts too. User 4 was in the list from the start,
    // but is told as added only now that it has a group.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"changed 2", "changed 2", "favorites", "pulled 2", "added 4"}));
}

class TeamUserWithoutListenerTest : public TeamUserTest {
protected:
    Team::TeamClientListener* listener() override { return nullptr; }
};

TEST_F(TeamUserWithoutListenerTest, NothingIsRaised) {
    AUser* grace = users().findByUID(2, UCC::UI::AUsersList::RosterOnly);
    ASSERT_NE(grace, nullptr);
    grace->setFavorites(true, true);
    users().onUserPulled(grace);
    // The change must reach the list even with nobody to tell: the search below finds user 1 by
    // the new surname.
    add({1, "Ada King", "ada@math.example", 1, true});
    EXPECT_TRUE(events.lines.empty());
    EXPECT_EQ(find("king", TeamUserList::SearchUsersParameters(true, false, false, false, {})),
              std::vector<uint64_t>{1});
}

}  // namespace teamchat_user_test
}  // namespace cvn::testing
