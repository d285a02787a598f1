#include "cvn_libdp/DP/BaseProtocol.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/P2PBaseProtocol.h"
#include "cvn_libdp/DP/RData.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"

#include "DPLoopback.h"
#include "DPTestStreams.h"
#include "DPWire.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace DP::Packets;
using cvn::testing::runUntil;
using cvn::testing::TcpListener;
using cvn::testing::TcpPeer;

using dptest::le32;
using dptest::readLe32;
using dptest::wire;

using dptest::DPLoopback;
using dptest::Seen;
using dptest::TestControl;
using dptest::TestP2P;

TEST(DPPingStat, ChangeRule) {
    DP::PingStat stat(10);
    EXPECT_TRUE(stat.putVal(100, false));  // the first counts whatever is asked
    EXPECT_EQ(stat.reported, 100u);
    EXPECT_FALSE(stat.putVal(110, true));  // average 105: 5 ms off
    EXPECT_EQ(stat.min, 100u);
    EXPECT_EQ(stat.max, 110u);

    // Reported 100, average 121: 21 * 200 / 221 = 19, not a change.
    DP::PingStat a(2);
    a.putVal(100, true);
    EXPECT_FALSE(a.putVal(142, true));
    EXPECT_EQ(a.avg, 121u);
    EXPECT_EQ(a.reported, 100u);
    // Reported 100, average 130: 30 * 200 / 230 = 26, a change.
    DP::PingStat b(2);
    b.putVal(100, true);
    EXPECT_TRUE(b.putVal(160, true));
    EXPECT_EQ(b.reported, 130u);

    // The window drops the oldest value.
    DP::PingStat w(2);
    w.putVal(10, false);
    w.putVal(20, false);
    w.putVal(40, false);
    EXPECT_EQ(w.avg, 30u);
    EXPECT_EQ(w.min, 10u);
    EXPECT_EQ(w.last, 40u);
}

TEST_F(DPLoopback, PingPongAndThePingAnswered) {
    auto* protocol = open<TestP2P>();
    protocol->ping();  // the handshake has not let pings go yet
    flush();
    protocol->openPings();
    protocol->ping();
    protocol->ping();  // one outstanding at most
    flush();
    const std::string ping = nextPacket();
    ASSERT_EQ(ping.size(), 12u);
    EXPECT_EQ(readLe32(ping, 4), uint32_t(kPing));
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");

    // The peer answers with the echo and pings itself.
    peer->sendAll(wire(kPong, ping.substr(8)) + wire(kPing, le32(0xABCD)));
    ASSERT_TRUE(runUntil(io, [&] { return seen->roundTrips.size() == 1; }));
    EXPECT_LT(seen->roundTrips[0], 5000u);
    EXPECT_EQ(protocol->pingsOutstanding(), 0);
    EXPECT_EQ(protocol->pingStat().count, 1u);
    flush();
    EXPECT_EQ(nextPacket(), wire(kPong, le32(0xABCD)));

    // A pong nobody asked for still counts down and is measured.
    peer->sendAll(wire(kPong, le32(0)));
    ASSERT_TRUE(runUntil(io, [&] { return seen->roundTrips.size() == 2; }));
    EXPECT_EQ(protocol->pingsOutstanding(), -1);
    protocol->ping();
    flush();
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");
}

TEST_F(DPLoopback, KeepAliveAfterTwoIdleTicksAndTheReceiveTimeOut) {
    open<TestControl>();
    clock.advance(5000);
    cvn::testing::runReady(io);
    flush();
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");  // one tick: nothing yet
    clock.advance(5000);
    cvn::testing::runReady(io);
    flush();
    EXPECT_EQ(nextPacket(), wire(kKeepAlive));
    // The peer sent nothing for 20 s.
    clock.advance(5000);
    cvn::testing::runReady(io);
    clock.advance(5000);
    cvn::testing::runReady(io);
    ASSERT_TRUE(closes());
    ASSERT_EQ(seen->errors.size(), 1u);
    EXPECT_EQ(seen->errors[0], "IO Timeout");
}

TEST_F(DPLoopback, ByeClosesAfterItsWrite) {
    auto* protocol = open<TestControl>();
    protocol->bye();
    ASSERT_TRUE(closes());
    EXPECT_EQ(nextPacket(), wire(kBye));
    EXPECT_TRUE(peer->waitForClose());
}

TEST_F(DPLoopback, ReceivedByeCloses) {
    open<TestControl>();
    peer->sendAll(wire(kBye));
    ASSERT_TRUE(closes());
    EXPECT_TRUE(seen->errors.empty());
}

TEST_F(DPLoopback, RefusedPacketsCloseWithTheirReadError) {
    struct Row {
        const char* name;
        bool p2p;
        std::string bytes;
        std::string error;
    };
    const Row rows[] = {
        {"Connect", false, wire(kConnect, std::string(6, '\0')),
         "DP::ControlProtocol: Can't create packet with size 14 and type 2562 (0x00000a02)"},
        {"KeepAlive of 12 bytes", false, wire(kKeepAlive, "abcd"),
         "DP::ControlProtocol: Size of created packet is 8 (type 0x00000001) but requested 12"},
        {"Welcome of 24 bytes", false, wire(kWelcome, std::string(16, '\0')),
         "DP::ControlProtocol: Size of created packet is 20 (type 0x00000005) but requested 24"},
        {"CnfJoin without NUL", false, wire(kCnfJoin, "ab"),
         "Exception in DP::ControlProtocol::onGetPacket(0x0003) - CnfJoin::verifyPacket() - last byte must be 0x00"},
        {"handler Exception", false, wire(kN2NInfo, std::string(26, '\0')),
         "Exception in DP::ControlProtocol::onGetPacket(0x0801) - node report refused"},
        {"ClientIP without handler", false, wire(kClientIP, le32(1)),
         "Exception in DP::ControlProtocol::onGetPacket(0x0A01) - DP::ControlProtocol: Unknown how to apply packet "
         "2561 (0x00000a01)"},
        {"too large", false, le32(524289) + le32(kKeepAlive),
         "LPProtocol::onDataReceived() - Package too large (524289 bytes)"},
        {"P2PStrmData of 23 bytes", true, le32(23) + le32(kP2PStrmData) + std::string(15, '\0'),
         "Incorrect size (23) for P2PStrmData packet"},
        {"P2PDCNodeData of 11 bytes", true, le32(11) + le32(kP2PDCNodeData) + std::string(3, '\0'),
         "Incorrect size (11) for P2PDCNodeData packet"},
        {"control Hello", true, wire(kHello, std::string(24, '\0')),
         "DP::BaseProtocol: Can't create packet with size 32 and type 2 (0x00000002)"},
        {"handler std::exception", true, wire(kP2PLimitsInfo, le32(1)),
         "std::exception in DP::BaseProtocol::onGetPacket(0x100C) - limits refused"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen = std::make_shared<Seen>();
        if (row.p2p)
            open<TestP2P>();
        else
            open<TestControl>();
        peer->sendAll(row.bytes);
        ASSERT_TRUE(closes());
        ASSERT_FALSE(seen->errors.empty());
        EXPECT_EQ(seen->errors[0], row.error);
        TearDown();
        pending.clear();
    }
    // The io context goes on with another connection.
    seen = std::make_shared<Seen>();
    open<TestControl>();
    peer->sendAll(wire(kPing, le32(7)));
    runUntil(
        io, [&] { return !stream->isSendQueueEmpty(); }, cvn::testing::Millis(500));
    flush();
    EXPECT_EQ(nextPacket(), wire(kPong, le32(7)));
}

TEST_F(DPLoopback, StreamPacketsReachTheirStream) {
    auto* protocol = open<TestP2P>();
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    RefObj::Ptr<dptest::TestStream> s(new dptest::TestStream(1, 2, n0.get(), calls));
    s->createDataManagers();
    protocol->streams[{1, 2}] = s;
    // A ping for a stream nobody here knows is answered all the same.
    peer->sendAll(wire(kP2PStrmPing, le32(9) + le32(9) + le32(77)));
    EXPECT_EQ(nextPacket(), wire(kP2PStrmPong, le32(9) + le32(9) + le32(77)));

    // The pong of the stream's own ping comes back as a stat with the measured delay.
    const auto mark = uint32_t(Utils::HRClock::msec64());
    peer->sendAll(wire(kP2PStrmPong, le32(1) + le32(2) + le32(mark)));
    const std::string stat = nextPacket();
    ASSERT_EQ(stat.size(), 20u);
    EXPECT_EQ(stat.substr(0, 16), le32(20) + le32(kP2PStrmStat) + le32(1) + le32(2));
    EXPECT_LT(readLe32(stat, 16), 5000u);

    const std::string rdata = le32(1) + le32(2) + le32(5) + le32(0) + le32(0x80000003) + le32(4) + "payload";
    const std::string ack = le32(1) + le32(2) + le32(5) + le32(0) + le32(4);
    peer->sendAll(wire(kP2PStrmStat, le32(8) + le32(8) + le32(40)) + wire(kP2PStrmRData, rdata) +
                  wire(kP2PStrmRDataAck, ack));
    ASSERT_TRUE(runUntil(io, [&] { return calls->size() == 2; }));
    EXPECT_EQ(*calls, (std::vector<std::string>{"rdata 4", "rdata-ack 4"}));
    EXPECT_EQ(seen->closed, 0);  // the stat for an unknown stream was dropped

    protocol->subscribe(1, 2, 6);
    protocol->unSubscribe(1, 2);
    flush();
    const std::string subscribe = nextPacket();
    EXPECT_EQ(subscribe, wire(kP2PStrmSubscribe, le32(1) + le32(2) + le32(6)));
    EXPECT_EQ(nextPacket(), wire(kP2PStrmUnSubscribe, le32(1) + le32(2)));
}

// Packets holding one payload, among packets with bytes of their own, leave the connection in order with the
// bytes of packets that copied it, also when the socket takes the write in parts; once written, every packet has
// let the payload go.
TEST_F(DPLoopback, PacketsOfASharedPayloadGoOutAsTheirCopies) {
    open<TestP2P>();
    const std::string large(300000, 'L');
    const std::string medium(P2PStrmData::kShareFrom, 'M');
    const RefObj::Ptr<Payload> shared[] = {
        RefObj::Ptr<Payload>(Payload::create(large.data(), uint32_t(large.size()))),
        RefObj::Ptr<Payload>(Payload::create(medium.data(), uint32_t(medium.size()))),
        RefObj::Ptr<Payload>(Payload::create("tiny", 4)),
        RefObj::Ptr<Payload>(Payload::create(nullptr, 0)),
    };
    std::vector<std::string> expected;
    uint32_t index = 0;
    auto send = [&](P2PStrmData* packet, const std::string& payload) {
        packet->putU32(8, 1);
        packet->putU32(12, 2);
        packet->putU32(20, ++index);
        expected.push_back(wire(kP2PStrmData, le32(1) + le32(2) + le32(0) + le32(index) + payload));
        stream->sendBuffer(packet);
    };
    for (int round = 0; round < 2; ++round) {
        send(P2PStrmData::create(shared[0]), large);
        send(P2PStrmData::create(5, "own 5"), "own 5");
        send(P2PStrmData::create(shared[1]), medium);
        send(P2PStrmData::create(shared[0]), large);
        send(P2PStrmData::create(shared[2]), "tiny");
        send(P2PStrmData::create(shared[3]), "");
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string got = nextPacket();
        ASSERT_EQ(got.size(), expected[i].size());
        EXPECT_TRUE(got == expected[i]);
    }
    flush();
    for (const auto& payload : shared) {
        EXPECT_EQ(payload->refCount(), 1);
    }
    EXPECT_TRUE(seen->errors.empty());
}

TEST_F(DPLoopback, CloseEndsEverySubscriptionOnce) {
    auto* protocol = open<TestP2P>();
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    std::vector<RefObj::Ptr<dptest::TestStream>> streams;
    for (uint32_t id : {1u, 2u, 3u}) {
        streams.emplace_back(new dptest::TestStream(1, id, n0.get(), calls));
        streams.back()->createDataManagers();
        ASSERT_TRUE(streams.back()->subscribe(stream.get(), 0));
    }
    dptest::TestStream* a = streams[0].get();
    dptest::TestStream* b = streams[1].get();
    // Twice: refused, nothing sent.
    EXPECT_FALSE(b->subscribe(stream.get(), 0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readLe32(nextPacket(), 4), uint32_t(kP2PStrmSubscribed));
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");
    calls->clear();
    char text[128];
    std::snprintf(text, sizeof text, "P2PBaseProtocol::onSubscribed(%p) - stream already exist in subscribed list",
                  static_cast<void*>(b));
    try {
        protocol->onSubscribed(b);
        ADD_FAILURE() << "a second subscription was taken";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), text);
    }
    EXPECT_EQ(protocol->subscribedCount(), 3u);
    peer->close();
    ASSERT_TRUE(closes());
    EXPECT_EQ(*calls, (std::vector<std::string>{"unsubscribe", "unsubscribe", "unsubscribe"}));
    for (auto& s : streams) EXPECT_EQ(s->subscriberCount(), 0u);
    EXPECT_EQ(protocol->subscribedCount(), 0u);
    std::snprintf(text, sizeof text, "P2PBaseProtocol::onUnsubscribed(%p) - stream not found exist in subscribed list",
                  static_cast<void*>(a));
    try {
        protocol->onUnsubscribed(a);
        ADD_FAILURE() << "an unknown stream left the set";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

TEST_F(DPLoopback, TestStreamCatchUpForALateSubscriber) {
    auto* protocol = open<TestP2P>();
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    RefObj::Ptr<dptest::TestStream> s(new dptest::TestStream(1, 2, n0.get(), calls));
    s->recordSDM = false;
    s->createDataManagers();
    // No packet kept yet: nothing but the subscribed packet, which holds none.
    ASSERT_TRUE(s->subscribe(stream.get(), 0));
    EXPECT_EQ(readLe32(nextPacket(), 16), 0xFFFFFFFFu);
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");
    s->unSubscribe(stream.get(), true);
    EXPECT_EQ(protocol->subscribedCount(), 0u);

    std::vector<RefObj::Ptr<P2PStrmData>> sent;
    for (uint32_t index = 1; index <= 7; ++index) {
        sent.emplace_back(new P2PStrmData(1, "d"));
        sent.back()->putU32(8, 1);
        sent.back()->putU32(12, 2);
        sent.back()->putU32(20, index);
        s->onDataReceive(sent.back().get());
    }
    EXPECT_EQ(static_cast<DP::TestSDM*>(s->sdm())->keptCount(), 5u);
    EXPECT_EQ(sent[1]->refCount(), 1);  // index 2: no longer kept
    EXPECT_EQ(sent[2]->refCount(), 2);

    ASSERT_TRUE(s->subscribe(stream.get(), 4));
    const std::string subscribed = nextPacket();
    EXPECT_EQ(readLe32(subscribed, 4), uint32_t(kP2PStrmSubscribed));
    EXPECT_EQ(readLe32(subscribed, 16), 3u);  // the oldest kept
    for (uint32_t want : {5u, 6u, 7u}) {
        const std::string data = nextPacket();
        ASSERT_EQ(data.size(), 25u);
        EXPECT_EQ(readLe32(data, 20), want);
    }
    EXPECT_EQ(s->subscriber(stream.get())->lastIndexSent, 7u);

    // An inactive subscriber gets nothing and the packet keeps its count.
    s->subscriber(stream.get())->active = false;
    RefObj::Ptr<P2PStrmData> more(new P2PStrmData(0));
    more->putU32(20, 8);
    EXPECT_FALSE(s->sdm()->sendBrodcastDataTo(s->subscriber(stream.get()), more.get()));
    EXPECT_EQ(more->refCount(), 1);
    // Index 0 leaves the last index sent alone.
    s->subscriber(stream.get())->active = true;
    RefObj::Ptr<P2PStrmData> zero(new P2PStrmData(0));
    EXPECT_TRUE(s->sdm()->sendBrodcastDataTo(s->subscriber(stream.get()), zero.get()));
    EXPECT_EQ(s->subscriber(stream.get())->lastIndexSent, 7u);
    EXPECT_EQ(readLe32(nextPacket(), 20), 0u);
}

// The client's test stream keeps its received packets once, in the backlog, and serves a late subscriber the
// newest of them.
class ProtocolsBacklogTestStream : public dptest::TestStream {
public:
    using TestStream::TestStream;
    DP::AbstractSDM* createSDM(uint32_t) override { return new DP::CTestSDM(this, nullptr); }
};

TEST_F(DPLoopback, ClientTestStreamServesALateSubscriberFromItsBacklog) {
    open<TestP2P>();
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    RefObj::Ptr<ProtocolsBacklogTestStream> s(new ProtocolsBacklogTestStream(1, 2, n0.get(), calls));
    s->createDataManagers();
    auto* sdm = static_cast<DP::CTestSDM*>(s->sdm());
    constexpr uint32_t kLast = DP::CTestSDM::kBacklog + 3;
    std::vector<RefObj::Ptr<P2PStrmData>> received;
    for (uint32_t index = 1; index <= kLast; ++index) {
        received.emplace_back(new P2PStrmData(1, "d"));
        received.back()->putU32(8, 1);
        received.back()->putU32(12, 2);
        received.back()->putU32(20, index);
        s->onDataReceive(received.back().get());
    }
    EXPECT_EQ(sdm->backlog(), DP::CTestSDM::kBacklog);
    EXPECT_EQ(sdm->keptCount(), DP::TestSDM::kKept);
    // Index 3 fell out of the backlog; the rest are held once, also the newest that a subscriber gets.
    EXPECT_EQ(received[2]->refCount(), 1);
    for (size_t i : {size_t(3), size_t(kLast - 5), size_t(kLast - 1)}) {
        EXPECT_EQ(received[i]->refCount(), 2) << "index " << i + 1;
    }

    ASSERT_TRUE(s->subscribe(stream.get(), kLast - 2));
    const std::string subscribed = nextPacket();
    EXPECT_EQ(readLe32(subscribed, 4), uint32_t(kP2PStrmSubscribed));
    EXPECT_EQ(readLe32(subscribed, 16), kLast - 4);  // the oldest of the newest five
    for (uint32_t want : {kLast - 1, kLast}) {
        const std::string data = nextPacket();
        ASSERT_EQ(data.size(), 25u);
        EXPECT_EQ(readLe32(data, 20), want);
    }
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");
    EXPECT_EQ(s->subscriber(stream.get())->lastIndexSent, kLast);

    // Data received now goes to the subscriber too.
    RefObj::Ptr<P2PStrmData> more(new P2PStrmData(1, "e"));
    more->putU32(20, kLast + 1);
    s->onDataReceive(more.get());
    EXPECT_EQ(readLe32(nextPacket(), 20), kLast + 1);
    EXPECT_EQ(received[3]->refCount(), 1);  // pushed out by it
    s->unSubscribe(stream.get(), true);
}

// Reliable data: a packet from `sender` with index `index`.
RefObj::Ptr<P2PStrmRData> rdataFrom(uint32_t sender, uint32_t index, bool ask) {
    RefObj::Ptr<P2PStrmRData> p(new P2PStrmRData(1, "r"));
    p->putU32(8, 1);
    p->putU32(12, 2);
    p->putU32(16, sender);
    p->putU32(28, index);
    p->setSid(3, ask);
    return p;
}

TEST_F(DPLoopback, RDataReceiverOrdersAndAcknowledges) {
    open<TestP2P>();
    cvn::testing::LogCapture logs;
    int events = 0;
    DP::RDataReceiver receiver([&](uint32_t cnf, uint32_t strm) {
        EXPECT_EQ(cnf, 1u);
        EXPECT_EQ(strm, 2u);
        ++events;
    });
    struct Row {
        uint32_t index;
        bool ask;
        bool queued;
    };
    const Row rows[] = {{7, false, true}, {9, false, false}, {8, false, true}, {9, false, true}, {5, true, false}};
    for (const Row& r : rows) receiver.onNewDataReceived(rdataFrom(4, r.index, r.ask).get(), stream.get());
    EXPECT_TRUE(logs.contains(Log::PNC, "DP ignore RData from 4, idx 9 (expected 8)"));
    EXPECT_TRUE(logs.contains(Log::WRN, "DP ignore RData from 4, idx 5 (expected 10)"));
    EXPECT_EQ(events, 3);
    for (uint32_t want : {7u, 8u, 9u}) {
        RefObj::Ptr<P2PStrmRData> got(receiver.popPacket());
        ASSERT_TRUE(got);
        EXPECT_EQ(got->index(), want);
    }
    EXPECT_EQ(receiver.popPacket(), nullptr);
    // The refused repeat still asked, and was acknowledged.
    EXPECT_EQ(nextPacket(), wire(kP2PStrmRDataAck, le32(1) + le32(2) + le32(4) + le32(0) + le32(5)));
}

class NoProxy : public DP::RDataPaths {
public:
    bool streamStopped() const override { return false; }
    DP::BaseNode* findSystemProxy(uint32_t, bool& found) override {
        found = true;
        return nullptr;
    }
};

TEST_F(DPLoopback, RDataSenderBuffersAsksOnTheNewestAndResendsOnAPathChange) {
    open<TestP2P>();
    cvn::testing::LogCapture logs;
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    RefObj::Ptr<dptest::TestStream> s(new dptest::TestStream(1, 2, n0.get(), calls));
    NoProxy paths;
    DP::RDataSender sender(s.get(), 9, &paths);
    EXPECT_TRUE(
        logs.contains(Log::WRN, "System proxy not found for conference 1, or system proxy not joined to stream 2"));
    EXPECT_EQ(sender.destination(), nullptr);

    // No path: kept, and said so.
    sender.sendNewData(new P2PStrmRData(1, "a"), true);
    EXPECT_TRUE(logs.contains(Log::WRN, "No connection for send RData packet"));
    EXPECT_EQ(sender.buffer().count(), 1u);

    // The direct connection to N0 appears: everything buffered goes out.
    sender.onN0ConnectionChanged(nullptr, stream.get());
    const std::string resent = nextPacket();
    EXPECT_EQ(readLe32(resent, 16), 9u);
    EXPECT_EQ(readLe32(resent, 24), 0x80000003u & 0x80000000u);
    EXPECT_EQ(readLe32(resent, 28), 1u);

    auto* second = new P2PStrmRData(1, "b");
    second->setSid(3, false);
    sender.sendNewData(second, true);
    auto* third = new P2PStrmRData(1, "c");
    sender.sendNewData(third, false);
    EXPECT_EQ(readLe32(nextPacket(), 24), 0x80000003u);  // asked when written
    EXPECT_EQ(readLe32(nextPacket(), 24), 0u);
    sender.sendNewData(new P2PStrmRData(0), false);
    nextPacket();
    std::string text;
    sender.onDataAckReceived(*RefObj::Ptr<P2PStrmRDataAck>([] {
        auto* ack = new P2PStrmRDataAck();
        ack->putU32(24, 2);
        return ack;
    }()));
    sender.dbgInfo(text);
    EXPECT_EQ(text, "  Packets in RDataSender: 2\r\n  Last packet IDX in RDataSender: 4\r\n");

    // The direct connection is lost and no proxy has joined: no path again.
    sender.onN0ConnectionChanged(stream.get(), nullptr);
    EXPECT_EQ(sender.destination(), nullptr);
    // A proxy change for another connection while none is in use: the proxy has not joined, nothing is sent.
    sender.onSystemProxyConnectionChanged(77, nullptr, stream.get());
    EXPECT_TRUE(logs.contains(Log::DBG, "System proxy not ready for stream 2"));
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");
}

// A burst handed on while the first packet's write is in flight: the rest wait in the connection's queue, and
// what they asked for when handed on must still be on the wire, also when newer packets or resends follow them.
TEST_F(DPLoopback, RDataSenderKeepsTheAckRequestOfPacketsWaitingInTheQueue) {
    open<TestP2P>();
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    RefObj::Ptr<dptest::TestStream> s(new dptest::TestStream(1, 2, n0.get(), calls));
    NoProxy paths;
    DP::RDataSender sender(s.get(), 9, &paths);
    sender.onN0ConnectionChanged(nullptr, stream.get());

    const bool asks[] = {true, true, false, true, true, false, true};
    constexpr uint32_t kCount = std::size(asks);
    for (uint32_t i = 0; i < kCount; ++i) {
        auto* p = new P2PStrmRData(1, std::string(1, char('a' + i)).c_str());
        p->setSid(7, false);
        sender.sendNewData(p, asks[i]);
    }
    ASSERT_FALSE(stream->isSendQueueEmpty());  // the burst waits behind the first write
    // Lost and found twice before anything is written: each resend queues every packet again.
    for (int round = 0; round < 2; ++round) {
        sender.onN0ConnectionChanged(stream.get(), nullptr);
        sender.onN0ConnectionChanged(nullptr, stream.get());
    }

    // The burst as handed on, then two resends in which only the newest asks.
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t i = 0; i < kCount; ++i) {
            SCOPED_TRACE(::testing::Message() << "pass " << pass << " packet " << i + 1);
            const bool ask = pass == 0 ? asks[i] : i + 1 == kCount;
            const std::string packet = nextPacket();
            ASSERT_EQ(packet.size(), 33u);
            EXPECT_EQ(readLe32(packet, 16), 9u);
            EXPECT_EQ(readLe32(packet, 24), 7u | (ask ? P2PStrmRData::kAskAck : 0u));
            EXPECT_EQ(readLe32(packet, 28), i + 1);
            EXPECT_EQ(packet[32], char('a' + i));
        }
    }
    EXPECT_EQ(nextPacket(cvn::testing::Millis(100)), "");
    EXPECT_EQ(sender.buffer().count(), kCount);
}

// A conference with one system proxy, which may be gone.
class OneProxy : public DP::RDataPaths {
public:
    bool streamStopped() const override { return stopped; }
    DP::BaseNode* findSystemProxy(uint32_t exclude, bool& found) override {
        found = conferenceFound;
        return proxy && proxy->did() != exclude ? proxy : nullptr;
    }
    DP::BaseNode* proxy = nullptr;
    bool conferenceFound = true;
    bool stopped = false;
};

TEST_F(DPLoopback, RDataSenderPrefersTheDirectPathAndFallsBackToTheProxy) {
    open<TestP2P>();  // the connection to the system proxy
    boost::shared_ptr<ASIO::IOStream> direct(
        new ASIO::ClientConnection(io, new TestP2P(std::make_shared<Seen>()), "ClientConnection"));
    static_cast<ASIO::ClientConnection*>(direct.get())->connect("127.0.0.1", listener.port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return direct->streamState() == ASIO::IOStream::Connected; }));
    TcpPeer n0Peer(listener.accept());
    std::string n0Pending;
    auto nextAtN0 = [&](cvn::testing::Millis bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!(n0Pending.size() >= 8 && n0Pending.size() >= readLe32(n0Pending, 0))) {
            if (std::chrono::steady_clock::now() >= deadline) return std::string();
            cvn::testing::runReady(io);
            n0Peer.readSomeInto(n0Pending, cvn::testing::Millis(5));
        }
        const std::string packet = n0Pending.substr(0, readLe32(n0Pending, 0));
        n0Pending.erase(0, packet.size());
        return packet;
    };

    cvn::testing::LogCapture logs;
    auto calls = std::make_shared<dptest::Calls>();
    RefObj::Ptr<dptest::TestNode> n0(new dptest::TestNode(5, 0));
    RefObj::Ptr<dptest::TestNode> proxy(new dptest::TestNode(77, 0));
    proxy->replaceP2PConnection(stream.get());
    RefObj::Ptr<dptest::TestStream> s(new dptest::TestStream(1, 2, n0.get(), calls));
    s->onSNMEntry(SNMEntry{77, 5, 0, 0});  // the proxy has joined the stream
    OneProxy paths;
    paths.proxy = proxy.get();
    DP::RDataSender sender(s.get(), 9, &paths);
    EXPECT_EQ(sender.destination(), stream.get());
    EXPECT_TRUE(logs.contains(Log::DBG, "use system proxy connection"));

    sender.sendNewData(new P2PStrmRData(1, "a"), false);
    EXPECT_EQ(readLe32(nextPacket(), 28), 1u);  // through the proxy

    // The direct connection to N0 wins and everything unacknowledged goes to it.
    sender.onN0ConnectionChanged(nullptr, direct.get());
    EXPECT_EQ(sender.destination(), direct.get());
    EXPECT_EQ(readLe32(nextAtN0(cvn::testing::kWaitBound), 28), 1u);
    // A proxy change while the direct path is in use changes nothing and sends nothing.
    sender.onSystemProxyConnectionChanged(77, stream.get(), nullptr);
    EXPECT_EQ(sender.destination(), direct.get());
    EXPECT_EQ(nextPacket(cvn::testing::Millis(50)), "");
    EXPECT_EQ(nextAtN0(cvn::testing::Millis(50)), "");

    // The direct path goes: back to the proxy, which gets the buffer again.
    sender.sendNewData(new P2PStrmRData(1, "b"), false);
    EXPECT_EQ(readLe32(nextAtN0(cvn::testing::kWaitBound), 28), 2u);
    sender.onN0ConnectionChanged(direct.get(), nullptr);
    EXPECT_EQ(sender.destination(), stream.get());
    EXPECT_EQ(readLe32(nextPacket(), 28), 1u);
    EXPECT_EQ(readLe32(nextPacket(), 28), 2u);

    // The proxy's connection goes: no other proxy, no path; the data stays buffered.
    sender.onSystemProxyConnectionChanged(77, stream.get(), nullptr);
    EXPECT_TRUE(logs.contains(Log::DBG, "lost system proxy connection"));
    EXPECT_EQ(sender.destination(), nullptr);
    EXPECT_TRUE(
        logs.contains(Log::WRN, "System proxy not found for conference 1, or system proxy not joined to stream 2"));
    EXPECT_EQ(sender.buffer().count(), 2u);

    // A proxy back on a connection becomes the path and gets the buffer.
    sender.onSystemProxyConnectionChanged(77, nullptr, stream.get());
    EXPECT_EQ(sender.destination(), stream.get());
    EXPECT_EQ(readLe32(nextPacket(), 28), 1u);
    EXPECT_EQ(readLe32(nextPacket(), 28), 2u);

    // Without its conference the sender keeps what it has; once the stream stopped it ignores path changes.
    paths.conferenceFound = false;
    sender.setSystemProxyDst(0);
    EXPECT_TRUE(logs.contains(Log::PNC, "Conference 1 not found"));
    EXPECT_EQ(sender.destination(), stream.get());
    paths.stopped = true;
    sender.onN0ConnectionChanged(nullptr, direct.get());
    EXPECT_EQ(sender.destination(), stream.get());
    EXPECT_EQ(nextAtN0(cvn::testing::Millis(50)), "");
    proxy->replaceP2PConnection(nullptr);
    direct->close();
}

}  // namespace
