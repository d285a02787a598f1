#include "Streams/impl/RenderStreams.h"
#include "Streams/impl/VideoStreamBehaviour.h"

#include "WebKitFixture.h"

#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_vie/ViETypes.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace cvn::testing {
extern const unsigned char videoPages[];
extern const size_t videoPages_size;
}  // namespace cvn::testing

namespace VideoStreamPagesTest {

using namespace cvn::testing;

struct Yuv {
    uint8_t y, u, v;
};

// A decoded picture as the SDK delivers it: its top half of one colour, its bottom half of another (or its left half
// and its right half).
struct Picture {
    enum class Split { topBottom, leftRight };
    Picture(int width, int height, Yuv first, Yuv second, Split split = Split::topBottom) {
        auto i420 = mediakit::I420Buffer::Create(width, height);
        const auto at = [&](int x, int y) -> const Yuv& {
            return (split == Split::topBottom ? y < height / 2 : x < width / 2) ? first : second;
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Yuv& c = at(x, y);
                i420->MutableDataY()[size_t(i420->StrideY()) * y + x] = c.y;
                if (y % 2 == 0 && x % 2 == 0) {
                    i420->MutableDataU()[size_t(i420->StrideU()) * (y / 2) + x / 2] = c.u;
                    i420->MutableDataV()[size_t(i420->StrideV()) * (y / 2) + x / 2] = c.v;
                }
            }
        }
        source.buffer = i420;
        frame = std::make_shared<vz::ViE::Frame>();
        frame->assign(&source, vz::ViE::RawFormat::I420, 0);
    }
    mediakit::VideoFrame source;
    std::shared_ptr<vz::ViE::Frame> frame;
};

class NoEvents final : public Streams::StreamEvents {
public:
    void streamStarted(uint32_t) override {}
    void streamStopped(uint32_t) override {}
    void streamFirstFrame(uint32_t, uint32_t, uint32_t) override {}
    void streamRestarted(uint32_t, uint32_t, uint32_t) override {}
    void streamArea(uint32_t, uint32_t, uint32_t, const rz::types::Rect&) override {}
    void streamBlackScreenFrameChanged(uint32_t, bool) override {}
};

// The registry with one real slot stream; it remembers the destinations bound to it.
class OneStream final : public Streams::IStreamsController {
public:
    explicit OneStream(std::shared_ptr<Streams::PeerVideoStream> s) : stream(std::move(s)) {}
    void registerDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id != stream->id()) return;
        stream->addDestination(d);
        bound = d;
    }
    void unregisterDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id != stream->id()) return;
        stream->removeDestination(d);
        if (bound == d) bound = nullptr;
    }
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override { return id == stream->id() ? stream : nullptr; }
    std::shared_ptr<Streams::PeerVideoStream> stream;
    Streams::RenderDestination* bound = nullptr;
};

class VideoStreamPagesTest : public WebKitFixture {
protected:
    VideoStreamPagesTest() : WebKitFixture(videoPages, videoPages_size) {
        (void)&Streams::video_generated_stream_factory_instance;
        session->videoFeature = &video;
        session->active = true;
        services.session = [this]() -> boost::shared_ptr<rz::meeting::MeetingSession> { return session; };
        services.nowMs = [] { return uint64_t(1000); };
    }

    // The SDK's delivery of the slot's newest frame, on its own thread.
    void deliver(const Picture& picture) {
        {
            std::lock_guard<std::mutex> guard(video.lock);
            video.renderFrames[registry->stream->id()] = picture.frame;
        }
        std::thread sdk([&] { registry->stream->onFrameAvailable(picture.frame); });
        sdk.join();
    }

    // The element (320 x 180 at the page's corner) shows the two halves the right way up, the page is black around,
    // and the page draws the element's frame from its named image.
    bool shows(HWINDOW hwnd, Rgb top, Rgb bottom, cvn::uikit::WebKitKit::Capture* shot) {
        *shot = kit->captureWindowForTesting(hwnd);
        return near(pixelAt(*shot, 20, 20), top) && near(pixelAt(*shot, 300, 70), top) &&
               near(pixelAt(*shot, 20, 110), bottom) && near(pixelAt(*shot, 300, 170), bottom) &&
               near(pixelAt(*shot, 160, 250), Rgb{0, 0, 0}) && near(pixelAt(*shot, 360, 90), Rgb{0, 0, 0}) &&
               // The page's copy of the named image, 160 x 90 to the right.
               near(pixelAt(*shot, 420, 10), top) && near(pixelAt(*shot, 540, 80), bottom);
    }
    static std::string seen(const cvn::uikit::WebKitKit::Capture& shot) {
        std::string out;
        for (auto [x, y] : {std::pair{20, 20}, std::pair{20, 110}, std::pair{160, 250}, std::pair{420, 10}}) {
            const Rgb c = pixelAt(shot, x, y);
            out += " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        }
        return out;
    }

    // A page whose slot binds to a stream of its own, started and shown; true once the slot has bound.
    bool openPage(const char16_t* url = nullptr) {
        registry = std::make_shared<OneStream>(std::make_shared<Streams::PeerVideoStream>(3, &events, services));
        if (!registry->stream->start()) return false;
        Streams::setStreams(registry);
        root = new Root();
        if (!SciterSetGlobalAsset(root.ptr())) return false;
        window = url ? new PageWindow(url) : new PageWindow();
        hwnd = window->get_hwnd();
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        return runUntil([&] { return registry->bound != nullptr; }, kColourWaitSeconds);
    }

    // The page going takes its slot with it: true once the stream no longer feeds it.
    bool closePage() {
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        return runUntil([&] { return registry->bound == nullptr; }, kColourWaitSeconds);
    }

    void stopStream() {
        registry->stream->stop();
        Streams::setStreams(nullptr);
        SciterReleaseGlobalAsset(root.ptr());
    }

    FakeVideoFeature video;
    boost::shared_ptr<FakeMeetingSession> session = boost::make_shared<FakeMeetingSession>();
    Streams::StreamServices services;
    NoEvents events;
    std::shared_ptr<OneStream> registry;
    sciter::om::hasset<Root> root;
    sciter::om::hasset<PageWindow> window;
    HWINDOW hwnd = nullptr;
};

TEST_F(VideoStreamPagesTest, TheSlotElementShowsTheFramesItsStreamPushed) {
    ASSERT_TRUE(openPage()) << "the page's element never bound to its stream";

    cvn::uikit::WebKitKit::Capture shot;
    const Yuv red{81, 90, 240}, green{145, 54, 34}, blue{41, 240, 110}, white{235, 128, 128};
    const Picture first(320, 180, red, green);
    deliver(first);
    EXPECT_TRUE(runUntil(
        [&] {
            return shows(hwnd, Rgb{255, 0, 0}, Rgb{0, 255, 0}, &shot);
        },
        kColourWaitSeconds))
        << seen(shot);
    EXPECT_TRUE(runUntil([&] { return root->probe->has("size 320x180"); }, kColourWaitSeconds)) << [&] {
        std::string all;
        for (const auto& n : root->probe->notes) all += n + "\n";
        return all;
    }();

    // A larger frame comes scaled to the element's box: the element keeps its picture's size.
    const Picture second(640, 360, blue, white);
    deliver(second);
    EXPECT_TRUE(runUntil(
        [&] {
            return shows(hwnd, Rgb{0, 0, 255}, Rgb{255, 255, 255}, &shot);
        },
        kColourWaitSeconds))
        << seen(shot);
    EXPECT_FALSE(root->probe->has("size 640x360"));

    // The remote cursor, from the screen share's thread, reaches the page's script.
    Streams::RenderDestination* sink = registry->bound;
    std::thread share([&] {
        sink->postCursorPosition(12, 34);
        sink->postCursorImage({1, 2, 3}, 4, 5);
    });
    share.join();
    EXPECT_TRUE(runUntil([&] { return root->probe->has("cursor image 3 4,5"); }, kColourWaitSeconds));
    EXPECT_TRUE(root->probe->has("cursor 12,34"));

    // The page going takes the element with it: the stream no longer feeds it.
    EXPECT_TRUE(closePage());
    deliver(first);
    stopStream();
}

// A 16:9 stream in a square slot is letterboxed over a backdrop of its own picture, blurred and scaled to cover the
// slot: the bands above and below the picture carry its colours, mixed where its halves meet, from the first frame
// on, after the picture changes size and after the slot draws itself again.
TEST_F(VideoStreamPagesTest, ASquareSlotsBandsShowItsPictureBlurred) {
    ASSERT_TRUE(openPage(u"this://app/slot.html")) << "the slot's video never bound to its stream";

    // The slot is 240 x 240 at the page's corner; a 16:9 picture fills 240 x 135 of it, from y 53 to 187. Each point
    // gives, for red, green and blue, whether the channel is strong (S, above 150), weak (W, below 80) or half (H,
    // 70 to 200): a blurred backdrop mixes the picture's halves where they meet, in the middle of the slot, where an
    // unblurred one shows one half's colour alone.
    struct Point {
        int x, y;
        const char* channels;
        const char* what;
    };
    std::string seen;
    const auto shows = [&](const std::vector<Point>& points) {
        const auto shot = kit->captureWindowForTesting(hwnd);
        keepShot(shot, "square-slot");
        seen.clear();
        bool all = true;
        for (const Point& p : points) {
            const Rgb c = pixelAt(shot, p.x, p.y);
            const int values[3] = {c.r, c.g, c.b};
            bool ok = true;
            for (int i = 0; i < 3; ++i) {
                const int v = values[i];
                const char want = p.channels[i];
                ok = ok && (want == 'S' ? v > 150 : want == 'W' ? v < 80 : v > 70 && v < 200);
            }
            seen += std::string(p.what) + ": " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                    std::to_string(c.b) + (ok ? "" : " (wrong)") + "\n";
            all = all && ok;
        }
        return all;
    };
    const Yuv red{81, 90, 240}, green{145, 54, 34}, blue{41, 240, 110}, white{235, 128, 128};

    // The first frame: red on the left, blue on the right.
    const Picture first(320, 180, red, blue, Picture::Split::leftRight);
    deliver(first);
    EXPECT_TRUE(runUntil(
        [&] {
            return shows({
                {30, 26, "SWW", "top band, left: red"},
                {210, 26, "WWS", "top band, right: blue"},
                {123, 26, "HWH", "top band, middle: red and blue"},
                {30, 198, "SWW", "bottom band, left: red"},
                {210, 198, "WWS", "bottom band, right: blue"},
                {117, 198, "HWH", "bottom band, middle: red and blue"},
                {110, 120, "SWW", "the picture, left of its middle: red, sharp"},
                {130, 120, "WWS", "the picture, right of its middle: blue, sharp"},
            });
        },
        kColourWaitSeconds))
        << seen;

    // A larger frame of other colours, green on the left and white on the right: the backdrop follows.
    const std::vector<Point> greenWhite = {
        {30, 26, "WSW", "top band, left: green"},
        {210, 26, "SSS", "top band, right: white"},
        {123, 26, "HSH", "top band, middle: green and white"},
        {30, 198, "WSW", "bottom band, left: green"},
        {210, 198, "SSS", "bottom band, right: white"},
        {110, 120, "WSW", "the picture, left of its middle: green, sharp"},
        {130, 120, "SSS", "the picture, right of its middle: white, sharp"},
    };
    const Picture second(640, 360, green, white, Picture::Split::leftRight);
    deliver(second);
    EXPECT_TRUE(runUntil([&] { return shows(greenWhite); }, kColourWaitSeconds)) << seen;

    // The slot draws itself again: the backdrop keeps the picture.
    fireInPages("krisp-enable-change", sciter::value());
    ASSERT_TRUE(runUntil([&] { return root->probe->has("rerendered"); }, kColourWaitSeconds));
    // Nothing else would draw the backdrop again: no new frame size comes.
    EXPECT_TRUE(runUntil([&] { return shows(greenWhite); }, 10)) << seen;

    EXPECT_TRUE(closePage());
    stopStream();
}

// A slot's picture comes at the size the slot shows it, pixel for pixel: whole and sharp in its square cell, where
// the 1280 x 720 frame is letterboxed, and again at the new size once the cell is made wider.
TEST_F(VideoStreamPagesTest, ASlotsPictureComesAtItsOwnSizeAndFollowsAResize) {
    ASSERT_TRUE(openPage(u"this://app/slot.html")) << "the slot's video never bound to its stream";

    struct Point {
        int x, y;
        Rgb colour;
        const char* what;
    };
    std::string seen;
    const auto shows = [&](const char* name, const std::vector<Point>& points) {
        const auto shot = kit->captureWindowForTesting(hwnd);
        keepShot(shot, name);
        seen.clear();
        bool all = true;
        for (const Point& p : points) {
            const Rgb c = pixelAt(shot, p.x, p.y);
            const bool ok = near(c, p.colour);
            seen += std::string(p.what) + ": " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                    std::to_string(c.b) + (ok ? "" : " (wrong)") + "\n";
            all = all && ok;
        }
        return all;
    };
    const auto notes = [&] {
        std::string all;
        for (const auto& n : root->probe->notes) all += n + "\n";
        return all;
    };
    // Red on the left, blue on the right: a sharp picture shows each colour up to a few pixels from the middle.
    const Yuv red{81, 90, 240}, blue{41, 240, 110};
    const Picture picture(1280, 720, red, blue, Picture::Split::leftRight);
    const Rgb r{255, 0, 0}, b{0, 0, 255};

    // The square 240 x 240 cell: the picture 240 x 135, from y 53 to 187.
    EXPECT_TRUE(runUntil(
        [&] {
            deliver(picture);
            return root->probe->has("picture 240x135");
        },
        kColourWaitSeconds))
        << notes();
    EXPECT_TRUE(runUntil(
        [&] {
            return shows("slot-square", {{4, 120, r, "left edge"},
                                         {116, 60, r, "left of the middle, near the top"},
                                         {124, 180, b, "right of the middle, near the bottom"},
                                         {235, 120, b, "right edge"}});
        },
        kColourWaitSeconds))
        << seen;

    // The cell made 480 x 270: the picture fills it, at that size.
    fireInPages("slot-resize", sciter::value());
    EXPECT_TRUE(runUntil(
        [&] {
            deliver(picture);
            return root->probe->has("picture 480x270");
        },
        kColourWaitSeconds))
        << notes();
    EXPECT_TRUE(runUntil(
        [&] {
            return shows("slot-wide", {{4, 4, r, "top left"},
                                       {236, 135, r, "left of the middle"},
                                       {244, 135, b, "right of the middle"},
                                       {475, 265, b, "bottom right"}});
        },
        kColourWaitSeconds))
        << seen;

    EXPECT_TRUE(closePage());
    stopStream();
}

}  // namespace VideoStreamPagesTest
