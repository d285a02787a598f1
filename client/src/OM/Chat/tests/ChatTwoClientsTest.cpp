#include "OM/Chat/Chat.h"

#include "Teamchat/Chats/ChatUtils.h"
#include "TeamchatTesting.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace chat_two_clients_test {

using cvn::testing::FakeChatServer;
using cvn::uikit::Kit;
using sciter::value;
using teamchat_testing::kMe;
using teamchat_testing::kPeer;
namespace cw = cvn::testing::chatwire;

constexpr uint64_t kCarol = 3003;
const UCP::ChatID kRoom((uint64_t(1) << 60) | 0x77, 0x77);

bool pending(const UCC::UI::AMessage* m) { return uint32_t(m->ts >> 32) == UCC::UI::AMessage::kPendingHigh; }

value call(som_asset_t* o, const char* method, std::vector<value> args = {}) {
    return Kit::callMethod(o, method, args);
}

value named(uint64_t ts) {
    value m = value::make_map();
    m.set_item("timestamp", value(Team::ChatUtils::ID2STR(ts)));
    return m;
}

std::vector<std::string> texts(const value& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.length(); ++i) {
        std::string t;
        sciter::getter(list.get_item(i), &t);
        out.push_back(t);
    }
    return out;
}

// The ids of a chat object's members, ascending.
std::vector<std::string> memberIds(som_asset_t* o) {
    const value list = Kit::getProperty(o, "members");
    std::vector<std::string> out;
    for (size_t i = 0; i < list.length(); ++i) {
        std::string id;
        sciter::getter(list.get_item(i).get_item("id"), &id);
        out.push_back(id);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string text(const value& v) {
    std::string t;
    sciter::getter(v, &t);
    return t;
}

// The "onlineStatus" of the member with that id in a chat object's member list; undefined when absent.
value statusOf(som_asset_t* o, const std::string& id) {
    const value list = Kit::getProperty(o, "members");
    for (size_t i = 0; i < list.length(); ++i)
        if (text(list.get_item(i).get_item("id")) == id) return list.get_item(i).get_item("onlineStatus");
    return value();
}

// Two team clients at one chat service, signed in as kMe ("ann") and kPeer ("bob"): the service passes messages,
// read statuses, presence and room changes between their connections as it does between two people's programs.
class ChatTwoClientsTest : public teamchat_testing::TeamClientFixture {
protected:
    FakeChatServer::Options serverOptions() const override {
        FakeChatServer::Options options;
        options.directory = {
            {"ann", kMe, "Ann Example"}, {"bob", kPeer, "Bob Example"}, {"carol", kCarol, "Carol Lane"}};
        options.relay = true;
        options.relayReadStatus = true;
        options.relayPresence = true;
        // Each one's contacts: the other two, whose presence the service tells.
        options.rosterOf = [](uint64_t uid) {
            cw::Body roster;
            roster.u64(76, 5).str(8, "Team").mark();
            for (const uint64_t other : {kMe, kPeer, kCarol})
                if (other != uid) roster.u64(4, other).mark();
            return std::vector<std::string>{roster.bytes()};
        };
        options.rooms = true;
        options.resolve = true;
        options.privateChatLoads = true;
        return options;
    }
    void SetUp() override {
        TeamClientFixture::SetUp();
        if (HasFatalFailure()) return;
        peer = std::make_unique<Team::TeamClient>(thread->ioService(), &dispatcher);
        peer->init(kPeer, "", false);
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "bob";
        info.password = "other-pw";
        info.loginOptions = 3;
        peer->connect(info, true);
        ASSERT_TRUE(pumpUntil([&] { return peer->isReady() && peer->teamChatList(); }));
    }
    void TearDown() override {
        objects.clear();
        if (peer) {
            peer->setDispatcher(nullptr);
            peer->destroy();
            peer.reset();
        }
        TeamClientFixture::TearDown();
    }

    // A chat object of the page, kept until the test ends.
    som_asset_t* object(Team::TeamChat* chat) {
        objects.emplace_back(new OM::Chat(chat));
        return objects.back().ptr();
    }
    static Team::TeamChat* chatOf(Team::TeamClient& owner, const UCP::ChatID& id) {
        return dynamic_cast<Team::TeamChat*>(owner.teamChatList()->findByChatID(id));
    }
    // The room as the client has it once the service told it who is in it.
    Team::TeamChat* openRoom(Team::TeamClient& owner, const std::vector<uint64_t>& members) {
        owner.teamChatList()->requestChat(kRoom, false);
        Team::TeamChat* room = nullptr;
        const bool known = pumpUntil([&] {
            room = chatOf(owner, kRoom);
            return room && std::all_of(members.begin(), members.end(),
                                       [&](uint64_t uid) { return room->findMember(uid) != nullptr; });
        });
        return known ? room : nullptr;
    }
    std::vector<cw::Packet> requestsFrom(uint64_t user, uint32_t command) const {
        std::vector<cw::Packet> out;
        for (const auto& p : server->received())
            if (p.command == command && p.signedInAs == user) out.push_back(p);
        return out;
    }

    std::unique_ptr<Team::TeamClient> peer;
    std::vector<sciter::om::hasset<OM::Chat>> objects;
};

TEST_F(ChatTwoClientsTest, TheOthersReadingMakesThemAReaderOfTheSendersMessage) {
    Team::TeamChat* chat = privateChat();
    som_asset_t* mine = object(chat);
    value message = value::make_map();
    message.set_item("status", value("new"));
    message.set_item("text", value("read me, Bob"));
    ASSERT_TRUE(call(mine, "sendMessage", {message}).is_map());
    UCC::UI::AMessage* sent = chat->messages().history().last;
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !pending(sent); }));

    // The message reached the other client's copy of the chat, unread there.
    Team::TeamChat* theirs = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        theirs = chatOf(*peer, UCP::ChatID(kMe, kPeer));
        const UCC::UI::AMessage* last = theirs ? theirs->messages().history().last : nullptr;
        return last && last->ts == sent->ts;
    }));
    EXPECT_TRUE(texts(call(mine, "messageReadMembers", {named(sent->ts)})).empty());
    EXPECT_TRUE(requestsFrom(kPeer, 25).empty());

    // Bob opens the chat: his client marks the message read, and Ann's object shows him as its reader.
    som_asset_t* seen = object(theirs);
    call(seen, "setVisible", {value(true)});
    ASSERT_TRUE(pumpUntil([&] { return !requestsFrom(kPeer, 25).empty(); }));
    const cw::Packet read = requestsFrom(kPeer, 25).front();
    EXPECT_EQ(read.u64At(56), sent->ts);
    EXPECT_EQ(read.u64At(40), 0u) << "the reader is the service's to fill";
    ASSERT_TRUE(pumpUntil([&] { return !texts(call(mine, "messageReadMembers", {named(sent->ts)})).empty(); }));
    EXPECT_EQ(texts(call(mine, "messageReadMembers", {named(sent->ts)})), std::vector<std::string>{"2002"});
    EXPECT_EQ(texts(call(mine, "lastMessageReaders", {named(sent->ts)})), std::vector<std::string>{"2002"});
    // The reader's own object never lists the reader.
    EXPECT_TRUE(texts(call(seen, "messageReadMembers", {named(sent->ts)})).empty());
}

// Each one's status reaches the other's copy of their private chat, whichever of them set it first.
TEST_F(ChatTwoClientsTest, EachOnesStatusShowsInTheOthersPrivateChat) {
    som_asset_t* mine = object(privateChat());
    peer->setOnlineStatus(UCC::Available, "");
    ASSERT_TRUE(pumpUntil([&] { return statusOf(mine, "2002") == value(1); }));

    client->setOnlineStatus(UCC::Busy, "");
    peer->teamChatList()->requestChat(UCP::ChatID(kMe, kPeer), false);
    Team::TeamChat* theirs = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        theirs = chatOf(*peer, UCP::ChatID(kMe, kPeer));
        return theirs && theirs->findMember(kMe);
    }));
    som_asset_t* seen = object(theirs);
    ASSERT_TRUE(pumpUntil([&] { return statusOf(seen, "1001") == value(5); }));
    // Bob's status, told to Ann again when she set hers, reads the same.
    EXPECT_TRUE(statusOf(mine, "2002") == value(1));
}

TEST_F(ChatTwoClientsTest, AGroupChatStartedFromAPrivateChatReachesTheOtherMember) {
    som_asset_t* pair = object(privateChat());
    value carol = value::make_array();
    carol.append(value("3003"));
    const value made = call(pair, "addUsers", {carol});
    ASSERT_TRUE(made.is_map());
    EXPECT_EQ(made.get_item("isGroup"), value(true));

    // The service made one room of the three, and both clients have it under its id.
    const UCP::ChatID started(FakeChatServer::kRoomBase | 1, 1);
    ASSERT_TRUE(pumpUntil([&] { return !server->roomMembers(started.w[0], started.w[1]).empty(); }));
    EXPECT_EQ(server->roomMembers(started.w[0], started.w[1]), (std::vector<uint64_t>{kMe, kPeer, kCarol}));
    EXPECT_EQ(requestsFrom(kMe, 13).size(), 1u);
    Team::TeamChat* annRoom = nullptr;
    Team::TeamChat* bobRoom = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        annRoom = chatOf(*client, started);
        bobRoom = chatOf(*peer, started);
        return annRoom && bobRoom && bobRoom->findMember(kCarol);
    }));
    const std::vector<std::string> three{"1001", "2002", "3003"};
    EXPECT_EQ(memberIds(object(bobRoom)), three);
    EXPECT_EQ(memberIds(object(annRoom)), three);
    EXPECT_EQ(Kit::getProperty(object(bobRoom), "isRoom"), value(true));
    // Ann's own new chat is the one the service started (none left unstarted), not a second copy of it.
    size_t rooms = 0;
    size_t walked = 0;
    for (UCC::UI::AChat* c = client->teamChatList()->head(); c && walked < 100; c = c->next, ++walked)
        if (c->info() && (c->info()->id().cid.isUnknown() || !c->info()->id().cid.isPrivate())) ++rooms;
    EXPECT_EQ(rooms, 1u);
}

TEST_F(ChatTwoClientsTest, RoomChangesOfOneMemberReachTheOtherMembersChatObject) {
    server->addRoom(kRoom.w[0], kRoom.w[1], "Planning", {kMe, kPeer});
    Team::TeamChat* annRoom = openRoom(*client, {kMe, kPeer});
    Team::TeamChat* bobRoom = openRoom(*peer, {kMe, kPeer});
    ASSERT_TRUE(annRoom && bobRoom);
    som_asset_t* ann = object(annRoom);
    som_asset_t* bob = object(bobRoom);
    EXPECT_EQ(text(Kit::getProperty(bob, "title")), "Planning");
    const std::vector<std::string> both{"1001", "2002"};
    ASSERT_EQ(memberIds(bob), both);

    // Ann adds Carol: the service hears the join once and Bob's object lists her.
    value carol = value::make_array();
    carol.append(value("3003"));
    call(ann, "addUsers", {carol});
    const std::vector<std::string> three{"1001", "2002", "3003"};
    EXPECT_TRUE(pumpUntil([&] { return memberIds(bob) == three; })) << ::testing::PrintToString(memberIds(bob));
    ASSERT_EQ(requestsFrom(kMe, 14).size(), 1u);
    EXPECT_EQ(requestsFrom(kMe, 14)[0].u64At(40), kCarol);

    // A new title from Ann.
    call(ann, "setTitle", {value("Planning for May")});
    EXPECT_TRUE(pumpUntil([&] { return text(Kit::getProperty(bob, "title")) == "Planning for May"; }));

    // Ann removes Carol again.
    call(ann, "removeUser", {value("3003")});
    EXPECT_TRUE(pumpUntil([&] { return memberIds(bob) == both; })) << ::testing::PrintToString(memberIds(bob));

    // Bob leaves: Ann's object no longer lists him, and the service has only Ann.
    call(bob, "leave");
    EXPECT_TRUE(pumpUntil([&] { return memberIds(ann) == std::vector<std::string>{"1001"}; }))
        << ::testing::PrintToString(memberIds(ann));
    EXPECT_EQ(server->roomMembers(kRoom.w[0], kRoom.w[1]), std::vector<uint64_t>{kMe});

    // Ann adds Bob back: his client learns that he joined, and the object his page still holds lists both again.
    value bobAgain = value::make_array();
    bobAgain.append(value("2002"));
    call(ann, "addUsers", {bobAgain});
    EXPECT_TRUE(pumpUntil([&] { return memberIds(bob) == both; })) << ::testing::PrintToString(memberIds(bob));
    EXPECT_TRUE(pumpUntil([&] { return memberIds(ann) == both; })) << ::testing::PrintToString(memberIds(ann));
}

}  // namespace chat_two_clients_test
