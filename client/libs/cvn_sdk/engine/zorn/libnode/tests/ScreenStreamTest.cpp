// A screen stream as the screen-sharing library uses it: the presenter publishes numbered packets, viewers read
// them in order and send reliable data back, directly or through the system proxy.
#include "MeshFixture.h"

#include "cvn_libdp/DP/RData.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_testing/FakeSystemProxyNode.h"

namespace screen_stream_test {

using namespace node_fixture;

// Tagged records of a codec info block: the screen and the block side.
std::vector<unsigned char> infoBlock(uint16_t width, uint16_t height, uint16_t blockSize) {
    std::vector<unsigned char> out;
    // Each pair goes out as a tag and a value, both 16-bit and low byte first, so a width of 160
    // becomes 01 00 A0 00. Six pairs make a block of 24 bytes, which the size check on the META
    // packet counts on.
    const uint16_t values[][2] = {{0, 0x0100}, {1, width}, {2, height}, {3, blockSize}, {4, 0xFFFF}, {5, 8}};
    for (const auto& v : values)
        for (uint16_t word : v) {
            out.push_back(uint8_t(word));
            out.push_back(uint8_t(word >> 8));
        }
    return out;
}

// Holds both ends of one stream: the references atA and atB for looking at its state, and the
// handles vzA and vzB through which the tests publish and read.
class ScreenStreamTest : public MeshFixture {
protected:
    // a presents a type 2 stream that b takes from it.
    uint32_t present(const char* conferenceName, const char* viewerName) {
        connect(a, "near-a");
        connect(b, viewerName);
        conference = join(a, conferenceName);
        EXPECT_EQ(join(b, conferenceName), conference);
        a.session->startStream(conference, 2, "screen");
        uint32_t id = 0;
        // The stream id comes from the server, so each turn looks it up again. Once an id is
        // there, every turn also moves the test clock on by 100 ms, because a fresh stream may
        // hold back its subscription for a while and would otherwise wait on a clock that stands
        // still.
        EXPECT_TRUE(runUntil(io, [&] {
            const auto ids = server.streams(conference);
            if (ids.empty()) return false;
            id = ids[0];
            atA = a.session->cnfManager().getStream(conference, id);
            atB = b.session->cnfManager().getStream(conference, id);
            clock.advance(100);
            return atA && atB && atB->currentSeeder().connection != 0;
        }));
        vzA.reset(a.session->vzStream(conference, id));
        vzB.reset(b.session->vzStream(conference, id));
        EXPECT_TRUE(vzA && vzB);
        return id;
    }

    // Handles and stream references go before the base class takes the mesh down, since a handle
    // keeps its session alive. The reliable data test also calls this between its two cases, so it
    // has to work when the members are already empty.
    void TearDown() override {
        vzA.reset();
        vzB.reset();
        atA = atB = RefObj::Ptr<DP::Stream>();
        MeshFixture::TearDown();
    }

    // The types of what the viewer reads until the end.
    static std::vector<uint32_t> readAll(DP::VZStream& stream) {
        std::vector<uint32_t> types;
        // The bound ends the loop even if the stream kept handing out packets; normally a null
        // from nextData() ends it.
        for (int bound = 0; bound < 100; ++bound) {
            RefObj::Ptr<DP::Data> data(stream.nextData());
            if (!data) break;
            types.push_back(data->flags() & 0xFFFF);
        }
        return types;
    }

    RefObj::Ptr<DP::Stream> atA, atB;
    std::unique_ptr<DP::VZStream> vzA, vzB;
};

TEST_F(ScreenStreamTest, ThePresenterNumbersWhatItPublishesAndAViewerReadsItOnceAndAgainAfterARewind) {
    const uint32_t id = present("VOIP_80", "near-b");
    Hand& watcher = hand("near-watcher");
    watcher.tcp->sendAll(dw::Writer().u32(conference).u32(id).u32(0).packet(kP2PStrmSubscribe));
    ASSERT_TRUE(expectPacket(watcher, kP2PStrmSubscribed));
    EXPECT_EQ(a.session->limits().balance, 20 - DP::CVizianoSDM::kOwnUnits - 2) << "an own stream and two viewers";

    // What the wire carries: type, index and the number of blocks.
    auto next = [&] {
        // Reads the header fields in the order type (offset 16), index (20), block count (18),
        // then the size of the whole packet, and every expected vector below follows that order.
        auto packet = expectPacket(watcher, kP2PStrmData);
        EXPECT_TRUE(packet);
        return packet ? std::vector<uint32_t>{dw::u16At(*packet, 16), dw::u32At(*packet, 20), dw::u16At(*packet, 18),
                                              uint32_t(packet->size())}
                      : std::vector<uint32_t>();
    };
    auto info = infoBlock(160, 32, 32);
    vzA->putMeta(info);
    EXPECT_EQ(next(), (std::vector<uint32_t>{1, 1, 0, uint32_t(24 + 4 + info.size() + 12)}));
    std::vector<unsigned char> block(100, 0x5A);
    // Each block gains a 4 byte record header, so five of 100 bytes fill 520 bytes after the 24
    // byte packet header. The index moves on by the number of blocks: META was 1, five blocks make
    // it 6, and the two single-block packets below are 7 and 8.
    for (int i = 0; i < 5; ++i) vzA->putBlock(i, block);
    EXPECT_TRUE(vzA->flushScreen());
    EXPECT_FALSE(vzA->flushScreen()) << "nothing left to send";
    EXPECT_EQ(next(), (std::vector<uint32_t>{9, 6, 5, 24 + 5 * 104}));
    // A block that would take the packet to its fill closes the 600 record bytes before it as type 8.
    std::vector<unsigned char> small(596, 1), large(1500, 2);
    // With its record header the small block takes 600 bytes and stays pending until the large one
    // arrives. The large one, 1504 bytes with its header, then waits for the flush and leaves as
    // type 9.
    vzA->putBlock(0, small);
    vzA->putBlock(1, large);
    EXPECT_EQ(next(), (std::vector<uint32_t>{8, 7, 1, 24 + 600}));
    EXPECT_TRUE(vzA->flushScreen());
    EXPECT_EQ(next(), (std::vector<uint32_t>{9, 8, 1, 24 + 1504}));

    // Index 8 is reached with four packets, as one of them carries five blocks; the arrival count
    // below is therefore compared with 4.
    ASSERT_TRUE(runUntil(io, [&] { return atB->lastIndex() == 8; }));
    EXPECT_TRUE(vzB->isHaveMeta());
    EXPECT_GE(b.data->load(), 4);
    const std::vector<uint32_t> first = readAll(*vzB);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 1u) << "META first";
    EXPECT_TRUE(readAll(*vzB).empty()) << "each packet once";
    vzB->rewindData();
    EXPECT_EQ(readAll(*vzB), first);

    // Only the presenter publishes.
    LogCapture log;
    // The refusal has to show on both sides: in the log, and by the watcher receiving no packet
    // within the 100 ms.
    vzB->putMeta(info);
    EXPECT_TRUE(log.contains(Log::PNC, "CVizianoSDM::newDataPacket() - this is not our stream!"));
    EXPECT_FALSE(expectPacket(watcher, kP2PStrmData, Millis(100)));
    EXPECT_TRUE(vzA->isHaveActiveSubscribers());
    EXPECT_FALSE(vzB->isHaveActiveSubscribers());
    EXPECT_STREQ(vzB->name(), "screen");
}

TEST_F(ScreenStreamTest, AViewersReliableDataReachesThePresenterWithItsSidCutAndIsAcknowledged) {
    struct Case {
        const char* name;
        const char* viewer;  // a viewer of another network goes through the system proxy
    };
    for (const Case c : {Case{"directly", "near-b"}, Case{"through the system proxy", "far-b"}}) {
        SCOPED_TRACE(c.name);
        // On the second pass the mesh of the first still stands. It is torn down and both members
        // are replaced by fresh ones before they connect under new names.
        if (a.session) {
            TearDown();
            a = Member();
            b = Member();
        }
        // Declared outside the branch so that the proxy lives through the whole pass and relays
        // the data sent further down.
        std::unique_ptr<cvn::testing::FakeSystemProxyNode> proxy;
        if (std::string(c.viewer) == "far-b") {
            connect(a, "near-a");
            connect(b, c.viewer);
            conference = join(a, "VOIP_82");
            ASSERT_EQ(join(b, "VOIP_82"), conference);
            // The proxy has to be in the conference before the stream starts, which is why this
            // branch repeats the steps of present() instead of calling it.
            proxy = std::make_unique<cvn::testing::FakeSystemProxyNode>(server, conference);
            a.session->startStream(conference, 2, "screen");
            ASSERT_TRUE(runUntil(io, [&] {
                const auto ids = server.streams(conference);
                if (ids.empty()) return false;
                atA = a.session->cnfManager().getStream(conference, ids[0]);
                atB = b.session->cnfManager().getStream(conference, ids[0]);
                clock.advance(100);
                return atA && atB && atB->currentSeeder().connection != 0;
            }));
            vzA.reset(a.session->vzStream(conference, atA->streamId()));
            vzB.reset(b.session->vzStream(conference, atA->streamId()));
        } else {
            present("VOIP_81", c.viewer);
        }
        LogCapture log;
        // The top four bits of the sid do not fit: 0x12345678 is reported and arrives as
        // 0x02345678. The data itself is still sent.
        vzB->sendRData(0x12345678, 3, "ask", 3, true);
        EXPECT_TRUE(log.contains(Log::PNC, "SID is too large 0x12345678"));
        RefObj::Ptr<DP::Data> got;
        ASSERT_TRUE(runUntil(io, [&] {
            got = RefObj::Ptr<DP::Data>(vzA->nextRData());
            return got != nullptr;
        }));
        EXPECT_EQ(got->sid(), 0x02345678u);
        EXPECT_EQ(got->rdataType(), 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data()), got->size()), "ask");
        // At the viewer the stream's reliable data manager is the sending kind. Its buffer keeps
        // what was sent until the acknowledgement comes, so a count of zero shows that the way
        // back works too.
        auto* sender = dynamic_cast<DP::RDataSender*>(atB->rdm());
        ASSERT_TRUE(sender);
        EXPECT_TRUE(runUntil(io, [&] { return sender->buffer().count() == 0; })) << "acknowledged";
        EXPECT_EQ(vzB->nextRData(), nullptr);
        EXPECT_TRUE(log.contains(Log::PNC, "Try get RData with NULL RD Receiver"));
        vzA.reset();
        vzB.reset();
        atA = atB = RefObj::Ptr<DP::Stream>();
    }
}

TEST_F(ScreenStreamTest, AScreenStreamHandleKeepsItsSessionUntilItGoes) {
    present("VOIP_83", "near-b");
    LogCapture log;
    // The test's own stream reference goes first, so that it cannot be what keeps the session
    // alive; the handle vzB is what is being tested.
    atB = RefObj::Ptr<DP::Stream>();
    DP::SessionImpl::releaseSession(b.session, true);
    b.session = nullptr;
    // The predicate stays false, so this simply runs the io context for 100 ms and gives a
    // destructor that was already due the chance to run and be logged.
    runUntil(
        io, [] { return false; }, Millis(100));
    EXPECT_FALSE(log.contains(Log::MA1, "DP::Session::~Session(dp://seeder/near-b)"));
    EXPECT_STREQ(vzB->name(), "screen") << "the handle still reads its stream";
    vzB.reset();
    EXPECT_TRUE(runUntil(io, [&] { return log.contains(Log::MA1, "DP::Session::~Session(dp://seeder/near-b)"); }));
}

}  // namespace screen_stream_test
