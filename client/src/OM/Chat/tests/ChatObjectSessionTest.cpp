/*
 * Tests the OM::Chat script object on top of a real TeamChatController and team client that sign
 * in to a fake chat service in SetUp. Requests go from the object through its chat to the service;
 * results come back over the main loop and end as named events in a vector. The service resolves
 * chats by itself but leaves history requests unanswered, so a test picks up a search with
 * search() and replies with answer(). The meeting and its conference are fakes whose state the
 * tests set directly. Tests wait through pumpUntil, since calls posted to the main thread need the
 * loop to run.
 */
#include "OM/Chat/Chat.h"

#include "Composition/Composition.h"
#include "OM/Chat/ChatEventValues.h"
#include "OM/Meeting/Meeting.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "async/TaskList.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace chat_object_session_test {

namespace cw = cvn::testing::chatwire;
using cvn::uikit::Kit;
using sciter::value;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
constexpr uint64_t kConferenceNumber = 424242;

// Passes the controller's calls on to the main thread, where they wait until the loop is pumped.
class MainLoopDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// The counter goes into the upper 32 bits, so stamps sort by i: stamp(3) < stamp(4) < stamp(5).
uint64_t stamp(uint32_t i) { return (uint64_t(0x60000000) + i) << 32; }

// The real team-chat controller and its team client signed in as kMe at a fake chat service that resolves the
// chats it is asked for with kMe and kPeer as members and keeps the searches; the running meeting is a fake
// conference.
class ChatObjectSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        // A static switch that outlives the fixture, so TearDown turns it off again.
        UCC::Client::setAllowPlainLoginForTesting(true);
        // Async tasks move on by heartbeats. This timer gives them while the loop is pumped and
        // does nothing when no task is active.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        Application::App::Environment app;
        app.meeting = [m = meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        Application::installApp(std::make_unique<Application::App>(std::move(app)));

        cvn::testing::FakeChatServer::Options options;
        options.uid = kMe;
        server = std::make_unique<cvn::testing::FakeChatServer>(options);
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            // History requests: a search has 6 in its first byte, a load around a message 1.
            if (request.command == 24 && !request.fixed.empty()) {
                std::lock_guard<std::mutex> lock(searchLock);
                if (uint8_t(request.fixed[0]) == 6) searches.push_back(request);
                if (uint8_t(request.fixed[0]) == 1)
                    for (const auto& e : request.entries())
                        if (e.key == 19) loadAnchors.push_back(e.asU64());
            }
            if (request.command != 26) return {};
            // A resolve: each chat asked for, with both users as its members.
            cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
            std::string members;
            for (uint64_t word : {kMe, uint64_t(0), uint64_t(0), kPeer, uint64_t(0), uint64_t(0)})
                cw::putU64(members, word);
            cw::Body records;
            for (const auto& e : request.entries())
                if (e.key == 22 && e.value.size() >= 16)
                    records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
            ok.body = records.bytes();
            return {ok};
        });

        Team::TeamClientThread::setName("TEAM");
        Controllers::TeamChatController::Environment env;
        env.values = OM::ChatUtils::teamChatEventValues();
        env.sendEvent = [this](const std::string& name, const value& payload) {
            // Stored as JSON text, so that a test compares a payload whole, the order of its keys
            // included.
            events.push_back({name, payload.to_json_literal()});
        };
        env.presenceServerUrl = [port = server->port()] { return "ws://127.0.0.1:" + std::to_string(port); };
        env.loadConfigWanted = [] { return false; };
        env.isLoggedIn = [] { return true; };
        // Asked anew each time: no number before the meeting is under way, and after that whatever
        // the fixture's conferenceNumber holds at that moment. A test moves the meeting to another
        // conference by setting that field.
        env.conferenceNumber = [this]() -> std::optional<uint64_t> {
            if (meeting->state < Meeting::InMeeting) return std::nullopt;
            return conferenceNumber;
        };
        controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
        // The controller gets a bare pointer, so dispatcher is declared before controller and
        // destroyed after it.
        controller->initialize(&dispatcher);
        Team::TeamClientThread::instance()->wait4Run();
        Controllers::setTeamChatController(controller);

        Controllers::TeamChatController::ConnectInfo info;
        info.login = "ann";
        info.token = "secret-token";
        info.withCredentials = true;
        controller->connect(info, {});
        // A fatal failure in SetUp keeps the test body from running, so the tests use chatsList()
        // without checking it.
        ASSERT_TRUE(pumpUntil([&] { return controller->isConnected() && controller->chatsList(); }));
        // The signed-in user as the client learns it once the service synchronised the persona, which this
        // service does not script.
        if (controller->myID() == 0) controller->teamClient()->setMyUID(kMe);
    }
    void TearDown() override {
        // The chat objects go first, while their chats still exist. The controller stops before
        // its thread, cleanup follows once the thread has ended, and the server goes last of
        // these, when no client is left to talk to it.
        objects.clear();
        Controllers::setTeamChatController(nullptr);
        controller->stop();
        Team::TeamClientThread::instance()->stop(true);
        controller->cleanup();
        controller.reset();
        Team::TeamClientThread::setName("");
        async::force_clear();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
        Application::resetForTesting();
    }

    // Returns false when the time is up and the condition still fails. The condition is tried
    // again and again, so it must bear being repeated.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::pumpUntil(loop, condition, bound);
    }
    // The handle in the vector keeps the asset alive until TearDown. A growing vector moves the
    // handles and not the assets, so pointers handed out earlier stay good.
    som_asset_t* object(Team::TeamChat* c) {
        objects.emplace_back(new OM::Chat(c));
        return objects.back().ptr();
    }
    static value call(som_asset_t* o, const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(o, method, args);
    }
    static value get(som_asset_t* o, const char* property) { return Kit::getProperty(o, property); }
    // Puts a chat into the list directly, without a request to the service. The cast gives null if
    // the list returns another kind of chat, so callers check the result.
    Team::TeamChat* listChat(const UCP::ChatID& id, uint32_t type, const std::vector<uint64_t>& members) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        for (uint64_t uid : members) info->info.members[uid] = UCC::MRSInfo{};
        return dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(info.get()));
    }
    Team::TeamChat* conferenceChat(uint64_t number) {
        auto* list = controller->teamClient()->conferenceChatList();
        if (!list) return nullptr;
        // The upper word of the id has a 3 from bit 60 on and the conference number below it,
        // 424242 for the running meeting. The number in the id is what ties a chat to its
        // conference; two chats made here differ in nothing else.
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID((uint64_t(3) << 60) | number, 5), kMe}, 4));
        auto* chat = dynamic_cast<Team::TeamChat*>(list->syncChatInfo(info.get()));
        if (chat) chat->setActiveFlag(true);
        return chat;
    }
    // Follows the chat's linked list of waiting actions from the first one and notes the class
    // names without changing the queue.
    static std::vector<std::string> queue(Team::TeamChat* chat) {
        std::vector<std::string> names;
        for (UCC::UI::ChatAction* a = chat->firstAction(); a; a = a->next) names.push_back(a->className);
        return names;
    }
    std::vector<std::string> eventsNamed(const std::string& name) const {
        std::vector<std::string> payloads;
        for (const auto& e : events)
            if (e.name == name) payloads.push_back(e.payload);
        return payloads;
    }
    // Counts from 1 and waits until that many searches have arrived. The result is empty if
    // pumpUntil gives up. The packet is copied under the lock, because a later search can move the
    // vector's storage.
    std::optional<cw::Packet> search(size_t nth) {
        std::optional<cw::Packet> found;
        pumpUntil([&] {
            std::lock_guard<std::mutex> lock(searchLock);
            if (searches.size() >= nth) found = searches[nth - 1];
            return found.has_value();
        });
        return found;
    }
    // Found messages "m<i>" of the private chat with kPeer, then the completion with their number.
    void answer(const cw::Packet& request, const std::vector<uint32_t>& found) {
        // These packets are flagged History and not Last, so the request stays open until the one
        // after the loop. For {3, 4, 5} that closing answer has the count 3 and stamp(3), the
        // first in the list; for an empty list both numbers are 0.
        for (uint32_t i : found) {
            cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History), request.requestId);
            cw::setU64(m, 16, kMe);
            cw::setU64(m, 24, kPeer);
            cw::setU64(m, 48, kPeer);
            cw::setU64(m, 56, stamp(i));
            cw::setU64(m, 64, stamp(i));
            m.body = cw::Body().str(15, "m" + std::to_string(i)).bytes();
            server->send(m);
        }
        cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        ok.body = cw::Body().u32(1, uint32_t(found.size())).u64(11, found.empty() ? 0 : stamp(found.front())).bytes();
        server->send(ok);
    }

    struct Event {
        std::string name;
        std::string payload;
    };
    cvn::mainloop::TestMainLoop loop;
    // Declared ahead of meeting and conference, whose initializers use it.
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    MainLoopDispatcher dispatcher;
    std::unique_ptr<cvn::testing::FakeChatServer> server;
    std::shared_ptr<Controllers::TeamChatController> controller;
    std::vector<Event> events;
    // The running meeting's conference, as the controller asks it.
    uint64_t conferenceNumber = kConferenceNumber;
    std::vector<sciter::om::hasset<OM::Chat>> objects;
    // Guards searches and loadAnchors, which the service's handler fills and the tests read.
    std::mutex searchLock;
    std::vector<cw::Packet> searches;
    // The message each load of the history around one is anchored at.
    std::vector<uint64_t> loadAnchors;
};

TEST_F(ChatObjectSessionTest, ASearchAtTheServiceIsSteppedThroughFromTheNewestAndClosed) {
    auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(kPeer));
    ASSERT_NE(chat, nullptr);
    som_asset_t* o = object(chat);
    const std::string id = Team::ChatUtils::CID_2_STR(chat->info()->id().cid);

    // The arguments are the text, the number of results wanted, the kind of content and the filter
    // of file extensions.
    call(o, "searchInChat", {value("m"), value(10), value("message"), value("")});
    EXPECT_EQ(get(o, "textToSearch"), value("m"));
    auto request = search(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(call(o, "currentFoundMessageIndex", {value("message")}), value(0)) << "nothing found yet";
    // Sent oldest first, but positions count from the newest: stamp(5) is 1, stamp(4) is 2 and
    // stamp(3) is 3.
    answer(*request, {3, 4, 5});
    ASSERT_TRUE(pumpUntil([&] { return !eventsNamed("chat-search-change").empty(); }));
    EXPECT_EQ(eventsNamed("chat-search-change").front(), R"({"id":")" + id + R"(","count":3,"content":"message"})");

    const auto timestampOf = [](const value& message) { return message.get_item("timestamp"); };
    EXPECT_EQ(call(o, "foundMessagesCount", {value("message")}), value(3));
    EXPECT_EQ(call(o, "foundMessagesCount", {value("file")}), value(0)) << "a type never searched";
    EXPECT_EQ(call(o, "currentFoundMessageIndex", {value("message")}), value(1));
    EXPECT_EQ(timestampOf(call(o, "currentFoundMessage", {value("message")})),
              value(Team::ChatUtils::ID2STR(stamp(5))));
    // A step past either end returns nothing and leaves the position where it was.
    EXPECT_TRUE(call(o, "nextFoundMessage", {value("message")}).is_undefined()) << "no newer one";
    EXPECT_EQ(call(o, "currentFoundMessageIndex", {value("message")}), value(1));
    EXPECT_EQ(timestampOf(call(o, "previousFoundMessage", {value("message")})),
              value(Team::ChatUtils::ID2STR(stamp(4))));
    EXPECT_EQ(call(o, "currentFoundMessageIndex", {value("message")}), value(2));
    EXPECT_EQ(timestampOf(call(o, "previousFoundMessage", {value("message")})),
              value(Team::ChatUtils::ID2STR(stamp(3))));
    EXPECT_TRUE(call(o, "previousFoundMessage", {value("message")}).is_undefined()) << "no wrap-around";
    EXPECT_EQ(call(o, "currentFoundMessageIndex", {value("message")}), value(3));

    // A second object of the chat shares the chat's searches but not the text; an unknown name closes them all.
    som_asset_t* other = object(chat);
    EXPECT_EQ(call(other, "foundMessagesCount", {value("message")}), value(3));
    EXPECT_EQ(get(other, "textToSearch"), value(""));
    events.clear();
    call(other, "searchClose", {value("everything")});
    EXPECT_EQ(call(o, "foundMessagesCount", {value("message")}), value(0));
    EXPECT_EQ(get(o, "textToSearch"), value("m")) << "each object keeps its own text";
    // One event, for the one kind of content that had a search open. It describes the empty state:
    // index 0, count 0 and the text form of stamp 0.
    EXPECT_EQ(eventsNamed("chat-search-history-change"),
              std::vector<std::string>{R"({"id":")" + id + R"(","index":0,"timestamp":")" + Team::ChatUtils::ID2STR(0) +
                                       R"(","count":0,"content":"message"})"});
}

TEST_F(ChatObjectSessionTest, OpeningTheHistoryAtAFoundMessageMakesItCurrentAndLoadsAroundIt) {
    auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(kPeer));
    ASSERT_NE(chat, nullptr);
    som_asset_t* o = object(chat);
    call(o, "searchInChat", {value("m"), value(10), value("message"), value("")});
    auto request = search(1);
    ASSERT_TRUE(request);
    answer(*request, {3, 4, 5});
    ASSERT_TRUE(pumpUntil([&] { return !eventsNamed("chat-search-change").empty(); }));
    const auto current = [&] { return call(o, "currentFoundMessage", {value("message")}).get_item("timestamp"); };
    ASSERT_EQ(current(), value(Team::ChatUtils::ID2STR(stamp(5))));
    // True once the service has seen a history load anchored at this stamp. It takes the lock
    // because the handler may be adding an anchor at the same time.
    const auto loadedAround = [&](uint64_t message) {
        std::lock_guard<std::mutex> lock(searchLock);
        return std::find(loadAnchors.begin(), loadAnchors.end(), message) != loadAnchors.end();
    };

    // A type that is not searched opens nothing; without a time stamp the current one opens.
    call(o, "openSearchHistory", {value("file"), value(Team::ChatUtils::ID2STR(stamp(3)))});
    call(o, "openSearchHistory", {value("everything")});
    EXPECT_EQ(current(), value(Team::ChatUtils::ID2STR(stamp(5))));
    EXPECT_EQ(call(o, "currentFoundMessageIndex", {value("message")}), value(1));
    // The oldest found message, never stepped to: counted as the steps count, the third of three.
    call(o, "openSearchHistory", {value("message"), value(Team::ChatUtils::ID2STR(stamp(3)))});
    // Opening moves the same position that the steps move, so the current message changes without
    // previousFoundMessage being called.
    EXPECT_EQ(current(), value(Team::ChatUtils::ID2STR(stamp(3))));
    EXPECT_EQ(call(o, "currentFoundMessageIndex", {value("message")}), value(3));
    EXPECT_TRUE(pumpUntil([&] { return loadedAround(stamp(3)); })) << "the history around it is asked for";
    {
        // The block limits the capture to this one call. The local log hides the fixture's call
        // log of the same name.
        cvn::testing::LogCapture log;
        call(o, "openSearchHistory", {value("message"), value("junk")});
        EXPECT_TRUE(log.contains(Log::FLT, "Invalid ID: junk"));
    }
    // A stamp that cannot be read leaves the message opened before as the current one.
    EXPECT_EQ(current(), value(Team::ChatUtils::ID2STR(stamp(3))));
}

TEST_F(ChatObjectSessionTest, AddingToAPrivateChatStartsARoomAndRemovingOneselfLeaves) {
    auto* pair = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(kPeer));
    ASSERT_NE(pair, nullptr);
    som_asset_t* o = object(pair);
    struct Case {
        const char* what;
        value ids;
        bool newChat;
    };
    const auto ids = [](std::vector<value> items) { return value::make_array(std::move(items)); };
    // Nobody, a value that is no array, and the peer alone give no new chat. A third user does,
    // and so do the two present members when they are named together.
    const Case cases[] = {
        {"nobody", ids({}), false},
        {"not an array", value("3003"), false},
        {"the peer alone", ids({value("2002")}), false},
        {"one new user", ids({value("3003")}), true},
        {"both already members", ids({value("1001"), value("2002")}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const value made = call(o, "addUsers", {c.ids});
        if (!c.newChat) {
            EXPECT_TRUE(made.is_undefined());
            continue;
        }
        ASSERT_TRUE(made.is_map());
        EXPECT_EQ(made.get_item("isGroup"), value(true));
        EXPECT_EQ(made.get_item("title"), value(""));
        std::string madeId;
        ASSERT_TRUE(made.get_item("id").to_string(&madeId));
        EXPECT_NE(madeId, Team::ChatUtils::CID_2_STR(pair->info()->id().cid)) << "the private chat stays";
    }

    // A room with both users, synced into the list, so that adding and removing act on this chat
    // itself instead of starting another.
    Team::TeamChat* room = listChat(UCP::ChatID((uint64_t(1) << 60) | 9, 9), 2, {kMe, kPeer});
    ASSERT_NE(room, nullptr);
    som_asset_t* r = object(room);
    // The queue may already hold actions from the chat's creation; the test is about what the
    // three calls append.
    const std::vector<std::string> before = queue(room);
    call(r, "addUsers", {ids({value("3003"), value("3004")})});
    call(r, "removeUser", {value("2002")});
    call(r, "removeUser", {value("1001")});
    std::vector<std::string> queued = queue(room);
    // Cuts off the entries seen before. This relies on none of them leaving the queue in the
    // meantime, and the loop is not pumped in between.
    queued.erase(queued.begin(), queued.begin() + static_cast<long>(before.size()));
    // Two added users make two join actions. Removing the peer is a kick, while removing kMe, the
    // signed-in user, is a leave.
    EXPECT_EQ(queued, (std::vector<std::string>{"JoinChatAction", "JoinChatAction", "KickChatMemberAction",
                                                "LeaveChatAction"}));
}

TEST_F(ChatObjectSessionTest, TheMeetingChatFollowsTheConferencesPolicyAndChatStatus) {
    using Type = rz::types::ConferenceAttributeType;
    Team::TeamChat* meetingChat = conferenceChat(kConferenceNumber);
    Team::TeamChat* otherConference = conferenceChat(kConferenceNumber + 1);
    ASSERT_NE(meetingChat, nullptr);
    ASSERT_NE(otherConference, nullptr);
    meeting->conference = conference;
    struct Case {
        const char* what;
        Meeting::MeetingState state;
        bool host;
        std::optional<uint32_t> policy, chatEnabled;  // none: the session cannot be asked
        bool ofTheMeeting;
        const char* expectedPolicy;
        bool attachments;
    };
    // The policy is a bit mask: 0x200 allows public messages, 0x400 private ones to all and 0x800
    // private ones to the host, so 0xC00 gives false, true, true. A host, a missing policy and
    // another conference's chat get all three. For a participant in the meeting, attachments
    // follow the chat status: 0 or no status turns them off. While the meeting is stopping, or for
    // another conference's chat, a 0 does not turn them off.
    const Case cases[] = {
        {"participant", Meeting::InMeeting, false, 0x200, 1, true,
         R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":false,"ParticipantPrivateMessageToHost":false})",
         true},
        {"chat switched off", Meeting::InMeeting, false, 0xC00, 0, true,
         R"({"ParticipantPublicMessageToAll":false,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})",
         false},
        {"stopping", Meeting::Stopping, false, 0x400, 0, true,
         R"({"ParticipantPublicMessageToAll":false,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":false})",
         true},
        {"host", Meeting::InMeeting, true, 0, 1, true,
         R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})",
         true},
        {"session not asked", Meeting::InMeeting, false, std::nullopt, std::nullopt, true,
         R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})",
         false},
        {"another conference's chat", Meeting::InMeeting, false, 0, 0, false,
         R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meeting->state = c.state;
        conference->host = c.host;
        // A row without a policy or status stands for an attribute that is absent, so the values
        // of the row before must not remain.
        conference->attributes.clear();
        if (c.policy) conference->attributes[Type::ChatPolicy] = *c.policy;
        if (c.chatEnabled) conference->attributes[Type::ChatEnabled] = *c.chatEnabled;
        som_asset_t* o = object(c.ofTheMeeting ? meetingChat : otherConference);
        EXPECT_EQ(get(o, "policy").to_json_literal(), c.expectedPolicy);
        EXPECT_EQ(get(o, "attachmentsEnabled"), value(c.attachments));
    }
}

TEST_F(ChatObjectSessionTest, TheMeetingsAttendeeChatIsOneObjectWhileTheMeetingChatKeepsItsId) {
    // Clears the static hook on every way out, also when a failed ASSERT returns from the middle
    // of the test.
    struct Unhook {
        ~Unhook() { OM::Meeting::attendeeChatObject = nullptr; }
    } unhook;
    OM::Meeting::attendeeChatObject = &OM::Chat::meetingChatObject;
    sciter::om::hasset<OM::Meeting> meetingObject(new OM::Meeting(meeting));
    const auto attendeeChat = [&] { return get(meetingObject.ptr(), "attendeeChat"); };
    const auto idOf = [](const value& chat) { return get(chat.get_asset(), "id"); };
    Team::TeamChat* first = conferenceChat(kConferenceNumber);
    Team::TeamChat* second = conferenceChat(kConferenceNumber + 1);
    ASSERT_TRUE(first && second);

    // Before the meeting there is no meeting chat and nothing held.
    meeting->state = Meeting::Idle;
    EXPECT_TRUE(attendeeChat().is_undefined());

    meeting->state = Meeting::InMeeting;
    // held, like next below, has a reference of its own, so the object behind it lives on after
    // the meeting object has moved to another one or let it go.
    const value held = attendeeChat();
    ASSERT_NE(held.get_asset(), nullptr);
    EXPECT_EQ(idOf(held), value(Team::ChatUtils::CID_2_STR(first->info()->id().cid)));
    EXPECT_EQ(attendeeChat().get_asset(), held.get_asset()) << "the same object while the chat is the same";

    // The meeting goes on in another conference: a new object over its chat; the page's old one still answers.
    conferenceNumber = kConferenceNumber + 1;
    const value next = attendeeChat();
    ASSERT_NE(next.get_asset(), nullptr);
    EXPECT_NE(next.get_asset(), held.get_asset());
    EXPECT_EQ(idOf(next), value(Team::ChatUtils::CID_2_STR(second->info()->id().cid)));
    EXPECT_EQ(idOf(held), value(Team::ChatUtils::CID_2_STR(first->info()->id().cid)));

    // Without a meeting chat the last object stays.
    meeting->state = Meeting::Idle;
    EXPECT_EQ(attendeeChat().get_asset(), next.get_asset());
    // The meeting's end lets it go.
    meetingObject->onMeetingEnded();
    EXPECT_TRUE(attendeeChat().is_undefined());
    EXPECT_EQ(idOf(next), value(Team::ChatUtils::CID_2_STR(second->info()->id().cid))) << "the page's copy answers";
    // Without the hook (no team chat in the program) there is nothing to hand out.
    OM::Meeting::attendeeChatObject = nullptr;
    // A new meeting object holds nothing from before, and the meeting is running, so the undefined
    // result comes from the missing hook and not from the meeting's state.
    sciter::om::hasset<OM::Meeting> withoutChat(new OM::Meeting(meeting));
    meeting->state = Meeting::InMeeting;
    EXPECT_TRUE(get(withoutChat.ptr(), "attendeeChat").is_undefined());
}

TEST_F(ChatObjectSessionTest, FindUsersLooksAmongTheMembersOrAtEveryoneElseTheClientKnows) {
    UCC::UI::AUsersList* users = controller->usersList();
    ASSERT_NE(users, nullptr);
    struct Known {
        uint64_t uid;
        const char* name;
        const char* email;
    };
    // Both users are synced into the client's list, but only kPeer is also a member of the chat
    // below. The last argument of findUsers chooses between these two groups.
    for (const Known& k : {Known{kPeer, "Bob Stone", "bob@corp.test"}, Known{3003, "Cy Annis", "cy@else.test"}}) {
        RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(k.uid));
        info->info.displayName = k.name;
        info->info.email = k.email;
        info->info.groups = {7};
        users->syncUserInfo(info.get());
    }
    auto* pair = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(kPeer));
    ASSERT_NE(pair, nullptr);
    som_asset_t* o = object(pair);
    // Runs findUsers and returns the ids in the order found. The flags are case sensitivity,
    // matching the e-mail address as well, and searching outside the chat instead of among its
    // members.
    const auto ids = [&](const char* text, bool caseSensitive, bool matchEmail, bool outside) {
        const value found =
            call(o, "findUsers", {value(text), value(caseSensitive), value(matchEmail), value(outside)});
        std::vector<std::string> out;
        for (size_t i = 0; i < found.length(); ++i) {
            std::string id;
            found.get_item(i).get_item("id").to_string(&id);
            out.push_back(id);
        }
        return out;
    };
    EXPECT_EQ(ids("", false, false, false), (std::vector<std::string>{"1001", "2002"})) << "the user included";
    EXPECT_EQ(ids("BOB", false, false, false), std::vector<std::string>{"2002"});
    EXPECT_TRUE(ids("BOB", true, false, false).empty());
    // The text occurs in the peer's e-mail address but not in the name, so it is found only with
    // matchEmail set.
    EXPECT_TRUE(ids("corp", false, false, false).empty());
    EXPECT_EQ(ids("corp", false, true, false), std::vector<std::string>{"2002"});
    // An empty text matches everyone. The ids are looked up one by one, as the client may know
    // further users; what counts is that 3003 is in and the members are out.
    const std::vector<std::string> others = ids("", false, false, true);
    EXPECT_NE(std::find(others.begin(), others.end(), "3003"), others.end());
    EXPECT_EQ(std::find(others.begin(), others.end(), "2002"), others.end()) << "a member";
    EXPECT_EQ(std::find(others.begin(), others.end(), "1001"), others.end()) << "the user, a member";
    // The text is found inside a name, not just at its start, and without regard to case.
    EXPECT_EQ(ids("annis", false, false, true), std::vector<std::string>{"3003"});

    // The peer of a private chat as the users list knows it; a room has none.
    EXPECT_EQ(get(o, "peerUser").get_item("name"), value("Bob Stone"));
    Team::TeamChat* room = listChat(UCP::ChatID((uint64_t(1) << 60) | 9, 9), 2, {kMe, kPeer});
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(get(object(room), "peerUser").is_undefined());
}

// An empty text searches nothing but files and links; a count of 0 asks the service for nothing.
TEST_F(ChatObjectSessionTest, EmptyTextsAndZeroCountsAskTheServiceOnlyWhereTheyMean) {
    auto* chat = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(kPeer));
    ASSERT_NE(chat, nullptr);
    som_asset_t* o = object(chat);
    const std::string id = Team::ChatUtils::CID_2_STR(chat->info()->id().cid);
    // asks says whether a request must reach the service, changes lists the exact payloads of
    // chat-search-change, and zeroItems says whether the warning about zero items must be logged.
    struct Case {
        const char* what;
        std::vector<value> args;
        bool asks;
        std::vector<std::string> changes;
        bool zeroItems = false;
    };
    // An empty text for messages is settled at once, with an event that gives a count of 0. A
    // wanted number of 0 logs the warning and sends no event, and the text ten in place of a
    // number ends the same way.
    const Case cases[] = {
        {"no text, messages",
         {value(""), value(10), value("message"), value("")},
         false,
         {R"({"id":")" + id + R"(","count":0,"content":"message"})"}},
        {"no text, files", {value(""), value(10), value("file"), value("png|jpg")}, true, {}},
        {"no text, links", {value(""), value(10), value("url"), value("")}, true, {}},
        {"nothing to find", {value("m"), value(0), value("message"), value("")}, false, {}, true},
        {"a count that is no number", {value("m"), value("ten"), value("any"), value("")}, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cvn::testing::LogCapture log;
        size_t before = 0;
        {
            // Searches of earlier rows stay in the vector, so the next one is number before + 1.
            // In the second row before is still 0 and search(1) waits for the first; in the third
            // row it is 1.
            std::lock_guard<std::mutex> lock(searchLock);
            before = searches.size();
        }
        events.clear();
        EXPECT_TRUE(call(o, "searchInChat", c.args).is_undefined());
        if (c.asks) {
            const auto request = search(before + 1);
            ASSERT_TRUE(request);
            // The extension filter goes to the service as it is.
            std::string filter;
            c.args[3].to_string(&filter);
            if (!filter.empty()) {
                EXPECT_NE(request->body.find(filter), std::string::npos);
            }
        } else {
            // Nothing is to come: a short bounded look.
            pumpUntil([] { return false; }, std::chrono::milliseconds(200));
            std::lock_guard<std::mutex> lock(searchLock);
            EXPECT_EQ(searches.size(), before);
        }
        // The test leaves the searches that reach the service unanswered, so those rows expect no
        // event.
        EXPECT_EQ(eventsNamed("chat-search-change"), c.changes);
        EXPECT_EQ(log.contains(Log::WRN, "UCC::UI::ASearchRequest try found zero items"), c.zeroItems);
    }
}

}  // namespace chat_object_session_test
