/*
 * Exercises the video engine facade against a live dispatcher taken from the media fixture.
 * Setters write to a pending settings record inside the facade, update() copies that record to the
 * dispatcher, and the tests compare the two sides before and after. To see whether a copy took
 * place, they first plant a recognisable value in the dispatcher's record and then check whether
 * it survived. Log captures confirm what is reported along the way. The last two tests cover
 * queries answered with and without a video channel, and the link between facade and agent when
 * either is destroyed first.
 */
#include "MediaFixture.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vie/Channel.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/VideoEngine.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace video_engine_test {

using vz::VideoEngine;
using vz::ViE::VideoSettings;
namespace ViE = vz::ViE;

// Every callback is an empty override, there only to make the class concrete. What the tests use
// is the object's lifetime and its address, never an event delivered to it.
class Agent : public VideoEngine::Agent {
public:
    void onVideoFramesAvailable(const std::map<uint32_t, std::shared_ptr<ViE::Frame>>&, unsigned) override {}
    void onVideoStreamingStatusChanged(bool) override {}
    void onVideoPresentersChainUpdated(ViE::ViewLayout, const std::vector<uint32_t>&, unsigned long) override {}
    void onVideoPresentersStackUpdated(ViE::ViewLayout, uint32_t) override {}
    void onVideoRewindingEnded() override {}
    void onVideoOveruseDetected(int) override {}
    void onStartCaptureDeviceFailure(const ViE::Device&, const ViE::DevCapability&, bool) override {}
};

class VideoEngineTest : public mediatest::MediaFixture {
protected:
    // The base fixture is constructed before this member, so the inherited session is already
    // there for the facade to take.
    VideoEngineTest() : facade(std::make_unique<VideoEngine>(session)) {}
    // The facade goes while the base fixture is still whole, since the base destructor runs only
    // after this body. A test that has already reset the pointer is fine, as resetting an empty
    // unique_ptr does nothing.
    ~VideoEngineTest() override { facade.reset(); }

    // The dispatcher's settings are replaced by a marked record, so a later hand-over shows.
    void markDispatcher() {
        // Apart from the marker, the record holds default values, so marking also wipes whatever
        // an earlier update delivered. The marker works only while no test asks for 17 streams:
        // the pending record here carries other counts, such as 9 after the conference mode row,
        // so a hand-over always replaces it.
        VideoSettings marked;
        marked.receiveStreamsNumber = 17;
        dispatcher()->setVideoSettings(marked);
    }
    // Reads the dispatcher's side only. The answer means something only after markDispatcher(),
    // and one hand-over uses the mark up.
    bool handedOver() const { return dispatcher()->videoSettings().receiveStreamsNumber != 17; }

    std::unique_ptr<VideoEngine> facade;
};

// Each setter changes the pending record only; update() hands the whole record over when something changed, and a
// setter repeating the pending value changes nothing, except the three that always mark the facade changed.
TEST_F(VideoEngineTest, SettersReachTheDispatcherAtTheNextUpdateOnlyWhenTheyChangeSomething) {
    ViE::Device cam("c1", "Cam");
    const ViE::DevCapability hd{1280, 720};
    int callbackTarget = 0;
    // Only the address is compared. No callback object lives behind it, so nothing may be called
    // through this pointer.
    auto* callback = reinterpret_cast<ViE::CaptureCallback*>(&callbackTarget);
    ViE::FrameBuffer frame;
    static const unsigned char pixels[4] = {1, 2, 3, 4};
    frame.assignData(pixels, sizeof pixels);
    // One setter call with a predicate that recognises its effect. The same predicate is applied
    // to the pending record and later to the dispatcher's, so both must show the value.
    struct Row {
        const char* name;
        std::function<void()> set;
        std::function<bool(const VideoSettings&)> holds;
        // Expected outcome of the second, identical call: true if update() still hands the record
        // over, false if the repeat is ignored.
        bool alwaysChanges;
    };
    // The rows share one facade and their values pile up in its pending record. A new row must
    // therefore ask for something that differs from both the defaults and the rows above it, or
    // its first call would count as no change. The sources reset comes after the source quality
    // row, so it has an entry to erase.
    const Row rows[] = {
        {"render format", [&] { facade->setRenderFormat(ViE::RawFormat::NV12); },
         [](const auto& s) { return s.renderFormat == ViE::RawFormat::NV12; }, false},
        {"view layout flags", [&] { facade->setViewLayoutFlags(0x2a); },
         [](const auto& s) { return s.viewLayoutFlags == 0x2au; }, false},
        {"tile sizes",
         [&] {
             facade->setViewLayoutFormat({320, 180}, {1280, 720});
         },
         [](const auto& s) { return s.minTileSize == ViE::Size(320, 180) && s.maxTileSize == ViE::Size(1280, 720); },
         false},
        {"self view", [&] { facade->enableSelfView(false); }, [](const auto& s) { return !s.selfViewStream; }, false},
        {"mirroring", [&] { facade->enableSelfMirroring(false); }, [](const auto& s) { return !s.selfMirroring; },
         false},
        {"external capture", [&] { facade->enableExternalCapture(true, frame); },
         [&](const auto& s) { return s.externalCapture && s.externalFrame == frame; }, false},
        {"external capability", [&] { facade->setExternalDevCapability(hd); },
         [&](const auto& s) { return s.externalCapability == hd; }, false},
        {"capture callback", [&] { facade->setCaptureCallback(callback); },
         [&](const auto& s) { return s.captureCallback == callback; }, false},
        {"capture overuse", [&] { facade->forceCaptureOveruse(true); }, [](const auto& s) { return s.captureOveruse; },
         false},
        {"render overuse handling", [&] { facade->enableRenderOveruseHandling(false); },
         [](const auto& s) { return !s.renderOveruseHandling; }, false},
        {"feed", [&] { facade->suspendFeed(true); }, [](const auto& s) { return s.feedSuspended; }, false},
        {"source quality", [&] { facade->selectSourceQuality(5, VideoEngine::SQ_Medium); },
         [](const auto& s) { return s.sourcesQuality.at(5) == ViE::FlowQuality::Q360p; }, false},
        {"device", [&] { facade->setCaptureDevice(cam, hd); },
         [&](const auto& s) { return s.captureDevice == cam && s.captureCapability == hd; }, true},
        {"conference mode", [&] { facade->setConferenceMode(ViE::Gallery, 9, true, false); },
         [](const auto& s) {
             return s.viewLayout == ViE::Gallery && s.receiveStreamsNumber == 9 && s.discardPrimaryStream &&
                    s.conferenceModeChanged;
         },
         true},
        {"sources reset", [&] { facade->resetSourcesQuality(); },
         [](const auto& s) { return s.sourcesQuality.empty(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        markDispatcher();
        row.set();
        EXPECT_TRUE(facade->isChanged());
        EXPECT_TRUE(row.holds(facade->pendingSettings()));
        EXPECT_FALSE(handedOver()) << "nothing before update";
        facade->update();
        EXPECT_FALSE(facade->isChanged());
        EXPECT_TRUE(handedOver());
        EXPECT_TRUE(row.holds(dispatcher()->videoSettings()));

        // The first update overwrote the mark, so it has to be planted again before the repeat can
        // be judged.
        markDispatcher();
        row.set();
        facade->update();
        EXPECT_EQ(handedOver(), row.alwaysChanges) << "the same value again";
    }
}

TEST_F(VideoEngineTest, OutOfRangeArgumentsThrowAndLeaveThePendingRecordAlone) {
    struct Row {
        const char* name;
        std::function<void()> call;
        // Held as std::string so that the comparison with what() is made on the text and not on
        // two pointers.
        std::string message;
    };
    const Row rows[] = {
        {"no streams", [&] { facade->setConferenceMode(ViE::Gallery, 0, false, false); },
         "Number of video streams is out of borders"},
        {"26 streams", [&] { facade->setConferenceMode(ViE::Gallery, 26, false, false); },
         "Number of video streams is out of borders"},
        {"lower maximum tile",
         [&] {
             facade->setViewLayoutFormat({0, 720}, {0, 360});
         },
         "Wrong tile sizes order"},
        {"quality 4", [&] { facade->selectSourceQuality(7, VideoEngine::SourceQuality(4)); },
         "Unknown source quality [4]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A full copy, taken per row, so that a setter which stored part of its arguments before
        // throwing would be caught.
        const VideoSettings before = facade->pendingSettings();
        try {
            row.call();
            // Reached only if the call did not throw. The failure is recorded and the checks below
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const vz::VoIPException& e) {
            EXPECT_EQ(e.what(), row.message);
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), row.message);
        }
        EXPECT_EQ(facade->pendingSettings(), before);
        EXPECT_FALSE(facade->isChanged());
    }

    // Both ends of the accepted range, 1 and 25, next to the rejected 0 and 26 above.
    facade->setConferenceMode(ViE::Gallery, 1, false, false);
    facade->setConferenceMode(ViE::Gallery, 25, false, false);
    EXPECT_EQ(facade->pendingSettings().receiveStreamsNumber, 25);
    // The minimum is wider than the maximum, 1280 against 640, but 360 does not exceed 720 in
    // height, so the pair is accepted. The rejected row had 720 over 360.
    facade->setViewLayoutFormat({1280, 360}, {640, 720});
    EXPECT_EQ(facade->pendingSettings().minTileSize, ViE::Size(1280, 360)) << "only heights are ordered";
}

// The mode repeated without a forced refresh stores nothing yet still counts as a mode change; a forced refresh
// reaches the dispatcher once.
TEST_F(VideoEngineTest, AForcedRefreshIsHandedOverOnce) {
    facade->setConferenceMode(ViE::Sidebar, 25, false, false);
    EXPECT_TRUE(facade->pendingSettings().conferenceModeChanged);
    EXPECT_TRUE(facade->isChanged());

    facade->setConferenceMode(ViE::Sidebar, 25, false, true);
    EXPECT_TRUE(facade->pendingSettings().forceRefresh);
    cvn::testing::LogCapture log;
    facade->update();
    EXPECT_TRUE(log.contains(Log::EVT, " - force refresh: 1"));
    EXPECT_FALSE(facade->pendingSettings().forceRefresh);

    // An unrelated change is needed here, because update() without one would hand nothing over and
    // the mark would stay.
    facade->setRenderFormat(ViE::RawFormat::NV12);
    markDispatcher();
    facade->update();
    EXPECT_TRUE(handedOver());
    EXPECT_FALSE(facade->pendingSettings().forceRefresh);
    EXPECT_TRUE(dispatcher()->videoSettings().conferenceModeChanged) << "stays set";
}

// One source's preference over a sequence of asks: "default" removes an entry and never stores one.
TEST_F(VideoEngineTest, SourceQualityDefaultMeansNoPreference) {
    struct Step {
        VideoEngine::SourceQuality quality;
        bool changes;
        int layer;  // -1: no entry
    };
    // Source 7 traced: default on an empty map changes nothing, high stores Q720p, high again is
    // ignored, low replaces it with Q180p, and default erases the entry. Each step relies on the
    // state left by the one before, so their order matters.
    const Step steps[] = {
        {VideoEngine::SQ_Default, false, -1},
        {VideoEngine::SQ_High, true, ViE::FlowQuality::Q720p},
        {VideoEngine::SQ_High, false, ViE::FlowQuality::Q720p},
        {VideoEngine::SQ_Low, true, ViE::FlowQuality::Q180p},
        {VideoEngine::SQ_Default, true, -1},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        // A fresh capture per step keeps a line logged by an earlier step from satisfying this
        // one.
        cvn::testing::LogCapture log;
        facade->selectSourceQuality(7, step.quality);
        EXPECT_EQ(facade->isChanged(), step.changes);
        EXPECT_EQ(log.contains(Log::EVT, "quality for source(7)"), step.changes);
        const auto& qualities = facade->pendingSettings().sourcesQuality;
        if (step.layer < 0)
            EXPECT_EQ(qualities.count(7), 0u);
        else
            EXPECT_EQ(qualities.at(7), step.layer);
        // Clears the changed flag, so that the next step's isChanged() reflects its own call
        // alone.
        facade->update();
    }
    cvn::testing::LogCapture log;
    facade->resetSourcesQuality();
    EXPECT_TRUE(facade->isChanged()) << "even when empty";
    EXPECT_TRUE(log.contains(Log::EVT, "Discarding all sources quality presets"));
}

// update() writes one line per field that differs from the dispatcher's record, in the record's own words.
TEST_F(VideoEngineTest, UpdateLogsWhatItChanges) {
    facade->setCaptureDevice(ViE::Device("c1", "Cam"), ViE::DevCapability{640, 360});
    facade->setViewLayoutFlags(0x1f);
    facade->setConferenceMode(ViE::Gallery, 4, false, false);
    facade->suspendFeed(true);
    facade->selectSourceQuality(3, VideoEngine::SQ_Low);
    {
        // Capturing starts after the setters, so the lines found come from update() and not from
        // the calls that prepared it.
        cvn::testing::LogCapture log;
        facade->update();
        const std::string lines[] = {
            "Updating video settings:",
            " - capture device: [NONE] => [Cam]",
            std::string(" - capture capability: [(w=0, h=0, fps=0, fmt=Unknown, rot=0)] => ") +
                "[(w=640, h=360, fps=0, fmt=Unknown, rot=0)]",
            " - view layout flags: [0x0] => [0x1f]",
            " - number of receive streams: [25] => [4]",
            " - conference mode changed: [0] => [1]",
            " - sources quality changed",
            " - feed is suspened",
        };
        for (const std::string& line : lines) EXPECT_TRUE(log.contains(Log::EVT, line)) << line;
        EXPECT_FALSE(log.contains(Log::EVT, " - self mirroring")) << "unchanged";
    }

    cvn::testing::LogCapture quiet;
    facade->update();
    EXPECT_FALSE(quiet.contains(Log::EVT, "Updating video settings")) << "nothing changed since";
}

TEST_F(VideoEngineTest, ChannelQuestionsHaveNeutralAnswersWithoutAChannelAndReachItOtherwise) {
    ViE::ViewLayout layout = ViE::Gallery;
    EXPECT_EQ(facade->presentersStackSize(layout), 0u);
    EXPECT_EQ(layout, ViE::ViewLayout(0));
    EXPECT_TRUE(facade->presentersStack(0, 5).empty());
    EXPECT_EQ(facade->lockRenderFrame(1), nullptr);
    // A 2x2 I420 picture takes 4 bytes of luma and 1 for each of the two chroma planes, 6 in all.
    // The size is thus valid, and the refusal comes from having no channel.
    unsigned char pixels[6] = {};
    EXPECT_FALSE(facade->onExternalCaptureFrame(pixels, sizeof pixels, ViE::RawFormat::I420, 2, 2));
    const VideoEngine::Statistics stats = facade->statistics();
    EXPECT_EQ(stats.capture.srcRate, -1);
    EXPECT_EQ(stats.render.streams, 25u);
    EXPECT_EQ(stats.transportType, 0u);

    // A camera makes the dispatcher install the session's video channel; the facade finds it there.
    facade->setCaptureDevice(ViE::Device("c1", "Cam"), ViE::DevCapability{640, 360});
    facade->update();
    // The cast gives null if the engine found is of another type, and the assertion then ends the
    // test before the pointer is used.
    const auto channel = std::dynamic_pointer_cast<ViE::Channel>(dispatcher()->engine(8));
    ASSERT_NE(channel, nullptr);
    // The earlier call overwrote this out parameter with 0. Setting it again shows that the next
    // call writes the channel's layout.
    layout = ViE::Gallery;
    EXPECT_EQ(facade->presentersStackSize(layout), channel->getStackSize());
    EXPECT_EQ(layout, channel->getViewLayout());
    // Plants a stack in the facade that must be ignored while a channel exists.
    facade->setPresentersStackForTesting(ViE::Gallery, {4, 5, 6});
    EXPECT_EQ(facade->presentersStack(0, 5), channel->stackSnapshot(0, 5)) << "the channel's, not the stand-in";
}

TEST_F(VideoEngineTest, TheAgentLinkHoldsWhicheverSideGoesFirst) {
    {
        // The inner scope destroys the agent while the facade lives on, so the facade must end up
        // with no pointer to it.
        Agent agent;
        facade->setAgent(&agent);
        EXPECT_EQ(facade->agent(), &agent);
    }
    EXPECT_EQ(facade->agent(), nullptr) << "a destroyed agent leaves";

    Agent first;
    Agent second;
    facade->setAgent(&first);
    // Replacing the agent must also release the first one, which would otherwise keep a link to a
    // facade it no longer serves.
    facade->setAgent(&second);
    EXPECT_EQ(facade->agent(), &second);
    // Must happen before the end of the test body, where both agents are destroyed; left to the
    // fixture's destructor, the facade would outlive them and the other order would go untested.
    facade.reset();
    // Neither agent points at the gone facade: their destructors would otherwise write into it (ASan would say).
}

}  // namespace video_engine_test
