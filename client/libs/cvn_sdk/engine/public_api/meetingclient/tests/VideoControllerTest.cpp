// The meeting's video controller as the video facade's agent: which attendee each render stream shows, the frames
// the renderers get, the presenters chain and the local video switch.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rz::video_controller_test {

using Frames = std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>>;

// The frame carries only its owner and the black flag. The stream number is not part of it, since
// that is the key under which a test puts the frame in the map.
std::shared_ptr<vz::ViE::Frame> picture(uint32_t owner, bool black = false) {
    auto frame = std::make_shared<vz::ViE::Frame>();
    frame->setOwnerID(owner);
    frame->setBSFrame(black);
    return frame;
}

// Stores the owner of each delivered frame in arrival order, so a repeated delivery shows up as a
// repeated entry and a withheld frame as a missing one.
class CountingRenderer : public VideoRenderer {
public:
    explicit CountingRenderer(uint32_t stream) : VideoRenderer(stream) {}
    void onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>& frame) override { owners.push_back(frame->ownerID()); }
    std::vector<uint32_t> owners;
};

class VideoControllerTest : public ::testing::Test {
protected:
    // The delegate is set before the meeting objects are created, and the controller is fetched
    // only after that. Each test begins with ASSERT_TRUE(video), because a fatal assertion cannot
    // be used in a constructor.
    VideoControllerTest() : client(boost::make_shared<MeetingClient>(&io)) {
        client->setVideoNotificationsDelegate(rec.getVideoDelegate());
        client->createMeetingObjects();
        video = client->getVideoController();
    }
    // Teardown runs opposite to setup: the fixture gives up its controller reference before
    // cleanUp(), and the environment stops only after the client reference is dropped.
    ~VideoControllerTest() override {
        video.reset();
        client->cleanUp();
        client.reset();
        environment.stop();
    }
    // The delegate's calls since the last look.
    std::vector<std::string> calls() {
        // The recorder returns its whole history, so the part already seen is skipped. Each call
        // consumes what it returns: a second call in a row yields an empty list unless something
        // new was recorded.
        std::vector<std::string> all = rec.texts();
        std::vector<std::string> fresh(all.begin() + long(seen), all.end());
        seen = all.size();
        return fresh;
    }

    // Declared first so that it is destroyed last, because the environment and the client are both
    // built on it.
    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    cvn::testing::RecordingDelegates rec;
    boost::shared_ptr<MeetingClient> client;
    boost::shared_ptr<VideoController> video;
    size_t seen = 0;
};

// One render stream after another: who it shows, what the delegate hears and what the queries answer.
TEST_F(VideoControllerTest, FramesKeepTrackOfWhichAttendeeEachStreamShows) {
    ASSERT_TRUE(video);
    const unsigned none = VideoController::kNoVideoSource;
    struct Step {
        const char* name;
        unsigned mask;
        Frames frames;
        std::vector<std::string> heard;
        std::map<uint32_t, unsigned> sources;  // attendee -> getVideoSource
    };
    // The rows share one controller, so each starts from the state the previous one left and their
    // order matters. Mask 8 is 1 << 3, the bit of stream 3. Attendee 5 appears on streams 4 and 30
    // and the query answers 4; after the mask changes to 1 it answers 30, so the change drops
    // stream 4 but not stream 30.
    const Step steps[] = {
        {"a first picture",
         8,
         {{3, picture(42)}},
         {"videoPresentingChanged(8)", "videoPresenterChanged(3,42,0)", "videoPresentersChanged(3:42)"},
         {{42, 3}}},
        {"the same again", 8, {{3, picture(42)}}, {}, {{42, 3}}},
        {"another attendee on the stream",
         8,
         {{3, picture(7)}},
         {"videoPresenterChanged(3,7,0)", "videoPresentersChanged(3:7)"},
         {{42, none}, {7, 3}}},
        {"the stream leaves the mask", 0, {}, {"videoPresentingChanged(0)"}, {{7, none}}},
        {"a stream beyond the slots",
         0,
         {{30, picture(5)}, {4, picture(5, true)}},
         {"videoPresenterChanged(4,5,1)", "videoPresenterChanged(30,5,0)", "videoPresentersChanged(3:7,4:5,30:5)"},
         {{5, 4}}},
        {"a mask change never clears it", 1, {}, {"videoPresentingChanged(1)"}, {{5, 30}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        video->onVideoFramesAvailable(step.frames, step.mask);
        // The whole list is compared, so an empty one asserts that the delegate heard nothing.
        EXPECT_EQ(calls(), step.heard);
        for (const auto& [attendee, stream] : step.sources)
            EXPECT_EQ(video->getVideoSource(types::SessionId(attendee)), stream) << attendee;
    }
    // Stream 3 left the mask in the fourth step, after which getVideoSource(7) found no source,
    // yet the lookup by stream still answers 7.
    EXPECT_EQ(video->videoPresenter(3), types::SessionId(7)) << "the last one reported stays";
    EXPECT_EQ(video->videoPresenter(9), types::EMPTY_SESSION_ID);
}

TEST_F(VideoControllerTest, RenderersGetTheirStreamsFramesAndBlackOnesOnlyWhenAllowed) {
    ASSERT_TRUE(video);
    CountingRenderer two(2);
    CountingRenderer self(256);
    video->setVideoRenderer(&two);
    video->setVideoRenderer(&self);
    video->enableBlackFrames(false);
    // Mask 4 is 1 << 2 and covers stream 2 alone. Stream 256 still reaches its renderer, and
    // stream 5 is reported without having one.
    video->onVideoFramesAvailable({{2, picture(11, true)}, {5, picture(12)}, {256, picture(1)}}, 4);
    EXPECT_TRUE(two.owners.empty()) << "a black frame, held back";
    EXPECT_EQ(self.owners, std::vector<uint32_t>{1});
    // Holding back a black frame affects only the renderer: the delegate still hears of attendee
    // 11, with 1 as the black flag.
    EXPECT_EQ(calls(), (std::vector<std::string>{"videoPresentingChanged(4)", "videoPresenterChanged(2,11,1)",
                                                 "videoPresenterChanged(5,12,0)", "videoPresenterChanged(256,1,0)",
                                                 "videoPresentersChanged(2:11,5:12,256:1)"}));

    video->enableBlackFrames(true);
    video->onVideoFramesAvailable({{2, picture(11, true)}}, 4);
    EXPECT_EQ(two.owners, std::vector<uint32_t>{11});
    // Same owner, but the black flag drops from 1 to 0, which is enough for a new presenter
    // report. The black frame before it repeated the known state and was only rendered.
    video->onVideoFramesAvailable({{2, picture(11)}}, 4);
    EXPECT_EQ(two.owners, (std::vector<uint32_t>{11, 11}));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"videoPresenterChanged(2,11,0)", "videoPresentersChanged(2:11,5:12,256:1)"}));

    // Streams leave one by one; only the last to go ends the presenting.
    video->removeVideoRenderer(2);
    EXPECT_TRUE(calls().empty());
    video->removeVideoRenderer(256);
    // Stream 5 never had a renderer, yet it counts as the last one left, so its removal triggers
    // the report.
    video->removeVideoRenderer(5);
    EXPECT_EQ(calls(), std::vector<std::string>{"videoPresentingChanged(0)"});
}

TEST_F(VideoControllerTest, ChainChangesAreReportedByPositionExceptAnEmptyFirstOne) {
    ASSERT_TRUE(video);
    video->onVideoPresentersChainUpdated(vz::ViE::Sidebar, {5, 6}, 2);
    EXPECT_EQ(calls(), (std::vector<std::string>{"videoPresentersChainUpdated2(0,5,6,2)", "videoPresenterChanging(0,5)",
                                                 "videoPresenterChanging(1,6)"}));
    // Compared with {5, 6}: position 0 becomes 0 and stays silent, position 1 keeps 6, position 2
    // gains 9. The 6 goes unreported although the chain type changed, so the comparison carries
    // across types.
    video->onVideoPresentersChainUpdated(vz::ViE::Gallery, {0, 6, 9}, 3);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"videoPresentersChainUpdated2(1,0,6,9,3)", "videoPresenterChanging(2,9)"}));
    // Position 0 goes from 0 to 6 and is reported; the positions that vanish, 1 and 2, cause no
    // call.
    video->onVideoPresentersChainUpdated(vz::ViE::Gallery, {6}, 1);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"videoPresentersChainUpdated2(1,6,1)", "videoPresenterChanging(0,6)"}));
}

TEST_F(VideoControllerTest, TheSwitchReportsOnlyChangesAndAutomaticReceiveLeavesAReceiverAlone) {
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->isVideoEnabled());
    EXPECT_FALSE(video->setVideoEnabled(true));
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(video->setVideoEnabled(false));
    // Both calls act on the same switch, and the return value tells whether it moved, so the two
    // together give a single videoDisabled().
    EXPECT_FALSE(video->disableVideo(false)) << "already off";
    EXPECT_EQ(calls(), std::vector<std::string>{"videoDisabled()"});

    video->enableAutoVideoReceive(true);
    EXPECT_TRUE(video->isVideoReceiveAutomated());
    EXPECT_FALSE(video->startVideo(false, false)) << "not presenting: automatic receive decides";
    EXPECT_FALSE(client->hasVideo());
    // Only the final flag reaches the recorded text, as 1.
    video->onStartCaptureDeviceFailure(vz::ViE::Device("c", "Cam"), {}, true);
    video->onVideoOveruseDetected(3);
    EXPECT_EQ(calls(), (std::vector<std::string>{"videoStartCaptureDeviceFailure(1)", "videoOveruseDetected(3)"}));
}

}  // namespace rz::video_controller_test
