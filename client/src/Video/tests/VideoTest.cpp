#include "Video/VideoController.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(VideoControllerTest, LayoutIsReadyOnceStarted) {
    const auto shared = std::make_shared<Video::VideoController>(true);
    auto& controller = *shared;
    int changes = 0;
    boost::signals2::scoped_connection c = controller.stateChanged.connect([&] { ++changes; });
    EXPECT_FALSE(controller.isLayoutReady());
    controller.startup({.attendeeVideoEnabled = false, .host = true});
    EXPECT_TRUE(controller.isLayoutReady());
    EXPECT_TRUE(controller.getRestriction().host);
    EXPECT_FALSE(controller.getRestriction().attendeeVideoEnabled);
    controller.startup({});
    controller.shutdown();
    EXPECT_TRUE(controller.isLayoutReady());  // still readable
    EXPECT_EQ(changes, 2);  // the layout, then the first conference mode kept back until the page asks
}

TEST(VideoControllerTest, RestoreFromCompactLeavesOnlyTheCompactView) {
    using Mode = Video::VideoController::ViewMode;
    Video::VideoController controller;
    int changes = 0;
    boost::signals2::scoped_connection c = controller.stateChanged.connect([&] { ++changes; });
    controller.restoreFromCompact();
    EXPECT_EQ(changes, 0);
    controller.setViewMode(Mode::Compact);
    controller.restoreFromCompact();
    EXPECT_EQ(controller.getState().mode, Mode::ActiveSpeaker);
    EXPECT_EQ(changes, 2);
}

TEST(VideoControllerTest, AttendeeVideoFollowsBitOneOfThePolicy) {
    const std::pair<uint32_t, bool> cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {0xFFFFFFFD, false}};
    for (const auto& [policy, enabled] : cases)
        EXPECT_EQ(Video::LayoutVars::Restriction::attendeeVideoEnabledFromAttribute(policy), enabled) << policy;
}

}  // namespace
