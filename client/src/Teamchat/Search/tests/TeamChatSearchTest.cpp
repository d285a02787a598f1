/*
 * Runs a chat's searches against a fake chat service and checks what the listener hears, which
 * found message is current and which fetches go out. The service stores requests of command 24
 * under a mutex instead of answering them, so a test picks the moment and the order of the
 * answers. A test starts a search, pumps the main loop until the stored request shows up, then
 * sends back messages followed by a completion. The first fixture builds the searches directly on
 * a client, while the second goes through a whole TeamChat to cover paging and changed messages.
 */
#include "Teamchat/Search/TeamChatSearch.h"

#include "Teamchat/TeamChat.h"
#include "TeamchatTesting.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/PumpUntil.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {
namespace teamchat_search_test {

namespace cw = chatwire;
using UCC::UI::AMessage;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
// Content types as the searches take them. The listener's lines end in the same number, so a kAny
// search that found ten reports "finished 10 0".
constexpr int kAny = 0;
constexpr int kFile = 2;

// The number goes into the upper 32 bits, so a higher i gives a later stamp and "m2" sorts after
// "m1": stamp(1) is 0x6000000100000001. The lower word is 1, which keeps a stamp from being 0, the
// value openSearchHistory is given when no particular message is meant.
uint64_t stamp(uint32_t i) { return (uint64_t(0x60000000u + i) << 32) | 1; }

// Hands out plain AChat objects, so the searches can be tested without a TeamChat around them.
class SearchChats final : public UCC::UI::BaseChatsList {
public:
    using BaseChatsList::BaseChatsList;
    UCC::UI::AChat* createChat(UCC::UI::AChatInfo* info) override { return new UCC::UI::AChat(info, owner()); }
};
class SearchPersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    UCC::UI::BaseChatsList* createChatsList() override { return new SearchChats(netClient()); }
};
// Ties the small persona and chat list above into a client. Connection changes and errors are
// ignored, as the tests poll isReady() instead.
class SearchClient final : public UCC::UI::AClient {
public:
    explicit SearchClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new SearchPersona(netClient(), uid); }
    // Callbacks are queued for the main thread and wait there until the test runs its loop. The
    // listener's lines are therefore written on the thread that reads them, and they need no lock.
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

// What the chat's listener hears, one line per notification.
class SearchEvents final : public Team::TeamClientListener {
public:
    void onTeamChatSearchNewMessage(Team::TeamChat*, AMessage* m, int type) override {
        lines.push_back("new " + m->text + " " + std::to_string(type));
    }
    void onTeamChatSearchFinished(Team::TeamChat*, unsigned int count, int type) override {
        lines.push_back("finished " + std::to_string(count) + " " + std::to_string(type));
    }
    void onTeamChatSearchFailed(Team::TeamChat*, unsigned int code, const std::string& text, int type) override {
        lines.push_back("failed " + std::to_string(code) + " " + text + " " + std::to_string(type));
    }
    void onTeamChatSearchHistoryReady(Team::TeamChat*, unsigned int index, unsigned long long id, unsigned int size,
                                      int type) override {
        lines.push_back("ready " + std::to_string(index) + " " + std::to_string(id) + " " + std::to_string(size) + " " +
                        std::to_string(type));
    }
    // The lines heard that start with the word.
    std::vector<std::string> of(const std::string& word) const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            // Searching backwards from position 0 can match at the start alone, so this is a
            // prefix test. The added space keeps a word from matching a longer one that begins
            // with it.
            if (l.rfind(word + " ", 0) == 0) out.push_back(l);
        }
        return out;
    }
    // Kept in the order heard. Comparing the whole vector thus also proves the order and that
    // nothing else was reported.
    std::vector<std::string> lines;
};

// Has to build the same text as onTeamChatSearchHistoryReady above, field by field. The index here
// counts from 0 at the oldest message, unlike the found-message index, which counts from 1 at the
// newest.
std::string readyLine(uint32_t index, uint64_t id, uint32_t size, int type) {
    return "ready " + std::to_string(index) + " " + std::to_string(id) + " " + std::to_string(size) + " " +
           std::to_string(type);
}

// The request id ties the answer to its request, and the Last flag ends it. The tests pass command
// 1 for a success and 2 for a refusal.
cw::Packet answerTo(uint32_t command, uint32_t requestId) {
    return cw::make(command, 0, uint32_t(cw::Response) | uint32_t(cw::Last), requestId);
}

// The service's answer to a resolve: each chat asked for, with both users as its members.
std::vector<cw::Packet> resolvedWithBothMembers(const cw::Packet& request) {
    cw::Packet ok = answerTo(1, request.requestId);
    std::string members;
    // Three words for each member, the user id first and two zeros after it, which makes 48 bytes
    // for the two users.
    for (uint64_t word : {kMe, uint64_t(0), uint64_t(0), kPeer, uint64_t(0), uint64_t(0)}) cw::putU64(members, word);
    cw::Body records;
    for (const auto& e : request.entries()) {
        // A chat id is read as two 8-byte words, so a value under 16 bytes is skipped rather than
        // read past its end.
        if (e.key == 22 && e.value.size() >= 16)
            records.cid(22, cw::getU64(e.value, 0), cw::getU64(e.value, 8)).u64(13, 1).str(50, members).mark();
    }
    ok.body = records.bytes();
    return {ok};
}

// A signed-in client at the fake chat service with the private chat with kPeer resolved and the chat's searches
// on it. The service keeps every history request (searches and the loads around a found message) for the test.
class TeamChatSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    // The order matters: the processor runs before the client is built on its io service, the
    // handler is in place before the client connects, and the chat is resolved before the searches
    // are made for it. A failed assertion ends SetUp early and leaves the later members null.
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        team.start();
        team.wait4Run();
        client = std::make_unique<SearchClient>(team.ioService());
        client->init(kMe, "", false);
        server = std::make_unique<FakeChatServer>(FakeChatServer::Options{});
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command == 24) {
                // The test reads m_history while the handler may be adding to it, so both sides
                // take this lock.
                std::lock_guard<std::mutex> lock(m_lock);
                m_history.push_back(request);
                // No packets means the request stays open. The test answers it later through
                // answer(), using the stored request id.
                return {};
            }
            if (request.command != 26) return {};
            return resolvedWithBothMembers(request);
        });
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
        UCC::UI::AChat* chat = client->mainPersona()->chatsList()->requestChat(UCP::ChatID(kMe, kPeer), false);
        ASSERT_TRUE(pumpUntil([&] { return chat->info()->isResolved(); }));
        searches =
            std::make_unique<Team::TeamChatSearches>(kChat, &events, client->netClient(), UCP::ChatID(kMe, kPeer));
    }
    void TearDown() override {
        // The searches go first, since they were given the listener and the net client. The client
        // is destroyed while the processor still runs, then the processor stops, and the server
        // goes after that.
        searches.reset();
        if (client) client->destroy();
        client.reset();
        team.stop(true);
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
        // Callbacks still queued may hold references to requests or results, so they are run
        // before the counters are read.
        loop.runPending();
        // The counters are shared by the whole process. A request or result that a test leaves
        // behind fails here, in the test that left it, and not in a later one.
        EXPECT_EQ(UCC::UI::ASearchRequest::s_objectsCount.load(), 0);
        EXPECT_EQ(UCC::UI::ASearchResult::s_objectsCount.load(), 0);
    }

    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::pumpUntil(loop, condition, bound);
    }
    // For proving that something does not happen, where there is no condition to wait for. Each
    // round sends a marker through the processor's queue and then runs what has reached the main
    // thread; repeating it covers work that passes back and forth between the two.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            std::promise<void> done;
            boost::asio::post(team.ioService(), [&] { done.set_value(); });
            done.get_future().wait_for(std::chrono::seconds(5));
            loop.runPending();
        }
    }
    // The n-th history request (1-based) of that type: 6 a search, 1 a load around a found message.
    std::optional<cw::Packet> historyRequest(uint8_t type, size_t nth) {
        // Each poll counts again from the start and takes nothing out, so asking twice for the
        // second request of a type gives the same packet. The packet is copied because the vector
        // may grow once the lock is released. The result is empty if the wait runs out.
        std::optional<cw::Packet> found;
        pumpUntil([&] {
            std::lock_guard<std::mutex> lock(m_lock);
            size_t seen = 0;
            for (const cw::Packet& p : m_history) {
                // The type is the first byte of the fixed part, so an empty one is ruled out
                // before it is read. The counter comes last in the condition and so counts
                // matching requests alone.
                if (!p.fixed.empty() && uint8_t(p.fixed[0]) == type && ++seen == nth) found = p;
            }
            return found.has_value();
        });
        return found;
    }
    size_t historyRequests(uint8_t type) {
        // Lets fetches already queued go out before counting. receivedRequests does not run the
        // loop, which makes it the one to use inside a pumpUntil condition.
        settle();
        return receivedRequests(type);
    }
    // What the service has received so far, without waiting.
    size_t receivedRequests(uint8_t type) {
        std::lock_guard<std::mutex> lock(m_lock);
        size_t n = 0;
        for (const cw::Packet& p : m_history) n += !p.fixed.empty() && uint8_t(p.fixed[0]) == type;
        return n;
    }
    // Messages "m<i>" of the chat with those stamps, then the completion with the count.
    void answer(const cw::Packet& request, const std::vector<uint32_t>& stamps, uint32_t count) {
        // Messages go out before the completion, because the completion ends the request. The
        // count is independent of the messages sent: one test sends 601 and announces 1200.
        for (uint32_t i : stamps) {
            // Flagged as history but not as last, so the request stays open for the packets that
            // follow.
            cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History), request.requestId);
            cw::setU64(m, 16, kMe);
            cw::setU64(m, 24, kPeer);
            cw::setU64(m, 48, kPeer);
            cw::setU64(m, 56, stamp(i));
            cw::setU64(m, 64, stamp(i));
            m.body = cw::Body().str(15, "m" + std::to_string(i)).bytes();
            server->send(m);
        }
        cw::Packet ok = answerTo(1, request.requestId);
        // Key 1 carries the announced count and key 11 the stamp of the first message listed. The
        // test for an empty list is needed because front() on an empty vector is undefined.
        ok.body = cw::Body().u32(1, count).u64(11, stamps.empty() ? 0 : stamp(stamps.front())).bytes();
        server->send(ok);
    }
    // The upper end is left out: range(1, 4) gives 1, 2, 3, and equal ends give an empty list.
    static std::vector<uint32_t> range(uint32_t from, uint32_t to) {
        std::vector<uint32_t> out;
        for (uint32_t i = from; i < to; ++i) out.push_back(i);
        return out;
    }
    // A search of that type answered with the messages first..last-1 and that count; waits for its report.
    void found(int type, uint32_t first, uint32_t last, uint32_t asked, uint32_t count) {
        // Counted before the search starts, so that a second search in a test waits for its own
        // request: with one already stored, nth is 2.
        const size_t nth = historyRequests(6) + 1;
        searches->search("m", asked, type, "", false);
        auto request = historyRequest(6, nth);
        // The ASSERT macros return without a value, which is why this helper returns void. They
        // leave the helper, not the calling test.
        ASSERT_TRUE(request);
        answer(*request, range(first, last), count);
        // A "finished" line from an earlier search would end this wait at once, so a test that
        // calls found() again clears events.lines first.
        ASSERT_TRUE(pumpUntil([&] { return !events.of("finished").empty(); }));
    }

    // Only compared, never used as a chat.
    Team::TeamChat* const kChat = reinterpret_cast<Team::TeamChat*>(&m_chatToken);
    // Members are destroyed in reverse order, so the loop and the processor outlive the client,
    // the server and the searches. The listener is likewise declared before the searches, which
    // still report to it while they are being destroyed.
    mainloop::TestMainLoop loop;
    ASIO::Processor team{"TEAM"};
    ManualTimerQueue clock{team.ioService()};
    std::unique_ptr<SearchClient> client;
    std::unique_ptr<FakeChatServer> server;
    SearchEvents events;
    std::unique_ptr<Team::TeamChatSearches> searches;

private:
    // Lends its address to kChat; the value is never read.
    int m_chatToken = 0;
    std::mutex m_lock;
    std::vector<cw::Packet> m_history;
};

TEST_F(TeamChatSearchTest, TenFoundMakeTheNewestCurrentAndALaterFetchOnlyCounts) {
    found(kAny, 1, 11, 10, 10);
    EXPECT_EQ(searches->foundMessagesCount(kAny), 10u);
    EXPECT_EQ(searches->currentFoundMessageIndex(kAny), 1u);
    ASSERT_NE(searches->currentFoundMessage(kAny), nullptr);
    EXPECT_EQ(searches->currentFoundMessage(kAny)->text, "m10");
    EXPECT_EQ(events.of("finished"), std::vector<std::string>{"finished 10 0"});
    EXPECT_EQ(events.of("new").size(), 10u);

    // Messages 20 to 29 are newer than m10, yet the current message stays. The number found grows
    // from 10 to 20, each message is announced, and no second "finished" line comes.
    searches->getSearchRequest(kAny)->loadMore(10);
    auto more = historyRequest(6, 2);
    ASSERT_TRUE(more);
    answer(*more, range(20, 30), 10);
    ASSERT_TRUE(pumpUntil([&] { return events.of("new").size() == 20; }));
    settle();
    EXPECT_EQ(searches->foundMessagesCount(kAny), 20u);
    EXPECT_EQ(events.of("finished").size(), 1u);
    EXPECT_EQ(searches->currentFoundMessage(kAny)->text, "m10");
}

TEST_F(TeamChatSearchTest, SteppingOlderFetchesMorePastHalfAndNewerStopsAtTheNewest) {
    found(kAny, 1, 21, 20, 20);
    // The newest message is current after a search, so a step to a newer one returns null, leaves
    // the index at 1 and tells the listener nothing.
    EXPECT_EQ(searches->nextFoundMessage(kAny), nullptr);
    EXPECT_EQ(searches->currentFoundMessageIndex(kAny), 1u);
    EXPECT_EQ(events.of("finished").size(), 1u);

    // The index counts back from m20, so index 2 is m19 and index 10 is m11.
    for (uint32_t index = 2; index <= 10; ++index) {
        AMessage* m = searches->previousFoundMessage(kAny);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->text, "m" + std::to_string(21 - index));
    }
    EXPECT_EQ(searches->currentFoundMessageIndex(kAny), 10u);
    // Index 10 is exactly half of the 20 found and fetches nothing. The next step reaches 11,
    // passes half and sends the second search request.
    EXPECT_EQ(historyRequests(6), 1u);
    ASSERT_NE(searches->previousFoundMessage(kAny), nullptr);
    auto more = historyRequest(6, 2);
    ASSERT_TRUE(more);
    // Key 21 of a history request is the number of messages asked for.
    EXPECT_EQ(more->find(21)->asU32(), 20u);
    // Each step tells the listener and opens the history of the message it reached.
    EXPECT_EQ(events.of("finished").size(), 11u);
    // Ten older steps have moved by now, and each opens two loads, one for either side of the
    // message reached.
    EXPECT_GE(historyRequests(1), 2u * 10);

    // One step back from index 11 returns to index 10, which is m11 again.
    ASSERT_NE(searches->nextFoundMessage(kAny), nullptr);
    EXPECT_EQ(searches->currentFoundMessageIndex(kAny), 10u);
    EXPECT_EQ(searches->currentFoundMessage(kAny)->text, "m11");
}

TEST_F(TeamChatSearchTest, AFetchPastHalfNeverAsksForMoreThanAThousand) {
    // Sends m1 to m601 but announces 1200. The found count follows the announced number, not the
    // messages in hand.
    found(kAny, 1, 602, 1200, 1200);
    ASSERT_EQ(searches->foundMessagesCount(kAny), 1200u);
    // The second oldest of the 601 in hand; one step older passes half of the 1200 announced.
    searches->openSearchHistory(kAny, stamp(2));
    // Counted from the newest, m2 is at 601 - 2 + 1 = 600. That is exactly half of 1200, so it
    // takes one more step to start the fetch.
    EXPECT_EQ(searches->currentFoundMessageIndex(kAny), 600u);
    ASSERT_NE(searches->previousFoundMessage(kAny), nullptr);
    auto more = historyRequest(6, 2);
    ASSERT_TRUE(more);
    // The search itself asked for 1200, so this shows the limit at work on the follow-up fetch.
    EXPECT_EQ(more->find(21)->asU32(), 1000u);
}

// An opened found message is counted as the steps and the page count ("2 of 3"): from the newest, at 1. Neither end
// wraps, and only the older end, past half of those found, fetches more.
TEST_F(TeamChatSearchTest, OpeningAndSteppingCountFromTheNewestAndStopAtBothEnds) {
    struct Row {
        const char* name;
        uint32_t opened;
        uint32_t openedIndex;
        bool older;
        const char* reached;  // null: nothing moved
        uint32_t index;
        bool fetchesMore;
    };
    // With three messages, number and index add up to 4: m1 has index 3 and m3 has index 1. Half
    // of three is 1.5, so an older step that moves lands past it, at 2 or 3.
    const Row rows[] = {
        {"oldest, newer", 1, 3, false, "m2", 2, false},    {"oldest, older", 1, 3, true, nullptr, 3, false},
        {"middle, newer", 2, 2, false, "m3", 1, false},    {"middle, older", 2, 2, true, "m1", 3, true},
        {"newest, newer", 3, 1, false, nullptr, 1, false}, {"newest, older", 3, 1, true, "m2", 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events.lines.clear();
        found(kAny, 1, 4, 3, 3);
        // Taken after found(), because the fixture keeps the search requests of the earlier rows
        // as well.
        const size_t searchesBefore = historyRequests(6);
        searches->openSearchHistory(kAny, stamp(row.opened));
        ASSERT_NE(searches->currentFoundMessage(kAny), nullptr);
        EXPECT_EQ(searches->currentFoundMessage(kAny)->text, "m" + std::to_string(row.opened));
        EXPECT_EQ(searches->currentFoundMessageIndex(kAny), row.openedIndex);
        AMessage* m = row.older ? searches->previousFoundMessage(kAny) : searches->nextFoundMessage(kAny);
        if (row.reached) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->text, row.reached);
        } else {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(searches->currentFoundMessage(kAny)->text, "m" + std::to_string(row.opened));
        }
        EXPECT_EQ(searches->currentFoundMessageIndex(kAny), row.index);
        if (row.fetchesMore) {
            // The fetch reaches the service over its connection, after the client's thread has sent it.
            EXPECT_TRUE(pumpUntil([&] { return receivedRequests(6) > searchesBefore; })) << "no fetch";
        } else {
            EXPECT_EQ(historyRequests(6), searchesBefore);
        }
    }
}

TEST_F(TeamChatSearchTest, AnExhaustedSearchFetchesNoMore) {
    // Ten are asked for and four announced, so the search knows it has them all. Steps to index 3
    // and 4 are past half and still send no request.
    found(kAny, 1, 5, 10, 4);
    for (int i = 0; i < 3; ++i) ASSERT_NE(searches->previousFoundMessage(kAny), nullptr);
    // At the oldest message a further step returns null and the index stays at 4.
    EXPECT_EQ(searches->previousFoundMessage(kAny), nullptr);
    EXPECT_EQ(searches->currentFoundMessageIndex(kAny), 4u);
    EXPECT_EQ(historyRequests(6), 1u);
}

TEST_F(TeamChatSearchTest, TheHistoryIsReadyOnTheSecondCompletedFetch) {
    found(kFile, 1, 6, 5, 5);
    searches->openSearchHistory(kFile, stamp(3));
    EXPECT_EQ(searches->currentFoundMessageIndex(kFile), 3u);
    EXPECT_EQ(searches->activeSearchType, kFile);
    auto earlier = historyRequest(1, 1);
    auto later = historyRequest(1, 2);
    ASSERT_TRUE(earlier && later);
    EXPECT_EQ(earlier->find(21)->asU32(), 100u);
    EXPECT_EQ(later->find(21)->asU32(), 100u);
    // The two loads may reach the service in either order. The one without key 41 asks for the
    // messages before the found one, so the packets are told apart by content and not by arrival.
    const bool earlierFirst = !earlier->find(41).has_value();
    const cw::Packet& older = earlierFirst ? *earlier : *later;
    const cw::Packet& newer = earlierFirst ? *later : *earlier;

    answer(older, {1, 2}, 2);
    ASSERT_TRUE(pumpUntil([&] {
        auto* r = searches->getSearchRequest(kFile)->getResultFor(stamp(3));
        return r && r->earlierState().requested == 0;
    }));
    // With the earlier side complete and the later one still open, nothing may be reported yet.
    EXPECT_TRUE(events.of("ready").empty());
    answer(newer, {4}, 1);
    ASSERT_TRUE(pumpUntil([&] { return !events.of("ready").empty(); }));
    // Its stamps place the found message third of four.
    EXPECT_EQ(events.of("ready"), std::vector<std::string>{readyLine(2, stamp(3), 4, kFile)});
    // Asked again once loaded, it answers at once.
    searches->openSearchHistory(kFile, 0);
    EXPECT_EQ(events.of("ready").size(), 2u);
    // The second "ready" line came from messages already held, so the number of loads stays at
    // two.
    EXPECT_EQ(historyRequests(1), 2u);
}

TEST_F(TeamChatSearchTest, ClosingAndStartingOverTellTheListenerOnlyForAnEmptyText) {
    found(kAny, 1, 3, 2, 2);
    // An id of 0 opens the history around the current found message.
    searches->openSearchHistory(kAny, 0);
    EXPECT_EQ(searches->activeSearchType, kAny);

    // A new text replaces the search while its history is open. The active type falls back to -1
    // and the found count to 0, but no "ready" line is sent because another search takes its
    // place.
    searches->search("again", 5, kAny, "", false);
    EXPECT_TRUE(events.of("ready").empty());
    EXPECT_EQ(searches->activeSearchType, -1);
    EXPECT_EQ(searches->foundMessagesCount(kAny), 0u);

    events.lines.clear();
    searches->search("", 5, kAny, "", false);
    // An empty text that is not forced ends the search: the listener gets a "ready" line of zeros,
    // then a "finished" with 0, and no request object remains.
    EXPECT_EQ(events.lines, (std::vector<std::string>{readyLine(0, 0, 0, kAny), "finished 0 0"}));
    EXPECT_EQ(searches->getSearchRequest(kAny), nullptr);

    // A forced empty text still searches.
    events.lines.clear();
    searches->search("", 5, kFile, "", true);
    // The third search request of this test, after found() and "again"; the unforced empty text
    // sent none.
    auto forced = historyRequest(6, 3);
    ASSERT_TRUE(forced);
    EXPECT_NE(searches->getSearchRequest(kFile), nullptr);
    // -1 names no single type. The kFile search is closed by it, and kAny, which is already gone,
    // adds no line.
    searches->searchClose(-1);
    EXPECT_EQ(events.lines, std::vector<std::string>{readyLine(0, 0, 0, kFile)});
}

TEST_F(TeamChatSearchTest, AnswersAfterTheSearchOrItsChatWentReachNobody) {
    searches->search("late", 5, kAny, "", false);
    auto late = historyRequest(6, 1);
    ASSERT_TRUE(late);
    searches->searchClose(kAny);
    // Closing writes a line of its own, which must not be mistaken for one caused by the late
    // answer.
    events.lines.clear();
    answer(*late, {1, 2}, 2);
    settle();
    EXPECT_TRUE(events.lines.empty());

    // A result's fetch that completes after its chat's searches are gone.
    found(kAny, 1, 3, 2, 2);
    searches->openSearchHistory(kAny, 0);
    auto earlier = historyRequest(1, 1);
    auto later = historyRequest(1, 2);
    ASSERT_TRUE(earlier && later);
    // The chat's searches going tell of each open content type once.
    events.lines.clear();
    searches.reset();
    EXPECT_EQ(events.lines, std::vector<std::string>{readyLine(0, 0, 0, kAny)});
    events.lines.clear();
    // Both loads are answered after their owner is gone. The listener still exists, so a line
    // written by mistake would be caught.
    answer(*earlier, {0}, 1);
    answer(*later, {}, 0);
    settle();
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(TeamChatSearchTest, FailuresOfTheHistoryAndOfTheSearchAreReported) {
    found(kAny, 1, 3, 2, 2);
    searches->openSearchHistory(kAny, 0);
    auto earlier = historyRequest(1, 1);
    ASSERT_TRUE(earlier);
    cw::Packet refused = answerTo(2, earlier->requestId);
    // A refusal carries its code under key 1 and its text under key 2.
    refused.body = cw::Body().u32(1, 404).str(2, "gone").bytes();
    server->send(refused);
    ASSERT_TRUE(pumpUntil([&] { return !events.of("failed").empty(); }));
    // A service error carries bit 23.
    EXPECT_EQ(events.of("failed"), std::vector<std::string>{"failed " + std::to_string(404 | 0x800000) + " gone 0"});
    // A failed load around a found message does not touch the search: both messages are still
    // there.
    EXPECT_EQ(searches->foundMessagesCount(kAny), 2u);

    events.lines.clear();
    searches->search("m", 5, kAny, "", false);
    auto request = historyRequest(6, 2);
    ASSERT_TRUE(request);
    cw::Packet error = answerTo(2, request->requestId);
    error.body = cw::Body().u32(1, 503).str(2, "busy").bytes();
    server->send(error);
    ASSERT_TRUE(pumpUntil([&] { return !events.of("failed").empty(); }));
    // Compares all the lines heard, so it also proves that a failed search sends no "finished"
    // line.
    EXPECT_EQ(events.lines, std::vector<std::string>{"failed " + std::to_string(503 | 0x800000) + " busy 0"});
}

// A private chat of the team client whose searches the fake service answers.
class TeamChatSearchPagingTest : public teamchat_testing::TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        // Installed before privateChat() is called, so that the requests that call sends already
        // meet this handler.
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command == 24) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_history.push_back(request);
                return {};
            }
            if (request.command != 26) return {};
            return resolvedWithBothMembers(request);
        });
        client->add(&events);
        chat = privateChat();
        ASSERT_NE(chat, nullptr);
    }
    void TearDown() override {
        // The listener belongs to this class and is destroyed before the base fixture's members,
        // so it leaves the client first. The client may be null if SetUp stopped early.
        if (client) client->remove(&events);
        TeamClientFixture::TearDown();
    }
    std::optional<cw::Packet> nextRequest(uint8_t type) {
        // Unlike historyRequest above, this takes requests: m_taken moves past the one returned,
        // so two calls for type 1 give two different loads. Requests of other types passed on the
        // way are not offered again, so ask in the order they arrive.
        std::optional<cw::Packet> found;
        // The wait may ask once more after it holds: a request taken stays the one given.
        pumpUntil([&] {
            if (found) return true;
            std::lock_guard<std::mutex> lock(m_lock);
            for (size_t i = m_taken; i < m_history.size(); ++i) {
                if (!m_history[i].fixed.empty() && uint8_t(m_history[i].fixed[0]) == type) {
                    found = m_history[i];
                    m_taken = i + 1;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    void answer(const cw::Packet& request, const std::vector<uint32_t>& stamps, uint32_t count) {
        for (uint32_t i : stamps) {
            cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History), request.requestId);
            cw::setU64(m, 16, kMe);
            cw::setU64(m, 24, kPeer);
            cw::setU64(m, 48, kPeer);
            cw::setU64(m, 56, stamp(i));
            cw::setU64(m, 64, stamp(i));
            m.body = cw::Body().str(15, "m" + std::to_string(i)).bytes();
            server->send(m);
        }
        cw::Packet ok = answerTo(1, request.requestId);
        ok.body = cw::Body().u32(1, count).u64(11, stamps.empty() ? 0 : stamp(stamps.front())).bytes();
        server->send(ok);
    }

    SearchEvents events;
    Team::TeamChat* chat = nullptr;

private:
    std::mutex m_lock;
    std::vector<cw::Packet> m_history;
    size_t m_taken = 0;
};

TEST_F(TeamChatSearchPagingTest, AnOpenFoundHistoryIsWhatPagingShowsUntilItsSearchCloses) {
    chat->search("", 3, kFile, "", true);
    auto found = nextRequest(6);
    ASSERT_TRUE(found);
    answer(*found, {1, 2, 3}, 3);
    ASSERT_TRUE(pumpUntil([&] { return chat->currentFoundMessage(kFile) != nullptr; }));
    // A message only the search holds is still found by id.
    ASSERT_NE(chat->findMessageEx(stamp(2)), nullptr);
    EXPECT_EQ(chat->findMessageEx(stamp(2))->text, "m2");

    chat->openSearchHistory(kFile, 0);
    EXPECT_EQ(chat->searches().activeSearchType, kFile);
    // Until the result's answers come, it has nothing to page to.
    EXPECT_TRUE(chat->hasPendingBeforeRequest());
    EXPECT_TRUE(chat->hasPendingAfterRequest());
    auto first = nextRequest(1);
    auto second = nextRequest(1);
    ASSERT_TRUE(first && second);
    // As in the test of the second completed fetch, a missing key 41 marks the load of earlier
    // messages.
    const bool firstIsOlder = !first->find(41).has_value();
    answer(firstIsOlder ? *first : *second, {1, 2}, 2);
    answer(firstIsOlder ? *second : *first, {4}, 1);
    ASSERT_TRUE(pumpUntil([&] { return !events.of("ready").empty(); }));
    EXPECT_EQ(events.of("ready"), std::vector<std::string>{readyLine(2, stamp(3), 4, kFile)});
    ASSERT_NE(chat->firstMessage(), nullptr);
    EXPECT_EQ(chat->firstMessage()->text, "m1");
    EXPECT_EQ(chat->lastMessage()->text, "m4");
    // The answers announced 2 and 1 messages, fewer than each load asked for, so neither side
    // expects more.
    EXPECT_FALSE(chat->mayHaveRecordsBefore());
    EXPECT_FALSE(chat->mayHaveRecordsAfter());
    EXPECT_FALSE(chat->hasPendingBeforeRequest());

    // The chat's message loses its text and meta: the search's copy follows and is marked.
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    RefObj::Ptr<Team::TeamChatMessage> gone(new Team::TeamChatMessage(info));
    gone->ts = stamp(3);
    // Calls the model's event directly with an empty message that bears the stamp of m3, the
    // current found message.
    chat->onMessageChanged(gone.get(), 0);
    auto* copy = dynamic_cast<Team::TeamChatMessage*>(chat->currentFoundMessage(kFile));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->deleted);
    EXPECT_TRUE(copy->text.empty());

    chat->searchClose(kFile);
    EXPECT_EQ(chat->searches().activeSearchType, -1);
    // With the search closed, paging is back on the chat's own history.
    EXPECT_EQ(chat->firstMessage(), chat->messages().history().first);
    EXPECT_FALSE(chat->mayHaveRecordsAfter());
    // m2 was held by the search alone and goes away with it.
    EXPECT_EQ(chat->findMessageEx(stamp(2)), nullptr);
}

}  // namespace teamchat_search_test
}  // namespace cvn::testing
