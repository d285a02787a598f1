#include "cvn_vie/SidebarLayout.h"

#include "RelayTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sidebar_layout_test {

using vz::ViE::RD_Backward;
using vz::ViE::RD_Forward;
using vz::ViE::testing::Participant;
using vz::ViE::testing::person;
using vz::ViE::testing::RecordingRelay;
using Ids = std::vector<uint32_t>;

constexpr uint32_t kMe = 1;
constexpr int64_t kSecondUs = 1'000'000;

class SidebarLayoutTest : public ::testing::Test {
protected:
    // The kMe session (primary presenter since it joined first) and these others, set up with six places.
    void open(const std::vector<Participant>& others, bool ownVideo = false, uint32_t ownRank = 0) {
        relay.setOwnSessionID(kMe);
        relay.add(person(kMe, ownVideo, ownRank));
        for (const auto& p : others) relay.add(p);
        relay.onParticipantUpdated(0);
        ASSERT_TRUE(relay.onConfModeChanged(vz::ViE::Sidebar, 0, 6, false, false));
    }
    vz::ViE::SidebarLayout& layout() { return static_cast<vz::ViE::SidebarLayout&>(relay.layout()); }
    // Ticks of one second, the clock moving with them; the first tick that acts, or 0.
    int firstActingTick(int ticks) {
        for (int tick = 1; tick <= ticks; ++tick) {
            clockUs += kSecondUs;
            if (relay.onTimerEvent(1000)) return tick;
        }
        return 0;
    }
    Ids side() const {
        const Ids& items = relay.lastItems();
        return Ids(items.begin() + 1, items.end());
    }
    static bool holds(const Ids& ids, uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

    int64_t clockUs = 100 * kSecondUs;
    RecordingRelay relay{&clockUs};
};

TEST_F(SidebarLayoutTest, SetupWithTheSameSettingsChangesNothing) {
    open({person(2), person(3)});
    const size_t chains = relay.chains.size();
    EXPECT_FALSE(relay.onConfModeChanged(vz::ViE::Sidebar, 0, 6, false, false));
    EXPECT_EQ(relay.chains.size(), chains);
    EXPECT_TRUE(relay.onConfModeChanged(vz::ViE::Sidebar, 0, 6, false, true));
    EXPECT_GT(relay.chains.size(), chains);
}

TEST_F(SidebarLayoutTest, PlacesFollowTheStreamsAndTheDiscardedPrimary) {
    struct Case {
        uint32_t streams;
        bool discard;
        uint32_t places;
    } cases[] = {{6, false, 6}, {24, true, 25}, {25, true, 25}, {3, true, 4}, {9, false, 9}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.streams);
        RecordingRelay local;
        local.setOwnSessionID(kMe);
        local.addAll({person(kMe), person(2), person(3)});
        local.onConfModeChanged(vz::ViE::Sidebar, 0, row.streams, row.discard, false);
        EXPECT_EQ(local.layout().placeCount(), row.places);
        EXPECT_EQ(local.lastItems().size(), row.places);
        EXPECT_EQ(local.chains.back().primaryDiscard, row.discard);
    }
}

TEST_F(SidebarLayoutTest, ANewSpeakersSidePlaceGoesToThePreviousSpeaker) {
    open({person(2), person(3), person(4)});
    relay.onPrimaryPresenterChanged(2);
    EXPECT_EQ(relay.chains.back().primaryID, 2u);
    EXPECT_FALSE(holds(side(), 2));
    const Ids before = side();
    const auto place = std::find(before.begin(), before.end(), 3u);
    ASSERT_NE(place, before.end());

    relay.onPrimaryPresenterChanged(3);
    EXPECT_EQ(relay.chains.back().primaryID, 3u);
    EXPECT_EQ(side()[size_t(place - before.begin())], 2u);
    EXPECT_FALSE(holds(side(), 3));
    // The one on the primary place leaves the stack, which starts with the side places shown.
    EXPECT_FALSE(relay.stack().exists(3));
    const Ids shown = side();
    EXPECT_EQ(relay.stack().snapshot(0, 3), Ids(shown.begin(), shown.begin() + 3));
}

TEST_F(SidebarLayoutTest, TheActiveSpeakerLeavingClearsBothSpeakers) {
    cvn::testing::LogCapture log;
    open({person(2), person(3), person(4)});
    relay.onPrimaryPresenterChanged(2);
    relay.onPrimaryPresenterChanged(3);
    relay.list.erase(3);
    relay.onParticipantUpdated(0);
    EXPECT_EQ(relay.chains.back().primaryID, 0u);
    EXPECT_FALSE(holds(relay.lastItems(), 3));
    EXPECT_EQ(relay.primaryPresenter(), 0u);

    // A side place's participant leaving empties that place.
    relay.list.erase(4);
    relay.onParticipantUpdated(0);
    EXPECT_FALSE(holds(relay.lastItems(), 4));
    EXPECT_TRUE(log.contains(Log::EVT, "Removing session(4) from chain items"));
}

TEST_F(SidebarLayoutTest, APinnedPrimaryIsShownInPlaceZero) {
    open({person(2), person(3)});
    relay.onPresenterSelected(0, 3);
    EXPECT_EQ(relay.lastItems()[0], 3u);
    EXPECT_EQ(relay.chains.back().primaryID, 3u);
    relay.onPresenterSelected(0, 0);
    EXPECT_EQ(relay.lastItems()[0], 0u);
    EXPECT_EQ(relay.chains.back().primaryID, kMe);
}

TEST_F(SidebarLayoutTest, TheOwnSpeakerWithoutCandidateVideoGetsASubstitute) {
    open({person(2), person(3)});
    EXPECT_EQ(relay.chains.back().substituteID, 2u);
    relay.list.erase(2);
    relay.onParticipantUpdated(0);
    EXPECT_EQ(relay.chains.back().substituteID, 3u);

    RecordingRelay withVideo;
    withVideo.setOwnSessionID(kMe);
    withVideo.addAll({person(kMe), person(2, true), person(3)});
    EXPECT_EQ(withVideo.chains.back().substituteID, 0u);
}

TEST_F(SidebarLayoutTest, TheTopSpeakerCheckRunsOnTheThirdTickAfterAChange) {
    struct Case {
        const char* name;
        bool video;
        uint32_t rank;
        int firstActing;
    } cases[] = {
        // Three seconds after the last change; with video the top speaker counts at once.
        {"video", true, 5, 3},
        // Without video it counts after five seconds as the top speaker: checks at 3, 5, 7, 9 s.
        {"no video", false, 5, 9},
        // No top speaker: every check is postponed by two seconds.
        {"no top speaker", true, 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingRelay local(&clockUs);
        local.setOwnSessionID(kMe);
        local.addAll({person(kMe, row.video, row.rank), person(2), person(3)});
        local.onConfModeChanged(vz::ViE::Sidebar, 0, 6, false, false);
        int acting = 0;
        for (int tick = 1; tick <= 12 && acting == 0; ++tick) {
            clockUs += kSecondUs;
            if (local.onTimerEvent(1000)) acting = tick;
        }
        EXPECT_EQ(acting, row.firstActing);
    }
}

TEST_F(SidebarLayoutTest, NoSwitchingWhileRewinding) {
    open({person(2), person(3)}, true, 5);
    relay.onRewind(RD_Forward, 1);
    // The third tick ends the rewind; its refresh restarts the three seconds, the stopping tick the first of them.
    EXPECT_EQ(firstActingTick(3), 0);
    EXPECT_FALSE(relay.isRewinding());
    EXPECT_EQ(firstActingTick(3), 2);
}

TEST_F(SidebarLayoutTest, AFirstRewindFillsSidePlacesFromTheSnapshotEnd) {
    std::vector<Participant> others;
    for (uint32_t id = 2; id <= 9; ++id) others.push_back(person(id));
    struct Case {
        vz::ViE::RewindDirection direction;
        size_t firstPlace;
        size_t secondPlace;
        bool fromEnd;
    } cases[] = {{RD_Forward, 1, 2, true}, {RD_Backward, 5, 4, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(int(row.direction));
        RecordingRelay local(&clockUs);
        local.setOwnSessionID(kMe);
        local.add(person(kMe));
        for (const auto& p : others) local.add(p);
        local.onParticipantUpdated(0);
        local.onConfModeChanged(vz::ViE::Sidebar, 0, 6, false, false);

        Ids stack = local.stack().snapshot(row.direction == RD_Forward ? 2 : -2, 5);
        local.onRewind(row.direction, 2);
        auto& sidebar = static_cast<vz::ViE::SidebarLayout&>(local.layout());
        if (row.fromEnd) {
            EXPECT_EQ(sidebar.placeID(row.firstPlace), stack[3]);
            EXPECT_EQ(sidebar.placeID(row.secondPlace), stack[4]);
        } else {
            EXPECT_EQ(sidebar.placeID(row.firstPlace), stack[1]);
            EXPECT_EQ(sidebar.placeID(row.secondPlace), stack[0]);
        }
        EXPECT_TRUE(local.chains.back().rewinding);
    }
}

TEST_F(SidebarLayoutTest, ThePrimaryPlaceHoldsStillDuringARewind) {
    open({person(2), person(3), person(4)});
    relay.onPrimaryPresenterChanged(2);
    relay.onRewind(RD_Forward, 1);
    relay.onPrimaryPresenterChanged(3);
    EXPECT_EQ(relay.chains.back().primaryID, 2u);
    firstActingTick(3);
    EXPECT_FALSE(relay.isRewinding());
    EXPECT_EQ(relay.rewindsEnded, 1);
    EXPECT_EQ(relay.chains.back().primaryID, 3u);
    EXPECT_FALSE(relay.hasSelectedParticipant(2));
}

TEST_F(SidebarLayoutTest, APinBeforeTheRewindIsBackAfterIt) {
    open({person(2), person(3), person(4)});
    relay.onPresenterSelected(0, 4);
    relay.onRewind(RD_Backward, 1);
    firstActingTick(3);
    EXPECT_FALSE(relay.isRewinding());
    EXPECT_TRUE(relay.participantSelected(0, 4));
    EXPECT_EQ(relay.chains.back().primaryID, 4u);
}

TEST_F(SidebarLayoutTest, ASettledTopSpeakerTakesTheOldestUnpinnedSidePlace) {
    struct Case {
        const char* name;
        bool pinAll;
    } cases[] = {{"none pinned", false}, {"all pinned", true}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingRelay local(&clockUs);
        local.setOwnSessionID(kMe);
        // Six camera senders for five side places, and one more participant beyond the candidates.
        local.add(person(kMe));
        for (uint32_t id = 2; id <= 7; ++id) local.add(person(id, true));
        constexpr uint32_t talker = 8;
        local.add(person(talker));
        local.onParticipantUpdated(0);
        local.onConfModeChanged(vz::ViE::Sidebar, 0, 6, false, false);
        // A pinned primary lets a top speaker other than the user be placed.
        local.onPresenterSelected(0, 2);
        auto& sidebar = static_cast<vz::ViE::SidebarLayout&>(local.layout());
        for (size_t k = 1; k < 6; ++k) ASSERT_NE(sidebar.placeID(k), 0u) << k;
        ASSERT_FALSE(holds(Ids(local.lastItems().begin() + 1, local.lastItems().end()), talker));
        if (row.pinAll)
            for (uint32_t k = 1; k < 6; ++k) local.onPresenterSelected(k, sidebar.placeID(k));
        size_t oldest = 1;
        for (size_t k = 2; k < 6; ++k)
            if (sidebar.placeOrder(k) < sidebar.placeOrder(oldest)) oldest = k;
        const Ids before = {sidebar.placeID(1), sidebar.placeID(2), sidebar.placeID(3), sidebar.placeID(4),
                            sidebar.placeID(5)};

        local.list[talker].speakerRank = 9;
        int acting = 0;
        for (int tick = 1; tick <= 12 && acting == 0; ++tick) {
            clockUs += kSecondUs;
            if (local.onTimerEvent(1000)) acting = tick;
        }
        if (row.pinAll) {
            EXPECT_EQ(acting, 0);
            for (size_t k = 1; k < 6; ++k) EXPECT_EQ(sidebar.placeID(k), before[k - 1]);
            continue;
        }
        EXPECT_EQ(acting, 9);  // without video: settled after five seconds as the top speaker
        for (size_t k = 1; k < 6; ++k) EXPECT_EQ(sidebar.placeID(k), k == oldest ? talker : before[k - 1]) << k;
        EXPECT_TRUE(holds(local.lastItems(), talker));
    }
}

}  // namespace sidebar_layout_test
