#include "ChatModelTesting.h"
#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::testing {
namespace resolve_wait_test {

namespace cw = chatwire;
using chat_model::kMe;
using chat_model::kPeer;

// The messages as the user sees them come, in every chat: "<text>" once each. UI thread only.
std::vector<std::string> g_seen;

class SeenChat final : public UCC::UI::AChat {
public:
    using AChat::AChat;
    void onNewMessage(UCC::UI::AMessage* message, bool fromHistory) override {
        AChat::onNewMessage(message, fromHistory);
        g_seen.push_back(message->text);
    }
};

// A live message pushed by the service: the private chat of me and `peer`, written by the peer.
cw::Packet message(uint64_t peer, uint32_t second, const std::string& text) {
    cw::Packet p = cw::make(18, 80);
    cw::setU64(p, 16, kMe);
    cw::setU64(p, 24, peer);
    cw::setU64(p, 48, peer);
    cw::setU64(p, 56, uint64_t(second) << 32);
    cw::setU64(p, 64, uint64_t(second) << 32);
    p.body = cw::Body().str(15, text).bytes();
    return p;
}

std::string titleOf(uint64_t peer) { return "with " + std::to_string(peer); }

// The service's answer: each private chat asked for with its title and both members.
cw::Packet answerTo(const cw::Packet& request) {
    cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
    cw::Body records;
    for (const auto& e : request.entries()) {
        if (e.key != 22 || e.value.size() < 16) continue;
        const uint64_t w0 = cw::getU64(e.value, 0), w1 = cw::getU64(e.value, 8);
        std::string members;
        for (uint64_t word : {w0, uint64_t(0), uint64_t(0), w1, uint64_t(0), uint64_t(0)}) cw::putU64(members, word);
        records.cid(22, w0, w1).u64(13, 1).str(14, titleOf(w1)).str(50, members).mark();
    }
    ok.body = records.bytes();
    return ok;
}

bool names(const cw::Packet& request, uint64_t peer) {
    for (const auto& e : request.entries())
        if (e.key == 22 && e.value.size() >= 16 && cw::getU64(e.value, 8) == peer) return true;
    return false;
}

// A service that answers every resolve request except those naming the held chat while holds are left: those it
// keeps unanswered, for the test to answer late or never.
class ResolveWaitTest : public chat_model::ChatModelFixture {
protected:
    void SetUp() override {
        g_seen.clear();
        signIn<SeenChat>([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command != 26) return {};
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_holds > 0 && names(request, m_heldPeer)) {
                --m_holds;
                m_held.push_back(request);
                return {};
            }
            return {answerTo(request)};
        });
        if (HasFatalFailure()) return;
        // The flush time the client asks for as the clock moves on.
        server->setFlushTime(uint64_t(50) << 32);
    }
    void TearDown() override {
        ChatModelFixture::TearDown();
        g_seen.clear();
    }
    void hold(uint64_t peer, int count) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_heldPeer = peer;
        m_holds = count;
        m_held.clear();
    }
    std::vector<cw::Packet> held() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_held;
    }
    size_t resolvesNaming(uint64_t peer) const {
        size_t n = 0;
        for (const auto& p : server->received()) n += p.command == 26 && names(p, peer);
        return n;
    }
    // Waits until the service has the n-th resolve request naming the peer and the client has settled after it.
    bool resolveArrived(uint64_t peer, size_t n) {
        const bool arrived = pumpUntil([&] { return resolvesNaming(peer) >= n; });
        settle();
        return arrived;
    }
    // The events the signed-in user's resolver holds, from its dump on the io thread.
    size_t waitingTasks() {
        std::promise<std::string> dump;
        boost::asio::post(team.ioService(), [&] {
            std::string text;
            client->netClient()->io_resolver4chn(0)->dbg_dumpFullInfo(text);
            dump.set_value(text);
        });
        auto ready = dump.get_future();
        if (ready.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return 0;
        const std::string text = ready.get();
        size_t n = 0;
        for (size_t at = text.find("    Task "); at != std::string::npos; at = text.find("    Task ", at + 1)) ++n;
        return n;
    }
    UCC::UI::AChat* chatWith(uint64_t peer) const {
        return client->mainPersona()->chatsList()->findByChatID(UCP::ChatID(kMe, peer));
    }

    std::mutex m_lock;
    uint64_t m_heldPeer = 0;
    int m_holds = 0;
    std::vector<cw::Packet> m_held;
};

// A message of a chat nobody knows yet waits for the chat's resolve, and every later event of the user waits behind
// it, also one of a chat that is known. The service leaves that resolve unanswered: after 20 s the client asks once
// more; when that is left unanswered too, the events go on with what is known of the chat, which is asked for again
// by its next event. Answers that come after their time-out change nothing that the user saw.
TEST_F(ResolveWaitTest, AnUnansweredResolveHoldsTheUsersEventsTwentySecondsAtMostThenTheyGoOnInOrder) {
    if (HasFatalFailure()) return;
    constexpr uint32_t kAnswerWaitMs = 20000;
    // A known chat: its first message shows once the service has answered its resolve.
    server->send(message(kPeer, 10, "known 1"));
    ASSERT_TRUE(pumpUntil([&] { return g_seen == std::vector<std::string>{"known 1"}; }));
    settle();
    const uint32_t idle = client->ioCount();

    struct Row {
        const char* name;
        int unanswered;  // resolves of the new chat the service leaves unanswered
        bool firstAnswerWhileAskingAgain;
        bool titleAtOnce;
    };
    const Row rows[] = {
        {"the second request is answered", 1, false, true},
        {"neither request is answered", 2, false, false},
        {"the first answer comes while the second request waits", 2, true, false},
    };
    uint64_t peer = 3000;
    uint32_t second = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ++peer;
        second += 100;
        g_seen.clear();
        hold(peer, row.unanswered);
        LogCapture log;
        const std::string a1 = "new 1 from " + std::to_string(peer), a2 = "new 2 from " + std::to_string(peer),
                          a3 = "new 3 from " + std::to_string(peer), k = "known at " + std::to_string(second);
        server->send(message(peer, second + 1, a1));
        server->send(message(kPeer, second + 2, k));
        server->send(message(peer, second + 3, a2));
        ASSERT_TRUE(resolveArrived(peer, 1));
        // The chat's unlock and the three messages wait, in the order they came.
        ASSERT_TRUE(pumpUntil([&] { return waitingTasks() == 4; })) << waitingTasks();
        EXPECT_TRUE(g_seen.empty());

        for (int asked = 1; asked <= row.unanswered; ++asked) {
            SCOPED_TRACE(asked);
            clock.advance(kAnswerWaitMs - 1);
            settle();
            EXPECT_EQ(resolvesNaming(peer), size_t(asked));
            EXPECT_TRUE(g_seen.empty());
            clock.advance(1);
            if (asked == 1) {
                ASSERT_TRUE(resolveArrived(peer, 2));
            }
            if (asked == 1 && row.firstAnswerWhileAskingAgain) {
                server->send(answerTo(held().front()));
                settle();
            }
        }
        ASSERT_TRUE(pumpUntil([&] { return g_seen.size() >= 3; })) << ::testing::PrintToString(g_seen);
        settle();
        EXPECT_EQ(g_seen, (std::vector<std::string>{a1, k, a2}));
        EXPECT_TRUE(log.contains(Log::FLT, "no answer to the resolve request in 20000 msec"));
        EXPECT_EQ(log.contains(Log::FLT, "not resolved, go on with what is known"), !row.titleAtOnce);
        UCC::UI::AChat* chat = chatWith(peer);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->info()->info.profile.title, row.titleAtOnce ? titleOf(peer) : "");

        // The held requests answered late: nothing the user saw changes, and the busy count comes back to what it was.
        const std::vector<cw::Packet> late = held();
        for (size_t n = row.firstAnswerWhileAskingAgain ? 1 : 0; n < late.size(); ++n) server->send(answerTo(late[n]));
        ASSERT_TRUE(pumpUntil([&] { return client->ioCount() == idle; })) << client->ioCount() << " for " << idle;
        settle();
        EXPECT_EQ(g_seen, (std::vector<std::string>{a1, k, a2}));

        // The chat's next event brings what the service knows of it, asked for again when it was left unanswered.
        server->send(message(peer, second + 4, a3));
        ASSERT_TRUE(pumpUntil([&] { return g_seen.size() == 4; })) << ::testing::PrintToString(g_seen);
        EXPECT_EQ(g_seen, (std::vector<std::string>{a1, k, a2, a3}));
        EXPECT_EQ(chat->info()->info.profile.title, titleOf(peer));
        EXPECT_EQ(resolvesNaming(peer), size_t(row.unanswered + 1));

        // No wait is left over to run later.
        clock.advance(2 * kAnswerWaitMs);
        settle();
        EXPECT_EQ(g_seen.size(), 4u);
        EXPECT_EQ(resolvesNaming(peer), size_t(row.unanswered + 1));
    }
    EXPECT_TRUE(client->errors.empty());
    EXPECT_EQ(client->count(UCC::Disconnected), 0u);
}

}  // namespace resolve_wait_test
}  // namespace cvn::testing
