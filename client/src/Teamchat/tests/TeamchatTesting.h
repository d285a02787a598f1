#pragma once

#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace teamchat_testing {

namespace cw = cvn::testing::chatwire;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
// A user id of a telephone number: 1 in the top eight bits, the digits below.
constexpr uint64_t kPhonePeer = (uint64_t(1) << 56) | 15551234567ull;

inline uint64_t at(uint32_t second, uint32_t seq = 0) { return (uint64_t(second) << 32) | seq; }

// Hands calls to the test's main loop, as the program's dispatcher does.
class MainLoopDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// The team client connected as kMe to a fake chat service that knows every chat asked of it with kMe and kPeer
// as members; the "TEAM" thread runs on a manual clock.
class TeamClientFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        Team::TeamClientThread::setName("TEAM");
        thread = Team::TeamClientThread::instance();
        clock = std::make_unique<cvn::testing::ManualTimerQueue>(thread->ioService());
        thread->start();
        thread->wait4Run();
        server = std::make_unique<cvn::testing::FakeChatServer>(serverOptions());
        server->setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command != 26) return {};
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
        client = std::make_unique<Team::TeamClient>(thread->ioService(), &dispatcher);
        client->init(kMe, "", false);
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
        ASSERT_NE(client->teamChatList(), nullptr);
    }
    void TearDown() override {
        releaseClient();
        thread->stop(true);
        clock.reset();
        Team::TeamClientThread::release();
        Team::TeamClientThread::setName("");
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    // The service the client signs in at; "ann" signs in as kMe.
    virtual cvn::testing::FakeChatServer::Options serverOptions() const { return {}; }
    // As the owner does: detach, shut the engine down, delete.
    void releaseClient() {
        if (!client) return;
        client->setDispatcher(nullptr);
        client->destroy();
        client.reset();
    }

    // Each round waits for the "TEAM" thread to run what was queued before it, then runs the main loop until
    // what that thread posted before has run.
    void settle(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) {
            std::promise<void> done;
            boost::asio::post(thread->ioService(), [&] { done.set_value(); });
            done.get_future().wait_for(std::chrono::seconds(5));
            post_to_main_thread([this] { loop->quit(); });
            loop->run();
        }
    }
    // Runs the GLib main loop until the condition holds, for at most the bound.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        if (condition()) return true;
        const auto end = std::chrono::steady_clock::now() + bound;
        const auto id = loop->addRepeatingTimer(std::chrono::milliseconds(1), [&] {
            if (condition() || std::chrono::steady_clock::now() > end) loop->quit();
        });
        loop->run();
        loop->removeTimer(id);
        return condition();
    }

    // A chat the list holds as after a recent-chats answer, with the given members (kMe included).
    Team::TeamChat* listChat(const UCP::ChatID& id, uint32_t type, const std::vector<uint64_t>& members,
                             uint64_t activity = 0) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        for (uint64_t uid : members) info->info.members[uid] = UCC::MRSInfo{};
        info->info.lastActivity = activity;
        return dynamic_cast<Team::TeamChat*>(client->teamChatList()->syncChatInfo(info.get()));
    }
    Team::TeamChat* privateChat(uint64_t peer = kPeer) { return listChat(UCP::ChatID(kMe, peer), 1, {kMe, peer}); }

    // A pushed message of the shared 80-byte layout from the peer of a private chat.
    static cw::Packet fromPeer(uint64_t peer, uint64_t time, const std::string& text) {
        cw::Packet p = cw::make(18, 80);
        cw::setU64(p, 16, kMe);
        cw::setU64(p, 24, peer);
        cw::setU64(p, 48, peer);
        cw::setU64(p, 56, time);
        cw::setU64(p, 64, time);
        p.body = cw::Body().str(15, text).bytes();
        return p;
    }

    std::unique_ptr<cvn::mainloop::MainLoop> loop = cvn::mainloop::createGLibMainLoop();
    MainLoopDispatcher dispatcher;
    Team::TeamClientThread* thread = nullptr;
    std::unique_ptr<cvn::testing::ManualTimerQueue> clock;
    std::unique_ptr<cvn::testing::FakeChatServer> server;
    std::unique_ptr<Team::TeamClient> client;
};

}  // namespace teamchat_testing
