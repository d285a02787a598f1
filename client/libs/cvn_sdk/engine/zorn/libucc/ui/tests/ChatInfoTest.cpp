/*
 * Checks how a chat record reacts to events and when it owes the UI a new snapshot. The recurring
 * device is the Published flag: a test sets it, applies a change and looks whether the flag was
 * dropped. The first tests work on bare records and pass a null resolver where a call wants one.
 * The fixture tests run on the client's I/O service, because there users and guests are found
 * through the resolver and decide whether a chat counts as resolved. The last tests feed the
 * record from the chat client's own copy of a chat and check what is taken over.
 */
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <set>
#include <string>

namespace cvn::testing {
namespace chat_info_test {

using UCC::UI::AChatInfo;
using UCC::UI::AObjectInfo;

// The ids are chosen to be followed through the checks: both words of the private id are user ids,
// while the first word of the room id is far outside the users used here.
constexpr uint64_t kMe = 1001;
const UCC::UserChatID kPrivate{UCP::ChatID(kMe, 2002), kMe};
const UCC::UserChatID kRoom{UCP::ChatID(0x2000000000000001ull, 9), kMe};

// Collecting into an ordered set lets the checks compare membership without depending on the order
// in which the chat lists its members.
std::set<uint64_t> membersOf(const AChatInfo& chat) {
    std::set<uint64_t> uids;
    chat.getMembersUIDs(uids);
    return uids;
}

// A private chat derives its members from the two words of its id, and a zero word yields no
// member: (1001, 2002) gives both users, (0, 2002) gives only 2002, and an empty id gives none.
TEST(ChatInfoTest, PrivateChatsStartWithTheirParticipants) {
    struct Case {
        const char* name;
        UCC::UserChatID id;
        std::set<uint64_t> members;
    };
    const Case cases[] = {
        {"both words", kPrivate, {kMe, 2002}},
        {"one word", {UCP::ChatID(0, 2002), kMe}, {2002}},
        {"unknown chat", {UCP::ChatID(), kMe}, {}},
        {"room", kRoom, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 1 is passed for the room as well, so its empty member set must come from the id and
        // not from the type argument.
        RefObj::Ptr<AChatInfo> chat(new AChatInfo(c.id, 1));
        EXPECT_EQ(membersOf(*chat), c.members);
        // Members taken from the id start with a default read status; nothing is assumed to have
        // been read yet.
        for (const auto& [uid, mrs] : chat->info.members) EXPECT_EQ(mrs, UCC::MRSInfo{});
    }
}

// Activity must be strictly greater to count. After 10, a second 10 and a 9 both return false and
// leave the value at 10. The same rule protects a removal: touching with 10 keeps the chat
// removed, and only 11 brings it back.
TEST(ChatInfoTest, LastActivityOnlyRisesAndRevivesADroppedChat) {
    RefObj::Ptr<AChatInfo> chat(new AChatInfo(kRoom, 2));
    EXPECT_TRUE(chat->touch(10, false, nullptr));
    EXPECT_FALSE(chat->touch(10, false, nullptr));
    EXPECT_FALSE(chat->touch(9, false, nullptr));
    EXPECT_EQ(chat->info.lastActivity, 10u);
    chat->markAsRemoved();
    // Published is set after the removal, so the final check on it concerns touch alone. Removed
    // must still be there below, which also shows that setFlags adds bits and does not replace the
    // others.
    chat->setFlags(AObjectInfo::Published);
    EXPECT_FALSE(chat->touch(10, false, nullptr));
    EXPECT_TRUE(chat->flags() & AObjectInfo::Removed);
    EXPECT_TRUE(chat->touch(11, false, nullptr));
    EXPECT_FALSE(chat->flags() & AObjectInfo::Removed);
    EXPECT_TRUE(chat->flags() & AObjectInfo::Published);  // activity alone changes no snapshot
}

// A read status is a message mark and a time. The higher mark wins whatever its time, so {11, 9}
// replaces {10, 5}; for an equal mark the earlier time wins, so {10, 4} is taken and {10, 6} is
// not. Updates from this user go to both the member entry and the own status.
TEST(ChatInfoTest, ReadStatusesFollowTheirOrder) {
    struct Case {
        const char* name;
        uint64_t reader;
        UCC::MRSInfo update;
        UCC::MRSInfo member2002;
        UCC::MRSInfo own;
        // Only a reader who is not a member is worth a log line; reader 0 is ignored silently.
        bool logged;
    };
    // The chat starts with 2002 at {10, 5}, the own member entry at {20, 5} and the own status {20, 5}.
    const Case cases[] = {
        {"later message", 2002, {11, 9}, {11, 9}, {20, 5}, false},
        {"same message read earlier", 2002, {10, 4}, {10, 4}, {20, 5}, false},
        {"same message read later", 2002, {10, 6}, {10, 5}, {20, 5}, false},
        {"identical", 2002, {10, 5}, {10, 5}, {20, 5}, false},
        {"earlier message", 2002, {9, 1}, {10, 5}, {20, 5}, false},
        {"own member entry", kMe, {21, 1}, {10, 5}, {21, 1}, false},
        {"own older", kMe, {19, 1}, {10, 5}, {20, 5}, false},
        {"stranger", 3003, {99, 1}, {10, 5}, {20, 5}, true},
        {"nobody", 0, {99, 1}, {10, 5}, {20, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefObj::Ptr<AChatInfo> chat(new AChatInfo(kRoom, 2));
        chat->info.members[2002] = {10, 5};
        chat->info.members[kMe] = {20, 5};
        chat->info.ownReadMark = 20, chat->info.ownReadTs = 5;
        LogCapture log;
        // The update goes in without a resolver, so the outcome rests on the record and the status
        // alone.
        chat->updateMRS({kRoom, c.reader, c.update}, nullptr);
        EXPECT_EQ(chat->info.members[2002], c.member2002);
        EXPECT_EQ((UCC::MRSInfo{chat->info.ownReadMark, chat->info.ownReadTs}), c.own);
        EXPECT_EQ(log.contains(Log::PNC, "for MRS notification"), c.logged);
        // Neither the stranger nor reader 0 may gain an entry through an update: the two members
        // from the setup remain the only ones.
        EXPECT_EQ(chat->info.members.size(), 2u);
    }
    // This user without a member entry: only the own status.
    RefObj::Ptr<AChatInfo> chat(new AChatInfo(kRoom, 2));
    // The own status moves to {30, 3} even though this user is not listed, and the update must not
    // create a member entry as a side effect.
    chat->updateMRS({kRoom, kMe, {30, 3}}, nullptr);
    EXPECT_TRUE(chat->info.members.empty());
    EXPECT_EQ(chat->info.ownReadMark, 30u);
    EXPECT_EQ(chat->info.ownReadTs, 3u);
}

// An event changes the room only if the record is resolved and the version is above the stored
// one. Force lifts the version test but not the resolved test, and then stores the given version
// even if it is lower: from 5, a forced add at 2 leaves 2. An event without effect, such as adding
// a present member at 9, leaves the version at 5.
TEST(ChatInfoTest, RoomEventsNeedAResolvedRecordAndANewerVersion) {
    struct Case {
        const char* name;
        bool resolved;
        const char* op;  // "add", "force", "del", "title"
        uint64_t uid;
        uint64_t version;
        bool changed;
        std::set<uint64_t> members;
        uint64_t versionAfter;
    };
    // The room starts at version 5 with member 2002.
    const Case cases[] = {
        {"add", true, "add", 3003, 6, true, {2002, 3003}, 6},
        {"add, same version", true, "add", 3003, 5, false, {2002}, 5},
        {"add forced, same version", true, "force", 3003, 5, true, {2002, 3003}, 5},
        {"add forced, older version", true, "force", 3003, 2, true, {2002, 3003}, 2},
        {"add a member again", true, "force", 2002, 9, false, {2002}, 5},
        {"add, unresolved", false, "force", 3003, 9, false, {2002}, 5},
        {"delete", true, "del", 2002, 6, true, {}, 6},
        {"delete, same version", true, "del", 2002, 5, false, {2002}, 5},
        {"delete a stranger", true, "del", 3003, 6, false, {2002}, 5},
        {"delete, unresolved", false, "del", 2002, 6, false, {2002}, 5},
        {"title", true, "title", 0, 6, true, {2002}, 6},
        {"title, same version", true, "title", 0, 5, false, {2002}, 5},
        {"title, unresolved", false, "title", 0, 6, false, {2002}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefObj::Ptr<AChatInfo> chat(new AChatInfo(kRoom, 2));
        chat->info.version = 5;
        chat->info.members[2002] = {};
        chat->info.profile.title = "Old";
        // The flags are the starting point for two rules: Published shows later whether a change
        // was noted, and Resolved is left out for the cases in which every event must be refused.
        // The cast gives both branches of the choice the same type.
        chat->setFlags(AObjectInfo::Published | (c.resolved ? uint32_t(AObjectInfo::Resolved) : 0u));
        // Copied into a std::string so that the comparisons below look at the text and not at
        // pointers.
        const std::string op = c.op;
        bool changed = false;
        if (op == "add" || op == "force")
            changed = chat->addMember(c.uid, c.version, op == "force");
        else if (op == "del")
            changed = chat->delMember(c.uid, c.version);
        else
            changed = chat->setTitleAndAppMeta("New", R"({"description":"d"})", c.version);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(membersOf(*chat), c.members);
        EXPECT_EQ(chat->info.version, c.versionAfter);
        // Published was set before the event, so it must survive exactly when nothing changed. A
        // refused event that dropped it would cause a needless snapshot.
        EXPECT_EQ(bool(chat->flags() & AObjectInfo::Published), !c.changed);
        if (op == "title") {
            EXPECT_EQ(chat->info.profile.title, c.changed ? "New" : "Old");
            // The description is not passed separately; it is read out of the app meta JSON, so a
            // refused title event must leave it empty along with keeping the old title.
            EXPECT_EQ(chat->info.profile.description, c.changed ? "d" : "");
        }
    }
}

// Setting a value that is already there is no change. Published is set again before the later
// steps, since an earlier change has already cleared it and would otherwise hide whether the next
// one does.
TEST(ChatInfoTest, FlagsAndPhoneInfoMarkTheSnapshotDue) {
    RefObj::Ptr<AChatInfo> chat(new AChatInfo(kPrivate, 1));
    chat->setFlags(AObjectInfo::Published);
    chat->syncFavorite(false, nullptr);
    EXPECT_TRUE(chat->flags() & AObjectInfo::Published);
    chat->syncFavorite(true, nullptr);
    EXPECT_EQ(chat->info.appFlags, 1u);
    EXPECT_FALSE(chat->flags() & AObjectInfo::Published);

    chat->setFlags(AObjectInfo::Published);
    // Zero and false match what a new chat holds, so there is nothing to report.
    EXPECT_FALSE(chat->updateLastPhoneInfo(0, false));
    EXPECT_TRUE(chat->updateLastPhoneInfo(15550100, true));
    EXPECT_EQ(chat->info.lastPhoneCall, 15550100u);
    EXPECT_TRUE(chat->info.lastPhoneCallFlag);

    chat->setFlags(AObjectInfo::Published);
    EXPECT_FALSE(chat->removeOnDemandFlag());
    // Only the lowest bit is removed: 3 becomes 2, so the other global flag stays. With that bit
    // clear, as in the call before, the method returns false.
    chat->info.globalFlags = 3;
    EXPECT_TRUE(chat->removeOnDemandFlag());
    EXPECT_EQ(chat->info.globalFlags, 2u);
    EXPECT_FALSE(chat->flags() & AObjectInfo::Published);

    chat->setFlags(AObjectInfo::Resolved | AObjectInfo::FromResolveAnswer);
    chat->info.version = 4;
    // The first call resets the version to 0 and leaves the chat asking for a new resolve request.
    // The second finds nothing more to invalidate and returns false.
    EXPECT_TRUE(chat->invalidate());
    EXPECT_FALSE(chat->invalidate());
    EXPECT_EQ(chat->info.version, 0u);
    EXPECT_TRUE(chat->isNeedResolveRequest());
}

TEST(ChatInfoTest, DebugTextNamesTheChatAndItsMembers) {
    RefObj::Ptr<AChatInfo> chat(new AChatInfo(kPrivate, 1));
    chat->info.uuid = "u-1";
    chat->info.profile.setTitleAndAppMeta("T", R"({"description":"D"})");
    // The mark is printed as its high and low 32-bit halves, so 0x100000002 appears as 1.2, and
    // the untouched entry of 1001 as 0.0.
    chat->info.members[2002] = {0x100000002ull, 0};
    chat->info.globalFlags = 0x10, chat->info.userFlags = 0x300, chat->info.appFlags = 1;
    std::string text;
    chat->dbg_fullInfo(text);
    // The words of the chat id are in hex (1001 is 3E9, 2002 is 7D2), but the user after the @ is
    // in decimal. The search starts at the closing bracket, so the text before it is not pinned
    // down.
    EXPECT_NE(text.find("] P:3E9:7D2@1001 type: 1, sub-type: 0, resolved: 0, removed: 0, version 0\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("UUID: [u-1], title: [T], description: [D], appmeta: [{\"description\":\"D\"}]\r\n"),
              std::string::npos);
    // Flags are printed in hex without a prefix: 0x10 reads 10 and 0x300 reads 300.
    EXPECT_NE(text.find("Global flags: 10, user flags: 300, app flags: 1\r\n"), std::string::npos);
    EXPECT_NE(text.find("  Member 2002 mrs: 1.2\r\n"), std::string::npos);
    EXPECT_NE(text.find("  Member 1001 mrs: 0.0\r\n"), std::string::npos);
}

// Members are users: with user resolution on, a chat waits until every other member is known.
class ChatMembersTest : public UIClientFixture {
protected:
    // The team has to be running before the client is built on its I/O service, since onTeam posts
    // work there.
    void SetUp() override {
        team.start();
        team.wait4Run();
        client = std::make_unique<TestUIClient>(team.ioService(), 1);
        client->init(kMe, "", false);
    }
    // Runs the work on the I/O service and waits up to five seconds for it. A failing ASSERT
    // inside the work leaves only that function, so the promise is still set and the test body
    // continues after the call.
    void onTeam(const std::function<void()>& work) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            work();
            done.set_value();
        });
        done.get_future().wait_for(std::chrono::seconds(5));
    }
};

TEST_F(ChatMembersTest, ResolvedOnceEveryOtherMemberIsKnown) {
    onTeam([&] {
        UCC::UI::Resolver* resolver = client->netClient()->io_resolver4chn(0);
        RefObj::Ptr<AChatInfo> chat(new AChatInfo(kRoom, 2));
        chat->info.members = {{kMe, {}}, {2002, {}}, {3003, {}}};
        chat->setFlags(AObjectInfo::FromResolveAnswer);
        // This first check leaves both other members findable in the resolver, still unresolved,
        // which is why the chat must wait. Marking 2002 alone is not enough; the chat resolves on
        // the check that follows 3003. User 1001 is never marked here.
        chat->verifyObject(resolver);
        EXPECT_FALSE(chat->isResolved());
        ASSERT_NE(resolver->findUser(2002), nullptr);
        ASSERT_NE(resolver->findUser(3003), nullptr);
        resolver->findUser(2002)->setFlags(AObjectInfo::Resolved);
        chat->verifyObject(resolver);
        EXPECT_FALSE(chat->isResolved());
        resolver->findUser(3003)->setFlags(AObjectInfo::Resolved);
        chat->verifyObject(resolver);
        EXPECT_TRUE(chat->isResolved());
    });
}

TEST_F(ChatMembersTest, GuestsOfAResolveAnswerAreKnownAndASnapshotCopiesThem) {
    using cvn::testing::chatwire::Body;
    // The record holds guests 71 and 72, the latter with its name under key 32 instead of 3; both
    // must come back through name(). The title follows the guests, so reading "Room" requires
    // getting past the whole guest list. The iterator points into this string, which must
    // therefore outlive the parsing.
    const std::string record = Body()
                                   .cid(22, kRoom.cid.w[0], kRoom.cid.w[1])
                                   .u64(13, 3)
                                   .mark(30)
                                   .u64(4, 71)
                                   .str(26, "5551234")
                                   .str(3, "Guest One")
                                   .mark()
                                   .u64(4, 72)
                                   .str(32, "Guest Two")
                                   .mark()
                                   .mark()
                                   .str(14, "Room")
                                   .mark()
                                   .bytes();
    onTeam([&] {
        UCC::UI::Resolver* resolver = client->netClient()->io_resolver4chn(0);
        auto* chat = static_cast<UCC::UI::UCPChatInfo*>(resolver->requestChat(kRoom, 0, false));
        // With no members left, the chat has no users to wait for, and the resolved check below
        // depends on the answer and its guests.
        chat->info.members.clear();
        AChatInfo::Info value;
        uint64_t touch = 0;
        UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size()));
        ASSERT_TRUE(UCC::UI::UCPResolveRequest::loadChatInfo(it, value, touch, kMe, resolver));
        // The iterator must be used up: a leftover would mean that loading stopped before the end
        // of the record.
        EXPECT_FALSE(it.isValid());
        EXPECT_EQ(value.profile.title, "Room");
        ASSERT_EQ(value.guests.size(), 2u);
        chat->moveInfo(value, resolver, touch);
        EXPECT_TRUE(chat->isResolved());
        UCC::UI::AGuestInfo* one = chat->findGuest(71);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->identifier(), "5551234");
        EXPECT_EQ(one->name(), "Guest One");
        EXPECT_EQ(chat->findGuest(72)->name(), "Guest Two");
        // Asking the resolver for a guest the chat already has returns the same object, not a
        // second one.
        EXPECT_EQ(resolver->requestGuest(kRoom, 71), one);

        RefObj::Ptr<AChatInfo> snapshot(static_cast<AChatInfo*>(chat->clone4UI()));
        ASSERT_NE(snapshot->findGuest(71), nullptr);
        // The snapshot carries its own guest objects with equal content, so the UI does not share
        // the ones that the resolver side keeps changing.
        EXPECT_NE(snapshot->findGuest(71), one);
        EXPECT_EQ(snapshot->findGuest(71)->name(), "Guest One");
    });
}

TEST_F(ChatMembersTest, GuestsFollowTheChatClientsCopyOfTheRoom) {
    onTeam([&] {
        UCC::UI::Resolver* resolver = client->netClient()->io_resolver4chn(0);
        AChatInfo* chat = resolver->requestChat(kRoom, 0, false);
        RefObj::Ptr<UCC::GroupChatImpl> core(
            new UCC::GroupChatImpl(client->netClient()->client()->impl(), kRoom, 0, 1));
        // With no guests on either side there is nothing to take over, so the sync reports no
        // change.
        EXPECT_FALSE(chat->syncGuests(core.get(), resolver));

        auto join = [&](uint64_t id, const char* name) {
            UCC::GuestJoinLeaveInfo info;
            info.chat = kRoom;
            info.guestId = id;
            info.guest.name = name;
            core->addGuest(info);
        };
        join(81, "First");
        join(82, "Second");
        EXPECT_TRUE(chat->syncGuests(core.get(), resolver));
        ASSERT_NE(chat->findGuest(81), nullptr);
        EXPECT_EQ(chat->findGuest(81)->name(), "First");
        EXPECT_TRUE(chat->findGuest(82)->isResolved());
        EXPECT_TRUE(chat->checkGuests());
        // Guests and chat are all marked published so that the repeated sync starts from a settled
        // state; with the same two guests it must return false and keep the chat's flag.
        chat->findGuest(81)->setFlags(AObjectInfo::Published);
        chat->findGuest(82)->setFlags(AObjectInfo::Published);
        chat->setFlags(AObjectInfo::Published);
        EXPECT_FALSE(chat->syncGuests(core.get(), resolver));
        EXPECT_TRUE(chat->flags() & AObjectInfo::Published);

        UCC::GuestJoinLeaveInfo leave;
        // One sync has to handle a departure and a rename together. The departure is given by
        // guest id alone, and joining again as 82 replaces the name instead of adding a guest.
        leave.guestId = 81;
        core->delGuest(leave);
        join(82, "Renamed");
        EXPECT_TRUE(chat->syncGuests(core.get(), resolver));
        EXPECT_EQ(chat->findGuest(81), nullptr);
        EXPECT_EQ(chat->findGuest(82)->name(), "Renamed");
        EXPECT_FALSE(chat->flags() & AObjectInfo::Published);
    });
}

TEST_F(ChatMembersTest, AWaitingGuestThatGoesLeavesTheResolver) {
    onTeam([&] {
        UCC::UI::Resolver* resolver = client->netClient()->io_resolver4chn(0);
        AChatInfo* chat = resolver->requestChat(kRoom, 0, false);
        EXPECT_EQ(resolver->requestGuest({UCP::ChatID(7, 7), kMe}, 1), nullptr);  // no such chat
        // For a known chat, an unknown guest id creates a waiting guest and queues it in the
        // resolver; the chat's guest check fails as long as it waits.
        UCC::UI::AGuestInfo* waiting = resolver->requestGuest(kRoom, 91);
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(resolver->firstPendingGuest(), waiting);
        EXPECT_FALSE(chat->checkGuests());
        chat->takeGuest(91);  // the last reference goes with it
        // The taken reference was not kept, so the pointer in waiting is dead from here on. The
        // queue must be empty, as an entry left behind would point to a destroyed guest.
        EXPECT_EQ(resolver->firstPendingGuest(), nullptr);
        EXPECT_TRUE(chat->checkGuests());
        EXPECT_EQ(chat->takeGuest(91), nullptr);
    });
}

// The chat client's copy ends at version 4 and is taken for 2 and for 4, but not for 5. Equality
// counts here, unlike for single room events, which need a higher version.
TEST_F(ChatMembersTest, TheChatClientsCopyOfARoomUnlessOurVersionIsNewer) {
    struct Case {
        const char* name;
        uint64_t ours;
        bool taken;
    };
    const Case cases[] = {{"newer there", 2, true}, {"same version", 4, true}, {"older there", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onTeam([&] {
            UCC::UI::Resolver* resolver = client->netClient()->io_resolver4chn(0);
            RefObj::Ptr<UCC::GroupChatImpl> core(
                new UCC::GroupChatImpl(client->netClient()->client()->impl(), kRoom, 0, 1));
            UCC::RoomJoinInfo joined;
            // The member arrives with version 3 and the title with version 4, so the copy has both
            // and its final version is 4.
            joined.version = 3;
            joined.member = 2002;
            core->tryAddMember(joined);
            UCC::RoomUpdateInfo update;
            update.version = 4;
            update.title = "Core title";
            update.appMeta = R"({"description":"core"})";
            core->tryUpdateRoom(update);

            RefObj::Ptr<AChatInfo> chat(new AChatInfo(kRoom, 2));
            chat->info.version = c.ours;
            chat->info.profile.title = "Ours";
            chat->setFlags(AObjectInfo::Resolved | AObjectInfo::Published);
            const bool due = chat->syncWithUCCChat(core.get(), resolver);
            EXPECT_EQ(due, c.taken);
            EXPECT_EQ(chat->info.profile.title, c.taken ? "Core title" : "Ours");
            EXPECT_EQ(chat->info.profile.description, c.taken ? "core" : "");
            // A refused copy must be refused whole: title, description, members and version all
            // stay as they were.
            EXPECT_EQ(membersOf(*chat), c.taken ? std::set<uint64_t>{2002} : std::set<uint64_t>{});
            EXPECT_EQ(chat->info.version, c.taken ? 4u : c.ours);
        });
    }
}

// The last number is taken over even while the chat is unresolved, but the sync returns false
// until the other participant is known. The second call sees the same copy and returns true
// because only 2002 has changed state in between.
TEST_F(ChatMembersTest, TheChatClientsCopyOfAPrivateChatBringsItsLastNumber) {
    onTeam([&] {
        UCC::UI::Resolver* resolver = client->netClient()->io_resolver4chn(0);
        RefObj::Ptr<UCC::PrivateChatImpl> core(
            new UCC::PrivateChatImpl(client->netClient()->client()->impl(), kPrivate, 0, 1));
        core->lastUsedNumber = 15550100;
        core->lastUsedNumberFlag = true;
        RefObj::Ptr<AChatInfo> chat(new AChatInfo(kPrivate, 1));
        // Members wait for their users here (option 0x1): 2002 is not known yet.
        EXPECT_FALSE(chat->syncWithUCCChat(core.get(), resolver));
        EXPECT_FALSE(chat->isResolved());
        EXPECT_EQ(chat->info.lastPhoneCall, 15550100u);
        EXPECT_TRUE(chat->info.lastPhoneCallFlag);
        EXPECT_EQ(membersOf(*chat), (std::set<uint64_t>{kMe, 2002}));
        resolver->findUser(2002)->setFlags(AObjectInfo::Resolved);
        EXPECT_TRUE(chat->syncWithUCCChat(core.get(), resolver));
        EXPECT_TRUE(chat->isResolved());
    });
}

}  // namespace chat_info_test
}  // namespace cvn::testing
