/*
 * Drives PeerVideoStream and ScreenSharingStream with hand-made pictures and checks, as lines of
 * text, which events they report and which frames and cursor posts reach their destinations. Peer
 * frames go into the fake video feature's table and are then announced to the stream, while shared
 * pictures are handed straight to updateSnapshot or come through the meeting events' view. The
 * recorders collect until they are taken or cleared, so an expectation covers what came since
 * then, and its order counts. The streams are locals of the tests and so are destroyed before the
 * fixture's events, clock and session that they use.
 */
#include "Streams/impl/RenderStreams.h"

#include "Meeting/Events/MeetingEvents.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_vie/ViETypes.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace RenderStreamsTest {

using Strings = std::vector<std::string>;

// A decoded picture of one colour (Y, U, V), as the SDK's render frame would show it.
struct Picture {
    Picture(int width, int height, uint8_t y, uint8_t u, uint8_t v, bool black = false) {
        // I420 keeps U and V at half the luma height, rounded up: 360 rows of Y go with 180 rows
        // of chroma, and an odd 45 would go with 23. The strides replace the width because rows
        // may be padded.
        auto i420 = mediakit::I420Buffer::Create(width, height);
        std::memset(i420->MutableDataY(), y, size_t(i420->StrideY()) * height);
        std::memset(i420->MutableDataU(), u, size_t(i420->StrideU()) * ((height + 1) / 2));
        std::memset(i420->MutableDataV(), v, size_t(i420->StrideV()) * ((height + 1) / 2));
        source.buffer = i420;
        frame = std::make_shared<vz::ViE::Frame>();
        frame->assign(&source, vz::ViE::RawFormat::I420, 0);
        // The mark is a flag of its own, independent of the colour painted above, so a test has to
        // ask for it.
        frame->setBSFrame(black);
    }
    mediakit::VideoFrame source;
    std::shared_ptr<vz::ViE::Frame> frame;
};

// Turns callbacks into short lines, so that comparing one list checks which events came, their
// arguments and their order. The lock lets events arrive from a thread other than the test's, as
// they do in the last screen-share test.
class RecordingEvents final : public Streams::StreamEvents {
public:
    void streamStarted(uint32_t id) override { record("started " + std::to_string(id)); }
    void streamStopped(uint32_t id) override { record("stopped " + std::to_string(id)); }
    void streamFirstFrame(uint32_t id, uint32_t w, uint32_t h) override {
        record("first " + std::to_string(id) + " " + size(w, h));
    }
    void streamRestarted(uint32_t id, uint32_t w, uint32_t h) override {
        record("restarted " + std::to_string(id) + " " + size(w, h));
    }
    void streamArea(uint32_t id, uint32_t w, uint32_t h, const rz::types::Rect& a) override {
        record("area " + std::to_string(id) + " " + size(w, h) + " " + std::to_string(a.x) + "," + std::to_string(a.y) +
               " " + size(uint32_t(a.width), uint32_t(a.height)));
    }
    void streamBlackScreenFrameChanged(uint32_t id, bool black) override {
        // A bool is promoted to int here, so a set mark on stream 0 reads "black 0 1" and a
        // cleared one "black 0 0".
        record("black " + std::to_string(id) + " " + std::to_string(black));
    }
    // Hands over the lines and leaves the list empty in one step under the lock, so nothing
    // recorded meanwhile is lost or seen twice.
    Strings take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(lines, {});
    }

private:
    static std::string size(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }
    void record(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(std::move(line));
    }
    std::mutex lock;
    Strings lines;
};

// A page element's frame sink: what it was handed, with the first pixel of each frame as "B,G,R,A"; the last
// packed frame's pixels are kept. It shows frames at the size it is given, when it is given one.
class RecordingDestination final : public Streams::RenderDestination {
public:
    bool is_alive() override { return alive; }
    bool render_frame(uint32_t w, uint32_t h, const uint8_t* data, uint32_t size) override {
        frames.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(size) + " " + pixel(data));
        // Copied, so that the pixels can be examined after the call whatever the stream does with
        // its buffer.
        last.assign(data, data + size);
        return true;
    }
    void fittedSize(uint32_t& w, uint32_t& h) override {
        // At -1 the caller's values stay as they came, which is how a destination tells no size; 0
        // does count as a size and is passed on.
        if (shownWidth >= 0) w = uint32_t(shownWidth), h = uint32_t(shownHeight);
    }
    bool render_frame(uint32_t w, uint32_t h, const uint8_t* data, uint32_t size, uint32_t stride) override {
        // An empty area has no first pixel to read, so "-" takes its place, as in "0x0 0 /7680 -".
        frames.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(size) + " /" +
                         std::to_string(stride) + " " + (w && h ? pixel(data) : "-"));
        return true;
    }
    void postCursorPosition(int32_t x, int32_t y) override {
        cursor.push_back("pos " + std::to_string(x) + "," + std::to_string(y));
    }
    void postCursorImage(const std::vector<uint8_t>& image, int32_t x, int32_t y) override {
        cursor.push_back("image " + std::to_string(image.size()) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    // Reads four bytes at the pointer, so the caller must know that the frame has at least one
    // pixel.
    static std::string pixel(const uint8_t* p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    }
    bool alive = true;
    int shownWidth = -1, shownHeight = -1;
    Strings frames;
    Strings cursor;
    std::vector<uint8_t> last;
};

class PeerStreams : public ::testing::Test {
protected:
    // The lambdas look at withSession and now at the time of the call, so a test can change either
    // after the stream was made.
    PeerStreams() {
        session->videoFeature = &video;
        services.session = [this]() -> boost::shared_ptr<rz::meeting::MeetingSession> {
            return withSession ? session : nullptr;
        };
        services.nowMs = [this] { return now; };
    }

    // The SDK's delivery of the stream's newest frame.
    void deliver(Streams::PeerVideoStream& stream, const Picture& picture) {
        {
            // The frame is in the table before the stream hears of it. The lock ends with the
            // block because std::mutex is not recursive: held over onFrameAvailable, it would
            // deadlock with a method of the fake that takes it on the same thread.
            std::lock_guard<std::mutex> guard(video.lock);
            video.renderFrames[stream.id()] = picture.frame;
        }
        stream.onFrameAvailable(picture.frame);
    }
    Strings takeCalls() {
        std::lock_guard<std::mutex> guard(video.lock);
        return std::exchange(video.calls, {});
    }

    // First among the members, so it exists before the rest and is destroyed after them.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeVideoFeature video;
    boost::shared_ptr<cvn::testing::FakeMeetingSession> session =
        boost::make_shared<cvn::testing::FakeMeetingSession>();
    bool withSession = true;
    uint64_t now = 5000;
    Streams::StreamServices services;
    RecordingEvents events;
};

TEST_F(PeerStreams, FramesAreConvertedOnceForEveryLiveDestinationAndTheBufferOnlyGrows) {
    // Stream 3 is a meeting slot, and a slot draws only while the session is active.
    session->active = true;
    Streams::PeerVideoStream stream(3, &events, services);
    ASSERT_TRUE(stream.start());
    EXPECT_EQ((Strings{"started 3"}), events.take());

    deliver(stream, Picture(640, 360, 235, 128, 128));
    EXPECT_EQ((Strings{"first 3 640x360"}), events.take()) << "reported without a destination";
    // The time comes from the fixture's clock and is noted even for a frame that nobody shows.
    EXPECT_EQ(5000u, stream.lastFrameTime());
    EXPECT_EQ(0u, stream.bufferCapacityForTesting()) << "nothing converted without a destination";

    RecordingDestination a, b, gone;
    gone.alive = false;
    stream.addDestination(&a);
    stream.addDestination(&b);
    // The repeated attach must not make a second entry, or b would receive the red frame twice and
    // differ from a.
    stream.addDestination(&b);
    stream.addDestination(&gone);
    deliver(stream, Picture(640, 360, 81, 90, 240));  // red
    ASSERT_EQ(1u, a.frames.size());
    // Four bytes a pixel without padding: 640 * 360 * 4 = 921600, which is also the capacity the
    // buffer grows to.
    EXPECT_EQ("640x360 921600 0,0,254,255", a.frames[0]) << "red, as B, G, R, A";
    EXPECT_EQ(a.frames, b.frames) << "one entry per destination";
    EXPECT_TRUE(gone.frames.empty());
    EXPECT_EQ(921600u, stream.bufferCapacityForTesting());

    deliver(stream, Picture(1280, 720, 235, 128, 128));
    EXPECT_EQ("1280x720 3686400 255,255,255,255", a.frames.back());
    EXPECT_EQ(3686400u, stream.bufferCapacityForTesting());
    deliver(stream, Picture(640, 360, 235, 128, 128));
    // The 640x360 frame needs 921600 bytes and reuses the 3686400 (1280 * 720 * 4) of the larger
    // one before it.
    EXPECT_EQ(3686400u, stream.bufferCapacityForTesting()) << "never shrunk while running";
    const auto geometry = stream.geometry();
    EXPECT_EQ(640u, geometry.frameWidth);
    EXPECT_EQ((rz::types::Rect{0, 0, 640, 360}), geometry.area);

    stream.removeDestination(&a);
    deliver(stream, Picture(640, 360, 235, 128, 128));
    // a saw the red frame, the 1280x720 one and the 640x360 one after it; b got one more once a
    // was removed.
    EXPECT_EQ(3u, a.frames.size());
    EXPECT_EQ(4u, b.frames.size());
    {
        std::lock_guard<std::mutex> guard(video.lock);
        EXPECT_EQ(0, video.lockedFrames) << "every locked frame is released";
    }
    // The size went from 640x360 to 1280x720 and back since the last take, and a peer stream
    // reports neither change.
    EXPECT_TRUE(events.take().empty());

    stream.stop();
    // A stop gives back the buffer and the geometry and forgets that a first frame was reported,
    // so the next start reports one anew, at 320x180.
    EXPECT_EQ(0u, stream.bufferCapacityForTesting());
    EXPECT_EQ(0u, stream.geometry().frameWidth);
    EXPECT_EQ(5000u, stream.lastFrameTime()) << "a stop keeps the last frame time";
    stream.start();
    deliver(stream, Picture(320, 180, 235, 128, 128));
    EXPECT_EQ((Strings{"stopped 3", "started 3", "first 3 320x180"}), events.take());
}

// A destination that shows frames smaller than they come gets them at that size, scaled whole (the left half of
// the picture still red, the right half blue); several destinations share the largest of their sizes, and a size
// that is not smaller than the frame, or empty, takes the whole frame. The stream's geometry stays the frame's.
TEST_F(PeerStreams, FramesComeAtTheLargestSizeTheirDestinationsShowThemAt) {
    session->active = true;
    // Painted row by row because the halves differ: 320 of 640 luma bytes and 160 of 320 chroma
    // bytes in a row. Offsets go by the stride, which may be wider than the row.
    auto i420 = mediakit::I420Buffer::Create(640, 360);
    for (int y = 0; y < 360; ++y) {
        std::memset(i420->MutableDataY() + size_t(i420->StrideY()) * y, 81, 320);        // red
        std::memset(i420->MutableDataY() + size_t(i420->StrideY()) * y + 320, 41, 320);  // blue
    }
    for (int y = 0; y < 180; ++y) {
        std::memset(i420->MutableDataU() + size_t(i420->StrideU()) * y, 90, 160);
        std::memset(i420->MutableDataU() + size_t(i420->StrideU()) * y + 160, 240, 160);
        std::memset(i420->MutableDataV() + size_t(i420->StrideV()) * y, 240, 160);
        std::memset(i420->MutableDataV() + size_t(i420->StrideV()) * y + 160, 110, 160);
    }
    mediakit::VideoFrame source;
    source.buffer = i420;
    auto frame = std::make_shared<vz::ViE::Frame>();
    frame->assign(&source, vz::ViE::RawFormat::I420, 0);

    struct Case {
        const char* what;
        int aw, ah, bw, bh;  // -1: the destination tells no size
        uint32_t w, h;
    };
    // A destination that tells no size counts as wanting the whole frame, so in the first case the
    // 320x180 of one gives way to 640x360 for both. With 320x180 and 160x90 the larger serves
    // both, while 800x450 exceeds the frame and falls back to its 640x360.
    const Case cases[] = {
        {"one smaller", 320, 180, -1, -1, 640, 360},  {"both smaller: the larger", 320, 180, 160, 90, 320, 180},
        {"an odd size", 213, 120, 100, 56, 213, 120}, {"larger than the frame", 800, 450, 160, 90, 640, 360},
        {"empty", 0, 0, 160, 90, 640, 360},           {"neither tells", -1, -1, -1, -1, 640, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stream for each case, so one frame is enough to see the chosen size and nothing is
        // left of the case before.
        Streams::PeerVideoStream stream(3, &events, services);
        ASSERT_TRUE(stream.start());
        RecordingDestination a, b;
        a.shownWidth = c.aw, a.shownHeight = c.ah;
        b.shownWidth = c.bw, b.shownHeight = c.bh;
        stream.addDestination(&a);
        stream.addDestination(&b);
        {
            // The same steps as deliver(), with the two-coloured frame in place of a Picture.
            std::lock_guard<std::mutex> guard(video.lock);
            video.renderFrames[stream.id()] = frame;
        }
        stream.onFrameAvailable(frame);
        ASSERT_EQ(1u, a.frames.size());
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        // Cuts off the pixel at the last space, since scaling may shift it by a step: "320x180
        // 230400 0,0,254,255" is compared as "320x180 230400".
        EXPECT_EQ(size + " " + std::to_string(c.w * c.h * 4), a.frames[0].substr(0, a.frames[0].rfind(' ')));
        EXPECT_EQ(a.frames, b.frames);
        ASSERT_EQ(size_t(c.w) * c.h * 4, a.last.size());
        // B, G, R within a few steps of the colour (interpolation rounds), opaque.
        const auto is = [&](size_t x, size_t y, int blue, int red) {
            // The rows are packed at the chosen size, so no stride enters the offset.
            const uint8_t* px = a.last.data() + (size_t(c.w) * y + x) * 4;
            return std::abs(px[0] - blue) <= 4 && px[1] <= 4 && std::abs(px[2] - red) <= 4 && px[3] == 255;
        };
        // The colours meet at half the width, and two pixels to either side leave room for a
        // blended column. At 213 wide the border lies at 106.5, and the pixels 104 and 108 are
        // tested.
        const size_t middle = c.w / 2, row = c.h / 2;
        EXPECT_TRUE(is(0, 0, 0, 254)) << "red on the left";
        EXPECT_TRUE(is(c.w - 1, c.h - 1, 253, 0)) << "blue on the right";
        EXPECT_TRUE(is(middle - 2, row, 0, 254)) << "sharp: red up to the middle";
        EXPECT_TRUE(is(middle + 2, row, 253, 0)) << "sharp: blue from the middle";
        EXPECT_EQ(640u, stream.geometry().frameWidth);
        EXPECT_EQ(360u, stream.geometry().frameHeight);
        stream.stop();
    }
    events.take();
}

TEST_F(PeerStreams, BlackScreenFramesAreNotDrawnAndTheirMarkIsReportedOnChange) {
    session->active = true;
    Streams::PeerVideoStream stream(0, &events, services);
    stream.start();
    RecordingDestination element;
    stream.addDestination(&element);
    deliver(stream, Picture(64, 64, 235, 128, 128));
    deliver(stream, Picture(64, 64, 16, 128, 128, true));
    deliver(stream, Picture(64, 64, 16, 128, 128, true));
    deliver(stream, Picture(64, 64, 235, 128, 128));
    // The second marked frame changes nothing and so is not reported; the unmarked frame after it
    // reports the end of the mark. Of the four frames the two marked ones never reach the element.
    EXPECT_EQ((Strings{"started 0", "first 0 64x64", "black 0 1", "black 0 0"}), events.take());
    EXPECT_EQ(2u, element.frames.size());
}

// Which sessions a stream reaches the SDK's video through: the self view any session, a slot only an active one;
// a stop lets go of the renderer whenever a session exists.
TEST_F(PeerStreams, TheSelfViewShowsOutsideMeetingsAndSlotsOnlyInAnActiveOne) {
    struct Case {
        uint32_t id;
        bool session;
        bool active;
        Strings calls;
        size_t drawn;
    };
    // The self view, 256, starts its renderer in an inactive session, and slot 4 does not. The
    // fourth case therefore has a stop call with no start before it, and without a session no call
    // is made at all.
    const std::vector<Case> cases = {
        {256, true, false, {"startVideoRenderer 256", "stopVideoRenderer 256"}, 1},
        {256, false, false, {}, 0},
        {4, true, true, {"startVideoRenderer 4", "stopVideoRenderer 4"}, 1},
        {4, true, false, {"stopVideoRenderer 4"}, 0},
        {4, false, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.session) + std::to_string(c.active));
        withSession = c.session;
        session->active = c.active;
        Streams::PeerVideoStream stream(c.id, &events, services);
        RecordingDestination element;
        stream.addDestination(&element);
        stream.start();
        // Delivered in every case, so that a count of 0 shows the stream refusing a frame and not
        // the lack of one.
        deliver(stream, Picture(16, 16, 235, 128, 128));
        stream.stop();
        EXPECT_EQ(c.calls, takeCalls());
        EXPECT_EQ(c.drawn, element.frames.size());
    }
}

class ScreenShare : public ::testing::Test {
protected:
    // A picture whose pixel (x, y) is B = x % 256, G = y % 256, R = 7, A = 255.
    static std::vector<uint8_t> picture(int width, int height) {
        std::vector<uint8_t> p(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The first pixel that a destination records thus names the place where its data
                // starts: "8,4,7,255" is pixel (8, 4).
                uint8_t* px = &p[(size_t(y) * width + x) * 4];
                px[0] = uint8_t(x);
                px[1] = uint8_t(y);
                px[2] = 7;
                px[3] = 255;
            }
        return p;
    }

    // The stream attached as the program's wiring attaches it: as the meeting events' screen-share view.
    Streams::ScreenSharingStream::AttachView attach() {
        // The stream uses this to set itself as the view, and the tests find it there from its
        // construction until its destruction. The events belong to the fixture and outlive the
        // stream.
        return [this](IScreenSharingView* view) { meetingEvents.screenSharing.screenSharingView = view; };
    }

    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents meetingEvents;
    RecordingEvents events;
};

TEST_F(ScreenShare, TheSharedRectangleIsClippedToThePictureAndShownWithoutACopy) {
    struct Case {
        int width, height;
        rz::types::Rect shared;
        std::string area;
        std::string frame;
    };
    // The first rectangle spans x from -10 to 90 and y from 20 to 2020; cut to 1920x1080 that is
    // 90x1060 at (0, 20). The byte count takes whole rows of the picture, 7680 * 1060 = 8140800,
    // as the data points into the picture itself. The second rectangle starts right of the
    // picture, so its area is empty and is still handed on, as a 0x0 frame.
    const std::vector<Case> cases = {
        {1920, 1080, {-10, 20, 100, 2000}, "area 300 1920x1080 0,20 90x1060", "90x1060 8140800 /7680 0,20,7,255"},
        {1920, 1080, {2000, 20, 10, 10}, "area 300 1920x1080 0,0 0x0", "0x0 0 /7680 -"},
        {64, 48, {8, 4, 16, 16}, "area 300 64x48 8,4 16x16", "16x16 4096 /256 8,4,7,255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area);
        Streams::ScreenSharingStream stream(&events, attach());
        EXPECT_EQ(meetingEvents.screenSharing.screenSharingView.get(), &stream);
        RecordingDestination element;
        stream.addDestination(&element);
        stream.start();
        const auto pixels = picture(c.width, c.height);
        stream.updateSnapshot(pixels.data(), c.width, c.height, c.shared, 0, {});
        // The area is told before the first frame, and the first frame carries the picture's size,
        // not the area's.
        EXPECT_EQ(
            (Strings{"started 300", c.area, "first 300 " + std::to_string(c.width) + "x" + std::to_string(c.height)}),
            events.take());
        EXPECT_EQ((Strings{c.frame}), element.frames);
        stream.stop();
        // Drops "stopped 300", which would otherwise head the next case's list.
        events.take();
    }
    EXPECT_EQ(meetingEvents.screenSharing.screenSharingView.get(), nullptr) << "the view goes with the stream";
}

// A share's first picture can come before its stream starts or its element attaches, and a still desktop sends no
// other: the last such picture shows as soon as both are there, once; a stop forgets it.
TEST_F(ScreenShare, APictureBeforeTheStartOrTheElementShowsOnceBothAreThere) {
    const auto early = picture(32, 32);
    const auto later = picture(24, 16);
    struct Case {
        const char* name;
        bool elementFirst;  // the element attaches before the stream starts
    };
    for (const Case c : {Case{"element, then start", true}, Case{"start, then element", false}}) {
        SCOPED_TRACE(c.name);
        Streams::ScreenSharingStream stream(&events, attach());
        RecordingDestination element;
        if (c.elementFirst) stream.addDestination(&element);
        // This picture's pixels live only to the end of the statement, and the 32x32 one replaces
        // it before anything is shown, so no trace of 8x8 may appear below.
        stream.updateSnapshot(picture(8, 8).data(), 8, 8, {0, 0, 8, 8}, 0, {});
        stream.updateSnapshot(early.data(), 32, 32, {0, 0, 32, 32}, 0, {});
        EXPECT_TRUE(events.take().empty());
        EXPECT_TRUE(element.frames.empty());
        stream.start();
        if (!c.elementFirst) {
            EXPECT_TRUE(element.frames.empty());
            stream.addDestination(&element);
        }
        // Both orders end in the same list, as if the 32x32 picture had come just now.
        EXPECT_EQ((Strings{"started 300", "area 300 32x32 0,0 32x32", "first 300 32x32"}), events.take());
        EXPECT_EQ((Strings{"32x32 4096 /128 0,0,7,255"}), element.frames) << "the last of the early pictures";
        // Attaching again must not repeat the early picture, which is used up by its first
        // showing.
        stream.addDestination(&element);
        EXPECT_EQ(1u, element.frames.size()) << "shown once";

        const auto larger = picture(48, 32);
        // The area keeps its 32x32 while the picture grows to 48x32: the picture's size is what
        // makes a restart.
        stream.updateSnapshot(larger.data(), 48, 32, {0, 0, 32, 32}, 0, {});
        EXPECT_EQ((Strings{"area 300 48x32 0,0 32x32", "restarted 300 48x32"}), events.take());
        // What came while the stream stood still ends with its stop: the next start shows only the next share's.
        stream.stop();
        // Comes while the stream is stopped, so it waits for the next start; the start after that
        // finds nothing left to show.
        stream.updateSnapshot(later.data(), 24, 16, {0, 0, 24, 16}, 0, {});
        stream.start();
        stream.stop();
        stream.start();
        EXPECT_EQ((Strings{"stopped 300", "started 300", "area 300 24x16 0,0 24x16", "first 300 24x16", "stopped 300",
                           "started 300"}),
                  events.take());
        // One frame each for the 32x32, 48x32 and 24x16 pictures.
        EXPECT_EQ(3u, element.frames.size());
        stream.stop();
        events.take();
    }
}

TEST_F(ScreenShare, TheCursorFollowsTheAreaAndTheLastDestinationWins) {
    Streams::ScreenSharingStream stream(&events, attach());
    RecordingDestination first, second;
    stream.addDestination(&first);
    stream.addDestination(&second);
    stream.start();
    const auto pixels = picture(100, 100);
    // The empty list posts (0, 0) at once, before the first picture, but does not make the next
    // picture post a position.
    stream.updateCursorPosition({});
    stream.updateCursorImage({1, 2, 3}, 4, 5);
    stream.updateSnapshot(pixels.data(), 100, 100, {10, 10, 50, 50}, 0, {});
    EXPECT_EQ((Strings{"pos 0,0", "image 3 4,5"}), second.cursor)
        << "an empty list posts (0, 0); a picture with the cursor at (-1, -1) posts no cursor";
    EXPECT_TRUE(first.frames.empty());
    ASSERT_EQ(1u, second.frames.size());
    second.cursor.clear();

    // The last point counts: (30, 90) less the area's corner (10, 10) is (20, 80), and 80 is
    // clamped to the area's height of 50. The picture that follows posts the position again, and
    // the image with it.
    stream.updateCursorPosition({{5, 5}, {30, 90}});
    stream.updateSnapshot(pixels.data(), 100, 100, {10, 10, 50, 50}, 0, {});
    EXPECT_EQ((Strings{"pos 20,50", "pos 20,50", "image 3 4,5"}), second.cursor) << "relative, clamped to the area";

    // first lost its place when second attached, yet removing it still empties the one place there
    // is, so the next picture reaches nobody and the count stays at 2.
    stream.removeDestination(&first);
    stream.updateSnapshot(pixels.data(), 100, 100, {10, 10, 50, 50}, 0, {});
    EXPECT_EQ(2u, second.frames.size()) << "removing either clears the destination";
}

// The SDK's screen-share thread delivers through the events' view; destroying the stream waits for it.
TEST_F(ScreenShare, PicturesArriveThroughTheMeetingEventsOnTheSdkThread) {
    // Held by pointer so that it can be destroyed in the middle of the test while the events live
    // on.
    auto stream = std::make_unique<Streams::ScreenSharingStream>(&events, attach());
    RecordingDestination element;
    stream->addDestination(&element);
    stream->start();
    const auto pixels = picture(8, 8);
    // Joined at once, so the element's plain list is read after the thread has finished with it
    // and needs no lock.
    std::thread([&] {
        meetingEvents.screenSharing.screenSharingView.callIfSet([&](IScreenSharingView& view) {
            view.updateSnapshot(pixels.data(), 8, 8, {0, 0, 8, 8}, 0, {});
        });
    }).join();
    EXPECT_EQ(1u, element.frames.size());
    stream.reset();
    // callIfSet answers false when no view is set, so a delivery after the destruction finds
    // nothing to call.
    EXPECT_FALSE(meetingEvents.screenSharing.screenSharingView.callIfSet([](IScreenSharingView&) {}));
}

}  // namespace RenderStreamsTest
