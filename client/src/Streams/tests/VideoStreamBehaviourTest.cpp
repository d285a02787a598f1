#include "Streams/impl/VideoStreamBehaviour.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace VideoStreamBehaviourTest {

using Strings = std::vector<std::string>;

// The registry as the behaviour sees it: what was registered, and the destinations a stream would feed.
class RecordingStreams final : public Streams::IStreamsController {
public:
    void registerDestination(uint32_t id, Streams::RenderDestination* d) override {
        calls.push_back("register " + std::to_string(id));
        bound[id].push_back(d);
    }
    void unregisterDestination(uint32_t id, Streams::RenderDestination* d) override {
        calls.push_back("unregister " + std::to_string(id));
        auto& list = bound[id];
        list.erase(std::remove(list.begin(), list.end(), d), list.end());
    }
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(uint32_t) override { return nullptr; }

    Strings calls;
    std::map<uint32_t, std::vector<Streams::RenderDestination*>> bound;
};

class Page : public sciter::window {
public:
    Page() : sciter::window(SW_MAIN) { bind(); }
};

class VideoStreamBehaviourTest : public ::testing::Test {
protected:
    VideoStreamBehaviourTest() {
        (void)&Streams::video_generated_stream_factory_instance;
        Streams::setStreams(streams);
    }
    ~VideoStreamBehaviourTest() override { Streams::setStreams(nullptr); }

    HELEMENT element(const char16_t* src) {
        std::map<std::string, std::u16string> attributes;
        if (src) attributes["src"] = src;
        return kit.addElement(page->get_hwnd(), {"ucc-video-stream"}, attributes);
    }
    // The one destination that the element's stream would feed.
    Streams::RenderDestination* fed(uint32_t id) {
        auto& list = streams->bound[id];
        return list.size() == 1 ? list.front() : nullptr;
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::uikit::TestKit kit;
    sciter::om::hasset<Page> page{new Page()};
    std::shared_ptr<RecordingStreams> streams = std::make_shared<RecordingStreams>();
};

TEST_F(VideoStreamBehaviourTest, TheSrcTextNamesTheStreamThatTheBindRequestRegistersWith) {
    struct Case {
        const char16_t* src;  // null: no attribute
        const char* registered;
    };
    const Case cases[] = {
        {nullptr, "register 4294967295"}, {u"", "register 4294967295"},
        {u"256", "register 256"},         {u"  12px", "register 12"},
        {u"-3", "register 4294967293"},   {u"abc", "register 0"},
        {u"500", "register 500"},         {u"99999999999", "register 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src ? sciter::utf16_to_utf8(c.src) : "(none)");
        streams->calls.clear();
        HELEMENT he = element(c.src);
        EXPECT_TRUE(streams->calls.empty()) << "attaching alone binds nothing";
        ASSERT_NE(kit.bindVideo(he), nullptr);
        EXPECT_EQ(streams->calls, Strings{c.registered});
        kit.removeElement(he);
    }
}

TEST_F(VideoStreamBehaviourTest, FramesStartStreamingOnlyWhenTheSizeChangesOrABindRequestCame) {
    cvn::testing::LogCapture log;
    HELEMENT he = element(u"256");
    auto* shown = kit.bindVideo(he);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(log.contains(Log::EVT, "[video] Attached ucc for 256 "));
    auto* sink = fed(256);
    ASSERT_NE(sink, nullptr);
    EXPECT_TRUE(sink->is_alive());

    std::vector<uint8_t> small(640 * 480 * 4, 7), large(1300 * 4 * 720, 9);
    small[0] = 1, small[1] = 2, small[2] = 3, small[3] = 255;
    EXPECT_TRUE(sink->render_frame(640, 480, small.data(), uint32_t(small.size())));
    EXPECT_TRUE(sink->render_frame(640, 480, small.data(), uint32_t(small.size())));
    EXPECT_TRUE(sink->render_frame(1280, 720, large.data(), uint32_t(large.size()), 1300 * 4));
    // Too small for its size: shown nowhere.
    EXPECT_FALSE(sink->render_frame(1280, 720, small.data(), uint32_t(small.size())));
    EXPECT_EQ(shown->starts(), (Strings{"640x480 space 8", "1280x720 space 8"}));
    EXPECT_EQ(shown->frames(), (Strings{"640x480 1,2,3,255", "640x480 1,2,3,255", "1280x720 9,9,9,9 stride 5200"}));

    // The same destination again: the next frame starts it anew, and it is still registered once per request.
    ASSERT_EQ(kit.bindVideo(he, shown), shown);
    EXPECT_TRUE(sink->render_frame(1280, 720, large.data(), uint32_t(large.size()), 1300 * 4));
    EXPECT_EQ(shown->starts().back(), "1280x720 space 8");
    EXPECT_EQ(shown->starts().size(), 3u);
    EXPECT_EQ(streams->calls, (Strings{"register 256", "register 256"}));

    // A new destination replaces the held one, whose reference goes back.
    EXPECT_EQ(shown->references(), 2);  // the kit's and the behaviour's
    auto* next = kit.bindVideo(he);
    EXPECT_EQ(shown->references(), 1);
    EXPECT_TRUE(sink->render_frame(640, 480, small.data(), uint32_t(small.size())));
    EXPECT_EQ(next->frames(), Strings{"640x480 1,2,3,255"});
    EXPECT_EQ(shown->frames().size(), 4u);

    // The page stops showing it: the streams skip it, the cursor is not posted.
    next->end();
    EXPECT_FALSE(sink->is_alive());
    sink->postCursorPosition(1, 2);
    EXPECT_TRUE(log.contains(Log::WRN, "[streams] Failed to post cursor pos. Not alive."));
    loop.runPending();
    EXPECT_TRUE(kit.deliveredEvents().empty());
}

// A stream whose frames come scaled to the element asks for the element's size with each frame: a new frame size at
// the stream starts streaming anew even when the scaled size stays the same, so that the page hears of it.
TEST_F(VideoStreamBehaviourTest, ANewFrameSizeAtTheStreamStartsStreamingAnewAtTheSameShownSize) {
    HELEMENT he = element(u"3");
    auto* shown = kit.bindVideo(he);
    ASSERT_NE(shown, nullptr);
    auto* sink = fed(3);
    ASSERT_NE(sink, nullptr);
    std::vector<uint8_t> pixels(320 * 180 * 4, 5);
    const auto frame = [&](uint32_t width, uint32_t height) {
        uint32_t w = width, h = height;
        sink->fittedSize(w, h);
        EXPECT_EQ(width, w) << "an element that told no size takes the frame's";
        EXPECT_TRUE(sink->render_frame(320, 180, pixels.data(), uint32_t(pixels.size())));
    };
    frame(640, 360);
    frame(640, 360);
    EXPECT_EQ(shown->starts().size(), 1u);
    frame(1280, 720);
    frame(1280, 720);
    EXPECT_EQ(shown->starts(), (Strings{"320x180 space 8", "320x180 space 8"}));
    EXPECT_EQ(shown->frames().size(), 4u);
}

TEST_F(VideoStreamBehaviourTest, DetachingUnregistersAndTheBehaviourLetsGoOfItsDestination) {
    cvn::testing::LogCapture log;
    HELEMENT he = element(u"7");
    auto* shown = kit.bindVideo(he);
    ASSERT_NE(shown, nullptr);
    shown->add_ref();  // the test's own
    EXPECT_EQ(shown->references(), 3);
    kit.removeElement(he);
    EXPECT_EQ(streams->calls, (Strings{"register 7", "unregister 7"}));
    EXPECT_TRUE(streams->bound[7].empty());
    EXPECT_TRUE(log.contains(Log::EVT, "[video] Detached ucc for 7 "));
    // Neither the kit nor the behaviour (gone with its last reference) holds it now.
    EXPECT_EQ(shown->references(), 1);
    EXPECT_FALSE(shown->is_alive());
    shown->release();

    // Without a controller both ends skip the registry.
    Streams::setStreams(nullptr);
    streams->calls.clear();
    HELEMENT alone = element(u"8");
    EXPECT_NE(kit.bindVideo(alone), nullptr);
    kit.removeElement(alone);
    EXPECT_TRUE(streams->calls.empty());
}

TEST_F(VideoStreamBehaviourTest, OnlyTheWhiteboardElementPollsEvery33Milliseconds) {
    HELEMENT board = element(u"500");
    HELEMENT slot = element(u"3");
    auto timers = kit.timers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].element, board);
    EXPECT_EQ(timers[0].milliseconds, 33u);
    EXPECT_TRUE(kit.fireTimer(board, timers[0].id));
    kit.removeElement(slot);
    EXPECT_EQ(kit.timers().size(), 1u);
    kit.removeElement(board);
    EXPECT_TRUE(kit.timers().empty());
}

TEST_F(VideoStreamBehaviourTest, TheRemoteCursorReachesTheElementAsPostedEvents) {
    HELEMENT he = element(u"300");
    ASSERT_NE(kit.bindVideo(he), nullptr);
    auto* sink = fed(300);
    ASSERT_NE(sink, nullptr);
    // From the screen share's own thread, as the SDK calls it.
    std::thread sdk([&] {
        sink->postCursorPosition(10, -20);
        sink->postCursorImage({0x89, 'P', 0, 255}, 3, 4);
    });
    sdk.join();
    EXPECT_TRUE(kit.deliveredEvents().empty()) << "posted, not sent";
    loop.runPending();
    const auto& events = kit.deliveredEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "update-cursor-pos");
    EXPECT_EQ(events[0].data.get_item("x").get_int64(), 10);
    EXPECT_EQ(events[0].data.get_item("y").get_int64(), -20);
    EXPECT_EQ(events[1].name, "update-cursor-image");
    const auto& bytes = events[1].data.get_item("imageBytes");
    ASSERT_TRUE(bytes.is_array());
    std::vector<int64_t> got;
    for (const auto& b : *bytes.array_items()) got.push_back(b.get_int64());
    EXPECT_EQ(got, (std::vector<int64_t>{0x89, 'P', 0, 255}));
    EXPECT_EQ(events[1].data.get_item("hotSpotX").get_int64(), 3);
    EXPECT_EQ(events[1].data.get_item("hotSpotY").get_int64(), 4);
    for (const auto& e : events) {
        EXPECT_TRUE(e.posted);
        EXPECT_EQ(e.source, he);
        EXPECT_EQ(e.target, he);
    }
}

// The stream's thread keeps painting while the page binds new destinations: every frame lands in one of them.
TEST_F(VideoStreamBehaviourTest, FramesFromTheStreamThreadSurviveRebinding) {
    HELEMENT he = element(u"1");
    ASSERT_NE(kit.bindVideo(he), nullptr);
    auto* sink = fed(1);
    ASSERT_NE(sink, nullptr);
    std::vector<uint8_t> frame(8 * 8 * 4, 5);
    std::atomic<bool> stop{false};
    std::atomic<int> shown{0};
    std::thread stream([&] {
        for (int i = 0; i < 20000 && !stop; ++i) {
            if (sink->is_alive() && sink->render_frame(8, 8, frame.data(), uint32_t(frame.size()))) ++shown;
        }
    });
    for (int i = 0; i < 50; ++i) kit.bindVideo(he);
    stop = true;
    stream.join();
    size_t recorded = 0;
    for (auto* d : kit.videoDestinations()) recorded += d->frames().size();
    EXPECT_EQ(recorded, size_t(shown.load()));
}

}  // namespace VideoStreamBehaviourTest
