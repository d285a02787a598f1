#pragma once

#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_testing/FakeChatServer.h"

#include <memory>
#include <string>
#include <vector>

namespace cvn::testing::chat_model {

// Me, signed in, and the peer of the private chat.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;

// A client whose persona's chats list makes chats of type ChatT.
template <class ChatT>
class ModelChats final : public UCC::UI::BaseChatsList {
public:
    using BaseChatsList::BaseChatsList;
    UCC::UI::AChat* createChat(UCC::UI::AChatInfo* info) override { return new ChatT(info, owner()); }
};
template <class ChatT>
class ModelPersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    UCC::UI::BaseChatsList* createChatsList() override { return new ModelChats<ChatT>(netClient()); }
};
template <class ChatT>
class ModelClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new ModelPersona<ChatT>(netClient(), uid); }
};

// The service's answer to a resolve request (command 26): every chat asked of it, with both of us as members and
// nothing read yet.
inline std::vector<chatwire::Packet> resolveAnswer(const chatwire::Packet& request) {
    namespace cw = chatwire;
    cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
    // A user id, a read value and its time each.
    std::string members;
    for (uint64_t word : {kMe, uint64_t(0), uint64_t(0), kPeer, uint64_t(0), uint64_t(0)}) cw::putU64(members, word);
    cw::Body records;
    for (const auto& e : request.entries())
        if (e.key == 22 && e.value.size() >= 16)
            records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
    ok.body = records.bytes();
    return {ok};
}

// A UI client signed in as kMe to a FakeChatServer on 127.0.0.1 that answers through the suite's handler.
class ChatModelFixture : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    // Call from SetUp, then return when HasFatalFailure().
    template <class ChatT>
    void signIn(FakeChatServer::Handler handler, FakeChatServer::Options options = {}) {
        UCC::Client::setAllowPlainLoginForTesting(true);
        team.start();
        team.wait4Run();
        client = std::make_unique<ModelClient<ChatT>>(team.ioService());
        client->init(kMe, "", false);
        server = std::make_unique<FakeChatServer>(options);
        server->setHandler(std::move(handler));
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    }
    // The private chat with kPeer asked of the list and resolved by the service; null when it never resolved.
    UCC::UI::AChat* resolvePrivateChat() {
        UCC::UI::AChat* chat = client->mainPersona()->chatsList()->requestChat(UCP::ChatID(kMe, kPeer), false);
        if (!chat || !pumpUntil([&] { return chat->info()->isResolved(); })) return nullptr;
        return chat;
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }

    std::unique_ptr<FakeChatServer> server;
};

}  // namespace cvn::testing::chat_model
