#include "cvn_vie/GalleryLayout.h"

#include "RelayTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace gallery_layout_test {

using vz::ViE::RD_Backward;
using vz::ViE::RD_Forward;
using vz::ViE::testing::person;
using vz::ViE::testing::RecordingRelay;
using Ids = std::vector<uint32_t>;

constexpr uint32_t own = 1;
constexpr uint32_t a = 11, b = 12, c = 13, d = 14, e = 15, f = 16;

// A relay in the gallery view with these sessions (none sending video unless said) and a stack of exactly them.
class GalleryLayoutTest : public ::testing::Test {
protected:
    void open(uint32_t pageSize, const Ids& stack, const Ids& withVideo = {}) {
        relay.setOwnSessionID(own);
        relay.add(person(own));
        for (uint32_t id : stack) {
            const bool video = std::find(withVideo.begin(), withVideo.end(), id) != withVideo.end();
            relay.add(person(id, video));
        }
        relay.onParticipantUpdated(0);
        relay.onConfModeChanged(vz::ViE::Gallery, 0, pageSize, false, false);
        relay.setStack(stack);
        layout().update();
    }
    vz::ViE::GalleryLayout& layout() { return static_cast<vz::ViE::GalleryLayout&>(relay.layout()); }

    RecordingRelay relay;
};

TEST_F(GalleryLayoutTest, PagingFillsTheLastPageFromTheEndAndWrapsAround) {
    open(2, {a, b, c, d, e});
    EXPECT_EQ(relay.lastItems(), (Ids{a, b}));
    struct Step {
        vz::ViE::RewindDirection direction;
        Ids expected;
    } steps[] = {
        {RD_Forward, {c, d}},  {RD_Forward, {d, e}},  // page 2 holds only e: the page is taken from the end
        {RD_Forward, {a, b}},                         // past the last page
        {RD_Backward, {d, e}},                        // before the first page
        {RD_Backward, {c, d}},
    };
    for (const auto& step : steps) {
        relay.onRewind(step.direction, 2);
        EXPECT_EQ(relay.lastItems(), step.expected);
    }
    EXPECT_EQ(relay.chains.back().viewLayout, vz::ViE::Gallery);
    EXPECT_TRUE(relay.chains.back().rewinding);
}

TEST_F(GalleryLayoutTest, ShortStackIsPaddedWithEmptyTiles) {
    open(5, {a, b, c});
    EXPECT_EQ(relay.lastItems(), (Ids{a, b, c, 0, 0}));
    EXPECT_EQ(relay.chains.back().sessionID, own);
}

TEST_F(GalleryLayoutTest, ScrollingWrapsFromTheEndToTheStart) {
    open(2, {a, b, c});
    relay.onRewind(RD_Forward, 1);
    EXPECT_EQ(relay.lastItems(), (Ids{b, c}));
    relay.onRewind(RD_Forward, 1);
    EXPECT_EQ(relay.lastItems(), (Ids{c, a}));
    relay.onRewind(RD_Backward, 4);  // 4 mod 3 = 1 back
    EXPECT_EQ(relay.lastItems(), (Ids{b, c}));
}

TEST_F(GalleryLayoutTest, ALeavingSessionsTileGoesToTheLastSession) {
    cvn::testing::LogCapture log;
    open(2, {a, b, c, d, e, f});
    relay.list.erase(b);
    relay.onParticipantUpdated(0);
    EXPECT_EQ(relay.stack().snapshot(0, 0), (Ids{a, f, c, d, e}));
    EXPECT_EQ(relay.lastItems(), (Ids{a, f}));
    EXPECT_TRUE(log.contains(Log::EVT, "Replacing session(12) with session(16)"));

    // On a single page the session just goes.
    relay.list.erase(a);
    relay.list.erase(c);
    relay.list.erase(d);
    relay.onParticipantUpdated(0);
    relay.list.erase(f);
    relay.onParticipantUpdated(0);
    EXPECT_EQ(relay.lastItems(), (Ids{e, 0}));
}

TEST_F(GalleryLayoutTest, AJoiningCameraSenderMovesToAnEarlierPage) {
    open(2, {a, b, c, d, e});
    relay.add(person(f, true));
    relay.onParticipantUpdated(0);
    EXPECT_EQ(relay.stack().snapshot(0, 0), (Ids{f, b, c, d, e, a}));
    EXPECT_EQ(relay.lastItems(), (Ids{f, b}));

    // A joining session without video goes to the end.
    constexpr uint32_t g = 17;
    relay.add(person(g));
    relay.onParticipantUpdated(0);
    EXPECT_EQ(relay.stack().snapshot(0, 0).back(), g);
}

TEST_F(GalleryLayoutTest, ACameraSenderStaysWhenEveryEarlierSessionSendsVideo) {
    open(2, {a, b, c, d}, {a, b, c, d});
    relay.add(person(f, true));
    relay.onParticipantUpdated(0);
    EXPECT_EQ(relay.stack().snapshot(0, 0), (Ids{a, b, c, d, f}));
}

TEST_F(GalleryLayoutTest, ForcedSetupPutsSpeakersAndCameraSendersFirst) {
    open(25, {a, b, c, d, e});
    relay.list[a].speechLevel = 5;
    relay.list[c].speechLevel = 9;
    relay.list[e].medias[vz::VoIPTypes::MT_Video] = true;
    relay.onParticipantUpdated(0);
    relay.setStack({a, b, c, d, e});
    relay.onConfModeChanged(vz::ViE::Gallery, 0, 25, false, true);
    EXPECT_EQ(relay.stack().snapshot(0, 0), (Ids{e, c, a, b, d}));
}

TEST_F(GalleryLayoutTest, OwnSessionBeyondThePageMovesToTheFrontWhenCapturing) {
    struct Case {
        size_t othersBefore;
        bool movesToFront;
    } cases[] = {{30, true}, {3, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.othersBefore);
        RecordingRelay local;
        local.setOwnSessionID(own);
        local.capturing = true;
        Ids stack;
        for (uint32_t i = 0; i < row.othersBefore; ++i) {
            stack.push_back(100 + i);
            local.add(person(100 + i));
        }
        stack.push_back(own);
        local.add(person(own));
        local.onParticipantUpdated(0);
        local.onConfModeChanged(vz::ViE::Gallery, 0, 25, false, false);
        local.setStack(stack);
        local.onConfModeChanged(vz::ViE::Gallery, 0, 25, false, true);
        EXPECT_EQ(local.stack().index(own) == 0, row.movesToFront);
    }
}

TEST_F(GalleryLayoutTest, PageSizeZeroAndEmptyStackPageNowhere) {
    open(0, {});
    relay.onRewind(RD_Forward, 0);
    relay.onRewind(RD_Backward, 3);
    EXPECT_TRUE(relay.lastItems().empty());
    relay.add(person(a, true));
    relay.onParticipantUpdated(0);
    relay.list.erase(a);
    relay.onParticipantUpdated(0);
    EXPECT_TRUE(relay.lastItems().empty());

    RecordingRelay empty;
    empty.onConfModeChanged(vz::ViE::Gallery, 0, 4, false, false);
    empty.onRewind(RD_Forward, 4);
    empty.onRewind(RD_Backward, 1);
    EXPECT_EQ(empty.lastItems(), (Ids{0, 0, 0, 0}));
}

TEST_F(GalleryLayoutTest, AnOffsetPastAShrunkStackNeverReadsPastIt) {
    open(3, {a, b, c, d, e});
    relay.onRewind(RD_Forward, 4);  // scrolling: offset 4
    EXPECT_EQ(relay.lastItems(), (Ids{e, a, b}));
    // The stack shrinks under the offset without a leave (a join of an unknown session pops it).
    relay.setStack({a, b});
    layout().onParticipantJoined(a);
    EXPECT_EQ(relay.lastItems().size(), 3u);
    EXPECT_EQ(relay.lastItems()[2], 0u);
}

}  // namespace gallery_layout_test
