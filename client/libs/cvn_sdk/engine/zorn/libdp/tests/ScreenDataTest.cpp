/*
 * Checks the screen-data helpers in memory, with no stream or connection: the ids of blocks inside
 * a packet, the writer that packs blocks into BLOCKS packets, the reader that walks them, and the
 * building and decoding of META packets. Writer and reader are checked against each other, and the
 * reader also against records laid out by hand, so a change of the record layout has to reach the
 * writer, the reader and record(). Log lines are part of the expected results, so a LogCapture has
 * to exist before the call that logs.
 */
#include "cvn_libdp/DP/VZScreenData.h"

#include "DPWire.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace DP::Packets;

struct Record {
    uint16_t index;
    std::string bytes;
};

// Walks the packet until remaining() turns negative. Zero still means a valid record, namely one
// that ends exactly at the end of the payload. The guard of 1000 keeps a reader that fails to
// advance from hanging the test.
std::vector<Record> readAll(const P2PStrmData& packet) {
    std::vector<Record> out;
    DP::VZBlocksReader reader;
    reader.openDataPacket(packet);
    for (int guard = 0; reader.remaining() >= 0 && guard < 1000; ++guard) {
        out.push_back(
            {reader.blockIndex(), std::string(reinterpret_cast<const char*>(reader.data()), reader.length())});
        reader.next();
    }
    return out;
}

// Sets the type but not the record count at offset 18, so the reader has to find the end from the
// payload length.
RefObj::Ptr<P2PStrmData> blocksPacket(const std::string& records) {
    RefObj::Ptr<P2PStrmData> p(new P2PStrmData(uint32_t(records.size()), records.data()));
    p->putU16(16, DP::kVZBlocks);
    return p;
}

// Index and length go ahead of the bytes as 16-bit little-endian numbers: record(1, "xy") gives 01
// 00 02 00 and then "xy".
std::string record(uint16_t index, const std::string& bytes) {
    std::string r;
    r.push_back(char(index));
    r.push_back(char(index >> 8));
    r.push_back(char(bytes.size()));
    r.push_back(char(bytes.size() >> 8));
    return r + bytes;
}

// The last block carries the packet's own id and the earlier ones count down from it: for packet
// 100 with 3 blocks the first is 100 - 3 + 1 = 98.
TEST(DPScreenData, DpIds) {
    EXPECT_EQ(DP::vzBlockDpId(100, 3, 0), 98u);
    EXPECT_EQ(DP::vzBlockDpId(100, 3, 1), 99u);
    EXPECT_EQ(DP::vzBlockDpId(100, 3, 2), 100u);
    EXPECT_EQ(DP::vzBlockDpId(1, 3, 0), 0xFFFFFFFFu);  // wraps as the counter does
}

TEST(DPScreenData, WriterPacksAndGrows) {
    cvn::testing::LogCapture logs;
    DP::VZBlocksWriter writer;
    const std::string block(700, 'a');
    writer.addBlock(0x00050001, 700, block.data());  // the low 16 bits are the block index
    writer.addBlock(2, 700, block.data());
    // Each record takes 4 bytes of index and length plus its 700 bytes, so two of them make 1408.
    EXPECT_EQ(writer.recordBytes(), 1408u);
    // The source's rule: 1408 + 704 would reach 2000, so the third block opens a new packet.
    EXPECT_GE(writer.recordBytes() + 700 + 4, DP::kVZBlocksFill);
    RefObj::Ptr<P2PStrmData> first(writer.closePacket(true));
    EXPECT_EQ(first->bufferSize(), 24u + 1408);
    EXPECT_EQ(first->headerSize(), first->bufferSize());
    EXPECT_EQ(first->dataWord(), 2);
    const auto records = readAll(*first);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].index, 1);
    EXPECT_EQ(records[1].index, 2);
    EXPECT_EQ(records[1].bytes, block);

    // One block above the fill limit is not cut up. The packet grows to 4 + 2500 = 2504 bytes and
    // a warning is logged.
    const std::string big(2500, 'b');
    writer.addBlock(3, 2500, big.data());
    EXPECT_TRUE(logs.contains(Log::WRN, "Grow BLOCKS packet to 2504 (block size is 2500 bytes)"));
    RefObj::Ptr<P2PStrmData> alone(writer.closePacket(false));
    EXPECT_EQ(alone->bufferSize(), 24u + 2504);
    ASSERT_EQ(readAll(*alone).size(), 1u);
    EXPECT_EQ(readAll(*alone)[0].bytes, big);
    // With nothing added since the last close there is no packet to hand out, and the caller gets
    // null instead of an empty one.
    EXPECT_EQ(writer.closePacket(false), nullptr);
}

TEST(DPScreenData, ReaderEnds) {
    struct Row {
        const char* name;
        std::string payload;
        size_t records;
        const char* pnc;  // a PNC line expected, or empty
    };
    // The number in the messages is what remains after the 4 bytes of index and length and the
    // stated length are taken off. An empty payload gives 0 - 4 = -4, and "xyz" cut to 5 bytes
    // gives 5 - 4 - 3 = -2. A bad first record also reports the payload size.
    const Row rows[] = {
        {"empty BLOCKS", "", 0, "Too small bytes remain (-4 of 0) in data packet"},
        {"two records", record(1, "xy") + record(2, "z"), 2, ""},
        {"a record of length 0 last", record(1, "xy") + record(2, ""), 2, ""},
        {"length beyond the end", record(1, "xy") + record(2, "z").substr(0, 4), 1,
         "Too small bytes (-1) remain in data packet"},
        {"two trailing bytes", record(1, "xy") + "ab", 1, "Too small bytes (-2) remain in data packet"},
        {"first record too long", record(1, "xyz").substr(0, 5), 0, "Too small bytes remain (-2 of 5) in data packet"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        cvn::testing::LogCapture logs;
        EXPECT_EQ(readAll(*blocksPacket(row.payload)).size(), row.records);
        // Records that end exactly with the payload are a normal end and must not log.
        if (*row.pnc)
            EXPECT_TRUE(logs.contains(Log::PNC, row.pnc));
        else
            EXPECT_FALSE(logs.contains(Log::PNC, "Too small"));
    }
}

TEST(DPScreenData, MetaPayload) {
    const std::string info = dptest::infoBlock(1280, 720, 32);
    RefObj::Ptr<P2PStrmData> meta(DP::vzNewMetaPacket(info.data(), 24));
    // 24 bytes of packet header, 4 of length, 24 of info and 12 trailing zero bytes make 64.
    EXPECT_EQ(meta->bufferSize(), 64u);
    EXPECT_EQ(meta->dataType(), DP::kVZMeta);
    EXPECT_EQ(meta->bytes().substr(24), dptest::le32(24) + info + std::string(12, '\0'));
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    vz::InfoBlock geometry;
    ASSERT_TRUE(DP::vzDecodeMeta(*meta, got, size, &geometry));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), size), info);
    EXPECT_EQ(geometry.width, 1280);
    EXPECT_EQ(geometry.height, 720);
    // Partly covered blocks count in full: 720 / 32 is 22.5, which gives 23 rows.
    EXPECT_EQ(geometry.blockCount(), 40 * 23);
}

TEST(DPScreenData, MetasThatDescribeNoUsableScreenAreRefused) {
    const std::string good = dptest::infoBlock(64, 64, 32);
    struct Row {
        const char* name;
        std::string info;
        bool accepted;
    };
    // Besides the limits on each side and on the block size, the total is limited: 255 * 257 =
    // 65535 blocks pass, while 256 * 256 = 65536 do not, although both sides are well below 8192.
    const Row rows[] = {
        {"the encoder's block", good, true},
        {"largest screen", dptest::infoBlock(8192, 8192, 80), true},
        {"65535 blocks", dptest::infoBlock(255 * 16, 257 * 16, 16), true},
        {"65536 blocks", dptest::infoBlock(256 * 16, 256 * 16, 16), false},
        {"width 0", dptest::infoBlock(0, 64, 32), false},
        {"block size 0", dptest::infoBlock(64, 64, 0), false},
        {"block size 81", dptest::infoBlock(64, 64, 81), false},
        {"width 8193", dptest::infoBlock(8193, 64, 32), false},
        {"height 65535", dptest::infoBlock(64, 65535, 32), false},
        {"no height", good.substr(0, 8) + good.substr(12), false},
        {"cut in the block size", good.substr(0, 14), false},
        {"no info block", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RefObj::Ptr<P2PStrmData> meta(DP::vzNewMetaPacket(row.info.data(), uint32_t(row.info.size())));
        const uint8_t* got = nullptr;
        uint32_t size = 0;
        // The geometry argument is left out, so the checks must refuse a bad META even when the
        // caller does not ask for its size.
        EXPECT_EQ(DP::vzDecodeMeta(*meta, got, size), row.accepted);
    }
    // A payload shorter than the length word and the 12 trailing bytes.
    RefObj::Ptr<P2PStrmData> shortMeta(new P2PStrmData(15));
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(DP::vzDecodeMeta(*shortMeta, got, size));
}

}  // namespace
