// The screen-sharing streams between the screen-sharing library and the agent: who is told what when an agent
// comes, goes or a data stream is attached; the viewer's cursors, properties, data, images and refresh; the
// whiteboard's size changes; the screen host's sends and statistics on its data stream.
#include "SSE/Streams.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/Packets.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/Viziano/Client.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_vzcodec/ScreenEncoder.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sse_streams_test {

using cvn::testing::LogCapture;
using Positions = std::vector<std::pair<int, int>>;

// The viewers below watch stream "9", yet their agents hear "started 42": the number told to an
// agent is the own session's, not the presenter's.
constexpr uint32_t kOwnSession = 42;

// Gives the streams a client that knows its own session without any connection, so what they send
// and report can be tested alone.
class SessionClient final : public Viziano::AClient {
public:
    explicit SessionClient(boost::asio::io_context& io) : AClient(io) { setOwnSessionId(kOwnSession); }
};

// A data stream that queues the packets the test gives and notes what the streams put on it.
class NotingVZStream final : public DP::VZStream {
public:
    explicit NotingVZStream(uint32_t streamId) : VZStream(1, streamId, 1) {}
    const char* name() override { return "7"; }
    uint32_t delay() override { return 0; }
    // Returns a field that the test sets directly, so any raw value can be given to the
    // statistics.
    uint32_t flushedImageCount() override { return flushed; }
    bool isHaveActiveSubscribers() override { return false; }
    bool isHaveMeta() override { return false; }
    void putMeta(const void*, unsigned) override {}
    void putBlock(int, const void*, unsigned) override {}
    bool flushScreen() override { return false; }
    // Copies the bytes, so the list stays valid after the caller's buffer is gone. The same holds
    // for the two methods below.
    void putRaw(const void* data, unsigned length) override {
        raws.emplace_back(static_cast<const char*>(data), length);
    }
    void putSingleRaw(const void* data, unsigned length, unsigned key) override {
        singles.emplace_back(key, std::string(static_cast<const char*>(data), length));
    }
    // Replaces the earlier content, so cursors holds the latest positions only, while raws and
    // singles keep the whole sequence.
    void setCursors(const void* data, unsigned length) override {
        cursors.assign(static_cast<const char*>(data), length);
    }
    void sendRData(unsigned, unsigned, const void*, unsigned, bool) override {}
    void rewindData() override {}
    // Hands the packet's reference to the caller: detach takes it out of the smart pointer, so
    // removing the queue entry does not release the packet. An empty queue gives null, which tells
    // the stream that there is nothing more to read.
    DP::Data* nextData() override {
        if (queued.empty()) return nullptr;
        DP::Data* next = queued.front().detach();
        queued.pop_front();
        return next;
    }
    DP::Data* nextRData() override { return nullptr; }

    uint32_t flushed = 0;
    std::deque<RefObj::Ptr<DP::Data>> queued;
    std::vector<std::string> raws;
    std::vector<std::pair<unsigned, std::string>> singles;
    std::string cursors;
};

// Every agent call as one line.
class RecordingAgent final : public vz::ScreenSharingEngine::Agent {
public:
    // There is no lock here, unlike in the engine tests' agent. The calls run on the test's own
    // thread, or the test waits with doSync before it reads the lists.
    void onVZStreamStarted(unsigned id) override { calls.push_back("started " + std::to_string(id)); }
    void onRemotePainterID(unsigned id) override { calls.push_back("painter id " + std::to_string(id)); }
    void onVZStreamStopped(unsigned id) override { calls.push_back("stopped " + std::to_string(id)); }
    void onVZDataAvailable(const char* data, int length, unsigned sender) override {
        calls.push_back("data " + std::string(data, size_t(length)) + " from " + std::to_string(sender));
    }
    void onVZPropertyChanged(unsigned id, const char* data, int length) override {
        calls.push_back("property " + std::to_string(id) + " " + std::string(data, size_t(length)));
    }
    void onCursor(const Positions& positions) override {
        cursors.push_back(positions);
        // Notes the calling thread beside the positions, so the codec thread test can tell where
        // the call was made.
        onCursorNoted();
    }
    void onNewScreenDecoded(Viziano::Decoder::Image& image) override {
        calls.push_back("image " + std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) override {
        // Written as id and size, such as "painter 10 300x200". The null case has its own text,
        // because the streams also report that there is no painter.
        calls.push_back(painter ? "painter " + std::to_string(painter->painterId) + " " +
                                      std::to_string(painter->image.pixels.width) + "x" +
                                      std::to_string(painter->image.pixels.height)
                                : std::string("no painter"));
    }
    void onWhiteBoardImageChanged() override { calls.push_back("board changed"); }
    void onCursorNoted() { threads.push_back(std::this_thread::get_id()); }
    void onDrawInfoReceived(const WhiteBoard::Painter::DrawInfo& info) override {
        calls.push_back("draw info " + std::to_string(info.userId));
    }

    std::vector<std::string> calls;
    std::vector<Positions> cursors;
    std::vector<std::thread::id> threads;
};

// Builds the expected bytes by hand, lowest byte first, independent of the machine's own order: 5
// becomes 05 00 00 00 and -5 becomes FB FF FF FF.
std::string le32s(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) {
        // The conversion to unsigned comes before the shift, so negative numbers give their plain
        // bit pattern without any sign extension.
        for (int shift = 0; shift < 32; shift += 8) out.push_back(char(uint8_t(uint32_t(v) >> shift)));
    }
    return out;
}

class SSEStreamsTest : public ::testing::Test {
protected:
    // Runs the handlers still waiting on the io context while the session and the client are
    // alive; after this the members begin to go.
    void TearDown() override { cvn::testing::runReady(io); }

    // The stream's app_ work runs inline, whatever threads the process has.
    template <class Stream>
    RefObj::Ptr<Stream> inlined(Stream* stream) {
        // Done before the stream gets any work, so a test can check the agent's calls on the next
        // line without waiting.
        stream->setAppThread(nullptr);
        return RefObj::Ptr<Stream>(stream);
    }
    RefObj::Ptr<DP::Data> packet(uint16_t type, const std::string& payload) {
        auto* p = new DP::Packets::P2PStrmData(uint32_t(payload.size()), payload.data());
        // The constructor takes just the payload. The type, by which the stream decides how to
        // read it, is written into the packet afterwards at position 16.
        p->putU16(16, type);
        return RefObj::Ptr<DP::Data>(new DP::StrmDataImpl(session, p));
    }
    // The same two steps as with a real arrival: the packet is put in the queue, then onData tells
    // the stream to fetch it through nextData.
    void deliver(Viziano::ADPStream& stream, NotingVZStream* data, RefObj::Ptr<DP::Data> p) {
        data->queued.push_back(std::move(p));
        stream.onData();
    }
    // One lossless frame of the encoder, its META first.
    void shareOneFrame(Viziano::ADPStream& stream, NotingVZStream* data, int width, int height) {
        // The encoder gets a fixed time, so the frame does not depend on when the test runs.
        auto encoder = vz::createScreenEncoder([] { return uint64_t{1000}; });
        encoder->setResolution(width, height);
        encoder->setBlockSize(32);
        encoder->enableLossyCodec(false, 0);
        encoder->setBitsPerChannel(8);
        std::vector<unsigned char> info;
        // Taken after the resolution, block size and codec settings, because this block is what
        // describes the frame to the receiver.
        encoder->getInfoBlock(info);
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF336699u);
        // The second argument is the length of a row in bytes: four per pixel, so 256 for a width
        // of 64.
        encoder->putImage(reinterpret_cast<const unsigned char*>(pixels.data()), width * 4, vz::Rect{});
        DP::VZBlocksWriter writer;
        int id = 0;
        std::vector<unsigned char> bytes;
        // Runs until the encoder has no block left, so the single packet below carries the whole
        // frame.
        while (encoder->getBlock(id, bytes))
            writer.addBlock(uint32_t(id) & 0xFFFF, uint32_t(bytes.size()), bytes.data());
        DP::Packets::P2PStrmData* blocks = writer.closePacket(false);
        // Marks the packet as the last of its frame. The stream can then complete the image and
        // hand it on.
        blocks->putU16(16, DP::kVZBlocksEnd);
        deliver(stream, data,
                RefObj::Ptr<DP::Data>(
                    new DP::StrmDataImpl(session, DP::vzNewMetaPacket(info.data(), uint32_t(info.size())))));
        deliver(stream, data, RefObj::Ptr<DP::Data>(new DP::StrmDataImpl(session, blocks)));
    }

    boost::asio::io_context io;
    DP::Session session{io};
    RefObj::Ptr<SessionClient> client{new SessionClient(io)};
    // The tests move time by changing this number. Its start value of 10 seconds explains the
    // painter id 10 expected for the whiteboards.
    uint64_t nowMs = 10000;
    std::function<uint64_t()> clock = [this] { return nowMs; };
};

// Goes through the orders in which agent and data stream can come and go, and checks the full list
// of calls after each part.
TEST_F(SSEStreamsTest, AnAgentHearsOfTheDataStreamWhenItComesAndOfItsOwnLeaving) {
    auto viewer = inlined(new vz::SSE::ParticipantStream(client.get(), "9", 9, clock));
    RecordingAgent agent;
    viewer->app_setAgent(nullptr);
    viewer->app_setAgent(&agent);
    EXPECT_EQ(agent.calls, std::vector<std::string>{"no painter"}) << "no data stream yet";
    auto* data = new NotingVZStream(3);
    viewer->attachVZStream(data);
    viewer->attachVZStream(nullptr);
    // The data stream has been detached by now, so setting the same agent again yields "no
    // painter" without a second "started 42".
    viewer->app_setAgent(&agent);
    viewer->app_setAgent(nullptr);
    viewer->app_setAgent(nullptr);
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"no painter", "started 42", "no painter", "stopped 42"}))
        << "a detach tells nothing; a second null agent calls nobody";

    // On a stream with a data stream, the agent hears of it at once, and its painter follows.
    auto board = inlined(new vz::SSE::WBHostStream(client.get(), kOwnSession, 300, 200, clock));
    board->attachVZStream(new NotingVZStream(4));
    RecordingAgent second;
    board->app_setAgent(&second);
    // An ASSERT, because the two lines below index into the list and must not run on a shorter
    // one.
    ASSERT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(second.calls[0], "started 42");
    EXPECT_EQ(second.calls[1], "painter 10 300x200") << "the painter id is the clock's second";
    EXPECT_EQ(board->name(), "42");
    board->attachVZStream(nullptr);
}

// Sends the same kinds of input twice, first without an agent and then with one. What came in the
// first round is dropped with a warning and not saved for later.
TEST_F(SSEStreamsTest, TheViewerHandsOnCursorsPropertiesDataAndImagesOnlyToAnAgent) {
    auto viewer = inlined(new vz::SSE::ParticipantStream(client.get(), "9", 9, clock));
    auto* data = new NotingVZStream(3);
    viewer->attachVZStream(data);
    {
        LogCapture log;
        deliver(*viewer, data, packet(DP::kVZCursors, le32s({1, 2})));
        deliver(*viewer, data, packet(DP::kVZRaw, "abc"));
        // The property's number follows its value in the last four bytes: "on" and then 5 is
        // reported as "property 5 on".
        deliver(*viewer, data, packet(DP::kVZSingleRaw, "on" + le32s({5})));
        shareOneFrame(*viewer, data, 64, 32);
        EXPECT_TRUE(log.contains(Log::WRN, "drop new cursror position, agent is NULL"));
        EXPECT_TRUE(log.contains(Log::WRN, "ignore stream app data 3 bytes, agent is NULL"));
        EXPECT_TRUE(log.contains(Log::WRN, "ignore stream property 5, agent is NULL"));
        EXPECT_TRUE(log.contains(Log::WRN, "screen decoded, but agent is NULL"));
    }
    RecordingAgent agent;
    viewer->app_setAgent(&agent);
    agent.calls.clear();
    // 20 bytes: two positions and a remainder that is no position.
    deliver(*viewer, data, packet(DP::kVZCursors, le32s({-5, 7, 1920, 1080, 99})));
    deliver(*viewer, data, packet(DP::kVZRaw, "abc"));
    deliver(*viewer, data, packet(DP::kVZSingleRaw, "on" + le32s({5})));
    // Data that comes this way carries its sender, 17. The raw packet above names none and is
    // reported with sender 0.
    viewer->app_onDataFrom(17, "hi", 2);
    shareOneFrame(*viewer, data, 64, 32);
    EXPECT_EQ(agent.cursors, (std::vector<Positions>{{{-5, 7}, {1920, 1080}}}));
    EXPECT_EQ(agent.calls,
              (std::vector<std::string>{"data abc from 0", "property 5 on", "data hi from 17", "image 64x32"}));
    // Two frames were decoded but one was counted, as the first had no agent to go to.
    EXPECT_EQ(viewer->imagesToAgent(), 1u);
    viewer->app_setAgent(nullptr);
    viewer->attachVZStream(nullptr);
}

// Without a new frame the last image is given to the agent again, but only once more than 1000 ms
// have passed since the previous handover.
TEST_F(SSEStreamsTest, TheViewerRefreshesTheLastImageOnlyAfterASecondOfQuiet) {
    auto viewer = inlined(new vz::SSE::ParticipantStream(client.get(), "9", 9, clock));
    auto* data = new NotingVZStream(3);
    viewer->attachVZStream(data);
    RecordingAgent agent;
    viewer->app_setAgent(&agent);
    viewer->app_imageRefresh();
    EXPECT_EQ(viewer->imagesToAgent(), 0u) << "no complete image yet";
    shareOneFrame(*viewer, data, 64, 32);
    ASSERT_EQ(viewer->imagesToAgent(), 1u);
    struct Step {
        uint64_t afterMs;
        uint32_t images;
    };
    // The image went out at 10000. At 11000 exactly 1000 ms have passed and nothing happens; at
    // 11001 the second goes out and the wait starts anew. At 11501 it is 500 ms, and at 12002 it
    // is 1001, so the third follows.
    for (const Step step : {Step{1000, 1}, Step{1, 2}, Step{500, 2}, Step{501, 3}}) {
        nowMs += step.afterMs;
        SCOPED_TRACE("+" + std::to_string(step.afterMs));
        const uint32_t before = viewer->imagesToAgent();
        LogCapture log;
        viewer->app_imageRefresh();
        EXPECT_EQ(viewer->imagesToAgent(), step.images);
        EXPECT_EQ(log.contains(Log::DBG, "refresh deceded image for agent"), step.images > before);
        // The log drops a line equal to the one before, so only a new count shows.
        if (step.images > before) {
            EXPECT_TRUE(log.contains(Log::EVT, "sent " + std::to_string(step.images) + " images to agent"));
        }
    }
    EXPECT_EQ(agent.calls.back(), "image 64x32");
    viewer->app_setAgent(nullptr);
    viewer->attachVZStream(nullptr);
}

// Changes the pen colour between two painters. Starting the second one with the default red would
// lose the colour in use.
TEST_F(SSEStreamsTest, AReplacingViewerPainterDrawsInTheColourOfTheOneBefore) {
    auto viewer = inlined(new vz::SSE::ParticipantStream(client.get(), "9", 9, clock));
    RecordingAgent agent;
    viewer->app_setAgent(&agent);
    const auto colour = [&] {
        // Holds its own reference to the painter, so the object and its lock stay alive while the
        // colour is read.
        RefObj::Ptr<WhiteBoard::Painter> p = viewer->painter();
        Utils::LockGuard lock(p->image.lock);
        return p->penColour;
    };
    viewer->app_createPainter(5, 100, 50, 0);
    EXPECT_EQ(colour(), 0xFFFF0000u) << "the first painter is red";
    {
        RefObj::Ptr<WhiteBoard::Painter> p = viewer->painter();
        Utils::LockGuard lock(p->image.lock);
        p->penColour = 0xFF00FF00u;
    }
    // Size and last argument are unchanged and the id is new. That is enough for a new painter, to
    // which the colour must be carried over.
    viewer->app_createPainter(6, 100, 50, 0);
    EXPECT_EQ(viewer->painter()->painterId, 6u);
    EXPECT_EQ(colour(), 0xFF00FF00u);
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"no painter", "painter 5 100x50", "painter 6 100x50"}));
    viewer->app_createPainter(0, 0, 0, 0);
}

// Sends the present size first and a new one second. The agent may hear of just the second.
TEST_F(SSEStreamsTest, AWhiteboardSizeChangeAdaptsThePainterOnce) {
    auto board = inlined(new vz::SSE::WBHostStream(client.get(), kOwnSession, 1024, 1024, clock));
    RecordingAgent agent;
    board->app_setAgent(&agent);
    const RefObj::Ptr<WhiteBoard::Painter> first = board->painter();
    LogCapture log;
    // Equal to the size the board was made with, so nothing is done and the agent gets no second
    // painter line for 1024x1024.
    board->syncWBSize(1024, 1024);
    board->syncWBSize(640, 480);
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"painter 10 1024x1024", "painter 10 640x480"}));
    // The painter keeps its address and its id 10, so an agent that already holds it goes on
    // drawing on the resized image.
    EXPECT_EQ(board->painter(), first) << "resized, not replaced";
    EXPECT_EQ(board->boardWidth(), 640);
    EXPECT_TRUE(log.contains(Log::DBG, "change image size from 1024x1024 to 640x480"));
    board->app_setAgent(nullptr);
}

// Tries the host streams first without a data stream, where sends are refused, and then with one
// each, where every item must land on the right one.
TEST_F(SSEStreamsTest, HostStreamsPutPropertiesDataAndCursorsOnTheirDataStreamOnly) {
    auto screen = inlined(new vz::SSE::VZCStream(client.get(), kOwnSession, clock));
    auto board = inlined(new vz::SSE::WBHostStream(client.get(), kOwnSession, 64, 64, clock));
    EXPECT_FALSE(screen->painter()) << "the capture makes the painter";
    {
        LogCapture log;
        screen->writeStatsInLog();
        // Without a data stream there is no network count to ask for, and the log shows -1 in its
        // place.
        EXPECT_TRUE(log.contains(Log::EVT, "encoded 0 images, sent to DP 0, sent to NET -1, stats: 0/0/0, 0"));
        EXPECT_FALSE(screen->setStreamProperty(3, "x", 1));
        EXPECT_FALSE(board->sendApplicationRawData("abc", 3));
        // Returns nothing, so the warning below is the only sign that the cursors were dropped.
        screen->setCursorPos({{1, 2}});
        EXPECT_TRUE(log.contains(Log::WRN, "SSE::VZCStream[") && log.contains(Log::WRN, "ignore stream property 3"));
        EXPECT_TRUE(log.contains(Log::WRN, "ignore application raw data 3 bytes, VZ stream is NULL"));
        EXPECT_TRUE(log.contains(Log::WRN, "ignore cursors, VZ stream is NULL"));
    }
    // Each host gets its own data stream, so anything put on the wrong one would show in the lists
    // compared below.
    auto* screenData = new NotingVZStream(3);
    auto* boardData = new NotingVZStream(4);
    screen->attachVZStream(screenData);
    board->attachVZStream(boardData);
    EXPECT_TRUE(screen->setStreamProperty(3, "on", 2));
    EXPECT_TRUE(board->setStreamProperty(4, "off", 3));
    EXPECT_TRUE(screen->sendApplicationRawData("abc", 3));
    screen->setCursorPos({{-1, 2}, {300, 400}});
    EXPECT_EQ(screenData->singles, (std::vector<std::pair<unsigned, std::string>>{{3, "on"}}));
    // back() must not be called on an empty list. Only the last entry is compared, so other
    // entries the board may have put there earlier do not matter.
    ASSERT_FALSE(boardData->singles.empty());
    EXPECT_EQ(boardData->singles.back(), (std::pair<unsigned, std::string>{4, "off"}));
    EXPECT_EQ(screenData->raws, std::vector<std::string>{"abc"});
    EXPECT_EQ(screenData->cursors, le32s({-1, 2, 300, 400}));
    // The count without its top bit is 5. Logging the raw value would show a number above two
    // thousand million.
    screenData->flushed = 0x80000005u;
    LogCapture log;
    screen->writeStatsInLog();
    EXPECT_TRUE(log.contains(Log::EVT, "sent to NET 5,")) << "the top bit is no count";
    screen->attachVZStream(nullptr);
    board->attachVZStream(nullptr);
}

// The other tests run the streams' work inline; here it is queued to a real thread, so both the
// order of the calls and the waits between them matter.
TEST_F(SSEStreamsTest, OnTheCodecThreadTheAgentIsCalledThereAndNotAfterItIsTakenOff) {
    // Owned here as the static objects own it: stopped first, released last.
    RefObj::Ptr<vz::SSE::VZCodecThread> codec(new vz::SSE::VZCodecThread);
    RefObj::Ptr<vz::SSE::ParticipantStream> viewer(new vz::SSE::ParticipantStream(client.get(), "9", 9, clock));
    viewer->setAppThread(codec.get());
    auto* data = new NotingVZStream(3);
    viewer->attachVZStream(data);
    RecordingAgent agent;
    viewer->postAgent(&agent);
    // The data stream is filled on this thread only before the codec thread reads it.
    codec->doSync();
    // Safe to touch the queue from here, because doSync has just emptied the codec thread's work
    // and onData has not yet asked for more.
    data->queued.push_back(packet(DP::kVZCursors, le32s({3, 4})));
    viewer->onData();
    // Queued behind the reading of the first packet, so the agent still gets position 3, 4 before
    // it is taken off.
    viewer->postAgent(nullptr);
    codec->doSync();
    data->queued.push_back(packet(DP::kVZCursors, le32s({5, 6})));
    // The stream is read again with no agent set. Position 5, 6 is dropped, which the single entry
    // expected in cursors proves.
    viewer->onData();
    codec->doSync();
    EXPECT_EQ(agent.cursors, (std::vector<Positions>{{{3, 4}}}));
    ASSERT_EQ(agent.threads.size(), 1u);
    EXPECT_NE(agent.threads[0], std::this_thread::get_id());
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"started 42", "no painter", "stopped 42"}));
    viewer->attachVZStream(nullptr);
    codec->doSync();
    // Gives up the test's reference before the thread is stopped, so the stream's remaining work
    // can still be carried out.
    viewer = nullptr;
    codec->stop(true);
    cvn::testing::runReady(io);  // the stream goes and lets the thread go
}

}  // namespace sse_streams_test
