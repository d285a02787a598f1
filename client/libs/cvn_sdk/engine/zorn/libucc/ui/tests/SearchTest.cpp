/*
 * Drives an ASearchRequest, and the ASearchResult objects it hands out, against a fake chat
 * server, checking the requests that leave and the callbacks that come back. The server's handler
 * only stores history requests; a test fetches one with historyRequest, replies through answer or
 * a hand-built packet, then pumps the loop until RecordingSearch has logged the expected events.
 * Handler and test share the stored packets, so both take the mutex. A search has to be closed and
 * released before the base fixture is torn down, because TearDown ends by counting the objects
 * still alive.
 */
#include "cvn_libucc_ui/UCC/UI/ASearchRequest.h"

#include "ChatModelTesting.h"
#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/ASearchResult.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_testing/FakeChatServer.h"

#include <mutex>
#include <string>
#include <vector>

namespace cvn::testing {
namespace search_test {

namespace cw = chatwire;
using UCC::UI::AMessage;
using UCC::UI::ASearchRequest;
using UCC::UI::ASearchResult;

using chat_model::kMe;
using chat_model::kPeer;

// The index goes into the high 32 bits and the low half is 1, so a larger index is a later stamp:
// stamp(100) is 0x6000006400000001.
uint64_t stamp(uint32_t i) { return (uint64_t(0x60000000u + i) << 32) | 1; }

// Records what it hears as "new <text>", "finished <count>", "failed <code> <text>".
class RecordingSearch final : public ASearchRequest {
public:
    using ASearchRequest::ASearchRequest;
    // Logs a copy of the text, not the pointer, so the log can be compared whatever becomes of the
    // message.
    void onNewMessage(AMessage* m) override { events.push_back("new " + m->text); }
    void onSearchFinished(uint32_t count) override { events.push_back("finished " + std::to_string(count)); }
    void onSearchFailed(uint32_t code, const std::string& text) override {
        events.push_back("failed " + std::to_string(code) + " " + text);
    }
    // Grows over the object's whole life: a second page's events follow the first's, so tests look
    // at back() or at the exact size.
    std::vector<std::string> events;
};

// The closing packet of a reply. It repeats the request id, which ties it to its request, and Last
// marks that nothing more follows.
cw::Packet answerTo(uint32_t command, uint32_t requestId) {
    return cw::make(command, 0, uint32_t(cw::Response) | uint32_t(cw::Last), requestId);
}

// A signed-in client with the private chat with kPeer resolved; the service keeps each history request (command
// 24) for the test to answer.
class SearchTest : public chat_model::ChatModelFixture {
protected:
    void SetUp() override {
        signIn<UCC::UI::AChat>([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            // Returning no packets leaves the request open; the test decides when, and with what,
            // it is answered.
            if (request.command == 24) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_history.push_back(request);
                return {};
            }
            if (request.command != 26) return {};
            return chat_model::resolveAnswer(request);
        });
        // A fatal assertion inside signIn leaves only that helper, so SetUp has to check for it
        // before it uses the connection.
        if (HasFatalFailure()) return;
        chat = resolvePrivateChat();
        ASSERT_NE(chat, nullptr);
    }
    // The order matters: close and drop the search, tear down the base, then run the loop once
    // more so that work still queued can let go of its references. Only then must both counts be
    // zero.
    void TearDown() override {
        if (search) search->close();
        search = nullptr;
        ChatModelFixture::TearDown();
        loop.runPending();
        EXPECT_EQ(ASearchRequest::s_objectsCount.load(), 0);
        EXPECT_EQ(ASearchResult::s_objectsCount.load(), 0);
    }
    // Replaces the fixture's previous search, so a reference from an earlier call must not be used
    // after the next one.
    RecordingSearch& makeSearch() {
        search = RefObj::Ptr<RecordingSearch>(new RecordingSearch(client->netClient(), UCP::ChatID(kMe, kPeer), 0));
        return *search;
    }
    // The n-th history request (1-based) of that type, waited for.
    std::optional<cw::Packet> historyRequest(uint8_t type, size_t nth) {
        // Each poll scans the list afresh, so seen restarts at 0. The type is the first byte of
        // the fixed part: asking for the 2nd of type 6 skips type 1 requests in between. The
        // result is a copy, and empty if the wait runs out.
        std::optional<cw::Packet> found;
        pumpUntil([&] {
            std::lock_guard<std::mutex> lock(m_lock);
            size_t seen = 0;
            for (const cw::Packet& p : m_history)
                if (!p.fixed.empty() && uint8_t(p.fixed[0]) == type && ++seen == nth) found = p;
            return found.has_value();
        });
        return found;
    }
    // Settles first so that a request still on its way is counted too; this is what lets a test
    // claim that nothing extra was sent.
    size_t historyRequests(uint8_t type) {
        settle();
        std::lock_guard<std::mutex> lock(m_lock);
        size_t n = 0;
        for (const cw::Packet& p : m_history) n += !p.fixed.empty() && uint8_t(p.fixed[0]) == type;
        return n;
    }
    // Messages of the private chat with those stamps and texts "m<i>", then the Ok with the count and anchor.
    void answer(const cw::Packet& request, const std::vector<uint32_t>& stamps, uint32_t count, uint64_t anchor,
                const std::string& prefix = "m") {
        // The messages carry History but not Last, so the exchange stays open until the Ok below,
        // which has the same request id.
        for (uint32_t i : stamps) {
            cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History), request.requestId);
            cw::setU64(m, 16, kMe);
            cw::setU64(m, 24, kPeer);
            cw::setU64(m, 48, kPeer);
            cw::setU64(m, 56, stamp(i));
            cw::setU64(m, 64, stamp(i));
            m.body = cw::Body().str(15, prefix + std::to_string(i)).bytes();
            server->send(m);
        }
        // Count and anchor are given apart from the stamps: the count comes out in "finished
        // <count>", the anchor is where the next page starts.
        cw::Packet ok = answerTo(1, request.requestId);
        ok.body = cw::Body().u32(1, count).u64(11, anchor).bytes();
        server->send(ok);
    }
    static std::string text(const cw::Packet& p, uint32_t key) {
        auto e = p.find(key);
        return e ? e->value : "<none>";
    }
    // The cap of 1000 ends the walk even if the list were linked into a ring.
    static std::vector<std::string> texts(const UCC::UI::MessagesHistory& h) {
        std::vector<std::string> out;
        for (AMessage* m = h.first; m && out.size() < 1000; m = m->next) out.push_back(m->text);
        return out;
    }

    UCC::UI::AChat* chat = nullptr;
    RefObj::Ptr<RecordingSearch> search;

private:
    std::mutex m_lock;
    std::vector<cw::Packet> m_history;
};

TEST_F(SearchTest, CriteriaReachTheServiceWithTheContentTypeAsText) {
    struct Case {
        uint32_t type;
        const char* sent;
    };
    const Case cases[] = {{0, ""}, {1, "message"}, {2, "file"}, {3, "url"}, {7, ""}};
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        makeSearch().search("hello", c.type, 20, "pdf");
        auto request = historyRequest(6, ++n);
        ASSERT_TRUE(request);
        EXPECT_EQ(text(*request, 15), "hello");
        EXPECT_EQ(text(*request, 59), "pdf");
        EXPECT_EQ(text(*request, 16), c.sent);
        ASSERT_TRUE(request->find(21));
        EXPECT_EQ(request->find(21)->asU32(), 20u);
        // A new search starts at the newest end.
        EXPECT_FALSE(request->find(19));
        // An empty page still reports its end. Waiting for that event means each search is over
        // before it is closed and the next one made.
        answer(*request, {}, 0, 0);
        ASSERT_TRUE(pumpUntil([&] { return !search->events.empty(); }));
        search->close();
    }
}

// 50 asked and 50 received leaves the search open; 49 received of 50 asked marks the end.
TEST_F(SearchTest, PagesFollowTheAnchorAndAShortPageEndsTheSearch) {
    RecordingSearch& s = makeSearch();
    s.search("m", ASearchRequest::Any, 50, "");
    auto first = historyRequest(6, 1);
    ASSERT_TRUE(first);
    std::vector<uint32_t> page;
    for (uint32_t i = 100; i < 150; ++i) page.push_back(i);
    answer(*first, page, 50, stamp(100));
    ASSERT_TRUE(pumpUntil([&] { return !s.events.empty() && s.events.back() == "finished 50"; }));
    EXPECT_FALSE(s.isEndReached());
    EXPECT_EQ(s.anchor(), stamp(100));
    // 50 "new" events and one "finished".
    EXPECT_EQ(s.events.size(), 51u);

    s.loadMore(50);
    auto second = historyRequest(6, 2);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->find(19));
    EXPECT_EQ(second->find(19)->asU64(), stamp(100));
    page.clear();
    for (uint32_t i = 51; i < 100; ++i) page.push_back(i);
    answer(*second, page, 49, stamp(51));
    ASSERT_TRUE(pumpUntil([&] { return s.events.back() == "finished 49"; }));
    EXPECT_TRUE(s.isEndReached());
    EXPECT_EQ(s.pendingCount(), 0u);
    // Kept in time order whatever page they came with.
    const auto found = texts(s.found());
    // 50 + 49 messages. The older page came second, yet its m51 stands first.
    ASSERT_EQ(found.size(), 99u);
    EXPECT_EQ(found.front(), "m51");
    EXPECT_EQ(found.back(), "m149");
}

// Only one request may be in flight. The second search just replaces the criteria; its request
// leaves when the old answer arrives, whose messages are thrown away.
TEST_F(SearchTest, ANewSearchWhileOneIsInFlightDropsTheOldAnswerThenSendsOnce) {
    RecordingSearch& s = makeSearch();
    s.search("old", ASearchRequest::Any, 10, "");
    auto old = historyRequest(6, 1);
    ASSERT_TRUE(old);
    s.search("new", ASearchRequest::Any, 10, "");
    s.loadMore(5);  // still in flight: ignored
    EXPECT_EQ(historyRequests(6), 1u);
    // The "old" prefix would show up in the events if one of these messages got through.
    answer(*old, {1, 2}, 2, stamp(1), "old");
    auto fresh = historyRequest(6, 2);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(text(*fresh, 15), "new");
    EXPECT_EQ(fresh->find(21)->asU32(), 10u);
    // The new request leaves only after the old answer was handled, so an empty log here proves
    // the drop.
    EXPECT_TRUE(s.events.empty());
    answer(*fresh, {3}, 1, stamp(3), "new");
    ASSERT_TRUE(pumpUntil([&] { return !s.events.empty() && s.events.back() == "finished 1"; }));
    EXPECT_EQ(s.events, (std::vector<std::string>{"new new3", "finished 1"}));
    EXPECT_EQ(historyRequests(6), 2u);
}

// A search for 0 items must not occupy the in-flight slot either: the next search goes out at
// once, as request number 1.
TEST_F(SearchTest, ZeroItemsSendNothingAndAFailureIsReported) {
    RecordingSearch& s = makeSearch();
    s.search("none", ASearchRequest::Any, 0, "");
    s.search("some", ASearchRequest::Any, 5, "");
    auto request = historyRequest(6, 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(text(*request, 15), "some");
    cw::Packet error = answerTo(2, request->requestId);
    // With bit 23 set, 503 reaches onSearchFailed as 503 + 8388608 = 8389111.
    error.body = cw::Body().u32(1, 503).str(2, "busy").bytes();
    server->send(error);
    ASSERT_TRUE(pumpUntil([&] { return !s.events.empty(); }));
    // A service error carries bit 23.
    EXPECT_EQ(s.events, std::vector<std::string>{"failed " + std::to_string(503 | 0x800000) + " busy"});
    EXPECT_EQ(s.pendingCount(), 0u);
    // It may be asked again.
    s.loadMore(5);
    // A failure frees the slot and does not count as the end of the results.
    EXPECT_TRUE(historyRequest(6, 2));
    EXPECT_EQ(historyRequests(6), 2u);
}

TEST_F(SearchTest, ARequestLostWithTheConnectionIsAskedAgainWhenReady) {
    RecordingSearch& s = makeSearch();
    s.search("lost", ASearchRequest::File, 7, "");
    ASSERT_TRUE(historyRequest(6, 1));
    server->drop();
    // Without this wait the loop below could find the client still ready and never advance the
    // clock.
    ASSERT_TRUE(pumpUntil([&] { return !client->isReady(); }));
    // The reconnection waits on the manual clock.
    for (int i = 0; i < 100 && !client->isReady(); ++i) {
        clock.advance(1000);
        settle(2);
    }
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    auto again = historyRequest(6, 2);
    ASSERT_TRUE(again);
    EXPECT_EQ(text(*again, 15), "lost");
    EXPECT_EQ(text(*again, 16), "file");
    EXPECT_EQ(again->find(21)->asU32(), 7u);
    answer(*again, {1}, 1, stamp(1));
    ASSERT_TRUE(pumpUntil([&] { return !s.events.empty() && s.events.back() == "finished 1"; }));
    // The loss itself is not reported: no "failed" event precedes the message.
    EXPECT_EQ(s.events, (std::vector<std::string>{"new m1", "finished 1"}));
}

// The pages overlap at stamp 5. The first page's "a5" must survive, and "b5" is neither stored nor
// announced.
TEST_F(SearchTest, ARepeatedStampKeepsTheFirstMessage) {
    RecordingSearch& s = makeSearch();
    s.search("m", ASearchRequest::Any, 2, "");
    auto first = historyRequest(6, 1);
    ASSERT_TRUE(first);
    answer(*first, {5, 6}, 2, stamp(5), "a");
    ASSERT_TRUE(pumpUntil([&] { return !s.events.empty() && s.events.back() == "finished 2"; }));
    AMessage* kept = s.found().findMessage(stamp(5));
    ASSERT_NE(kept, nullptr);
    s.loadMore(2);
    auto second = historyRequest(6, 2);
    ASSERT_TRUE(second);
    answer(*second, {4, 5}, 2, stamp(4), "b");
    // The size is needed because back() already reads "finished 2" from the first page. Three
    // events plus "new b4" and "finished 2" make 5; the count stays the service's 2 although one
    // message was dropped.
    ASSERT_TRUE(pumpUntil([&] { return s.events.size() == 5 && s.events.back() == "finished 2"; }));
    EXPECT_EQ(s.found().findMessage(stamp(5)), kept);
    EXPECT_EQ(texts(s.found()), (std::vector<std::string>{"b4", "a5", "a6"}));
}

TEST_F(SearchTest, AResultLoadsAroundItsMessageOneRequestPerDirection) {
    RecordingSearch& s = makeSearch();
    s.search("m", ASearchRequest::Any, 1, "");
    auto request = historyRequest(6, 1);
    ASSERT_TRUE(request);
    answer(*request, {10}, 1, stamp(10));
    ASSERT_TRUE(pumpUntil([&] { return !s.events.empty() && s.events.back() == "finished 1"; }));
    // Asking for a stamp that was not found creates nothing, while asking twice for a found one
    // gives the same object.
    ASSERT_EQ(s.getResultFor(stamp(9)), nullptr);
    ASSERT_EQ(ASearchResult::s_objectsCount.load(), 0);
    ASearchResult* result = s.getResultFor(stamp(10));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(s.getResultFor(stamp(10)), result);
    EXPECT_EQ(ASearchResult::s_objectsCount.load(), 1);
    EXPECT_EQ(texts(result->messages()), std::vector<std::string>{"m10"});

    // Loads the chat itself asked for, if any, come before.
    const size_t before = historyRequests(1);
    // Each direction has a slot of its own: the repeated call is ignored, while the load in the
    // other direction goes out at once.
    result->loadMorePrev(3);
    result->loadMorePrev(3);  // outstanding: ignored
    result->loadMoreNext(3);
    auto earlier = historyRequest(1, before + 1);
    auto later = historyRequest(1, before + 2);
    ASSERT_TRUE(earlier && later);
    EXPECT_EQ(historyRequests(1), before + 2);
    struct Expect {
        const cw::Packet* packet;
        bool forward;
    };
    for (const Expect& e : {Expect{&*earlier, false}, Expect{&*later, true}}) {
        SCOPED_TRACE(e.forward);
        ASSERT_TRUE(e.packet->find(19));
        EXPECT_EQ(e.packet->find(19)->asU64(), stamp(10));
        EXPECT_EQ(e.packet->find(21)->asU32(), 3u);
        // Both directions start from stamp(10) and ask for 3; only the presence of key 41 tells
        // them apart.
        EXPECT_EQ(e.packet->find(41).has_value(), e.forward);
    }
    // Three of three asked keeps more set for the earlier side; one of three ends the later side.
    answer(*earlier, {7, 8, 9}, 3, stamp(7));
    answer(*later, {11}, 1, stamp(11));
    ASSERT_TRUE(
        pumpUntil([&] { return result->earlierState().requested == 0 && result->laterState().requested == 0; }));
    EXPECT_EQ(texts(result->messages()), (std::vector<std::string>{"m7", "m8", "m9", "m10", "m11"}));
    EXPECT_TRUE(result->earlierState().more);
    EXPECT_EQ(result->earlierState().anchor, stamp(7));
    EXPECT_FALSE(result->laterState().more);
    // The result's messages are its own copies.
    EXPECT_NE(result->found(), s.found().findMessage(stamp(10)));
}

}  // namespace search_test
}  // namespace cvn::testing
