#include "cvn_libucc_ui/UCC/UI/AChat.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_libucc_ui/UCC/UI/ConfigChatAction.h"
#include "cvn_libucc_ui/UCC/UI/JoinChatAction.h"
#include "cvn_libucc_ui/UCC/UI/KickChatMemberAction.h"
#include "cvn_libucc_ui/UCC/UI/LeaveChatAction.h"
#include "cvn_libucc_ui/UCC/UI/RenameChatAction.h"
#include "cvn_testing/LogCapture.h"

#include <string>
#include <vector>

namespace cvn::testing {
namespace chat_test {

using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMember;
using UCC::UI::AMessage;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
constexpr uint64_t kRoomWord = 0x1000000000000077ull;

uint64_t ts(uint32_t second) { return uint64_t(second) << 32; }

// Records the events it is told of, as "added 5", "removed 5", "mrs 5", "guest+ 3", "guest- 3", "resolved".
class RecordingChat final : public AChat {
public:
    using AChat::AChat;
    void onMemberAdded(AMember* m) override { events.push_back("added " + std::to_string(m->user->uid())); }
    void onMemberRemoved(AMember* m) override { events.push_back("removed " + std::to_string(m->user->uid())); }
    void onMRSChanged(AMember* m) override { events.push_back("mrs " + std::to_string(m->user->uid())); }
    void onGuestAdded(UCC::UI::AGuest* g) override { events.push_back("guest+ " + std::to_string(g->info->guestId())); }
    void onGuestRemoved(UCC::UI::AGuest* g) override {
        events.push_back("guest- " + std::to_string(g->info->guestId()));
    }
    void onResolved() override { events.push_back("resolved"); }
    void onMessageChanged(AMessage* m, uint32_t what) override {
        if (what == 0) marks.push_back(uint32_t(m->ts >> 32));
    }
    std::vector<std::string> events;
    // Seconds of the messages whose read-mark count changed.
    std::vector<uint32_t> marks;
};

class ChatTest : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        client->init(kMe, "", false);
    }

    static RefObj::Ptr<AChatInfo> room(std::vector<std::pair<uint64_t, uint64_t>> members) {
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kRoomWord, 5), kMe}, 2));
        for (auto [uid, read] : members) info->info.members[uid] = UCC::MRSInfo{read, 0};
        return info;
    }
    RefObj::Ptr<RecordingChat> makeChat(AChatInfo* info) {
        RefObj::Ptr<RecordingChat> chat(new RecordingChat(info, client->mainPersona()));
        return chat;
    }
    static RefObj::Ptr<AMessage> text(uint32_t second, uint64_t sender) {
        UCC::UI::MessageInfo info;
        info.type = UCC::UI::MessageInfo::Join;
        info.time = ts(second);
        info.user1 = sender;
        return RefObj::Ptr<AMessage>(new AMessage(info));
    }
    static std::vector<std::string> queue(const AChat& chat) {
        std::vector<std::string> names;
        for (auto* a = chat.firstAction(); a; a = a->next) names.push_back(a->className);
        return names;
    }
};

TEST_F(ChatTest, PrivatePeerIsTheOtherWordEitherWayRound) {
    struct Case {
        UCP::ChatID cid;
        uint32_t type;
        uint64_t peer;
    } cases[] = {
        {UCP::ChatID(kMe, kPeer), 1, kPeer},
        {UCP::ChatID(kPeer, kMe), 1, kPeer},
        {UCP::ChatID(kRoomWord, 5), 2, 0},
    };
    for (const auto& c : cases) {
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{c.cid, kMe}, c.type));
        auto chat = makeChat(info.get());
        EXPECT_EQ(chat->privatePeerUID(), c.peer);
        EXPECT_EQ(chat->isMeJoined(), c.type == 1) << "a private chat starts with both as members";
    }
}

TEST_F(ChatTest, MembersWithoutAMarkKeepTheFlagUntilANewestMessageGivesOne) {
    auto info = room({{kMe, ts(20)}, {kPeer, ts(20)}, {3003, 0}});
    auto chat = makeChat(info.get());
    auto& history = chat->messages().history();
    auto older = text(10, kPeer);
    auto newer = text(20, kMe);
    history.putMessage(older.get(), nullptr, true);
    history.putMessage(newer.get(), older.get(), true);
    chat->doCreate();
    ASSERT_NE(chat->findMember(3003), nullptr);
    EXPECT_EQ(chat->findMember(3003)->lastReadMessage, nullptr) << "read nothing and sent nothing";
    EXPECT_EQ(chat->findMember(kPeer)->lastReadMessage, newer.get());
    EXPECT_EQ(newer->readMarks, 2u);
    EXPECT_TRUE(chat->flags() & AChat::MembersWithoutLRM);

    auto own = text(30, 3003);
    history.putMessage(own.get(), newer.get(), true);
    chat->fixUpNoLRMMembers(own.get());
    EXPECT_EQ(chat->findMember(3003)->lastReadMessage, own.get()) << "a member's own message counts as read";
    EXPECT_FALSE(chat->flags() & AChat::MembersWithoutLRM);

    chat->updateMRS(kPeer, UCC::MRSInfo{ts(30), 5});
    EXPECT_EQ(chat->findMember(kPeer)->lastReadMessage, own.get());
    EXPECT_EQ(newer->readMarks, 1u);
    EXPECT_EQ(own->readMarks, 2u);

    // The store repairs the marks while the message is still linked.
    chat->fixupRemovedLRM(own.get());
    history.popMessage(own.get());
    own->releaseRef();
    EXPECT_EQ(chat->findMember(kPeer)->lastReadMessage, newer.get()) << "falls back to the next older one";
    EXPECT_EQ(chat->findMember(3003)->lastReadMessage, newer.get());
}

TEST_F(ChatTest, ReadStatusesPostedFromTheRecordCompareValuesOnly) {
    auto info = room({{kMe, 0}, {kPeer, ts(20)}});
    auto chat = makeChat(info.get());
    chat->doCreate();
    struct Case {
        uint64_t uid;
        UCC::MRSInfo mrs;
        uint64_t expected;
        const char* log;
    } cases[] = {
        {kPeer, {ts(25), 9}, ts(25), "member 2002 set MRS to 25.0 (have 20.0)"},
        {kPeer, {ts(21), 1}, ts(25), "member 2002 ignore MRS 21.0 (have 25.0)"},
        {kPeer, {ts(25), 1}, ts(25), nullptr},
        {4004, {ts(25), 1}, 0, "member 4004 not found for MRS"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        chat->events.clear();
        chat->updateMRS(c.uid, c.mrs);
        if (AMember* m = chat->findMember(c.uid)) EXPECT_EQ(m->mrs.value, c.expected);
        if (c.log) EXPECT_TRUE(log.contains(Log::DBG, c.log) || log.contains(Log::WRN, c.log)) << c.log;
        EXPECT_EQ(chat->events.size(), c.expected == ts(25) && c.mrs.ts == 9 ? 1u : 0u);
    }
    EXPECT_EQ(chat->findMember(kPeer)->mrs.ts, 9u) << "an equal value changes nothing here";
}

TEST_F(ChatTest, ACopyOfTheRecordAddsAndRemovesMembersAndGuests) {
    auto info = room({{kMe, 0}, {kPeer, ts(20)}, {3003, 0}});
    auto chat = makeChat(info.get());
    chat->doCreate();
    RefObj::Ptr<AChatInfo> copy(new AChatInfo(*info));
    copy->info.members.erase(3003);
    copy->info.members[kPeer] = UCC::MRSInfo{ts(10), 0};
    copy->info.members[4004] = UCC::MRSInfo{0, 0};
    copy->addGuest(RefObj::Ptr<UCC::UI::AGuestInfo>(new UCC::UI::AGuestInfo(info->id(), 7)).get());
    copy->setFlags(UCC::UI::AObjectInfo::Resolved);
    chat->syncInfo(copy.get());
    EXPECT_EQ(chat->events, (std::vector<std::string>{"removed 3003", "added 4004", "guest+ 7", "resolved"}))
        << "an older read status changes nothing";
    EXPECT_EQ(chat->findMember(kPeer)->mrs.value, ts(20));
    EXPECT_EQ(info->info.members.count(4004), 1u);
    EXPECT_EQ(info->info.members.count(3003), 0u);
    ASSERT_NE(info->findGuest(7), nullptr);

    chat->events.clear();
    RefObj::Ptr<AChatInfo> without(new AChatInfo(*info));
    without->info.guests.clear();
    chat->syncInfo(without.get());
    EXPECT_EQ(chat->events, (std::vector<std::string>{"guest- 7"}));
    EXPECT_EQ(chat->firstGuest(), nullptr);
}

TEST_F(ChatTest, RoomChangesQueueActionsPrivateChatsRefuseThem) {
    auto roomInfo = room({{kMe, 0}, {kPeer, 0}});
    auto chat = makeChat(roomInfo.get());
    chat->setTitle("Plans");
    chat->addMember(3003);
    chat->kickMember(kPeer);
    chat->leave();
    EXPECT_EQ(queue(*chat), (std::vector<std::string>{"RenameChatAction", "JoinChatAction", "KickChatMemberAction",
                                                      "LeaveChatAction"}))
        << "the persona is not ready: everything waits in order";
    EXPECT_EQ(roomInfo->info.profile.title, "Plans");
    EXPECT_FALSE(chat->isOpen());

    RefObj::Ptr<AChatInfo> privateInfo(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
    auto pchat = makeChat(privateInfo.get());
    LogCapture log;
    pchat->setTitle("Plans");
    pchat->addMember(3003);
    pchat->kickMember(kPeer);
    pchat->leave();
    EXPECT_TRUE(queue(*pchat).empty());
    EXPECT_TRUE(privateInfo->info.profile.title.empty());
    for (const char* line : {"UCC::UI::AChat can't set title for private chat", "Can't add member to private chat",
                             "Can't kick member from private chat", "Can't leave from private chat"})
        EXPECT_TRUE(log.contains(Log::PNC, line)) << line;
}

TEST_F(ChatTest, MutingTwiceBeforeTheChatOpensLeavesOneActionWithTheLastValue) {
    auto info = room({{kMe, 0}});
    auto chat = makeChat(info.get());
    chat->setMuted(true, true);
    EXPECT_TRUE(chat->isMuted());
    chat->setMuted(false, true);
    EXPECT_FALSE(chat->isMuted());
    ASSERT_EQ(queue(*chat), (std::vector<std::string>{"ConfigChatAction"}));
    EXPECT_FALSE(static_cast<UCC::UI::ConfigChatAction*>(chat->firstAction())->muted());

    const int live = UCC::UI::ChatAction::s_objectsCount;
    RefObj::Ptr<UCC::UI::ChatAction> held(chat->firstAction(), true);
    chat = nullptr;
    EXPECT_EQ(held->chat, nullptr) << "the chat's end aborts what it queued";
    held = nullptr;
    EXPECT_EQ(UCC::UI::ChatAction::s_objectsCount, live - 1);
}

TEST_F(ChatTest, TouchRevivesOnlyWithNewerActivity) {
    auto info = room({{kMe, 0}});
    info->info.lastActivity = ts(50);
    auto chat = makeChat(info.get());
    EXPECT_FALSE(chat->touch(ts(40)));
    EXPECT_TRUE(chat->touch(ts(60)));
    EXPECT_EQ(info->info.lastActivity, ts(60));
}

}  // namespace chat_test
}  // namespace cvn::testing
