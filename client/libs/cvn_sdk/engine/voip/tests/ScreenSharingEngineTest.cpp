// The screen-sharing facade: what it logs and keeps, and two facades of one process, each with its VoIP session,
// sharing a screen through the fake data server over TLS.
#include "cvn_voip/ScreenSharingEngine.h"

#include "ScreenSharingPeers.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_testing/ServiceEnvironment.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace screen_sharing_engine_test {

using boost::asio::ip::make_address;
using cvn::testing::FakeDataProtocolServer;
using cvn::testing::runUntil;
using Endpoint = vz::ScreenSharingEngine::Endpoint;
using Millis = std::chrono::milliseconds;

// An agent that takes no events here: only the facade's back pointer is checked.
class QuietAgent final : public vz::ScreenSharingEngine::Agent {
public:
    void onVZStreamStarted(unsigned) override {}
    void onRemotePainterID(unsigned) override {}
    void onVZStreamStopped(unsigned) override {}
    void onVZDataAvailable(const char*, int, unsigned) override {}
    void onVZPropertyChanged(unsigned, const char*, int) override {}
    void onCursor(const std::vector<std::pair<int, int>>&) override {}
    void onNewScreenDecoded(Viziano::Decoder::Image&) override {}
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>&) override {}
    void onWhiteBoardImageChanged() override {}
};

// The engine lives in an inner block so that its destructor runs inside the test and its log line
// can be checked afterwards; the capture is created first, so it also sees the constructor's line.
TEST(ScreenSharingEngineTest, LogsAndKeepsWhatItIsTold) {
    boost::asio::io_context io;
    cvn::testing::LogCapture log;
    {
        auto session = std::make_shared<vz::VoIPSession>();
        vz::ScreenSharingEngine engine(session, io);
        EXPECT_TRUE(log.contains(Log::EVT, "SSE: ScreenSharingEngine::ScreenSharingEngine()"));

        QuietAgent agent;
        // Setting a second agent has to clear the first one's back pointer, which is why two are
        // needed here.
        QuietAgent replaced;
        engine.setAgent(&replaced, 41);
        EXPECT_EQ(replaced.engine, &engine);
        engine.setAgent(&agent, 42);
        EXPECT_EQ(replaced.engine, nullptr) << "the replaced agent is let go";
        EXPECT_EQ(agent.engine, &engine);
        EXPECT_EQ(engine.agent(), &agent);
        // Nobody presents: nothing connects.
        EXPECT_TRUE(engine.start(77, Endpoint(make_address("192.0.2.1"), 443), Endpoint(make_address("::1"), 8443),
                                 "ab:cd", "dds.example"));
        // The whole line is matched, including the IPv6 address, which is bracketed before its
        // port: ::1 with 8443 reads as [::1]:8443.
        EXPECT_TRUE(log.contains(Log::EVT,
                                 "SSE: OnStart uSessionID: 77, rxEndpoint: 192.0.2.1:443, intAddr: "
                                 "[::1]:8443, crt fp: ab:cd, crt cname: dds.example"));
        // The same arguments a second time: the call still returns true and is still counted, but
        // the server attributes are left as they were.
        EXPECT_TRUE(engine.start(77, Endpoint(make_address("192.0.2.1"), 443), Endpoint(make_address("::1"), 8443),
                                 "ab:cd", "dds.example"));
        EXPECT_TRUE(log.contains(Log::DBG, "SSE: Ignore same server attributes"));
        // Replaces both endpoints, the fingerprint and the name, and leaves the session id of 77
        // alone, as the record below shows.
        engine.onEndpointChanged(Endpoint(make_address("192.0.2.2"), 444), Endpoint(make_address("10.0.0.1"), 1), "ef",
                                 "other");
        EXPECT_FALSE(engine.sendVZData("x", 1, 0)) << "no current stream";
        engine.stop();
        EXPECT_TRUE(log.contains(Log::EVT, "SSE: stop ..."));
        // Both agents are declared after the engine and so are destroyed before it; detaching here
        // leaves the engine no pointer to an agent that is gone.
        engine.setAgent(nullptr, 0);
        EXPECT_EQ(agent.engine, nullptr);

        // Stopping and detaching clear the started flag, the agent and its id, but the session id
        // and the last server attributes stay readable.
        const vz::ScreenSharingEngine::Record r = engine.recordForTesting();
        EXPECT_EQ(r.agent, nullptr);
        EXPECT_EQ(r.agentId, 0u);
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.sessionId, 77u);
        EXPECT_EQ(r.external, "192.0.2.2:444");
        EXPECT_EQ(r.internal, "10.0.0.1:1");
        EXPECT_EQ(r.fingerprint, "ef");
        EXPECT_EQ(r.certName, "other");
        // Two, because the ignored repeat counts as well.
        EXPECT_EQ(r.starts, 2);
        EXPECT_EQ(r.stops, 1);

        engine.setIOStatsForTesting({5, 6});
        EXPECT_EQ(engine.ioStats().bytesSent, 5u);
        EXPECT_EQ(engine.ioStats().bytesReceived, 6u);
    }
    // The predicate never holds, so this runs io for the full 50 ms and lets work still queued at
    // the engine's end be handled before the last check.
    runUntil(
        io, [] { return false; }, Millis(50));
    EXPECT_TRUE(log.contains(Log::EVT, "SSE: ScreenSharingEngine::~ScreenSharingEngine()"));
}

// A capture engine that answers every capture with the test's image.
class PatternEngine final : public IVZCapture {
public:
    // Keeps only the pointer, so the image and the pixels behind it must outlive the engine.
    explicit PatternEngine(const VZScreenImage* image) : IVZCapture(4, false), m_image(image) {}
    // The same image each time: the shared screen never changes, so a test can compare any decoded
    // frame with it.
    VZScreenImage const* captureScreen(SharedItemsList*, SILConfig*) override { return m_image; }

private:
    const VZScreenImage* m_image;
};

using screen_sharing_peers::kBoardHeight;
using screen_sharing_peers::kBoardWidth;
using screen_sharing_peers::kCodecLoss;
using screen_sharing_peers::kPresenter;
using screen_sharing_peers::kViewer;
using screen_sharing_peers::SharingAgent;

// Deliberately unlike the 128 by 96 board size that facade() passes on: worstDistance() can only
// match if the captured size reached the viewer.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Puts a synthetic screen behind the process-wide capture thread, so the facades capture a known
// picture instead of a real display.
class TwoFacadesTest : public screen_sharing_peers::SharingFixture {
protected:
    // The order matters: the picture is filled in first, then both factories are installed, and
    // only then is the capture thread created and started, so it never starts without them.
    TwoFacadesTest() {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Tiles of a few colours, each block with its own mix.
                static const uint32_t kPalette[] = {0xFF3366CC, 0xFFEEDD11, 0xFF20A040, 0xFF901020, 0xFFFFFFFF};
                // Tiles are 16 by 16; one step right moves one colour on and one step down moves
                // two, so tiles sharing an edge differ. Pixel (20, 40) is in column 1, row 2: (1 +
                // 4) % 5 = 0, the first colour.
                screen[size_t(y * kWidth + x)] = kPalette[size_t((x / 16 + 2 * (y / 16)) % 5)];
            }
        }
        // Points into the vector's own storage, so screen must not be resized while capture can
        // run.
        image.pixels = reinterpret_cast<uint8_t*>(screen.data());
        image.width = kWidth;
        image.height = kHeight;
        // Rows are packed without padding: 96 pixels of 4 bytes make 384.
        image.bytesPerRow = kWidth * 4;
        VZDesktopCapture::setSourceFactoryForTesting(
            [] { return std::make_unique<cvn::screencapture::TestScreenSource>(); });
        VZDesktopCapture::EngineFactory engines;
        engines.engines = {{4, 0}};
        // The lambda holds this, so the destructor has to take the factory back before the fixture
        // is gone.
        engines.create = [this](MonitorInfo const&, unsigned, bool) { return new PatternEngine(&image); };
        VZDesktopCapture::setEngineFactoryForTesting(engines);
        captureThread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(captureThread);
        captureThread->startDCT();
    }
    ~TwoFacadesTest() override {
        // Needed here and not just in the base destructor, which runs only after this body has
        // destroyed the capture thread. The base's own call then finds both pointers null and
        // returns at once.
        endFacades();
        captureThread->stopDCT();
        // Cleared before the instance is destroyed, so the global pointer never refers to a
        // deleted thread.
        VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
        VZDesktopCaptureThread::destroyInstance(captureThread);
        // The factories are process-wide; empty ones keep this fixture's picture out of later
        // tests.
        VZDesktopCapture::setSourceFactoryForTesting({});
        VZDesktopCapture::setEngineFactoryForTesting({});
    }

    // Sized by its initializer, which runs before the constructor body writes the 96 * 64 = 6144
    // pixels.
    std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(kWidth * kHeight));
    VZScreenImage image;
    VZDesktopCaptureThread* captureThread = nullptr;
};

TEST_F(TwoFacadesTest, APresenterSharesItsScreenWithAViewerAndTheyTalkBothWays) {
    presenter = facade(presenterAgent, kPresenter);
    viewer = facade(viewerAgent, kViewer);
    ASSERT_TRUE(runUntil(
        io, [&] { return viewerAgent.imageCount() > 0; }, Millis(20000)));
    // Both bounds are needed: a wrong size gives -1, which would pass the upper one alone. Cutting
    // a channel to five bits loses at most 7, within the limit of 8.
    EXPECT_LE(viewerAgent.worstDistance(screen, kWidth, kHeight), kCodecLoss) << "the captured frame";
    EXPECT_GE(viewerAgent.worstDistance(screen, kWidth, kHeight), 0) << "of the captured size";
    // Only the packets that open the connection and ask for TLS may travel unencrypted; anything
    // else the server noted must have come over TLS.
    for (const auto& packet : server_.packets()) {
        if (packet.type == FakeDataProtocolServer::kStartTLS) continue;
        if (packet.type == FakeDataProtocolServer::kConnect) continue;
        EXPECT_TRUE(packet.overTls) << "packet " << packet.type << " in the clear";
    }
    EXPECT_TRUE(presenterAgent.has("started 42"));
    EXPECT_TRUE(viewerAgent.has("started 43"));

    // Three kinds of message go out together and are awaited in one predicate, so their order of
    // arrival does not matter.
    presenter->setCursor({{5, 6}, {-7, 8}});
    EXPECT_TRUE(presenter->setVZStreamProperty(7, "prop", 4));
    // Sent with 0 as the last argument, this arrives as from 0; the viewer's reply below names
    // kPresenter and arrives as from 43.
    EXPECT_TRUE(presenter->sendVZData("to all", 6, 0));
    ASSERT_TRUE(runUntil(
        io,
        [&] {
            return viewerAgent.has("cursor 5,6 -7,8") && viewerAgent.has("property 7 prop") &&
                   viewerAgent.has("data to all from 0");
        },
        Millis(10000)));
    EXPECT_FALSE(viewer->sendVZData("to all", 6, 0)) << "a viewer has nothing to put raw data on";
    // The send is itself the predicate, retried until the engine accepts it. A repeat would do no
    // harm, since has() asks only for one matching line.
    ASSERT_TRUE(runUntil(
        io, [&] { return viewer->sendVZData("back", 4, kPresenter); }, Millis(5000)));
    ASSERT_TRUE(runUntil(
        io, [&] { return presenterAgent.has("data back from 43"); }, Millis(10000)));

    // A quiet presenter: the viewer's last image comes again on the engine's tick.
    presenter->suspendCapture();
    // Frames already on their way must land before the count is taken, or a late one would pass
    // for the repeated image.
    settle(Millis(300));
    const int before = viewerAgent.imageCount();
    // Started only now, so the refresh line found below belongs to the quiet period.
    cvn::testing::LogCapture log;
    ASSERT_TRUE(runUntil(
        io, [&] { return viewerAgent.imageCount() > before; }, Millis(6000)));
    EXPECT_TRUE(log.contains(Log::DBG, "refresh deceded image for agent"));

    EXPECT_GT(presenter->ioStats().bytesSent, 0u);
    EXPECT_GT(presenter->ioStats().bytesReceived, 0u);
    EXPECT_GT(viewer->ioStats().bytesReceived, 0u);

    // Going while its stream is current: the agent hears of the end.
    viewer.reset();
    // Taken straight after the reset without running io, so the stop must have been reported by
    // the time the destructor returned.
    const auto lines = viewerAgent.snapshot();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "stopped 43");
}

// Copies the board under its lock into packed rows, so pixel (x, y) is at y * width + x and the
// caller can compare without holding the lock.
std::vector<uint32_t> boardOf(WhiteBoard::Painter& painter) {
    Utils::LockGuard lock(painter.image.lock);
    const ARGB::Image& image = painter.image.pixels;
    std::vector<uint32_t> out;
    for (int y = 0; y < image.height; ++y) out.insert(out.end(), image.row(y), image.row(y) + image.width);
    return out;
}

TEST_F(TwoFacadesTest, AWhiteboardPresenterAndAViewerDrawUntilBothBoardsMatch) {
    presenter = facade(presenterAgent, kPresenter, 2);
    viewer = facade(viewerAgent, kViewer);
    // The presenter's painter and the id announced to the viewer come to different agents, in no
    // order the test relies on, so both are awaited.
    ASSERT_TRUE(runUntil(
        io, [&] { return presenterAgent.painter() && viewerAgent.announcedPainter() != 0; }, Millis(20000)));
    RefObj::Ptr<WhiteBoard::Painter> board = presenterAgent.painter();
    EXPECT_EQ(viewerAgent.announcedPainter(), board->painterId);
    // The announcement brings only an id; the viewer gets a painter to draw with after asking for
    // it, and its id must equal the presenter's.
    viewer->requestPainter(viewerAgent.announcedPainter());
    ASSERT_TRUE(runUntil(
        io, [&] { return viewerAgent.painter() && viewerAgent.painter()->painterId == board->painterId; },
        Millis(10000)));
    RefObj::Ptr<WhiteBoard::Painter> pen = viewerAgent.painter();

    // One stroke from each side, far enough apart to be told from one another. Their midpoints,
    // (25, 15) and (80, 70), are what the wait below probes.
    board->onMouseDown(10, 10);
    board->onMouseMove(40, 20);
    board->onMouseUp(40, 20);
    pen->onMouseDown(60, 60);
    pen->onMouseMove(100, 80);
    pen->onMouseUp(100, 80);
    const auto drawnAt = [](const std::vector<uint32_t>& pixels, int x, int y, uint32_t background) {
        // The top byte is masked off, so a difference in alpha alone does not count as drawing.
        // Pixel (25, 15) is at 15 * 128 + 25 = 1945.
        return (pixels[size_t(y * kBoardWidth + x)] & 0xFFFFFF) != (background & 0xFFFFFF);
    };
    // Declared outside the wait so a failure can print it: -1 means the strokes never both showed
    // or the sizes differed.
    int distance = -1;
    ASSERT_TRUE(runUntil(
        io,
        [&] {
            // Copied afresh on each poll, because the viewer's stroke has to travel to the
            // presenter's board and the result has to come back as a decoded image.
            const std::vector<uint32_t> now = boardOf(*board);
            if (!drawnAt(now, 25, 15, board->image.background) || !drawnAt(now, 80, 70, board->image.background)) {
                return false;
            }
            distance = viewerAgent.worstDistance(now, kBoardWidth, kBoardHeight);
            return distance >= 0 && distance <= kCodecLoss;
        },
        Millis(15000)))
        << "both strokes on the presenter's board and the same board decoded by the viewer; distance " << distance;
}

}  // namespace screen_sharing_engine_test
