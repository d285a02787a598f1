/*
 * Drives a chat object by hand and compares the events it reports, its queue of actions and its
 * record with what each step should cause. The first fixture works on a client that has not signed
 * in, so changes stay local or wait in the queue. The second signs the client in to a fake service
 * and checks the packets sent by the queue, the message store and the list of recent chats. Tests
 * build a record first and then a chat on it, and those that look up members run doCreate before
 * that. Messages, read marks and activity share one 64-bit time stamp.
 */
#include "cvn_libucc_ui/UCC/UI/AChat.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_libucc_ui/UCC/UI/ConfigChatAction.h"
#include "cvn_libucc_ui/UCC/UI/JoinChatAction.h"
#include "cvn_libucc_ui/UCC/UI/KickChatMemberAction.h"
#include "cvn_libucc_ui/UCC/UI/LeaveChatAction.h"
#include "cvn_libucc_ui/UCC/UI/RenameChatAction.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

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

// Stamps hold seconds in the high half and a counter in the low half, so plain integer comparison
// orders them. ts(10) is 10 * 4294967296 = 42949672960, the msg_ts written out in the reaction
// notifications below.
uint64_t ts(uint32_t second) { return uint64_t(second) << 32; }

// Records the events it is told of, as "added 5", "removed 5", "mrs 5", "guest+ 3", "guest- 3", "resolved".
class RecordingChat final : public AChat {
public:
    using AChat::AChat;
    void onMemberAdded(AMember* m) override { events.push_back("added " + std::to_string(m->user->uid())); }
    void onMemberRemoved(AMember* m) override { events.push_back("removed " + std::to_string(m->user->uid())); }
    void onMRSChanged(AMember* m) override { events.push_back("mrs " + std::to_string(m->user->uid())); }
    void onGuestAdded(UCC::UI::AGuest* g) override { events.push_back("guest+ " + std::to_string(g->info->guestId())); }
    void onGuestUpdated(UCC::UI::AGuest* g) override {
        events.push_back("guest~ " + std::to_string(g->info->guestId()) + " " + g->info->name());
    }
    void onGuestRemoved(UCC::UI::AGuest* g) override {
        events.push_back("guest- " + std::to_string(g->info->guestId()));
    }
    void onResolved() override { events.push_back("resolved"); }
    void onBlocked() override { events.push_back("blocked"); }
    void onTypingChanged(AMember* m) override { events.push_back("typing " + std::to_string(m->user->uid())); }
    void onUploadInfoChanged(AMember* m, const UCC::UI::UploadInfo& info) override {
        events.push_back("upload " + std::to_string(m->user->uid()) + " " + info.uuid + " " +
                         std::to_string(info.status));
    }
    // Read-mark changes (0) go to a list of their own, so that the exact comparisons of events
    // need not name them. Only a content change (1) becomes an event, and other values are not
    // recorded.
    void onMessageChanged(AMessage* m, uint32_t what) override {
        if (what == 0) marks.push_back(uint32_t(m->ts >> 32));
        if (what == 1) events.push_back("changed " + std::to_string(m->ts >> 32));
    }
    std::vector<std::string> events;
    // Seconds of the messages whose read-mark count changed.
    std::vector<uint32_t> marks;
};

// The client has a user id but no connection here, so the persona is not ready and no queued
// action runs. Tests can therefore look at the queue exactly as the calls left it.
class ChatTest : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        client->init(kMe, "", false);
    }

    // Each pair is a user id and the stamp up to which that user has read; 0 means nothing read.
    // The result is a record of type 2, a room, seen by kMe. kMe is a member only when the caller
    // lists it.
    static RefObj::Ptr<AChatInfo> room(std::vector<std::pair<uint64_t, uint64_t>> members) {
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kRoomWord, 5), kMe}, 2));
        for (auto [uid, read] : members) info->info.members[uid] = UCC::MRSInfo{read, 0};
        return info;
    }
    // The chat is made directly and not through a chats list, so no list passes it events and
    // tests call its handlers themselves. doCreate is left to the caller because history put in
    // beforehand is what the members' read marks are placed on.
    RefObj::Ptr<RecordingChat> makeChat(AChatInfo* info) {
        RefObj::Ptr<RecordingChat> chat(new RecordingChat(info, client->mainPersona()));
        return chat;
    }
    // The message is built as a Join event, which needs no text: its time becomes the stamp and
    // user1 the sender, and the tests that use it depend on nothing else.
    static RefObj::Ptr<AMessage> text(uint32_t second, uint64_t sender) {
        UCC::UI::MessageInfo info;
        info.type = UCC::UI::MessageInfo::Join;
        info.time = ts(second);
        info.user1 = sender;
        return RefObj::Ptr<AMessage>(new AMessage(info));
    }
    // Follows the linked list from its head, so the names come out in the order in which the
    // actions will run.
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
        // Type 1 is a private chat and type 2 a room. The peer is whichever word of the id is not
        // this user, so (1001, 2002) and (2002, 1001) both give 2002, while a room gives 0. This
        // room has an empty member map, so this user is not joined to it.
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{c.cid, kMe}, c.type));
        auto chat = makeChat(info.get());
        EXPECT_EQ(chat->privatePeerUID(), c.peer);
        EXPECT_EQ(chat->isMeJoined(), c.type == 1) << "a private chat starts with both as members";
    }
}

TEST_F(ChatTest, MembersWithoutAMarkKeepTheFlagUntilANewestMessageGivesOne) {
    auto info = room({{kMe, ts(20)}, {kPeer, ts(20)}, {3003, 0}});
    auto chat = makeChat(info.get());
    // The history is filled before doCreate, which sets each member's last read message to the
    // newest one at or below that member's read stamp. With messages at 10 and 20, the two members
    // at 20 land on the second and 3003, at 0, gets none.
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
    // The flag records that at least one member still has no last read message, here 3003. It has
    // to stay set until fixUpNoLRMMembers has found a message for each of them.
    EXPECT_TRUE(chat->flags() & AChat::MembersWithoutLRM);

    auto own = text(30, 3003);
    history.putMessage(own.get(), newer.get(), true);
    chat->fixUpNoLRMMembers(own.get());
    EXPECT_EQ(chat->findMember(3003)->lastReadMessage, own.get()) << "a member's own message counts as read";
    EXPECT_FALSE(chat->flags() & AChat::MembersWithoutLRM);

    // Moving a mark takes it off the old message and adds it to the new one. The message at 20
    // goes from 2 marks to 1, leaving only kMe, and the one at 30 goes from 1 to 2, held by 3003
    // and the peer.
    chat->updateMRS(kPeer, UCC::MRSInfo{ts(30), 5});
    EXPECT_EQ(chat->findMember(kPeer)->lastReadMessage, own.get());
    EXPECT_EQ(newer->readMarks, 1u);
    EXPECT_EQ(own->readMarks, 2u);

    // The store repairs the marks while the message is still linked.
    chat->fixupRemovedLRM(own.get());
    // popMessage only unlinks the message. The reference that the list held passes to the caller
    // and is released below, while own still keeps the object alive for the rest of the test.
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
    // The cases build on each other: the first raises the peer's mark from 20 to 25, and the next
    // two are measured against that 25. Their order must not change.
    for (const auto& c : cases) {
        LogCapture log;
        chat->events.clear();
        chat->updateMRS(c.uid, c.mrs);
        if (AMember* m = chat->findMember(c.uid)) {
            EXPECT_EQ(m->mrs.value, c.expected);
        }
        if (c.log) {
            EXPECT_TRUE(log.contains(Log::DBG, c.log) || log.contains(Log::WRN, c.log)) << c.log;
        }
        // Only the first case has both the value 25 and the time 9, so it alone may report a
        // change. The lower value, the equal value and the unknown member must stay silent.
        EXPECT_EQ(chat->events.size(), c.expected == ts(25) && c.mrs.ts == 9 ? 1u : 0u);
    }
    EXPECT_EQ(chat->findMember(kPeer)->mrs.ts, 9u) << "an equal value changes nothing here";
}

TEST_F(ChatTest, ACopyOfTheRecordAddsAndRemovesMembersAndGuests) {
    auto info = room({{kMe, 0}, {kPeer, ts(20)}, {3003, 0}});
    auto chat = makeChat(info.get());
    chat->doCreate();
    // The edits are made on a separate copy because syncInfo finds the changes by comparing the
    // incoming record with the one the chat holds. Editing info itself would leave nothing to
    // compare.
    RefObj::Ptr<AChatInfo> copy(new AChatInfo(*info));
    copy->info.members.erase(3003);
    copy->info.members[kPeer] = UCC::MRSInfo{ts(10), 0};
    copy->info.members[4004] = UCC::MRSInfo{0, 0};
    // The temporary pointer ends with this statement, so from here on the guest lives only through
    // the record's own reference.
    copy->addGuest(RefObj::Ptr<UCC::UI::AGuestInfo>(new UCC::UI::AGuestInfo(info->id(), 7)).get());
    copy->setFlags(UCC::UI::AObjectInfo::Resolved);
    chat->syncInfo(copy.get());
    // The order is part of the check: members that left, members that came, guests, and the
    // resolved event last, when the chat already shows the new state. The peer's read stamp of 10
    // in the copy is below the 20 it has, so no read event appears.
    EXPECT_EQ(chat->events, (std::vector<std::string>{"removed 3003", "added 4004", "guest+ 7", "resolved"}))
        << "an older read status changes nothing";
    EXPECT_EQ(chat->findMember(kPeer)->mrs.value, ts(20));
    // The chat writes the differences into its own record too, so info, which was never edited
    // here, now matches the copy.
    EXPECT_EQ(info->info.members.count(4004), 1u);
    EXPECT_EQ(info->info.members.count(3003), 0u);
    ASSERT_NE(info->findGuest(7), nullptr);

    chat->events.clear();
    // This copy starts from the record as already merged, so the missing guest is its only
    // difference. The resolved event is not told a second time for a record that was resolved
    // before.
    RefObj::Ptr<AChatInfo> without(new AChatInfo(*info));
    without->info.guests.clear();
    chat->syncInfo(without.get());
    EXPECT_EQ(chat->events, (std::vector<std::string>{"guest- 7"}));
    EXPECT_EQ(chat->firstGuest(), nullptr);
}

TEST_F(ChatTest, RoomChangesQueueActionsPrivateChatsRefuseThem) {
    auto roomInfo = room({{kMe, 0}, {kPeer, 0}});
    auto chat = makeChat(roomInfo.get());
    // The four calls give four different actions. None replaces another, so the queue must keep
    // exactly the order of the calls.
    chat->setTitle("Plans");
    chat->addMember(3003);
    chat->kickMember(kPeer);
    chat->leave();
    EXPECT_EQ(queue(*chat), (std::vector<std::string>{"RenameChatAction", "JoinChatAction", "KickChatMemberAction",
                                                      "LeaveChatAction"}))
        << "the persona is not ready: everything waits in order";
    // The new title is in the record at once, before the service has heard of it, so the UI can
    // show it while the rename still waits.
    EXPECT_EQ(roomInfo->info.profile.title, "Plans");
    EXPECT_FALSE(chat->isOpen());

    RefObj::Ptr<AChatInfo> privateInfo(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
    auto pchat = makeChat(privateInfo.get());
    LogCapture log;
    pchat->setTitle("Plans");
    pchat->addMember(3003);
    pchat->kickMember(kPeer);
    pchat->leave();
    // For a private chat the refusal comes before any change: nothing is queued and the title in
    // the record stays empty, with one log line for each refused call.
    EXPECT_TRUE(queue(*pchat).empty());
    EXPECT_TRUE(privateInfo->info.profile.title.empty());
    for (const char* line : {"UCC::UI::AChat can't set title for private chat", "Can't add member to private chat",
                             "Can't kick member from private chat", "Can't leave from private chat"})
        EXPECT_TRUE(log.contains(Log::PNC, line)) << line;
}

TEST_F(ChatTest, MutingTwiceBeforeTheChatOpensLeavesOneActionWithTheLastValue) {
    auto info = room({{kMe, 0}});
    auto chat = makeChat(info.get());
    // A mute setting shows at once in isMuted. The second call then changes the action already
    // waiting instead of adding one, so true followed by false leaves a single ConfigChatAction
    // that carries false.
    chat->setMuted(true, true);
    EXPECT_TRUE(chat->isMuted());
    chat->setMuted(false, true);
    EXPECT_FALSE(chat->isMuted());
    ASSERT_EQ(queue(*chat), (std::vector<std::string>{"ConfigChatAction"}));
    // The cast relies on the assertion above, which has just shown that the only action in the
    // queue has this class name.
    EXPECT_FALSE(static_cast<UCC::UI::ConfigChatAction*>(chat->firstAction())->muted());

    // The count is taken while the queued action is alive and so includes it. Once its last
    // reference is gone the total must be one less, which proves that neither the chat nor the
    // queue leaks it.
    const int live = UCC::UI::ChatAction::s_objectsCount;
    // The true makes held take a reference of its own to an action that belongs to the queue, so
    // the action can still be looked at after the chat is destroyed.
    RefObj::Ptr<UCC::UI::ChatAction> held(chat->firstAction(), true);
    // This drops the last reference to the chat. Its destruction must clear the back pointer in
    // every queued action, or an action held elsewhere would point to a dead chat.
    chat = nullptr;
    EXPECT_EQ(held->chat, nullptr) << "the chat's end aborts what it queued";
    held = nullptr;
    EXPECT_EQ(UCC::UI::ChatAction::s_objectsCount, live - 1);
}

TEST_F(ChatTest, TouchRevivesOnlyWithNewerActivity) {
    auto info = room({{kMe, 0}});
    info->info.lastActivity = ts(50);
    auto chat = makeChat(info.get());
    // touch tells whether the stamp moved: from 50, the older 40 is refused and the newer 60 is
    // stored.
    EXPECT_FALSE(chat->touch(ts(40)));
    EXPECT_TRUE(chat->touch(ts(60)));
    EXPECT_EQ(info->info.lastActivity, ts(60));
}

TEST_F(ChatTest, NotificationsFromOthersChangeOnlyWhatTheyName) {
    auto info = room({{kMe, 0}, {kPeer, 0}});
    auto chat = makeChat(info.get());
    chat->doCreate();
    auto target = text(10, kPeer);
    chat->messages().history().putMessage(target.get(), nullptr, true);
    // All cases share one chat and depend on their order. The second typing note finds the peer
    // already typing and tells nothing new, and the repeated reaction finds the same code already
    // set. An upload with an unknown status is dropped without an event or an expected log line.
    struct Case {
        const char* text;
        uint64_t sender;
        bool guest;
        bool mine;
        std::vector<std::string> events;
        const char* log;
    } cases[] = {
        {R"({"type":"typing", "timeout":5})", kPeer, false, false, {"typing 2002"}, nullptr},
        {R"({"type":"typing", "timeout":9})", kPeer, false, false, {}, nullptr},
        {R"({"type":"typing", "timeout":5})", kMe, false, true, {}, nullptr},
        {R"({"type":"typing", "timeout":5})",
         4004,
         false,
         false,
         {},
         "ignore typing notification from not a memember 4004"},
        {R"({"type":"typing", "timeout":5})",
         kMe,
         true,
         false,
         {},
         "ignore typing notification from not a memember 1001"},
        {R"({"type":"upload", "uuid": "f1", "status": "pending", "size": 10, "completed": 2, "timeout":10})",
         kPeer,
         false,
         false,
         {"upload 2002 f1 1"},
         nullptr},
        {R"({"type":"upload", "uuid": "f1", "status": "paused"})", kPeer, false, false, {}, nullptr},
        {R"({"type":"msg_emoji", "msg_ts": 42949672960, "code":128077})", kPeer, false, false, {"changed 10"}, nullptr},
        {R"({"type":"msg_emoji", "msg_ts": 42949672960, "code":128077})", kPeer, false, false, {}, nullptr},
        {R"({"type":"msg_emoji", "msg_ts": 5, "code":1})",
         kPeer,
         false,
         false,
         {},
         "message 5 not found for set emoji"},
        {R"({"type":"typing", "timeout")",
         kPeer,
         false,
         false,
         {},
         "Fail to parse notification: [{\"type\":\"typing\", \"timeout\"]"},
        {R"({"type":"wave"})", kPeer, false, false, {}, "Unknown notification type [wave]"},
        {R"([1,2])", kPeer, false, false, {}, "Fail to parse notification: [[1,2]]"},
    };
    // A guest's sender number is not looked up among the members: the case with sender 1001 and
    // the guest flag is treated as a stranger although 1001 is a member. The same number marked as
    // mine is skipped without a log line, so a user never sees their own typing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        chat->events.clear();
        LogCapture log;
        RefObj::Ptr<UCC::ChatNotification> n(new UCC::ChatNotification);
        n->sender = c.sender;
        n->senderIsGuest = c.guest;
        n->mine = c.mine;
        n->text = c.text;
        chat->onNotification(n.get());
        EXPECT_EQ(chat->events, c.events);
        if (c.log) {
            bool found = false;
            // Only the text is searched for, whatever the level, because the cases do not state at
            // which level their line is logged.
            for (const auto& l : log.lines()) found = found || l.text.find(c.log) != std::string::npos;
            EXPECT_TRUE(found) << c.log;
        }
    }
    // Two equal reactions from one member leave one entry, since a member's reaction replaces the
    // earlier one or changes nothing.
    EXPECT_EQ(target->emojis, (std::vector<UCC::MsgEmoji>{{kPeer, 128077}}));
    EXPECT_EQ(chat->findMember(kPeer)->uploads.size(), 1u);
}

TEST_F(ChatTest, AReactionWhileDisconnectedIsDroppedAtTheDisconnectionButStaysLocally) {
    auto info = room({{kMe, 0}});
    auto chat = makeChat(info.get());
    auto target = text(10, kPeer);
    // The reaction is put on the message at once and a notification is queued to tell the others.
    // The two have separate fates: the disconnection removes the queued notification, but the
    // entry on the message remains.
    chat->setMsgEmoji(target.get(), 7);
    EXPECT_EQ(queue(*chat), (std::vector<std::string>{"SendNotificationAction"}));
    LogCapture log;
    // This call is for news that is worthless when late. Without a connection it logs and drops
    // the text, where a reaction is allowed to wait in the queue until the disconnection is
    // handled.
    chat->trySendNotification(R"({"type":"upload", "uuid": "u", "status": "failed"})");
    EXPECT_TRUE(log.contains(Log::WRN, "drop notification [{\"type\":\"upload\""));
    EXPECT_EQ(queue(*chat).size(), 1u) << "not connected: nothing more is queued";
    chat->onClientDisconnected();
    EXPECT_TRUE(queue(*chat).empty());
    EXPECT_EQ(target->emojis, (std::vector<UCC::MsgEmoji>{{kMe, 7}}));
}

TEST_F(ChatTest, TheTickEndsTypingAndExpiresUploadsThenStops) {
    auto info = room({{kMe, 0}, {kPeer, 0}, {3003, 0}});
    auto chat = makeChat(info.get());
    chat->doCreate();
    // The clock counts from the process start, and a deadline of 0 means "none": start a second in.
    for (int i = 0; i < 50 && Utils::HRClock::msec64() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Deadlines are whole seconds on the same clock, and one equal to now already counts as
    // passed. That lets the test expire things at once instead of waiting.
    const uint32_t now = static_cast<uint32_t>(Utils::HRClock::msec64() / 1000);
    ASSERT_GT(now, 0u);
    AMember* peer = chat->findMember(kPeer);
    AMember* other = chat->findMember(3003);
    // The argument is a point in time, not a span. The call itself reports no event, so the events
    // compared below come from the tick alone.
    peer->setTypingTimeout(now);
    other->setTypingTimeout(now + 100);
    // For typing, a deadline of 0 means that the member is not typing, but an upload with deadline
    // 0 is past its time: the first tick ends it with status 4. The upload at now + 100 survives
    // that tick.
    for (auto [uuid, deadline] : {std::pair<const char*, uint32_t>{"no-timeout", 0}, {"later", now + 100}}) {
        UCC::UI::UploadInfo upload;
        upload.uuid = uuid;
        upload.status = UCC::UI::UploadInfo::Pending;
        upload.deadline = deadline;
        peer->uploads.push_back(upload);
    }
    // The timer is ticked by hand, so no real time has to pass. The value returned by onTick says
    // whether another tick is needed.
    RefObj::Ptr<AChat::Timer> timer(new AChat::Timer(chat.get()));
    EXPECT_TRUE(timer->onTick()) << "one member types on and one upload has time left";
    EXPECT_EQ(chat->events, (std::vector<std::string>{"typing 2002", "upload 2002 no-timeout 4"}));
    ASSERT_EQ(peer->uploads.size(), 1u);
    EXPECT_EQ(peer->uploads[0].uuid, "later");

    // Both remaining deadlines are pulled back to now in place of waiting out the 100 seconds.
    other->typingDeadline = now;
    peer->uploads[0].deadline = now;
    chat->events.clear();
    EXPECT_FALSE(timer->onTick()) << "nothing left: the timer stops";
    EXPECT_EQ(chat->events, (std::vector<std::string>{"upload 2002 later 4", "typing 3003"})) << "members in order";
}

// A guest session has no user id: it is in a chat when its own guest number (the session id of the identity it
// gave) is one of the chat's guests, whatever the members map holds.
TEST_F(ChatTest, AGuestSessionIsJoinedWhenItsOwnGuestNumberIsAmongTheGuests) {
    UCC::ConnectionInfo asGuest;
    asGuest.url = "http://127.0.0.1:1";  // refused: the guest mode is what counts here
    client->connect(asGuest, false);
    // Guest mode follows from connecting without a registered user and holds as soon as connect
    // returns. No connection has to succeed for isMeJoined to use the guest rule.
    ASSERT_TRUE(client->netClient()->isGuest());
    struct Case {
        uint32_t own;
        std::vector<const char*> guests;
        bool joined;
    } cases[] = {
        {4500, {"4600", "4500"}, true},
        {4500, {"4600"}, false},
        {4500, {}, false},
        {0, {"0"}, false},
    };
    // Own number 4500 matches the second guest of the first case and no guest in the next two. An
    // own number of 0 means that there is none, so it must not match a guest whose identifier is
    // "0".
    for (const auto& c : cases) {
        client->setMyGuestInfo(77, 9, c.own, "guid");
        // The member map always holds kMe here, which would count as joined for a signed-in user.
        // The false cases therefore prove that a guest session does not consult it.
        auto info = room({{kMe, 0}});
        auto chat = makeChat(info.get());
        uint64_t id = 1;
        for (const char* identifier : c.guests) {
            // The guest id given here is just a running number. What is compared with the
            // session's own number is the identifier text set below, read as a number.
            RefObj::Ptr<UCC::UI::AGuestInfo> g(new UCC::UI::AGuestInfo(info->id(), id++));
            UCC::GuestInfo wire;
            wire.identifier = identifier;
            g->syncInfo(wire);
            chat->syncGuestInfo(g.get());
        }
        EXPECT_EQ(chat->isMeJoined(), c.joined) << "own " << c.own << ", " << c.guests.size() << " guests";
    }
    // Ends the attempts to reach the refused address before the fixture is torn down.
    client->disconnect();
}

TEST_F(ChatTest, SingleGuestChangesUpdateAddAndRemoveByGuestId) {
    auto info = room({{kMe, 0}});
    auto chat = makeChat(info.get());
    // Every call makes a new object, so two calls with id 7 give two details objects for the same
    // guest. The chat has to match them by id and not by pointer.
    auto guestInfo = [&](uint64_t id, const char* name, const char* identifier) {
        RefObj::Ptr<UCC::UI::AGuestInfo> g(new UCC::UI::AGuestInfo(info->id(), id));
        UCC::GuestInfo wire;
        wire.name = name;
        wire.identifier = identifier;
        g->syncInfo(wire);
        return g;
    };
    chat->syncGuestInfo(guestInfo(7, "Ann", "4500").get());
    chat->syncGuestInfo(guestInfo(7, "Ann B", "4500").get());
    chat->syncGuestInfo(guestInfo(8, "Bo", "4600").get());
    // The second copy for guest 7 is an update and not a second guest, and the event already
    // carries the new name, so the record is replaced before the chat reports it.
    EXPECT_EQ(chat->events, (std::vector<std::string>{"guest+ 7", "guest~ 7 Ann B", "guest+ 8"}));
    EXPECT_EQ(info->findGuest(7)->name(), "Ann B") << "the record holds the newest copy";
    ASSERT_NE(chat->findGuest("4600"), nullptr);
    EXPECT_EQ(chat->findGuest("4600")->numericId, 4600u);

    chat->events.clear();
    LogCapture log;
    chat->removeGuest(guestInfo(9, "", "").get());
    EXPECT_TRUE(log.contains(Log::WRN, "guest 9 not found"));
    // Removal goes by guest id alone: the object passed in has no name and no identifier, yet it
    // removes guest 7 from both the chat and its record.
    chat->removeGuest(guestInfo(7, "", "").get());
    EXPECT_EQ(chat->events, (std::vector<std::string>{"guest- 7"}));
    EXPECT_EQ(chat->findGuest("4500"), nullptr);
    EXPECT_EQ(info->findGuest(7), nullptr);
}

TEST_F(ChatTest, ALiveMessageEndsItsSendersTyping) {
    auto info = room({{kMe, 0}, {kPeer, 0}});
    auto chat = makeChat(info.get());
    chat->doCreate();
    // The order matters. The first two cases must leave the peer's typing alone, or the third
    // would have nothing to end and would report no event. The fourth repeats the third to show
    // that typing which has already ended is not reported again.
    struct Case {
        uint64_t sender;
        bool guest;
        std::vector<std::string> events;
        const char* log;
    } cases[] = {
        {kPeer, true, {}, nullptr},
        {4004, false, {}, "memember 4004 not found for live message"},
        {kPeer, false, {"typing 2002"}, nullptr},
        {kPeer, false, {}, nullptr},
    };
    // A deadline other than 0 is what marks the member as typing. It is set directly, without an
    // event, and no tick runs in this test to compare it with the clock.
    chat->findMember(kPeer)->typingDeadline = 500;
    for (const auto& c : cases) {
        chat->events.clear();
        LogCapture log;
        auto m = text(10, c.sender);
        if (c.guest) m->flags |= AMessage::FromGuest;
        chat->onLiveMessage(m.get());
        EXPECT_EQ(chat->events, c.events) << c.sender << (c.guest ? " as a guest" : "");
        if (c.log) {
            EXPECT_TRUE(log.contains(Log::WRN, c.log));
        }
    }
    EXPECT_EQ(chat->findMember(kPeer)->typingDeadline, 0u);
}

namespace cw = chatwire;

// The answer carries the request's id, by which the client finds the request it belongs to. The
// Last flag closes that request, so a launch answer goes out without it and the closing Ok follows
// with it.
cw::Packet answerTo(uint32_t command, size_t fixed, const cw::Packet& request, bool last) {
    return cw::make(command, fixed, uint32_t(cw::Response) | (last ? uint32_t(cw::Last) : 0u), request.requestId);
}

// Against the fake service: a private chat and the room open with a launch answer, a room's requests are
// answered Ok or, while `refuse` is set, with an error.
class ChatWireTest : public ChatTest {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        // The base fixture's SetUp is called and not ChatTest's, since that one would set the
        // client up as kMe. Here the client starts with user id 0 and gets its identity by signing
        // in.
        UIClientFixture::SetUp();
        client->init(0, "", false);
        server = std::make_unique<FakeChatServer>(FakeChatServer::Options{});
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            // The blocked peer has to be tested first, because the branch below answers every
            // other open request with success.
            if (request.command == 12 && request.u64At(16) == kBlockedPeer) {
                cw::Packet error = answerTo(2, 0, request, true);
                error.body = cw::Body().u32(1, 8).str(2, "blocked").bytes();
                return {error};
            }
            if (request.command == 12) {
                cw::Packet launch = answerTo(12, 48, request, false);
                cw::setU64(launch, 32, kMe);
                cw::setU64(launch, 40, kPeer);
                // This number becomes the account id of the open chat and comes back in later
                // requests; the mute test expects the same 31 in the config packet.
                cw::setU32(launch, 48, 31);
                return {launch, answerTo(1, 0, request, true)};
            }
            if (request.command == 13 && request.u64At(16) == kRoomWord) {
                // The room's state comes as a push ahead of the answer.
                cw::Packet launch = cw::make(13, 48);
                cw::setU64(launch, 16, kRoomWord);
                cw::setU64(launch, 24, 5);
                cw::setU32(launch, 32, 12);
                cw::setU64(launch, 40, 1);
                return {launch, answerTo(1, 0, request, true)};
            }
            if (request.command == 26) {
                // Every chat asked for is known to the service, with a first version.
                cw::Packet ok = answerTo(1, 0, request, true);
                cw::Body records;
                for (const auto& e : request.entries())
                    if (e.key == 22 && e.value.size() >= 16)
                        records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).mark();
                ok.body = records.bytes();
                return {ok};
            }
            // Commands 14 to 17 are the room requests. Anything else that gets this far, such as a
            // mute setting, a notification or a read marker, is received and counted but gets no
            // answer, so its action has to end in some other way.
            if (request.command < 14 || request.command > 17 || hold) return {};
            if (refuse) {
                cw::Packet error = answerTo(2, 0, request, true);
                // The code 5 reaches the log as 8388613, which is 0x800000 + 5. The room test
                // looks for that sum.
                error.body = cw::Body().u32(1, 5).str(2, "refused").bytes();
                return {error};
            }
            return {answerTo(1, 0, request, true)};
        });
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        // Queued actions run only when the client is ready, so a test that started earlier could
        // not tell a waiting action from a stuck one.
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    }
    // The client goes first, while its server still exists. Plain login is switched off last so
    // that the global setting does not reach other suites.
    void TearDown() override {
        UIClientFixture::TearDown();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    // Counts everything received since the server started, not since the last call. Tests that go
    // through several cases compare against a count taken beforehand.
    size_t sent(uint32_t command) const {
        size_t n = 0;
        for (const auto& p : server->received()) n += p.command == command;
        return n;
    }
    // The core holds the room as if the service had told of it.
    void knowRoom(const UCC::UserChatID& id) {
        // The chat manager is used on the io service, so the call is posted there. Waiting for it
        // makes sure that the room is known before the test queues its first action; otherwise
        // that action would send an open request.
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            client->netClient()->client()->impl()->chatManager().needGroupChat(id, 0, 12);
            done.set_value();
        });
        done.get_future().wait_for(std::chrono::seconds(5));
    }

    std::unique_ptr<FakeChatServer> server;
    // Atomic because the test changes it while the server's handler may be reading it.
    std::atomic<bool> refuse{false};
    // While set, room requests get no answer.
    std::atomic<bool> hold{false};
    static constexpr uint64_t kBlockedPeer = 4004;
};

TEST_F(ChatWireTest, MuteQueuedOnAClosedChatOpensItOnceAndGoesOutWithTheLastValue) {
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
    auto chat = makeChat(info.get());
    // The chat is closed, so the first change asks for it to be opened and the second only alters
    // the waiting action. Just one config packet goes out, with the value false.
    chat->setMuted(true, false);
    chat->setMuted(false, false);
    ASSERT_TRUE(pumpUntil([&] { return chat->isOpen(); }));
    auto config = server->waitFor(30);
    ASSERT_TRUE(config);
    EXPECT_EQ(sent(12), 1u) << "one open request for the queue";
    EXPECT_EQ(config->u64At(16), kMe);
    EXPECT_EQ(config->u64At(24), kPeer);
    EXPECT_EQ(config->u32At(32), 31u) << "the handle's account id";
    // The low two bits hold the mute state, 2 for not muted and 1 for muted. The field after them
    // tells which settings the packet changes.
    EXPECT_EQ(config->u32At(40) & 3, 2u) << "not muted";
    EXPECT_EQ(config->u32At(44), 1u) << "the mute setting changed";
    // The handler gives no answer to command 30, so this also shows that a mute action ends once
    // it has been sent.
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));

    chat->setMuted(true, false);
    EXPECT_NE(chat->firstAction(), nullptr) << "run at once, done only on a later turn";
    auto second = server->waitFor(30, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->u32At(40) & 3, 1u);
    EXPECT_EQ(sent(12), 1u);
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
}

TEST_F(ChatWireTest, RoomActionsRunInOrderAndEndOnAnyAnswer) {
    const UCC::UserChatID id{UCP::ChatID(kRoomWord, 5), kMe};
    // Telling the core of the room beforehand lets actions go out without an open request, which
    // the last check of this test relies on.
    knowRoom(id);
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "answered");
        refuse = refused;
        // Each pass uses a new chat with the same id on the same server. The list of received
        // packets keeps growing, which is why only the last four commands are compared.
        auto info = room({{kMe, 0}, {kPeer, 0}});
        auto chat = makeChat(info.get());
        LogCapture log;
        chat->setTitle("Plans");
        chat->addMember(3003);
        chat->kickMember(kPeer);
        chat->leave();
        ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
        std::vector<uint32_t> order;
        for (const auto& p : server->received())
            if (p.command >= 14 && p.command <= 17) order.push_back(p.command);
        const size_t n = order.size();
        ASSERT_GE(n, 4u);
        // 17 is the rename, 14 the join, 15 the kick and 16 the leave: the order of the four
        // calls, not of the numbers. The refused pass gives the same list, so an error ends its
        // own action and lets the next one run.
        EXPECT_EQ(std::vector<uint32_t>(order.end() - 4, order.end()), (std::vector<uint32_t>{17, 14, 15, 16}));
        // Comparing with refused checks both passes: the error line has to appear in the refused
        // one and must be absent from the answered one.
        EXPECT_EQ(log.contains(Log::PNC, "UCC::UI::JoinChatAction join new member fail, error 8388613: refused"),
                  refused);
        EXPECT_EQ(log.contains(Log::PNC, "UCC::UI::RenameChatAction set subject fail, error 8388613: refused"),
                  refused);
    }
    EXPECT_EQ(sent(13), 0u) << "the core held the room: no open request";
}

TEST_F(ChatWireTest, MembershipOnAPrivateHandleFailsWithoutARoomRequest) {
    // A chat object that claims to be a room while the core holds it as a private chat.
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 2));
    auto chat = makeChat(info.get());
    // The mute is there only to open the chat. With the chat open and the queue empty, the join
    // that follows runs inside addMember, and its failure can be checked right after the call.
    chat->setMuted(true, false);
    ASSERT_TRUE(pumpUntil([&] { return chat->isOpen() && chat->firstAction() == nullptr; }));
    LogCapture log;
    chat->addMember(3003);
    EXPECT_EQ(chat->firstAction(), nullptr) << "ended at once";
    // Error 0 tells that the request was turned down on this side, because the core's handle is
    // not a room, and not by an answer of the service.
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI::JoinChatAction join new member fail, error 0: not a room"));
    // Gives a wrongly sent join 200 ms to arrive before the count is checked. The wait is expected
    // to run out, so its result is not used.
    server->waitFor(14, 1, std::chrono::milliseconds(200));
    EXPECT_EQ(sent(14), 0u);
}

TEST_F(ChatWireTest, ABlockedPrivateChatTellsOnceAndIsNotOpenedAgain) {
    // Typed as a room so that a second action can be queued on it.
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kBlockedPeer), kMe}, 2));
    auto chat = makeChat(info.get());
    chat->setMuted(true, false);
    // The service refuses the open request with an error, which sets the flag and raises the
    // blocked event. The flag is what stops the next action from asking again.
    ASSERT_TRUE(pumpUntil([&] { return chat->flags() & AChat::Blocked; }));
    EXPECT_EQ(chat->events, (std::vector<std::string>{"blocked"}));
    LogCapture log;
    chat->addMember(3003);
    EXPECT_TRUE(log.contains(Log::PNC, "unable open this chat"));
    settle();
    EXPECT_EQ(chat->events.size(), 1u);
    EXPECT_EQ(sent(12), 1u);
    // A blocked chat does not drop its queue: the mute that met the refusal and the join added
    // afterwards both stay.
    EXPECT_EQ(queue(*chat), (std::vector<std::string>{"ConfigChatAction", "JoinChatAction"})) << "both wait";
}

TEST_F(ChatWireTest, AJoinInFlightSurvivesADroppedConnectionAndIsSentAgain) {
    const UCC::UserChatID id{UCP::ChatID(kRoomWord, 5), kMe};
    knowRoom(id);
    // With the answer held back, the join is sent but not finished when the connection drops. That
    // is the state this test needs.
    hold = true;
    auto info = room({{kMe, 0}, {kPeer, 0}});
    auto chat = makeChat(info.get());
    chat->addMember(3003);
    auto first = server->waitFor(14);
    ASSERT_TRUE(first);
    server->drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) >= 1; }));
    // No chats list knows this chat, so the test passes the disconnection on itself. The chat
    // forgets that it was open and marks its running action as waiting, but keeps it, unlike a
    // queued notification, which is dropped here.
    chat->onClientDisconnected();
    EXPECT_FALSE(chat->isOpen());
    ASSERT_EQ(queue(*chat), (std::vector<std::string>{"JoinChatAction"}));
    EXPECT_FALSE(chat->firstAction()->running);

    // Answers are allowed again before the reconnection, or the repeated join would hang like the
    // first. The test clock is then moved forward by 1500 ms so that the client makes its next
    // attempt without a real wait.
    hold = false;
    settle();
    clock.advance(1500);
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 2 && client->isReady(); }));
    LogCapture log;
    // Also called by hand for want of a list. It opens the room first, since what knowRoom told
    // the core belonged to the old session, and then sends the join.
    chat->doRunActions();
    ASSERT_TRUE(pumpUntil([&] { return sent(14) == 2; }));
    auto again = server->waitFor(14, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(sent(13), 1u) << "the new session knew no room: it was opened once";
    // The repeat is a new request with its own id, so a late answer to the first cannot be taken
    // for it, while the body stays the same to the byte.
    EXPECT_NE(again->requestId, first->requestId);
    EXPECT_EQ(again->body, first->body);
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    EXPECT_FALSE(log.contains(Log::PNC, "join new member fail")) << "the aborted first request is not heard of";
}

TEST_F(ChatWireTest, TypingGoesOutOncePerSpanAndReactionsWithTheirExactText) {
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
    auto chat = makeChat(info.get());
    auto target = text(10, kPeer);
    // The chat is still closed, so this first note is queued and makes the chat open. It covers
    // the next 5 seconds, and the two calls after the wait fall inside that span and send nothing.
    chat->meTyping(5);
    ASSERT_TRUE(pumpUntil([&] { return chat->isOpen() && sent(19) == 1; }));
    chat->meTyping(5);
    chat->meTyping(5);
    chat->setMsgEmoji(target.get(), 128077);
    ASSERT_TRUE(pumpUntil([&] { return sent(19) == 2 && chat->firstAction() == nullptr; }));
    std::vector<cw::Packet> notes;
    for (const auto& p : server->received())
        if (p.command == 19) notes.push_back(p);
    ASSERT_EQ(notes.size(), 2u) << "the second and third typing were covered by the first";
    auto typing = notes[0].find(15);
    ASSERT_TRUE(typing);
    // The timeout is worked out when the note is sent, as what is left of the span in whole
    // seconds. Opening the chat takes some of that time, so 4 is as right as 5.
    EXPECT_TRUE(typing->value == R"({"type":"typing", "timeout":5})" ||
                typing->value == R"({"type":"typing", "timeout":4})")
        << typing->value;
    auto emoji = notes[1].find(15);
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->value, R"({"type":"msg_emoji", "msg_ts": 42949672960, "code":128077})");
    EXPECT_NE(notes[1].flags & 0x80000u, 0u) << "a reaction is marked";
    EXPECT_EQ(notes[0].flags & 0x80000u, 0u);
}

// History pages: the first from 0, each next from the oldest stamp of the last answer; a short page completes;
// a failed page stays outstanding, refuses new loads and goes out again at the next sign-in.
TEST_F(ChatWireTest, HistoryPagesMoveTheirStartAndAFailedPageIsAskedAgainAtTheNextSignIn) {
    struct Page {
        uint32_t count;  // 0: an error answer
        uint32_t oldest;
    };
    // Every load asks for 20. The first page is full, the second holds 7 and so completes the
    // history, the third is an error, and the last is full again with its oldest message at 100.
    const std::vector<Page> pages = {{20, 500}, {7, 300}, {0, 0}, {20, 100}};
    std::atomic<size_t> asked{0};
    // This replaces the fixture's handler, so open requests now get no answer. The history
    // requests still go out, which shows that loading does not need an open chat.
    server->setHandler([&](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 24) return {};
        // The index stops at the last page, so a request too many would be answered and then show
        // up in the packet counts instead of making at() throw.
        const Page page = pages.at(std::min(asked++, pages.size() - 1));
        if (page.count == 0) {
            cw::Packet error = answerTo(2, 0, request, true);
            error.body = cw::Body().u32(1, 9).str(2, "busy").bytes();
            return {error};
        }
        cw::Packet ok = answerTo(1, 0, request, true);
        ok.body = cw::Body().u32(1, page.count).u64(11, ts(page.oldest)).bytes();
        return {ok};
    });
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
    auto chat = makeChat(info.get());
    auto& store = chat->messages();
    struct Step {
        uint64_t anchor;
        uint64_t firstTS;
        bool complete;
    };
    // The first load starts at 0 and moves the start to 500. The second starts at 500, moves it to
    // 300 and, with 7 messages for 20 asked, marks the history complete.
    const Step steps[] = {{0, ts(500), false}, {ts(500), ts(300), true}};
    size_t n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n);
        store.loadHistory(20);
        store.loadHistory(20);
        auto request = server->waitFor(24, ++n);
        ASSERT_TRUE(request);
        ASSERT_TRUE(pumpUntil([&] { return store.historyRequested() == 0; }));
        EXPECT_EQ(sent(24), n) << "the second load was refused, not queued";
        ASSERT_TRUE(request->find(19) && request->find(21));
        EXPECT_EQ(request->find(19)->asU64(), step.anchor);
        EXPECT_EQ(request->find(21)->asU32(), 20u);
        EXPECT_EQ(store.firstTS(), step.firstTS);
        EXPECT_EQ(store.historyComplete(), step.complete);
    }

    LogCapture log;
    // The load goes out although the last page completed the history, so completion does not stop
    // a caller from asking again.
    store.loadHistory(20);
    ASSERT_TRUE(server->waitFor(24, 3));
    ASSERT_TRUE(pumpUntil([&] { return log.contains(Log::FLT, "[busy]"); }));
    EXPECT_EQ(store.historyRequested(), 20u) << "still outstanding";
    store.loadHistory(5);
    settle();
    EXPECT_EQ(sent(24), 3u);
    // Sends the outstanding load again from the same start, 300, because the failed page moved
    // nothing. The load of 5 that was refused in between is not made up for.
    store.onClientReady();
    auto again = server->waitFor(24, 4);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->find(19)->asU64(), ts(300));
    ASSERT_TRUE(pumpUntil([&] { return store.historyRequested() == 0; }));
    EXPECT_FALSE(store.historyComplete()) << "a full page clears it";
    EXPECT_EQ(store.firstTS(), ts(100));
}

// After a sign-in a group chat with loaded history catches up from its newest accepted message, or asks again
// when it holds none; other chats do not.
TEST_F(ChatWireTest, ASignInCatchesUpAGroupChatFromItsNewestAcceptedMessage) {
    server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 24) return {};
        cw::Packet ok = answerTo(1, 0, request, true);
        ok.body = cw::Body().u32(1, 0).bytes();
        return {ok};
    });
    struct Case {
        const char* name;
        uint64_t word;
        bool withMessage;
        uint8_t request;  // 0: none
        uint64_t anchor;
    };
    // A request of kind 3 catches up from the given stamp and kind 1 is an ordinary load from 0.
    // The private chat has a message too, so it is the kind of chat and not an empty history that
    // keeps it silent.
    const Case cases[] = {
        {"group with a message", 0x2000000000000031ull, true, 3, ts(40)},
        {"group without one", 0x2000000000000032ull, false, 1, 0},
        {"private chat", kMe, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UCP::ChatID cid = c.word == kMe ? UCP::ChatID(kMe, kPeer) : UCP::ChatID(c.word, 5);
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{cid, kMe}, c.word == kMe ? 1 : 2));
        auto chat = makeChat(info.get());
        auto& store = chat->messages();
        // Counted before asking: the request may be out before the next line runs.
        const size_t before = sent(24) + 1;
        // The first load is needed because only a chat whose history has been loaded catches up.
        // It is answered with an empty page, so the store holds no message yet.
        store.loadHistory(20);
        ASSERT_TRUE(server->waitFor(24, before));
        ASSERT_TRUE(pumpUntil([&] { return store.historyRequested() == 0; }));
        if (c.withMessage) {
            UCC::UI::MessageInfo join;
            join.type = UCC::UI::MessageInfo::Join;
            join.time = ts(40);
            join.user1 = kPeer;
            store.onMessage(join, false, false);
            RefObj::Ptr<AMessage> pending(new AMessage(join));
            // A pending message has a reserved value in the high half of its stamp, which places
            // it after the accepted ones. Taken as the newest it would give a wrong start, so the
            // catch-up has to skip it and use 40.
            pending->ts = (uint64_t(AMessage::kPendingHigh) << 32) | 1;
            store.history().putPendingMessage(pending.get());
        }
        store.onClientReady();
        if (c.request == 0) {
            settle();
            EXPECT_EQ(sent(24), before);
            continue;
        }
        auto request = server->waitFor(24, before + 1);
        ASSERT_TRUE(request);
        EXPECT_EQ(uint8_t(request->fixed.at(0)), c.request);
        ASSERT_TRUE(request->find(19));
        EXPECT_EQ(request->find(19)->asU64(), c.anchor);
        ASSERT_TRUE(pumpUntil([&] { return store.historyRequested() == 0; }));
    }
}

// The marker goes out when it grows and never moves back; it waits in the chat's queue until the service
// reports one at least as new, and goes again when the service reports an older one.
TEST_F(ChatWireTest, TheReadMarkerOnlyGrowsAndGoesOutWhenItDoes) {
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
    auto chat = makeChat(info.get());
    auto& store = chat->messages();
    // Both messages come from the peer, so each is unread until the marker reaches its stamp.
    for (uint32_t second : {10u, 20u}) {
        UCC::UI::MessageInfo join;
        join.type = UCC::UI::MessageInfo::Join;
        join.time = ts(second);
        join.user1 = kPeer;
        store.onMessage(join, true, false);
    }
    store.updateMRS(ts(10));
    ASSERT_TRUE(pumpUntil([&] { return sent(25) == 1; })) << "the queue opens the chat for it";
    EXPECT_EQ(queue(*chat), std::vector<std::string>{"MRSAction"});
    // The marker stands at 10, so 5 and 10 are not newer and send nothing. The count of 2 that is
    // reached below comes only from the older report.
    store.updateMRS(ts(5));
    store.updateMRS(ts(10));
    // A report of 3 is behind the local 10: the service does not have our marker yet, so the
    // waiting action sends it again. The later report of 10 confirms it, and only then does the
    // action leave the queue.
    EXPECT_FALSE(store.onMRSReceived(UCC::MRSInfo{ts(3), 0}));
    ASSERT_TRUE(pumpUntil([&] { return sent(25) == 2; })) << "an older report makes ours go again";
    EXPECT_TRUE(store.onMRSReceived(UCC::MRSInfo{ts(10), 7})) << "ours taken";
    EXPECT_EQ(chat->firstAction(), nullptr);
    // 0 stands for everything loaded, so the marker jumps to the newest message, at 20. That is
    // why 15 changes nothing afterwards and no message is left unread.
    store.updateMRS(0);
    ASSERT_TRUE(pumpUntil([&] { return sent(25) == 3; }));
    EXPECT_EQ(queue(*chat), std::vector<std::string>{"MRSAction"}) << "one action, waiting for the report";
    store.updateMRS(ts(15));
    settle();
    EXPECT_EQ(sent(25), 3u) << "values at or below the marker stay here";
    EXPECT_EQ(store.mrs().value, ts(20));
    EXPECT_EQ(store.calcUnreadMessages(), 0u);
    EXPECT_TRUE(store.onMRSReceived(UCC::MRSInfo{ts(20), 9}));
    EXPECT_EQ(chat->firstAction(), nullptr);
}

// A chat that may not be opened (this user not a member, or opening not allowed by its flags) sends the marker at
// once, with nothing queued and no open request.
TEST_F(ChatWireTest, AMarkerForAChatThatCannotOpenGoesOutAtOnce) {
    struct Case {
        const char* name;
        uint64_t word;
        uint32_t globalFlags;
        uint32_t userFlags;
    } cases[] = {
        {"a room without us", 0x1000000000000041ull, 0, 0},
        {"opening not allowed", 0x1000000000000042ull, 2, 0x200},
    };
    // In the first case the member map holds only the peer, so this user is not joined. In the
    // second this user is a member and the flags alone forbid opening; its nonzero globalFlags
    // also decides that kMe is added to the map.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(c.word, 5), kMe}, 2));
        info->info.members[kPeer] = UCC::MRSInfo{};
        if (c.globalFlags) info->info.members[kMe] = UCC::MRSInfo{};
        info->info.globalFlags = c.globalFlags;
        info->info.userFlags = c.userFlags;
        auto chat = makeChat(info.get());
        UCC::UI::MessageInfo join;
        join.type = UCC::UI::MessageInfo::Join;
        join.time = ts(10);
        join.user1 = kPeer;
        chat->messages().onMessage(join, true, false);
        const size_t opens = sent(12);
        const size_t before = sent(25);
        // The 0 again means up to the newest message, so the marker becomes 10. It is sent without
        // a queue action, because an action would wait for a chat that cannot be opened.
        chat->messages().updateMRS(0);
        ASSERT_TRUE(pumpUntil([&] { return sent(25) == before + 1; }));
        EXPECT_EQ(chat->firstAction(), nullptr);
        settle();
        EXPECT_EQ(sent(12), opens);
        EXPECT_EQ(chat->messages().mrs().value, ts(10));
    }
}

// A chats list of plain chats that counts its loads.
class RecentList final : public UCC::UI::BaseChatsList {
public:
    using BaseChatsList::BaseChatsList;
    AChat* createChat(AChatInfo* info) override { return new AChat(info, owner()); }
    void onRecentLoaded(uint32_t count) override { loaded.push_back(count); }
    void onRecentLoadFail(uint32_t, const std::string& text) override { failures.push_back(text); }
    std::vector<uint32_t> loaded;
    std::vector<std::string> failures;
};

// Recent chats: nothing goes out before the owner is ready, then one request from the stored cursor; pages of
// 20 and 7 for 20 asked; an answer without a time keeps the cursor; a failure keeps cursor and completion.
TEST_F(ChatWireTest, RecentChatsArePagedFromTheCursorAndAShortPageCompletes) {
    struct Page {
        uint32_t count;  // ~0u: an error answer
        uint32_t last;   // 0: no time in the answer
    };
    // 20 for 20 asked leaves the list open, and its time of 700 becomes the cursor. 7 for 20
    // completes it without a time, and the last entry is a failure.
    const std::vector<Page> pages = {{20, 700}, {7, 0}, {~0u, 0}};
    std::atomic<size_t> asked{0};
    server->setHandler([&](const cw::Packet& request) -> std::vector<cw::Packet> {
        // Only history requests whose first byte is 2, the ones for recent chats, take a page from
        // the list. Others are left unanswered and do not use one up.
        if (request.command != 24 || uint8_t(request.fixed.at(0)) != 2) return {};
        const Page page = pages.at(std::min(asked++, pages.size() - 1));
        if (page.count == ~0u) {
            cw::Packet error = answerTo(2, 0, request, true);
            error.body = cw::Body().u32(1, 4).str(2, "later").bytes();
            return {error};
        }
        cw::Body body;
        // No chat record (a record's chat would wait for its resolve answer): only the page's common entries.
        body.mark().u32(1, page.count);
        if (page.last) body.u64(11, ts(page.last));
        cw::Packet ok = answerTo(1, 0, request, true);
        ok.body = body.bytes();
        return {ok};
    });
    RefObj::Ptr<RecentList> list(new RecentList(client->netClient()));
    // The list has neither an owner nor a ready persona yet, so the request is kept. onOwnerReady
    // sends it once, with the same count of 20.
    list->loadRecent(20);
    settle();
    EXPECT_EQ(sent(24), 0u) << "no owner yet";
    list->setOwner(client->mainPersona());
    list->onOwnerReady();
    auto first = server->waitFor(24, 1);
    ASSERT_TRUE(first);
    ASSERT_TRUE(pumpUntil([&] { return list->loaded.size() == 1; }));
    EXPECT_EQ(sent(24), 1u);
    EXPECT_EQ(first->find(19)->asU64(), 0u);
    EXPECT_EQ(first->find(21)->asU32(), 20u);
    EXPECT_FALSE(first->find(60)) << "the ordinary list asks for type 0";
    EXPECT_EQ(list->loaded.back(), 20u);
    EXPECT_EQ(list->recentLastTS(), ts(700));
    EXPECT_FALSE(list->recentCompleted());

    list->loadRecent(20);
    list->loadRecent(20);
    auto second = server->waitFor(24, 2);
    ASSERT_TRUE(second);
    ASSERT_TRUE(pumpUntil([&] { return list->loaded.size() == 2; }));
    EXPECT_EQ(sent(24), 2u) << "a load in progress refuses the next";
    // The second request starts at the time given by the first answer, so paging goes on where the
    // last page ended.
    EXPECT_EQ(second->find(19)->asU64(), ts(700));
    EXPECT_EQ(list->recentLastTS(), ts(700)) << "no time in the answer: the cursor stays";
    EXPECT_TRUE(list->recentCompleted());

    // A completed list may still be asked. After the failure the requested count is back to 0, so
    // the next load is free to go, unlike a failed history page of a chat, which stays
    // outstanding.
    list->loadRecent(20);
    ASSERT_TRUE(pumpUntil([&] { return list->failures.size() == 1; }));
    EXPECT_EQ(list->failures.back(), "later");
    EXPECT_EQ(list->recentRequested(), 0u);
    EXPECT_TRUE(list->recentCompleted());
    EXPECT_EQ(list->recentLastTS(), ts(700));
}

// A private chat with a phone-number user: the one local message telling that this user's own number is not the
// one last used there.
constexpr uint64_t kPhonePeer = 0x0100000000015551ull;

// The record holds the number last used with this peer and whether it was of the ott type. A
// number of 0 means that none was used yet.
RefObj::Ptr<AChatInfo> phoneChat(uint64_t lastNumber, bool lastOtt) {
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPhonePeer), kMe}, 1));
    info->info.lastPhoneCall = lastNumber;
    info->info.lastPhoneCallFlag = lastOtt;
    return info;
}

// The pointers are borrowed from the history and are good only until the chat removes the message
// or is destroyed.
std::vector<AMessage*> messagesOf(AChat& chat) {
    std::vector<AMessage*> all;
    for (AMessage* m = chat.messages().history().first; m; m = m->next) all.push_back(m);
    return all;
}

TEST_F(ChatTest, ANumberChangeMessageTellsTheOldAndNewNumberOnlyWhileTheyDiffer) {
    struct Case {
        uint64_t last;
        bool lastOtt;
        uint64_t mine;
        bool mineOtt;
        const char* userData;  // null: no message
    } cases[] = {
        {0, false, 5550001, false,
         R"({"type":"user-number-changed","old":{"number":null,"type":null},"new":{"number":"5550001","type":"vip"}})"},
        {5550002, true, 5550003, true,
         R"({"type":"user-number-changed","old":{"number":"5550002","type":"ott"},"new":{"number":"5550003","type":"ott"}})"},
        {5550002, false, 5550004, true,
         R"({"type":"user-number-changed","old":{"number":"5550002","type":"vip"},"new":{"number":"5550004","type":"ott"}})"},
        {5550005, false, 5550005, false, nullptr},
        {5550002, false, 0, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        SCOPED_TRACE(c.mine);
        // The own number has to be known before doCreate, which compares it with the last one and
        // adds the message. With last 0 and own 5550001 the old number and type are null; equal
        // numbers, or an own number of 0, give no message.
        client->onSelfInfo(c.mine, c.mineOtt);
        auto info = phoneChat(c.last, c.lastOtt);
        auto chat = makeChat(info.get());
        // The message takes its seconds from the server's clock, so reading that clock before and
        // after doCreate gives the range the stamp must lie in, even when a second passes in
        // between.
        const uint32_t before = client->serverUnixTime();
        chat->doCreate();
        const uint32_t after = client->serverUnixTime();
        auto all = messagesOf(*chat);
        if (!c.userData) {
            EXPECT_TRUE(all.empty());
            continue;
        }
        ASSERT_EQ(all.size(), 1u);
        AMessage* m = all[0];
        EXPECT_EQ(m->text, "Phone number changed to " + std::to_string(c.mine));
        EXPECT_EQ(m->userData, c.userData);
        // The low half is set to its highest value, which sorts the message after all others of
        // the same second.
        EXPECT_EQ(uint32_t(m->ts), 0xFFFFFFFFu) << "never one of the service's stamps";
        EXPECT_GE(uint32_t(m->ts >> 32), before);
        EXPECT_LE(uint32_t(m->ts >> 32), after);
        EXPECT_EQ(m->modTs, m->ts);
        EXPECT_TRUE(m->flags & AMessage::Silent) << "never counted as unread";
        EXPECT_FALSE(m->flags & AMessage::Mine);
    }
}

// The message is updated in place as the numbers move, goes once they agree and comes back when they part.
TEST_F(ChatTest, ANumberChangeMessageFollowsBothNumbersAndStaysSingle) {
    client->onSelfInfo(111, false);
    auto info = phoneChat(0, false);
    auto chat = makeChat(info.get());
    chat->doCreate();
    ASSERT_EQ(messagesOf(*chat).size(), 1u);
    AMessage* first = messagesOf(*chat)[0];
    const uint64_t firstTs = first->ts;

    // A copy with a new last number goes in through syncInfo, the same way as any other change of
    // the record. The copy is always of the ott type.
    auto copyWith = [&](uint64_t last) {
        auto copy = phoneChat(last, true);
        chat->syncInfo(copy.get());
    };
    copyWith(222);
    auto all = messagesOf(*chat);
    ASSERT_EQ(all.size(), 1u);
    // The object and its stamp stay, so the message keeps its place in the history. Only the texts
    // and the modification time change, and the chat reports it as changed.
    EXPECT_EQ(all[0], first) << "updated, not added";
    EXPECT_EQ(all[0]->ts, firstTs);
    EXPECT_EQ(uint32_t(all[0]->modTs), 0u);
    EXPECT_NE(all[0]->userData.find(R"("old":{"number":"222","type":"ott"})"), std::string::npos);
    EXPECT_EQ(chat->events, std::vector<std::string>{"changed " + std::to_string(firstTs >> 32)});

    // The last number is now 111 as ott while the own 111 is not, and the message still goes: the
    // numbers alone decide. The pointer in first must not be used after this.
    copyWith(111);
    EXPECT_TRUE(messagesOf(*chat).empty()) << "the numbers agree";
    copyWith(111);
    EXPECT_TRUE(messagesOf(*chat).empty());

    client->onSelfInfo(333, true);
    // A new own number does not reach the chat by itself in this test, so the check is called
    // directly. It compares 333 with the 111 that the last copy left in the record.
    chat->fixUpChangeNumberMsg();
    all = messagesOf(*chat);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0]->userData.find(R"("new":{"number":"333","type":"ott"})"), std::string::npos);
    chat->fixUpChangeNumberMsg();
    EXPECT_EQ(messagesOf(*chat).size(), 1u) << "asked again, still one";

    client->onSelfInfo(0, false);
    chat->fixUpChangeNumberMsg();
    EXPECT_TRUE(messagesOf(*chat).empty()) << "no own number: nothing to tell";
}

TEST_F(ChatTest, ANumberChangeMessageIsOnlyForAPhoneNumberPeer) {
    // The own number is set and both records have no last number, so a phone-number peer would get
    // a message here. An ordinary user and a room must get none, neither from doCreate nor from
    // the direct call.
    client->onSelfInfo(111, false);
    struct Case {
        UCP::ChatID cid;
        uint32_t type;
    } cases[] = {
        {UCP::ChatID(kMe, kPeer), 1},
        {UCP::ChatID(kRoomWord, 5), 2},
    };
    for (const auto& c : cases) {
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{c.cid, kMe}, c.type));
        auto chat = makeChat(info.get());
        chat->doCreate();
        chat->fixUpChangeNumberMsg();
        EXPECT_TRUE(messagesOf(*chat).empty()) << c.type;
    }
}

}  // namespace chat_test
}  // namespace cvn::testing
