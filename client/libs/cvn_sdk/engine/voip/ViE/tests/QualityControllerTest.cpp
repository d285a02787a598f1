/*
 * Checks which quality each video slot gets and when it may change. An update passes the layout,
 * the small and large tile qualities, a bit mask of active slots and requests for single slots;
 * slotsState and slotState then tell the outcome. Time comes from a function handed to the
 * controller, so the tests move through the hold-down without sleeping.
 */
#include "cvn_vie/QualityController.h"

#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace {

using namespace std::chrono_literals;
using vz::ViE::FlowQuality;
using vz::ViE::QualityController;
using Q = FlowQuality::Type;

class QualityControllerTest : public ::testing::Test {
protected:
    // Declared before the controller, whose clock function reads it at each call; advancing now is
    // all a test does to let time pass.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    QualityController controller{[this] { return now; }};
};

}  // namespace

TEST_F(QualityControllerTest, QualitiesPerLayoutAndSlotCount) {
    struct Case {
        const char* name;
        vz::ViE::ViewLayout layout;
        Q small;
        Q large;
        unsigned mask;
        std::map<unsigned, Q> expected;
    };
    // In Sidebar slot 0 takes the large quality and the others the small one, capped at 360p.
    // Gallery uses the small one for its slots and caps it at 360p with five slots but not with
    // four. A slot missing from the mask is missing from the map too, as slot 1 is for 0b101.
    const Case cases[] = {
        {"sidebar caps secondary 720p",
         vz::ViE::Sidebar,
         Q::Q720p,
         Q::Q720p,
         0b111,
         {{0, Q::Q720p}, {1, Q::Q360p}, {2, Q::Q360p}}},
        {"sidebar keeps lower secondary", vz::ViE::Sidebar, Q::Q180p, Q::Q360p, 0b101, {{0, Q::Q360p}, {2, Q::Q180p}}},
        {"gallery of four",
         vz::ViE::Gallery,
         Q::Q720p,
         Q::Q180p,
         0b1111,
         {{0, Q::Q720p}, {1, Q::Q720p}, {2, Q::Q720p}, {3, Q::Q720p}}},
        {"gallery of five",
         vz::ViE::Gallery,
         Q::Q720p,
         Q::Q180p,
         0b11111,
         {{0, Q::Q360p}, {1, Q::Q360p}, {2, Q::Q360p}, {3, Q::Q360p}, {4, Q::Q360p}}},
        {"bits above slot 24 do not count",
         vz::ViE::Gallery,
         Q::Q720p,
         Q::Q180p,
         0xFE000000u | 0b1111,
         {{0, Q::Q720p}, {1, Q::Q720p}, {2, Q::Q720p}, {3, Q::Q720p}}},
        {"other layout takes the small tile",
         vz::ViE::ViewLayout(7),
         Q::Q720p,
         Q::Q180p,
         0b11,
         {{0, Q::Q720p}, {1, Q::Q720p}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own controller, as hold-downs left by the row before could block its
        // changes.
        QualityController fresh([this] { return now; });
        fresh.update(c.layout, c.small, c.large, c.mask, {});
        EXPECT_EQ(fresh.slotsState(), c.expected);
    }
}

TEST_F(QualityControllerTest, HoldDownAgainstFlapping) {
    // Both slots are set at 0 s. At 2 s neither the drop of slot 0 nor the rise of slot 1 to 360p
    // goes through, because the hold-down works in both directions.
    controller.update(vz::ViE::Sidebar, Q::Q180p, Q::Q720p, 0b11, {});
    now += 2s;
    controller.update(vz::ViE::Sidebar, Q::Q360p, Q::Q360p, 0b11, {});
    EXPECT_EQ(controller.slotState(0), int(Q::Q720p));
    EXPECT_EQ(controller.slotState(1), int(Q::Q180p));

    // A requested quality ignores the hold-down.
    controller.update(vz::ViE::Sidebar, Q::Q360p, Q::Q360p, 0b11, {{1, Q::Q720p}});
    EXPECT_EQ(controller.slotState(1), int(Q::Q720p));

    now += 3s;  // 5 s since slot 0 was set
    controller.update(vz::ViE::Sidebar, Q::Q360p, Q::Q360p, 0b11, {});
    EXPECT_EQ(controller.slotState(0), int(Q::Q360p));
    EXPECT_EQ(controller.slotState(1), int(Q::Q720p));  // requested 3 s ago

    // A slot switched off and on again takes its next quality at once.
    controller.update(vz::ViE::Sidebar, Q::Q360p, Q::Q360p, 0b01, {});
    EXPECT_EQ(controller.slotState(1), -1);
    controller.update(vz::ViE::Sidebar, Q::Q180p, Q::Q180p, 0b11, {});
    EXPECT_EQ(controller.slotState(1), int(Q::Q180p));
    EXPECT_EQ(controller.slotState(0), int(Q::Q360p));  // still held

    // A new layout lifts every hold-down.
    controller.update(vz::ViE::Gallery, Q::Q180p, Q::Q180p, 0b11, {});
    EXPECT_EQ(controller.slotState(0), int(Q::Q180p));
}

TEST_F(QualityControllerTest, SlotUpdateAndRange) {
    QualityController::Slot slot;
    EXPECT_TRUE(slot.update(Q::Q720p, false, now));
    // 4999 ms is still too early, and the refused call leaves the quality as it was. The forced
    // change at 1 ms then restarts the hold-down, so the next change is accepted at exactly 1 ms +
    // kHoldDown.
    EXPECT_FALSE(slot.update(Q::Q360p, false, now + 4999ms));
    EXPECT_EQ(slot.quality, Q::Q720p);
    EXPECT_TRUE(slot.update(Q::Q360p, true, now + 1ms));
    EXPECT_TRUE(slot.update(Q::Q180p, false, now + 1ms + QualityController::kHoldDown));

    // Slot numbers run from 0 to 24: the last one is valid and reads -1 while it is off, and 25
    // throws.
    EXPECT_EQ(controller.slotState(24), -1);
    try {
        controller.slotState(25);
        ADD_FAILURE() << "accepted";
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Source type(25) is out of range");
    }
}
