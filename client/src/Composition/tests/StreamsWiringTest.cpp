// The program's render streams through the composition root: the controller the application starts and stops, and
// its environment member by member from the struct's own list.
#include "Composition/StreamsWiring.h"

#include "Composition/Composition.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Streams/IScreenSharingView.h"
#include "Streams/IStreamsController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::controllersOnly;

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

CVN_MEMBER_NAMES(streams_members, Streams::StreamsController::Environment, CVN_STREAMS_ENVIRONMENT_MEMBERS)

// The program's render streams: the accessor answers the started controller with every stream made, none before
// it starts or after it stops; the received screen share's stream is the meeting's screen-share view meanwhile.
TEST(StreamsWiringTest, TheStartedControllerIsTheProcesssWithItsStreams) {
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    const auto& view = Meeting::getMeetingEvents().screenSharing.screenSharingView;
    EXPECT_FALSE(Streams::getStreams());
    app.environment().startStreams();
    auto* streams = Streams::getStreams();
    ASSERT_TRUE(streams);
    for (uint32_t id : {0u, 24u, 256u, 300u, 359u, 400u, 500u}) EXPECT_TRUE(streams->getStream(id)) << id;
    EXPECT_EQ(view.get(), dynamic_cast<IScreenSharingView*>(streams->getStream(300).get()));
    EXPECT_TRUE(view.get());
    app.environment().stopStreams();
    EXPECT_FALSE(Streams::getStreams());
    EXPECT_EQ(view.get(), nullptr) << "the view goes with the streams";
    app.controllers().cleanup(app);
    Application::resetForTesting();
}

// The view the received screen share is drawn into: what reached it.
struct RecordingShareView final : IScreenSharingView {
    void updateSnapshot(const unsigned char*, int width, int height, const rz::types::Rect&, unsigned char,
                        const std::vector<rz::types::Rect>&) override {
        pictures.push_back(std::to_string(width) + "x" + std::to_string(height));
    }
    void updateCursorPosition(const std::vector<std::pair<int, int>>&) override {}
    void updateCursorImage(const std::vector<unsigned char>&, int, int) override {}
    std::vector<std::string> pictures;
};

// The program's render streams reach the meeting SDK's session and capture, the application's capture selections
// and the meeting's screen-share notifications.
TEST(StreamsWiringTest, EveryEnvironmentMemberReachesItsModule) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    const auto session = boost::make_shared<cvn::testing::FakeMeetingSession>();
    const auto meetingClient = boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    meetingClient->session = session;
    const auto capture = boost::make_shared<cvn::testing::FakeScreenCapture>(log);
    ASSERT_TRUE(cvn::testing::installMeetingSdk(meetingClient, capture));
    Application::compose(controllersOnly());
    const auto env = Application::programStreamsEnvironment();

    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"services.session", [&] { return unless(env.services.session() == session, "not the SDK's session"); }},
        // Left empty on purpose: the streams then keep their own steady clock.
        {"services.nowMs", [&] { return unless(!env.services.nowMs, "not the streams' own clock"); }},
        {"snapshots.capture", [&] { return unless(env.snapshots.capture() == capture, "not the SDK's capture"); }},
        {"snapshots.captureConfig",
         [&] {
             SILConfig* const presented = env.snapshots.captureConfig(true, 0);
             return unless(presented && presented == capture->mainConfig(), "not the capture's main selection");
         }},
        {"snapshots.nowMs", [&] { return unless(!env.snapshots.nowMs, "not the previews' own clock"); }},
        {"setScreenSharingView",
         [&] {
             auto& screen = Meeting::getMeetingEvents().screenSharing;
             RecordingShareView view;
             const std::vector<unsigned char> pixels(4 * 4 * 4, 0);
             env.setScreenSharingView(&view);
             screen.screenSharingDisplaySnapshotReady(pixels.data(), 4, 4, {0, 0, 4, 4}, 0, {});
             env.setScreenSharingView(nullptr);
             screen.screenSharingDisplaySnapshotReady(pixels.data(), 4, 4, {0, 0, 4, 4}, 0, {});
             return unless(view.pictures == std::vector<std::string>{"4x4"},
                           "the SDK's pictures do not reach the view only while it is set");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("streams", streams_members::names(), checks);

    cvn::testing::uninstallMeetingSdk();
    Application::resetForTesting();
}

}  // namespace
