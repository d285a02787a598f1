#include "RelayTesting.h"

#include "cvn_vie/OveruseObserver.h"

#include "cvn_common/ASIO/Processor.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using vz::ViE::PresentersRelay;
using vz::ViE::testing::person;
using vz::ViE::testing::RecordingRelay;
using Ids = std::vector<uint32_t>;
using Stack = PresentersRelay::Stack;

constexpr uint32_t a = 11, b = 12, c = 13;

// A stack holding ids, front first; stacks hold a mutex and do not copy.
struct StackOf : Stack {
    explicit StackOf(const Ids& ids) {
        for (uint32_t id : ids) pushBack(id);
    }
};

Ids all(const Stack& stack) { return stack.snapshot(0, 0); }

size_t count(const cvn::testing::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const auto& line) { return line.text.find(text) != std::string::npos; }));
}

TEST(PresentersStackTest, TextForm) {
    EXPECT_EQ(StackOf(Ids{}).toString(), "[]");
    EXPECT_EQ(StackOf(Ids{7, 3}).toString(), "[7][3]");
}

TEST(PresentersStackTest, SnapshotWrapsFromAnyOffset) {
    struct Case {
        int offset;
        uint32_t limit;
        Ids expected;
    } cases[] = {{-1, 0, {c, a, b}}, {4, 2, {b, c}}, {0, 0, {a, b, c}}, {-7, 5, {c, a, b}}, {2, 1, {c}}};
    const StackOf stack(Ids{a, b, c});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(stack.snapshot(row.offset, row.limit), row.expected);
    }
    EXPECT_TRUE(StackOf(Ids{}).snapshot(0, 0).empty());
    EXPECT_TRUE(StackOf(Ids{}).snapshot(-3, 2).empty());
}

TEST(PresentersStackTest, RewindRotatesByTheRemainder) {
    struct Case {
        int n;
        Ids expected;
    } cases[] = {{1, {b, c, a}}, {-4, {c, a, b}}, {3, {a, b, c}}, {-3, {a, b, c}}, {5, {c, a, b}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.n);
        StackOf stack(Ids{a, b, c});
        stack.rewind(row.n);
        EXPECT_EQ(all(stack), row.expected);
    }
    Stack empty;
    empty.rewind(3);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(PresentersStackTest, PushFrontMovesInsteadOfDuplicating) {
    constexpr uint32_t x = 21, y = 22;
    struct Case {
        Ids start;
        Ids pushed;
        bool keepOrder;
        Ids expected;
    } cases[] = {
        {{a}, {x, y}, true, {x, y, a}},
        {{a}, {x, y}, false, {y, x, a}},
        {{a, x}, {x, y}, true, {x, y, a}},
        {{a, b}, {0, b}, true, {b, a}},
    };
    for (const auto& row : cases) {
        StackOf stack(row.start);
        stack.pushFront(row.pushed, row.keepOrder);
        EXPECT_EQ(all(stack), row.expected);
    }
}

TEST(PresentersStackTest, ZeroIdsAreRefusedWithAFaultLine) {
    cvn::testing::LogCapture log;
    StackOf stack(Ids{a});
    stack.pushFront(0);
    stack.pushFront(Ids{0}, true);
    EXPECT_EQ(all(stack), Ids{a});
    EXPECT_TRUE(log.contains(Log::FLT, "Attempt to add session with ID=0 to stack"));
    EXPECT_TRUE(log.contains(Log::FLT, "Attempt to add sessions with ID=0 to stack"));
}

TEST(PresentersStackTest, ReplaceAndSwapNeedTwoPresentDistinctIds) {
    StackOf stack(Ids{a, b, c});
    EXPECT_TRUE(stack.replace(a, c));
    EXPECT_EQ(all(stack), (Ids{c, b}));
    EXPECT_FALSE(stack.replace(b, 99));
    EXPECT_FALSE(stack.replace(b, b));
    EXPECT_EQ(all(stack), (Ids{c, b}));

    EXPECT_TRUE(stack.swap(c, b));
    EXPECT_EQ(all(stack), (Ids{b, c}));
    EXPECT_FALSE(stack.swap(c, 99));
    EXPECT_EQ(stack.index(c), 1);
    EXPECT_EQ(stack.index(99), -1);
}

TEST(PresentersChainTest, FindItemNeverReportsThePrimaryPosition) {
    PresentersRelay::Chain chain;
    EXPECT_TRUE(chain.allNull);
    chain.pushItem(0);
    EXPECT_TRUE(chain.allNull);
    for (uint32_t id : {a, b, a}) chain.pushItem(id);
    EXPECT_FALSE(chain.allNull);
    EXPECT_EQ(chain.findItem(a), 1);
    EXPECT_EQ(chain.findItem(b), 2);
    PresentersRelay::Chain onlyPrimary;
    onlyPrimary.pushItem(c);
    EXPECT_EQ(onlyPrimary.findItem(c), -1);
}

TEST(PresentersRelayTest, ViewLayoutNames) {
    EXPECT_STREQ(PresentersRelay::viewLayout2str(vz::ViE::Sidebar), "Sidebar");
    EXPECT_STREQ(PresentersRelay::viewLayout2str(vz::ViE::Gallery), "Gallery");
    EXPECT_STREQ(PresentersRelay::viewLayout2str(vz::ViE::ViewLayout(7)), "UNKNOWN");
}

TEST(PresentersRelayTest, RewindingEndsOnTheThirdTickAfterTheLastRewind) {
    cvn::testing::LogCapture log;
    RecordingRelay relay;
    relay.setOwnSessionID(1);
    relay.addAll({person(1), person(a), person(b), person(c)});
    relay.onConfModeChanged(vz::ViE::Sidebar, 0, 6, false, false);
    relay.onPresenterSelected(2, b);
    ASSERT_TRUE(relay.participantSelected(2, b));

    relay.onRewind(vz::ViE::RD_Forward, 1);
    EXPECT_TRUE(relay.isRewinding());
    relay.onTimerEvent(1000);
    relay.onTimerEvent(1000);
    relay.onRewind(vz::ViE::RD_Backward, 1);  // within the window: prolongs it
    EXPECT_EQ(count(log, "Rewinding is started"), 1u);
    EXPECT_EQ(count(log, "Rewinding back for 1 positions"), 1u);
    EXPECT_EQ(count(log, "Rewinding forward for 1 positions"), 1u);

    relay.onTimerEvent(1000);
    relay.onTimerEvent(1000);
    EXPECT_TRUE(relay.isRewinding());
    EXPECT_EQ(relay.rewindsEnded, 0);
    relay.onPresenterSelected(3, c);
    EXPECT_TRUE(log.contains(Log::WRN, "Skip presenter(13) selection because of rewinding"));

    relay.onTimerEvent(1000);
    EXPECT_FALSE(relay.isRewinding());
    EXPECT_EQ(count(log, "Rewinding is stopped"), 1u);
    EXPECT_EQ(relay.rewindsEnded, 1);
    EXPECT_FALSE(relay.hasSelectedParticipant(b));
    EXPECT_FALSE(relay.hasSelectedParticipant(c));
}

TEST(PresentersRelayTest, FlagFilterRemovesTheOwnSessionOnlyUnderModeratorsOnly) {
    constexpr uint32_t own = 1, moderator = 2, muted = 3;
    struct Case {
        int flags;
        bool ownCached;
        bool mutedCached;
    } cases[] = {{0, true, true}, {1, true, false}, {4, false, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.flags);
        RecordingRelay relay;
        relay.setOwnSessionID(own);
        auto self = person(own, true);
        self.muteModerator = vz::SessionRecords::MS_Strict;
        auto boss = person(moderator, true);
        boss.role = vz::SessionRecords::RL_Moderator;
        auto quiet = person(muted, true);
        quiet.muteModerator = vz::SessionRecords::MS_Strict;
        relay.addAll({self, boss, quiet});
        ASSERT_NE(relay.findParticipant(own), nullptr);

        relay.onConfModeChanged(vz::ViE::Gallery, row.flags, 25, false, false);
        EXPECT_EQ(relay.findParticipant(own) != nullptr, row.ownCached);
        EXPECT_EQ(relay.findParticipant(muted) != nullptr, row.mutedCached);
        EXPECT_NE(relay.findParticipant(moderator), nullptr);
        // What left the cache left the layout too.
        EXPECT_EQ(relay.stack().exists(own), row.ownCached);
        EXPECT_EQ(relay.stack().exists(muted), row.mutedCached);
    }
}

TEST(PresentersRelayTest, SubconferenceMovesAreLeavesAndJoins) {
    cvn::testing::LogCapture log;
    RecordingRelay relay;
    constexpr uint32_t own = 1;
    relay.setOwnSessionID(own);
    relay.addAll({person(own), person(a), person(b)});
    relay.onConfModeChanged(vz::ViE::Gallery, 0, 25, false, false);
    ASSERT_TRUE(relay.stack().exists(a));

    relay.list[a].subConferenceId = 7;
    relay.onParticipantUpdated(a);
    EXPECT_EQ(relay.findParticipant(a), nullptr);
    EXPECT_FALSE(relay.stack().exists(a));
    EXPECT_TRUE(log.contains(Log::EVT, "Presenters stack before session(11) left: "));

    relay.list[own].subConferenceId = 7;
    relay.onParticipantUpdated(0);
    EXPECT_TRUE(log.contains(Log::EVT, "SubConferenceID is changed to 7"));
    EXPECT_NE(relay.findParticipant(a), nullptr);
    EXPECT_EQ(relay.findParticipant(b), nullptr);
    EXPECT_TRUE(relay.stack().exists(a));
    EXPECT_FALSE(relay.stack().exists(b));
    EXPECT_FALSE(relay.stackSizes.empty());
}

TEST(PresentersRelayTest, SelectionsAreRefusedInTheGallery) {
    cvn::testing::LogCapture log;
    RecordingRelay relay;
    relay.setOwnSessionID(1);
    relay.addAll({person(1), person(a)});
    relay.onConfModeChanged(vz::ViE::Gallery, 0, 25, false, false);
    const size_t chains = relay.chains.size();
    relay.onPresenterSelected(0, a);
    EXPECT_FALSE(relay.hasSelectedParticipant(a));
    EXPECT_EQ(relay.chains.size(), chains);
    EXPECT_TRUE(log.contains(Log::WRN, "Skip presenter(11) selection because of gallery view layout"));
}

TEST(PresentersRelayTest, PrivateAsdWithoutVideoAndLobbyGuestsAreNotCandidates) {
    RecordingRelay relay;
    constexpr uint32_t own = 1, asd = 2, asdVideo = 3, lobby = 4;
    relay.setOwnSessionID(own);
    auto hidden = person(asd);
    hidden.privateASD = true;
    auto shown = person(asdVideo, true);
    shown.privateASD = true;
    auto waiting = person(lobby);
    waiting.inLobby = true;
    auto self = person(own);
    self.inLobby = true;
    relay.addAll({self, hidden, shown, waiting});
    EXPECT_NE(relay.findParticipant(own), nullptr);
    EXPECT_NE(relay.findParticipant(asdVideo), nullptr);
    EXPECT_EQ(relay.findParticipant(asd), nullptr);
    EXPECT_EQ(relay.findParticipant(lobby), nullptr);
}

}  // namespace

namespace {

class QuietObserver final : public vz::ViE::OveruseObserver {
public:
    explicit QuietObserver(boost::asio::io_context* io) : OveruseObserver(1, io) {}
    void onOveruseStateChanged(uint32_t) override {}
    void onCaptureScalingChanged(float) override {}
    void onRenderAllowedQualityChanged() override {}
    void onRenderAllowedStreamsChanged() override {}
};

TEST(EngineThreadDeathTest, TheRelayAndTheOveruseObserverRefuseCallsFromOtherThreads) {
#ifdef NDEBUG
    GTEST_SKIP() << "the thread checks are compiled out of release builds";
#endif
    EXPECT_DEATH(
        {
            ASIO::Processor engine("VIE");
            engine.start();
            engine.wait4Run();
            RecordingRelay relay(nullptr, &engine.ioService());
            relay.onTimerEvent(1000);
        },
        "io-thread call from another thread at .*PresentersRelay\\.cpp");
    EXPECT_DEATH(
        {
            ASIO::Processor engine("VIE");
            engine.start();
            engine.wait4Run();
            QuietObserver observer(&engine.ioService());
            observer.onCaptureStats(vz::ViE::CaptureStats());
        },
        "io-thread call from another thread at .*OveruseObserver\\.cpp");
}

}  // namespace
