// The presenter's screen stream over the capture thread: draw states sent before the next capture and marking its
// image, the painter following the image size, the rate-limited not-ready warning, images only once a data stream
// is attached, and the stream's own reference let go by stopCapture also after the capture thread ended.
#include "VizianoTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libviziano/Viziano/DesktopCaptureStream.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace desktop_capture_stream_test {

using cvn::testing::LogCapture;
using cvn::testing::runReady;
using viziano_testing::RecordingClient;

// Reliable data as a viewer's node hands it over.
class StrokeRData final : public DP::Data {
public:
    // The bytes are moved into the object, so the pointer data() returns stays good for as long as
    // the record lives, whatever becomes of the vector it was built from.
    StrokeRData(uint32_t sid, std::vector<uint8_t> bytes) : m_sid(sid), m_bytes(std::move(bytes)) {}
    uint32_t flags() override { return 0; }
    uint32_t size() override { return uint32_t(m_bytes.size()); }
    const uint8_t* data() override { return m_bytes.data(); }
    void openBlocks() override {}
    bool readBlock(BlockInfo*) override { return false; }
    uint32_t sid() override { return m_sid; }
    // Type 1 is what app_processRData merges into the board as draw records; any other number here
    // would keep the stroke from reaching the painter.
    uint32_t rdataType() override { return 1; }

private:
    uint32_t m_sid;
    std::vector<uint8_t> m_bytes;
};

// Notes, in order and from any thread, "meta", "block", "flush" and single raw records as "single <key> <first>".
class CaptureVZStream final : public DP::VZStream {
public:
    CaptureVZStream() : VZStream(1, 9, 1) {}
    const char* name() override { return "5"; }
    uint32_t delay() override { return 0; }
    uint32_t flushedImageCount() override { return 0; }
    bool isHaveActiveSubscribers() override { return true; }
    bool isHaveMeta() override { return false; }
    void putMeta(const void*, unsigned) override { note("meta"); }
    // A block is noted and also counted, because flushScreen decides by that count whether there
    // is a frame to send.
    void putBlock(int, const void*, unsigned) override {
        note("block");
        ++m_pendingBlocks;
    }
    // Without a block since the last flush it answers false and notes nothing, so a "flush" event
    // stands for a frame that really had content. Two blocks and two calls give one "flush".
    bool flushScreen() override {
        if (m_pendingBlocks == 0) return false;
        m_pendingBlocks = 0;
        note("flush");
        return true;
    }
    void putRaw(const void*, unsigned) override {}
    // Only the first word of the record is kept, copied with memcpy because the pointer need not
    // be aligned; a record shorter than four bytes is noted with 0.
    void putSingleRaw(const void* data, unsigned length, unsigned key) override {
        uint32_t first = 0;
        if (length >= 4) std::memcpy(&first, data, 4);
        note("single " + std::to_string(key) + " " + std::to_string(first));
    }
    void setCursors(const void*, unsigned) override {}
    void sendRData(unsigned, unsigned, const void*, unsigned, bool) override {}
    void rewindData() override {}
    DP::Data* nextData() override { return nullptr; }
    // Hands out the records oldest first and nullptr when none is left, which ends the reader's
    // loop. detach() takes the pointer out of its Ptr before the erase, so erasing the entry does
    // not drop the object the caller now holds.
    DP::Data* nextRData() override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (rdata.empty()) return nullptr;
        DP::Data* next = rdata.front().detach();
        rdata.erase(rdata.begin());
        return next;
    }

    // The exchange empties the list under the lock, so each call returns just what came since the
    // previous one; the tests also call it only to throw earlier events away.
    std::vector<std::string> takeEvents() {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_events, {});
    }
    // Tests push here directly, without the lock, so it may be filled only while no other thread
    // reads the stream.
    std::vector<RefObj::Ptr<DP::Data>> rdata;

private:
    // Takes m_lock itself, and std::mutex is not recursive, so it must not be called with the lock
    // already held.
    void note(std::string event) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(std::move(event));
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
    int m_pendingBlocks = 0;
};

// Makes the end of the stream visible from outside: the counter is raised in the destructor, so a
// test can tell that the last reference went even after it gave up its own. The counter has to
// outlive the stream, and it is atomic because that last reference may be dropped on the capture
// thread.
class CountedCaptureStream final : public Viziano::DesktopCaptureStream {
public:
    CountedCaptureStream(Viziano::AClient* client, std::function<uint64_t()> clock, std::atomic<int>* deleted)
        : DesktopCaptureStream(client, "5", std::move(clock)), m_deleted(deleted) {}
    ~CountedCaptureStream() override { ++*m_deleted; }

private:
    std::atomic<int>* m_deleted;
};

// A screen image the test owns, in one colour per seed.
struct OwnedImage {
    // Each pixel is opaque with the seed as its low 24 bits. A 64 by 48 image holds 3072 pixels in
    // rows of 256 bytes, without padding.
    OwnedImage(int width, int height, uint32_t seed) : pixels(size_t(width) * size_t(height), 0xFF000000u | seed) {
        image.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        image.width = width;
        image.height = height;
        image.bytesPerRow = width * 4;
    }
    std::vector<uint32_t> pixels;
    // Points into the vector above, so a copy of this struct would still refer to the pixels of
    // the one it was copied from; the tests pass it by address instead.
    VZScreenImage image;
};

// The records a viewer's painter writes for one stroke.
std::vector<std::vector<uint8_t>> strokeOf(uint32_t painterId, uint32_t viewer) {
    // The painter id has to be that of the painter the records are later merged into, and the
    // viewer number comes back in the key of the merged state.
    RefObj::Ptr<WhiteBoard::RemotePainter> painter(new WhiteBoard::RemotePainter(painterId, viewer, 64, 48));
    painter->onHostReady(true);
    painter->onMouseDown(5, 5);
    // The moves run from (8, 6) to (20, 10), so the last one already lies where the button is
    // released.
    for (int i = 1; i <= 5; ++i) painter->onMouseMove(5 + 3 * i, 5 + i);
    painter->onMouseUp(20, 10);
    std::vector<std::vector<uint8_t>> records;
    WhiteBoard::ItemBuffer buffer;
    // One call writes at most one record and says whether it did. Ten rounds put a bound on the
    // loop, and clearing the buffer each time keeps a record from starting with the bytes of the
    // one before it.
    for (int i = 0; i < 10; ++i) {
        if (painter->flushChangedItem(buffer)) records.emplace_back(buffer.data(), buffer.data() + buffer.length());
        buffer.clear();
    }
    return records;
}

// The listener driven on the test's thread, the stream's own work inline.
class DesktopCaptureStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream reads its time from nowMs through this lambda, so time stands still until a
        // test moves it.
        stream = RefObj::Ptr<CountedCaptureStream>(new CountedCaptureStream(
            client.get(), [this] { return nowMs; }, &deleted));
        stream->setAppThread(nullptr);
        data = new CaptureVZStream;
        stream->attachVZStream(data);
    }
    // The detach deletes the data stream, so data is not to be used from here on. Work still
    // posted on the io context may hold a reference, hence the run before the count: a reference
    // that stays behind fails whichever test left it.
    void TearDown() override {
        stream->attachVZStream(nullptr);
        stream = nullptr;
        runReady(io);
        EXPECT_EQ(deleted, 1);
    }
    // Plays one round of the capture thread in its real order, first the call before the capture,
    // then the image. A null image stands for a capture that gave none.
    void tick(const VZScreenImage* image) {
        stream->listener()->onVZDCTImageWillCpature();
        stream->listener()->onVZDCTImageCaptured(image, 0);
    }

    uint64_t nowMs = 5000000;
    // The timer queue and the client are built on this context, so it is declared before them and
    // destroyed after them.
    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    RefObj::Ptr<RecordingClient> client{new RecordingClient(io, clock, 42)};
    std::atomic<int> deleted{0};
    RefObj::Ptr<CountedCaptureStream> stream;
    CaptureVZStream* data = nullptr;  // owned by the stream
};

TEST_F(DesktopCaptureStreamTest, StatesMergedInOneTickGoOutInTheNextBeforeItsCaptureAndForceItsFrame) {
    OwnedImage screen(64, 48, 0x123456);
    // No image has come yet, so this only notes the id; the first tick below brings the size and
    // with it the painter.
    stream->app_requestPainter(3);
    tick(&screen.image);
    ASSERT_TRUE(stream->painter());
    // A second round on the same screen lets the new painter's own traffic go out, so that the
    // events thrown away next include all of the start.
    tick(&screen.image);
    data->takeEvents();

    for (const auto& record : strokeOf(3, 77)) data->rdata.emplace_back(new StrokeRData(77, record));
    stream->app_processRData();
    // Whatever the merging itself put on the stream is dropped, which leaves the checks below with
    // the events of the ticks alone.
    data->takeEvents();
    // The same pixels as before, so the encoder has nothing to send of its own accord and any
    // block seen later must have been forced.
    tick(&screen.image);
    EXPECT_EQ(data->takeEvents(), std::vector<std::string>{}) << "merged in this tick, sent in the next";

    tick(&screen.image);
    const std::vector<std::string> marked = data->takeEvents();
    // At least a state, a block and a flush are needed, and the assertion also guards the access
    // to the second entry below.
    ASSERT_GE(marked.size(), 3u);
    // Viewer 77 gives the key 2147483725. Looking from position 0 makes this a prefix test, and
    // the blank after the key keeps a longer number from matching; the first word of the state is
    // left open.
    EXPECT_EQ(marked.front().rfind("single " + std::to_string(0x80000000u | 77u) + " ", 0), 0u);
    EXPECT_EQ(marked[1], "block") << "the unchanged image of that tick still gets a frame";
    EXPECT_EQ(marked.back(), "flush");

    tick(&screen.image);
    EXPECT_EQ(data->takeEvents(), std::vector<std::string>{}) << "the next unchanged image is not forced";
}

TEST_F(DesktopCaptureStreamTest, ThePainterFollowsTheImageSizeAndIdZeroRemovesIt) {
    struct Step {
        const char* what;
        unsigned request;  // kKeep leaves the request as it is
        int width;         // 0: no image in this step
        int height;
        bool painter;
        int painterWidth;
        int painterHeight;
    };
    // Id 0 is a real request, the one that removes the painter, so "no request" needs a value of
    // its own.
    constexpr unsigned kKeep = 0xFFFF;
    // The steps run on one stream, each starting from what the one before left. The last one shows
    // this best: it brings no image, and its painter gets 64 by 48 from the step before it, not
    // the 96 by 64 of two images ago.
    const Step steps[] = {
        {"an id without an image makes no painter", 3, 0, 0, false, 0, 0},
        {"the first image sizes it", kKeep, 64, 48, true, 64, 48},
        {"the same size keeps it", kKeep, 64, 48, true, 64, 48},
        {"a new resolution resizes it before its image", kKeep, 96, 64, true, 96, 64},
        {"id 0 removes it", 0, 0, 0, false, 0, 0},
        {"and a new size brings none back", kKeep, 64, 48, false, 0, 0},
        {"a new id takes the last image's size", 5, 0, 0, true, 64, 48},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.request != kKeep) stream->app_requestPainter(s.request);
        if (s.width != 0) {
            OwnedImage screen(s.width, s.height, 7);
            tick(&screen.image);
            // Checked for each step with an image, also the one where no painter exists: the
            // encoder takes its size from the image and does not depend on the painter.
            EXPECT_EQ(stream->encoder().width(), uint32_t(s.width));
            EXPECT_EQ(stream->encoder().height(), uint32_t(s.height));
        }
        RefObj::Ptr<WhiteBoard::Painter> painter = stream->painter();
        ASSERT_EQ(bool(painter), s.painter);
        if (painter) {
            EXPECT_EQ(painter->image.pixels.width, s.painterWidth);
            EXPECT_EQ(painter->image.pixels.height, s.painterHeight);
        }
    }
}

TEST_F(DesktopCaptureStreamTest, TheNotReadyWarningComesAtOnceThenAtMostEvery2500Ms) {
    const std::string line = "Viziano::DesktopCaptureStream not ready or IMG is NULL";
    struct Step {
        uint64_t advanceMs;
        bool warned;
    };
    // These are advances, not points in time. After the warning at 0 the ticks come at 1000, 2499
    // and 2500 ms, and only the last of them warns; the next two lie 2499 and 2500 ms after that
    // warning. Silent ticks therefore do not start the interval anew.
    const Step steps[] = {{0, true}, {1000, false}, {1499, false}, {1, true}, {2499, false}, {1, true}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        nowMs += steps[i].advanceMs;
        // A new capture in each round, so a warning from an earlier step cannot satisfy the check
        // of this one.
        LogCapture log;
        // The logger folds repeats of one line; a line of our own between ticks keeps each warning visible.
        LOGF(Log::WRN, "step %zu", i);
        tick(nullptr);
        EXPECT_EQ(log.contains(Log::WRN, line), steps[i].warned);
    }
    EXPECT_EQ(data->takeEvents(), std::vector<std::string>{}) << "nothing encoded";

    // Without a data stream an image is dropped the same way.
    stream->attachVZStream(nullptr);
    // A full interval after the last warning, so the rate limit cannot be the reason if the line
    // is missing.
    nowMs += 2500;
    OwnedImage screen(64, 48, 1);
    LogCapture log;
    LOGF(Log::WRN, "detached");
    stream->listener()->onVZDCTImageCaptured(&screen.image, 0);
    EXPECT_TRUE(log.contains(Log::WRN, line));
    EXPECT_FALSE(stream->listener()->isReadyForDC());
    // Width 0 means that no image reached the encoder in the whole test, neither the null ones nor
    // this good one that came without a data stream.
    EXPECT_EQ(stream->encoder().width(), 0u);
}

// A capture engine that answers every capture with one fixed image.
class FixedImageEngine final : public IVZCapture {
public:
    FixedImageEngine(const VZScreenImage* image, std::atomic<int>* captures)
        : IVZCapture(4, false), m_image(image), m_captures(captures) {}
    // Returns the same pointer each time without a copy, so the image must outlive the capture
    // thread. The counter is raised there and read by the test, which is why it is atomic.
    VZScreenImage const* captureScreen(SharedItemsList*, SILConfig*) override {
        ++*m_captures;
        return m_image;
    }

private:
    const VZScreenImage* m_image;
    std::atomic<int>* m_captures;
};

// The process's capture thread running with the test engine, as the global one.
class DesktopCaptureStreamThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both factories are set before the thread exists, since it would otherwise look for a
        // real screen when it starts.
        VZDesktopCapture::setSourceFactoryForTesting(
            [] { return std::make_unique<cvn::screencapture::TestScreenSource>(); });
        VZDesktopCapture::EngineFactory engines;
        engines.engines = {{4, 0}};
        // The engine gets the addresses of fixture members, so the factory may be called only
        // while the fixture lives; TearDown takes it out again.
        engines.create = [this](MonitorInfo const&, unsigned, bool) {
            return new FixedImageEngine(&screen.image, &captures);
        };
        VZDesktopCapture::setEngineFactoryForTesting(engines);
        thread = VZDesktopCaptureThread::createInstance(nullptr, 10);
        // The streams are given no thread, so the global one has to be set before a test calls
        // startCapture.
        VZDesktopCaptureThread::setGlobalCaptureThread(thread);
        thread->startDCT();
    }
    void TearDown() override {
        // The thread ends before it is taken out of the global place and destroyed. The factories
        // go last, when nothing can ask them for a source or an engine any more.
        thread->stopDCT();
        VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
        VZDesktopCaptureThread::destroyInstance(thread);
        VZDesktopCapture::setSourceFactoryForTesting({});
        VZDesktopCapture::setEngineFactoryForTesting({});
    }

    OwnedImage screen{64, 48, 0x336699};
    std::atomic<int> captures{0};
    VZDesktopCaptureThread* thread = nullptr;
    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    RefObj::Ptr<RecordingClient> client{new RecordingClient(io, clock, 42)};
};

TEST_F(DesktopCaptureStreamThreadTest, ImagesFlowOnlyOnceADataStreamIsAttached) {
    std::atomic<int> deleted{0};
    RefObj::Ptr<CountedCaptureStream> stream(new CountedCaptureStream(client.get(), {}, &deleted));
    stream->startCapture();
    // A second start must not take a second reference to the stream: there is only one stopCapture
    // below, and the stream still has to be deleted after it.
    stream->startCapture();
    // That nothing happens cannot be waited for with a condition, so the running thread just gets
    // time in which it could have captured.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(captures, 0) << "no capture for a stream without a data stream";

    auto* data = new CaptureVZStream;
    // From here on the capture thread calls into data, and the stream owns it.
    stream->attachVZStream(data);
    std::vector<std::string> seen;
    ASSERT_TRUE(cvn::testing::runUntil(
        io,
        [&] {
            // takeEvents empties the list, so the events are gathered across the polls until the
            // first two are there.
            for (auto& e : data->takeEvents()) seen.push_back(std::move(e));
            return seen.size() >= 2;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(seen.front(), "meta");
    EXPECT_EQ(seen[1], "block");

    stream->attachVZStream(nullptr);
    stream->stopCapture();
    EXPECT_FALSE(stream->isCapturing());
    stream = nullptr;
    // The listener leaves on the capture thread, so the last reference goes some time after
    // stopCapture returned and has to be waited for.
    ASSERT_TRUE(cvn::testing::runUntil(
        io, [&] { return deleted == 1; }, std::chrono::seconds(5)))
        << "the capture's own reference goes once the listener left";
}

TEST_F(DesktopCaptureStreamThreadTest, StopCaptureAfterTheCaptureThreadEndedLetsTheStreamGoAtOnce) {
    std::atomic<int> deleted{0};
    RefObj::Ptr<CountedCaptureStream> stream(new CountedCaptureStream(client.get(), {}, &deleted));
    stream->startCapture();
    // With the thread ended first, nobody is left who could take the listener out later, so
    // stopCapture must let go by itself. TearDown calls stopDCT once more after this.
    thread->stopDCT();
    stream->stopCapture();
    stream = nullptr;
    // A single run of what is ready, without waiting: a release that needed another thread or a
    // timer would fail the check.
    runReady(io);
    EXPECT_EQ(deleted, 1);
}

}  // namespace desktop_capture_stream_test
