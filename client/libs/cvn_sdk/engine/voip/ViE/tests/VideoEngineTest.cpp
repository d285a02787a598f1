#include "cvn_vie/VideoEngine.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vz {
namespace {

// Each setter records its value without applying it; update() applies everything recorded, once.
TEST(VideoEngineTest, SettingsTakeEffectAtTheNextUpdate) {
    VideoEngine engine(nullptr);
    const VideoEngine::Settings initial = engine.settings();
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<bool(const VideoEngine::Settings&)> applied;
    };
    ViE::DevCapability hd{{1280, 720}, 30};
    ViE::Device cam;
    cam.name = "Cam";
    const Case cases[] = {
        {"render format", [&] { engine.setRenderFormat(ViE::RawFormat::NV12); },
         [](const auto& s) { return s.renderFormat == ViE::RawFormat::NV12; }},
        {"conference mode", [&] { engine.setConferenceMode(ViE::Gallery, 9, true, true); },
         [](const auto& s) { return s.layout == ViE::Gallery && s.recvStreams == 9u && s.discardPrimaryStream; }},
        {"self view", [&] { engine.enableSelfView(true); }, [](const auto& s) { return s.selfView; }},
        {"mirroring", [&] { engine.enableSelfMirroring(true); }, [](const auto& s) { return s.selfMirroring; }},
        {"external capture", [&] { engine.enableExternalCapture(true); },
         [](const auto& s) { return s.externalCapture; }},
        {"layout flags", [&] { engine.setViewLayoutFlags(6); }, [](const auto& s) { return s.viewLayoutFlags == 6; }},
        {"quality", [&] { engine.selectSourceQuality(3, VideoEngine::SQ_High); },
         [](const auto& s) { return s.sourceQualities.at(3) == VideoEngine::SQ_High; }},
        {"quality reset", [&] { engine.resetSourcesQuality(); },
         [](const auto& s) { return s.sourceQualities.empty(); }},
        {"capture overuse", [&] { engine.forceCaptureOveruse(true); }, [](const auto& s) { return s.captureOveruse; }},
        {"external capability", [&] { engine.setExternalDevCapability(hd); },
         [&](const auto& s) { return s.externalDevCapability == hd; }},
        {"feed", [&] { engine.suspendFeed(true); }, [](const auto& s) { return s.feedSuspended; }},
        {"device", [&] { engine.setCaptureDevice(cam, hd); },
         [&](const auto& s) { return s.device.name == "Cam" && s.capability == hd; }},
    };
    unsigned updates = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoEngine::Settings before = engine.appliedForTesting();
        c.set();
        EXPECT_TRUE(engine.isChanged());
        EXPECT_TRUE(c.applied(engine.settings())) << "recorded";
        EXPECT_EQ(engine.appliedForTesting(), before) << "not yet applied";
        engine.update();
        EXPECT_TRUE(c.applied(engine.appliedForTesting()));
        EXPECT_EQ(engine.updatesForTesting(), ++updates);
        engine.update();
        EXPECT_EQ(engine.updatesForTesting(), updates) << "nothing changed since";
    }
    EXPECT_NE(engine.settings(), initial);
}

TEST(VideoEngineTest, ReceiveStreamCountMustBeOneToTwentyFive) {
    struct Case {
        unsigned streams;
        bool ok;
    };
    const Case cases[] = {{0, false}, {1, true}, {25, true}, {26, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.streams);
        VideoEngine engine(nullptr);
        if (c.ok) {
            engine.setConferenceMode(ViE::Sidebar, c.streams, false, false);
            EXPECT_EQ(engine.settings().recvStreams, c.streams);
            continue;
        }
        try {
            engine.setConferenceMode(ViE::Gallery, c.streams, false, false);
            ADD_FAILURE() << "accepted";
        } catch (const VoIPException& e) {
            EXPECT_STREQ(e.what(), "Number of video streams is out of borders");
        }
        EXPECT_FALSE(engine.isChanged());
        EXPECT_EQ(engine.settings().layout, ViE::Sidebar) << "a refused mode records nothing";
    }
}

}  // namespace
}  // namespace vz
