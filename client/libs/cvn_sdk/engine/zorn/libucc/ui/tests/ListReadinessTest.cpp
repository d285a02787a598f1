/*
 * Checks what a client's two chat lists, the persona's own and the conference one, do around
 * sign-in and after a lost connection. The fixture builds and initialises the client but leaves it
 * unconnected, so a test can queue work first and call connect() when it wants the session to
 * begin. From there pumpUntil waits for a state, and the test reads either the packets that the
 * fake server received or the action queue and flags of the chats.
 */
#include "ChatModelTesting.h"
#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AConfChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_testing/FakeChatServer.h"

#include <string>
#include <vector>

namespace cvn::testing {
namespace list_readiness_test {

using chat_model::kMe;
using chat_model::kPeer;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::BaseChatsList;
namespace cw = chatwire;

constexpr uint64_t kConfWord = 0x3000000000000042ull;

// The lists here add only the factory for AChat. owner() ties the new chat to the list's own
// client.
class PlainChats final : public BaseChatsList {
public:
    using BaseChatsList::BaseChatsList;
    AChat* createChat(AChatInfo* info) override { return new AChat(info, owner()); }
};
class ConfChats final : public UCC::UI::AConfChatsList {
public:
    using AConfChatsList::AConfChatsList;
    AChat* createChat(AChatInfo* info) override { return new AChat(info, owner()); }
};
class Persona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    BaseChatsList* createChatsList() override { return new PlainChats(netClient()); }
};
// Decides which lists a session gets: createPersona makes a Persona, whose createChatsList makes
// PlainChats, and createConfChatsList makes ConfChats. personaChats() and confChats() read these
// two back.
class Client final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new Persona(netClient(), uid); }
    BaseChatsList* createConfChatsList(UCC::UI::NetClient* netClient) override { return new ConfChats(netClient); }
};

// A client with the persona's chats and the conference chats, before it connects to a FakeChatServer that
// resolves every chat and answers nothing else.
class ListReadinessTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    // The base SetUp is not called, because the client must be this file's Client. The thread team
    // therefore has to be started here, before the client takes its io service.
    void SetUp() override {
        // This is a static switch that outlives the test, so TearDown turns it off again once the
        // client is gone through the base TearDown.
        UCC::Client::setAllowPlainLoginForTesting(true);
        team.start();
        team.wait4Run();
        client = std::make_unique<Client>(team.ioService());
        client->init(kMe, "", false);
        server.setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
            // An empty list means no answer. The lost connection test relies on it: an answered
            // open would clear the pending state it looks for.
            if (request.command != 26) return {};
            return chat_model::resolveAnswer(request);
        });
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    void connect() {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, false);
    }
    BaseChatsList* personaChats() const { return client->mainPersona()->chatsList(); }
    BaseChatsList* confChats() const { return client->confChatsList(); }
    // Picks command 24 packets whose first fixed byte is 2 out of everything the server has
    // received. The emptiness test comes first because at(0) needs a byte to read.
    std::vector<cw::Packet> recentRequests() const {
        std::vector<cw::Packet> found;
        for (const auto& p : server.received())
            if (p.command == 24 && !p.fixed.empty() && uint8_t(p.fixed.at(0)) == 2) found.push_back(p);
        return found;
    }
    // Follows the chat's linked actions from the first one and returns their class names in queue
    // order; a chat with nothing queued gives an empty vector.
    static std::vector<std::string> queue(const AChat& chat) {
        std::vector<std::string> names;
        for (auto* a = chat.firstAction(); a; a = a->next) names.push_back(a->className);
        return names;
    }

    // Constructed with the fixture, before SetUp runs, so the handler can be set there and the
    // port is known when connect() builds the URL.
    FakeChatServer server{FakeChatServer::Options{}};
};

// Recent chats asked for before sign-in go out once the owner is ready: the persona's own and the conference
// kind, one request each.
TEST_F(ListReadinessTest, RecentChatsAskedBeforeSignInGoOutWhenTheOwnerIsReady) {
    personaChats()->loadRecent(20);
    confChats()->loadRecent(5);
    connect();
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    ASSERT_TRUE(pumpUntil([&] { return recentRequests().size() == 2; }));
    // The wait above ends as soon as two requests are in. Settling and counting again catches a
    // third one sent late.
    settle();
    const auto requests = recentRequests();
    ASSERT_EQ(requests.size(), 2u);
    struct Row {
        uint32_t count;
        uint32_t type;  // 0: no type entry
    };
    const Row rows[] = {{20, 0}, {5, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        size_t matching = 0;
        for (const auto& p : requests) {
            const auto count = p.find(21);
            const auto type = p.find(60);
            // Adds 1 only when the whole condition holds. Row {20, 0} needs a packet with count 20
            // and no entry 60 at all, while row {5, 4} needs count 5 and entry 60 equal to 4.
            matching += count && count->asU32() == row.count && (row.type ? type && type->asU32() == row.type : !type);
        }
        EXPECT_EQ(matching, 1u);
    }
}

// A lost connection reaches the chats of both lists: the open that never came back is forgotten and a queued
// reaction, which is not sent again in a later session, is dropped.
TEST_F(ListReadinessTest, ALostConnectionReachesTheChatsOfBothLists) {
    connect();
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    AChat* mine = personaChats()->requestChat(UCP::ChatID(kMe, kPeer), false);
    ASSERT_TRUE(pumpUntil([&] { return mine->info()->isResolved(); }));
    // The console's persona line counts the persona's chats; contacts have no count of their own there.
    std::string info;
    client->dbg_showInfo(info);
    EXPECT_NE(info.find(" chats: 1, roster size: "), std::string::npos) << info;
    EXPECT_NE(info.find(", contacts: 0\r\n"), std::string::npos) << info;
    // The conference chat is not requested from the server; its record is built by hand, with this
    // user as a member, and given to the list below.
    RefObj::Ptr<AChatInfo> record(new AChatInfo(UCC::UserChatID{UCP::ChatID(kConfWord, 1), kMe}, 4));
    record->info.members[kMe] = UCC::MRSInfo{};
    AChat* conf = confChats()->syncChatInfo(record.get());
    // The list must hold this very chat, since the loss is meant to reach it through the list.
    ASSERT_EQ(confChats()->findByChatID(UCP::ChatID(kConfWord, 1)), conf);

    UCC::UI::MessageInfo said;
    said.type = UCC::UI::MessageInfo::Join;
    said.user1 = kPeer;
    RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(said));
    for (AChat* chat : {mine, conf}) chat->setMsgEmoji(message.get(), 7);
    // The service never answers the opens.
    for (AChat* chat : {mine, conf}) {
        SCOPED_TRACE(chat == mine ? "persona's chat" : "conference chat");
        // One queued action and a pending open are the starting state. Without these checks the
        // empty queues after the drop would prove nothing.
        EXPECT_EQ(queue(*chat), std::vector<std::string>{"SendNotificationAction"});
        EXPECT_NE(chat->flags() & AChat::OpenPending, 0u);
    }

    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    // The Disconnected event may be seen before the chats have been told, so work still on its way
    // gets time to run.
    settle();
    for (AChat* chat : {mine, conf}) {
        SCOPED_TRACE(chat == mine ? "persona's chat" : "conference chat");
        EXPECT_TRUE(queue(*chat).empty());
        EXPECT_EQ(chat->flags() & AChat::OpenPending, 0u);
    }
}

}  // namespace list_readiness_test
}  // namespace cvn::testing
