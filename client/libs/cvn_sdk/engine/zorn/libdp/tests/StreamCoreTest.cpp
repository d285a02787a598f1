/*
 * Exercises the node maps, the node's use count and stream list, and BaseStream itself without any
 * traffic on a network. TestStream keeps what it would send to the server in toServer and notes
 * its data callbacks as text in a shared Calls list, which the tests compare as a whole, order
 * included. The constructor does not make the data managers, so createDataManagers() comes before
 * the first data packet. The last tests tie streams and protocols to a processor's io thread and
 * call them from the right and the wrong thread.
 */
#include "cvn_libdp/DP/BaseStream.h"

#include "DPTestStreams.h"
#include "DPWire.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libdp/DP/BaseProtocol.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <chrono>
#include <future>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DP::Packets;
using dptest::Calls;
using dptest::TestNode;
using dptest::TestStream;

TEST(DPStrmNodeMap, UpdateAndLookups) {
    struct Row {
        uint32_t ln, sn;
        int32_t level;
        uint32_t delay;
        size_t sizeAfter;
    };
    DP::StrmNodeMap map;
    // The rows work on one map in turn, so their order matters. Seeder 0 with level -1 removes a
    // node, while seeder 0 with level 3 stores one.
    const Row rows[] = {
        {7, 0, -1, 0, 0},                    // removing an unknown node changes nothing
        {7, 0, 3, 20, 1},                    // seeder 0 with a level is an entry
        {8, 7, 4, 30, 2}, {8, 9, 1, 10, 2},  // overwritten
        {7, 0, -1, 0, 1},                    // removed
    };
    for (const Row& r : rows) {
        map.update(r.ln, r.sn, r.level, r.delay);
        EXPECT_EQ(map.size(), r.sizeAfter);
    }
    // The second update of node 8 replaces all three values; nothing of 7, 4 and 30 is left.
    EXPECT_EQ(map.seeder4(8), 9u);
    EXPECT_EQ(map.level4(8), 1);
    EXPECT_EQ(map.delay4(8), 10u);
    // An unknown node answers with seeder 0, level -1 and a delay of 1000000. Code that compares
    // delays has to expect that large number and not 0.
    EXPECT_EQ(map.seeder4(7), 0u);
    EXPECT_EQ(map.level4(7), -1);
    EXPECT_EQ(map.delay4(7), 1000000u);
}

TEST(DPN2NMap, UnknownPeersAreUnconnected) {
    DP::N2NMap map;
    map.update(3, -5, true, 10, 20, 30);
    const DP::N2NEntry known = map.get(3);
    EXPECT_EQ(known.balance, -5);
    EXPECT_TRUE(known.connected);
    EXPECT_EQ(known.avgRtt, 20);
    // Asking for an unknown peer is no error. The round trips of -1 tell it from a peer measured
    // at 0, which the balance of 0 alone could not do.
    const DP::N2NEntry unknown = map.get(4);
    EXPECT_EQ(unknown.balance, 0);
    EXPECT_FALSE(unknown.connected);
    EXPECT_EQ(unknown.minRtt, -1);
    EXPECT_EQ(unknown.avgRtt, -1);
    EXPECT_EQ(unknown.maxRtt, -1);
}

TEST(DPBaseNode, UseCountsNodeInfoAndOwnStreams) {
    RefObj::Ptr<TestNode> node(new TestNode(11, 1));
    node->addUse();
    node->releaseUse();
    EXPECT_EQ(node->unused, 1);
    node->releaseUse();  // 0 to -1: told again
    EXPECT_EQ(node->unused, 2);

    RefObj::Ptr<NodeInfo> info(new NodeInfo(8));
    info->addCString(kKeyName, "alice:desk");
    info->addUint32(kKeyNodeFlags, 2);
    info->addUint32(kKeyNodeKey, 77);
    info->addUint32(kKeyNodeWord, 5);
    info->addBinary(kKeyPayload, 2, "zz");  // not a node key: ignored
    // The packet is verified once all pairs are in it and before anything reads it.
    info->verifyPacket();
    node->loadFrom(*info);
    EXPECT_EQ(node->name(), "alice:desk");
    EXPECT_EQ(node->namePrefix(), "alice");
    EXPECT_TRUE(node->isSystemProxy());
    EXPECT_EQ(node->key(), 77u);
    EXPECT_EQ(node->nodeWord(), 5u);

    auto calls = std::make_shared<Calls>();
    // The counter covers the whole process, so the test compares with the value found here and not
    // with 0.
    const int32_t streamsBefore = DP::BaseStream::s_baseStreamsCount.load();
    {
        RefObj::Ptr<TestStream> a(new TestStream(1, 1, node.get(), calls));
        RefObj::Ptr<TestStream> b(new TestStream(1, 2, node.get(), calls));
        EXPECT_EQ(node->myStreams(), b.get());  // newest first
        EXPECT_EQ(b->m_nextMyStream, a.get());
        // One reference is the test's own and each of the two streams holds another, so a node
        // cannot go away before its streams. Their destruction unlinks them and gives the
        // references back.
        EXPECT_EQ(node->refCount(), 3);
        EXPECT_EQ(DP::BaseStream::s_baseStreamsCount.load(), streamsBefore + 2);
    }
    EXPECT_EQ(node->myStreams(), nullptr);
    EXPECT_EQ(node->refCount(), 1);
    EXPECT_EQ(DP::BaseStream::s_baseStreamsCount.load(), streamsBefore);
}

TEST(DPBaseStream, DataIndexes) {
    auto calls = std::make_shared<Calls>();
    RefObj::Ptr<TestNode> n0(new TestNode(5, 0));
    RefObj::Ptr<TestStream> stream(new TestStream(1, 2, n0.get(), calls));
    stream->createDataManagers();
    // Each index is judged against the last one accepted. After 2, index 4 skips 3, so the loss is
    // reported before the data is delivered. The second 4 and the late 3 are not newer than 4 and
    // are ignored. Index 0 has a report of its own and leaves the last index at 4.
    for (uint32_t index : {1u, 2u, 4u, 4u, 0u, 3u}) {
        RefObj::Ptr<P2PStrmData> data(new P2PStrmData(0));
        // Offset 20 of a data packet holds its index.
        data->putU32(20, index);
        stream->onDataReceive(data.get());
    }
    EXPECT_EQ(*calls, (Calls{"data 1", "data 2", "lost 2 4", "data 4", "ignore 4 last 4", "zero", "ignore 3 last 4"}));
    EXPECT_EQ(stream->lastIndex(), 4u);

    // A first index above 1 is a loss from 0.
    calls->clear();
    RefObj::Ptr<TestStream> late(new TestStream(1, 3, n0.get(), calls));
    late->createDataManagers();
    RefObj::Ptr<P2PStrmData> data(new P2PStrmData(0));
    // A new stream starts with a last index of 0, so 9 is reported as lost 0 9, whereas a first
    // index of 1 passed above without a loss.
    data->putU32(20, 9);
    late->onDataReceive(data.get());
    EXPECT_EQ(*calls, (Calls{"lost 0 9", "data 9"}));
}

TEST(DPBaseStream, MissingManagersAreRefused) {
    // A base class constructor cannot dispatch to these overrides, so building the streams
    // succeeds and the missing manager shows only when createDataManagers() calls the factories.
    struct NoRDM : TestStream {
        using TestStream::TestStream;
        DP::RDataManager* createRDM(uint32_t) override { return nullptr; }
    };
    struct NoSDM : TestStream {
        using TestStream::TestStream;
        DP::AbstractSDM* createSDM(uint32_t) override { return nullptr; }
    };
    auto calls = std::make_shared<Calls>();
    RefObj::Ptr<TestNode> n0(new TestNode(5, 0));
    RefObj::Ptr<TestStream> a(new NoRDM(1, 2, n0.get(), calls));
    RefObj::Ptr<TestStream> b(new NoSDM(1, 3, n0.get(), calls));
    // Returns the message of the exception, or an empty string if none came, so that a missing
    // throw fails the comparison below.
    auto raised = [](TestStream* s) {
        try {
            s->createDataManagers();
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(raised(a.get()), "BaseStream::BaseStream() - can't create RDM for stream type 1");
    EXPECT_EQ(raised(b.get()), "BaseStream::BaseStream() - can't create SDM for stream type 1");
}

TEST(DPBaseStream, SubscribedPacketBeforeAndAfterTheSeederAnswers) {
    auto calls = std::make_shared<Calls>();
    RefObj::Ptr<TestNode> n0(new TestNode(5, 0));
    RefObj::Ptr<TestNode> seeder(new TestNode(6, 0));  // no peer-to-peer connection
    RefObj::Ptr<TestStream> stream(new TestStream(1, 2, n0.get(), calls));
    stream->createDataManagers();
    // Whole wire bytes are compared, so a change in value, width or order of any field fails.
    // Negative numbers travel as 32-bit two's complement, as with -1000000 here.
    DP::PacketPtr before(stream->createSubscribedPacket());
    EXPECT_EQ(before->bytes(),
              dptest::wire(kP2PStrmSubscribed, dptest::le32(1) + dptest::le32(2) + dptest::le32(0xFFFFFFFF) +
                                                   dptest::le32(uint32_t(-1000000)) + dptest::le32(2000000)));
    cvn::testing::LogCapture logs;
    RefObj::Ptr<P2PStrmSubscribed> answer(new P2PStrmSubscribed());
    // The stream places itself one level below its seeder, so 2 becomes 3. Its delay is the
    // seeder's 40 plus the round trip to the seeder.
    answer->putU32(20, 2);
    answer->putU32(24, 40);
    stream->onSubscribed(*answer, seeder.get());
    EXPECT_TRUE(
        logs.contains(Log::WRN, "BaseStream::onSeederConnectionUpdated() - seederNode not have a connection !!!"));
    EXPECT_EQ(stream->level(), 3);
    EXPECT_EQ(stream->announcedDelay(), 40u);  // no connection: round trip 0
    EXPECT_EQ(stream->seederDid(), 6u);
    // The announcement went to the server.
    ASSERT_EQ(stream->toServer.size(), 1u);
    // The ids come as stream 2, then conference 1, the reverse of the subscribed packet above. The
    // seeder's id 6 follows them.
    EXPECT_EQ(stream->toServer[0]->bytes(),
              dptest::wire(kStrmJoined, dptest::le32(2) + dptest::le32(1) + dptest::le32(6) + dptest::le32(0) +
                                            dptest::le32(3) + dptest::le32(40)));

    // A stat not from the seeder's connection is ignored.
    RefObj::Ptr<P2PStrmStat> stat(new P2PStrmStat(1, 2));
    stat->putU32(16, 15);
    // No seeder connection is held at this point, and a stat that arrives with a null connection
    // must not count as a match for that.
    stream->onStat(*stat, nullptr);
    EXPECT_TRUE(logs.contains(Log::WRN, "BaseStream::onStat() - receive stat from (nil) but current seeder is 0"));
    EXPECT_TRUE(calls->empty());
}

TEST(DPBaseStream, StreamInfoAndJoinedFillTheNodeMap) {
    auto calls = std::make_shared<Calls>();
    RefObj::Ptr<TestNode> n0(new TestNode(5, 0));
    RefObj::Ptr<TestStream> stream(new TestStream(1, 2, n0.get(), calls));
    RefObj::Ptr<StrmInfo> info(new StrmInfo(16));
    // The upper byte of the key carries the type of the pair. The returned pointer leads into the
    // packet itself, so the 16 bytes have to be filled in before it is verified.
    uint8_t* entry = info->allocaPair(kKeySNMEntry | (kSNMEntry << 24), 16);
    // The entry is four little-endian words: node 8, its seeder 5, level 1 and delay 33.
    const std::string snm = dptest::le32(8) + dptest::le32(5) + dptest::le32(1) + dptest::le32(33);
    std::memcpy(entry, snm.data(), 16);
    info->verifyPacket();
    stream->loadInfo(*info);
    EXPECT_EQ(stream->snmEntry(8).sn, 5u);
    EXPECT_EQ(stream->snmEntry(8).delay, 33u);

    // Here the seeder comes ahead of the node, the reverse of the order inside a map entry.
    // Swapping them would file the entry under node 8.
    RefObj::Ptr<StrmJoined> joined(new StrmJoined());
    joined->putU32(16, 8);  // sn
    joined->putU32(20, 9);  // ln
    joined->putU32(24, 2);
    joined->putU32(28, 50);
    stream->onStreamJoined(*joined);
    EXPECT_EQ(stream->snmEntry(9).sn, 8u);
    EXPECT_EQ(stream->snmEntry(9).level, 2);
}

}  // namespace

namespace {

TEST(DPThreadsDeathTest, StreamAndProtocolCallsFromAnotherThreadAbort) {
#ifdef NDEBUG
    // Without the checks the calls below would simply return and the death tests would fail.
    GTEST_SKIP() << "the thread checks are compiled out of release builds";
#endif
    // The statement runs in a child process, which has to die with a message that matches the
    // pattern. The processor is started inside it because a thread started before a fork does not
    // exist in the child. The file name in the pattern tells which class's check fired.
    EXPECT_DEATH(
        {
            ASIO::Processor processor("DPCHECK");
            processor.start();
            processor.wait4Run();
            auto calls = std::make_shared<Calls>();
            RefObj::Ptr<TestNode> n0(new TestNode(5, 0));
            RefObj::Ptr<TestStream> stream(new TestStream(1, 2, n0.get(), calls));
            stream->bindIoContext(processor.ioService());
            stream->onSNMEntry(SNMEntry{8, 5, 1, 0});
        },
        "io-thread call from another thread at .*BaseStream\\.cpp");
    // The protocol has no bindIoContext() call; what ties it to the io thread is the connection it
    // is handed.
    EXPECT_DEATH(
        {
            ASIO::Processor processor("DPCHECK");
            processor.start();
            processor.wait4Run();
            auto* protocol = new DP::ControlProtocol();
            boost::shared_ptr<ASIO::IOStream> connection(
                new ASIO::ClientConnection(processor.ioService(), protocol, "ClientConnection"));
            protocol->onConnected(connection.get());
        },
        "io-thread call from another thread at .*BaseProtocol\\.cpp");
}

TEST(DPThreads, TheBoundThreadAndAnUnboundStreamPass) {
    ASIO::Processor processor("DPCHECK");
    processor.start();
    processor.wait4Run();
    auto calls = std::make_shared<Calls>();
    RefObj::Ptr<TestNode> n0(new TestNode(5, 0));
    RefObj::Ptr<TestStream> bound(new TestStream(1, 2, n0.get(), calls));
    bound->bindIoContext(processor.ioService());
    std::promise<int32_t> level;
    // The map is changed and read inside the handler, on the bound thread, and just the resulting
    // level crosses back through the promise.
    boost::asio::post(processor.ioService(), [&] {
        bound->onSNMEntry(SNMEntry{8, 5, 3, 0});
        level.set_value(bound->snmEntry(8).level);
    });
    auto answer = level.get_future();
    // The limit of 5 seconds turns a handler that never runs into a failure instead of a hang.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 3);
    processor.stop(true);
    RefObj::Ptr<TestStream> unbound(new TestStream(1, 3, n0.get(), calls));
    unbound->onSNMEntry(SNMEntry{9, 5, 1, 0});  // no context bound: nothing to check
    EXPECT_EQ(unbound->snmEntry(9).level, 1);
    // The bound stream is released after stop() and from a thread other than the bound one, which
    // has to pass as well.
    bound.reset();
}

}  // namespace
