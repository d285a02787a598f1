// The meeting client's video-engine operations on the least video engine: remembered settings, the conference mode,
// source qualities, pinned presenters, renderers, and the screen-sharing bit rates on the media test clock.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_mte/Clock.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip_core/VoIPException.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace rz::video_operations_test {

class VideoEngineOperationsTest : public ::testing::Test {
protected:
    VideoEngineOperationsTest() : client(boost::make_shared<MeetingClient>(&io)) {
        client->setVideoNotificationsDelegate(rec.getVideoDelegate());
    }
    ~VideoEngineOperationsTest() override {
        client->cleanUp();
        client.reset();
        environment.stop();
    }
    vz::VideoEngine& engine() { return *client->voipClient()->videoEngine(); }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    cvn::testing::RecordingDelegates rec;
    boost::shared_ptr<MeetingClient> client;
};

TEST_F(VideoEngineOperationsTest, EdgeCasesOfTheRememberedSettings) {
    ASSERT_TRUE(client->voipClient() && client->voipClient()->videoEngine());
    cvn::testing::LogCapture logs;

    // The stored format is set again before a capture device opens.
    EXPECT_TRUE(client->setRenderFormat(vz::ViE::RawFormat::NV12));
    engine().setRenderFormat(vz::ViE::RawFormat::BGRA);
    vz::ViE::Device camera;
    camera.id = "cam0";
    EXPECT_TRUE(client->setCaptureDevice(camera, vz::ViE::DevCapability{{640, 480}, 30}));
    EXPECT_EQ(engine().pendingSettings().renderFormat, vz::ViE::RawFormat::NV12);
    EXPECT_EQ(client->getCaptureDevice(), camera);
    EXPECT_EQ(client->getCaptureCapability().size.width, 640u);

    // force reaches the engine but is never stored.
    const unsigned updates = engine().updatesForTesting();
    client->setConferenceMode(types::ConferenceMode(3, true, vz::ViE::Gallery, true));
    EXPECT_TRUE(logs.contains(Log::EVT, " - force refresh: 1"));
    EXPECT_FALSE(engine().pendingSettings().forceRefresh) << "handed over once";
    EXPECT_EQ(engine().appliedForTesting().receiveStreamsNumber, 3);
    EXPECT_EQ(client->conferenceMode(), types::ConferenceMode(3, true, vz::ViE::Gallery, false));
    EXPECT_TRUE(logs.contains(Log::INF, "MeetingClient::setConferenceMode: layout=1 recvStreams=3 discardPrimary=1"));
    EXPECT_EQ(engine().updatesForTesting(), updates + 1);

    // Out of range: the engine's text reaches the caller, the mode is stored, no update and no line.
    for (const unsigned streams : {0u, 26u}) {
        SCOPED_TRACE(streams);
        const auto before = engine().updatesForTesting();
        try {
            client->setConferenceMode(types::ConferenceMode(streams, false, vz::ViE::VL_Default, false));
            ADD_FAILURE() << "no exception";
        } catch (const vz::VoIPException& e) {
            EXPECT_NE(std::string(e.what()).find("Number of video streams is out of borders"), std::string::npos);
        }
        EXPECT_EQ(client->conferenceMode().recvStreams, streams);
        EXPECT_EQ(engine().updatesForTesting(), before);
        EXPECT_FALSE(logs.contains(Log::INF, "recvStreams=" + std::to_string(streams) + " "));
    }

    // An empty quality map makes no call, not even an update; a full one updates once.
    client->updateVideoEngine();
    const unsigned settled = engine().updatesForTesting();
    client->selectSourceQuality(std::map<unsigned, vz::VideoEngine::SourceQuality>{});
    EXPECT_FALSE(engine().isChanged());
    client->selectSourceQuality({{1, vz::VideoEngine::SQ_Low}, {2, vz::VideoEngine::SQ_High}});
    EXPECT_EQ(engine().updatesForTesting(), settled + 1);
    EXPECT_EQ(engine().appliedForTesting().sourcesQuality,
              (std::map<uint32_t, vz::ViE::FlowQuality::Type>{{1, vz::ViE::FlowQuality::Q180p},
                                                              {2, vz::ViE::FlowQuality::Q720p}}));

    // External capture is applied before it is recorded. Frames go to the session's video channel, which takes
    // none while its camera cannot start.
    unsigned char pixels[16] = {};
    EXPECT_FALSE(client->onExternalCaptureFrame(pixels, sizeof pixels, vz::ViE::RawFormat::I420, 4, 2));
    client->enableExternalCapture(true);
    EXPECT_TRUE(engine().appliedForTesting().externalCapture);
    EXPECT_FALSE(client->onExternalCaptureFrame(pixels, sizeof pixels, vz::ViE::RawFormat::I420, 4, 2));
    client->rewindVideoSlots(vz::ViE::RD_Forward, 2);
    EXPECT_EQ(engine().rewindsForTesting().size(), 1u);
    EXPECT_FALSE(client->lockRenderFrame(1));
}

TEST_F(VideoEngineOperationsTest, PresenterIsPinnedAndReleasedAndTheShownOneLocked) {
    client->createMeetingObjects();
    cvn::testing::LogCapture logs;
    client->selectPresenter(1, types::SessionId(5));
    client->selectPresenter(1, types::SessionId(0));
    EXPECT_TRUE(
        logs.contains(Log::INF, "MeetingClient::selectPresenter sourceType = 1 selectedPresenter = 0 sessionId = 5"));
    EXPECT_TRUE(
        logs.contains(Log::INF, "MeetingClient::selectPresenter sourceType = 1 selectedPresenter = 5 sessionId = 0"));
    EXPECT_TRUE(engine().selectedPresentersForTesting().empty());

    // The one the video controller shows for the source type is pinned.
    client->getVideoController()->setVideoPresenter(1, types::SessionId(9));
    client->lockVideoPresenter(1, true);
    EXPECT_EQ(engine().selectedPresentersForTesting(), (std::map<unsigned, unsigned>{{1, 9}}));
    EXPECT_TRUE(logs.contains(Log::INF, "MeetingClient::lockVideoPresenter sourceType = 1 lock = 1"));
    client->lockVideoPresenter(1, false);
    EXPECT_TRUE(engine().selectedPresentersForTesting().empty());
    EXPECT_EQ(rec.texts(), (std::vector<std::string>{
                               "videoSelectPresenterModeChanged(1,5,1)", "videoSelectPresenterModeChanged(1,0,0)",
                               "videoSelectPresenterModeChanged(1,9,1)", "videoSelectPresenterModeChanged(1,0,0)"}));
    EXPECT_TRUE(client->setRenderer(nullptr));
}

TEST_F(VideoEngineOperationsTest, WithoutAVideoControllerRenderersAndLocksDoNothing) {
    // As a session from the pre-lobby: no video controller.
    ASSERT_FALSE(client->getVideoController());
    EXPECT_FALSE(client->setRenderer(nullptr));
    client->removeRenderer(3);
    client->lockVideoPresenter(1, true);
    EXPECT_TRUE(engine().selectedPresentersForTesting().empty());
    EXPECT_TRUE(rec.texts().empty());
}

TEST_F(VideoEngineOperationsTest, WithoutAVoIPClientSettersAnswerFalseAndGettersDefaults) {
    client->cleanupClient();
    EXPECT_FALSE(client->setRenderFormat(vz::ViE::RawFormat::NV12));
    EXPECT_FALSE(client->setCaptureDevice({}, {}));
    EXPECT_FALSE(client->forceCaptureOveruse(true));
    EXPECT_FALSE(client->enableRenderOveruse(true));
    EXPECT_FALSE(client->updateVideoEngine());
    EXPECT_TRUE(client->getCaptureDevices().empty());
    EXPECT_EQ(client->getCaptureDevice(), vz::ViE::Device());
    EXPECT_EQ(client->getVideoStatistics(), vz::VideoEngine::Statistics());
    EXPECT_FALSE(client->isVideoEngineStarted());
    EXPECT_FALSE(client->isQASession());
    client->selectPresenter(1, types::SessionId(5));
    EXPECT_TRUE(rec.texts().empty());
}

TEST_F(VideoEngineOperationsTest, ScreenSharingRatesAreAveragedOverWholeSecondsOfTheMediaClock) {
    static std::atomic<uint64_t> nowMs{100000};
    vz::MTE::setClockForTesting([] { return nowMs.load(); });
    vz::ScreenSharingEngine* sharing = client->screenSharingEngine();
    ASSERT_TRUE(sharing);
    struct Step {
        uint64_t atMs;
        uint64_t received;
        uint64_t sent;
        uint64_t receiveRate;
        uint64_t sendRate;
    };
    // The first reading settles the baseline; readings within one second divide by 1.
    const std::vector<Step> steps = {
        {100000, 0, 0, 0, 0},
        {100400, 500, 100, 4000, 800},
        {102400, 1000, 100, 2000, 0},
        {102900, 1000, 350, 0, 2000},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMs);
        nowMs = s.atMs;
        sharing->setIOStatsForTesting({s.sent, s.received});
        const ScreenSharingStats stats = client->getScreenSharingStatistics();
        if (&s == &steps.front()) continue;
        EXPECT_EQ(stats.receivedBytes, s.received);
        EXPECT_EQ(stats.sentBytes, s.sent);
        EXPECT_EQ(stats.receiveBitrate, s.receiveRate);
        EXPECT_EQ(stats.sendBitrate, s.sendRate);
    }
    vz::MTE::setClockForTesting(nullptr);
}

}  // namespace rz::video_operations_test
