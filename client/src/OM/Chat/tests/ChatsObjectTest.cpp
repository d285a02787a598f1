#include "OM/Chat/UIChats.h"

#include "OM/Chat/ChatContactProxy.h"
#include "OM/Chat/ChatGallery.h"
#include "OM/Chat/UIChatUtils.h"
#include "Preferences/IPreferencesController.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Search/TeamChatSearch.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "TeamchatTesting.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/chat/SignedInChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace chats_object_test {

using Controller = Controllers::TeamChatController;
using cvn::mainloop::kSchedulerBeatPeriod;
using cvn::uikit::Kit;
using sciter::value;
namespace cw = cvn::testing::chatwire;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kBob = 2002;
constexpr uint64_t kCarol = 2003;

using cvn::testing::call;
using cvn::testing::get;

// The "id" of a handed-out chat or contact object.
std::string idOf(const value& v) { return Kit::getProperty(v.get_asset(), "id").get_chars(); }

std::vector<std::string> idsOf(const value& list) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < list.length(); ++i) ids.push_back(idOf(list.get_item(i)));
    return ids;
}

value texts(std::initializer_list<const char*> items) {
    value out = value::make_array();
    for (const char* t : items) out.append(value(t));
    return out;
}

// The real team-chat controller signed in as Ann (1001) at the fake chat service, whose roster holds Bob and
// Carol; the pages' object over it.
class ChatsObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<cvn::testing::MemoryPreferences>();
        Controller::Environment env;
        env.subscriptionCredentials = [] {
            return std::make_optional(std::make_pair(std::string("ann"), std::string("pw")));
        };
        env.sendEvent = [this](const std::string& name, const value&) { events.push_back(name); };
        env.inMeeting = [] { return false; };
        env.meetingInMeeting = [] { return false; };
        env.showMessagesScreen = [this] { ++messageScreens; };
        env.setLastChat = [this](const std::string& id) { lastChat = id; };
        chat = std::make_unique<cvn::testing::SignedInChat>(loop, std::move(env),
                                                            cvn::testing::SignedInChat::Options{true});
        controller = chat->controller();
        OM::Chats::meetingState = [this] { return meetingState; };
        chats = value::wrap_asset(new OM::Chats(controller));
    }
    void TearDown() override {
        chats = value();
        OM::Chats::meetingState = nullptr;
        // The helper's reference is the last: the controller goes before the chat thread's instance.
        controller.reset();
        server = nullptr;
        chat.reset();
        prefs.reset();
    }

    void startServer() {
        cvn::testing::FakeChatServer::Options options;
        options.uid = kMe;
        options.displayName = "Ann Example";
        cw::Body roster;
        roster.u64(76, 5).str(8, "Team").mark();
        roster.u64(4, kBob).str(8, "Bob").str(9, "Peer").str(10, "bob@example.net").str(3, "Bob Peer").mark();
        roster.u64(4, kCarol).str(8, "Carol").str(9, "Lane").str(10, "carol@example.net").str(3, "carol lane").mark();
        options.roster.push_back(roster.bytes());
        if (recentAtService) {
            options.recentChats = recentAtService;
            options.resolve = true;
            // The first answer names the signed-in user, whose list the chats go to.
            options.loginTwoSteps = true;
        }
        server = &chat->startServer(options);
    }
    bool connect() {
        startServer();
        chat->connect();
        return pumpUntil([&] {
            auto* users = controller->usersList();
            return controller->isConnected() && controller->chatsList() && users &&
                   users->findByUID(kCarol, UCC::UI::AUsersList::RosterOnly);
        });
    }
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Beats of the scheduler run the controller's deferred steps.
            loop.advance(kSchedulerBeatPeriod);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // A chat the list holds as after a recent-chats answer.
    Team::TeamChat* listChat(const UCP::ChatID& id, uint32_t type, const std::vector<uint64_t>& members,
                             const std::string& title = {}) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        for (uint64_t uid : members) info->info.members[uid] = UCC::MRSInfo{};
        info->info.profile.title = title;
        return dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(info.get()));
    }

    // The recent-chat loads the service answers, when set before connect().
    std::optional<std::vector<cvn::testing::FakeChatServer::Options::RecentChat>> recentAtService;
    // The recent-chat loads the service received.
    std::vector<cw::Packet> recentLoads() const {
        std::vector<cw::Packet> out;
        for (const auto& p : server->received())
            if (p.command == 24 && !p.fixed.empty() && uint8_t(p.fixed[0]) == 2) out.push_back(p);
        return out;
    }
    cvn::mainloop::TestMainLoop loop;
    std::unique_ptr<cvn::testing::MemoryPreferences> prefs;
    std::unique_ptr<cvn::testing::SignedInChat> chat;
    // Owned by chat.
    cvn::testing::FakeChatServer* server = nullptr;
    std::shared_ptr<Controller> controller;
    std::vector<std::string> events;
    int messageScreens = 0;
    std::string lastChat;
    int meetingState = 0;
    value chats;
};

TEST_F(ChatsObjectTest, ThePassportListsTheMethodsAndReadOnlyPropertiesInOrder) {
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(chats.get_asset(), &info));
    EXPECT_EQ(info.name, "Chats");
    EXPECT_EQ(info.methods, (std::vector<std::string>{"startPrivateChat",
                                                      "startGroupChat",
                                                      "startChat",
                                                      "startSMSChat",
                                                      "recentChats",
                                                      "fetchMoreChats",
                                                      "getOnlineStatus",
                                                      "setOnlineStatus",
                                                      "resetUnreadChats",
                                                      "sortByTime",
                                                      "sortByName",
                                                      "sortByUnread",
                                                      "findChats",
                                                      "setRecentChatById",
                                                      "byId",
                                                      "openChat",
                                                      "acceptCall",
                                                      "declineCall",
                                                      "acceptPersonalInvite",
                                                      "declinePersonalInvite",
                                                      "backToMessages",
                                                      "sendContactUnavailableMessage"}));
    const std::vector<std::pair<std::string, bool>> properties{
        {"unreadChatsCount", false}, {"recentChatId", false},      {"showAvatars", false},
        {"chatsWithCall", false},    {"incomingCallChat", false},  {"personalInvite", false},
        {"recentChatsCount", false}, {"favoriteChatsCount", false}};
    EXPECT_EQ(info.properties, properties);
}

TEST_F(ChatsObjectTest, WithoutAClientEveryReadIsEmptyAndNothingFails) {
    EXPECT_TRUE(call(chats, "recentChats").is_undefined());
    EXPECT_EQ(call(chats, "fetchMoreChats", {value(10)}), value(false));
    const value found = call(chats, "findChats", {value(""), value(""), value("all")});
    EXPECT_TRUE(found.is_array());
    EXPECT_EQ(found.length(), 0u);
    EXPECT_TRUE(call(chats, "byId", {value(std::string(32, 'a'))}).is_undefined());
    EXPECT_TRUE(get(chats, "chatsWithCall").is_undefined());
    EXPECT_TRUE(get(chats, "incomingCallChat").is_undefined());
    EXPECT_EQ(get(chats, "recentChatsCount"), value(0));
    EXPECT_EQ(get(chats, "favoriteChatsCount"), value(0));
    EXPECT_EQ(get(chats, "unreadChatsCount"), value(0));
    EXPECT_EQ(call(chats, "getOnlineStatus"), value(-1));
    for (const char* sort : {"sortByTime", "sortByName", "sortByUnread"}) EXPECT_TRUE(call(chats, sort).is_undefined());
    // No invitation: three empty texts, so a test of its id is false.
    const value invite = get(chats, "personalInvite");
    EXPECT_EQ(invite.get_item("id"), value(""));
    EXPECT_EQ(invite.get_item("from"), value(""));
    EXPECT_EQ(invite.get_item("meeting_url"), value(""));
    // An empty text closes the contact-unavailable screen and sends nothing.
    call(chats, "sendContactUnavailableMessage", {value("")});
    EXPECT_EQ(messageScreens, 1);
    // Back from a meeting without a meeting's chat: the event, then only the messages screen.
    std::vector<std::string> tracked;
    OM::Chats::trackMeetingTeamchatEvent = [&](const std::string& action) { tracked.push_back(action); };
    call(chats, "backToMessages");
    OM::Chats::trackMeetingTeamchatEvent = nullptr;
    EXPECT_EQ(tracked, std::vector<std::string>{"back_to_messages"});
    EXPECT_EQ(messageScreens, 2);
    EXPECT_TRUE(lastChat.empty());
}

TEST_F(ChatsObjectTest, ArgumentsReadAsTheBindingConvertsThem) {
    struct Case {
        const char* name;
        std::vector<value> args;
        int result;
    };
    // setOnlineStatus answers what it read; a negative number disconnects.
    const Case cases[] = {
        {"away", {value(3)}, 3},
        {"a negative number", {value(-5)}, -5},
        {"not a number", {value("abc")}, 0},
        {"missing", {}, 0},
        {"undefined", {value()}, 0},
        {"null", {value::null()}, 0},
        {"too many", {value(5), value("x"), value(true)}, 5},
        {"a true boolean", {value(true)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(chats, "setOnlineStatus", c.args), value(c.result));
    }
    // Ids that are no ids, of any kind, find no chat.
    for (const value& id : {value(), value::null(), value(12), value("zz"), value::make_array()})
        EXPECT_TRUE(call(chats, "byId", {id}).is_undefined());
    // The stored last chat is the text as given.
    call(chats, "setRecentChatById", {value("not-checked")});
    EXPECT_EQ(get(chats, "recentChatId"), value("not-checked"));
    call(chats, "setRecentChatById", {value::null()});
    EXPECT_EQ(get(chats, "recentChatId"), value("null"));
    call(chats, "setRecentChatById", {});
    EXPECT_EQ(get(chats, "recentChatId"), value(""));
    EXPECT_EQ(get(chats, "showAvatars"), value(true));
}

TEST_F(ChatsObjectTest, SettingAStatusWhileDisconnectedConnectsAndReadsItBack) {
    startServer();
    EXPECT_EQ(call(chats, "setOnlineStatus", {value(3)}), value(3));
    // The wanted status is remembered and the controller connects with it.
    ASSERT_TRUE(pumpUntil([&] { return controller->isConnecting() || controller->isConnected(); }));
    if (!controller->isConnected()) {
        EXPECT_EQ(call(chats, "getOnlineStatus"), value(-2));
    }
    // The own entry comes with the users' list, after the connection is up.
    ASSERT_TRUE(pumpUntil(
        [&] { return controller->isConnected() && controller->usersList() && controller->usersList()->me(); }));
    // Connected, the number is the own entry's status, no longer -1: available, which the established connection
    // makes the wanted status again while the own entry has it.
    EXPECT_EQ(call(chats, "getOnlineStatus"), value(1));
    EXPECT_EQ(call(chats, "setOnlineStatus", {value(-5)}), value(-5));
    ASSERT_TRUE(pumpUntil([&] { return !controller->isConnected(); }));
    EXPECT_EQ(call(chats, "getOnlineStatus"), value(-1));
}

TEST_F(ChatsObjectTest, RecentChatsGiveFavouritesFirstAndLeaveOutTheMeetingsChatOnlyInTheMeeting) {
    ASSERT_TRUE(connect());
    EXPECT_TRUE(call(chats, "recentChats").is_undefined());
    Team::TeamChat* bob = listChat(UCP::ChatID(kMe, kBob), 1, {kMe, kBob});
    Team::TeamChat* room = listChat(UCP::ChatID((uint64_t(1) << 60) | 4, 5), 2, {kMe, kBob, kCarol}, "design");
    ASSERT_TRUE(bob && room);
    room->setFavorites(true, true);
    pumpUntil([&] { return controller->chatsList()->favoriteChats().size() == 1; });
    const std::string bobId = Team::ChatUtils::CID_2_STR(bob->info()->id().cid);
    const std::string roomId = Team::ChatUtils::CID_2_STR(room->info()->id().cid);
    EXPECT_EQ(idsOf(call(chats, "recentChats")), (std::vector<std::string>{roomId, bobId}));
    EXPECT_EQ(get(chats, "favoriteChatsCount"), value(1));
    EXPECT_EQ(get(chats, "recentChatsCount"), value(1));
    EXPECT_EQ(idOf(call(chats, "byId", {value(bobId)})), bobId);
    // Two hand-outs of one chat are two objects of the same id.
    const value first = call(chats, "byId", {value(bobId)});
    const value second = call(chats, "byId", {value(bobId)});
    EXPECT_EQ(idOf(first), idOf(second));
    EXPECT_NE(first.get_asset(), second.get_asset());
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(first.get_asset(), &info));
    EXPECT_EQ(info.name, "Chat");
    // Without a meeting's chat every state lists every chat.
    for (int state : {0, 1, 2, 3}) {
        SCOPED_TRACE(state);
        meetingState = state;
        EXPECT_EQ(call(chats, "recentChats").length(), 2u);
    }
    EXPECT_TRUE(get(chats, "chatsWithCall").is_undefined());
    // The room's call, which the user joined, makes it the meeting's chat: the meeting shows it while it runs.
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
    RefObj::Ptr<UCC::UI::TCCCallInfo> callRecord(new UCC::UI::TCCCallInfo(invite.get()));
    callRecord->setUserCallState(2);
    room->assignCallInfo(callRecord.get());
    ASSERT_EQ(controller->findMeetingChat(), room);
    const struct {
        int state;
        std::vector<std::string> ids;
    } rows[] = {{0, {roomId, bobId}}, {1, {roomId, bobId}}, {2, {bobId}}, {3, {bobId}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        meetingState = row.state;
        EXPECT_EQ(idsOf(call(chats, "recentChats")), row.ids);
        EXPECT_EQ(get(chats, "favoriteChatsCount"), value(1));
        EXPECT_EQ(get(chats, "recentChatsCount"), value(1));
        // Nor does a search find a group chat whose call the user is in.
        const std::vector<std::string> groups =
            row.state >= 2 ? std::vector<std::string>{} : std::vector<std::string>{roomId};
        EXPECT_EQ(idsOf(call(chats, "findChats", {value("design"), value(""), value("group")})), groups);
    }
    // Chats with a call as plain chat values.
    const value withCall = get(chats, "chatsWithCall");
    ASSERT_EQ(withCall.length(), 1u);
    EXPECT_EQ(withCall.get_item(size_t(0)).get_item("id"), value(roomId));
    room->assignCallInfo(nullptr);
}

TEST_F(ChatsObjectTest, FindChatsOrdersGroupsPrivatesAndContactsByCategoryAndCase) {
    ASSERT_TRUE(connect());
    Team::TeamChat* bob = listChat(UCP::ChatID(kMe, kBob), 1, {kMe, kBob});
    Team::TeamChat* room = listChat(UCP::ChatID((uint64_t(1) << 60) | 4, 5), 2, {kMe, kBob, kCarol}, "design");
    ASSERT_TRUE(bob && room);
    const std::string bobId = Team::ChatUtils::CID_2_STR(bob->info()->id().cid);
    const std::string roomId = Team::ChatUtils::CID_2_STR(room->info()->id().cid);
    value sensitive = value::make_map();
    sensitive.set_item("caseSensitive", value(true));
    struct Case {
        const char* name;
        const char* text;
        value options;
        value category;
        std::vector<std::string> ids;
    };
    // Contacts come after the chats; Bob has his private chat among the results, so he is no contact.
    const Case cases[] = {
        {"everything", "", value(""), value("all"), {roomId, bobId, "2003"}},
        {"groups only", "", value(""), value("group"), {roomId}},
        {"privates and contacts", "", value(""), value("private"), {bobId, "2003"}},
        {"a capital category is all", "", value(""), value("Group"), {roomId, bobId, "2003"}},
        {"a category of another kind is all", "", value(""), value(7), {roomId, bobId, "2003"}},
        {"capitals find lower case", "DESIGN", value(""), value("all"), {roomId}},
        {"case-sensitive chats no longer match", "DESIGN", sensitive, value("all"), {}},
        {"contacts always ignore case", "CAROL", sensitive, value("all"), {"2003"}},
        {"options of another kind", "CAROL", value(1), value("all"), {"2003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids = idsOf(call(chats, "findChats", {value(c.text), c.options, c.category}));
        const bool wantsContacts = !c.ids.empty() && c.ids.back() == "2003";
        if (wantsContacts) {
            // Users past the roster (the list's own entries) may follow; Bob never does.
            ASSERT_GE(ids.size(), c.ids.size());
            EXPECT_EQ(std::count(ids.begin() + long(c.ids.size()), ids.end(), "2002"), 0);
            ids.resize(c.ids.size());
        }
        EXPECT_EQ(ids, c.ids);
    }
    // In a meeting, a group chat without a call is still found.
    meetingState = 2;
    EXPECT_EQ(idsOf(call(chats, "findChats", {value("design"), value(""), value("all")})),
              (std::vector<std::string>{roomId}));
}

TEST_F(ChatsObjectTest, StartingGroupChatsParsesEveryIdAndCollapsesDuplicates) {
    ASSERT_TRUE(connect());
    // The member sets of the rooms the list holds, by title.
    const auto rooms = [&] {
        std::vector<std::pair<std::string, std::set<uint64_t>>> out;
        for (UCC::UI::AChat* c = controller->chatsList()->head(); c; c = c->next) {
            if (c->info()->info.type != 2) continue;
            std::set<uint64_t> members;
            for (const auto& [uid, mrs] : c->info()->info.members) members.insert(uid);
            out.emplace_back(c->info()->info.profile.title, members);
        }
        return out;
    };
    const int screens = messageScreens;
    call(chats, "startGroupChat", {texts({"2003", "2003", "bad"}), value("Pair")});
    call(chats, "startChat", {texts({"2002", "2003"})});
    call(chats, "startChat", {value::make_array()});
    call(chats, "startChat", {value("not an array")});
    // One id starts a private chat, no room.
    call(chats, "startChat", {texts({"2002"})});
    // The list places the new rooms on a later turn.
    pumpUntil([&] { return rooms().size() >= 4; }, std::chrono::seconds(3));
    const auto made = rooms();
    using Room = std::pair<std::string, std::set<uint64_t>>;
    // Each room has the list's owner too; a text that is no id takes part as user 0.
    const uint64_t owner = controller->chatsList()->owner()->uid();
    const std::vector<Room> wanted{Room{"Pair", {0, owner, kCarol}}, Room{"", {owner, kBob, kCarol}}, Room{"", {owner}},
                                   Room{"", {owner}}};
    EXPECT_TRUE(std::is_permutation(made.begin(), made.end(), wanted.begin(), wanted.end()));
    EXPECT_EQ(messageScreens - screens, 5);
}

TEST_F(ChatsObjectTest, FetchingMoreChatsWhileALoadRunsStartsNone) {
    ASSERT_TRUE(connect());
    auto* list = controller->chatsList();
    // The connection's own load of recent chats is still unanswered.
    ASSERT_NE(list->recentRequested(), 0u);
    const uint32_t asked = list->recentRequested();
    EXPECT_EQ(call(chats, "fetchMoreChats", {value(20)}), value(false));
    EXPECT_EQ(list->recentRequested(), asked);
}

TEST_F(ChatsObjectTest, FetchingMoreChatsPagesOnFromTheLastChatUntilTheServiceHasNoMore) {
    // 32 chats at the service, one a second: the connection's own load takes the newest 30.
    recentAtService.emplace();
    for (uint32_t i = 0; i < 32; ++i) recentAtService->push_back({kMe, 5000 + i, (uint64_t(0x60000000) + i) << 32});
    ASSERT_TRUE(connect());
    auto* list = controller->chatsList();
    ASSERT_TRUE(pumpUntil([&] { return list->recentRequested() == 0 && get(chats, "recentChatsCount") == value(30); }));
    ASSERT_EQ(recentLoads().size(), 1u);

    // A count of 0 asks for nothing, yet answers true.
    EXPECT_EQ(call(chats, "fetchMoreChats", {value(0)}), value(true));
    EXPECT_EQ(list->recentRequested(), 0u);

    // The next page goes on from the oldest chat held and brings the last two.
    events.clear();
    EXPECT_EQ(call(chats, "fetchMoreChats", {value(5)}), value(true));
    ASSERT_TRUE(pumpUntil([&] {
        return std::count(events.begin(), events.end(), "more-chats-available") == 1 &&
               get(chats, "recentChatsCount") == value(32);
    }));
    const std::vector<cw::Packet> loads = recentLoads();
    ASSERT_EQ(loads.size(), 2u) << "the count of 0 sent nothing";
    std::optional<uint64_t> anchor;
    std::optional<uint32_t> count;
    for (const auto& e : loads[1].entries()) {
        if (e.key == 19) anchor = e.asU64();
        if (e.key == 21) count = e.asU32();
    }
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(anchor, (uint64_t(0x60000000) + 2) << 32) << "the oldest of the first page";

    // Fewer than asked came: there is no more, and nothing is asked again.
    EXPECT_EQ(call(chats, "fetchMoreChats", {value(5)}), value(false));
    EXPECT_EQ(call(chats, "fetchMoreChats", {value(0)}), value(false));
    EXPECT_EQ(recentLoads().size(), 2u);
}

TEST_F(ChatsObjectTest, AContactProxyAnswersAsAPrivateChatAndBecomesAFavouriteChat) {
    ASSERT_TRUE(connect());
    const value found = call(chats, "findChats", {value("carol"), value(""), value("private")});
    ASSERT_EQ(found.length(), 1u);
    const value proxy = found.get_item(size_t(0));
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(proxy.get_asset(), &info));
    EXPECT_EQ(info.name, "ChatContactProxy");
    EXPECT_EQ(info.methods, (std::vector<std::string>{"addToFavorites"}));
    std::vector<std::string> names;
    for (const auto& [name, writable] : info.properties) {
        EXPECT_FALSE(writable) << name;
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"isContact", "id", "name", "isGroup", "isPrivate", "isRoom", "isSMS",
                                               "isConference", "members", "recentMessage", "peerUser"}));
    for (const char* yes : {"isContact", "isPrivate"}) EXPECT_EQ(get(proxy, yes), value(true)) << yes;
    for (const char* no : {"isGroup", "isRoom", "isSMS", "isConference"}) EXPECT_EQ(get(proxy, no), value(false)) << no;
    EXPECT_TRUE(get(proxy, "members").is_array());
    EXPECT_EQ(get(proxy, "members").length(), 0u);
    EXPECT_TRUE(get(proxy, "recentMessage").is_undefined());
    EXPECT_EQ(get(proxy, "id"), value("2003"));
    EXPECT_EQ(get(proxy, "name").get_item("main"), value("carol lane"));
    EXPECT_EQ(get(proxy, "name").get_item("additional"), value(""));
    EXPECT_EQ(get(proxy, "peerUser").get_item("id"), value("2003"));
    EXPECT_TRUE(get(proxy, "favorite").is_error_string());

    // The user's private chat, once it exists, is the one marked; a second call starts no other.
    auto* carol = dynamic_cast<Team::TeamChat*>(controller->chatsList()->startPrivateChat(kCarol));
    ASSERT_NE(carol, nullptr);
    EXPECT_TRUE(call(proxy, "addToFavorites").is_undefined());
    EXPECT_EQ(carol->info()->info.appFlags & 1u, 1u);
    const uint32_t chatsBefore = controller->chatsList()->calcSize();
    EXPECT_TRUE(call(proxy, "addToFavorites").is_undefined());
    EXPECT_EQ(carol->info()->info.appFlags & 1u, 1u);
    EXPECT_EQ(controller->chatsList()->calcSize(), chatsBefore);
    // The proxy keeps its user after the client is gone.
    controller->releaseClient();
    EXPECT_EQ(get(proxy, "id"), value("2003"));
    EXPECT_TRUE(call(proxy, "addToFavorites").is_undefined());
}

// A chat's gallery over the real team client at the fake chat service, which keeps the chat's searches for the
// test to answer.
class ChatGalleryTest : public teamchat_testing::TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        if (HasFatalFailure()) return;
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command == 24 && !request.fixed.empty() && uint8_t(request.fixed[0]) == 6) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_searches.push_back(request);
                return {};
            }
            return request.command == 26 ? resolved(request) : std::vector<cw::Packet>{};
        });
        chat = dynamic_cast<Team::TeamChat*>(client->mainPersona()->chatsList()->requestChat(
            UCP::ChatID(teamchat_testing::kMe, teamchat_testing::kPeer), false));
        ASSERT_NE(chat, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return chat->info()->isResolved(); }));
        gallery = value::wrap_asset(new OM::ChatGallery(chat));
    }
    void TearDown() override {
        gallery = value();
        TeamClientFixture::TearDown();
    }
    // The service's answer to a resolve: each chat asked for, with both users as its members.
    static std::vector<cw::Packet> resolved(const cw::Packet& request) {
        cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        std::string members;
        for (uint64_t word :
             {teamchat_testing::kMe, uint64_t(0), uint64_t(0), teamchat_testing::kPeer, uint64_t(0), uint64_t(0)})
            cw::putU64(members, word);
        cw::Body records;
        for (const auto& e : request.entries())
            if (e.key == 22 && e.value.size() >= 16)
                records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
        ok.body = records.bytes();
        return {ok};
    }
    size_t searchesSent() {
        settle();
        std::lock_guard<std::mutex> lock(m_lock);
        return m_searches.size();
    }
    // The n-th search request (1-based) the service received.
    std::optional<cw::Packet> searchRequest(size_t nth) {
        std::optional<cw::Packet> found;
        pumpUntil([&] {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_searches.size() >= nth) found = m_searches[nth - 1];
            return found.has_value();
        });
        return found;
    }
    // Found messages of the peer with those texts at seconds 1, 2, ... after second, then the completion.
    void answer(const cw::Packet& request, uint32_t second, const std::vector<std::string>& texts, uint32_t count) {
        for (size_t i = 0; i < texts.size(); ++i) {
            cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History), request.requestId);
            const uint64_t time = teamchat_testing::at(second + uint32_t(i));
            cw::setU64(m, 16, teamchat_testing::kMe);
            cw::setU64(m, 24, teamchat_testing::kPeer);
            cw::setU64(m, 48, teamchat_testing::kPeer);
            cw::setU64(m, 56, time);
            cw::setU64(m, 64, time);
            m.body = cw::Body().str(15, texts[i]).bytes();
            server->send(m);
        }
        cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
        ok.body = cw::Body().u32(1, count).u64(11, texts.empty() ? 0 : teamchat_testing::at(second)).bytes();
        server->send(ok);
    }
    std::vector<std::string> listedTexts() {
        std::vector<std::string> out;
        const int count = get(gallery, "messageCount").get_int64();
        for (int i = 0; i < count; ++i)
            out.push_back(call(gallery, "messageAt", {value(i)}).get_item("text").get_chars());
        return out;
    }

    Team::TeamChat* chat = nullptr;
    value gallery;

private:
    std::mutex m_lock;
    std::vector<cw::Packet> m_searches;
};

TEST_F(ChatGalleryTest, ThePassportListsTheMethodsThenTheReadOnlyProperties) {
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(gallery.get_asset(), &info));
    EXPECT_EQ(info.name, "ChatGallery");
    EXPECT_EQ(info.methods,
              (std::vector<std::string>{"messageAt", "fetchRecords", "indexOfRecordByKey", "messageBy", "searchInChat",
                                        "searchClose", "openSearchHistory", "updateMessageList"}));
    const std::vector<std::pair<std::string, bool>> properties{{"messageCount", false}, {"mayHaveRecords", false}};
    EXPECT_EQ(info.properties, properties);
    // A new gallery shows the "any" search, which the chat does not have.
    EXPECT_EQ(get(gallery, "messageCount"), value(0));
    EXPECT_EQ(get(gallery, "mayHaveRecords"), value(false));
    EXPECT_EQ(call(gallery, "fetchRecords", {value(10)}), value(false));
    EXPECT_TRUE(call(gallery, "messageBy", {value("1")}).is_undefined());
    for (const value& odd : {value(), value::null(), value("x"), value(-1)})
        EXPECT_TRUE(call(gallery, "messageAt", {odd}).is_undefined());
}

TEST_F(ChatGalleryTest, PagesThroughFoundFilesNewestFirstWithoutDeletedOnes) {
    call(gallery, "searchInChat", {value(""), value(4), value("file"), value("")});
    ASSERT_NE(chat->getSearchRequest(2), nullptr);
    auto first = searchRequest(1);
    ASSERT_TRUE(first);
    answer(*first, 1700000000, {"m1", "m2", "", "m4"}, 4);
    // Each answer ends with its completion.
    const auto answered = [&](int type) { return chat->getSearchRequest(type)->pendingCount() == 0; };
    ASSERT_TRUE(pumpUntil([&] { return answered(2) && get(gallery, "messageCount") == value(3); }));
    EXPECT_EQ(listedTexts(), (std::vector<std::string>{"m4", "m2", "m1"}));
    EXPECT_TRUE(call(gallery, "messageAt", {value(3)}).is_undefined());
    EXPECT_TRUE(call(gallery, "messageAt", {value(-1)}).is_undefined());
    // A deleted found message is not listed, yet found by its time stamp.
    const std::string deletedStamp = Team::ChatUtils::ID2STR(teamchat_testing::at(1700000002));
    EXPECT_EQ(call(gallery, "messageBy", {value(deletedStamp)}).get_item("timestamp"), value(deletedStamp));
    // The third listed by its "id", never by its "timestamp".
    const value third = call(gallery, "messageAt", {value(2)});
    EXPECT_EQ(call(gallery, "indexOfRecordByKey", {third.get_item("id")}), value(2));
    EXPECT_TRUE(call(gallery, "indexOfRecordByKey", {third.get_item("timestamp")}).is_undefined());
    EXPECT_TRUE(call(gallery, "indexOfRecordByKey", {value("not a number")}).is_undefined());
    EXPECT_EQ(get(gallery, "mayHaveRecords"), value(true));

    // One query at a time; an answer short of what was asked ends the search.
    const size_t sent = searchesSent();
    EXPECT_EQ(call(gallery, "fetchRecords", {value(5)}), value(true));
    auto more = searchRequest(sent + 1);
    ASSERT_TRUE(more);
    EXPECT_EQ(call(gallery, "fetchRecords", {value(5)}), value(true));
    EXPECT_EQ(searchesSent(), sent + 1);
    answer(*more, 1699999990, {"m0"}, 1);
    ASSERT_TRUE(pumpUntil([&] { return answered(2) && get(gallery, "messageCount") == value(4); }));
    EXPECT_EQ(listedTexts().back(), "m0");
    EXPECT_EQ(call(gallery, "fetchRecords", {value(5)}), value(false));
    EXPECT_EQ(get(gallery, "mayHaveRecords"), value(false));
}

TEST_F(ChatGalleryTest, SwitchingTypesEndsTheOldSearchAndClosingFallsBackToAny) {
    call(gallery, "searchInChat", {value(""), value(2), value("file"), value("")});
    ASSERT_NE(chat->getSearchRequest(2), nullptr);
    call(gallery, "searchInChat", {value(""), value(2), value("url"), value("")});
    EXPECT_EQ(chat->getSearchRequest(2), nullptr);
    ASSERT_NE(chat->getSearchRequest(3), nullptr);
    auto request = searchRequest(2);
    ASSERT_TRUE(request);
    answer(*request, 1700000100, {"l1", "l2"}, 2);
    ASSERT_TRUE(pumpUntil(
        [&] { return chat->getSearchRequest(3)->pendingCount() == 0 && get(gallery, "messageCount") == value(2); }));
    // A count of 0 asks the service for nothing, yet answers true.
    const size_t sent = searchesSent();
    EXPECT_EQ(call(gallery, "fetchRecords", {value(0)}), value(true));
    EXPECT_EQ(searchesSent(), sent);

    const value kept = call(gallery, "messageAt", {value(0)});
    // The chat's own close of the type ends the gallery's search; the listed messages stay readable.
    call(gallery, "searchClose", {value("file")});
    EXPECT_EQ(get(gallery, "mayHaveRecords"), value(false));
    chat->searchClose(-1);
    EXPECT_EQ(chat->getSearchRequest(3), nullptr);
    EXPECT_EQ(call(gallery, "messageAt", {value(0)}).get_item("text"), kept.get_item("text"));
    call(gallery, "updateMessageList");
    EXPECT_EQ(call(gallery, "openSearchHistory", {value("url"), value("")}), value());
}

}  // namespace chats_object_test
