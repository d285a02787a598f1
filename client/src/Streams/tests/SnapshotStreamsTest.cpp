/*
 * Checks SnapshotStream, which shows a desktop capture, and WhiteboardStream, which shows a
 * painter's picture, by the frames and events that reach recording sinks. Attaching a sink to a
 * snapshot stream makes it ask for a selection and listen to the capture, and the test then hands
 * it an image. Whiteboard pictures are pushed with updateSnapshot or fetched by poll() from the
 * session's painter. The calls to the capture are read from a CallLog whose entries add up over a
 * test.
 */
#include "Streams/impl/SnapshotStreams.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient_testing/NullMeetingSession.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/ListenerScreenCapture.h"
#include "cvn_testing/app/RecordingScreenFeature.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace SnapshotStreamsTest {

using Strings = std::vector<std::string>;

// What a page element's sink was handed: size, byte count, stride and where the data started.
class Sink final : public Streams::RenderDestination {
public:
    bool is_alive() override { return alive; }
    // Records nothing, so a stream that handed over a packed copy here would leave frames empty
    // and fail the test.
    bool render_frame(uint32_t, uint32_t, const uint8_t*, uint32_t) override { return true; }
    bool render_frame(uint32_t w, uint32_t h, const uint8_t* data, uint32_t size, uint32_t stride) override {
        frames.push_back(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(size) + " /" +
                         std::to_string(stride));
        // The address is kept for comparison: it shows that the sink got the caller's own memory,
        // starting at the corner of the area.
        starts.push_back(data);
        return true;
    }
    void postCursorPosition(int32_t, int32_t) override {}
    void postCursorImage(const std::vector<uint8_t>&, int32_t, int32_t) override {}
    bool alive = true;
    Strings frames;
    std::vector<const uint8_t*> starts;
};

// Keeps the events that carry a size and drops the rest, so the expected lists hold no start, stop
// or black-screen lines. It has no lock, so events must come on the test's own thread.
class Events final : public Streams::StreamEvents {
public:
    void streamStarted(uint32_t) override {}
    void streamStopped(uint32_t) override {}
    void streamFirstFrame(uint32_t id, uint32_t w, uint32_t h) override {
        lines.push_back("first " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void streamRestarted(uint32_t id, uint32_t w, uint32_t h) override {
        lines.push_back("restarted " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void streamArea(uint32_t id, uint32_t w, uint32_t h, const rz::types::Rect& a) override {
        lines.push_back("area " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                        std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
                        std::to_string(a.height));
    }
    void streamBlackScreenFrameChanged(uint32_t, bool) override {}
    Strings lines;
};

class SnapshotStreams : public ::testing::Test {
protected:
    std::shared_ptr<Streams::SnapshotStream> make(uint32_t id) {
        Streams::SnapshotServices services;
        // withCapture is read at the call, so a test can bring the capture back for a stream that
        // exists already.
        services.capture = [this] { return withCapture ? capture : nullptr; };
        services.captureConfig = [this](bool main, int monitor) {
            // Logs which selection was asked for and supplies none; the tests need the question,
            // not a configuration.
            log.record(std::string("config ") + (main ? "main" : "monitor") + " " + std::to_string(monitor));
            return nullptr;
        };
        services.nowMs = [this] { return now.load(); };
        return std::make_shared<Streams::SnapshotStream>(id, &events, services);
    }
    size_t count(const std::string& call) const {
        size_t n = 0;
        // The comparison binds tighter than +=, so a match adds 1.
        for (const auto& c : log.calls()) n += c == call;
        return n;
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    // Built from log, which therefore has to be declared above it.
    boost::shared_ptr<cvn::testing::ListenerScreenCapture> capture =
        boost::make_shared<cvn::testing::ListenerScreenCapture>(log);
    bool withCapture = true;
    std::atomic<uint64_t> now{50000};
    Events events;
};

// The ids from 350 give the monitor number by their distance from it, as 353 gives 3 and 359 gives
// 9, and 400 asks for the main selection. The neighbours 360 and 401 are refused with a log line
// and no connection.
TEST_F(SnapshotStreams, EachIdChoosesItsSelection) {
    const struct {
        uint32_t id;
        const char* config;
    } cases[] = {{350, "config monitor 0"},
                 {353, "config monitor 3"},
                 {359, "config monitor 9"},
                 {400, "config main 0"},
                 {360, nullptr},
                 {401, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The log runs on through the cases, so the calls of this one are counted from here.
        const auto before = log.calls().size();
        auto stream = make(c.id);
        Sink sink;
        stream->addDestination(&sink);
        const auto calls = log.calls();
        if (c.config) {
            ASSERT_EQ(calls.size(), before + 2);
            EXPECT_EQ(calls[before], c.config);
            EXPECT_EQ(calls[before + 1], "capture.addListener");
            EXPECT_TRUE(stream->connectedForTesting());
        } else {
            EXPECT_EQ(calls.size(), before);
            EXPECT_TRUE(log.contains(Log::INF, "Unknown SnapshotStream stream id: " + std::to_string(c.id)));
            EXPECT_FALSE(stream->connectedForTesting());
        }
        // Runs for the refused ids too, where there is no connection to end.
        stream->removeDestination(&sink);
        EXPECT_FALSE(stream->connectedForTesting());
    }
}

TEST_F(SnapshotStreams, OneImageASecondWhileAnElementIsAttached) {
    auto stream = make(353);
    EXPECT_FALSE(stream->isReadyForDC()) << "nothing without an element";
    Sink sink;
    stream->addDestination(&sink);
    EXPECT_TRUE(stream->isReadyForDC()) << "the first image comes at the first cycle";

    std::vector<uint8_t> pixels(size_t(7680) * 700);
    VZScreenImage image;
    image.pixels = pixels.data();
    image.width = 1920;
    image.height = 700;
    image.bytesPerRow = 7680;
    // These are edges, not a size: 900 - 100 by 650 - 50 gives the 800x600 frame. Its byte count
    // takes whole rows, 600 * 7680 = 4608000, and its data starts 50 * 7680 + 100 * 4 = 384400
    // bytes in.
    image.sharedLeft = 100;
    image.sharedTop = 50;
    image.sharedRight = 900;
    image.sharedBottom = 650;
    stream->onVZDCTImageCaptured(&image, 0);
    ASSERT_EQ(sink.frames, Strings({"800x600 4608000 /7680"}));
    EXPECT_EQ(sink.starts[0], pixels.data() + 50 * 7680 + 100 * 4);

    // The advances add up: with the image taken at 50000, the stream is not ready at 50000 or
    // 51000 and is ready at 51001, so more than 1000 ms must have passed.
    const struct {
        uint64_t advance;
        bool ready;
    } steps[] = {{0, false}, {1000, false}, {1, true}};
    for (const auto& s : steps) {
        now += s.advance;
        EXPECT_EQ(stream->isReadyForDC(), s.ready) << "after " << s.advance;
    }
    stream->removeDestination(&sink);
    EXPECT_FALSE(stream->isReadyForDC());
    EXPECT_EQ(count("capture.removeListener"), 1u);
    stream->addDestination(&sink);
    EXPECT_EQ(count("config monitor 3"), 2u) << "attaching again asks for a fresh selection";
    stream->removeDestination(&sink);
}

TEST_F(SnapshotStreams, WithoutACaptureNothingConnectsAndALaterAttachTriesAgain) {
    withCapture = false;
    auto stream = make(350);
    Sink sink;
    stream->addDestination(&sink);
    EXPECT_TRUE(log.contains(Log::FLT, "No valid RZ capture feature found"));
    EXPECT_FALSE(stream->connectedForTesting());
    withCapture = true;
    // The same sink again: an attach while there is no connection tries once more, even though the
    // sink was attached before.
    stream->addDestination(&sink);
    EXPECT_TRUE(stream->connectedForTesting());
    stream->removeDestination(&sink);
}

// A capture thread that confirms the removal late: the stream is not gone before it has.
TEST_F(SnapshotStreams, DestructionWaitsForTheCaptureThreadsConfirmation) {
    auto stream = make(352);
    Sink sink;
    stream->addDestination(&sink);
    // From here the fake keeps a removed listener for the test to confirm, and lastHeld() hands it
    // out.
    capture->holdRemovals = true;
    std::atomic<bool> confirmed{false};
    std::thread captureThread([&] {
        // Bounded at five seconds, so the thread ends even if no removal is ever asked for.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!capture->lastHeld() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Gives the test's thread time to reach the destruction; a confirmation before that would
        // prove no waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Set before the listener is told, because that call may let the destruction finish and
        // the check run at once.
        confirmed = true;
        if (auto* listener = capture->lastHeld()) listener->onVZDCLRemoved();
    });
    stream->removeDestination(&sink);
    stream.reset();
    EXPECT_TRUE(confirmed) << "destroyed before the capture thread let go of it";
    // Joined after the check, since joining first would make confirmed true in any case.
    captureThread.join();
}

// The services are empty and pictures are pushed by hand, so no session is needed. The one buffer
// holds 1920x1080 pixels, 8294400 bytes, and smaller pictures are read from its start with the row
// length that the test passes.
class WhiteboardPictures : public ::testing::Test {
protected:
    cvn::mainloop::TestMainLoop loop;
    Events events;
    Streams::WhiteboardStream stream{&events, {}, nullptr};
    std::vector<uint8_t> picture = std::vector<uint8_t>(size_t(1920) * 1080 * 4);
};

TEST_F(WhiteboardPictures, TheShareAreaCutsAPictureOfTheShareSize) {
    // The cut applies when the picture has the share's size; a 1280x720 picture under a 1920x1080
    // share is drawn whole. The byte count is that of the visible pixels, 800 * 600 * 4 = 1920000,
    // though the rows lie 7680 apart, and the data starts at 100 * 7680 + 100 * 4 = 768400. The
    // first frame is told at the size of the area, not of the picture.
    const struct {
        const char* what;
        int32_t width, height;
        uint32_t shareWidth, shareHeight;
        rz::types::Rect share;
        Strings lines;
        std::string frame;
        size_t offset;
    } cases[] = {
        {"the whole share",
         1920,
         1080,
         1920,
         1080,
         {0, 0, 1920, 1080},
         {"area 500 1920x1080 0,0 1920x1080", "first 500 1920x1080"},
         "1920x1080 8294400 /7680",
         0},
        {"a part of the share",
         1920,
         1080,
         1920,
         1080,
         {100, 100, 800, 600},
         {"area 500 1920x1080 100,100 800x600", "first 500 800x600"},
         "800x600 1920000 /7680",
         100 * 7680 + 400},
        {"another size",
         1280,
         720,
         1920,
         1080,
         {100, 100, 800, 600},
         {"area 500 1280x720 0,0 1280x720", "first 500 1280x720"},
         "1280x720 3686400 /7680",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Events fresh;
        // A stream of its own for each case, so that the first frame is reported in each.
        Streams::WhiteboardStream s{&fresh, {}, nullptr};
        Sink sink;
        s.addDestination(&sink);
        // 300 is the screen share's id. The area has to be known before the picture comes, or
        // there is nothing to cut it by.
        s.onScreensharingAreaChanged(300, c.shareWidth, c.shareHeight, c.share);
        s.updateSnapshot(1, picture.data(), c.width, c.height, 7680);
        EXPECT_EQ(fresh.lines, c.lines);
        ASSERT_EQ(sink.frames, Strings({c.frame}));
        EXPECT_EQ(sink.starts[0], picture.data() + c.offset);
    }
}

TEST_F(WhiteboardPictures, AStillPainterSendsOnePicture) {
    // Version 1 comes with nobody to show it to and does not count as drawn, so the same version
    // still reaches the sink below.
    stream.updateSnapshot(1, picture.data(), 640, 480, 2560);
    EXPECT_TRUE(events.lines.empty()) << "no first frame without an element";
    Sink sink;
    stream.addDestination(&sink);
    stream.updateSnapshot(1, picture.data(), 640, 480, 2560);
    stream.updateSnapshot(1, picture.data(), 640, 480, 2560);
    EXPECT_EQ(sink.frames.size(), 1u);
    stream.updateSnapshot(2, picture.data(), 640, 480, 2560);
    EXPECT_EQ(sink.frames.size(), 2u) << "a new version is drawn";
    // The version stays at 2, yet the new area makes the picture due again: 320 * 240 * 4 = 307200
    // bytes.
    stream.onScreensharingAreaChanged(300, 640, 480, {0, 0, 320, 240});
    stream.updateSnapshot(2, picture.data(), 640, 480, 2560);
    EXPECT_EQ(sink.frames.back(), "320x240 307200 /2560") << "a new share area is drawn at once";
    stream.onScreensharingAreaChanged(301, 640, 480, {0, 0, 10, 10});
    stream.updateSnapshot(2, picture.data(), 640, 480, 2560);
    EXPECT_EQ(sink.frames.size(), 3u) << "other streams' areas are ignored";
    // 800x600 does not match the 640x480 share, so the picture is taken whole and its new size is
    // told as a restart.
    stream.updateSnapshot(3, picture.data(), 800, 600, 3200);
    EXPECT_EQ(events.lines.back(), "restarted 500 800x600");
}

// An active session whose screen feature hands out the test's painter.
class PaintingSession final : public cvn::testing::NullMeetingSession {
public:
    explicit PaintingSession(rz::meeting::MeetingScreenSharingFeature& screen) : m_screen(screen) {}
    rz::meeting::MeetingScreenSharingFeature* screen() override { return &m_screen; }
    // Read at the call, so the test can end the meeting by clearing the field.
    bool isActive() const override { return active; }
    bool active = true;

private:
    rz::meeting::MeetingScreenSharingFeature& m_screen;
};

TEST(WhiteboardPolling, APollDrawsThePaintersPictureWhenItChanged) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::RecordingScreenFeature screen(log);
    auto session = boost::make_shared<PaintingSession>(screen);
    Streams::StreamServices services;
    services.session = [&] { return boost::shared_ptr<rz::meeting::MeetingSession>(session); };
    Events events;
    Streams::WhiteboardStream stream(&events, services, nullptr);
    Sink sink;
    stream.addDestination(&sink);
    stream.poll();
    EXPECT_TRUE(sink.frames.empty()) << "no painter yet";
    screen.painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 5, 64, 48, 0xFFFFFFFF));
    stream.poll();
    // Nothing was drawn between the two polls, so the second adds no frame.
    stream.poll();
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].substr(0, 5), "64x48");
    screen.painter->onMouseDown(3, 3);
    screen.painter->onMouseMove(30, 30);
    screen.painter->onMouseUp(30, 30);
    stream.poll();
    EXPECT_EQ(sink.frames.size(), 2u) << "a drawing moves the painter's counter";
    session->active = false;
    // The painter changes again here, so a missing frame can be due to the session alone.
    screen.painter->onMouseDown(5, 40);
    screen.painter->onMouseMove(50, 40);
    stream.poll();
    EXPECT_EQ(sink.frames.size(), 2u) << "nothing from a session that is not active";
}

}  // namespace SnapshotStreamsTest
