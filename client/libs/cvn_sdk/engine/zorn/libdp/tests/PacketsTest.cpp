#include "cvn_libdp/DP/Packets.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"

#include "DPWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace DP::Packets;

std::string raisedBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

using dptest::le32;

// A received packet of the given class: the header, then body bytes as they came from the wire.
template <class P, class... Args>
RefObj::Ptr<P> received(const std::string& body, Args... args) {
    RefObj::Ptr<P> packet(new P(args...));
    if (packet->bodySize() == body.size() && !body.empty())
        std::memcpy(packet->mutableBufferData() + kHeaderSize, body.data(), body.size());
    return packet;
}

TEST(DPPacketBuild, ConstructorsWriteTheirWireForm) {
    struct Row {
        const char* name;
        std::string bytes;
        std::string expected;
        uint32_t flags;
    };
    P2PStrmRData rdata(2, "ab");
    rdata.putU32(8, 7);
    rdata.setSid(0xFFFFFFFF, true);
    const Row rows[] = {
        {"Ping", Ping(0x01020304).bytes(), le32(12) + le32(0x0B) + le32(0x01020304), 2},
        {"Pong", Pong(5).bytes(), le32(12) + le32(0x0C) + le32(5), 2},
        {"StartTLS", StartTLS().bytes(), le32(8) + le32(0x0A03), 0},
        {"Bye", Bye().bytes(), le32(8) + le32(0x0A), 1},
        {"CnfJoin", CnfJoin("ab").bytes(), le32(11) + le32(3) + std::string("ab\0", 3), 0},
        {"StrmStart", StrmStart(3, 2, "s").bytes(), le32(18) + le32(0x101) + le32(3) + le32(2) + std::string("s\0", 2),
         0},
        {"CnfLeave", CnfLeave(9, 4).bytes(), le32(16) + le32(7) + le32(9) + le32(4), 0},
        {"Connect", Connect(0x0A010203, 0x2345).bytes(), le32(14) + le32(0xA02) + le32(0x0A010203) + "\x45\x23", 0},
        {"P2PHello", P2PHello().bytes().substr(0, 12), le32(28) + le32(0x1001) + le32(0x00010002), 0},
        {"P2PStrmSubscribe", P2PStrmSubscribe(1, 2, 3).bytes(), le32(20) + le32(0x1004) + le32(1) + le32(2) + le32(3),
         2},
        {"P2PStrmPing", P2PStrmPing(1, 2, 3).bytes(), le32(20) + le32(0x1009) + le32(1) + le32(2) + le32(3), 2},
        {"P2PStrmDecline", P2PStrmDecline(1, 2, 3).bytes(), le32(20) + le32(0x1008) + le32(1) + le32(2) + le32(3), 0},
        {"P2PLimitsInfo", P2PLimitsInfo(-1).bytes(), le32(12) + le32(0x100C) + le32(0xFFFFFFFF), 0},
        {"P2PStrmData", P2PStrmData(1, "x").bytes(), le32(25) + le32(0x1003) + std::string(16, '\0') + "x", 0},
        // The SID is cut to 28 bits; the top bit is the ack request alone.
        {"P2PStrmRData", rdata.bytes(),
         le32(34) + le32(0x100F) + le32(7) + std::string(12, '\0') + le32(0x8FFFFFFF) + le32(0) + "ab", 2},
        {"Hello", Hello(0x7F000001, 5040, "").bytes(),
         le32(44) + le32(2) + le32(0x00010002) + le32(0) + le32(0x7F000001) + "\xB0\x13" + std::string(10, '\0') +
             le32(0x01000001) + std::string("STDNODE\0", 8),
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.bytes, row.expected);
    }
    EXPECT_EQ(rdata.sid(), 0x0FFFFFFFu);
    EXPECT_TRUE(rdata.asksAck());
    EXPECT_EQ(rdata.sendFlags(), 2u);
    rdata.setSid(5, false);
    EXPECT_EQ(rdata.sendFlags(), 0u);
    EXPECT_EQ(Bye().sendFlags(), 1u);
    EXPECT_EQ(HelloDeclined(0).sendFlags(), 1u);
}

TEST(DPPacketVerify, MinimumSizesAndTheNameRule) {
    struct Row {
        const char* name;
        std::function<BasePacket*()> make;
        const char* error;  // empty: verifies
    };
    const Row rows[] = {
        {"CnfJoin of one NUL", [] { return new CnfJoin(1u); }, ""},
        {"CnfJoin without NUL", [] { return received<CnfJoin>("ab", 2u).detach(); },
         "CnfJoin::verifyPacket() - last byte must be 0x00"},
        {"CnfJoin empty", [] { return new CnfJoin(0u); },
         "BasePacket verification failed for packet 3. Packet body size is 0, but must be 1 or more."},
        {"CnfJoined of 17 bytes", [] { return new CnfJoined(9u); }, ""},
        {"CnfJoined without NUL", [] { return received<CnfJoined>(std::string(9, 'x'), 9u).detach(); },
         "CnfJoined::verifyPacket() - last byte must be 0x00"},
        {"StrmStart without NUL", [] { return received<StrmStart>(std::string(9, 'x'), 9u).detach(); },
         "StrmStart::verifyPacket() - last byte must be 0x00"},
        {"StrmStarted of 25 bytes", [] { return new StrmStarted(17u); }, ""},
        {"StrmStarted of 24 bytes", [] { return new StrmStarted(16u); },
         "BasePacket verification failed for packet 258. Packet body size is 16, but must be 17 or more."},
        {"StrmStarted without NUL", [] { return received<StrmStarted>(std::string(17, 'x'), 17u).detach(); },
         "StrmStarted::verifyPacket() - last byte must be 0x00"},
        {"P2PStrmData of 24 bytes", [] { return new P2PStrmData(0u); }, ""},
        {"P2PStrmRData of 32 bytes", [] { return new P2PStrmRData(0u); }, ""},
        {"Hello without its fixed part", [] { return new Hello(23u); },
         "BasePacket verification failed for packet 2. Packet body size is 23, but must be 24 or more."},
        {"P2PDCNodeData fixed part only", [] { return new P2PDCNodeData(4u); }, ""},
        {"Welcome", [] { return new Welcome(); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DP::PacketPtr packet(row.make());
        const std::string got = raisedBy([&] { packet->verifyPacket(); });
        EXPECT_EQ(got, *row.error ? row.error : "(nothing raised)");
    }
}

// A KV packet whose area holds exactly these bytes.
RefObj::Ptr<KVPacket> kvWith(const std::string& area) {
    RefObj::Ptr<KVPacket> packet(new KVPacket(0x100B, 12 + uint32_t(area.size()), 12));
    std::memcpy(packet->mutableBufferData() + 20, area.data(), area.size());
    return packet;
}

TEST(DPKVIterator, ElementsAndMalformedAreas) {
    const std::string cstr = le32(0x01000001) + std::string("ab\0", 3);
    const std::string u32 = le32(0x02000002) + le32(7);
    struct Row {
        const char* name;
        std::string area;
        const char* error;
    };
    const Row rows[] = {
        {"exact end", cstr + u32, ""},
        {"empty CString", le32(0x01000001) + std::string(1, '\0'), ""},
        {"BIN of length 0", le32(0x06000012) + le32(0), ""},
        {"one trailing byte", cstr + "x", "KVPacket::Iterator::nextPair() remain size is 1 (less then 4 bytes)"},
        {"two trailing bytes", u32 + "xy", "KVPacket::Iterator::nextPair() remain size is 2 (less then 4 bytes)"},
        {"three trailing bytes", u32 + "xyz", "KVPacket::Iterator::nextPair() remain size is 3 (less then 4 bytes)"},
        {"type 0", le32(0x00000001) + le32(0), "KVPacket::Iterator::nextPair() unknown KV Type 0x00000001"},
        {"type 7", le32(0x07000001) + le32(0), "KVPacket::Iterator::nextPair() unknown KV Type 0x07000001"},
        {"CString without NUL", le32(0x01000001) + "abc",
         "KVPacket::Iterator::testCString() can't found end of CString for 0x01000001"},
        {"short UINT32", le32(0x02000002) + "ab",
         "KVPacket::Iterator::nextPair() data for 0x02000002 (UINT32) less then 4 bytes 2"},
        {"short UINT16", le32(0x03000007) + "a",
         "KVPacket::Iterator::nextPair() data for 0x03000007 (UINT16) less then 2 bytes 1"},
        {"short SNM entry", le32(0x04000009) + std::string(15, 'a'),
         "KVPacket::Iterator::nextPair() data for 0x04000009 (SNM_ENTRY) less then 16 bytes 15"},
        {"short HWADDR", le32(0x0500000B) + "abcde",
         "KVPacket::Iterator::nextPair() data for 0x0500000B (HWADDR) less then 6 bytes 5"},
        {"BIN without its length", le32(0x06000012) + "abc",
         "KVPacket::Iterator::nextPair() data for 0x06000012 (BIN) less then size prefix length (4 bytes) - 3"},
        {"BIN one byte too long", le32(0x06000012) + le32(3) + "ab",
         "KVPacket::Iterator::nextPair() data for 0x06000012 (BIN) less then 3 bytes - 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto packet = kvWith(row.area);
        const std::string got = raisedBy([&] { packet->verifyPacket(); });
        EXPECT_EQ(got, *row.error ? row.error : "(nothing raised)");
    }
}

TEST(DPKVIterator, GettersReadTheirTypeAndRefuseOthers) {
    const std::string snm = le32(1) + le32(2) + le32(0xFFFFFFFF) + le32(40);
    auto packet =
        kvWith(le32(0x01000001) + std::string("name\0", 5) + le32(0x03000007) + "\x34\x12" + le32(0x04000009) + snm +
               le32(0x0500000B) + "abcdef" + le32(0x06000012) + le32(2) + "xy" + le32(0x02000001) + le32(99));
    packet->verifyPacket();
    KVPacket::Iterator it = packet->iterator();
    ASSERT_TRUE(it.next());
    EXPECT_STREQ(it.getCStr(), "name");
    EXPECT_EQ(raisedBy([&] { it.getUInt32(); }),
              "KVPacket::Iterator::getUInt32() - current element (0x01000001) is not a UINT32");
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.name(), 7u);
    EXPECT_EQ(it.getUInt16(), 0x1234);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getSNMEntry().level, -1);
    EXPECT_EQ(it.getSNMEntry().delay, 40u);
    EXPECT_EQ(raisedBy([&] { it.getHWAddr(); }),
              "KVPacket::Iterator::getHWAddr() - current element (0x04000009) is not a KVT_HWADDR");
    ASSERT_TRUE(it.next());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(it.getHWAddr()), 6), "abcdef");
    ASSERT_TRUE(it.next());
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    it.getBinary(length, data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "xy");
    EXPECT_EQ(raisedBy([&] { it.getCStr(); }),
              "KVPacket::Iterator::getCStr() - current element (0x06000012) is not a CString");
    ASSERT_TRUE(it.next());
    EXPECT_FALSE(it.next());
    EXPECT_EQ(raisedBy([&] { it.name(); }),
              "KVPacket::Iterator::name() - try access to out of range element (m_size=0)");
    // Key 1 holds only a CString: the UINT32 reader falls back to its default.
    EXPECT_EQ(packet->getUint32(1, 42), 99u);
    EXPECT_EQ(packet->getUint32(7, 42), 42u);
    EXPECT_STREQ(packet->getCString(1, "none"), "name");
    EXPECT_STREQ(packet->getCString(2, "none"), "none");
}

TEST(DPKVPacket, GrowthKeepsHeaderSizeEqualToUsedSize) {
    RefObj::Ptr<P2PStrmStat> stat(new P2PStrmStat(1, 2));
    EXPECT_EQ(stat->bufferSize(), 20u);
    EXPECT_EQ(stat->headerSize(), 20u);
    const std::string big(300, 'z');  // beyond the 140 bytes of room
    stat->addUint32(kKeyDMCounter, 3);
    stat->addCString(kKeyName, big);
    stat->addBinary(kKeyPayload, 3, "abc");
    EXPECT_EQ(stat->bufferSize(), 20u + 8 + 305 + 11);
    EXPECT_EQ(stat->headerSize(), stat->bufferSize());
    EXPECT_EQ(stat->verifyPacket(), 20u);
    EXPECT_EQ(stat->getUint32(kKeyDMCounter, 0), 3u);
    EXPECT_EQ(stat->getCString(kKeyName, ""), big);
}

TEST(DPPacketSingletons, SharedAndNeverFreedBySends) {
    Utils::SOM::instance().initAll();
    ASSERT_NE(KeepAlive::instance(), nullptr);
    ASSERT_NE(Bye::instance(), nullptr);
    ASSERT_NE(Ready::instance(), nullptr);
    EXPECT_EQ(Bye::instance()->sendFlags(), 1u);
    for (int i = 0; i < 3; ++i) KeepAlive::instance()->destroyBuffer();
    { DP::PacketPtr held(KeepAlive::instance(), true); }
    EXPECT_EQ(KeepAlive::instance()->bytes(), le32(8) + le32(1));
}

TEST(DPPacketRefs, DestroyBufferReleasesOneReference) {
    auto* ping = new Ping(1);
    ping->addRef();
    ping->destroyBuffer();
    EXPECT_EQ(ping->refCount(), 1);
    ping->destroyBuffer();  // the last: deleted (the sanitizer sees a leak otherwise)
}

// Stream data packets made with their bytes in one allocation, made for receiving, made plainly, or holding a shared
// payload: the same wire bytes and payload at every size, also when the blocks of packets another thread let go are
// made into packets here, and when a packet grows past the room it was made with.
TEST(DPStreamDataBlocks, EveryWayOfMakingAPacketHoldsItsBytesAcrossThreadsAndGrowth) {
    struct Way {
        const char* name;
        std::function<P2PStrmData*(uint32_t, const std::string&)> make;
    };
    const Way ways[] = {
        {"create", [](uint32_t n, const std::string& p) { return P2PStrmData::create(n, p.data()); }},
        {"create zeroed", [](uint32_t n, const std::string&) { return P2PStrmData::create(n); }},
        {"forReceive",
         [](uint32_t n, const std::string& p) {
             P2PStrmData* packet = P2PStrmData::forReceive(n);
             std::memset(packet->mutableBufferData() + kHeaderSize, 0, P2PStrmData::kFixed);
             if (n) std::memcpy(packet->mutableBufferData() + 24, p.data(), n);
             return packet;
         }},
        {"new", [](uint32_t n, const std::string& p) { return new P2PStrmData(n, p.data()); }},
        {"shared",
         [](uint32_t n, const std::string& p) {
             return P2PStrmData::create(RefObj::Ptr<Payload>(Payload::create(p.data(), n)));
         }},
    };
    // Sizes in the kept classes, at their edges, and past the largest one.
    const uint32_t sizes[] = {0, 1, 464, 488, 2000, 65536, 0x80000 - 24, 1u << 20};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const bool zeroed = std::string(way.name) == "create zeroed";
        auto wire = [&](uint32_t n, const std::string& p) {
            return P2PStrmData(n, zeroed ? nullptr : p.data()).bytes();
        };
        std::vector<std::string> payloads;
        for (uint32_t n : sizes) payloads.push_back(std::string(n, char('a' + n % 26)));
        // Made here, let go by another thread, which then makes its own from what it keeps, and back again.
        std::vector<P2PStrmData*> made;
        for (size_t i = 0; i < payloads.size(); ++i) made.push_back(way.make(sizes[i], payloads[i]));
        for (size_t i = 0; i < payloads.size(); ++i) {
            EXPECT_EQ(made[i]->bytes(), wire(sizes[i], payloads[i]));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(made[i]->payload()), made[i]->payloadSize()),
                      zeroed ? std::string(sizes[i], '\0') : payloads[i]);
        }
        std::vector<std::string> there;
        std::thread other([&] {
            for (P2PStrmData* packet : made) packet->releaseRef();
            made.clear();
            for (size_t i = 0; i < payloads.size(); ++i) {
                P2PStrmData* packet = way.make(sizes[i], payloads[i]);
                there.push_back(packet->bytes());
                made.push_back(packet);
            }
        });
        other.join();
        for (size_t i = 0; i < payloads.size(); ++i) EXPECT_EQ(there[i], wire(sizes[i], payloads[i]));
        for (P2PStrmData* packet : made) packet->releaseRef();
        // Grown past its room, a packet keeps what it had.
        P2PStrmData* packet = way.make(2000, payloads[4]);
        const std::string before = packet->bytes();
        packet->resizeMutableBuffer(packet->bufferSize() + 70000);
        std::memset(packet->mutableBufferData() + before.size(), 'z', 70000);
        packet->putU32(0, packet->bufferSize());
        std::string grown = before + std::string(70000, 'z');
        grown.replace(0, 4, le32(uint32_t(grown.size())));
        EXPECT_EQ(packet->bytes(), grown);
        packet->releaseRef();
    }
}

// Received packets cut from the block they were read into hold the block, wherever they go, until the last goes.
TEST(DPStreamDataBlocks, PacketsCutFromAReadBlockHoldItUntilTheLastGoes) {
    const uint32_t before = Protocols::ReadBlock::liveCount();
    auto* block = new Protocols::ReadBlock;
    const std::string first = P2PStrmData(2000, std::string(2000, 'f').data()).bytes();
    const std::string second = P2PStrmData(0).bytes();
    const std::string third = P2PStrmData(300, std::string(300, 't').data()).bytes();
    const std::string wire = first + second + third;
    std::memcpy(block->bytes(), wire.data(), wire.size());
    std::vector<P2PStrmData*> cut;
    for (size_t at = 0; at < wire.size(); at += cut.back()->bufferSize())
        cut.push_back(P2PStrmData::cutFrom(block, block->bytes() + at));
    ASSERT_EQ(cut.size(), 3u);
    block->leave();  // The reader moves on: the packets keep the block.
    EXPECT_EQ(Protocols::ReadBlock::liveCount(), before + 1);
    EXPECT_EQ(cut[0]->bytes(), first);
    EXPECT_EQ(cut[1]->payloadSize(), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut[2]->payload()), cut[2]->payloadSize()),
              std::string(300, 't'));
    // Grown past its bytes in the block, a packet keeps what it had.
    cut[2]->resizeMutableBuffer(cut[2]->bufferSize() + 70000);
    EXPECT_EQ(cut[2]->bytes().substr(0, third.size()), third);
    cut[0]->releaseRef();
    std::thread other([&] { cut[1]->releaseRef(); });
    other.join();
    EXPECT_EQ(Protocols::ReadBlock::liveCount(), before + 1);
    cut[2]->releaseRef();
    EXPECT_EQ(Protocols::ReadBlock::liveCount(), before);
}

}  // namespace
