/*
 * Checks the map that holds request trackers by cookie and passes statuses and messages on to
 * them. The tests hand over new trackers whose functions note what they hear, feed the map through
 * onStatus, onMessage or onClientDisconnected, and then compare the notes and the number of
 * trackers left. A tracker leaves on a final status, on replacement by another of the same cookie,
 * or on disconnection.
 */
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using UCC::ProgressStatus;
using UCC::UI::F1RequestTracker;
using UCC::UI::F2RequestTracker;
using UCC::UI::RequestTrackersMap;

ProgressStatus status(uint32_t state) {
    ProgressStatus s;
    s.status = state;
    return s;
}

TEST(RequestTrackersMapTest, TrackerStaysUntilFinalStatus) {
    struct Case {
        const char* name;
        std::vector<uint32_t> states;
        std::vector<uint32_t> heard;
        size_t left;
    };
    // States 1 and 2 leave the tracker in place, while 3 and 4 are final and remove it. In the
    // third case the second 3 finds no tracker for cookie 7, so it is heard once.
    const Case cases[] = {
        {"partial then done", {1, 2, 3}, {1, 2, 3}, 0},
        {"failed", {4}, {4}, 0},
        {"after done not found", {3, 3}, {3}, 0},
        {"partial only", {2, 2}, {2, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestTrackersMap map;
        std::vector<uint32_t> heard;
        map.putRequestTracker(new F1RequestTracker(7, [&](const ProgressStatus& s) { heard.push_back(s.status); }));
        // The status is passed on before the tracker goes, so the final state is itself among
        // those heard.
        for (uint32_t state : c.states) map.onStatus(7, status(state));
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(map.size(), c.left);
    }
}

TEST(RequestTrackersMapTest, SecondTrackerOfCookieReplacesFirstUncalled) {
    // The object count is static and shared by all trackers, so the test compares it with its
    // value at the start instead of with zero.
    const int before = UCC::UI::RequestTracker::s_objectsCount;
    RequestTrackersMap map;
    std::vector<std::string> heard;
    map.putRequestTracker(new F1RequestTracker(5, [&](const ProgressStatus&) { heard.push_back("first"); }));
    map.putRequestTracker(new F1RequestTracker(5, [&](const ProgressStatus&) { heard.push_back("second"); }));
    // One tracker left of two: the map owns what it is given and destroyed the first when the
    // second took its cookie.
    EXPECT_EQ(UCC::UI::RequestTracker::s_objectsCount - before, 1);
    map.onStatus(5, status(3));
    EXPECT_EQ(heard, std::vector<std::string>{"second"});
}

TEST(RequestTrackersMapTest, MessagesGoOnlyToMessageTrackers) {
    RequestTrackersMap map;
    int statuses = 0, messages = 0;
    map.putRequestTracker(new F1RequestTracker(1, [&](const ProgressStatus&) { ++statuses; }));
    map.putRequestTracker(new F2RequestTracker(
        2, [&](const ProgressStatus&) { ++statuses; }, [&](const UCC::UI::MessageInfo&) { ++messages; }));
    const UCC::UI::MessageInfo info;
    // Cookie 1 has a tracker, but one that takes statuses only, so the result is false just as for
    // the unknown cookie 3.
    EXPECT_FALSE(map.onMessage(1, info));
    EXPECT_TRUE(map.onMessage(2, info));
    // A message does not finish a tracker. The same one takes a second message, and both trackers
    // are still in the map at the end.
    EXPECT_TRUE(map.onMessage(2, info));
    EXPECT_FALSE(map.onMessage(3, info));
    EXPECT_EQ(messages, 2);
    EXPECT_EQ(statuses, 0);
    EXPECT_EQ(map.size(), 2u);
}

TEST(RequestTrackersMapTest, DisconnectDropsPendingTrackersUncalled) {
    const int before = UCC::UI::RequestTracker::s_objectsCount;
    RequestTrackersMap map;
    int calls = 0;
    for (uint32_t cookie : {3u, 1u, 2u})
        map.putRequestTracker(new F1RequestTracker(cookie, [&](const ProgressStatus&) { ++calls; }));
    map.onClientDisconnected();
    EXPECT_EQ(map.size(), 0u);
    // The trackers are destroyed, not just unlisted, and their functions are not called on the way
    // out.
    EXPECT_EQ(UCC::UI::RequestTracker::s_objectsCount, before);
    map.onStatus(1, status(3));
    EXPECT_EQ(calls, 0);
}

// The function empties the map while onStatus is still at work on that very tracker. The tracker
// must outlive its own call, and onStatus must cope with the entry being gone when the function
// returns.
TEST(RequestTrackersMapTest, TrackerMayFinishItselfFromItsFunction) {
    RequestTrackersMap map;
    int calls = 0;
    map.putRequestTracker(new F1RequestTracker(9, [&](const ProgressStatus&) {
        ++calls;
        map.onClientDisconnected();
    }));
    map.onStatus(9, status(3));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(map.size(), 0u);
}

// Cookies that share low bits, a long-lived one among a burst's, and answers out of order: every tracker hears
// its own final status once, and none another's.
TEST(RequestTrackersMapTest, EveryTrackerIsFoundAmongCookiesSharingLowBits) {
    RequestTrackersMap map;
    std::vector<uint32_t> cookies;
    // A dense run from 1000 to 1299, as a burst of requests would use.
    for (uint32_t i = 0; i < 300; ++i) cookies.push_back(1000 + i);
    // Starts at 6000 in steps of 64, so all forty agree in their low six bits. The last cookie,
    // 0xFFFFFFF0, has the same six bits.
    for (uint32_t i = 0; i < 40; ++i) cookies.push_back(1000 + 64 * i + 5000);
    // Gives 1512, 2024 and 2536, which share their low nine bits with 1000 from the first run.
    for (uint32_t k = 1; k <= 3; ++k) cookies.push_back(1000 + 512 * k);
    cookies.push_back(0xFFFFFFF0u);
    std::vector<uint32_t> heard;
    for (uint32_t cookie : cookies)
        map.putRequestTracker(
            new F1RequestTracker(cookie, [&heard, cookie](const ProgressStatus&) { heard.push_back(cookie); }));
    // All 300 + 40 + 3 + 1 = 344 cookies are different, so none replaces another.
    ASSERT_EQ(map.size(), cookies.size());
    // Every third first, then the rest from the newest.
    std::vector<uint32_t> order;
    // Positions 0, 3, 6 and so on, then the others backwards, so that trackers leave from the
    // middle of any group and not in the order they came.
    for (size_t i = 0; i < cookies.size(); i += 3) order.push_back(cookies[i]);
    for (size_t i = cookies.size(); i-- > 0;)
        if (i % 3 != 0) order.push_back(cookies[i]);
    for (size_t n = 0; n < order.size(); ++n) {
        map.onStatus(order[n], status(3));
        // Checked after each answer and not only at the end, so a removal that loses or mixes up
        // another tracker shows at the step that caused it.
        ASSERT_EQ(heard.size(), n + 1);
        ASSERT_EQ(heard.back(), order[n]);
        ASSERT_EQ(map.size(), cookies.size() - n - 1);
        // One not answered yet is still there.
        if (n + 1 < order.size()) {
            EXPECT_FALSE(map.onMessage(order[n + 1], UCC::UI::MessageInfo()));
        }
    }
    // Its tracker has had the final status, so a second one is heard by nobody.
    map.onStatus(cookies.front(), status(3));
    EXPECT_EQ(heard.size(), cookies.size());
}

}  // namespace
