// The video feature over a session proxy: what reaches the video engine's test backend, which operations make the
// engine apply its settings at once, the trace lines, and the defaults once the session or its video engine has
// gone.
#include "FeatureTesting.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_vie/Channel.h"
#include "cvn_voip/VideoEngine.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {
namespace {

using vz::VideoEngine;
namespace ViE = vz::ViE;

// A camera that is neither the default one nor external, with no model.
ViE::Device cameraDevice(std::string id, std::string name, std::string uniqueId) {
    ViE::Device device;
    device.id = std::move(id);
    device.name = std::move(name);
    device.uniqueId = std::move(uniqueId);
    return device;
}

// Test cases work through `proxy`, as an application would, while this fixture looks behind it at
// the engine of the same `session`. Both come from the base fixture.
class MeetingVideoFeatureTest : public FeatureTest {
protected:
    // Runs the function on the video test backend on the SDK thread, after everything queued there before.
    bool videoEngineHolds(const std::function<bool(VideoEngine&)>& check) {
        // The lambda writes this local by reference and it is read straight afterwards, so the
        // helper relies on onSdkThread returning only once the lambda has run. Starting from false
        // makes a missing client or engine count as a failed check; a caller cannot tell that from
        // a check that ran and said no.
        bool holds = false;
        onSdkThread([&] {
            const auto client = session->meetingClientForTesting();
            // Each link is tested before the next is followed, because a session that was cleaned
            // up has no video engine. The raw pointer is used only inside this lambda, while
            // `client` is held.
            VideoEngine* video = client && client->voipClient() ? client->voipClient()->videoEngine() : nullptr;
            holds = video && check(*video);
        });
        return holds;
    }
};

// Runs a table of feature calls against one live session and checks three things for each: the
// state the test backend ends up with, whether the count of applied settings moved, and the exact
// trace line.
TEST_F(MeetingVideoFeatureTest, EngineOperationsReachTheBackendWithTheirTraces) {
    rz::meeting::MeetingVideoFeature* video = proxy->video();
    ASSERT_TRUE(video);
    const ViE::Device camera = cameraDevice("cam-0", "Front Camera", "usb-1");
    // The camera's only capability, so the later request by size alone (1280 by 720) has exactly
    // this one to resolve to.
    const ViE::DevCapability hd{{1280, 720}, 30, ViE::RawFormat::MJPEG, 0};
    // The device list has to be in place before the table runs, since capturing by size looks up
    // the camera's capabilities. The lambda returns true so that the assertion fails only when
    // there is no engine.
    ASSERT_TRUE(videoEngineHolds([&](VideoEngine& v) {
        v.setCaptureDevicesForTesting({{camera, {hd}}});
        return true;
    }));
    unsigned updates = 0;
    // The comma expression stores the count and then yields true; returning the count itself would
    // fail the assertion whenever it was 0.
    ASSERT_TRUE(videoEngineHolds([&](VideoEngine& v) { return updates = v.updatesForTesting(), true; }));
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::string traced;  // Empty: none.
        int update;          // Whether the engine applied its settings at once: 0 no, 1 yes, -1 as the client likes.
        // Judged on the SDK thread after the operation, so it sees the operation's effect even if
        // that was queued there.
        std::function<bool(VideoEngine&)> engine;
    };
    // The order matters, as the cases share one engine and its state carries over. "Stop capturing
    // without update" finds the camera still applied only because "capture by size" applied it
    // just before.
    const Case cases[] = {
        {"capture with a capability, no update", [&] { video->startVideoCapturing(camera, hd, false); },
         "[SDK][API][Video] startVideoCapturing Front Camera (w=1280, h=720, fps=30, fmt=MJPEG, rot=0) 0 ", 0,
         [&](auto& v) {
             // Without an update the choice is looked for in the pending settings, the ones the
             // engine has yet to apply.
             return v.pendingSettings().captureDevice == camera && v.pendingSettings().captureCapability == hd;
         }},
        {"capture by size, updated", [&] { video->startVideoCapturing(camera, 1280, 720, true); },
         "[SDK][API][Video] startVideoCapturing Front Camera 1280 720 1 ", 1,
         [&](auto& v) {
             // Only width and height were passed, yet the whole capability has to match, its 30
             // fps and MJPEG included. That shows the size was resolved through the camera's own
             // list.
             return v.appliedForTesting().captureDevice == camera && v.appliedForTesting().captureCapability == hd;
         }},
        {"stop capturing without update", [&] { video->stopVideoCapturing(false); },
         "[SDK][API][Video] stopVideoCapturing 0 ", 0,
         [&](auto& v) {
             // Pending and applied settings differ on purpose here: the pending device is already
             // the empty one, while the applied one is still the camera until the next update.
             return v.pendingSettings().captureDevice == ViE::Device() && v.appliedForTesting().captureDevice == camera;
         }},
        {"stop capturing with update", [&] { video->stopVideoCapturing(true); },
         "[SDK][API][Video] stopVideoCapturing 1 ", 1,
         [&](auto& v) { return v.appliedForTesting().captureDevice == ViE::Device(); }},
        {"render format always updates", [&] { video->setRenderFormat(ViE::RawFormat::NV12); },
         "[SDK][API][Video] setRenderFormat 5 ", 1,
         [](auto& v) { return v.appliedForTesting().renderFormat == ViE::RawFormat::NV12; }},
        {"feed suspension traces its name only and updates", [&] { video->suspendFeed(true); },
         "[SDK][API][Video] suspendFeed ", 1, [](auto& v) { return v.appliedForTesting().feedSuspended; }},
        {"self view", [&] { video->enableSelfView(true); }, "[SDK][API][Video] enableSelfView 1 ", -1,
         [](auto& v) { return v.pendingSettings().selfViewStream; }},
        {"presenter in a slot", [&] { video->selectVideoPresenter(2, rz::types::SessionId(9)); },
         "[SDK][API][Video] selectVideoPresenter 2 9 ", -1,
         [](auto& v) { return v.selectedPresentersForTesting().at(2) == 9u; }},
        {"one source quality", [&] { video->selectSourceQuality(3, VideoEngine::SQ_High); },
         "[SDK][API][Video] selectSourceQuality 3 3 ", -1,
         [](auto& v) { return v.pendingSettings().sourcesQuality.at(3) == ViE::FlowQuality::Q720p; }},
        {"a map of qualities traces its size",
         [&] {
             // The spelled-out map type selects the overload taking several sources. Its trace
             // gives the number of entries, 2, and neither the sources nor their qualities; the
             // backend check then looks at source 4, where SQ_Medium has become Q360p.
             video->selectSourceQuality(
                 std::map<unsigned, VideoEngine::SourceQuality>{{1, VideoEngine::SQ_Low}, {4, VideoEngine::SQ_Medium}});
         },
         "[SDK][API][Video] selectSourceQuality 2 ", -1,
         [](auto& v) { return v.pendingSettings().sourcesQuality.at(4) == ViE::FlowQuality::Q360p; }},
        {"capture overuse", [&] { video->forceCaptureOveruse(true); }, "[SDK][API][Video] forceCaptureOveruse 1 ", -1,
         [](auto& v) { return v.pendingSettings().captureOveruse; }},
        {"layout sizes by their text",
         [&] {
             video->setViewLayoutFormat({320, 180}, {640, 360});
         },
         "[SDK][API][Video] setViewLayoutFormat 320,180 640,360 ", -1,
         [](auto& v) {
             // The second size passed, 640 by 360, is the one that arrives as the largest tile;
             // the first is checked through the trace alone.
             return v.pendingSettings().maxTileSize == ViE::Size{640, 360};
         }},
        {"backward steps", [&] { video->rewindSecondaryStreams(-3); }, "[SDK][API][Video] rewindSecondaryStreams -3 ",
         -1, [](auto& v) { return v.rewindsForTesting().back() == std::make_pair(ViE::RD_Backward, 3u); }},
        {"forward steps", [&] { video->rewindSecondaryStreams(2); }, "[SDK][API][Video] rewindSecondaryStreams 2 ", -1,
         [](auto& v) { return v.rewindsForTesting().back() == std::make_pair(ViE::RD_Forward, 2u); }},
        {"no steps go backward", [&] { video->rewindSecondaryStreams(0); },
         "[SDK][API][Video] rewindSecondaryStreams 0 ", -1,
         [](auto& v) { return v.rewindsForTesting().back() == std::make_pair(ViE::RD_Backward, 0u); }},
        {"renderers are not traced", [&] { video->stopVideoRenderer(static_cast<rz::VideoRenderer*>(nullptr)); }, "",
         -1, [](auto&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case keeps the lines of earlier operations out of the comparison
        // below.
        LogCapture log;
        c.operation();
        // This goes through the SDK thread behind the operation, so no waiting or polling is
        // needed before looking at the engine.
        EXPECT_TRUE(videoEngineHolds(c.engine));
        unsigned now = 0;
        ASSERT_TRUE(videoEngineHolds([&](VideoEngine& v) { return now = v.updatesForTesting(), true; }));
        // With a count of 5 before the case, `update` 1 expects exactly 6 and 0 expects 5 again,
        // so a second, needless update fails as well. Cases marked -1 skip the comparison.
        if (c.update >= 0) {
            EXPECT_EQ(now, updates + unsigned(c.update));
        }
        // The baseline moves on after every case, the -1 ones included; otherwise an update they
        // caused would be charged to the next case.
        updates = now;
        // The whole list is compared, so an extra line fails just as a missing one does, and an
        // untraced operation must leave no line at all.
        EXPECT_EQ(traces(log, "[SDK][API][Video]"),
                  c.traced.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.traced});
    }
    // The answers come back through the feature itself, and the list is unchanged by the capturing
    // and stopping above.
    EXPECT_EQ(video->getCaptureDevices(), std::vector<ViE::Device>{camera});
    EXPECT_EQ(video->getCaptureCapabilities(camera), std::vector<ViE::DevCapability>{hd});
}

TEST_F(MeetingVideoFeatureTest, SessionOperationsAndTheirTraces) {
    rz::meeting::MeetingVideoFeature* video = proxy->video();
    ASSERT_TRUE(video);
    // One capture spans all the calls, so the list at the end also fixes their order. The getters
    // called in between must leave no line, or that comparison fails.
    LogCapture log;
    video->enableVideo();
    EXPECT_TRUE(video->isVideoEnabled());
    video->disableVideo(true);
    EXPECT_FALSE(video->isVideoEnabled());
    video->enableAutoReceive(true);
    EXPECT_TRUE(video->isAutoReceiveEnabled());
    video->enableBlackFrames(false);
    EXPECT_FALSE(video->blackFramesEnabled());
    // A mode built with values of its own, so that reading it back cannot succeed by returning the
    // default, which receives 1 stream and not 4.
    const rz::types::ConferenceMode gallery(4, true, ViE::Gallery, false);
    std::ostringstream printed;
    // The expected trace is built with the mode's own printOn, so this test does not repeat that
    // text format and stays valid if the format changes.
    gallery.printOn(printed);
    video->setConferenceMode(gallery);
    EXPECT_EQ(video->getConferenceMode(), gallery);
    // The mode is kept by the session, but its stream count must also arrive in the engine's
    // pending settings: the 4 given above.
    EXPECT_TRUE(videoEngineHolds([](VideoEngine& v) { return v.pendingSettings().receiveStreamsNumber == 4; }));
    EXPECT_EQ(
        traces(log, "[SDK][API][Video]"),
        (std::vector<std::string>{"[SDK][API][Video] enableVideo ", "[SDK][API][Video] disableVideo 1 ",
                                  "[SDK][API][Video] enableAutoReceive 1 ", "[SDK][API][Video] enableBlackFrames 0 ",
                                  "[SDK][API][Video] setConferenceMode " + printed.str() + " "}));
}

// Without a session: defaults, the traces first; the camera change still reaches the process's video engine.
TEST_F(MeetingVideoFeatureTest, DefaultsOnceTheSessionHasGone) {
    // The pointer is fetched while the session exists and used after it has gone, so the feature
    // has to outlive the session and look it up again at each call.
    rz::meeting::MeetingVideoFeature* video = proxy->video();
    ASSERT_TRUE(video);
    session.reset();
    LogCapture log;
    // The arguments are traced as numbers, SendReceive as 1, which is why the expected line reads
    // "start 1 1". The line is written even though the call then fails.
    EXPECT_FALSE(video->start(rz::meeting::VideoTransmission::SendReceive, true));
    EXPECT_FALSE(video->stop());
    // The one flag here whose default is true; the others answer false without a session.
    EXPECT_TRUE(video->blackFramesEnabled());
    EXPECT_FALSE(video->isVideoEngineStarted());
    EXPECT_EQ(video->getConferenceMode(), rz::types::ConferenceMode());
    EXPECT_EQ(video->getConferenceMode().recvStreams, 1u);
    EXPECT_TRUE(video->getCaptureDevices().empty());
    EXPECT_EQ(video->getCaptureDevice(), ViE::Device());
    EXPECT_EQ(video->getCaptureCapability(), ViE::DevCapability());
    EXPECT_EQ(video->getVideoStatistics(), VideoEngine::Statistics());
    EXPECT_EQ(video->getScreenSharingStatistics().sentBytes, 0u);
    EXPECT_EQ(video->getVideoPresenter(0), rz::types::SessionId());
    EXPECT_FALSE(video->lockRenderFrame(1));
    EXPECT_FALSE(video->handleExternalCaptureFrame(nullptr, 0, ViE::RawFormat::I420, 0, 0));
    // Set beforehand to see that the call leaves the caller's variable alone when there is nothing
    // to report: the size is 0 and the layout is still Gallery.
    ViE::ViewLayout layout = ViE::Gallery;
    EXPECT_EQ(video->presentersStackSize(layout), 0u);
    EXPECT_EQ(layout, ViE::Gallery);
    video->setVideoDumpLocation("/tmp/dumps");
    video->startVideoDump();
    // Four lines for all the calls above: the getters, the render lock and the refused external
    // frame write none.
    EXPECT_EQ(traces(log, "[SDK][API][Video]"),
              (std::vector<std::string>{"[SDK][API][Video] start 1 1 ", "[SDK][API][Video] stop ",
                                        "[SDK][API][Video] setVideoDumpLocation /tmp/dumps ",
                                        "[SDK][API][Video] startVideoDump "}));

    const auto engine = ViE::Engine::instance();
    ASSERT_TRUE(engine);
    // The engine instance is shared by the whole process, so earlier tests may have raised this
    // count already. Only the difference is checked: exactly one more after the call.
    const int before = engine->deviceChangesForTesting();
    video->onCaptureDevicesNumberChanged();
    EXPECT_EQ(engine->deviceChangesForTesting(), before + 1);
}

// Between meetings the session lives on without a video engine: the engine's operations do nothing but still
// trace, the session's still answer.
TEST_F(MeetingVideoFeatureTest, AfterTheCleanUpOnlyTheSessionAnswers) {
    rz::meeting::MeetingVideoFeature* video = proxy->video();
    ASSERT_TRUE(video);
    ASSERT_TRUE(videoEngineHolds([](VideoEngine& v) {
        v.setCaptureDevicesForTesting({{cameraDevice("cam-0", "Cam", "u"), {}}});
        return true;
    }));
    // Proves the list was filled before the clean-up, so that the empty answer below means the
    // engine has gone and not that the setup failed.
    ASSERT_EQ(video->getCaptureDevices().size(), 1u);
    session->cleanUp();
    // Started after the clean-up, so the lines compared at the end come only from the calls made
    // without an engine.
    LogCapture log;
    EXPECT_TRUE(video->getCaptureDevices().empty());
    // The call has no engine to reach, but its trace is still written, with the device shown by
    // its name, "Cam".
    video->startVideoCapturing(cameraDevice("cam-0", "Cam", "u"), 640, 360, true);
    EXPECT_FALSE(video->isVideoCapturingStarted());
    // True here although no engine exists, because the session is still there to take the request;
    // once the session itself has gone, the same call answers false.
    EXPECT_TRUE(video->start(rz::meeting::VideoTransmission::Receive, false));
    EXPECT_EQ(traces(log, "[SDK][API][Video]"),
              (std::vector<std::string>{"[SDK][API][Video] startVideoCapturing Cam 640 360 1 ",
                                        "[SDK][API][Video] start 0 0 "}));
}

}  // namespace
}  // namespace cvn::testing
