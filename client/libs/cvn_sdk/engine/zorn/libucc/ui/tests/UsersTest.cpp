/*
 * Checks how users, groups, presence and extra personas travel from the network side to the
 * AUsersList on the main thread. Recording subclasses are slipped in through createPersona and
 * createUsersList, so events holds the list's callbacks in order. Some tests call the list or an
 * ANetUserInfo directly, while RosterWireTest and SyncRosterTest sign in to a FakeChatServer on
 * the loopback. What the io thread produces shows up only after settle or pumpUntil has drained
 * the main loop, so the checks come after one of them.
 */
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/Group.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_libucc_ui/UCC/UI/UCCGroupInfoRequest.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <string>
#include <vector>

namespace cvn::testing {
namespace users_test {

using UCC::UI::AUser;
using UCC::UI::AUserInfo;
using UCC::UI::AUsersList;

// The uid of the main persona, which the fake servers also sign in; the recorded events show it as
// 1001.
constexpr uint64_t kMe = 1001;

// Records the hooks in order, as "added 5", "changed 5", "tmp 5", "group 9".
class RecordingUsersList final : public AUsersList {
public:
    using AUsersList::AUsersList;
    void onUserAdded(AUser* u) override { events.push_back("added " + std::to_string(u->uid())); }
    void onUserChanged(AUser* u) override { events.push_back("changed " + std::to_string(u->uid())); }
    void onTmpUserChanged(AUser* u) override { events.push_back("tmp " + std::to_string(u->uid())); }
    void onGroupInfoChanged(UCC::UI::Group* g) override { events.push_back("group " + std::to_string(g->groupId())); }
    std::vector<std::string> events;
};

class RecordingPersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    UCC::UI::AUsersList* createUsersList() override { return new RecordingUsersList(netClient(), clientId()); }
};

class RecordingClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    // Together with createUsersList above, this puts a RecordingUsersList behind the main persona,
    // which the cast in users() depends on.
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new RecordingPersona(netClient(), uid); }
};

class UsersTest : public UIClientFixture {
protected:
    // Stands in for the base SetUp rather than extending it, because the client has to be the
    // recording kind and get the option bits. init comes last and gives the client the main
    // persona that users() goes through.
    void SetUp() override {
        team.start();
        team.wait4Run();
        client = std::make_unique<RecordingClient>(team.ioService(), options);
        client->init(kMe, "", false);
    }
    // The cast is unchecked and holds only while the personas come from RecordingClient.
    RecordingUsersList& users() { return static_cast<RecordingUsersList&>(*client->mainPersona()->usersList()); }
    // The display name is filled in beforehand, so the fallback to phone, e-mail or number doesn't
    // come into play. Without groups the user is no roster member, unless it is the own user.
    static RefObj::Ptr<AUserInfo> info(uint64_t uid, std::vector<uint64_t> groups = {}) {
        RefObj::Ptr<AUserInfo> i(new AUserInfo(uid));
        i->info.groups = std::move(groups);
        i->info.displayName = "User " + std::to_string(uid);
        return i;
    }
    // Reaches io-side objects such as the resolver on their own thread. Once the promise is
    // fulfilled, what the work wrote into captured variables can be read by the test.
    void onTeam(const std::function<void()>& work) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            work();
            done.set_value();
        });
        done.get_future().wait_for(std::chrono::seconds(5));
    }
    // Walks the roster only; temporary users are not part of this chain, so the own user is
    // missing from it until its details have come.
    std::vector<uint64_t> rosterOrder() {
        std::vector<uint64_t> out;
        for (AUser* u = users().firstRosterUser(); u; u = AUsersList::nextUser(u)) out.push_back(u->uid());
        return out;
    }

    // SetUp reads this when it makes the client, so a derived fixture has to set it in its
    // constructor.
    uint32_t options = 0;
};

TEST_F(UsersTest, DisplayNameFollowsWhatIsKnown) {
    const uint64_t phoneUser = UCC::phoneNumber2PstnUID(Utils::EString("15550100"));
    struct Case {
        const char* name;
        uint64_t uid;
        const char* first;
        const char* last;
        const char* phone;
        const char* email;
        const char* profile;
        const char* display;
    };
    // The rows show the order of choice: first and last name, then phone, then the e-mail up to
    // its at sign, then a phone number from the profile, and at last "#" with the uid. An e-mail
    // that starts with the at sign is kept whole, as nothing stands before it. The own user gets
    // no "#" name, and a telephone user shows its number even when names are given.
    const Case cases[] = {
        {"both names", 5, "Ada", "Byron", "", "", "", "Ada Byron"},
        {"first only", 5, "Ada", "", "", "", "", "Ada"},
        {"last only", 5, "", "Byron", "", "", "", "Byron"},
        {"phone before e-mail", 5, "", "", "555", "ada@example.net", "", "555"},
        {"e-mail before its at sign", 5, "", "", "", "ada@example.net", "", "ada"},
        {"e-mail starting with the at sign", 5, "", "", "", "@example.net", "", "@example.net"},
        {"e-mail without an at sign", 5, "", "", "", "ada", "", "ada"},
        {"profile phone number", 5, "", "", "", "", R"({"phone_numbers":[{"country":"US","local":"(555) 0100"}]})",
         "(555) 0100"},
        {"nothing", 5, "", "", "", "", "", "#5"},
        {"nothing, own user", kMe, "", "", "", "", "", ""},
        {"telephone user", phoneUser, "Not", "Shown", "", "", "", "+15550100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefObj::Ptr<AUserInfo> i(new AUserInfo(c.uid));
        i->info.firstName = c.first, i->info.lastName = c.last, i->info.phone = c.phone, i->info.email = c.email;
        i->info.profile = c.profile;
        // The AUser constructor works out the display name, so no further call is needed before
        // the check.
        RefObj::Ptr<AUser> user(new AUser(i.get(), client->netClient(), kMe));
        EXPECT_EQ(user->info()->info.displayName, c.display);
    }
    // A display name that is already there wins even for a telephone user, but the phone field is
    // still filled from the uid.
    RefObj::Ptr<AUserInfo> named(new AUserInfo(phoneUser));
    named->info.displayName = "Desk";
    RefObj::Ptr<AUser> user(new AUser(named.get(), client->netClient(), kMe));
    EXPECT_EQ(user->info()->info.displayName, "Desk");
    EXPECT_EQ(user->info()->info.phone, "+15550100");
}

TEST_F(UsersTest, WallComesFromTheProfileAndABrokenProfileIsLogged) {
    RefObj::Ptr<AUserInfo> i(info(5));
    i->info.profile = R"({"wall":"hello","bio":"b"})";
    RefObj::Ptr<AUser> user(new AUser(i.get(), client->netClient(), kMe));
    EXPECT_EQ(user->wall(), "hello");
    LogCapture log;
    RefObj::Ptr<AUserInfo> broken(info(5));
    // Replacing a good profile with a broken one clears the wall; the earlier "hello" must not
    // linger.
    broken->info.profile = "{wall";
    user->syncInfo(broken.get());
    EXPECT_EQ(user->wall(), "");
    EXPECT_TRUE(log.contains(Log::PNC, "Fail parse contact profile [{wall]"));
}

TEST_F(UsersTest, UsersMoveBetweenRosterAndTemporaryAsTheirGroupsChange) {
    users().events.clear();
    // User 5 has a group and goes to the roster as "added 5"; user 6 has none and goes to the
    // temporary users as "tmp 6".
    users().syncUserInfo(info(5, {7}).get());
    users().syncUserInfo(info(6).get());
    EXPECT_EQ(users().findByUID(5, AUsersList::RosterOnly)->uid(), 5u);
    EXPECT_EQ(users().findByUID(6, AUsersList::RosterOnly), nullptr);
    AUser* six = users().findByUID(6, AUsersList::WithTmp);
    ASSERT_NE(six, nullptr);

    users().syncUserInfo(info(5).get());  // no group left
    EXPECT_EQ(users().findByUID(5, AUsersList::RosterOnly), nullptr);
    AUser* five = users().findByUID(5, AUsersList::WithTmp);
    ASSERT_NE(five, nullptr);
    users().syncUserInfo(info(5, {3}).get());
    // The same object comes back from the temporary users, so pointers to a user stay good across
    // such moves.
    EXPECT_EQ(users().findByUID(5, AUsersList::RosterOnly), five);
    users().syncUserInfo(info(6, {3}).get());
    EXPECT_EQ(users().findByUID(6, AUsersList::RosterOnly), six);

    // Leaving the roster is told as "changed 5", not as "tmp 5", and coming back counts as being
    // added again.
    EXPECT_EQ(users().events, (std::vector<std::string>{"added 5", "tmp 6", "changed 5", "added 5", "added 6"}));
    EXPECT_TRUE(five->flags() & AUser::InfoReceived);
    // The own user waits among the temporary users until its details come, then is a roster member without
    // any group.
    EXPECT_EQ(rosterOrder(), (std::vector<uint64_t>{5, 6}));
    users().syncUserInfo(info(kMe).get());
    EXPECT_EQ(users().findByUID(kMe, AUsersList::RosterOnly), users().me());
    EXPECT_EQ(rosterOrder(), (std::vector<uint64_t>{5, 6, kMe}));
    EXPECT_EQ(users().events.back(), "added 1001");
    std::string dump;
    users().dbg_dubmpAll(dump);
    EXPECT_NE(dump.find(": 5 [User 5], groups: [3]\r\n"), std::string::npos) << dump;
}

TEST_F(UsersTest, FindingUnknownUsersByMode) {
    EXPECT_EQ(users().findByUID(77, AUsersList::RosterOnly), nullptr);
    EXPECT_EQ(users().findByUID(77, AUsersList::WithTmp), nullptr);
    // CreateTmp makes the user on the first call and finds the same one on the next. Making it
    // raises no event, as the empty list below shows.
    AUser* made = users().findByUID(77, AUsersList::CreateTmp);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(users().findByUID(77, AUsersList::CreateTmp), made);
    EXPECT_EQ(users().tmpSize(), 2u);  // with the own user
    EXPECT_EQ(made->info()->info.displayName, "#77");
    EXPECT_TRUE(users().events.empty());

    UCC::UI::ContactInfo contact;
    contact.firstName = "Grace";
    contact.lastName = "Hopper";
    contact.bio = "b";
    // The contact supplies the names of a user made on the spot. The profile is written as JSON
    // with all four members, the unset ones as an empty string, false or an empty list.
    AUser* fromContact = users().findByUID(78, AUsersList::CreateTmp, &contact);
    EXPECT_EQ(fromContact->info()->info.displayName, "Grace Hopper");
    EXPECT_EQ(fromContact->info()->info.profile, R"({"bio":"b","avatar":"","verified":false,"phone_numbers":[]})");
}

class ResolvingUsersTest : public UsersTest {
protected:
    // Set in the constructor because SetUp has already built the client by the time a test body
    // runs.
    ResolvingUsersTest() { options = 1; }
};

TEST_F(ResolvingUsersTest, AnUnknownUserIsAskedForOnce) {
    // Two lookups in a row, before anything has crossed to the io thread, must share one user.
    AUser* made = users().findByUID(77, AUsersList::CreateTmp);
    EXPECT_EQ(users().findByUID(77, AUsersList::CreateTmp), made);
    settle();
    int known = 0;
    // The resolver belongs to the io side, so it is asked there, and only after settle has let the
    // lookup's request get across.
    onTeam([&] { known = client->netClient()->io_resolver4chn(0)->findUser(77) != nullptr; });
    EXPECT_EQ(known, 1);
}

TEST_F(UsersTest, OwnStatusFollowsReadinessAndSubscriptionsAreSentOnce) {
    AUser* me = users().me();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->info()->status()->code, 0u);
    // The chosen status is remembered while the client is not ready, but the own user goes on
    // showing 0 until onClientReady.
    client->setOnlineStatus(UCC::Busy, "in a call");
    EXPECT_EQ(me->info()->status()->code, 0u);  // not ready: offline
    users().onClientReady();
    EXPECT_EQ(me->info()->status()->code, uint32_t(UCC::Busy));
    EXPECT_EQ(me->info()->status()->text, "in a call");
    users().events.clear();
    client->setOnlineStatus(UCC::Away, "");
    EXPECT_EQ(me->info()->status()->code, uint32_t(UCC::Away));
    // One change of status gives one event for the own user.
    EXPECT_EQ(users().events, (std::vector<std::string>{"changed 1001"}));
    users().onClientDisconnected();
    EXPECT_EQ(me->info()->status()->code, 0u);

    AUser* tmp = users().findByUID(77, AUsersList::CreateTmp);
    LogCapture log;
    // Subscribing already sends the request, so the explicit send that follows finds it sent and
    // only logs that.
    tmp->subscribeToProfile(true);
    tmp->sendProfileSubscribe();
    EXPECT_TRUE(log.contains(Log::EVT, "UCC::UI:: subscribe to user profile 77"));
    EXPECT_TRUE(log.contains(Log::DBG, "UCC::UI:: already subscribed to user profile 77"));
    // A disconnection forgets the subscription and the wish for it.
    users().onClientDisconnected();
    EXPECT_EQ(tmp->flags() & (AUser::ProfileSubscriptionWanted | AUser::ProfileSubscriptionSent), 0u);
    // Group 4 turns 77 into a roster member, still through the same object, and a roster member's
    // wish to subscribe is turned down.
    users().syncUserInfo(info(77, {4}).get());
    tmp->subscribeToProfile(true);
    EXPECT_TRUE(log.contains(Log::DBG, "UCC::UI:: ignore subscribed for roster member profile 77"));
}

TEST_F(UsersTest, GroupInformationMakesGroupsAndTellsTheOwnUser) {
    // The own user is put into group 9 but not into 10, which decides who hears about the groups
    // below.
    users().syncUserInfo(info(kMe, {9}).get());
    users().events.clear();
    UCC::UI::ContactInfo contact;
    contact.firstName = "sales";
    contact.chatId = UCP::ChatID(0x2000000000000001ull, 5);
    users().syncGroupInfo(9, 3, contact);
    users().syncGroupInfo(10, 1, UCC::UI::ContactInfo{});
    UCC::UI::Group* nine = users().findGroup(9);
    ASSERT_NE(nine, nullptr);
    EXPECT_TRUE(nine->loaded);
    EXPECT_EQ(nine->version, 3u);
    EXPECT_EQ(nine->contact()->displayName(), "sales");
    EXPECT_EQ(nine->contact()->sortKey(), "SALES");
    EXPECT_EQ(nine->contact()->userPart().groupId, 0u);  // the answer's record replaces the whole part
    // News of group 9 is followed by a change of the own user, who is in it; group 10 is reported
    // alone.
    EXPECT_EQ(users().events, (std::vector<std::string>{"group 9", "changed 1001", "group 10"}));

    users().events.clear();
    users().onGroupInfoFailed(10);
    EXPECT_TRUE(users().findGroup(10)->failed);
    LogCapture log;
    // Failure is recorded only on a group that is known. For 11 there is a log line and no event.
    users().onGroupInfoFailed(11);
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI::AUsersList group 11 not found"));
    EXPECT_EQ(users().events, (std::vector<std::string>{"group 10"}));
}

// The io side's user: roster groups collected during a sync, presence per location.
TEST_F(UsersTest, RosterSyncSortsGroupsAndPublishesOneCopy) {
    RefObj::Ptr<UCC::UI::ANetUserInfo> user(new UCC::UI::ANetUserInfo(55, nullptr));
    UCC::RosterContactInfo entry;
    entry.uid = 55;
    entry.displayName = "Roster Fiftyfive";
    // Plays one roster round on the io thread: start, one item per group, then the flush. The
    // answers of syncRosterItem are collected to see whether an item asks to be published at once,
    // and settle afterwards carries the published copy to the main thread.
    auto sync = [&](std::vector<uint64_t> groups) {
        std::vector<bool> publishNow;
        onTeam([&] {
            UCC::UI::Resolver* resolver = client->netClient()->io_resolver4chn(0);
            user->setFlags(UCC::UI::AObjectInfo::Unlocked);
            user->startRosterSync();
            for (size_t i = 0; i < groups.size(); ++i) {
                entry.groupId = groups[i];
                publishNow.push_back(user->syncRosterItem(entry, false, i == 0));
            }
            user->flushPendingGroups(resolver);
        });
        settle();
        return publishNow;
    };
    users().events.clear();
    // Neither item is published at once. The groups are collected as 7 and 3, sorted by the flush
    // to 3 and 7, and reach the list as a single "added 55".
    EXPECT_EQ(sync({7, 3}), (std::vector<bool>{false, false}));
    EXPECT_EQ(user->info.groups, (std::vector<uint64_t>{3, 7}));
    EXPECT_EQ(users().events, (std::vector<std::string>{"added 55"}));
    AUser* ui = users().findByUID(55, AUsersList::RosterOnly);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->info()->info.groups, (std::vector<uint64_t>{3, 7}));
    EXPECT_EQ(ui->info()->info.displayName, "Roster Fiftyfive");
    EXPECT_EQ(ui->info()->info.contactState, 1u);

    users().events.clear();
    // The same groups in another order are no change, so nothing is published.
    sync({3, 7});
    EXPECT_TRUE(users().events.empty());
    // The groups of a round replace the earlier ones: 3 is not named this time and drops out.
    sync({7});
    EXPECT_EQ(users().events, (std::vector<std::string>{"changed 55"}));
    EXPECT_EQ(ui->info()->info.groups, (std::vector<uint64_t>{7}));

    // Outside a sync a group counts at once.
    bool now = false;
    onTeam([&] { now = user->addGroup(8); });
    EXPECT_TRUE(now);
    // With the user marked as published, adding group 8 a second time changes nothing and answers
    // false, while removing it is a change again.
    user->setFlags(UCC::UI::AObjectInfo::Published);
    onTeam([&] { now = user->addGroup(8); });
    EXPECT_FALSE(now);
    onTeam([&] { now = user->delGroup(8); });
    EXPECT_TRUE(now);
    EXPECT_EQ(user->info.groups, (std::vector<uint64_t>{7}));
}

TEST_F(UsersTest, OwnEntryTakesItsProfileOnlyFromThePrivateGroup) {
    RefObj::Ptr<UCC::UI::ANetUserInfo> me(new UCC::UI::ANetUserInfo(kMe, nullptr));
    UCC::RosterContactInfo shared;
    shared.uid = kMe;
    shared.groupId = 12;
    shared.profile = R"({"bio":"as others see me"})";
    // The entry comes from group 12, so its profile is left out, though it still marks the user as
    // resolved and its group is kept.
    me->syncRosterItem(shared, true, false);
    EXPECT_TRUE(me->info.profile.empty());
    EXPECT_TRUE(me->isResolved());
    // The group id is left unset, which reads as group 0, and only such an entry may bring the own
    // profile.
    UCC::RosterContactInfo own;
    own.uid = kMe;
    own.profile = R"({"bio":"mine"})";
    me->syncRosterItem(own, true, false);
    EXPECT_EQ(me->info.profile, own.profile);
    // Outside a roster round the groups stay in order of arrival, here 12 before 0.
    EXPECT_EQ(me->info.groups, (std::vector<uint64_t>{12, 0}));
}

TEST_F(UsersTest, PresenceOfSeveralLocations) {
    RefObj::Ptr<UCC::UI::ANetUserInfo> user(new UCC::UI::ANetUserInfo(55, nullptr));
    auto status = [](int code) { return RefObj::Ptr<UCC::ContactStatus>(new UCC::ContactStatus(code, "")); };
    // updateStatus and delStatus tell whether the shown status changed, not whether a location was
    // stored. Away at location 1 is news the first time and none the second.
    EXPECT_TRUE(user->updateStatus(1, status(UCC::Away)));
    EXPECT_EQ(user->status()->code, uint32_t(UCC::Away));
    EXPECT_FALSE(user->updateStatus(1, status(UCC::Away)));
    EXPECT_TRUE(user->updateStatus(2, status(UCC::Available)));  // higher priority
    EXPECT_EQ(user->status()->code, uint32_t(UCC::Available));
    // Location 3 ranks below the one shown, so nothing changes outside, but it is kept: once 2 and
    // 1 are gone its status is the one shown.
    EXPECT_FALSE(user->updateStatus(3, status(UCC::NotAvailable)));
    EXPECT_TRUE(user->delStatus(2));
    EXPECT_EQ(user->status()->code, uint32_t(UCC::Away));
    // A location that was never reported has nothing to remove.
    EXPECT_FALSE(user->delStatus(9));
    EXPECT_TRUE(user->delStatus(1));
    EXPECT_EQ(user->status()->code, uint32_t(UCC::NotAvailable));
    EXPECT_TRUE(user->delStatus(3));
    EXPECT_EQ(user->status()->code, 0u);

    user->setFlags(UCC::UI::AObjectInfo::Published);
    user->onClientDisconnected();
    EXPECT_TRUE(user->flags() & UCC::UI::AObjectInfo::Published);  // offline already: nothing to show
    user->updateStatus(1, status(UCC::Busy));
    // Set again so that the disconnection has a flag to clear. It does so only if the shown status
    // changes, here from Busy to 0.
    user->setFlags(UCC::UI::AObjectInfo::Published);
    user->onClientDisconnected();
    EXPECT_FALSE(user->flags() & UCC::UI::AObjectInfo::Published);
    EXPECT_EQ(user->status()->code, 0u);
    EXPECT_FALSE(user->delStatus(1));  // the locations went with the connection
}

// The roster of the sign-in and presence pushes, from a server on the loopback.
class RosterWireTest : public UsersTest {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        UsersTest::SetUp();
    }
    void TearDown() override {
        // The client is destroyed and the io thread stopped before the switch goes back, so no
        // sign-in is under way when it changes. The switch is static and would otherwise carry
        // over to later tests.
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    static FakeChatServer::Options withRoster() {
        using chatwire::Body;
        FakeChatServer::Options o;
        o.uid = kMe;
        o.loginTwoSteps = true;
        // Group 7 with its information (owner 555), then group 3 without; user 2002 is in both, 2003 in 3 only.
        o.roster.push_back(Body()
                               .u64(76, 7)
                               .u64(83, 555)
                               .str(8, "Sales")
                               .mark()
                               .u64(4, 2002)
                               .str(3, "Bob Roster")
                               .str(10, "bob@example.net")
                               .mark()
                               .bytes());
        // Group 3 brings its number and no name, so its users join it but findGroup gives null for
        // it.
        o.roster.push_back(Body()
                               .u64(76, 3)
                               .mark()
                               .u64(4, 2002)
                               .str(3, "Bob Roster")
                               .str(10, "bob@example.net")
                               .mark()
                               .u64(4, 2003)
                               .str(3, "Carol")
                               .mark()
                               .bytes());
        return o;
    }
    // Not static, as the port is known only from the running server.
    UCC::ConnectionInfo signIn() const {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        return info;
    }
    static chatwire::Packet presence(uint64_t uid, uint32_t location, UCC::ContactStatusCode code) {
        chatwire::Packet p = chatwire::make(6, 28);
        chatwire::setU64(p, 16, uid);
        chatwire::setU32(p, 28, location);
        // The priority comes from a ContactStatus of the same code, so the two can't disagree; it
        // decides which of several locations is shown.
        chatwire::setU32(p, 32, UCC::ContactStatus(code, "").priority);
        chatwire::setU32(p, 36, code);
        return p;
    }
    // Names one location only; the user's other locations stay as they are.
    static chatwire::Packet offline(uint64_t uid, uint32_t location) {
        chatwire::Packet p = chatwire::make(7, 16);
        chatwire::setU64(p, 16, uid);
        chatwire::setU32(p, 28, location);
        return p;
    }
    // Pass the uid with its leading space: " 2002" matches "added 2002" but not an event for
    // 12002. An event equal to the suffix doesn't count.
    size_t eventsFor(const std::string& suffix) {
        size_t n = 0;
        for (const auto& e : users().events) n += e.size() > suffix.size() && e.ends_with(suffix);
        return n;
    }

    // Built with the fixture, so the server already listens when a test calls signIn. TearDown has
    // stopped the client by the time it is destroyed.
    FakeChatServer server{withRoster()};
};

TEST_F(RosterWireTest, SignInRosterReachesTheUsersListSortedAndOnce) {
    client->connect(signIn(), false);
    ASSERT_TRUE(pumpUntil([&] {
        AUser* bob = users().findByUID(2002, AUsersList::RosterOnly);
        return client->isReady() && bob && users().findGroup(7);
    }));
    // Gives a second, unwanted event for user 2002 time to arrive, so that the count of one below
    // means something.
    settle();
    AUser* bob = users().findByUID(2002, AUsersList::RosterOnly);
    // The server sent group 7 before group 3, yet the list is sorted.
    EXPECT_EQ(bob->info()->info.groups, (std::vector<uint64_t>{3, 7}));
    EXPECT_EQ(bob->info()->info.displayName, "Bob Roster");
    EXPECT_EQ(bob->info()->info.email, "bob@example.net");
    EXPECT_EQ(eventsFor(" 2002"), 1u) << ::testing::PrintToString(users().events);
    EXPECT_EQ(users().findByUID(2003, AUsersList::RosterOnly)->info()->info.groups, (std::vector<uint64_t>{3}));
    UCC::UI::Group* sales = users().findGroup(7);
    // The number sent with the group, 555, ends up as its version.
    EXPECT_EQ(sales->version, 555u);
    EXPECT_EQ(sales->contact()->displayName(), "Sales");
    EXPECT_EQ(sales->contact()->userPart().groupId, 7u);
    EXPECT_EQ(users().findGroup(3), nullptr);  // no information came for it
    EXPECT_EQ(client->offMainThread, 0);
}

TEST_F(RosterWireTest, PresenceFromTwoLocationsAndBackToOffline) {
    client->connect(signIn(), false);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady() && users().findByUID(2002, AUsersList::RosterOnly); }));
    AUser* bob = users().findByUID(2002, AUsersList::RosterOnly);
    // Asks the user for its info and status anew on each poll, so a replaced record is seen.
    auto shown = [&] { return bob->info()->status()->code; };
    // Each packet is awaited before the next is sent, or a state in between could be passed over.
    // Away at location 1 shows first, Available at 2 outranks it, and as 2 and then 1 go offline
    // it falls back to Away and then 0.
    server.send(presence(2002, 1, UCC::Away));
    ASSERT_TRUE(pumpUntil([&] { return shown() == UCC::Away; }));
    server.send(presence(2002, 2, UCC::Available));
    ASSERT_TRUE(pumpUntil([&] { return shown() == UCC::Available; }));
    server.send(offline(2002, 2));
    ASSERT_TRUE(pumpUntil([&] { return shown() == UCC::Away; }));
    server.send(offline(2002, 1));
    ASSERT_TRUE(pumpUntil([&] { return shown() == 0; }));
    // A status for a user the persona does not know changes nothing.
    server.send(presence(4004, 1, UCC::Busy));
    // Nothing is expected to happen, so there is no condition to wait for and settle lets the
    // threads run instead.
    settle();
    EXPECT_EQ(users().findByUID(4004, AUsersList::WithTmp), nullptr);
}

// Details the service pushes for a user the persona knows replace what it had and reach the users list; for a
// user it does not know they make none.
TEST_F(RosterWireTest, PushedUserDetailsReachAKnownUser) {
    client->connect(signIn(), false);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady() && users().findByUID(2002, AUsersList::RosterOnly); }));
    auto pushInfo = [&](uint64_t uid, const std::string& name) {
        // Command 36 covers several messages, told apart by the two numbers at 16 and 18: 1 and 3
        // here for pushed details, 5 and 1 for a group request, 6 and 1 for a roster request.
        chatwire::Packet p = chatwire::make(36, 32);
        chatwire::setU16(p, 16, 1);
        chatwire::setU16(p, 18, 3);
        chatwire::setU64(p, 24, uid);
        p.body = chatwire::Body().str(3, name).str(10, "rob@example.net").bytes();
        server.send(p);
    };
    pushInfo(2002, "Robert");
    AUser* bob = users().findByUID(2002, AUsersList::RosterOnly);
    ASSERT_TRUE(pumpUntil([&] { return bob->info()->info.displayName == "Robert"; }));
    EXPECT_EQ(bob->info()->info.email, "rob@example.net");
    pushInfo(4004, "Dave");
    settle();
    EXPECT_EQ(users().findByUID(4004, AUsersList::WithTmp), nullptr);
}

TEST_F(RosterWireTest, GroupInformationRequestAnsweredOrRefused) {
    using chatwire::Body;
    // Atomic because the server's handler writes it while the test thread reads it.
    std::atomic<uint64_t> asked{0};
    server.setHandler([&](const chatwire::Packet& p) -> std::vector<chatwire::Packet> {
        if (p.command != 36 || p.u16At(16) != 5 || p.u16At(18) != 1) return {};
        asked = p.u64At(24);
        if (p.u64At(24) == 40) {
            // The answer repeats the request's id, which is how the client pairs the two.
            chatwire::Packet ok = chatwire::make(1, 0, chatwire::Response | chatwire::Last, p.requestId);
            // 12 becomes the group's version, and "Support" and "Desk" are joined into its display
            // name.
            ok.body = Body().u64(83, 12).mark(93).str(8, "Support").str(9, "Desk").mark().u32(700, 1).bytes();
            return {ok};
        }
        chatwire::Packet error = chatwire::make(2, 0, chatwire::Response | chatwire::Last, p.requestId);
        error.body = Body().u32(1, 404).str(2, "no such group").bytes();
        return {error};
    });
    client->connect(signIn(), false);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    users().events.clear();
    (new UCC::UI::UCCGroupInfoRequest(client->mainPersona(), 40))->postExec();
    ASSERT_TRUE(pumpUntil([&] { return users().findGroup(40) != nullptr; }));
    EXPECT_EQ(asked.load(), 40u);
    UCC::UI::Group* group = users().findGroup(40);
    EXPECT_TRUE(group->loaded);
    EXPECT_EQ(group->version, 12u);
    EXPECT_EQ(group->contact()->displayName(), "Support Desk");

    // A refused request marks a known group failed.
    users().syncGroupInfo(41, 1, UCC::UI::ContactInfo{});
    users().events.clear();
    (new UCC::UI::UCCGroupInfoRequest(client->mainPersona(), 41))->postExec();
    ASSERT_TRUE(pumpUntil([&] { return users().findGroup(41)->failed; }));
    EXPECT_EQ(users().events, (std::vector<std::string>{"group 41"}));
}

// With option 0x2 the roster comes by a request once the session is up, and again after every reconnection.
class SyncRosterTest : public UsersTest {
protected:
    // Has to be set before SetUp passes the options to the client.
    SyncRosterTest() { options = 0x2; }
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        UsersTest::SetUp();
        server.setHandler([this](const chatwire::Packet& p) -> std::vector<chatwire::Packet> {
            using chatwire::Body;
            // The top eight bits of the flags carry the channel, 0 being the main session. Each
            // answer repeats them, so it goes back to the persona that asked.
            const uint32_t channel = p.flags & 0xFF000000u;
            if (p.command == 26) {  // resolve: every user asked for is known by a name of its own
                Body users;
                for (const auto& e : p.entries())
                    if (e.key == 65) users.u64(65, e.asU64()).str(3, "User " + std::to_string(e.asU64())).mark();
                chatwire::Packet ok = chatwire::make(1, 0, chatwire::Response | chatwire::Last | channel, p.requestId);
                ok.body = users.bytes();
                return {ok};
            }
            if (p.command != 36 || p.u16At(16) != 6 || p.u16At(18) != 1) return {};
            ++rosterRequests;
            if (channel) ++subRosterRequests;
            chatwire::Packet items = chatwire::make(10, 0, chatwire::Response | channel, p.requestId);
            // Bob comes in group 9 and then in group 4, as two records under one name; the tests
            // expect one user with 4 and 9 in sorted order.
            items.body = Body()
                             .u64(76, 9)
                             .mark()
                             .u64(4, 2002)
                             .str(3, "Bob Synced")
                             .mark()
                             .u64(76, 4)
                             .mark()
                             .u64(4, 2002)
                             .str(3, "Bob Synced")
                             .mark()
                             .bytes();
            // Two OK answers follow the items and only the second carries Last. A client that took
            // the first for the end would finish a packet too early.
            chatwire::Packet notLast = chatwire::make(1, 0, chatwire::Response | channel, p.requestId);
            chatwire::Packet ok = chatwire::make(1, 0, chatwire::Response | chatwire::Last | channel, p.requestId);
            return {items, notLast, ok};
        });
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    static FakeChatServer::Options serverOptions() {
        FakeChatServer::Options o;
        o.uid = kMe;
        o.loginTwoSteps = true;
        return o;
    }
    UCC::ConnectionInfo signIn() const {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        return info;
    }

    // A sub-channel packet: opened (1) with its token, or closed (2).
    static chatwire::Packet subChannel(uint8_t channel, uint8_t what, uint64_t uid, const std::string& token) {
        chatwire::Packet p = chatwire::make(37, 28);
        p.fixed[0] = char(channel);
        p.fixed[1] = char(what);
        chatwire::setU64(p, 20, uid);
        // Closing a channel needs no token, so an empty one leaves the body empty.
        if (!token.empty()) p.body = chatwire::Body().str(106, token).bytes();
        return p;
    }
    static chatwire::Packet sessionReady(uint8_t channel) {
        // The channel goes into the top byte of the flags, the place the handler reads it from:
        // channel 2 gives 0x02000000.
        chatwire::Packet p = chatwire::make(36, 32, uint32_t(channel) << 24);
        chatwire::setU16(p, 16, 2);
        chatwire::setU16(p, 18, 5);
        return p;
    }

    // The counters are declared before the server, so they are destroyed after it and the handler
    // never counts into something gone. They are atomic because the test reads them while the
    // handler may be counting.
    std::atomic<int> rosterRequests{0};
    std::atomic<int> subRosterRequests{0};
    FakeChatServer server{serverOptions()};
};

TEST_F(SyncRosterTest, RosterByRequestThenAgainAfterAReconnection) {
    client->connect(signIn(), true);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady() && users().findByUID(2002, AUsersList::RosterOnly); }));
    EXPECT_EQ(rosterRequests.load(), 1);
    AUser* bob = users().findByUID(2002, AUsersList::RosterOnly);
    EXPECT_EQ(bob->info()->info.groups, (std::vector<uint64_t>{4, 9}));
    EXPECT_EQ(bob->info()->info.displayName, "Bob Synced");
    // The Established state reached the UI only behind the roster.
    EXPECT_EQ(client->count(UCC::Established), 1u);

    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    // The disconnection reaches the main thread before the io thread has armed the reconnection: let it finish.
    settle();
    // The reconnection waits on the manual clock, so without this step the client would stay
    // disconnected for good.
    clock.advance(1500);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady() && rosterRequests.load() == 2; }));
    settle();
    // The second roster lands on the same user object, and the repeated groups don't pile up.
    EXPECT_EQ(bob->info()->info.groups, (std::vector<uint64_t>{4, 9}));
    EXPECT_EQ(client->offMainThread, 0);
}

TEST_F(SyncRosterTest, ASubChannelIdentityComesUpIsReadyAndGoes) {
    constexpr uint64_t kOther = 3003;
    client->connect(signIn(), false);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    // The opening must come before the ready message, as it is what introduces channel 2 and its
    // uid.
    server.send(subChannel(2, 1, kOther, "sub-channel-token"));
    server.send(sessionReady(2));
    // Polled without the lookup's log line for a persona not there yet.
    auto known = [&] { return subRosterRequests.load() > 0 && client->findPersona(kOther); };
    ASSERT_TRUE(pumpUntil([&] { return subRosterRequests.load() > 0; }));
    // The roster request is counted on the server's side, so the persona may not have reached the
    // main thread yet and its readiness is awaited separately.
    ASSERT_TRUE(pumpUntil([&] { return known() && client->findPersona(kOther)->isReady(); }));
    UCC::UI::APersona* other = client->findPersona(kOther);
    EXPECT_EQ(other->channelId(), 2u);
    EXPECT_FALSE(other->isMain());
    EXPECT_EQ(subRosterRequests.load(), 1);
    ASSERT_NE(other->user(), nullptr);
    EXPECT_EQ(other->user()->uid(), kOther);
    EXPECT_TRUE(other->user()->flags() & AUser::ProfileSubscriptionWanted);
    // Its roster reached its own users list, not the main persona's.
    ASSERT_TRUE(pumpUntil([&] { return other->usersList()->findByUID(2002, AUsersList::RosterOnly) != nullptr; }));
    // User 2002 exists once per persona; the owner id tells this one from the main persona's user
    // with the same uid.
    EXPECT_EQ(other->usersList()->findByUID(2002, AUsersList::RosterOnly)->ownerId(), kOther);
    EXPECT_TRUE(client->isReady());
    std::string dump;
    client->dbg_showInfo(dump);
    EXPECT_NE(dump.find("Persona 3003 chats: 0"), std::string::npos) << dump;
    // The dump may name the persona but must leave out the token it was opened with.
    EXPECT_EQ(dump.find("sub-channel-token"), std::string::npos);

    server.send(subChannel(2, 2, kOther, ""));
    // The persona is still read through the same pointer after its channel has closed: it is
    // marked removed, is not ready and has no channel.
    ASSERT_TRUE(pumpUntil([&] { return other->isRemoved(); }));
    EXPECT_FALSE(other->isReady());
    EXPECT_FALSE(other->hasChannel());
    EXPECT_EQ(client->offMainThread, 0);
}

}  // namespace users_test
}  // namespace cvn::testing
