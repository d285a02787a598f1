/*
 * Drives a chat's message store and checks the linked history behind it: stamped messages in time
 * order, pending ones after them at the tail, and the events the chat is told about. Each test
 * makes its own chat, feeds it through the store, the history or the UI tasks, and compares the
 * resulting chain with an expected list. The history holds one reference to each message in it,
 * besides the one a test may keep. Later tests cover the read marker with the unread count, and
 * the end-of-call entry that is linked to a finished call record.
 */
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"

#include "UITesting.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/JoinTask.h"
#include "cvn_libucc_ui/UCC/UI/LeaveTask.h"
#include "cvn_libucc_ui/UCC/UI/MessageTask.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallMessage.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cvn::testing {
namespace messages_manager_test {

using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMessage;
using UCC::UI::MessageInfo;

constexpr uint64_t kOwner = 1001;
constexpr uint64_t kOther = 2002;
// This word and the next differ only in their top hex digit, which is enough for one chat to take
// joins and leaves and the other to refuse them.
constexpr uint64_t kGroupWord = 0x2000000000000031ull;
constexpr uint64_t kConferenceWord = 0x3000000000000031ull;

// The cast comes before the shift, as shifting a 32-bit value by 32 is undefined. at(10) is
// 42949672960, and shifting it back by 32 gives the 10 seen in the event texts.
uint64_t at(uint32_t second, uint32_t seq = 0) { return (uint64_t(second) << 32) | seq; }
// The highest second there is, so these sort behind every stamp used here, and among themselves by
// index.
uint64_t pendingTs(uint32_t index) { return at(AMessage::kPendingHigh, index); }

// Records what the store tells the chat: "new 5", "new 5 history", "changed 5", "sent 5 from 4294967295",
// "removed 5", "live 5".
class StoreChat final : public AChat {
public:
    using AChat::AChat;
    void onNewMessage(AMessage* m, bool fromHistory) override {
        // Only the second is kept, so a pending message would show as 4294967295 whatever its
        // index.
        events.push_back("new " + std::to_string(m->ts >> 32) + (fromHistory ? " history" : ""));
    }
    void onMessageChanged(AMessage* m, uint32_t what) override {
        // Compares the whole value, not a bit: a change reported as 3 would leave no event.
        if (what == 1) events.push_back("changed " + std::to_string(m->ts >> 32));
    }
    void onMessageSent(AMessage* m, uint64_t oldTs) override {
        // By now the message carries its new stamp, so the former one has to come in as an
        // argument.
        events.push_back("sent " + std::to_string(m->ts >> 32) + " from " + std::to_string(oldTs >> 32));
    }
    void onMessageRemoved(AMessage* m) override { events.push_back("removed " + std::to_string(m->ts >> 32)); }
    // Kept in the order of the calls; tests that care only about a later step clear it first.
    std::vector<std::string> events;
};

class MessagesManagerTest : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        // Comes after the base SetUp, as it works on the fixture's client, and before a chat is
        // made, as makeChat asks for the main persona.
        client->init(kOwner, "", false);
    }
    RefObj::Ptr<StoreChat> makeChat(uint64_t word) {
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(word, 5), kOwner}, 2));
        return RefObj::Ptr<StoreChat>(new StoreChat(info.get(), client->mainPersona()));
    }
    // A join needs no record, which makes it the simplest message to place at a given time; "who"
    // ends up as its sender.
    static MessageInfo join(uint64_t time, uint64_t who) {
        MessageInfo info;
        info.type = MessageInfo::Join;
        info.time = time;
        info.user1 = who;
        return info;
    }
    // Follows the next pointers and checks each prev pointer on the way, so a chain broken in one
    // direction only is noticed too. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    static std::vector<uint64_t> order(const UCC::UI::MessagesHistory& history) {
        std::vector<uint64_t> out;
        for (AMessage* m = history.first; m; m = m->next) {
            out.push_back(m->ts);
            if (m->next) {
                EXPECT_EQ(m->next->prev, m);
            }
        }
        return out;
    }
};

// Events in any order land in time order, once each; a repeated time stamp is the known message.
TEST_F(MessagesManagerTest, EventsLandInTimeOrderAndATimeStampIsNeverAddedTwice) {
    struct Case {
        const char* name;
        std::vector<uint32_t> seconds;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"ascending", {10, 20, 30}, {10, 20, 30}},
        {"older pages in front", {30, 20, 10}, {10, 20, 30}},
        {"mixed", {20, 10, 30, 15, 25}, {10, 15, 20, 25, 30}},
        {"repeats", {10, 20, 10, 20, 20}, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = makeChat(kGroupWord);
        auto& store = chat->messages();
        // A repeated stamp also gives a non-null result, namely the message already held.
        for (uint32_t s : c.seconds) EXPECT_NE(store.onMessage(join(at(s), kOther), true, false), nullptr);
        std::vector<uint64_t> want;
        for (uint32_t s : c.expected) want.push_back(at(s));
        EXPECT_EQ(order(store.history()), want);
        EXPECT_EQ(store.history().count, c.expected.size());
        // Inserting in front or in the middle must leave the last pointer on the newest message.
        EXPECT_EQ(store.history().last->ts, want.back());
    }
}

TEST_F(MessagesManagerTest, AKnownTextIsUpdatedOnlyWhenSomethingChanged) {
    auto chat = makeChat(kGroupWord);
    UCC::ChatMessage record;
    record.sender = kOther;
    record.text = "first";
    record.timeStamp = record.modTimeStamp = at(10);
    MessageInfo info;
    info.type = MessageInfo::Text;
    info.time = record.timeStamp;
    // The info points at the local record, so the edits further down are what the later calls see
    // without a new info.
    info.message = &record;
    AMessage* added = chat->messages().onMessage(info, false, false);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(chat->messages().onMessage(info, false, false), added) << "unchanged: the same message";
    record.text = "second";
    // Only the modification stamp moves. The time stamp stays at 10, which is how the record is
    // recognised as the known message.
    record.modTimeStamp = at(11);
    EXPECT_EQ(chat->messages().onMessage(info, false, false), added);
    EXPECT_EQ(added->text, "second");
    EXPECT_EQ(chat->messages().history().count, 1u);
    // The unchanged repeat in between left no event.
    EXPECT_EQ(chat->events, (std::vector<std::string>{"new 10", "changed 10"}));
}

TEST_F(MessagesManagerTest, JoinsAndLeavesNeverEnterAConferenceChat) {
    auto conference = makeChat(kConferenceWord);
    auto group = makeChat(kGroupWord);
    for (uint32_t type : {MessageInfo::Join, MessageInfo::Leave}) {
        // Adding the type to the second gives the two messages different stamps; with equal ones
        // the group would take the second for a repeat and hold only one.
        MessageInfo info = join(at(10 + type), kOther);
        info.type = type;
        EXPECT_EQ(conference->messages().onMessage(info, false, false), nullptr);
        EXPECT_NE(group->messages().onMessage(info, false, false), nullptr);
    }
    EXPECT_EQ(conference->messages().history().first, nullptr);
    EXPECT_EQ(group->messages().history().count, 2u);
}

// A pending message waits at the tail and moves to its place when the service stamps it; when the stamped
// message came first, the pending copy goes and the first copy stays.
TEST_F(MessagesManagerTest, ApprovalMovesThePendingMessageOrDropsItsCopy) {
    struct Case {
        const char* name;
        uint32_t stampedAt;
        std::vector<uint64_t> order;
        std::vector<std::string> events;
    };
    // Each history starts as 10, 30, pending 1, pending 2, and pending 1 gets the stamp. With 20
    // it moves between 10 and 30. With 30 that place is taken, so it leaves, and the event names
    // it by the new stamp, not the pending one.
    const Case cases[] = {
        {"newest", 40, {at(10), at(30), at(40), pendingTs(2)}, {"sent 40 from 4294967295"}},
        {"between", 20, {at(10), at(20), at(30), pendingTs(2)}, {"sent 20 from 4294967295"}},
        {"came first", 30, {at(10), at(30), pendingTs(2)}, {"removed 30"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = makeChat(kGroupWord);
        auto& store = chat->messages();
        store.onMessage(join(at(10), kOther), true, false);
        store.onMessage(join(at(30), kOther), true, false);
        // The test keeps its own pointers, so the message can still be examined after the store
        // has dropped it.
        RefObj::Ptr<AMessage> mine(new AMessage(join(pendingTs(1), kOwner)));
        RefObj::Ptr<AMessage> next(new AMessage(join(pendingTs(2), kOwner)));
        store.history().putPendingMessage(mine.get());
        store.history().putPendingMessage(next.get());
        EXPECT_EQ(store.history().firstPendingMessage(), mine.get());
        EXPECT_EQ(store.history().lastCompletedMessage()->ts, at(30));
        // Forgets the events of the two joins, leaving those of the approval.
        chat->events.clear();

        store.approveMessage(mine.get(), at(c.stampedAt));
        EXPECT_EQ(order(store.history()), c.order);
        EXPECT_EQ(store.history().count, c.order.size());
        EXPECT_EQ(chat->events, c.events);
        // Pending 2 becomes the first pending message whether pending 1 was moved or dropped.
        EXPECT_EQ(store.history().firstPendingMessage(), next.get());
        // Two while the message is in the history, the test's and the history's; one when it was
        // dropped as a copy.
        EXPECT_EQ(mine->refCount(), c.stampedAt == 30 ? 1 : 2) << "the history's one reference";
    }
}

// The store keeps its newest accepted message at hand rather than walking the pending tail: through sends,
// confirmations in any order, older pages, a pending message taken back and the newest accepted one leaving,
// the order, the first pending message and the newest accepted one stay what the chain says.
TEST_F(MessagesManagerTest, TheNewestAcceptedMessageStaysRightThroughAMixOfPutsPopsAndApprovals) {
    // Accept delivers a stamped message, Send appends a pending one, Approve stamps it, Remove
    // takes it back through the store, and Pop unlinks a message directly from the history.
    enum Op { Accept, Send, Approve, Remove, Pop };
    struct Step {
        const char* name;
        Op op;
        uint32_t second;  // Accept, Approve, Pop
        uint32_t index;   // Send, Approve, Remove: the pending message's local index
        std::vector<uint64_t> order;
        uint32_t newest;        // second of the newest accepted message; 0: none
        uint32_t firstPending;  // index; 0: none
    };
    const uint64_t p1 = pendingTs(1), p2 = pendingTs(2), p3 = pendingTs(3), p4 = pendingTs(4), p5 = pendingTs(5);
    // The steps build on each other in one chat, so a row's order is the state the next row starts
    // from. Approving 3 first takes it out of the middle of the tail. Approving 4 at 45 after 5
    // got 50 must leave 50 as the newest, although 45 was stamped later, and ends with no pending
    // message.
    const Step steps[] = {
        {"accepted first", Accept, 30, 0, {at(30)}, 30, 0},
        {"older one", Accept, 10, 0, {at(10), at(30)}, 30, 0},
        {"send 1", Send, 0, 1, {at(10), at(30), p1}, 30, 1},
        {"send 2", Send, 0, 2, {at(10), at(30), p1, p2}, 30, 1},
        {"send 3", Send, 0, 3, {at(10), at(30), p1, p2, p3}, 30, 1},
        {"send 4", Send, 0, 4, {at(10), at(30), p1, p2, p3, p4}, 30, 1},
        {"3 stamped before 1 and 2", Approve, 40, 3, {at(10), at(30), at(40), p1, p2, p4}, 40, 1},
        {"1 stamped below accepted ones", Approve, 20, 1, {at(10), at(20), at(30), at(40), p2, p4}, 40, 2},
        {"older page", Accept, 5, 0, {at(5), at(10), at(20), at(30), at(40), p2, p4}, 40, 2},
        {"2 taken back", Remove, 0, 2, {at(5), at(10), at(20), at(30), at(40), p4}, 40, 4},
        {"newest accepted leaves", Pop, 40, 0, {at(5), at(10), at(20), at(30), p4}, 30, 4},
        {"live one behind the pending", Accept, 35, 0, {at(5), at(10), at(20), at(30), at(35), p4}, 35, 4},
        {"send 5", Send, 0, 5, {at(5), at(10), at(20), at(30), at(35), p4, p5}, 35, 4},
        {"5 stamped before 4", Approve, 50, 5, {at(5), at(10), at(20), at(30), at(35), at(50), p4}, 50, 4},
        {"4 stamped last, below 5", Approve, 45, 4, {at(5), at(10), at(20), at(30), at(35), at(45), at(50)}, 50, 0},
        {"oldest leaves", Pop, 5, 0, {at(10), at(20), at(30), at(35), at(45), at(50)}, 50, 0},
    };
    auto chat = makeChat(kGroupWord);
    auto& store = chat->messages();
    auto& history = store.history();
    // Indexed by local index, so slot 0 stays empty; this leaves 0 free to mean "none" in the
    // table.
    std::vector<RefObj::Ptr<AMessage>> sent(6);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        switch (s.op) {
            case Accept:
                ASSERT_NE(store.onMessage(join(at(s.second), kOther), false, false), nullptr);
                break;
            case Send:
                sent[s.index] = RefObj::Ptr<AMessage>(new AMessage(join(pendingTs(s.index), kOwner)));
                history.putPendingMessage(sent[s.index].get());
                break;
            case Approve:
                store.approveMessage(sent[s.index].get(), at(s.second));
                break;
            case Remove:
                store.removeMessage(sent[s.index].get());
                break;
            case Pop: {
                AMessage* leaving = history.findMessage(at(s.second));
                ASSERT_NE(leaving, nullptr);
                history.popMessage(leaving);
                // popMessage only unlinks and leaves the history's reference to the caller, who
                // has to give it back here. removeMessage above needs no such call.
                leaving->releaseRef();
                break;
            }
        }
        EXPECT_EQ(order(history), s.order);
        EXPECT_EQ(history.count, s.order.size());
        AMessage* newest = history.lastCompletedMessage();
        // Zero stands for "none" on both sides.
        EXPECT_EQ(newest ? newest->ts : 0, s.newest ? at(s.newest) : 0);
        EXPECT_EQ(history.firstPendingMessage(), s.firstPending ? sent[s.firstPending].get() : nullptr);
        // Where the next stamped message and the next send go, and every message found by its stamp.
        EXPECT_EQ(history.findPosition(at(1000)), newest);
        // findPosition gives the message to insert after: the newest accepted one for a stamped
        // message, the very last one for a pending one. When nothing is pending, the two are the
        // same.
        EXPECT_EQ(history.findPosition(pendingTs(99)), history.last);
        for (uint64_t ts : s.order) {
            AMessage* found = history.findMessage(ts);
            EXPECT_EQ(found ? found->ts : 0, ts);
        }
    }
    EXPECT_EQ(history.findMessage(at(40)), nullptr) << "the popped one is gone";
    EXPECT_EQ(history.findMessage(p2), nullptr) << "the taken-back one is gone";
}

// A page of older messages arrives oldest first, each just after the one before: placing it costs the history a
// bounded number of steps per message however many newer ones it holds, and every message lands in time order.
TEST_F(MessagesManagerTest, AnOlderPageOldestFirstCostsTheSameStepsPerMessageAtAnySize) {
    // Fills the newer half first, then adds the older half in ascending order and returns the
    // steps that second part took. For n = 200 the newer messages are at 1200 to 1399 and the page
    // at 1000 to 1199.
    const auto load = [&](uint32_t n) {
        auto chat = makeChat(kGroupWord);
        auto& store = chat->messages();
        for (uint32_t i = n; i < 2 * n; ++i) store.onMessage(join(at(1000 + i), kOther), true, false);
        // The counter is static and runs on from chat to chat, so only the difference belongs to
        // this page.
        const uint64_t before = UCC::UI::MessagesHistory::stepsForTesting();
        for (uint32_t i = 0; i < n; ++i) store.onMessage(join(at(1000 + i), kOther), true, false);
        const uint64_t steps = UCC::UI::MessagesHistory::stepsForTesting() - before;
        const std::vector<uint64_t> got = order(store.history());
        EXPECT_EQ(got.size(), size_t(2 * n));
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        return steps;
    };
    const uint32_t n = 200;
    const uint64_t small = load(n), large = load(4 * n);
    // Four times the messages may cost about four times the steps, and the factor 5 leaves some
    // room; a walk over all newer messages would cost about 16 times as much. Taking at least n as
    // the base keeps a very small first count from making the limit too tight: it never falls
    // below 1000.
    EXPECT_LE(large, 5 * std::max<uint64_t>(small, n)) << "steps for " << n << ": " << small;
}

TEST_F(MessagesManagerTest, OnlyPendingMessagesHaveNoNewestAcceptedOne) {
    auto chat = makeChat(kGroupWord);
    auto& history = chat->messages().history();
    EXPECT_EQ(history.firstPendingMessage(), nullptr);
    RefObj::Ptr<AMessage> a(new AMessage(join(pendingTs(1), kOwner)));
    history.putPendingMessage(a.get());
    EXPECT_EQ(history.lastCompletedMessage(), nullptr);
    EXPECT_EQ(history.firstPendingMessage(), a.get());
    // The marker must not take the pending message's stamp, which lies above the stamps the
    // service gives and would make later messages look read.
    chat->messages().updateMRS(0);
    EXPECT_EQ(chat->messages().mrs().value, 0u) << "nothing accepted to read";
    chat->messages().removeMessage(a.get());
    EXPECT_EQ(history.first, nullptr);
    EXPECT_EQ(history.count, 0u);
    // The history has given back its reference, so only the test's own is left.
    EXPECT_EQ(a->refCount(), 1);
}

// Unread: pending messages, own messages and call entries never count; the walk stops at the marker.
TEST_F(MessagesManagerTest, UnreadCountsStopAtTheMarkerAndSkipOwnPendingAndCallEntries) {
    struct Msg {
        uint64_t ts;
        uint64_t sender;
        uint32_t flags;
    };
    struct Case {
        const char* name;
        std::vector<Msg> messages;
        uint64_t marker;
        uint64_t lastActivity;
        uint32_t count;
        uint64_t firstUnread;  // 0: none
        bool have;
    };
    // With a pending message behind 10 and 20 and the marker at 10, the walk from the tail skips
    // the pending one, counts 20 and stops at 10. The last rows show that the chat can have unread
    // messages with a count of 0: activity at 11 against a marker at 10 is enough, even if nothing
    // is loaded, while activity equal to the marker is not.
    const Case cases[] = {
        {"all read", {{at(10), kOther, 0}, {at(20), kOther, 0}}, at(20), 0, 0, 0, false},
        {"two above the marker",
         {{at(10), kOther, 0}, {at(20), kOther, 0}, {at(30), kOther, 0}},
         at(10),
         0,
         2,
         at(20),
         true},
        {"own and call entries",
         {{at(10), kOther, 0}, {at(20), kOwner, AMessage::Mine}, {at(30), kOther, AMessage::Silent}},
         at(10),
         0,
         0,
         0,
         false},
        {"pending at the tail",
         {{at(10), kOther, 0}, {at(20), kOther, 0}, {pendingTs(1), kOwner, AMessage::Mine}},
         at(10),
         0,
         1,
         at(20),
         true},
        {"nothing loaded, newer activity", {}, at(10), at(11), 0, 0, true},
        {"nothing loaded, no newer activity", {}, at(10), at(10), 0, 0, false},
        {"only own above, newer activity", {{at(20), kOwner, AMessage::Mine}}, at(10), at(20), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = makeChat(kGroupWord);
        chat->info()->info.lastActivity = c.lastActivity;
        auto& store = chat->messages();
        for (const Msg& m : c.messages) {
            RefObj::Ptr<AMessage> message(new AMessage(join(m.ts, m.sender)));
            message->flags = m.flags;
            // Put straight into the history instead of going through onMessage, so the message
            // goes in with exactly the flags of its row. The rows list their messages in ascending
            // time.
            store.history().putPendingMessage(message.get());
        }
        store.onMRSReceived(UCC::MRSInfo{c.marker, 0});
        // An unlikely start value shows that the count is written even when it is 0.
        uint32_t count = 99;
        AMessage* first = store.firstUnreadMessage(&count);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(store.calcUnreadMessages(), c.count);
        EXPECT_EQ(first ? first->ts : 0, c.firstUnread);
        EXPECT_EQ(store.isHaveUnreadMessages(), c.have);
    }
}

// A message task on the UI side: a repeated record is the same message, a record the service left unstamped
// gets the next local index.
TEST_F(MessagesManagerTest, MessageTasksNeverAddTwoMessagesForOneStampAndNumberUnstampedOnes) {
    auto chat = makeChat(kGroupWord);
    auto record = [&](uint64_t time, const char* text) {
        // Each call makes a new object, so the two records at 10 are alike in stamp and content
        // but are not the same record.
        RefObj::Ptr<UCC::ChatMessage> m(new UCC::ChatMessage);
        m->chat = chat->info()->id();
        m->sender = kOther;
        m->text = text;
        m->timeStamp = m->modTimeStamp = time;
        return m;
    };
    for (auto m : {record(at(10), "a"), record(at(10), "a"), record(0, "b"), record(0, "c")}) {
        RefObj::Ptr<UCC::UI::MessageTask> task(new UCC::UI::MessageTask(m));
        task->ui_exec4Chat(client->netClient(), chat.get());
    }
    const auto stamps = order(chat->messages().history());
    // Four records, three messages: the second "a" is the known one.
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_EQ(stamps[2], at(10));
    EXPECT_LT(stamps[0], stamps[1]) << "local indexes in arrival order";
    // The index stands in the lower half with a zero second above it, so these messages sort
    // before the stamped ones, unlike pending messages, which go to the tail.
    EXPECT_EQ(stamps[0] >> 32, 0u);
    EXPECT_EQ(chat->messages().history().first->text, "b");
}

// Membership events end as one system message each, except in an on-demand chat.
TEST_F(MessagesManagerTest, MembershipTasksAddOneSystemMessageUnlessTheChatIsOnDemand) {
    struct Case {
        const char* name;
        bool onDemand;
        std::vector<uint32_t> types;
    };
    const Case cases[] = {
        {"room", false, {MessageInfo::Join, MessageInfo::Leave}},
        {"on demand", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = makeChat(kGroupWord);
        // Bit 0 of the global flags is what makes the chat on-demand for this test.
        if (c.onDemand) chat->info()->info.globalFlags |= 1;
        UCC::RoomJoinInfo joined;
        joined.chat = chat->info()->id();
        joined.version = at(10);
        joined.member = kOther;
        joined.actor = kOwner;
        joined.value = 1;
        UCC::RoomKickInfo left;
        left.chat = joined.chat;
        left.version = at(20);
        left.member = kOther;
        // The second round brings the same versions, at(10) and at(20), so it finds both messages
        // already there and adds none.
        for (int twice = 0; twice < 2; ++twice) {
            // The temporary pointer lives to the end of the full expression and so keeps the task
            // alive during the call.
            RefObj::Ptr<UCC::UI::JoinTask>(new UCC::UI::JoinTask(joined))
                ->ui_exec4Chat(client->netClient(), chat.get());
            RefObj::Ptr<UCC::UI::LeaveTask>(new UCC::UI::LeaveTask(left))
                ->ui_exec4Chat(client->netClient(), chat.get());
        }
        std::vector<uint32_t> types;
        for (AMessage* m = chat->messages().history().first; m; m = m->next) types.push_back(m->type);
        EXPECT_EQ(types, c.types);
        if (!c.onDemand) {
            AMessage* join = chat->messages().history().first;
            EXPECT_EQ(join->senderUid, kOwner);
            // The actor becomes the sender and the member the receiver, as for a join record built
            // by hand.
            EXPECT_EQ(join->receiverUid, kOther);
            EXPECT_EQ(join->flags & AMessage::Silent, AMessage::Silent) << "flag bit 0 of the record";
            EXPECT_EQ(join->next->receiverUid, kOther) << "the member who left";
        }
    }
}

TEST_F(MessagesManagerTest, AVisibleChatReadsWhatArrivesAndAHiddenOneCountsIt) {
    auto chat = makeChat(kGroupWord);
    auto& store = chat->messages();
    store.onMessage(join(at(10), kOther), true, false);
    // Becoming visible reads what is already loaded: the marker goes to 10 without a new message.
    chat->setChatVisible(true);
    EXPECT_EQ(store.mrs().value, at(10));
    store.onMessage(join(at(20), kOther), false, false);
    EXPECT_EQ(store.mrs().value, at(20));
    // From here on an arrival no longer moves the marker; it stays at 20, so the message at 30 is
    // the one unread.
    chat->setChatVisible(false);
    store.onMessage(join(at(30), kOther), false, false);
    EXPECT_EQ(store.mrs().value, at(20));
    EXPECT_EQ(store.calcUnreadMessages(), 1u);
    // The count is optional; null asks for the message only.
    EXPECT_EQ(store.firstUnreadMessage(nullptr)->ts, at(30));
}

// A call record keeps its place while the call goes on; once it is finished after later messages were posted, one
// end-of-call entry stands at the time of its last change, linked to the record and sent by its sender.
TEST_F(MessagesManagerTest, AFinishedCallRecordGetsOneEndOfCallEntryAtItsLastChange) {
    constexpr uint64_t kCaller = 3003;
    // One record delivered to the store. A second that occurs again in a row is a new version of
    // the same message, not another one.
    struct Event {
        uint32_t second;
        const char* status;  // null: a plain text
        uint32_t changedAt;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<uint32_t> order;
        uint32_t entryAt;                     // 0: none
        std::vector<std::string> chatEvents;  // with an entry: its events come before the message's own
    };
    // An entry needs a finished record whose last change is later than the next message. In the
    // first row the change at 50 is known at once, but the entry is made only when 20 arrives, and
    // it is announced before 20 itself. A change at 15 with the next message at 20 gives none, and
    // neither does a stamp of 30 that ends up belonging to a real message.
    const Case cases[] = {
        {"finished record, then a message posted during the call",
         {{10, "finished", 50}, {20, nullptr, 20}},
         {10, 20, 50},
         50,
         {"new 10", "new 50", "changed 10", "new 20"}},
        {"record changed to finished after a later message",
         {{10, "live", 10}, {20, nullptr, 20}, {30, nullptr, 30}, {10, "finished", 25}},
         {10, 20, 25, 30},
         25,
         {"new 10", "new 20", "new 30", "new 25", "changed 10", "changed 10"}},
        {"a second change of a finished record adds no second entry",
         {{10, "live", 10}, {20, nullptr, 20}, {10, "finished", 40}, {10, "finished", 45}},
         {10, 20, 40},
         40,
         {"new 10", "new 20", "new 40", "changed 10", "changed 10", "changed 10"}},
        {"finished before the next message", {{10, "finished", 15}, {20, nullptr, 20}}, {10, 20}, 0, {}},
        {"still live", {{10, "live", 50}, {20, nullptr, 20}}, {10, 20}, 0, {}},
        {"moved", {{10, "moved", 50}, {20, nullptr, 20}}, {10, 20}, 0, {}},
        {"nothing after the record", {{10, "finished", 50}}, {10}, 0, {}},
        {"the change time is a message's own",
         {{10, "finished", 30}, {20, nullptr, 20}, {30, nullptr, 30}},
         {10, 20, 30},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chat = makeChat(kGroupWord);
        auto& store = chat->messages();
        for (const Event& e : c.events) {
            // Lives for one turn of the loop only, so what the store needs from it later must be
            // in the message by the time onMessage returns.
            UCC::ChatMessage record;
            // Calls and texts come from different users, so the sender check further down shows
            // that the entry takes its sender from the record and not from the message that
            // followed.
            record.sender = e.status ? kCaller : kOther;
            record.text = e.status ? "" : "hi";
            record.timeStamp = at(e.second);
            // Equal to the time stamp for the plain texts, which marks them as unchanged.
            record.modTimeStamp = at(e.changedAt);
            if (e.status) record.metaJSON = std::string(R"({"type":"TCC","status":")") + e.status + R"("})";
            MessageInfo info;
            info.type = MessageInfo::Text;
            info.time = record.timeStamp;
            info.message = &record;
            store.onMessage(info, false, false);
        }
        std::vector<uint64_t> want;
        for (uint32_t second : c.order) want.push_back(at(second));
        EXPECT_EQ(order(store.history()), want);
        EXPECT_EQ(store.history().count, c.order.size());
        // The call record stands at 10 in every row.
        AMessage* rec = store.history().findMessage(at(10));
        ASSERT_NE(rec, nullptr);
        // Rows without an entry leave their event list empty and are not compared with it; only
        // the missing link is checked.
        if (!c.entryAt) {
            EXPECT_EQ(rec->linkedMessage(), nullptr);
            continue;
        }
        AMessage* entry = store.history().findMessage(at(c.entryAt));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, AMessage::Call);
        // The link has to hold in both directions, since either side may be the one looked up.
        EXPECT_EQ(entry->linkedMessage(), rec);
        EXPECT_EQ(rec->linkedMessage(), entry);
        EXPECT_EQ(entry->senderUid, kCaller);
        EXPECT_NE(entry->flags & AMessage::Silent, 0u) << "an entry never counts as unread";
        EXPECT_EQ(chat->events, c.chatEvents);
    }
}

// An own message the service stamps with the time an end-of-call entry took is not dropped as a copy.
TEST_F(MessagesManagerTest, AnOwnMessageStampedAtAnEndOfCallEntrysTimeTakesItsPlace) {
    auto chat = makeChat(kGroupWord);
    auto& store = chat->messages();
    // The call at 10, finished and last changed at 30, followed by the text at 20, gives an entry
    // at 30, as in the table of the test before. These arrive as history, which makes no
    // difference to that.
    for (uint32_t second : {10u, 20u}) {
        UCC::ChatMessage record;
        record.sender = kOther;
        record.text = second == 10 ? "" : "hi";
        record.timeStamp = at(second);
        record.modTimeStamp = second == 10 ? at(30) : at(second);
        if (second == 10) record.metaJSON = R"({"type":"TCC","status":"finished"})";
        MessageInfo info;
        info.type = MessageInfo::Text;
        info.time = record.timeStamp;
        info.message = &record;
        store.onMessage(info, true, false);
    }
    // Makes sure the place is really taken before the approval; without the entry the rest would
    // pass trivially.
    ASSERT_NE(store.history().findMessage(at(30)), nullptr);
    RefObj::Ptr<AMessage> mine(new AMessage(join(pendingTs(1), kOwner)));
    store.history().putPendingMessage(mine.get());
    // A message already at this stamp would normally cause the pending one to be dropped. The
    // entry is only made up locally, so it gives way and the own message stays.
    store.approveMessage(mine.get(), at(30));
    EXPECT_EQ(order(store.history()), (std::vector<uint64_t>{at(10), at(20), at(30)}));
    EXPECT_EQ(store.history().findMessage(at(30)), mine.get());
    // One out, one in: the entry left as the own message moved to 30.
    EXPECT_EQ(store.history().count, 3u);
    // With the entry gone the call record must not go on pointing at it.
    EXPECT_EQ(store.history().findMessage(at(10))->linkedMessage(), nullptr);
}

// The entry and its record forget each other when either goes.
TEST_F(MessagesManagerTest, AnEndOfCallEntryAndItsRecordForgetEachOther) {
    auto chat = makeChat(kGroupWord);
    UCC::ChatMessage record;
    record.sender = kOther;
    record.timeStamp = at(10);
    record.modTimeStamp = at(50);
    record.metaJSON = R"({"type":"TCC","status":"finished"})";
    // The lambda builds the info in place. No store is involved in this test, so the linking seen
    // below is done by the messages themselves.
    RefObj::Ptr<AMessage> rec(new AMessage([&] {
        MessageInfo info;
        info.type = MessageInfo::Text;
        info.time = record.timeStamp;
        info.message = &record;
        return info;
    }()));
    UCC::UI::TCCCallMessage call(rec.get(), "", "");
    MessageInfo info;
    info.chat = chat.get();
    info.type = MessageInfo::Call;
    // The entry stands at the record's last change, 50, not at its start, 10.
    info.time = rec->modTs;
    info.callMessage = &call;
    RefObj::Ptr<AMessage> entry(new AMessage(info));
    // Constructing the entry is enough to set the link on the record.
    EXPECT_EQ(rec->linkedMessage(), entry.get());
    // Drops the last reference. The record's link does not keep the entry alive, so the entry has
    // to clear it on its way out, or the record would be left with a dangling pointer.
    entry = nullptr;
    EXPECT_EQ(rec->linkedMessage(), nullptr);
}

}  // namespace messages_manager_test
}  // namespace cvn::testing
