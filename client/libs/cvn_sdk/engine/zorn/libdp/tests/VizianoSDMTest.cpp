/*
 * Drives the screen data manager through a BaseStream: packets are stamped, fed to the stream, and
 * then read back with nextDP() or received by a subscriber over loopback TCP. The manager holds
 * the META, the newest content of each block and some kept packets of other types, and the tests
 * check what late, slow and old readers get from these. A META has to come first, and fed indexes
 * have to rise, because the stream ignores a packet that is not newer than its last one. The
 * VZDMStat counters are shared by the whole process, so tests compare them with earlier values.
 */
#include "cvn_libdp/DP/VizianoSDM.h"

#include "DPLoopback.h"
#include "DPTestStreams.h"
#include "DPWire.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace DP::Packets;
using dptest::le32;
using dptest::readLe32;
using dptest::wire;

// A screen stream (type 2) of conference 1, stream 2, that records its seeder's rating.
class ScreenStream : public DP::BaseStream {
public:
    explicit ScreenStream(DP::BaseNode* n0) : BaseStream(1, 2, 2, "screen", n0) {}
    DP::RDataManager* createRDM(uint32_t) override { return new dptest::RecordingRDM(calls); }
    // The callee owns a reference to the packet, so it has to be released even though this traffic
    // is not looked at.
    void send2Server(BasePacket* p) override { p->releaseRef(); }
    void send2Seeder(BasePacket* p) override { p->releaseRef(); }
    void onGoodStat(int score) override { rating.push_back(score); }
    // Bad scores are stored negated, so that one list keeps both kinds in the order they came. A
    // score of 0 looks the same either way.
    void onBadStat(int score) override { rating.push_back(-score); }
    // The cast is unchecked. It holds because stream type 2 makes a VizianoSDM, and it needs
    // createDataManagers() to have run.
    DP::VizianoSDM* screen() const { return static_cast<DP::VizianoSDM*>(sdm()); }

    std::shared_ptr<dptest::Calls> calls = std::make_shared<dptest::Calls>();
    std::vector<int> rating;
};

// Fills in the header a seeder would have written: conference at 8, stream at 12, type at 16,
// record count at 18 and index at 20. It takes over the caller's reference to the packet.
RefObj::Ptr<P2PStrmData> stamped(P2PStrmData* p, uint32_t index, uint16_t type, uint16_t count = 0) {
    p->putU32(8, 1);
    p->putU32(12, 2);
    p->putU16(16, type);
    p->putU16(18, count);
    p->putU32(20, index);
    return RefObj::Ptr<P2PStrmData>(p);
}

RefObj::Ptr<P2PStrmData> meta(uint32_t index, uint16_t width, uint16_t height, uint16_t blockSize = 32) {
    const std::string info = dptest::infoBlock(width, height, blockSize);
    return stamped(DP::vzNewMetaPacket(info.data(), uint32_t(info.size())), index, DP::kVZMeta);
}

// A BLOCK packet (type 2 or 3): the coded bytes, then the block index.
RefObj::Ptr<P2PStrmData> block(uint32_t index, uint16_t blockIndex, const std::string& bytes, bool ends = false) {
    // The block index follows the bytes here and is 32 bits wide, whereas a BLOCKS record puts a
    // 16-bit index in front.
    const std::string payload = bytes + le32(blockIndex);
    return stamped(new P2PStrmData(uint32_t(payload.size()), payload.data()), index,
                   ends ? DP::kVZBlockEnd : DP::kVZBlock);
}

using Records = std::vector<std::pair<uint16_t, std::string>>;

// The packet index is the id of the last record and the others count down from it: index 3 with
// two records covers ids 2 and 3.
RefObj::Ptr<P2PStrmData> blocks(uint32_t index, const Records& records, bool ends = false) {
    std::string payload;
    for (const auto& [blockIndex, bytes] : records) {
        payload += char(blockIndex);
        payload += char(blockIndex >> 8);
        payload += char(bytes.size());
        payload += char(bytes.size() >> 8);
        payload += bytes;
    }
    return stamped(new P2PStrmData(uint32_t(payload.size()), payload.data()), index,
                   ends ? DP::kVZBlocksEnd : DP::kVZBlocks, uint16_t(records.size()));
}

// The bytes are copied out, so the result stays valid when the packet passed in was a temporary.
// The guard ends the loop should the reader stop advancing.
Records recordsOf(const P2PStrmData& packet) {
    Records out;
    DP::VZBlocksReader reader;
    reader.openDataPacket(packet);
    for (int guard = 0; reader.remaining() >= 0 && guard < 100; ++guard, reader.next())
        out.emplace_back(reader.blockIndex(),
                         std::string(reinterpret_cast<const char*>(reader.data()), reader.length()));
    return out;
}

// Turns bytes read from the connection back into a packet, with the 24 header bytes copied along
// with the payload. Anything shorter, such as the empty string of a timeout, becomes an empty
// packet, so the checks that follow fail and the subtraction cannot wrap.
RefObj::Ptr<P2PStrmData> received(const std::string& bytes) {
    if (bytes.size() < 24) return RefObj::Ptr<P2PStrmData>(new P2PStrmData(0));
    RefObj::Ptr<P2PStrmData> p(new P2PStrmData(uint32_t(bytes.size() - 24)));
    std::memcpy(p->mutableBufferData(), bytes.data(), bytes.size());
    return p;
}

class ScreenSDM : public dptest::DPLoopback {
protected:
    void SetUp() override {
        n0 = new dptest::TestNode(5, 0);
        s = new ScreenStream(n0.get());
        s->createDataManagers();
    }
    void TearDown() override {
        // The stream is let go before the base fixture takes down its own part, the connection
        // included.
        s.reset();
        DPLoopback::TearDown();
    }
    // The connection wrote everything and said so.
    void settle() {
        // flush() gets the bytes out, and running the ready handlers then delivers the notice of
        // it. Without the second step a subscriber would still count as busy.
        flush();
        cvn::testing::runReady(io);
    }
    // Every packet goes through the stream, as a seeder's would.
    void feed(const RefObj::Ptr<P2PStrmData>& p) { s->onDataReceive(p.get()); }

    // A subscriber over loopback TCP at the given peer version; the subscribed packet is read.
    DP::VZSubscriber* subscribe(uint32_t peerVersion, uint32_t peerIndex) {
        // The peer version has to be set before subscribing, since it decides whether this
        // subscriber gets BLOCKS packets or single blocks. The peer index says what the peer
        // already has: 0 starts at the META and 1 skips it.
        open<dptest::TestP2P>()->setPeerVersion(peerVersion);
        EXPECT_TRUE(s->subscribe(stream.get(), peerIndex));
        // Read here so that the next nextPacket() in a test returns the first data packet.
        subscribed = nextPacket();
        return static_cast<DP::VZSubscriber*>(s->subscriber(stream.get()));
    }

    RefObj::Ptr<dptest::TestNode> n0;
    RefObj::Ptr<ScreenStream> s;
    std::string subscribed;
};

TEST_F(ScreenSDM, NothingIsKeptBeforeTheFirstMeta) {
    cvn::testing::LogCapture logs;
    ASSERT_NE(s->screen(), nullptr);  // type 2 makes the screen manager
    feed(blocks(1, {{0, "ab"}}));
    feed(block(2, 0, "cd"));
    EXPECT_TRUE(logs.contains(Log::PNC, "VizianoSDM[1:2]::addBlocks() - first data packet must be META."));
    EXPECT_TRUE(logs.contains(Log::PNC, "VizianoSDM[1:2]::addData() - first data packet must be META."));
    P2PStrmData* out = nullptr;
    // The refused packets must leave nothing behind, so there is nothing to read even from the
    // start.
    EXPECT_FALSE(s->screen()->nextDP(out, 0));
    std::string text;
    s->sdm()->dbgInfo(text);
    EXPECT_EQ(text, "  No Meta assigned\r\n");
}

TEST_F(ScreenSDM, RefusedMetasKeepTheHeldScreen) {
    feed(meta(1, 100, 70, 32));
    // Partly covered blocks count: 100 / 32 gives 4 columns and 70 / 32 gives 3 rows.
    EXPECT_EQ(s->screen()->blockCount(), 4u * 3u);
    // Index 11 is the last of the 12 blocks. Finding it again at the end shows that no refused
    // META cleared or shrank the block table.
    feed(block(2, 11, "last block"));
    const std::string good = dptest::infoBlock(64, 64, 32);
    // In turn: block size 0, a width above 8192, a block size above 80, an info block cut after 8
    // bytes and an empty one.
    const std::string refused[] = {dptest::infoBlock(64, 64, 0), dptest::infoBlock(9000, 64, 32),
                                   dptest::infoBlock(64, 64, 200), good.substr(0, 8), ""};
    uint32_t index = 3;
    for (const std::string& info : refused) {
        SCOPED_TRACE(index);
        cvn::testing::LogCapture logs;
        feed(stamped(DP::vzNewMetaPacket(info.data(), uint32_t(info.size())), index, DP::kVZMeta));
        // The index moves on inside the expected text, after the packet has been fed with it.
        EXPECT_TRUE(logs.contains(
            Log::PNC, "VizianoSDM[1:2]::setMetaPacket() - META " + std::to_string(index++) + " refused: invalid info"));
    }
    // A META with a payload too short for the length word and the trailing bytes.
    feed(stamped(new P2PStrmData(15), index++, DP::kVZMeta));
    EXPECT_EQ(s->screen()->width(), 100);
    EXPECT_EQ(s->screen()->height(), 70);
    EXPECT_EQ(s->screen()->blockCount(), 12u);
    P2PStrmData* out = nullptr;
    ASSERT_TRUE(s->screen()->nextDP(out, 0));
    // nextDP() hands the caller a reference, which the temporary pointer takes over and drops.
    EXPECT_EQ(RefObj::Ptr<P2PStrmData>(out)->index(), 1u);  // the held META
    ASSERT_TRUE(s->screen()->nextDP(out, 0));
    EXPECT_EQ(recordsOf(*RefObj::Ptr<P2PStrmData>(out)), (Records{{11, "last block"}}));
}

TEST_F(ScreenSDM, NewestContentPerBlockStaleAndOutOfRange) {
    cvn::testing::LogCapture logs;
    feed(meta(1, 64, 64));  // 4 blocks
    EXPECT_TRUE(logs.contains(Log::DBG, "VizianoSDM[1:2]::setMetaPacket() - TotalBlocks: 4 (bs: 32)"));
    feed(blocks(3, {{0, "a0"}, {1, "a1"}}, true));  // DP ids 2 and 3, end of frame
    feed(block(4, 0, "b0"));                        // newer content of block 0, a new frame
    // The screen has 4 blocks, so index 9 is logged and dropped. The stream has still counted the
    // packet, and the next one fed is 6.
    feed(block(5, 9, "zz"));
    EXPECT_TRUE(logs.contains(Log::PNC, "VizianoSDM::onStrmData() - block out of range 9 (max: 4)"));
    // A block older than the held one, straight into the manager as the source would add it.
    auto stale = block(1, 1, "old");
    // Fed through the stream, index 1 would be ignored as older than 5 and the manager's own check
    // of the block would not be reached. Block 1 is held with id 3.
    s->screen()->addData(stale.get());
    EXPECT_TRUE(logs.contains(Log::WRN, "Incomming screen block #1 to old 1 vs 3"));
    // The same DP id again replaces the content.
    auto again = block(4, 0, "B0");
    // A block is refused when its id is lower than the held one; 4 against 4 passes, and B0 takes
    // the place of b0.
    s->screen()->addData(again.get());

    // The reader gets the META, then the held blocks merged in the order they changed.
    std::vector<RefObj::Ptr<P2PStrmData>> read;
    P2PStrmData* out = nullptr;
    for (int guard = 0; guard < 10 && s->screen()->nextDP(out, 0); ++guard) read.emplace_back(out);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->dataType(), DP::kVZMeta);
    EXPECT_EQ(read[1]->dataType(), DP::kVZBlocks);  // the frame of block 0's update is open
    // A merged packet takes the id of its newest block. Block 1 last changed with id 3 and block 0
    // with id 4, hence the record order 1, 0 and the index 4.
    EXPECT_EQ(read[1]->index(), 4u);
    EXPECT_EQ(read[1]->dataWord(), 2u);
    EXPECT_EQ(recordsOf(*read[1]), (Records{{1, "a1"}, {0, "B0"}}));
    // The manager built this packet itself, so it has to write conference and stream into the
    // header as well.
    EXPECT_EQ(read[1]->u32At(8), 1u);
    EXPECT_EQ(read[1]->u32At(12), 2u);

    // After the end: nothing until something new is appended, which is read next.
    EXPECT_FALSE(s->screen()->nextDP(out, 0));
    // Asked twice, because reaching the end must not lose the position from which the next packet
    // is found.
    EXPECT_FALSE(s->screen()->nextDP(out, 0));
    feed(stamped(new P2PStrmData(3, "raw"), 6, DP::kVZRaw));
    ASSERT_TRUE(s->screen()->nextDP(out, 0));
    EXPECT_EQ(RefObj::Ptr<P2PStrmData>(out)->index(), 6u);
    // Rewound, the reader starts at the META again; `after` skips what it has.
    s->screen()->rewindData();
    // The META has index 1 and the merged blocks end at 4. Neither is above 4, so the first packet
    // returned is 6.
    ASSERT_TRUE(s->screen()->nextDP(out, 4));
    EXPECT_EQ(RefObj::Ptr<P2PStrmData>(out)->index(), 6u);
}

TEST_F(ScreenSDM, KeptRawCursorsAndSingleRaw) {
    feed(meta(1, 64, 64));
    std::vector<RefObj::Ptr<P2PStrmData>> raws;
    uint32_t index = 2;
    // RAW packets are kept in a ring of 64, so the 65th, with index 66, pushes out the first, with
    // index 2.
    for (int i = 0; i < 65; ++i) {
        raws.push_back(stamped(new P2PStrmData(1, "r"), index++, DP::kVZRaw));
        feed(raws.back());
    }
    // A count of 1 is the test's own pointer alone, and 2 means that the manager holds the packet
    // too.
    EXPECT_EQ(raws[0]->refCount(), 1);  // the 65th took its ring slot
    EXPECT_EQ(raws[1]->refCount(), 2);
    auto cursorsA = stamped(new P2PStrmData(1, "c"), index++, DP::kVZCursors);
    auto cursorsB = stamped(new P2PStrmData(1, "C"), index++, DP::kVZCursors);
    // The key is the last four bytes, after one byte of content. Both packets carry key 7, so the
    // second replaces the first.
    const std::string keyed = "x" + le32(7);
    auto singleA = stamped(new P2PStrmData(5, keyed.data()), index++, DP::kVZSingleRaw);
    auto singleB = stamped(new P2PStrmData(5, keyed.data()), index++, DP::kVZSingleRaw);
    for (const auto& p : {cursorsA, cursorsB, singleA, singleB}) feed(p);
    // The replaced packets must be let go by the manager, which leaves just the references held
    // here.
    EXPECT_EQ(cursorsA->refCount(), 1);
    EXPECT_EQ(singleA->refCount(), 1);
    EXPECT_EQ(cursorsB->sendFlags() & 2u, 2u);  // forwarded urgent
    EXPECT_EQ(raws[1]->sendFlags() & 2u, 0u);
    // The newest of each, in arrival order: META, 64 RAW, the cursors, the keyed packet.
    std::vector<uint32_t> indexes;
    P2PStrmData* out = nullptr;
    for (int guard = 0; guard < 100 && s->screen()->nextDP(out, 0); ++guard)
        indexes.push_back(RefObj::Ptr<P2PStrmData>(out)->index());
    // One META, 64 RAW, one cursors packet and one keyed packet make 67. Index 2 is gone, so the
    // RAW packets start at 3.
    ASSERT_EQ(indexes.size(), 67u);
    EXPECT_EQ(indexes[0], 1u);
    EXPECT_EQ(indexes[1], 3u);
    EXPECT_EQ(indexes[65], cursorsB->index());
    EXPECT_EQ(indexes[66], singleB->index());
    cvn::testing::LogCapture logs;
    // An unknown type is logged by the manager with its number.
    feed(stamped(new P2PStrmData(0), index++, 7));
    EXPECT_TRUE(logs.contains(Log::PNC, "VizianoSDM::addData() - unknown data type 0x00000007"));
}

TEST_F(ScreenSDM, LateSubscriberGetsMetaThenMergedBlocks) {
    feed(meta(1, 128, 64));  // 8 blocks
    const std::string big(700, 'b');
    uint32_t index = 2;
    // One digit is added to the 700 bytes, so each block is 701 bytes long and can be told apart.
    // The ids run from 2 to 6, and the last block ends the frame.
    for (uint16_t k = 0; k < 5; ++k) feed(block(index++, k, big + char('0' + k), k == 4));
    DP::VZSubscriber* sub = subscribe(0x00010002, 0);
    // The answer to the subscription names at offset 16 the index at which the held data starts.
    EXPECT_EQ(readLe32(subscribed, 16), 1u);  // the list starts at the META
    EXPECT_EQ(readLe32(nextPacket(), 20), 1u);
    // 701-byte blocks: two fill 1410 record bytes, a third would reach 2115.
    const std::vector<std::pair<uint32_t, std::vector<uint16_t>>> want = {{3, {0, 1}}, {5, {2, 3}}, {6, {4}}};
    // Blocks 0 and 1 have ids 2 and 3, so their merged packet carries 3. The next pair carries 5,
    // and block 4 travels alone as 6.
    for (const auto& [lastId, indexes] : want) {
        SCOPED_TRACE(lastId);
        RefObj::Ptr<P2PStrmData> got = received(nextPacket());
        EXPECT_EQ(got->index(), lastId);
        const Records records = recordsOf(*got);
        ASSERT_EQ(records.size(), indexes.size());
        for (size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(records[i].first, indexes[i]);
        // The end-of-frame type goes to the packet that holds the frame's last block; the packets
        // before it stay plain BLOCKS.
        EXPECT_EQ(got->dataType(), lastId == 6 ? DP::kVZBlocksEnd : DP::kVZBlocks);
    }
    // The merged end of frame is followed by a ping.
    const std::string ping = nextPacket();
    EXPECT_EQ(readLe32(ping, 4), uint32_t(kP2PStrmPing));
    EXPECT_EQ(sub->lastIndexSent, 6u);
    settle();

    // A subscriber busy at the end of a frame gets nothing more until its queue drained, then what it missed.
    sub->active = false;
    feed(block(index++, 5, "new 5"));
    feed(block(index++, 6, "new 6", true));
    // An empty string means that nothing arrived within the 100 milliseconds.
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");
    // The notice makes the subscriber active again, and sending goes on after lastIndexSent, which
    // is 6. Ids 7 and 8 come out merged as one packet with index 8.
    s->onSubscriberAllBuffersWriten(stream.get());
    RefObj::Ptr<P2PStrmData> caughtUp = received(nextPacket());
    EXPECT_EQ(caughtUp->dataType(), DP::kVZBlocksEnd);
    EXPECT_EQ(caughtUp->index(), 8u);
    EXPECT_EQ(recordsOf(*caughtUp), (Records{{5, "new 5"}, {6, "new 6"}}));
}

TEST_F(ScreenSDM, OldPeersReceiveSplitBlocks) {
    feed(meta(1, 128, 64));
    subscribe(0x00010001, 1);
    const auto& stat = DP::VZDMStat::counters();
    // Taken before any blocks are sent, since earlier tests may have raised the counter.
    const uint64_t splitBefore = stat.sndSplit.load();
    // Moves the stream to index 47, so that the three blocks of packet 50 follow directly as 48,
    // 49 and 50. That 47 is the first data to arrive also shows that the META was skipped for peer
    // index 1.
    feed(stamped(new P2PStrmData(0), 47, DP::kVZRaw));
    EXPECT_EQ(readLe32(nextPacket(), 20), 47u);
    feed(blocks(50, {{0, "x"}, {1, "yy"}, {2, "zzz"}}, true));
    struct Want {
        uint32_t index;
        uint16_t type;
        std::string payload;
    };
    // Each record becomes a packet with its own id, 50 - 3 + 1 = 48 for the first, and its block
    // index moves behind the bytes. The last one alone carries the end of the frame.
    const Want wants[] = {
        {48, DP::kVZBlock, "x" + le32(0)}, {49, DP::kVZBlock, "yy" + le32(1)}, {50, DP::kVZBlockEnd, "zzz" + le32(2)}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.index);
        const std::string got = nextPacket();
        ASSERT_GE(got.size(), 24u);
        EXPECT_EQ(readLe32(got, 4), uint32_t(kP2PStrmData));
        EXPECT_EQ(readLe32(got, 20), w.index);
        // The type is the low half of the word at 16; the cast drops the upper half, where BLOCKS
        // packets have their count.
        EXPECT_EQ(uint16_t(readLe32(got, 16)), w.type);
        EXPECT_EQ(got.substr(24), w.payload);
    }
    EXPECT_EQ(readLe32(nextPacket(), 4), uint32_t(kP2PStrmPing));
    // The counter counts packets that were split and not the pieces, so three blocks add 1.
    EXPECT_EQ(stat.sndSplit.load(), splitBefore + 1);
}

TEST_F(ScreenSDM, DroppedFramesReachTheStatistic) {
    feed(meta(1, 64, 64));
    DP::VZSubscriber* sub = subscribe(0x00010002, 1);
    const uint64_t droppedBefore = DP::VZDMStat::counters().droppedFrames.load();
    uint32_t index = 2;
    // Each call sends a whole frame of one block and lets the queue drain, so that one frame
    // cannot make the subscriber miss the next.
    auto frame = [&] {
        feed(block(index++, 0, "f", true));
        settle();  // the queue drains, the subscriber is active again
    };
    for (int i = 0; i < 4; ++i) frame();  // frames 1 to 4 reach the subscriber
    EXPECT_EQ(sub->lastFrame, 4u);
    sub->active = false;
    frame();
    frame();
    // Set back by hand, because nothing was sent to the subscriber meanwhile and so no drained
    // queue would report it.
    sub->active = true;
    frame();  // frame 7: 5 and 6 were missed
    EXPECT_EQ(sub->lastFrame, 7u);
    // The last frame sent was 4 and this one is 7, so 7 - 4 - 1 = 2 frames were missed.
    EXPECT_EQ(sub->missed, 2u);
    EXPECT_EQ(DP::VZDMStat::counters().droppedFrames.load(), droppedBefore + 2);

    // The next statistic to the subscriber carries the count, which starts again.
    for (int guard = 0; guard < 20 && !nextPacket(cvn::testing::Millis(50)).empty(); ++guard) {
    }
    // Earlier packets have been read off the connection by now, so the next one to arrive is the
    // statistic that the pong brings about.
    RefObj::Ptr<P2PStrmPong> pong(new P2PStrmPong(1, 2, 0));
    s->onPong(*pong, stream.get());
    const std::string statBytes = nextPacket();
    ASSERT_EQ(readLe32(statBytes, 4), uint32_t(kP2PStrmStat));
    // The constructor takes the size without the first 8 bytes, while the copy below includes
    // them.
    RefObj::Ptr<P2PStrmStat> statPacket(new P2PStrmStat(uint32_t(statBytes.size() - 8)));
    std::memcpy(statPacket->mutableBufferData(), statBytes.data(), statBytes.size());
    statPacket->verifyPacket();
    // The 99 is the fallback for a missing key, so a statistic without the counter cannot pass for
    // the expected 2.
    EXPECT_EQ(statPacket->getUint32(kKeyDMCounter, 99), 2u);
    EXPECT_EQ(sub->missed, 0u);
}

TEST_F(ScreenSDM, SeederStatScoring) {
    struct Row {
        bool withCounter;
        uint32_t missed, delay;
        int rating;  // positive: good, negative or 0: bad with that score
    };
    // The rows fit 50 - delay - 200 * missed: 50 - 30 = 20, and one missed frame makes it -180. A
    // statistic without the counter is rated as if nothing was missed, giving 50 - 10 = 40. A
    // delay of 50 gives 0.
    const Row rows[] = {{true, 0, 30, 20}, {true, 1, 30, -180}, {false, 0, 10, 40}, {true, 0, 50, 0}};
    for (const Row& r : rows) {
        RefObj::Ptr<P2PStrmStat> stat(new P2PStrmStat(1, 2));
        stat->putU32(16, r.delay);
        if (r.withCounter) stat->addUint32(kKeyDMCounter, r.missed);
        s->sdm()->onSeederStat(*stat);
    }
    EXPECT_EQ(s->rating, (std::vector<int>{20, -180, 40, 0}));
}

// What the console's plug-ins write.
class Capture : public Protocols::AppDebugPlugins::Transport {
public:
    void sendRaw(ASIO::IOStream*, const char* data, size_t length) override { text.append(data, length); }
    void sendBuffer(ASIO::IOStream*, Utils::IBuffer* buffer) override {
        text.append(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize());
        // The transport owns the buffer it is given and has to destroy it once the bytes are
        // copied.
        buffer->destroyBuffer();
    }
    void cmdStarted(ASIO::IOStream*) override {}
    void cmdResult(ASIO::IOStream*, const std::string&) override {}
    std::string text;
};

TEST_F(ScreenSDM, DebugTextAndTheVzdmStatCommand) {
    feed(meta(1, 64, 64));
    // The first frame is 4 + 2 = 6 bytes in 2 blocks and the second 3 bytes in 1 block. The
    // averages are cut down to whole numbers: 9 / 2 gives 4 and 3 / 2 gives 1.
    feed(blocks(3, {{0, "abcd"}, {1, "ef"}}, true));
    feed(block(4, 2, "ghi", true));
    std::string text;
    s->sdm()->dbgInfo(text);
    // The part from "Received" on is left out of the exact comparison, and just its beginning is
    // checked below.
    EXPECT_EQ(text.substr(0, text.find("  Received")),
              "  Meta packet IDX: 1 (W: 64, H: 64)\r\n"
              "  Have 3 of 4 blocks in last frame\r\n"
              "  Current EOF Block IDX: 4\r\n"
              "  Screen size statistic: Min: 3, Avg: 4, Max: 6;  Last: 3 bytes\r\n"
              "  Screen size statistic: Min: 1, Avg: 1, Max: 2;  Last: 1 blocks\r\n");
    EXPECT_EQ(text.find("  Received 2 frames in "), text.rfind("  Received"));

    Capture capture;
    // The transport is shared by the plug-ins and points at a local object, so it has to be reset
    // before this test ends.
    Protocols::AppDebugPlugins::setTransport(&capture);
    DP::VZDMStat plugin;
    const Protocols::AppDebugPlugins::Args none;
    // The name must match in full; one letter more and the command reports that it is not its own.
    EXPECT_FALSE(plugin.appDbgRunCommand(nullptr, "vzdm-stats", none));
    plugin.appDbgShowSupportedCommands(nullptr);
    EXPECT_EQ(capture.text, "  vzdm-stat - Show Viziano Data Manager statistic\r\n");
    // Dropped so that the comparison below sees the output of the command alone.
    capture.text.clear();
    EXPECT_TRUE(plugin.appDbgRunCommand(nullptr, "vzdm-stat", none));
    Protocols::AppDebugPlugins::setTransport(nullptr);
    // Nothing is received or sent between the command and this reading, so both see the same
    // counters.
    const auto& c = DP::VZDMStat::counters();
    std::string want = "Receive stats:\r\n";
    const std::pair<const char*, uint64_t> lines[] = {
        {"  Old 'block'  packets: ", c.rcvOldBlock},       {"  New 'blockS' packets: ", c.rcvNewBlocks},
        {"  Screen blocks  count: ", c.rcvBlocks},         {"  Screen blocks   size: ", c.rcvBlockBytes},
        {"  EndOfFrame     count: ", c.rcvEndOfFrame},     {nullptr, 0},
        {"  Splited 'BLOCKS' packets: ", c.sndSplit},      {"  Merged  'BLOCKS' packets: ", c.sndMerged},
        {"  Old 'block'      packets: ", c.sndOldBlock},   {"  New 'blockS'     packets: ", c.sndNewBlocks},
        {"  Screen blocks      count: ", c.sndBlocks},     {"  Screen blocks       size: ", c.sndBlockBytes},
        {"  EndOfFrame         count: ", c.sndEndOfFrame}, {"  Droped frames      count: ", c.droppedFrames},
    };
    // The entry without a label stands for the heading between the two halves.
    for (const auto& [label, value] : lines)
        want += label ? std::string(label) + std::to_string(value) + "\r\n" : std::string("Send stats:\r\n");
    EXPECT_EQ(capture.text, want);
    // This test ended two frames, and others in the same process may have added more, so 2 is the
    // lower bound.
    EXPECT_GE(c.rcvEndOfFrame.load(), 2u);
}

}  // namespace
