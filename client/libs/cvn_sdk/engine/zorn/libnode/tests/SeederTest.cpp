// Which seeder a received stream takes its data from, and how the stream moves to it: peers written by hand
// connect to the node under test, the data server announces them and the test sets their round trips.
#include "MeshFixture.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace seeder_test {

using namespace node_fixture;

// The tests come in two kinds: some connect two real nodes, a and b, and others set up one node
// with alone() and play its peers by hand, packet by packet.
class SeederTest : public MeshFixture {};

TEST_F(SeederTest, APeerOfTheOwnNetworkTakesTheTestStreamStraightFromItsSource) {
    connect(a, "near-a");
    connect(b, "near-b");
    conference = join(a, "VOIP_60");
    ASSERT_EQ(join(b, "VOIP_60"), conference);
    // The direct connection has to stand before the stream starts, so that the source can be
    // reached when b looks for a seeder.
    ASSERT_TRUE(runUntil(io, [&] {
        auto toA = nodeOf(b, a.did);
        return toA && toA->p2pConnection();
    }));
    a.session->startStream(conference, 1, "test");
    RefObj::Ptr<DP::Stream> atA, atB;
    ASSERT_TRUE(untilSeeded(b, a.did, [&] {
        const auto ids = server.streams(conference);
        if (ids.empty()) return false;
        atA = a.session->cnfManager().getStream(conference, ids[0]);
        atB = b.session->cnfManager().getStream(conference, ids[0]);
        return atA && atB && atB->currentSeeder().connection != 0;
    }));
    EXPECT_EQ(seederOf(atB), a.did);
    // A level is one more than that of the seeder: the source is at 0, so b is at 1.
    EXPECT_EQ(atB->level(), 1);
    EXPECT_EQ(atA->subscriberCount(), 1u);

    for (uint32_t i = 1; i <= 3; ++i) {
        // The test fills in the header itself: conference at offset 8, stream at 12, index at 20.
        // sendData() takes over the packet's reference, so nothing is released here.
        auto* packet = new DP::Packets::P2PStrmData(5, "frame");
        packet->putU32(8, conference);
        packet->putU32(12, atA->streamId());
        packet->putU32(20, i);
        atA->sendData(packet);
    }
    ASSERT_TRUE(runUntil(io, [&] { return atB->lastIndex() == 3 && b.data->load() == 3; }));
    // The server hears where b takes the stream from, on its own connection: it may come after the data.
    EXPECT_TRUE(runUntil(io, [&] {
        // In the report to the server, offset 16 names the seeder and offset 24 the level b has
        // reached.
        for (const auto& p : server.packets())
            if (p.type == dw::StrmJoined && p.did == b.did && dw::u32At(p.raw, 16) == a.did &&
                dw::u32At(p.raw, 24) == 1)
                return true;
        return false;
    }));
}

TEST_F(SeederTest, TestStreamDataSentFromOtherThreadsGoesOutInCallOrderBeforeWhatTheIoThreadSendsNext) {
    LogCapture log;
    connect(a, "near-a");
    connect(b, "near-b");
    conference = join(a, "VOIP_62");
    ASSERT_EQ(join(b, "VOIP_62"), conference);
    a.session->startStream(conference, 1, "test");
    RefObj::Ptr<DP::Stream> atA, atB;
    ASSERT_TRUE(untilSeeded(b, a.did, [&] {
        const auto ids = server.streams(conference);
        if (ids.empty()) return false;
        atA = a.session->cnfManager().getStream(conference, ids[0]);
        atB = b.session->cnfManager().getStream(conference, ids[0]);
        return atA && atB && atB->currentSeeder().connection != 0;
    }));
    // The fill letter follows the index, so neighbouring packets differ: index 1 is filled with
    // 'b' and index 26 with 'a' again.
    const auto packet = [&](uint32_t index) {
        auto* p = new DP::Packets::P2PStrmData(2000, std::string(2000, char('a' + index % 26)).data());
        p->putU32(8, conference);
        p->putU32(12, atA->streamId());
        p->putU32(20, index);
        return p;
    };
    constexpr uint32_t kFromThread = 300;
    // Runs first, while everything the other thread sent still waits for the io thread.
    boost::asio::post(io, [&] { atA->sendData(packet(kFromThread + 1)); });
    std::thread other([&] {
        for (uint32_t i = 1; i <= kFromThread; ++i) atA->sendData(packet(i));
    });
    // Joining before runUntil() puts all 300 packets in the queue by the time the posted handler
    // runs. That handler sends index 301 and must let 1 to 300 go first; otherwise they would
    // arrive behind a higher index.
    other.join();
    ASSERT_TRUE(runUntil(io, [&] { return atB->lastIndex() == kFromThread + 1; }));
    EXPECT_EQ(b.data->load(), int(kFromThread + 1));
    // A second burst goes through the list the first one left behind: each packet once, in order.
    std::thread again([&] {
        // Indexes 302 to 601, again 300 packets, so the total after this burst is 601.
        for (uint32_t i = kFromThread + 2; i <= 2 * kFromThread + 1; ++i) atA->sendData(packet(i));
    });
    again.join();
    ASSERT_TRUE(runUntil(io, [&] { return atB->lastIndex() == 2 * kFromThread + 1; }));
    EXPECT_EQ(b.data->load(), int(2 * kFromThread + 1));
    // The number of arrivals alone does not prove the order, so the receiver must not have logged
    // a lost or an ignored packet either.
    EXPECT_FALSE(log.contains(Log::WRN, "AbstractSDM::onDataLost"));
    EXPECT_FALSE(log.contains(Log::WRN, "AbstractSDM::onIgnorePacket"));
}

TEST_F(SeederTest, BurstsFromAnyThreadGoOutWholeAndInCallOrderAndAClosedStreamLetsThemGo) {
    LogCapture log;
    connect(a, "near-a");
    connect(b, "near-b");
    conference = join(a, "VOIP_63");
    ASSERT_EQ(join(b, "VOIP_63"), conference);
    a.session->startStream(conference, 1, "test");
    RefObj::Ptr<DP::Stream> atA, atB;
    ASSERT_TRUE(untilSeeded(b, a.did, [&] {
        const auto ids = server.streams(conference);
        if (ids.empty()) return false;
        atA = a.session->cnfManager().getStream(conference, ids[0]);
        atB = b.session->cnfManager().getStream(conference, ids[0]);
        return atA && atB && atB->currentSeeder().connection != 0;
    }));
    uint32_t next = 1;
    // Indexes are given out when a burst is built, not when it is sent, so the bursts must be
    // built in the order they are expected to arrive. Here they get 1 to 3, 4, 5, 6 to 69 and 70
    // to 74.
    const auto burst = [&](size_t count) {
        std::vector<DP::Packets::P2PStrmData*> packets;
        for (size_t i = 0; i < count; ++i) {
            auto* p = new DP::Packets::P2PStrmData(700, std::string(700, char('a' + next % 26)).data());
            p->putU32(8, conference);
            p->putU32(12, atA->streamId());
            p->putU32(20, next++);
            packets.push_back(p);
        }
        return packets;
    };
    // Bursts of several sizes from another thread, single packets between them, and a burst of the io thread's
    // own that must come after everything queued before it.
    const auto first = burst(3);
    const auto second = burst(1);
    const auto single = burst(1);
    const auto third = burst(64);
    const auto last = burst(5);
    std::thread other([&] {
        atA->sendData(first.data(), first.size());
        atA->sendData(second.data(), second.size());
        atA->sendData(single[0]);
        atA->sendData(third.data(), third.size());
        // An empty burst with a null array adds nothing to the stream: the total stays 74.
        atA->sendData(nullptr, 0);
    });
    other.join();
    // Posted after the join, so the other thread's 69 packets are already queued when the io
    // thread sends its own five.
    boost::asio::post(io, [&] { atA->sendData(last.data(), last.size()); });
    const uint32_t total = next - 1;
    ASSERT_TRUE(runUntil(io, [&] { return atB->lastIndex() == total; }));
    EXPECT_EQ(b.data->load(), int(total));
    EXPECT_FALSE(log.contains(Log::WRN, "AbstractSDM::onDataLost"));
    EXPECT_FALSE(log.contains(Log::WRN, "AbstractSDM::onIgnorePacket"));

    // After the stream closed, a burst is let go without being sent: only the test's own references remain.
    onIo([&] { atA->close(); });
    const auto late = burst(4);
    // The added reference belongs to the test, the other is sendData()'s to give up. A count above
    // 1 afterwards would mean that the closed stream kept a packet or lost track of it.
    for (auto* p : late) p->addRef();
    std::thread closed([&] { atA->sendData(late.data(), late.size()); });
    closed.join();
    for (auto* p : late) {
        EXPECT_EQ(p->refCount(), 1);
        p->releaseRef();
    }
}

TEST_F(SeederTest, ACandidateIsValidOnlyWhenConnectedCloseJoinedAndNotPreferredOverThisNode) {
    alone("VOIP_61");
    Hand& n0 = hand("near-n0-p9");
    Hand& proxy = hand("proxy-p9", 0x2);
    Hand& at20 = hand("near-20-p3");
    Hand& at21 = hand("near-21-p3");
    Hand& unmeasured = hand("near-none-p3");
    Hand& preferred = hand("near-pref-p9");
    // Gets a good round trip but is left out of the joins below, so that not having joined is the
    // reason it fails.
    Hand& absent = hand("near-absent-p3");
    roundTrip(n0, 5);
    roundTrip(at20, 20);
    roundTrip(at21, 21);
    roundTrip(preferred, 1);
    roundTrip(absent, 1);
    auto stream = startStream(900, n0.node.did);
    joined(stream, n0.node.did, n0.node.did, 0);
    joined(stream, proxy.node.did, n0.node.did, 1);
    for (Hand* h : {&at20, &at21, &unmeasured, &preferred}) joined(stream, h->node.did, n0.node.did, 1);

    struct Case {
        const char* name;
        Hand* peer;
        bool valid;
    };
    // The round trip limit includes its end: 20 ms passes and 21 ms does not. The preferred peer
    // has the best time of all at 1 ms, which shows that its priority alone rules it out.
    const Case cases[] = {
        {"best round trip 20 ms", &at20, true},
        {"best round trip 21 ms", &at21, false},
        {"no round trip yet", &unmeasured, false},
        {"a system proxy needs neither round trip nor priority", &proxy, true},
        {"a peer of a worse seed priority than this node's", &preferred, false},
        {"the source, whatever its priority", &n0, true},
        {"a peer that has not joined the stream", &absent, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid(stream, c.peer->node.did), c.valid);
    }

    // A decline holds up to its expiry second and is cleared by the first test after it.
    const uint32_t now = a.session->nowSec();
    // The expiry is set to the current second, so the decline still holds now and ends as soon as
    // the clock enters the next one.
    a.session->cnfManager().get(conference)->members().setDecline4(at20.node.did, 1, now);
    EXPECT_FALSE(valid(stream, at20.node.did));
    EXPECT_EQ(member(at20.node.did).declineReason, 1u);
    clock.advance(1000);
    // This call has to come before the two checks below, because it is the validity test itself
    // that wipes the reason and the expiry.
    EXPECT_TRUE(valid(stream, at20.node.did));
    EXPECT_EQ(member(at20.node.did).declineReason, 0u);
    EXPECT_EQ(member(at20.node.did).declineExpiry, 0u);

    // Once the stream serves a subscriber of its own, only the source and the system proxy will do.
    Hand& leech = hand("near-leech");
    leech.tcp->sendAll(dw::Writer().u32(conference).u32(900).u32(0).packet(kP2PStrmSubscribe));
    ASSERT_TRUE(runUntil(io, [&] { return stream->isHadSubscribers(); }));
    // The same peer was valid a moment ago, with the same round trip and priority; the subscriber
    // is what changed.
    EXPECT_FALSE(valid(stream, at20.node.did));
    EXPECT_TRUE(valid(stream, n0.node.did));
    EXPECT_TRUE(valid(stream, proxy.node.did));
}

TEST_F(SeederTest, APeerBeatsTheSourceWhichBeatsTheSystemProxyAndTheLowerPriorityWinsAmongPeers) {
    alone("VOIP_62");
    Hand& n0 = hand("near-n0");
    Hand& proxy = hand("proxy", 0x2);
    Hand& first3 = hand("near-first-p3");
    Hand& second3 = hand("near-second-p3");
    Hand& low = hand("near-low-p1");
    Hand& far = hand("near-slow-p1");
    // The proxy is left unmeasured on purpose, since it needs no round trip. The slow peer gets 40
    // ms, beyond the limit of 20, and so serves as the invalid candidate.
    for (Hand* h : {&n0, &first3, &second3, &low}) roundTrip(*h, 2);
    roundTrip(far, 40);
    auto stream = startStream(901, n0.node.did);
    joined(stream, n0.node.did, n0.node.did, 0);
    for (Hand* h : {&proxy, &first3, &second3, &low, &far}) joined(stream, h->node.did, n0.node.did, 1);

    struct Case {
        const char* name;
        Hand* old;  // null: no seeder
        Hand* candidate;
        bool replaces;
    };
    // Taken together the rows give the order peer, source, system proxy, then the lower priority
    // number among peers. Each ranking is tried in both directions, because a comparison that said
    // yes both ways would make the stream swap seeders back and forth.
    const Case cases[] = {
        {"an invalid candidate never", &first3, &far, false},
        {"an empty slot always", nullptr, &proxy, true},
        {"the same node", &first3, &first3, true},
        {"a system proxy does not replace a peer", &first3, &proxy, false},
        {"a peer replaces a system proxy", &proxy, &first3, true},
        {"the source does not replace a peer", &first3, &n0, false},
        {"a peer replaces the source", &n0, &first3, true},
        {"the source replaces a system proxy", &proxy, &n0, true},
        {"a system proxy does not replace the source", &n0, &proxy, false},
        {"equal priorities keep the old one", &first3, &second3, false},
        {"a lower priority wins", &first3, &low, true},
        {"a higher priority loses", &low, &first3, false},
    };
    auto cnf = a.session->cnfManager().get(conference);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A default-constructed entry stands for the empty slot.
        DP::CnfNode old = c.old ? member(c.old->node.did) : DP::CnfNode();
        DP::CnfNode candidate = member(c.candidate->node.did);
        bool replaces = false;
        // The comparison runs on the io thread, and its result is carried out to be checked here.
        onIo([&] { replaces = a.session->pathFinder().compareSeeders(cnf.get(), stream.get(), old, candidate); });
        EXPECT_EQ(replaces, c.replaces);
    }
    // The research settles on the lowest priority, and the trace tells why.
    LogCapture log;
    // Tracing is on just for this one search, so the log line checked below comes from it.
    a.session->pathFinder().traceSelection = true;
    onIo([&] { a.session->pathFinder().fixUpStream(stream.get()); });
    a.session->pathFinder().traceSelection = false;
    EXPECT_EQ(selectedOf(stream), low.node.did);
    // The slow peer shares priority 1 with the winner, so its rejection for the 40 ms round trip
    // is what leaves a single best candidate.
    EXPECT_TRUE(log.contains(Log::DBG, "    INVALID: bad ping (Count: 1, Min: 40)"));
}

TEST_F(SeederTest, OfTwoPeersOfEqualPriorityTheOneScannedFirstStaysSelected) {
    alone("VOIP_63");
    Hand& n0 = hand("far-n0");
    Hand& first = hand("near-first-p3");
    Hand& second = hand("near-second-p3");
    // The scan goes by node id and not by the order of the message, which lists the second peer
    // first. The test rests on the first peer having the lower id, hence the assertion.
    ASSERT_LT(first.node.did, second.node.did);
    // The second peer is the faster one, 1 ms against 3, and still loses: the round trip decides
    // whether a peer is valid, not how it ranks.
    roundTrip(first, 3);
    roundTrip(second, 1);
    // Both at once, as a late joiner learns of a stream.
    server.sendTo(a.did, dw::Writer()
                             .u32(conference)
                             .u32(902)
                             .u32(1)
                             .u32(n0.node.did)
                             .kvText(dw::KeyName, "test")
                             .kvSnm(dw::KeySnmEntry, second.node.did, n0.node.did, 1, 10)
                             .kvSnm(dw::KeySnmEntry, first.node.did, n0.node.did, 1, 10)
                             .packet(dw::StrmInfo));
    RefObj::Ptr<DP::Stream> stream;
    ASSERT_TRUE(runUntil(io, [&] {
        stream = a.session->cnfManager().getStream(conference, 902);
        return stream && stream->snmEntry(first.node.did).level == 1;
    }));
    EXPECT_EQ(selectedOf(stream), first.node.did);
    auto subscribe = expectPacket(first, kP2PStrmSubscribe);
    ASSERT_TRUE(subscribe);
    EXPECT_EQ(dw::u32At(*subscribe, 12), 902u);
    EXPECT_FALSE(expectPacket(second, kP2PStrmSubscribe, Millis(100)));
}

TEST_F(SeederTest, AFreshStreamWaitsForAPeerBeforeItTakesTheSystemProxyAndAPeerThenReplacesIt) {
    alone("VOIP_64");
    LogCapture log;
    Hand& n0 = hand("far-n0");
    Hand& proxy = hand("proxy", 0x2);
    Hand& peer = hand("near-peer-p3");
    auto stream = startStream(903, n0.node.did);
    // With 300 ms already gone the stream announces a wait of 1200 ms, which puts the end of the
    // grace at 1500 ms after its start.
    clock.advance(300);
    joined(stream, n0.node.did, n0.node.did, 0);
    joined(stream, proxy.node.did, n0.node.did, 1);
    EXPECT_EQ(selectedOf(stream), proxy.node.did);
    EXPECT_TRUE(log.contains(Log::DBG, "Will subscribe to sysProxy in 1200 msec ..."));
    // One millisecond short of the wait nothing may be sent; the next single step must release the
    // subscription.
    clock.advance(1199);
    EXPECT_FALSE(expectPacket(proxy, kP2PStrmSubscribe, Millis(50)));
    clock.advance(1);
    ASSERT_TRUE(expectPacket(proxy, kP2PStrmSubscribe));
    subscribed(proxy, stream, 1);
    ASSERT_TRUE(runUntil(io, [&] { return seederOf(stream) == proxy.node.did; }));
    // The selection is cleared once the answer has made the selected node the seeder: selected
    // means asked for or about to be, seeder means confirmed.
    EXPECT_EQ(selectedOf(stream), 0u);
    EXPECT_EQ(stream->level(), 2);

    // A peer measured close enough: asked after the usual beat, adopted on its answer, the proxy let go.
    roundTrip(peer, 4);
    // The peer itself takes the stream from the proxy at level 2, so moving to it puts this node
    // at level 3. The longer path is accepted because a peer outranks the proxy.
    joined(stream, peer.node.did, proxy.node.did, 2);
    EXPECT_EQ(selectedOf(stream), peer.node.did);
    EXPECT_TRUE(log.contains(Log::DBG, "Will subscribe to this seeder in 200 msec ..."));
    EXPECT_FALSE(expectPacket(peer, kP2PStrmSubscribe, Millis(50)));
    clock.advance(200);
    ASSERT_TRUE(expectPacket(peer, kP2PStrmSubscribe));
    subscribed(peer, stream, 2);
    ASSERT_TRUE(runUntil(io, [&] { return seederOf(stream) == peer.node.did; }));
    // The old seeder is let go after the new one has answered, so the stream has a source all
    // through the change.
    auto letGo = expectPacket(proxy, kP2PStrmUnSubscribe);
    ASSERT_TRUE(letGo);
    EXPECT_EQ(dw::u32At(*letGo, 12), 903u);
    EXPECT_EQ(stream->level(), 3);
}

TEST_F(SeederTest, AStreamOlderThanTheGraceTakesTheSystemProxyAtOnce) {
    alone("VOIP_65");
    Hand& n0 = hand("far-n0");
    Hand& proxy = hand("proxy", 0x2);
    hand("far-preferred-p1");  // so that this node is not the conference's preferred seeder
    auto stream = startStream(904, n0.node.did);
    // At this age the subscription goes out without a further step of the clock, unlike in the
    // test above, where a stream of 300 ms had to wait.
    clock.advance(1400);
    joined(stream, n0.node.did, n0.node.did, 0);
    joined(stream, proxy.node.did, n0.node.did, 1);
    EXPECT_TRUE(expectPacket(proxy, kP2PStrmSubscribe));
}

TEST_F(SeederTest, DataFromAnyoneButTheCurrentSeederIsRefusedAndCounted) {
    alone("VOIP_66");
    LogCapture log;
    Hand& n0 = hand("far-n0");
    Hand& proxy = hand("proxy", 0x2);
    Hand& stranger = hand("near-stranger");
    auto stream = startStream(905, n0.node.did);
    clock.advance(1400);
    joined(stream, n0.node.did, n0.node.did, 0);
    joined(stream, proxy.node.did, n0.node.did, 1);
    ASSERT_TRUE(expectPacket(proxy, kP2PStrmSubscribe));
    subscribed(proxy, stream, 1);
    ASSERT_TRUE(runUntil(io, [&] { return seederOf(stream) == proxy.node.did; }));

    auto data = [&](uint32_t index) {
        return dw::Writer().u32(conference).u32(905).u16(0).u16(0).u32(index).raw("data").packet(kP2PStrmData);
    };
    // The stranger is connected but has not joined the stream, and each of its three packets must
    // get its own unsubscribe.
    for (uint32_t i = 1; i <= 3; ++i) stranger.tcp->sendAll(data(i));
    int unsubscribes = 0;
    ASSERT_TRUE(runUntil(io, [&] {
        // Reading the packets takes them off the peer's list, so the count is kept outside the
        // predicate and grows from turn to turn. Offset 4 holds the packet type.
        for (auto& p : stranger.packets()) unsubscribes += dw::u32At(p, 4) == kP2PStrmUnSubscribe;
        return unsubscribes == 3;
    }));
    EXPECT_EQ(stream->misroutedCount(), 3u);
    EXPECT_EQ(stream->lastIndex(), 0u);
    // The first packet from the right seeder ends the run of refused ones: their number, 3, is
    // logged in a single line and the counter returns to zero. Its index 1 is accepted because the
    // stranger's packets did not move the last index.
    proxy.tcp->sendAll(data(1));
    ASSERT_TRUE(runUntil(io, [&] { return stream->lastIndex() == 1; }));
    EXPECT_EQ(stream->misroutedCount(), 0u);
    EXPECT_TRUE(log.contains(Log::WRN, "Stream::onStreamData() - Receive 3 packets from incorrect node or connection"));
}

// The connection remembers the stream its data was for. Once the server stops that stream, the same peer's next
// data is for a stream this node no longer has and is answered by an unsubscribe, and the connection lets the
// closed stream go: at that data, or at its next idle tick when none comes.
TEST_F(SeederTest, DataForAStreamThatStoppedAfterItsDataCameIsAnsweredByUnsubscribeAndTheStreamLetGo) {
    alone("VOIP_73");
    Hand& n0 = hand("near-n0");
    roundTrip(n0, 2);
    struct Case {
        uint32_t stream;
        bool dataAfter;  // else the idle tick
    };
    for (const Case c : {Case{912, true}, Case{913, false}}) {
        SCOPED_TRACE(c.stream);
        auto stream = startStream(c.stream, n0.node.did);
        joined(stream, n0.node.did, n0.node.did, 0);
        ASSERT_TRUE(expectPacket(n0, kP2PStrmSubscribe));
        subscribed(n0, stream, 1);
        ASSERT_TRUE(runUntil(io, [&] { return seederOf(stream) == n0.node.did; }));
        auto data = [&](uint32_t index) {
            return dw::Writer().u32(conference).u32(c.stream).u16(0).u16(0).u32(index).raw("data").packet(kP2PStrmData);
        };
        n0.tcp->sendAll(data(1));
        ASSERT_TRUE(runUntil(io, [&] { return stream->lastIndex() == 1; }));

        server.sendTo(a.did, dw::Writer().u32(conference).u32(c.stream).packet(dw::StrmStoped));
        ASSERT_TRUE(
            runUntil(io, [&] { return stream->closed() && !a.session->cnfManager().getStream(conference, c.stream); }));
        // What the stream's closing sent its seeder is read first.
        runUntil(
            io, [] { return false; }, Millis(100));
        // Closing may have sent an unsubscribe of its own. Left unread, it would be taken below
        // for the answer to the late data.
        n0.packets();
        // Counts the reference the connection still holds along with the test's own, so the value
        // must drop by exactly one when the connection lets go.
        const int32_t held = stream->refCount();
        if (c.dataAfter) {
            n0.tcp->sendAll(data(2));
            const auto answer = expectPacket(n0, kP2PStrmUnSubscribe);
            ASSERT_TRUE(answer);
            EXPECT_EQ(dw::u32At(*answer, 8), conference);
            EXPECT_EQ(dw::u32At(*answer, 12), c.stream);
            // The late packet with index 2 must not reach the closed stream, whose last index
            // stays at 1.
            EXPECT_EQ(stream->lastIndex(), 1u);
        } else {
            clock.advance(5000);
        }
        EXPECT_TRUE(runUntil(io, [&] { return stream->refCount() == held - 1; }));
    }
}

TEST_F(SeederTest, ADeclineKeepsThePeerAwayForItsReasonsHoldAndTheStreamAsksAgainTwoSecondsLater) {
    alone("VOIP_67");
    LogCapture log;
    Hand& n0 = hand("far-n0");
    Hand& peer = hand("near-peer-p3");
    roundTrip(peer, 2);
    auto stream = startStream(906, n0.node.did);
    joined(stream, n0.node.did, n0.node.did, 0);
    joined(stream, peer.node.did, n0.node.did, 1);
    ASSERT_TRUE(expectPacket(peer, kP2PStrmSubscribe));
    struct Case {
        uint32_t reason;
        uint32_t holdSeconds;
        // How the peer is asked again: by the research two seconds after the hold, or, for want of an upload
        // slot, once it announces a free one. Long waits stay out: every connection's idle ticks run on this clock.
        bool byTimer;
    };
    // Reason 7 has to stay last for two reasons: its log line must be absent in the earlier cases,
    // which share one log, and that case ends with the peer still declined, so a further case
    // would find no subscription to decline.
    for (const Case c : {Case{1, 5, true}, Case{3, 5, true}, Case{2, 120, false}, Case{7, 30, false}}) {
        SCOPED_TRACE(c.reason);
        // Read before the decline is sent. The test clock does not move in between, so the expiry
        // can be compared exactly.
        const uint32_t now = a.session->nowSec();
        peer.tcp->sendAll(dw::Writer().u32(conference).u32(906).u32(c.reason).packet(kP2PStrmDecline));
        ASSERT_TRUE(runUntil(io, [&] { return member(peer.node.did).declineReason == c.reason; }));
        EXPECT_EQ(member(peer.node.did).declineExpiry, now + c.holdSeconds);
        EXPECT_EQ(selectedOf(stream), 0u);
        EXPECT_EQ(c.reason == 7, log.contains(Log::PNC, "Stream::onStrmDecline() - unknowdn reason 7"));
        if (c.byTimer) {
            // For a hold of 5 seconds this goes to 6999 ms, where the peer must still be left
            // alone; the next millisecond completes the 7 seconds.
            clock.advance((c.holdSeconds + 2) * 1000 - 1);
            EXPECT_FALSE(expectPacket(peer, kP2PStrmSubscribe, Millis(30)));
            clock.advance(1);
        } else if (c.reason == 2) {
            // One free slot announced ends the decline at once, long before its 120 seconds are
            // over.
            peer.tcp->sendAll(dw::Writer().i32(1).packet(kP2PLimitsInfo));
        } else {
            continue;
        }
        ASSERT_TRUE(expectPacket(peer, kP2PStrmSubscribe));
        EXPECT_EQ(member(peer.node.did).declineReason, 0u);
        EXPECT_EQ(selectedOf(stream), peer.node.did);
    }
}

TEST_F(SeederTest, ADeclineForWantOfAnUploadSlotEndsWhenThePeerAnnouncesOne) {
    alone("VOIP_68");
    Hand& n0 = hand("far-n0");
    Hand& peer = hand("near-peer-p3");
    roundTrip(peer, 2);
    auto stream = startStream(907, n0.node.did);
    joined(stream, n0.node.did, n0.node.did, 0);
    joined(stream, peer.node.did, n0.node.did, 1);
    ASSERT_TRUE(expectPacket(peer, kP2PStrmSubscribe));
    peer.tcp->sendAll(dw::Writer().u32(conference).u32(907).u32(2).packet(kP2PStrmDecline));
    ASSERT_TRUE(runUntil(io, [&] { return member(peer.node.did).declineReason == 2; }));
    // An announcement of zero must leave the decline in place. The same message with a one then
    // lifts it, without any step of the clock.
    peer.tcp->sendAll(dw::Writer().i32(0).packet(kP2PLimitsInfo));
    EXPECT_FALSE(expectPacket(peer, kP2PStrmSubscribe, Millis(100))) << "no free slot announced";
    EXPECT_EQ(member(peer.node.did).declineReason, 2u);
    peer.tcp->sendAll(dw::Writer().i32(1).packet(kP2PLimitsInfo));
    ASSERT_TRUE(expectPacket(peer, kP2PStrmSubscribe));
    EXPECT_EQ(member(peer.node.did).declineReason, 0u);
}

TEST_F(SeederTest, APeerIsServedWithinTheUploadLimitAndTheSystemProxyAlways) {
    alone("VOIP_69");
    Hand& n0 = hand("far-n0");
    Hand& peer = hand("near-peer");
    Hand& proxy = hand("proxy", 0x2);
    auto stream = startStream(908, n0.node.did);
    auto subscribe = dw::Writer().u32(conference).u32(908).u32(0).packet(kP2PStrmSubscribe);
    struct Case {
        const char* name;
        int balance;
        Hand* asker;
        uint32_t answer;  // a packet type
        uint32_t reason;
    };
    const Case cases[] = {
        {"no slot left for a peer", 0, &peer, kP2PStrmDecline, 2},
        {"the system proxy without a slot", 0, &proxy, kP2PStrmSubscribed, 0},
        {"a slot left", 1, &peer, kP2PStrmSubscribed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so that units taken by an earlier subscription do not carry
        // over.
        a.session->limits().balance = c.balance;
        c.asker->tcp->sendAll(subscribe);
        auto answer = expectPacket(*c.asker, c.answer);
        ASSERT_TRUE(answer);
        if (c.answer == kP2PStrmDecline) {
            EXPECT_EQ(dw::u32At(*answer, 16), c.reason);
        }
    }
    // The peer and the proxy count once each: the peer's declined first attempt left nothing
    // behind.
    EXPECT_EQ(stream->subscriberCount(), 2u);

    // A closed stream declines every subscription with reason 3, and tells its subscribers the same.
    onIo([&] { stream->close(); });
    for (Hand* h : {&peer, &proxy}) {
        auto told = expectPacket(*h, kP2PStrmDecline);
        ASSERT_TRUE(told);
        EXPECT_EQ(dw::u32At(*told, 16), 3u);
    }
    // The late subscription is put straight to the closed stream, which the test still holds, over
    // the peer's live connection.
    onIo([&] { stream->subscribeCon(nodeOf(a, peer.node.did)->p2pConnection().get(), 0); });
    auto late = expectPacket(peer, kP2PStrmDecline);
    ASSERT_TRUE(late);
    EXPECT_EQ(dw::u32At(*late, 16), 3u);
}

// Units given back are announced to the peers only when they end a time without any free: a peer holds back its
// subscriptions until then. Every case that announces nothing is followed by one that does, so a stray announcement
// would be the first the peer reads.
TEST_F(SeederTest, UnitsGivenBackAreAnnouncedOnlyWhenTheyEndATimeWithoutFreeOnes) {
    alone("VOIP_70");
    Hand& peer = hand("near-peer");
    struct Case {
        const char* name;
        int before;
        int units;
        std::optional<int32_t> announced;
    };
    // An announcement needs a balance of zero or less before and above zero after, and carries the
    // new balance. So -3 and 14 announce 11, while -3 and 3 end at 0 and stay silent.
    const Case cases[] = {
        {"none free, one back", 0, 1, 1},
        {"one free, one more", 1, 1, std::nullopt},
        {"three owed, fourteen back", -3, 14, 11},
        {"three owed, three back", -3, 3, std::nullopt},
        {"twenty owed, twenty-one back", -20, 21, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onIo([&] {
            a.session->limits().balance = c.before;
            a.session->limits().release(c.units);
        });
        // The balance is checked in the silent cases as well: giving units back must count even
        // when nobody is told.
        onIo([&] { EXPECT_EQ(a.session->limits().balance, c.before + c.units); });
        if (!c.announced) continue;
        const auto info = expectPacket(peer, kP2PLimitsInfo);
        ASSERT_TRUE(info);
        EXPECT_EQ(int32_t(dw::u32At(*info, 8)), *c.announced);
    }
}

// Each stream handler names itself when a packet is refused: before the handshake, which closes the connection,
// and after it, for a conference the node does not hold.
TEST_F(SeederTest, StreamPacketsThatCannotBeServedNameTheirHandler) {
    alone("VOIP_71");
    Hand& peer = hand("near-peer");
    constexpr uint32_t kStrmDataAck = 0x1007;
    struct Case {
        uint32_t type;
        const char* handler;
        int words;  // of its body, conference and stream first
    };
    const Case cases[] = {
        {kP2PStrmData, "onStrmData", 4},
        {kP2PStrmSubscribe, "onStrmSubscribe", 3},
        {kP2PStrmUnSubscribe, "onStrmUnSubscribe", 2},
        {kP2PStrmSubscribed, "onStrmSubscribed", 5},
        {kStrmDataAck, "onStrmDataAck", 3},
        {kP2PStrmDecline, "onStrmDecline", 3},
    };
    // An id the node has not joined, so the packet passes the handshake check and fails at the
    // conference lookup.
    const uint32_t elsewhere = conference + 1000;
    const auto packet = [](const Case& c, uint32_t conferenceId) {
        dw::Writer w;
        w.u32(conferenceId).u32(5);
        // Starts at 2 because the conference and the stream are already written; the rest of the
        // body is zeros up to the length each type needs.
        for (int i = 2; i < c.words; ++i) w.u32(0);
        return w.packet(c.type);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        LogCapture log;
        // A new connection for every case, because sending anything but a greeting first gets it
        // closed.
        TcpPeer early = TcpPeer::connectTo(a.session->client().p2pPort());
        early.sendAll(packet(c, conference));
        ASSERT_TRUE(runUntil(io, [&] { return early.peerClosed(); }));
        const std::string refused =
            std::string("P2PProtocol::") + c.handler + " - node not assigned. Missing HELLO/Welcome ?";
        const auto lines = log.lines();
        // Searches the text of all captured lines, so this check holds whatever level the refusal
        // is logged at.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
            return l.text.find(refused) != std::string::npos;
        })) << refused;

        // This peer has completed its handshake and serves all six cases on one connection, so an
        // unknown conference must not cost it that connection.
        peer.tcp->sendAll(packet(c, elsewhere));
        const std::string line =
            std::string("P2PProtocol::") + c.handler + " - conference " + std::to_string(elsewhere) + " not found";
        EXPECT_TRUE(runUntil(io, [&] { return log.contains(Log::FLT, line); })) << line;
    }
}

TEST_F(SeederTest, AStreamRemembersItsSubscribersForTwoAndAHalfSecondsAfterTheLastLeft) {
    alone("VOIP_70");
    Hand& n0 = hand("far-n0");
    Hand& leech = hand("near-leech");
    auto stream = startStream(909, n0.node.did);
    auto subscribe = dw::Writer().u32(conference).u32(909).u32(0).packet(kP2PStrmSubscribe);
    auto unsubscribe = dw::Writer().u32(conference).u32(909).packet(kP2PStrmUnSubscribe);
    leech.tcp->sendAll(subscribe);
    ASSERT_TRUE(runUntil(io, [&] { return stream->isHadSubscribers() && stream->subscriberCount() == 1; }));
    leech.tcp->sendAll(unsubscribe);
    ASSERT_TRUE(runUntil(io, [&] { return stream->subscriberCount() == 0; }));
    // One millisecond short of the 2500. Running the ready handlers lets a timer that fired too
    // early show itself before the check.
    clock.advance(2499);
    cvn::testing::runReady(io);
    EXPECT_TRUE(stream->isHadSubscribers());
    // A new subscriber in time keeps the flag past the first wait.
    leech.tcp->sendAll(subscribe);
    ASSERT_TRUE(runUntil(io, [&] { return stream->subscriberCount() == 1; }));
    // Takes the clock to 2509 ms after the first leave, past the point where the first wait would
    // have cleared the flag.
    clock.advance(10);
    cvn::testing::runReady(io);
    EXPECT_TRUE(stream->isHadSubscribers());
    leech.tcp->sendAll(unsubscribe);
    ASSERT_TRUE(runUntil(io, [&] { return stream->subscriberCount() == 0; }));
    // The wait starts again from the second leave: still set after 2499 ms, cleared with the one
    // that follows.
    clock.advance(2499);
    cvn::testing::runReady(io);
    EXPECT_TRUE(stream->isHadSubscribers());
    clock.advance(1);
    EXPECT_TRUE(runUntil(io, [&] { return !stream->isHadSubscribers(); }));
}

TEST_F(SeederTest, APeerOfAnotherNetworkTakesTheTestStreamThroughTheSystemProxy) {
    connect(a, "near-a");
    connect(b, "far-b");
    conference = join(a, "VOIP_71");
    ASSERT_EQ(join(b, "VOIP_71"), conference);
    cvn::testing::FakeSystemProxyNode proxy(server, conference);
    // Both nodes need their connection to the proxy before the stream starts, as it is the path
    // the data has to take between them.
    ASSERT_TRUE(runUntil(io, [&] {
        auto viaA = nodeOf(a, proxy.node().did), viaB = nodeOf(b, proxy.node().did);
        return viaA && viaB && viaA->p2pConnection() && viaB->p2pConnection();
    }));
    a.session->startStream(conference, 1, "test");
    RefObj::Ptr<DP::Stream> atA, atB;
    ASSERT_TRUE(runUntil(io, [&] {
        const auto ids = server.streams(conference);
        if (ids.empty()) return false;
        atA = a.session->cnfManager().getStream(conference, ids[0]);
        atB = b.session->cnfManager().getStream(conference, ids[0]);
        // However long a fresh stream waits for a peer.
        clock.advance(100);
        return atA && atB && atB->currentSeeder().connection != 0;
    }));
    EXPECT_EQ(seederOf(atB), proxy.node().did);
    // The source is at 0, the proxy at 1 and b, fed by the proxy, at 2.
    EXPECT_EQ(atB->level(), 2);
    for (uint32_t i = 1; i <= 3; ++i) {
        auto* packet = new DP::Packets::P2PStrmData(5, "frame");
        packet->putU32(8, conference);
        packet->putU32(12, atA->streamId());
        packet->putU32(20, i);
        atA->sendData(packet);
    }
    ASSERT_TRUE(runUntil(io, [&] { return atB->lastIndex() == 3 && b.data->load() == 3; }));
    // All three frames went through the proxy, and the next check rules out a direct connection
    // they could have used instead.
    EXPECT_EQ(proxy.relayed(), 3);
    EXPECT_FALSE(nodeOf(a, b.did)->p2pConnection());
}

TEST_F(SeederTest, TheRegistryKeepsTheNewestUnusedNodesForReuse) {
    auto* session = new DP::SessionImpl("dp://registry/", io);
    DP::PathFinder& registry = session->pathFinder();
    LogCapture log;
    onIo([&] {
        EXPECT_FALSE(registry.getNode(5000, false)) << "unknown and not asked to use";
        EXPECT_EQ(registry.usedCount(), 0u);
        // One more node than the cache of unused ones can hold, so that releasing them all pushes
        // exactly one out.
        const uint32_t count = DP::PathFinder::kUnusedCache + 1;
        for (uint32_t did = 1; did <= count; ++did) registry.getNode(did, true);
        EXPECT_EQ(registry.usedCount(), count);
        // Looking a node up with false adds no use, so each release here undoes the single use
        // taken in the loop above. Node 1 is released first and is therefore the oldest, the one
        // that is dropped.
        for (uint32_t did = 1; did <= count; ++did) registry.getNode(did, false)->releaseUse();
        EXPECT_EQ(registry.usedCount(), 0u);
        EXPECT_EQ(registry.unusedCount(), DP::PathFinder::kUnusedCache);
        EXPECT_FALSE(registry.getNode(1, false)) << "the oldest went";
        std::vector<RefObj::Ptr<DP::Node>> cached;
        registry.addAllInActiveNodes(cached);
        ASSERT_FALSE(cached.empty());
        EXPECT_EQ(cached.front()->did(), count) << "newest first";
        // Looking does not take a node back; using it does.
        EXPECT_TRUE(registry.getNode(2, false));
        EXPECT_EQ(registry.unusedCount(), DP::PathFinder::kUnusedCache);
        auto again = registry.getNode(2, true);
        EXPECT_EQ(again->useCount(), 1);
        EXPECT_EQ(registry.usedCount(), 1u);
        EXPECT_EQ(registry.unusedCount(), DP::PathFinder::kUnusedCache - 1);
        again->releaseUse();
    });
    EXPECT_TRUE(log.contains(Log::DBG, "Move node 2 to used nodes list"));
    session->releaseInternalRef();
    // An io context that has stopped returns from its run calls at once until it is restarted. The
    // 50 ms that follow let the handlers left by the session finish.
    io.restart();
    runUntil(
        io, [] { return false; }, Millis(50));
}

TEST_F(SeederTest, AnAnswerFromANodeWorseThanTheCurrentSeederIsRefused) {
    alone("VOIP_72");
    LogCapture log;
    Hand& n0 = hand("far-n0");
    Hand& peer = hand("near-peer-p3");
    Hand& proxy = hand("proxy", 0x2);
    roundTrip(peer, 2);
    auto stream = startStream(910, n0.node.did);
    joined(stream, n0.node.did, n0.node.did, 0);
    joined(stream, peer.node.did, n0.node.did, 1);
    ASSERT_TRUE(expectPacket(peer, kP2PStrmSubscribe));
    subscribed(peer, stream, 1);
    ASSERT_TRUE(runUntil(io, [&] { return seederOf(stream) == peer.node.did; }));
    // Joins once the peer is already the seeder. The proxy is a valid candidate but ranks below a
    // peer, so the stream stays where it is.
    joined(stream, proxy.node.did, n0.node.did, 1);
    // The proxy answers a subscription nobody sent it, from a level that would change this node's.
    subscribed(proxy, stream, 0);
    auto letGo = expectPacket(proxy, kP2PStrmUnSubscribe);
    ASSERT_TRUE(letGo);
    EXPECT_EQ(dw::u32At(*letGo, 12), 910u);
    EXPECT_EQ(seederOf(stream), peer.node.did);
    EXPECT_EQ(stream->level(), 2);
    EXPECT_TRUE(log.contains(Log::WRN, "Stream::onSubscribed() - current seeder is better, ignore this seeder (" +
                                           std::to_string(proxy.node.did) + ")."));
}

}  // namespace seeder_test
