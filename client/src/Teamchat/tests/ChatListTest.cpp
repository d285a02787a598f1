/*
 * Exercises the team client's chat list: chats enter it as synced records, and a listener added to
 * the client writes down what the list reports as short text lines. Helpers give a chat its title,
 * activity time, mute flag and unread messages, on which the sort orders, the unread count and the
 * search depend. Syncing a chat already raises reports, so tests that compare them clear the
 * recorder before the step they look at. The expected lines check what is reported and also in
 * which order.
 */
#include "Teamchat/Chats/ChatList.h"

#include "TeamchatTesting.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

#include <string>
#include <vector>

namespace teamchat_testing {
namespace chat_list_test {

class ListRecorder final : public Team::TeamClientListener {
public:
    // previous is the index the chat had before, or -1 when it had no place yet: "placed ALPHA 1"
    // tells of a move away from index 1.
    void onTeamClientChatPlaced(Team::TeamChat* chat, int previous) override {
        events.push_back("placed " + chat->info()->info.profile.title + " " + std::to_string(previous));
    }
    void onTeamClientUnreadChatsChanged(unsigned int count) override {
        events.push_back("unread " + std::to_string(count));
    }
    void onTeamClientRecentOrderChanged() override { events.push_back("order"); }
    std::vector<std::string> placed() const {
        std::vector<std::string> out;
        // rfind with position 0 can match at the very start only, so it works as a prefix test and
        // passes over "unread" and "order" lines.
        for (const auto& e : events)
            if (e.rfind("placed ", 0) == 0) out.push_back(e);
        return out;
    }
    std::vector<std::string> events;
};

class ChatListTest : public TeamClientFixture {
protected:
    // The base fixture makes the client, so it has to run before the recorder is added and the
    // list is fetched.
    void SetUp() override {
        TeamClientFixture::SetUp();
        client->add(&recorder);
        list = client->teamChatList();
    }
    // The recorder is taken out while the client still exists, so no report of the client's
    // shutdown reaches it.
    void TearDown() override {
        client->remove(&recorder);
        TeamClientFixture::TearDown();
    }
    // A titled room, word n, with the given activity.
    Team::TeamChat* room(uint64_t n, const std::string& title, uint32_t activity, bool muted = false) {
        // n is the second word of the chat id: two rooms of one test need different values, or
        // they would be the same chat.
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(0x2000000000000000ull, n), kMe}, 2));
        info->info.members[kMe] = UCC::MRSInfo{};
        info->info.members[kPeer] = UCC::MRSInfo{};
        info->info.profile.title = title;
        info->info.lastActivity = at(activity);
        // The lowest bit of the user flags is what makes the list treat the chat as muted.
        if (muted) info->info.userFlags |= 1;
        // The cast gives null when the sync yields no team chat, so callers check the result
        // before they use it.
        auto* chat = dynamic_cast<Team::TeamChat*>(list->syncChatInfo(info.get()));
        if (chat) chat->onTitleChanged();
        return chat;
    }
    // Unread messages of the peer in the chat's history, after its read position.
    static void unread(Team::TeamChat* chat, int count) {
        // Static, so the times go on rising from call to call and each message is newer than those
        // before it. They start at 1001, later than the activity of any room here.
        static uint32_t second = 1000;
        for (int i = 0; i < count; ++i) {
            UCC::UI::MessageInfo info;
            info.type = 3;
            info.time = at(++second);
            RefObj::Ptr<UCC::UI::AMessage> m(new Team::TeamChatMessage(info));
            m->senderUid = kPeer;
            // Put behind the current last message, which fits the rising times.
            chat->messages().history().putMessage(m.get(), chat->messages().history().last, true);
        }
    }
    // Follows the list's own links from the head, so it shows the stored order and not one worked
    // out for the test.
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (UCC::UI::AChat* c = list->head(); c; c = c->next) out.push_back(c->info()->info.profile.title);
        return out;
    }
    static std::vector<std::string> titles(const std::vector<Team::TeamChat*>& chats) {
        std::vector<std::string> out;
        for (auto* c : chats) out.push_back(c->info()->info.profile.title);
        return out;
    }

    ListRecorder recorder;
    // Fetched from the client in SetUp and usable until the base fixture takes the client down.
    Team::TeamChatList* list = nullptr;
};

TEST_F(ChatListTest, TheThreeSortOrders) {
    // The activities 30, 20, 10 and 5 settle the order by time. The names settle the order by
    // name: "alp" is a prefix of the two that differ only in case.
    Team::TeamChat* beta = room(1, "beta", 30);
    Team::TeamChat* alpha = room(2, "Alpha", 10);
    Team::TeamChat* alp = room(3, "alp", 20);
    Team::TeamChat* upper = room(4, "ALPHA", 5);
    ASSERT_TRUE(beta && alpha && alp && upper);
    EXPECT_EQ(order(), (std::vector<std::string>{"beta", "alp", "Alpha", "ALPHA"})) << "newest first";

    // The 0 given as the draft's time does not count: the chat stamps it with the service's time,
    // which beats beta's 30 and takes Alpha from third place to first.
    alpha->updateDraft(Team::TeamChat::DraftInfo{"soon", 0, "", 0});
    list->sortByTime(false);
    EXPECT_EQ(order(), (std::vector<std::string>{"Alpha", "beta", "alp", "ALPHA"})) << "a fresh draft leads";

    list->sortByName(false);
    EXPECT_EQ(order(), (std::vector<std::string>{"alp", "ALPHA", "Alpha", "beta"}))
        << "a prefix first; of names equal but for case the re-placed one stands in front";

    unread(alp, 1);
    unread(upper, 3);
    recorder.events.clear();
    // ALPHA with 3 unread messages passes alp with 1, while the two chats without any stay in name
    // order. The move raises one "order" and the true argument asks for another, hence two.
    list->sortByUnread(true);
    EXPECT_EQ(order(), (std::vector<std::string>{"ALPHA", "alp", "Alpha", "beta"}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"placed ALPHA 1", "order", "order"})) << "moved, then asked";
}

TEST_F(ChatListTest, UnreadChatsLeaveOutMutedChatsAndReportOnlyChanges) {
    Team::TeamChat* loud = room(1, "loud", 10);
    Team::TeamChat* muted = room(2, "muted", 20, true);
    ASSERT_TRUE(loud && muted);
    unread(loud, 2);
    unread(muted, 2);
    recorder.events.clear();
    // The muted chat has two unread messages as well, but its update adds no line. The second
    // update of loud finds the count still at 1 and is silent too.
    list->updateUnreadChats(muted, true);
    list->updateUnreadChats(loud, true);
    list->updateUnreadChats(loud, true);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"unread 1"});
    EXPECT_EQ(list->unreadChatsCount(), 1u);

    recorder.events.clear();
    // Null means every chat. The count is 1 before and after, so the line does not depend on a
    // change.
    list->updateUnreadChats(nullptr, true);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"unread 1"}) << "a recount of all always reports";

    recorder.events.clear();
    list->markAllChatsRead();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"unread 0"});
    // The list's count and the chat's own messages are checked apart, since the first could fall
    // to 0 without the second.
    EXPECT_EQ(loud->messages().calcUnreadMessages(), 0u);
}

TEST_F(ChatListTest, TheSMSSwitchHidesSMSChatsFromReportsListsAndCountsButNotFromSearch) {
    recorder.events.clear();
    // A private chat whose peer is a phone number is an SMS chat; the group is there to show what
    // stays visible.
    Team::TeamChat* text = privateChat(kPhonePeer);
    Team::TeamChat* group = room(1, "group", 10);
    ASSERT_TRUE(text && group);
    EXPECT_EQ(recorder.placed(), std::vector<std::string>{"placed group -1"}) << "the SMS chat is not reported";
    unread(text, 1);
    // The message stays unread in the chat though it does not count while SMS is off; enableSMS()
    // later brings it in without a new message.
    list->updateUnreadChats(text, true);
    EXPECT_EQ(list->unreadChatsCount(), 0u);
    list->buildLists();
    // Both lists are added up, so the check holds whichever of them the group is in.
    EXPECT_EQ(list->favoriteChats().size() + list->recentChats().size(), 1u);

    std::vector<Team::TeamChat*> found;
    list->findChats("5551234", found, {});
    EXPECT_EQ(found, std::vector<Team::TeamChat*>{text}) << "found by the peer's number";

    recorder.events.clear();
    // Switching rebuilds the lists by itself: recentChats() has both chats with no call of
    // buildLists() in between.
    list->enableSMS();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"unread 1"});
    EXPECT_EQ(list->recentChats().size(), 2u);
    list->disableSMS();
    EXPECT_EQ(list->recentChats(), std::vector<Team::TeamChat*>{group});
    EXPECT_EQ(list->unreadChatsCount(), 0u);
}

TEST_F(ChatListTest, FindChatsSearchesBothNamePartsInListOrder) {
    room(1, "Design review", 30);
    room(2, "Lunch", 20);
    room(3, "design sync", 10);
    struct Case {
        const char* text;
        bool caseSensitive;
        std::vector<std::string> found;
    };
    // "2 participants" is the additional part of the name. Each room has the same two members, so
    // that text finds all three. With case kept, "design" misses "Design review".
    const Case cases[] = {
        {"", false, {"Design review", "Lunch", "design sync"}},
        {"DESIGN", false, {"Design review", "design sync"}},
        {"design", true, {"design sync"}},
        {"2 participants", false, {"Design review", "Lunch", "design sync"}},
        {"nothing", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Team::TeamChat*> found;
        list->findChats(c.text, found, Team::TeamChatList::SearchParameters{c.caseSensitive});
        EXPECT_EQ(titles(found), c.found);
    }
}

TEST_F(ChatListTest, AFirstPlacementLoadsAHundredMessagesAndAMoveDoesNot) {
    Team::TeamChat* old = room(1, "old", 10);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->messages().historyRequested(), 100u);
    recorder.events.clear();
    Team::TeamChat* fresh = room(2, "new", 20);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->messages().historyRequested(), 100u);
    // Time 30 puts old ahead of new with its 20, so it moves from index 1 to 0 and is reported
    // with the 1.
    list->touchChat(old, at(30));
    EXPECT_EQ(recorder.placed(), (std::vector<std::string>{"placed new -1", "placed old 1"}))
        << "a move is no first placement";
}

}  // namespace chat_list_test
}  // namespace teamchat_testing
