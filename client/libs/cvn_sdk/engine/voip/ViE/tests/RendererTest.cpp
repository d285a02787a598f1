/*
 * Exercises the path of a picture from decoder to window. RenderStream::RenderFrame stores a
 * picture, the Renderer announces it to the host, renderFrames collects the views to show, and
 * lockFrame lends one until unlockFrame. Render frames come from the engine's pool, whose size
 * tells whether one leaked or was freed too soon. Two clocks are in play: Host::clock times the
 * pictures for the rate measurement, and the manual timer queue drives polling through advance. A
 * stream finds its renderer through the host, so the fixture installs it before a test makes a
 * stream.
 */
#include "cvn_vie/Renderer.h"

#include "cvn_vie/Channel.h"
#include "cvn_vie/StreamsRouter.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace renderer_test {

using vz::ViE::Frame;
using vz::ViE::RenderStream;
using vz::ViE::StreamSource;
using namespace std::chrono_literals;

constexpr uint32_t kOwnSession = 40;

// The installed pointer is not owned here; the fixture clears it before it destroys the renderer.
// The clock stands still until a test moves it, so measured frame rates do not depend on the speed
// of the machine.
class Host final : public vz::ViE::RenderHost {
public:
    uint32_t sessionId() const override { return kOwnSession; }
    bool selfMirroring() const override { return true; }
    vz::ViE::Renderer* renderer() override { return installed; }
    void announceRenderFramesAvailable() override { ++announced; }
    std::chrono::system_clock::time_point now() const override { return clock; }

    vz::ViE::Renderer* installed = nullptr;
    std::atomic<int> announced{0};
    std::chrono::system_clock::time_point clock{std::chrono::hours(1000)};
};

StreamSource source(uint32_t type, uint32_t owner) {
    StreamSource s;
    s.type = type;
    s.owner = owner;
    return s;
}

// A picture whose every luma byte is `luma`, or whose first row counts up from 1 when luma is 0.
mediakit::VideoFrame picture(int width, int height, uint8_t luma = 9) {
    mediakit::VideoFrame frame;
    auto buffer = mediakit::I420Buffer::Create(width, height);
    // Rows are addressed by StrideY, since a buffer's rows may be longer than the picture is wide.
    // The counting pattern needs a width of at most 255, as x + 1 wraps to 0 at 256. Chroma is not
    // filled in, so tests should compare luma only.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->MutableDataY()[y * buffer->StrideY() + x] = luma != 0 ? luma : uint8_t(x + 1);
    frame.buffer = buffer;
    return frame;
}

// Matches the text anywhere in a line and at any level, so a prefix such as "Allocated render
// frame(" counts allocations whatever pointer follows.
size_t countLines(const cvn::testing::LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const auto& line) { return line.text.find(text) != std::string::npos; }));
}

class RendererTest : public ::testing::Test {
protected:
    RendererTest() {
        // The engine comes first because streams allocate their frames from its pool. The
        // destructor takes things down in the opposite order.
        vz::ViE::Engine::create();
        queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
        renderer = std::make_shared<vz::ViE::Renderer>(host, io);
        host.installed = renderer.get();
    }
    ~RendererTest() override {
        // Handlers queued before the stop run while the renderer still exists. The host then
        // forgets its pointer before the renderer goes, a second poll runs whatever is still
        // queued after that, and the engine goes last.
        renderer->stop();
        io.restart();
        io.poll();
        host.installed = nullptr;
        renderer.reset();
        io.restart();
        io.poll();
        queue.reset();
        vz::ViE::Engine::destroy();
    }
    static size_t poolSize() { return vz::ViE::Engine::instance()->renderFramesForTesting(); }
    std::shared_ptr<Frame> lock(uint32_t type) { return renderer->lockFrame(router, type); }
    // A poll that finds nothing to do stops the io context; each step starts it again.
    void advance(uint32_t ms) {
        // Handlers that are due run inside this call, on the test's thread. With 0 no time passes,
        // and just what is already due or posted runs.
        queue->advance(ms);
        io.restart();
        io.poll();
    }

    boost::asio::io_context io;
    std::unique_ptr<cvn::testing::ManualTimerQueue> queue;
    Host host;
    std::shared_ptr<vz::ViE::Renderer> renderer;
    vz::ViE::StreamsRouter router;
};

TEST_F(RendererTest, TwoRenderFramesPerStreamAndTheLockedOneIsResizedAtItsUnlock) {
    cvn::testing::LogCapture log;
    RenderStream stream(host, source(3, 7));
    stream.init();
    EXPECT_EQ(lock(3), nullptr);  // nothing yet
    EXPECT_FALSE(stream.hasLockedFrame());

    // The first picture allocates a front and a back frame of its size. The smaller picture
    // replaces the free front, the third allocation, and the unlock replaces the back, the fourth.
    // Both old frames are released, so the pool ends at two.
    stream.RenderFrame(picture(1280, 720));
    EXPECT_EQ(countLines(log, "Allocated render frame("), 2u);
    const auto first = lock(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->buffer().width(), 1280u);
    EXPECT_EQ(first->ownerID(), 7u);
    EXPECT_EQ(first->sourceType(), 3u);

    // A new size while locked: only the front is replaced.
    stream.RenderFrame(picture(640, 360));
    EXPECT_EQ(countLines(log, "Allocated render frame("), 3u);
    EXPECT_EQ(first->buffer().width(), 1280u);
    renderer->unlockFrame(first);
    EXPECT_EQ(countLines(log, "Allocated render frame("), 4u);
    EXPECT_EQ(poolSize(), 2u);

    const auto second = lock(3);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->buffer().width(), 640u);
    EXPECT_EQ(second->buffer().size(), 345'600u);
    renderer->unlockFrame(second);
    stream.reset();
    EXPECT_EQ(poolSize(), 0u);
}

TEST_F(RendererTest, TwoLocksLendOneViewAndOnlyTheSecondUnlockReturnsIt) {
    RenderStream stream(host, source(2, 8));
    stream.init();
    stream.RenderFrame(picture(32, 16));
    const auto a = lock(2);
    // The second lock returns the same view and adds to a count, so the first unlock must not hand
    // the frame back to the stream yet.
    const auto b = lock(2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    renderer->unlockFrame(a);
    EXPECT_TRUE(stream.hasLockedFrame());
    renderer->unlockFrame(b);
    EXPECT_FALSE(stream.hasLockedFrame());

    // Given back once more: the frame is the stream's and stays in the pool.
    cvn::testing::LogCapture log;
    renderer->unlockFrame(b);
    EXPECT_EQ(poolSize(), 2u);
    EXPECT_FALSE(log.contains(Log::EVT, "without owner"));
    // The surplus unlock must not upset the count either: the next lock still brings up the new
    // picture, with luma 50.
    stream.RenderFrame(picture(32, 16, 50));
    const auto c = lock(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->strideBuffer(Frame::Y)[0], 50);
    renderer->unlockFrame(c);
    stream.reset();
}

TEST_F(RendererTest, AFrameLockedAtResetIsFreedByItsUnlock) {
    cvn::testing::LogCapture log;
    auto stream = std::make_unique<RenderStream>(host, source(5, 9));
    stream->init();
    stream->RenderFrame(picture(64, 32));
    const auto view = lock(5);
    ASSERT_NE(view, nullptr);
    // The free frame goes at once, but the locked one has to stay because the window may still be
    // reading it, so two frames become one. Destroying the stream changes nothing. The unlock then
    // finds no stream that owns the frame and releases it, so a window must unlock even after the
    // stream is gone.
    stream->reset();
    EXPECT_TRUE(log.contains(Log::EVT, "BackFrame1 is still locked"));
    EXPECT_EQ(poolSize(), 1u);
    stream.reset();
    EXPECT_EQ(poolSize(), 1u);
    renderer->unlockFrame(view);
    EXPECT_TRUE(log.contains(Log::EVT, "Releasing render frame("));
    EXPECT_TRUE(log.contains(Log::EVT, ") without owner"));
    EXPECT_EQ(poolSize(), 0u);
    EXPECT_EQ(lock(5), nullptr);
}

TEST_F(RendererTest, PollPeriodFollowsTheFastestDecoder) {
    struct Case {
        std::vector<int> rates;
        // The expected period is 1000 ms divided by the highest measured rate, but at most 25. A
        // rate of 30 would give 33 and is held to 25, 50 gives 20 and 60 gives 16. With no stream
        // it is 25.
        uint32_t period;
    } cases[] = {{{}, 25}, {{30}, 25}, {{30, 50}, 20}, {{60}, 16}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.period);
        std::vector<std::unique_ptr<RenderStream>> streams;
        for (size_t i = 0; i < row.rates.size(); ++i) {
            streams.push_back(std::make_unique<RenderStream>(host, source(uint32_t(i + 1), 20)));
            streams.back()->init();
        }
        // Three seconds of pictures at each stream's rate.
        const auto start = host.clock;
        // The host clock continues from where the row before left it, so time does not jump back
        // between rows.
        for (int ms = 0; ms <= 3000; ++ms) {
            host.clock = start + std::chrono::milliseconds(ms);
            // Whole-number division sets the spacing: 33 ms for 30, 20 ms for 50 and 16 ms for 60,
            // which makes the last one slightly faster than its nominal rate.
            for (size_t i = 0; i < streams.size(); ++i)
                if (ms % (1000 / row.rates[i]) == 0) streams[i]->RenderFrame(picture(8, 8));
        }
        EXPECT_EQ(renderer->pollPeriodForTesting(), row.period);
        // Reset before the next row, or these streams' rates could still count towards its period.
        for (auto& stream : streams) stream->reset();
    }
}

TEST_F(RendererTest, NewPicturesAreAnnouncedAtOnceAndOnceUntilCollected) {
    RenderStream stream(host, source(1, 20));
    stream.init();
    const auto start = host.clock;
    // 151 pictures spaced 20 ms apart measure as 50 per second, which gives the 20 ms period
    // expected below.
    for (int i = 0; i <= 150; ++i) {
        host.clock = start + std::chrono::milliseconds(i * 20);
        stream.RenderFrame(picture(8, 8));
    }
    // Pictures from before the start wait for the first poll tick.
    renderer->start();
    EXPECT_EQ(renderer->pollPeriodForTesting(), 20u);
    // The first tick is due 20 ms after the start, so 19 ms stay silent and one more brings the
    // announcement.
    advance(19);
    EXPECT_EQ(host.announced, 0);
    advance(1);
    EXPECT_EQ(host.announced, 1);
    // Until the frames are collected further pictures are not announced again.
    stream.RenderFrame(picture(8, 8));
    advance(40);
    EXPECT_EQ(host.announced, 1);
    const auto collect = [&] {
        std::map<uint32_t, std::shared_ptr<Frame>> frames;
        uint32_t mask = 0;
        // Collecting is what allows the next announcement. The mask 0b10 asks for slot 1, where
        // this stream lives.
        renderer->renderFrames(vz::ViE::PresentersRelay::Chain(), router, 0, 0b10, frames, mask);
        return frames.count(1);
    };
    EXPECT_EQ(collect(), 1u);
    // A picture after a collection is announced without waiting for the next tick, whatever the tick's phase, and
    // pictures that follow it before the next collection are not.
    for (const uint32_t phase : {1u, 7u, 19u}) {
        SCOPED_TRACE(phase);
        advance(phase);
        const int before = host.announced;
        stream.RenderFrame(picture(8, 8));
        stream.RenderFrame(picture(8, 8));
        // No time passes here, so the announcement has to come from work the picture itself
        // queued. The 60 ms that follow span three poll periods and must not add another.
        advance(0);
        EXPECT_EQ(host.announced, before + 1);
        advance(60);
        EXPECT_EQ(host.announced, before + 1);
        EXPECT_EQ(collect(), 1u);
    }
    // A picture that arrives while the renderer is stopped is not announced.
    renderer->stop();
    const int stopped = host.announced;
    stream.RenderFrame(picture(8, 8));
    advance(100);
    EXPECT_EQ(host.announced, stopped);
    stream.reset();
}

TEST_F(RendererTest, ACameraStreamReplacesTheBuiltInSelfStreamWhileItExists) {
    // Capture starts after the fixture has built the renderer, so lines logged during that
    // construction cannot satisfy the registration check further down.
    cvn::testing::LogCapture log;
    const vz::ViE::PresentersRelay::Chain chain;
    std::map<uint32_t, std::shared_ptr<Frame>> frames;
    uint32_t mask = 0;

    renderer->onTimerEvent();  // the built-in self stream shows its blank picture
    renderer->renderFrames(chain, router, 0, 0, frames, mask);
    ASSERT_EQ(frames.count(256), 1u);
    EXPECT_TRUE(frames[256]->isBSFrame());

    // Initialising a stream of type 256 pushes the built-in one aside at once. Until the camera
    // delivers its first picture there is no entry for 256, not even a blank one.
    auto camera = std::make_unique<RenderStream>(host, source(256, kOwnSession));
    camera->init();
    // Emptied by hand, so that an entry from the call before cannot be taken for a new one.
    frames.clear();
    renderer->onTimerEvent();
    renderer->renderFrames(chain, router, 0, 0, frames, mask);
    EXPECT_EQ(frames.count(256), 0u);
    camera->RenderFrame(picture(16, 16));
    renderer->renderFrames(chain, router, 0, 0, frames, mask);
    ASSERT_EQ(frames.count(256), 1u);
    EXPECT_FALSE(frames[256]->isBSFrame());

    camera->reset();
    EXPECT_TRUE(log.contains(Log::EVT, "Registered self render stream(256,"));
    frames.clear();
    renderer->onTimerEvent();
    renderer->renderFrames(chain, router, 0, 0, frames, mask);
    ASSERT_EQ(frames.count(256), 1u);
    EXPECT_TRUE(frames[256]->isBSFrame());
}

TEST_F(RendererTest, TheSelfPeerShowsTheOwnPictureAmongThePresenters) {
    // Nothing else asks for slot 3, as the chain is empty and the requested mask is 0. The view is
    // lent by the built-in self stream, yet it carries source type 3 and the own session as owner.
    renderer->setSelfPeerID(3);
    renderer->onTimerEvent();
    std::map<uint32_t, std::shared_ptr<Frame>> frames;
    uint32_t mask = 0;
    renderer->renderFrames(vz::ViE::PresentersRelay::Chain(), router, 0, 0, frames, mask);
    EXPECT_NE(mask & (1u << 3), 0u);
    ASSERT_EQ(frames.count(3), 1u);
    EXPECT_EQ(frames[3]->ownerID(), kOwnSession);

    const auto view = lock(3);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ownerID(), kOwnSession);
    EXPECT_EQ(view->sourceType(), 3u);
    EXPECT_EQ(view->buffer().width(), 640u);
    EXPECT_TRUE(renderer->selfStream().hasLockedFrame());
    renderer->unlockFrame(view);
    EXPECT_FALSE(renderer->selfStream().hasLockedFrame());
    renderer->selfStream().reset();
}

TEST_F(RendererTest, OwnPicturesAreMirroredOthersShared) {
    struct Case {
        uint32_t type;
        uint32_t owner;
        // Each luma row counts from 1 to 8, so a mirrored picture starts with 8 and an unmirrored
        // one with 1. Type 256 is enough for mirroring even with owner 0, and so is the own
        // session as owner of type 4; owner 12 on type 4 meets neither condition.
        uint8_t firstLuma;
    } cases[] = {{256, 0, 8}, {4, kOwnSession, 8}, {4, 12, 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.type * 100 + row.owner);
        RenderStream stream(host, source(row.type, row.owner));
        stream.init();
        stream.RenderFrame(picture(8, 2, 0));
        const auto view = stream.lockFrame();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->strideBuffer(Frame::Y)[0], row.firstLuma);
        EXPECT_TRUE(stream.unlockFrame(*view));
        stream.reset();
    }
}

TEST_F(RendererTest, RewindingBlanksTilesWhoseOwnerMovedAndSubstitutesThePrimary) {
    RenderStream primary(host, source(0, 5));
    RenderStream tile(host, source(1, 6));
    primary.init();
    tile.init();
    vz::ViE::PresentersRelay::Chain front;
    for (uint32_t id : {5u, 7u, 6u}) front.pushItem(id);
    // Gives the router the order 5, 7, 6. The backChain call after it matters although its result
    // is dropped: the rewinding check at the end counts on the back chain holding 7 in slot 1.
    router.onFrontChainUpdated(front);
    router.backChain();
    primary.RenderFrame(picture(8, 8));
    tile.RenderFrame(picture(8, 8));

    vz::ViE::PresentersRelay::Chain chain = front;
    // With a substitute set, slot 0 shows an empty picture owned by 9, although its stream holds a
    // picture of owner 5.
    chain.substituteID = 9;
    std::map<uint32_t, std::shared_ptr<Frame>> frames;
    uint32_t mask = 0;
    renderer->renderFrames(chain, router, 0, 0b11, frames, mask);
    ASSERT_EQ(frames.count(0), 1u);
    EXPECT_EQ(frames[0]->ownerID(), 9u);
    EXPECT_TRUE(frames[0]->isBSFrame());
    // Owner 6 is at view position 2 while its video stays on slot 1.
    ASSERT_EQ(frames.count(2), 1u);
    EXPECT_EQ(frames[2]->ownerID(), 6u);

    frames.clear();
    // While rewinding, a tile stays at its slot number instead of following its owner to position
    // 2. The picture of 6 would then appear in the place of 7, so a blank one is shown.
    chain.rewinding = true;
    chain.substituteID = 0;
    renderer->renderFrames(chain, router, 0, 0b10, frames, mask);
    ASSERT_EQ(frames.count(1), 1u);
    EXPECT_EQ(frames[1]->ownerID(), 7u);  // the back chain's slot 1 holds 7, not the stream's owner
    EXPECT_TRUE(frames[1]->isBSFrame());
    primary.reset();
    tile.reset();
}

// Decoder thread against the window: every view locked shows one whole picture.
TEST_F(RendererTest, LockedPicturesNeverTearWhileTheDecoderRuns) {
    RenderStream stream(host, source(1, 30));
    stream.init();
    // Drawn before the thread starts, so the first lock already has a picture to lend.
    stream.RenderFrame(picture(64, 64, 1));
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        // Luma runs from 1 to 200 and so avoids 0, which would make picture draw a ramp that the
        // check below takes for a torn frame.
        for (int i = 0; i < 400 && !done; ++i) stream.RenderFrame(picture(64, 64, uint8_t(1 + i % 200)));
        done = true;
    });
    int checked = 0;
    // Keeps the loop from running on if the decoder gets stuck. The done flag works both ways: the
    // decoder sets it when it finishes, and the test sets it before the join so that a slow
    // decoder stops early.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        const auto view = lock(1);
        if (!view) continue;
        const uint8_t* y = view->strideBuffer(Frame::Y);
        const int stride = view->strideSize(Frame::Y);
        bool whole = true;
        // Every picture has a single luma value, so a byte that differs from the first one means
        // two pictures were mixed.
        for (int row = 0; row < 64 && whole; ++row)
            for (int x = 0; x < 64; ++x) whole = whole && y[row * stride + x] == y[0];
        EXPECT_TRUE(whole);
        renderer->unlockFrame(view);
        ++checked;
    }
    done = true;
    decoder.join();
    EXPECT_GT(checked, 0);
    stream.reset();
    // An empty pool shows that no frame was left locked by the loop.
    EXPECT_EQ(poolSize(), 0u);
}

}  // namespace renderer_test
