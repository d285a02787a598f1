#include "Video/VideoCapture.h"
#include "Video/VideoController.h"
#include "Video/VideoDevicesController.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(VideoControllerTest, LayoutIsReadyOnceStarted) {
    Video::VideoController controller(true);
    int changes = 0;
    boost::signals2::scoped_connection c = controller.stateChanged.connect([&] { ++changes; });
    EXPECT_FALSE(controller.getState().layoutReady);
    controller.startup({.attendeeVideoEnabled = false, .host = true});
    EXPECT_TRUE(controller.getState().layoutReady);
    EXPECT_TRUE(controller.getRestriction().host);
    EXPECT_FALSE(controller.getRestriction().attendeeVideoEnabled);
    controller.startup({});
    controller.shutdown();
    EXPECT_TRUE(controller.getState().layoutReady);  // still readable
    EXPECT_EQ(changes, 1);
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
    EXPECT_EQ(controller.getState().viewMode, Mode::ActiveSpeaker);
    EXPECT_EQ(changes, 2);
}

TEST(VideoControllerTest, AttendeeVideoFollowsBitOneOfThePolicy) {
    const std::pair<uint32_t, bool> cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {0xFFFFFFFD, false}};
    for (const auto& [policy, enabled] : cases)
        EXPECT_EQ(Video::LayoutVars::Restriction::attendeeVideoEnabledFromAttribute(policy), enabled) << policy;
}

class RecordingCapture final : public Video::VideoCapture {
public:
    using Video::VideoCapture::VideoCapture;
    int failures = 0;

protected:
    void handleCaptureStartFailed() override { ++failures; }
};

TEST(VideoCaptureTest, WithoutACameraAStartFailsAsUnknown) {
    auto devices = std::make_shared<Video::VideoDevicesController>();
    RecordingCapture capture([devices] { return devices; });
    capture.initializeCapture();
    EXPECT_FALSE(capture.checkPermissions());
    capture.startCapture();
    EXPECT_FALSE(capture.isCaptureStarted());
    EXPECT_FALSE(capture.isCaptureInProgress());
    EXPECT_TRUE(capture.errors().captureUnknown);
    EXPECT_FALSE(capture.errors().captureAlreadyUsed);
    EXPECT_EQ(capture.failures, 1);

    // The devices controller's failure reaches the preview until it is cleaned up.
    devices->captureStartFailed();
    EXPECT_EQ(capture.failures, 2);
    capture.cleanupCapture();
    EXPECT_FALSE(capture.errors().captureUnknown);
    devices->captureStartFailed();
    EXPECT_EQ(capture.failures, 2);
}

TEST(VideoCaptureTest, NoDevicesControllerIsNoCapture) {
    RecordingCapture capture;
    capture.initializeCapture();
    capture.startCapture();
    EXPECT_EQ(capture.failures, 1);
    EXPECT_FALSE(capture.isCaptureInProgress());
    capture.cleanupCapture();
}

}  // namespace
