// The presenter's stream over a recording data stream: painter ids and the merged states around a painter change,
// META before the first blocks, a forced block on an unchanged image, the encoder's statistics, and the viewers'
// reliable data.
#include "VizianoTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libviziano/Viziano/HostStream.h"
#include "cvn_libviziano/Viziano/WBHostStream.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_vzcodec/ARGBImage.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace host_stream_test {

using cvn::testing::LogCapture;
using cvn::testing::runReady;
using viziano_testing::RecordingClient;

// Reliable data as a viewer's node hands it over.
class ViewerRData final : public DP::Data {
public:
    // The type is free here, unlike the bytes' owner: 1 carries draw records, 2 asks for draw
    // information, and the tests use another number to see it ignored.
    ViewerRData(uint32_t sid, uint32_t type, std::vector<uint8_t> bytes)
        : m_sid(sid), m_type(type), m_bytes(std::move(bytes)) {}
    uint32_t flags() override { return 0; }
    uint32_t size() override { return uint32_t(m_bytes.size()); }
    const uint8_t* data() override { return m_bytes.data(); }
    void openBlocks() override {}
    bool readBlock(BlockInfo*) override { return false; }
    uint32_t sid() override { return m_sid; }
    uint32_t rdataType() override { return m_type; }

private:
    uint32_t m_sid;
    uint32_t m_type;
    std::vector<uint8_t> m_bytes;
};

// Notes, in order, what the stream puts on it: "meta", "block", "flush" (when a frame went), single raw records
// as "single <key> <first word>" and raw records.
class RecordingVZStream final : public DP::VZStream {
public:
    RecordingVZStream() : VZStream(1, 9, 1) {}
    const char* name() override { return "5"; }
    uint32_t delay() override { return 0; }
    uint32_t flushedImageCount() override { return 0; }
    bool isHaveActiveSubscribers() override { return true; }
    bool isHaveMeta() override { return false; }
    void putMeta(const void*, unsigned) override { events.push_back("meta"); }
    void putBlock(int, const void*, unsigned) override {
        events.push_back("block");
        ++pendingBlocks;
    }
    // Answers whether a frame went. The encoder may flush without having put a block, and such a
    // call leaves no trace in the events.
    bool flushScreen() override {
        if (pendingBlocks == 0) return false;
        pendingBlocks = 0;
        events.push_back("flush");
        return true;
    }
    // Raw records have a list of their own, so their order against blocks and states is not
    // recorded.
    void putRaw(const void* data, unsigned length) override {
        raw.emplace_back(static_cast<const char*>(data), length);
    }
    // The length is noted too, which tells a four-byte painter id from a longer viewer state under
    // a similar key.
    void putSingleRaw(const void* data, unsigned length, unsigned key) override {
        uint32_t first = 0;
        if (length >= 4) std::memcpy(&first, data, 4);
        events.push_back("single " + std::to_string(key) + " " + std::to_string(first) + " (" + std::to_string(length) +
                         ")");
    }
    void setCursors(const void*, unsigned) override {}
    void sendRData(unsigned, unsigned, const void*, unsigned, bool) override {}
    void rewindData() override {}
    DP::Data* nextData() override { return nullptr; }
    // No lock is needed, as all of these tests run on one thread. An entry left in the deque
    // afterwards is one the stream did not read.
    DP::Data* nextRData() override {
        if (rdata.empty()) return nullptr;
        DP::Data* next = rdata.front().detach();
        rdata.pop_front();
        return next;
    }

    std::vector<std::string> events;
    std::vector<std::string> raw;
    std::deque<RefObj::Ptr<DP::Data>> rdata;
    int pendingBlocks = 0;
};

// A board of a fixed size once a painter id is asked for.
class BoardHost final : public Viziano::AHostStream {
public:
    BoardHost(Viziano::AClient* client, std::function<uint64_t()> clock) : AHostStream(client, "5", std::move(clock)) {}
    // The stream calls this when the board may have to be made or changed. Id 0 makes none, and
    // the size is the one the viewers' strokes below are drawn for.
    void app_fixUpPainter() override {
        if (requestedPainter() != 0) app_createPainter(requestedPainter(), 64, 48, 0xFFFFFFFF);
    }
    // Counts the calls, so a test can tell one notice for a batch of records from one for each
    // record.
    void app_onWhiteBoardImageChanged() override { ++boardChanges; }
    using AHostStream::appStream;
    int boardChanges = 0;
};

// Has to give the very text putSingleRaw notes: single(0x80000000, 5, 4) is "single 2147483648 5
// (4)".
std::string single(uint32_t key, uint32_t first, uint32_t length) {
    return "single " + std::to_string(key) + " " + std::to_string(first) + " (" + std::to_string(length) + ")";
}

// The records a viewer's painter writes for one stroke.
std::vector<std::vector<uint8_t>> viewerStroke(uint32_t painterId, uint32_t viewer) {
    // Drawn by a real painter, so the records have the format the host merges. Its id must match
    // the host's painter.
    RefObj::Ptr<WhiteBoard::RemotePainter> painter(new WhiteBoard::RemotePainter(painterId, viewer, 64, 48));
    painter->onHostReady(true);
    painter->onMouseDown(5, 5);
    for (int i = 1; i <= 5; ++i) painter->onMouseMove(5 + 3 * i, 5 + i);
    painter->onMouseUp(20, 10);
    std::vector<std::vector<uint8_t>> records;
    WhiteBoard::ItemBuffer buffer;
    for (int i = 0; i < 10; ++i) {
        // The bytes are copied out before the buffer is cleared for the next round.
        if (painter->flushChangedItem(buffer)) records.emplace_back(buffer.data(), buffer.data() + buffer.length());
        buffer.clear();
    }
    return records;
}

class HostStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock lambda refers to the fixture, so the host has to be gone before the fixture
        // is.
        host = RefObj::Ptr<BoardHost>(new BoardHost(client.get(), [this] { return nowMs; }));
        data = new RecordingVZStream;
        host->attachVZStream(data);
    }
    void TearDown() override {
        host->attachVZStream(nullptr);
        host = nullptr;
        // Runs what the host posted before it was dropped, so that nothing left on the context
        // outlives the test.
        runReady(io);
    }

    static void paint(ARGB::Image& out, int width, int height, uint32_t seed) {
        out.create(width, height);
        for (int y = 0; y < height; ++y) {
            // Neighbouring pixels get different colours, and another seed changes each pixel of
            // the picture, so two seeds never leave a part that the encoder could take as
            // unchanged. The alpha is set last and stays full.
            for (int x = 0; x < width; ++x) out.row(y)[x] = 0xFF000000u | ((uint32_t(x * 7 + y * 13) + seed) * 40503u);
        }
    }

    // In whole seconds this is 5000, the value a new painter id starts from.
    uint64_t nowMs = 5000000;  // 5000 s
    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    RefObj::Ptr<RecordingClient> client{new RecordingClient(io, clock, 42)};
    RefObj::Ptr<BoardHost> host;
    RecordingVZStream* data = nullptr;  // owned by the host
};

TEST_F(HostStreamTest, PainterIdsComeFromTheRequestTheLastIdOrTheClock) {
    struct Case {
        const char* name;
        std::vector<unsigned> requests;
        unsigned expected;
    };
    // 0xFFFFFFFF asks for a new id and 0xFFFFFFFE for the last one again. A host with no id yet
    // takes the clock's 5000 for either. Once there is one, a new id is the last plus one, so 5000
    // is followed by 5001 and a given 12 by 13, whatever the clock says.
    const Case cases[] = {
        {"a new id from the clock", {0xFFFFFFFF}, 5000},
        {"two new ids in a row", {0xFFFFFFFF, 0xFFFFFFFF}, 5001},
        {"the same id asked again without one", {0xFFFFFFFE}, 5000},
        {"the same id asked again", {7, 0xFFFFFFFE}, 7},
        {"a given id", {0xFFFFFFFF, 12}, 12},
        {"a new id after a given one", {12, 0xFFFFFFFF}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, because the last id is remembered. It has no data stream,
        // which shows that ids and painters do not depend on one.
        RefObj::Ptr<BoardHost> fresh(new BoardHost(client.get(), [this] { return nowMs; }));
        for (unsigned r : c.requests) fresh->app_requestPainter(r);
        EXPECT_EQ(fresh->requestedPainter(), c.expected);
        ASSERT_TRUE(fresh->painter());
        EXPECT_EQ(fresh->painter()->painterId, c.expected);
    }
}

TEST_F(HostStreamTest, ReplacingThePainterSendsIdZeroEveryViewersMergedStateThenTheNewId) {
    host->app_requestPainter(5);
    // The key without a viewer number carries the painter id, here 5, as a single four-byte word.
    EXPECT_EQ(data->events, std::vector<std::string>{single(0x80000000, 5, 4)});
    for (const auto& record : viewerStroke(5, 77)) data->rdata.emplace_back(new ViewerRData(77, 1, record));
    host->app_processRData();
    // One notice for the whole batch, however many records the stroke was cut into.
    EXPECT_EQ(host->boardChanges, 1);
    // The merging may have put out states already; the steps below start from an empty list.
    data->events.clear();

    host->app_createPainter(5, 80, 60, 0xFFFFFFFF);
    EXPECT_TRUE(data->events.empty()) << "the same id only resizes";
    EXPECT_EQ(host->painter()->image.pixels.width, 80);

    // Another id means another board. Id 0 goes first, so the old painter ends for the viewers
    // before the last states merged into it and before the new id.
    host->app_createPainter(6, 64, 48, 0xFFFFFFFF);
    ASSERT_EQ(data->events.size(), 3u);
    EXPECT_EQ(data->events[0], single(0x80000000, 0, 4));
    EXPECT_EQ(data->events[1].rfind("single " + std::to_string(0x80000000u | 77u) + " ", 0), 0u) << data->events[1];
    // The viewer's state is eight bytes long, against four for a painter id.
    EXPECT_NE(data->events[1].find("(8)"), std::string::npos);
    EXPECT_EQ(data->events[2], single(0x80000000, 6, 4));

    // A request for another id replaces the painter too, and the board is there afterwards.
    data->events.clear();
    // Here the host makes the new painter itself, through app_fixUpPainter. Only the first and the
    // last event are compared, as viewers' states may lie between them.
    host->app_requestPainter(7);
    ASSERT_TRUE(host->painter());
    EXPECT_EQ(host->painter()->painterId, 7u);
    ASSERT_FALSE(data->events.empty());
    EXPECT_EQ(data->events.front(), single(0x80000000, 0, 4));
    EXPECT_EQ(data->events.back(), single(0x80000000, 7, 4));
}

TEST_F(HostStreamTest, TheFirstImageOfASizeSendsTheMetaBeforeItsBlocks) {
    ARGB::Image first;
    paint(first, 96, 64, 1);
    // The last argument stays false, so these blocks come from the picture alone and not from
    // forcing.
    host->encoder().putImage(first, true, false);
    ASSERT_GE(data->events.size(), 3u);
    EXPECT_EQ(data->events.front(), "meta");
    EXPECT_EQ(data->events[1], "block");
    EXPECT_EQ(data->events.back(), "flush");

    data->events.clear();
    ARGB::Image second;
    // Each pixel differs from the first picture, yet META depends on the size and is not sent
    // again.
    paint(second, 96, 64, 2);
    host->encoder().putImage(second, true, false);
    EXPECT_EQ(std::count(data->events.begin(), data->events.end(), "meta"), 0);
    EXPECT_EQ(data->events.back(), "flush");

    data->events.clear();
    ARGB::Image larger;
    // One changed dimension is enough: the height stays 64.
    paint(larger, 128, 64, 2);
    host->encoder().putImage(larger, true, false);
    EXPECT_EQ(data->events.front(), "meta");
}

TEST_F(HostStreamTest, AForcedBlockGivesAnUnchangedImageAFrame) {
    ARGB::Image still;
    paint(still, 96, 64, 3);
    host->encoder().putImage(still, true, false);
    // Taken after the first picture, so the checks below measure only what the repeats add.
    const uint32_t sent = host->encoder().stats().imagesSent;
    data->events.clear();
    host->encoder().putImage(still, true, false);
    EXPECT_TRUE(data->events.empty()) << "nothing changed, nothing sent";
    EXPECT_EQ(host->encoder().stats().imagesSent, sent);

    // Forcing adds exactly one block to a picture that would otherwise be skipped, and the frame
    // then counts as sent.
    host->encoder().putImage(still, true, true);
    EXPECT_EQ(data->events, (std::vector<std::string>{"block", "flush"}));
    EXPECT_EQ(host->encoder().stats().imagesSent, sent + 1);
}

TEST_F(HostStreamTest, TheAverageIsOverTheLast100EncodingTimes) {
    // Each image takes as many milliseconds as its number.
    uint64_t now = 0;
    int calls = 0;
    Viziano::Encoder encoder([&] {
        // The encoder reads the clock before and after its work, so each second reading moves time
        // on. For picture 1 it returns 0 and 1, for picture 2 it returns 1 and 3, which gives 1 ms
        // and 2 ms. A further reading per picture would shift all the numbers below.
        if (++calls % 2 == 0) now += uint64_t(calls / 2);
        return now;
    });
    ARGB::Image frame;
    paint(frame, 64, 32, 4);
    uint32_t average = 0;
    // The same picture each time: it is the timing that counts, and pictures without a change are
    // timed and counted as encoded too.
    for (int i = 1; i <= 150; ++i) average = encoder.putImage(frame, true, false);
    const Viziano::Encoder::Stats stats = encoder.stats();
    EXPECT_EQ(stats.imagesEncoded, 150u);
    EXPECT_EQ(stats.imagesSent, 0u) << "no data stream";
    // The smallest and largest times cover all 150 pictures. The 1 ms of the first is still here
    // although it has long left the last hundred.
    EXPECT_EQ(stats.minMs, 1u);
    EXPECT_EQ(stats.maxMs, 150u);
    EXPECT_EQ(stats.lastMs, 150u);
    EXPECT_EQ(stats.sum, 10050u) << "51 to 150";
    // 10050 divided by 100 is 100.5, cut to a whole number. putImage returns the same average that
    // the statistics hold.
    EXPECT_EQ(average, 100u);
    EXPECT_EQ(stats.averageMs, 100u);
}

TEST_F(HostStreamTest, DrawInformationRequestsAreAnsweredAndShortOnesDropped) {
    LogCapture log;
    // One byte less than the two 32-bit coordinates a request consists of.
    data->rdata.emplace_back(new ViewerRData(77, 2, std::vector<uint8_t>(7, 0)));
    host->app_processRData();
    EXPECT_TRUE(log.contains(Log::PNC, "Viziano::RData received but white board not configured"));
    // Without a painter the queue is not touched, so the short request is still there and is the
    // first to be read once a board exists.
    EXPECT_EQ(data->rdata.size(), 1u) << "left unread without a board";

    host->app_requestPainter(5);
    std::vector<uint8_t> ask(8, 0);
    const int32_t at[2] = {10, 20};
    std::memcpy(ask.data(), at, 8);
    data->rdata.emplace_back(new ViewerRData(77, 2, ask));
    data->rdata.emplace_back(new ViewerRData(77, 9, {}));
    // Three records are waiting now, the short one, a full one and one of an unknown type. Each is
    // judged by itself, so the dropped ones do not keep the full one from its answer.
    host->app_processRData();
    EXPECT_TRUE(log.contains(Log::PNC, "Viziano:: too small bytes for draw info request packet: 7"));
    EXPECT_TRUE(log.contains(Log::PNC, "Viziano:: Ignore RData type 9"));
    ASSERT_EQ(data->raw.size(), 1u);
    // The answer is five 32-bit words: the number 2, the two coordinates as they were asked for,
    // and two more that are not compared here.
    ASSERT_EQ(data->raw[0].size(), 20u);
    uint32_t reply[5];
    std::memcpy(reply, data->raw[0].data(), 20);
    EXPECT_EQ(reply[0], 2u);
    EXPECT_EQ(int32_t(reply[1]), 10);
    EXPECT_EQ(int32_t(reply[2]), 20);
    // Asking about a point leaves the board as it is, so no change is reported.
    EXPECT_EQ(host->boardChanges, 0);
}

// A whiteboard stream that shows its flush mark.
class Whiteboard final : public Viziano::AWBHostStream {
public:
    // The painter id 3 and the size are given at construction, so the board has its painter
    // without any request.
    Whiteboard(Viziano::AClient* client, std::function<uint64_t()> clock)
        : AWBHostStream(client, "5", 3, 64, 48, std::move(clock)) {}
    // The flag belongs to the base class; these two members let a test set it without posting a
    // flush and see whether app_flushPaint cleared it.
    bool isFlushPosted() const { return flushPosted; }
    void markFlushPosted() { flushPosted = true; }
};

// Runs a second stream beside the plain host, on the same client, clock and context. Each stream
// records into its own data stream, so their events do not mix.
class WBHostStreamTest : public HostStreamTest {
protected:
    void SetUp() override {
        HostStreamTest::SetUp();
        board = RefObj::Ptr<Whiteboard>(new Whiteboard(client.get(), [this] { return nowMs; }));
        boardData = new RecordingVZStream;
        board->attachVZStream(boardData);
    }
    void TearDown() override {
        // The board goes before the base's TearDown, whose last run of the context then also
        // covers what the board had posted.
        board->attachVZStream(nullptr);
        board = nullptr;
        HostStreamTest::TearDown();
    }

    RefObj::Ptr<Whiteboard> board;
    RecordingVZStream* boardData = nullptr;  // owned by the board
};

TEST_F(WBHostStreamTest, TheFirstTickEncodesTheBoardUndrawnAndLaterOnesOnlyChanges) {
    EXPECT_EQ(boardData->events, std::vector<std::string>{single(0x80000000, 3, 4)}) << "the painter id on attach";
    boardData->events.clear();
    // Moving the clock by 40 ms makes the board's timer due, and the run after it carries out the
    // work the timer posted.
    clock.advance(40);
    runReady(io);
    ASSERT_FALSE(boardData->events.empty());
    EXPECT_EQ(boardData->events.front(), "meta");
    EXPECT_EQ(boardData->events.back(), "flush");
    EXPECT_FALSE(board->isFlushPosted());

    boardData->events.clear();
    clock.advance(40);
    runReady(io);
    EXPECT_TRUE(boardData->events.empty()) << "nothing drawn since";
    // Drawn straight on the host's painter, so no viewer's state is involved and the frame can
    // start with a block.
    board->painter()->onMouseDown(10, 10);
    board->painter()->onMouseMove(30, 20);
    board->painter()->onMouseUp(30, 20);
    clock.advance(40);
    runReady(io);
    ASSERT_FALSE(boardData->events.empty());
    // No META this time, since the board kept the size that was announced with the first frame.
    EXPECT_EQ(boardData->events.front(), "block");
    EXPECT_EQ(boardData->events.back(), "flush");
}

TEST_F(WBHostStreamTest, AMergedStrokesStateGoesBeforeAFrameWithAtLeastOneBlock) {
    // Sends the whole first frame at once, without waiting for the timer, so that META and its
    // blocks are out of the way before the stroke.
    board->app_flushPaint();
    boardData->events.clear();
    for (const auto& record : viewerStroke(3, 77)) boardData->rdata.emplace_back(new ViewerRData(77, 1, record));
    // Only merges the records into the board; the state and the changed blocks go out with the
    // flush that follows.
    board->app_processRData();
    board->app_flushPaint();
    ASSERT_GE(boardData->events.size(), 3u);
    EXPECT_EQ(boardData->events.front().rfind("single " + std::to_string(0x80000000u | 77u) + " ", 0), 0u);
    EXPECT_EQ(boardData->events[1], "block");
    EXPECT_EQ(boardData->events.back(), "flush");
}

TEST_F(WBHostStreamTest, WithoutAPainterAFlushOnlyClearsItsMarkAndTheSizeOutlivesThePainter) {
    board->app_createPainter(3, 80, 60, Viziano::AWBHostStream::kWhite);
    // Removes the painter, and the zero size passed with it is not taken over: the board still
    // reports 80 by 60.
    board->app_createPainter(0, 0, 0, 0);
    EXPECT_EQ(board->boardWidth(), 80);
    EXPECT_EQ(board->boardHeight(), 60);
    LogCapture log;
    boardData->events.clear();
    // The mark is set by hand, because no flush is really waiting and the check has to see it
    // change.
    board->markFlushPosted();
    board->app_flushPaint();
    EXPECT_TRUE(log.contains(Log::DBG, "Viziano::AWBHostStream::app_flushPaint painter or VZ stream is NULL"));
    EXPECT_FALSE(board->isFlushPosted());
    EXPECT_TRUE(boardData->events.empty());

    board->app_requestPainter(4);
    ASSERT_TRUE(board->painter());
    // The new painter has the asked id but the size last set, not the 64 by 48 the board was built
    // with.
    EXPECT_EQ(board->painter()->painterId, 4u);
    EXPECT_EQ(board->painter()->image.pixels.width, 80);
    EXPECT_EQ(board->painter()->image.pixels.height, 60);
}

}  // namespace host_stream_test
