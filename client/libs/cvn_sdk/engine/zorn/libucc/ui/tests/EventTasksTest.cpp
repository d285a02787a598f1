/*
 * Checks at three depths how events from the service change the chat model. EventTasksTest calls
 * the UI half of a task directly on a chat it built itself, without signing in. EventTasksIoTest
 * signs a client in to a fake server, queues tasks on the persona's resolver and reads the
 * resolver's records through onIo(). EventWireTest pushes raw packets from the fake server and
 * waits until they show in the listed chat. EventChat writes its hooks down as strings, so the
 * first and last of these can compare both which events came and in what order.
 */
#include "ChatModelTesting.h"
#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/ChatActivateTask.h"
#include "cvn_libucc_ui/UCC/UI/GuestJoinTask.h"
#include "cvn_libucc_ui/UCC/UI/GuestLeaveTask.h"
#include "cvn_libucc_ui/UCC/UI/MDSTask.h"
#include "cvn_libucc_ui/UCC/UI/MUDTask.h"
#include "cvn_libucc_ui/UCC/UI/MessageTask.h"
#include "cvn_libucc_ui/UCC/UI/NotificationTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_libucc_ui/UCC/UI/RoomUpdateTask.h"
#include "cvn_libucc_ui/UCC/UI/TouchChatTask.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace cvn::testing {
namespace event_tasks_test {

using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMessage;
using UCC::UI::MessageInfo;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
// The top bits are set, which makes this a room's id rather than a private chat's; with 5 as the
// second word it is logged as G:1000000000000077:5.
constexpr uint64_t kRoomWord = 0x1000000000000077ull;

// Packs seconds into the high 32 bits and a sequence number into the low ones: at(10) is
// 0x0000000A00000000, and shifting right by 32 gives back the 10 that EventChat prints.
uint64_t at(uint32_t second, uint32_t seq = 0) { return (uint64_t(second) << 32) | seq; }

// Records what the tasks tell the chat: "changed 10", "active", "typing 2002".
class EventChat final : public AChat {
public:
    using AChat::AChat;
    void onMessageChanged(AMessage* m, uint32_t what) override {
        // Other kinds of change are dropped here, so an empty event list rules out only changes
        // reported as 1.
        if (what == 1) events.push_back("changed " + std::to_string(m->ts >> 32));
    }
    void onActiveChanged() override { events.push_back((flags() & Active) ? "active" : "inactive"); }
    void onTypingChanged(UCC::UI::AMember* m) override { events.push_back("typing " + std::to_string(m->user->uid())); }
    void onMRSChanged(UCC::UI::AMember* m) override {
        events.push_back("mrs " + std::to_string(m->user->uid()) + "@" + std::to_string(m->mrs.value >> 32));
    }
    std::vector<std::string> events;
};

// The UI parts of the tasks, run on a chat of the model with two messages at seconds 10 and 20.
class EventTasksTest : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        client->init(kMe, "", false);
        makeChat();
    }
    // A fresh chat in place of the last one.
    void makeChat() {
        // The members are put into the info before the chat is built from it, so that the typing
        // hook can later name the peer as a member.
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kRoomWord, 5), kMe}, 2));
        for (uint64_t uid : {kMe, kPeer}) info->info.members[uid] = UCC::MRSInfo{};
        chat = RefObj::Ptr<EventChat>(new EventChat(info.get(), client->mainPersona()));
        chat->doCreate();
        for (uint32_t second : {10u, 20u}) {
            UCC::ChatMessage record;
            record.sender = kPeer;
            record.text = "m" + std::to_string(second);
            record.modTimeStamp = at(second);
            // The starting value for the user-data tests: an update to "a" is no change, one to
            // another text is.
            record.userData = "a";
            UCC::UI::TextMessageInfo message;
            message.chat = chat.get();
            message.time = at(second);
            message.message = &record;
            chat->messages().onMessage(message, true, false);
        }
    }
    void TearDown() override {
        // The chat was built on the client's persona, so it is released before the base teardown.
        chat.reset();
        UIClientFixture::TearDown();
    }
    // Looked up afresh on each call; the result is null if the history has no message at that
    // time, and the tests below use it without checking.
    AMessage* at10() { return chat->messages().history().findMessage(at(10)); }

    RefObj::Ptr<EventChat> chat;
};

TEST_F(EventTasksTest, ADeliveryStatusChangesOnlyTheMessageItNamesAndOnlyWhenNew) {
    struct Case {
        const char* name;
        uint32_t message;
        const char* code;
        uint32_t statusSecond;
        std::vector<std::string> events;
        const char* mdsCode;  // the message at 10 afterwards
        uint32_t modSecond;
    };
    // The rows run on one chat and build on each other. The repeat at 16 leaves the modification
    // time at 15; "read" at 12 changes the code but does not move the time back from 15; second 30
    // matches no message, so the one at 10 keeps what the third row left.
    const Case cases[] = {
        {"new status, later", 10, "delivered", 15, {"changed 10"}, "delivered", 15},
        {"the same again", 10, "delivered", 16, {}, "delivered", 15},
        {"new status, earlier time", 10, "read", 12, {"changed 10"}, "read", 15},
        {"an unknown message", 30, "failed", 40, {}, "read", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat->events.clear();
        UCC::MDSNotification note;
        note.chat = chat->info()->id();
        note.messageTime = at(c.message);
        note.statusTime = at(c.statusSecond);
        note.code = c.code;
        note.info = "via sms";
        RefObj::Ptr<UCC::UI::MDSTask> task(new UCC::UI::MDSTask(note));
        // The constructor moves the strings out of the note it is given, so a note cannot serve
        // for a second task; the loop builds a new one for each case.
        EXPECT_TRUE(note.code.empty() && note.info.empty()) << "the texts moved into the task";
        // Calls the UI half with the chat at hand, so neither the resolver nor a lookup of the
        // chat by id takes part.
        task->ui_exec4Chat(client->netClient(), chat.get());
        EXPECT_EQ(chat->events, c.events);
        EXPECT_EQ(at10()->mds.code, c.mdsCode);
        EXPECT_EQ(at10()->mds.info, "via sms");
        EXPECT_EQ(at10()->modTs, at(c.modSecond));
    }
    EXPECT_EQ(chat->messages().history().findMessage(at(20))->mds.code, "") << "the other message is left alone";
}

TEST_F(EventTasksTest, MessageUserDataReplacesOnlyADifferentTextOfAKnownMessage) {
    struct Case {
        const char* name;
        uint32_t message;
        const char* text;
        std::vector<std::string> events;
        const char* after;  // the user data of the message at 10
    };
    // Order matters here too: the rows that must change nothing come while the message still holds
    // "a", and the replacing text comes last.
    const Case cases[] = {
        {"the same text", 10, "a", {}, "a"},
        {"an unknown message", 30, "b", {}, "a"},
        {"a new text", 10, R"({"state":"missed"})", {"changed 10"}, R"({"state":"missed"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat->events.clear();
        RefObj::Ptr<UCC::MessageUserData> data(new UCC::MessageUserData);
        data->chat = chat->info()->id();
        data->timeStamp = at(c.message);
        data->text = c.text;
        // The temporary Ptr lives until the end of the full expression, so the task outlasts the
        // call made through it.
        RefObj::Ptr<UCC::UI::MUDTask>(new UCC::UI::MUDTask(data))->ui_exec4Chat(client->netClient(), chat.get());
        EXPECT_EQ(chat->events, c.events);
        EXPECT_EQ(at10()->userData, c.after);
    }
    EXPECT_EQ(chat->messages().history().findMessage(at(20))->userData, "a");
}

// The chat's call follows the user data of its record, whether it comes as an update of the record or with the
// record itself, and only for the call's own record.
TEST_F(EventTasksTest, TheChatsCallTakesTheUserDataOfItsOwnRecord) {
    const std::string declined = R"({"type":"call_state", "state":"DECLINED"})";
    struct Case {
        const char* name;
        bool call;
        uint32_t message;  // seconds
        bool asRecord;     // a call record from the service rather than a user-data update
        const char* meta;  // of the record
        std::string text;
        uint32_t published;  // by the call afterwards
    };
    // The call names second 30 as its record, while a fresh chat has messages only at 10 and 20.
    // An update counts by its time alone, even with no such message loaded. A record needs both:
    // the right time without the TCC metadata gives 0, and so does a TCC record at 40.
    const Case cases[] = {
        {"an update of the call's record, not loaded here", true, 30, false, "", declined, UCC::DECLINED},
        {"an update of another message", true, 10, false, "", declined, 0},
        {"an update without a call", false, 30, false, "", declined, 0},
        {"the call's record", true, 30, true, R"({"type":"TCC"})", declined, UCC::DECLINED},
        {"the call's record without user data", true, 30, true, R"({"type":"TCC"})", "", 0},
        {"a record at the call's time that is no call record", true, 30, true, "", declined, 0},
        {"another call record", true, 40, true, R"({"type":"TCC"})", declined, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chat for each case, since a call and the state it published would otherwise carry
        // over into the next one.
        makeChat();
        if (c.call) {
            RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite);
            invite->chat = chat->info()->id();
            invite->name = "call-1";
            invite->callId = 7;
            invite->startValue = 1;
            // This ties the call to its record: user data stamped with this time belongs to the
            // call.
            invite->messageId = at(30);
            chat->onConfInvite(invite.get());
            // Later lines read through callInfo(), so the case must stop here if the invitation
            // made no call.
            ASSERT_NE(chat->callInfo(), nullptr);
        }
        if (c.asRecord) {
            UCC::ChatMessage record;
            record.sender = kPeer;
            record.modTimeStamp = at(c.message);
            record.metaJSON = c.meta;
            record.userData = c.text;
            UCC::UI::TextMessageInfo message;
            message.chat = chat.get();
            message.time = at(c.message);
            message.message = &record;
            // A null result would mean the model did not take the record, and the rows expecting 0
            // would then pass without testing anything.
            ASSERT_NE(chat->messages().onMessage(message, false, false), nullptr);
        } else {
            RefObj::Ptr<UCC::MessageUserData> data(new UCC::MessageUserData);
            data->chat = chat->info()->id();
            data->timeStamp = at(c.message);
            data->text = c.text;
            RefObj::Ptr<UCC::UI::MUDTask>(new UCC::UI::MUDTask(data))->ui_exec4Chat(client->netClient(), chat.get());
        }
        // Without a call there is nothing to read; that row checks that the update runs through on
        // a chat whose callInfo() is not set.
        if (c.call) {
            EXPECT_EQ(chat->callInfo()->mudValue(), c.published);
        }
    }
}

TEST_F(EventTasksTest, ActivationAndNotificationsReachTheChat) {
    // Active twice and then inactive must give just two events, because the second activation
    // finds the chat already active.
    for (bool active : {true, true, false}) {
        RefObj::Ptr<UCC::UI::ChatActivateTask>(new UCC::UI::ChatActivateTask(chat->info()->id(), active))
            ->ui_exec4Chat(client->netClient(), chat.get());
    }
    RefObj::Ptr<UCC::ChatNotification> note(new UCC::ChatNotification);
    note->chat = chat->info()->id();
    // The text names no user, so the "typing 2002" expected below comes from the sender.
    note->sender = kPeer;
    note->text = R"({"type":"typing", "timeout":5})";
    RefObj::Ptr<UCC::UI::NotificationTask>(new UCC::UI::NotificationTask(note))
        ->ui_exec4Chat(client->netClient(), chat.get());
    EXPECT_EQ(chat->events, (std::vector<std::string>{"active", "inactive", "typing 2002"}))
        << "a repeated activation changes nothing";
}

// The io parts, on the persona's resolver of a signed-in client, with a chat record it holds as resolved.
class EventTasksIoTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        UIClientFixture::SetUp();
        client->init(0, "", false);
        // Created before the address is put together, because the port is known only from the
        // running server.
        server = std::make_unique<FakeChatServer>(FakeChatServer::Options{});
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
        onIo([&] {
            record = resolver()->requestChat(id, 0, false);
            // Sets by hand the state a resolve answer would bring, so tasks for this chat need not
            // wait for the service.
            record->setFlags(UCC::UI::AObjectInfo::Resolved | UCC::UI::AObjectInfo::Unlocked);
            // The version that room updates are compared with: 6 is newer than this.
            record->info.version = 5;
        });
    }
    void TearDown() override {
        // The client is taken down first, while the server it is connected to still exists.
        UIClientFixture::TearDown();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    UCC::UI::Resolver* resolver() { return client->netClient()->io_resolver4chn(0); }
    // Runs fn on the io thread and blocks until it is done, so the caller can read locals that fn
    // filled by reference. An ASSERT inside fn only ends fn itself; the test goes on after the
    // call.
    void onIo(const std::function<void()>& fn) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            fn();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    // Puts the task, lets it run, and reads the record on the io thread.
    void run(UCC::UI::ResolvTask* task) {
        // The task is handed over as a bare pointer, and callers of run() neither delete it nor
        // use it again. settle() lets its work finish, so results can be read once run() returns.
        onIo([&] { resolver()->putActiveTask(task); });
        settle();
    }

    std::unique_ptr<FakeChatServer> server;
    const UCC::UserChatID id{UCP::ChatID(kRoomWord, 5), kMe};
    // Kept by the resolver; touched on the io thread only.
    AChatInfo* record = nullptr;
};

TEST_F(EventTasksIoTest, ARoomUpdateTakesANewerTitleOnlyAndTouchingEndsOnDemand) {
    struct Case {
        uint64_t version;
        const char* title;
        const char* expected;
    };
    // The record starts at version 5 and keeps what each row leaves. 6 is taken; the second 6 is
    // not newer and is ignored, as is 4; 9 is taken although 7 and 8 never came.
    for (const Case& c :
         {Case{6, "Plans", "Plans"}, Case{6, "Again", "Plans"}, Case{4, "Older", "Plans"}, Case{9, "Later", "Later"}}) {
        SCOPED_TRACE(c.title);
        UCC::RoomUpdateInfo update;
        update.chat = id;
        update.title = c.title;
        update.version = c.version;
        run(new UCC::UI::RoomUpdateTask(update));
        std::string title;
        // Copies the title out on the io thread, so that the comparison below touches no shared
        // record.
        onIo([&] { title = record->info.profile.title; });
        EXPECT_EQ(title, c.expected);
    }

    // The first round sets the on-demand bit and expects the touch to clear it; the second starts
    // with the bit already clear and expects it to stay so.
    for (bool onDemand : {true, false}) {
        uint32_t flags = 0;
        onIo([&] {
            if (onDemand) record->info.globalFlags |= 1;
            record->setFlags(UCC::UI::AObjectInfo::Published);
        });
        run(new UCC::UI::TouchChatTask(id));
        onIo([&] { flags = record->info.globalFlags; });
        EXPECT_EQ(flags & 1, 0u);
    }
}

// A live notice in a chat with a phone number moves the chat's last used number; one from the history, another
// kind, text that does not parse or a chat without a phone number changes nothing, and the text is never logged.
TEST_F(EventTasksIoTest, ANumberChangeNoticeMovesTheLastUsedNumberOnlyWhenLive) {
    const std::string live = R"({"type":"user-number-changed","old":{"number":null,"type":null},)"
                             R"("new":{"number":"15550009","type":"ott"}})";
    const uint64_t number = Utils::EString("15550009").phoneNumber2U64();
    // If the conversion gave 0, the live case would look the same as the cases that change
    // nothing, and both checks at the end of the loop would lose their meaning.
    ASSERT_NE(number, 0u);
    // Each row has its own peer and so its own chat, which keeps a number set by one row out of
    // the next. The last row's peer lacks the leading 0x01 byte of the others and counts as having
    // no phone number.
    struct Case {
        const char* name;
        uint64_t peer;
        std::string appMeta;
        bool fromHistory;
        uint64_t expected;
    } cases[] = {
        {"live", 0x0100000000015551ull, live, false, number},
        {"from history", 0x0100000000015552ull, live, true, 0},
        {"another kind", 0x0100000000015553ull, R"({"type":"call_state","new":{"number":"1"}})", false, 0},
        {"no JSON", 0x0100000000015554ull, R"({"type":"user-number-changed", secret)", false, 0},
        {"no phone number", 0x0000000000002002ull, live, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A private chat's id holds the smaller user first; built the other way round, it would
        // not name the same chat.
        const UCC::UserChatID chatId{UCP::ChatID(std::min(kMe, c.peer), std::max(kMe, c.peer)), kMe};
        RefObj::Ptr<UCC::ChatMessage> message(new UCC::ChatMessage);
        message->chat = chatId;
        message->sender = c.peer;
        message->timeStamp = uint64_t(50) << 32;
        message->modTimeStamp = message->timeStamp;
        message->appMeta = c.appMeta;
        // The one field that separates a live notice from one out of the history; the first two
        // rows carry the same text.
        message->loaded = c.fromHistory;
        LogCapture log;
        run(new UCC::UI::MessageTask(message));
        // Starts at 1, and stays 1 when the chat has no record, so a missing record fails the rows
        // that expect 0 instead of passing as "unchanged".
        uint64_t last = 1;
        bool ott = false;
        onIo([&] {
            AChatInfo* chat = resolver()->findChat(chatId);
            last = chat ? chat->info.lastPhoneCall : 1;
            ott = chat && chat->info.lastPhoneCallFlag;
        });
        EXPECT_EQ(last, c.expected);
        EXPECT_EQ(ott, c.expected != 0);
        // The unparsable row carries the word "secret" in its text, so a log line quoting the
        // notice would be caught here.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
        }
    }
}

// A history page's messages join the task of the one before while it is the last queued, and only those: a live
// message, another page or chat, or a sync's message takes a task of its own, and so does the one past a task's
// bound.
TEST_F(EventTasksIoTest, AHistoryMessageJoinsOnlyTheLastTaskOfItsOwnPage) {
    // Differs from the fixture's chat only in the second word, so a comparison of the first word
    // alone would wrongly let its message join.
    const UCC::UserChatID other{UCP::ChatID(kRoomWord, 6), kMe};
    auto record = [](const UCC::UserChatID& chat, uint32_t cookie, bool sync) {
        RefObj::Ptr<UCC::ChatMessage> m(new UCC::ChatMessage);
        m->chat = chat;
        m->historyCookie = cookie;
        m->sync = sync;
        // A cookie of 0 stands for a live message and any other for a history page, so the loaded
        // flag follows from it.
        m->loaded = cookie != 0;
        m->timeStamp = uint64_t(60) << 32;
        return m;
    };
    struct Case {
        const char* name;
        UCC::UserChatID chat;
        uint32_t cookie;
        bool sync;
        bool joins;
    };
    // Measured against a first message with this chat, page 7 and no sync: the first row agrees in
    // all three and joins, and each other row differs in just one of them.
    const Case cases[] = {
        {"the same page", id, 7, false, true},    {"another page", id, 8, false, false},
        {"a live message", id, 0, false, false},  {"another chat", other, 7, false, false},
        {"a sync's message", id, 7, true, false},
    };
    // The whole exchange is one posted function, so the queued task cannot run between two offers
    // and remains the last one throughout.
    onIo([&] {
        RefObj::Ptr<UCC::ChatMessage> first = record(id, 7, false);
        auto* task = new UCC::UI::MessageTask(first);
        resolver()->putActiveTask(task);
        // A precondition of the rows below: a task that is not the last queued takes nothing, and
        // the first row would then fail for the wrong reason.
        ASSERT_EQ(resolver()->lastActiveTask(false), task);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            RefObj::Ptr<UCC::ChatMessage> next = record(c.chat, c.cookie, c.sync);
            EXPECT_EQ(task->takeNext(next, resolver()), c.joins);
        }
        // Two messages are held already: the one the task was made with and the one from the "same
        // page" row.
        size_t held = 2;
        for (;;) {
            RefObj::Ptr<UCC::ChatMessage> next = record(id, 7, false);
            if (!task->takeNext(next, resolver())) break;
            // Ends the loop if the task never refuses; held is then one above the bound, and the
            // check below fails instead of the loop running on.
            if (++held > UCC::UI::MessageTask::kMostMessages) break;
        }
        EXPECT_EQ(held, UCC::UI::MessageTask::kMostMessages);
    });
    // Lets the filled task run before the fixture is torn down.
    settle();
}

TEST_F(EventTasksIoTest, AGuestJoinsWithItsDetailsAndLeavesTheChatsRecord) {
    UCC::GuestJoinLeaveInfo joined;
    joined.chat = id;
    joined.guestId = 77;
    joined.guest.identifier = "g-77";
    joined.guest.name = "Visitor";
    run(new UCC::UI::GuestJoinTask(joined));
    std::string name;
    bool known = false;
    // The guests map belongs to the resolver's record, so the lookup runs on the io thread and
    // only copies leave it.
    onIo([&] {
        auto it = record->info.guests.find(77);
        known = it != record->info.guests.end();
        if (known) name = it->second->name();
    });
    ASSERT_TRUE(known);
    EXPECT_EQ(name, "Visitor");

    for (bool published : {true, false}) {
        SCOPED_TRACE(published ? "published" : "never published");
        UCC::GuestJoinLeaveInfo left = joined;
        // Guest 77 joined above; 78 is new and has to join first, or there would be nothing for
        // the leave to remove.
        left.guestId = published ? 77 : 78;
        if (!published) {
            run(new UCC::UI::GuestJoinTask(left));
        }
        // Sets the Published flag by hand in both directions, so each round starts from a known
        // state whatever the join did to it.
        onIo([&] {
            auto it = record->info.guests.find(left.guestId);
            ASSERT_NE(it, record->info.guests.end());
            if (published) {
                it->second->setFlags(UCC::UI::AObjectInfo::Published);
            } else {
                it->second->clearFlags(UCC::UI::AObjectInfo::Published);
            }
        });
        // Opened after the join, so the "not found" line can come only from what runs during the
        // leave.
        LogCapture log;
        run(new UCC::UI::GuestLeaveTask(left));
        onIo([&] { known = record->info.guests.count(left.guestId) != 0; });
        EXPECT_FALSE(known);
        // Only a published guest is looked for in the chat model, which here has no such chat.
        EXPECT_EQ(log.contains(Log::PNC, "Chat G:1000000000000077:5@1001 not found"), published);
    }
}

namespace cw = chatwire;

// The whole way from the service: packets it pushes reach the chat through the listener, the tasks and the
// resolver, which has the chat's record from the service's resolve answer.
class EventWireTest : public chat_model::ChatModelFixture {
protected:
    void SetUp() override {
        // Chats of the list record what reaches them, so that the service's events find their chat.
        signIn<EventChat>([](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command != 26) return {};
            return chat_model::resolveAnswer(request);
        });
        // A fatal failure inside signIn() returns only from signIn(), so without this check the
        // lines below would use a client that may not be signed in.
        if (HasFatalFailure()) return;
        // The list holds the chat as after a recent-chats answer; the resolver learns of it from the service.
        RefObj::Ptr<AChatInfo> known(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
        for (uint64_t uid : {kMe, kPeer}) known->info.members[uid] = UCC::MRSInfo{};
        ASSERT_TRUE(client->mainPersona()->chatsList()->syncChatInfo(known.get()));
    }
    // A pushed packet of the shared 80-byte message layout, from the peer in the private chat.
    static cw::Packet fromPeer(uint32_t command, uint64_t time, const std::string& body) {
        cw::Packet p = cw::make(command, 80);
        cw::setU64(p, 16, kMe);
        // The peer goes in twice: here as the second user of the chat's id, and at offset 48 as
        // the sender.
        cw::setU64(p, 24, kPeer);
        cw::setU64(p, 48, kPeer);
        cw::setU64(p, 56, time);
        cw::setU64(p, 64, time);
        p.body = body;
        return p;
    }
    // Gives null while the list or the chat is not there, so tests can poll it from pumpUntil().
    EventChat* listed() const {
        UCC::UI::BaseChatsList* list = client->mainPersona()->chatsList();
        return list ? static_cast<EventChat*>(list->findByChatID(UCP::ChatID(kMe, kPeer))) : nullptr;
    }
};

TEST_F(EventWireTest, AMessageItsStatusItsUserDataTypingAndAReadStatusArriveFromTheService) {
    server->send(fromPeer(18, at(100), cw::Body().str(15, "hi").bytes()));
    // The packets below refer to the message at second 100, so it must be in the history before
    // they are sent.
    ASSERT_TRUE(pumpUntil([&] { return listed() && listed()->messages().history().findMessage(at(100)); }));
    EventChat* chat = listed();
    AMessage* message = chat->messages().history().findMessage(at(100));
    EXPECT_EQ(message->text, "hi");

    cw::Packet status = cw::make(34, 40);
    cw::setU64(status, 16, kMe);
    cw::setU64(status, 24, kPeer);
    cw::setU64(status, 32, at(100));
    cw::setU64(status, 40, at(101));
    status.body = cw::Body().str(69, "delivered").str(70, "carrier").bytes();
    server->send(status);
    server->send(fromPeer(28, at(100), cw::Body().str(17, R"({"k":1})").bytes()));
    server->send(fromPeer(19, 0, cw::Body().str(15, R"({"type":"typing", "timeout":5})").bytes()));
    // Offsets run 16 bytes ahead of the size given to make(): with 56 here, the last field starts
    // at 64 and ends at 72, which is 16 + 56.
    cw::Packet read = cw::make(25, 56);
    cw::setU64(read, 16, kMe);
    cw::setU64(read, 24, kPeer);
    cw::setU64(read, 40, kPeer);
    cw::setU64(read, 56, at(150));
    cw::setU64(read, 64, at(152));
    server->send(read);
    // The user data was sent after the delivery status and the tasks keep that order, so once it
    // shows, the status can be checked without another wait.
    ASSERT_TRUE(pumpUntil([&] { return message->userData == R"({"k":1})"; }));
    EXPECT_EQ(message->mds.code, "delivered");
    EXPECT_EQ(message->mds.info, "carrier");
    // The time of the delivery status; the user data that followed, stamped 100, did not move it.
    EXPECT_EQ(message->modTs, at(101));
    // The tasks keep the order sent; the read status goes to the chat straight from the listener, so it may
    // come before them, and before the typing task has run.
    std::vector<std::string> tasks;
    std::vector<std::string> reads;
    // The predicate runs many times, so both lists are rebuilt from the start on each try.
    ASSERT_TRUE(pumpUntil([&] {
        tasks.clear();
        reads.clear();
        for (const auto& e : chat->events) (e.rfind("mrs ", 0) == 0 ? reads : tasks).push_back(e);
        // With >= an extra event still ends the wait and then shows up in the comparison below,
        // instead of as a timeout.
        return chat->findMember(kPeer)->mrs.value == at(150) && tasks.size() >= 3;
    })) << ::testing::PrintToString(chat->events);
    // The first "changed 100" is the delivery status, the second the user data.
    EXPECT_EQ(tasks, (std::vector<std::string>{"changed 100", "changed 100", "typing 2002"}));
    EXPECT_EQ(reads, (std::vector<std::string>{"mrs 2002@150"}));
    // The read position, 150, and the time it was reported, 152, are kept apart.
    EXPECT_EQ(chat->findMember(kPeer)->mrs.ts, at(152));
}

TEST_F(EventWireTest, TheServicesInvitationsStartAndEndTheChatsCallWhichTakesItsRecordsUserData) {
    // The chat is open once a message of it has come.
    server->send(fromPeer(18, at(100), cw::Body().str(15, "hi").bytes()));
    ASSERT_TRUE(pumpUntil([&] { return listed() && listed()->messages().history().findMessage(at(100)); }));
    EventChat* chat = listed();
    // Both packets carry the same chat and call id and differ only in the Removed flag, so the
    // second one ends the call that the first one started.
    auto invitation = [](bool ended) {
        cw::Packet p = cw::make(20, 80, ended ? uint32_t(cw::Removed) : 0u);
        cw::setU64(p, 16, kMe);
        cw::setU64(p, 24, kPeer);
        cw::setU64(p, 48, kPeer);
        cw::setU64(p, 56, 0x55);     // the call id
        cw::setU64(p, 64, at(120));  // started
        p.body = cw::Body().str(14, "call-55").u64(44, at(130)).bytes();
        return p;
    };
    server->send(invitation(false));
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() != nullptr; }));
    // A plain pointer, used only until the invitation is withdrawn; after that the chat no longer
    // has the call, and the last check asks the chat instead.
    UCC::UI::ACallInfo* call = chat->callInfo();
    EXPECT_EQ(call->invite()->callId, 0x55u);
    EXPECT_EQ(call->invite()->messageId, at(130));
    EXPECT_TRUE(call->isStarted());
    EXPECT_FALSE(call->isMine());

    // The call's record is not loaded here: its user data still reaches the call.
    server->send(fromPeer(28, at(130), cw::Body().str(17, R"({"type":"call_state", "state":"DECLINED"})").bytes()));
    // The history holds only the message at 100, so the state can have reached the call only
    // through its messageId of 130.
    ASSERT_TRUE(pumpUntil([&] { return call->mudValue() == uint32_t(UCC::DECLINED); }));

    server->send(invitation(true));
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() == nullptr; }));
}

}  // namespace event_tasks_test
}  // namespace cvn::testing
