// The life of one peer-to-peer link over time: asked for again after a loss while the peer's verification balance
// allows, and its round trips reported when they matter to the seeder choice.
#include "MeshFixture.h"

namespace link_test {

using namespace node_fixture;

class LinkTest : public MeshFixture {};

TEST_F(LinkTest, ALostPeerIsAskedAgainAfterFiveSecondsUntilFiveAttemptsFailed) {
    alone("VOIP_90");
    cvn::testing::TcpListener listener(16);
    FakeDataProtocolServer::Node wanted;
    wanted.name = "near-mute";
    wanted.netId = FakeDataProtocolServer::kNetId;
    wanted.localIp = 0x7F000001;
    wanted.p2pPort = listener.port();
    const auto mute = server.announce(conference, wanted);
    auto attempt = [&](Millis bound) {
        std::unique_ptr<TcpPeer> peer;
        runUntil(
            io,
            [&] {
                TcpPeer accepted = listener.accept(Millis(2));
                if (accepted.valid()) peer = std::make_unique<TcpPeer>(std::move(accepted));
                return peer != nullptr;
            },
            bound);
        return peer;
    };
    std::unique_ptr<TcpPeer> current = attempt(kLoadedBound);
    ASSERT_TRUE(current) << "a member of the own network is connected at once";
    // Each attempt ends before a byte arrives: the balance drops by one each time.
    for (int32_t balance = -1; balance >= -5; --balance) {
        SCOPED_TRACE(balance);
        current->close();
        ASSERT_TRUE(runUntil(io, [&] { return nodeOf(a, mute.did)->vbBalance() == balance; }));
        // The server connection's idle ticks run on the same clock: a word from the server keeps it open.
        serverWord(a);
        ASSERT_FALSE(HasFatalFailure());
        clock.advance(4999);
        EXPECT_FALSE(attempt(Millis(50)));
        clock.advance(1);
        current = attempt(balance >= DP::Node::kReconnectBalance ? kLoadedBound : Millis(100));
        EXPECT_EQ(current != nullptr, balance >= DP::Node::kReconnectBalance);
        if (!current) break;
    }
}

// The server's word that a peer left may come before its link's end. The lost link then belongs to a node no
// conference uses, which nothing of the session may hold once the session has gone.
TEST_F(LinkTest, APeerThatLeftBeforeItsLinkClosedGoesWithTheSession) {
    alone("VOIP_93");
    ASSERT_FALSE(HasFatalFailure());
    Hand& gone = hand("near-gone");
    const RefObj::Ptr<DP::Node> node = nodeOf(a, gone.node.did);
    ASSERT_TRUE(node);
    LogCapture log;
    ASSERT_TRUE(server.kick(gone.node.did, conference));
    ASSERT_TRUE(runUntil(io, [&] { return node->useCount() == 0; }));
    gone.tcp->close();
    const std::string closed = "P2PConManager::onConnectionClosed(" + std::to_string(gone.node.did) + ")";
    ASSERT_TRUE(runUntil(io, [&] { return log.contains(Log::DBG, closed); }));

    DP::SessionImpl::releaseSession(a.session, true);
    a.session = nullptr;
    ASSERT_TRUE(runUntil(io, [&] { return log.contains(Log::MA1, "DP::Session::~Session(dp://seeder/near-a)"); }));
    EXPECT_EQ(node->refCount(), 1) << "a reconnect armed for the unused node holds it";
}

TEST_F(LinkTest, AConnectionStillInItsHandshakeWhenTheSessionStopsIsClosed) {
    alone("VOIP_92");
    const auto self = *server.node(selfName);
    FakeDataProtocolServer::Node wanted;
    wanted.name = "near-late";
    wanted.netId = FakeDataProtocolServer::kNetId;
    const auto late = server.announce(conference, wanted);
    ASSERT_TRUE(runUntil(io, [&] { return nodeOf(a, late.did) != nullptr; }));
    TcpPeer peer = TcpPeer::connectTo(a.session->client().p2pPort());
    ASSERT_TRUE(peer.valid());
    // The session accepts the connection, then stops before the peer's hello comes.
    runUntil(
        io, [] { return false; }, Millis(50));
    a.session->stop();
    runUntil(
        io, [] { return false; }, Millis(50));
    peer.sendAll(
        dw::Writer().u32(dw::kVersion).u32(self.did).u32(self.key).u32(late.did).u32(late.key).packet(kP2PHello));
    EXPECT_TRUE(runUntil(io, [&] {
        peer.readSome(Millis(2));
        return peer.peerClosed();
    })) << "the stopped session left the connection open";
}

// The own side of the handshake: an attempt the session opened that the peer takes and never answers.
TEST_F(LinkTest, AnAttemptStillInItsHandshakeWhenTheSessionStopsIsClosedAndHoldsNothingOfIt) {
    alone("VOIP_94");
    cvn::testing::TcpListener listener;
    FakeDataProtocolServer::Node wanted;
    wanted.name = "near-silent";
    wanted.netId = FakeDataProtocolServer::kNetId;
    wanted.localIp = 0x7F000001;
    wanted.p2pPort = listener.port();
    const auto silent = server.announce(conference, wanted);
    std::unique_ptr<TcpPeer> peer;
    std::string hello;
    ASSERT_TRUE(runUntil(
        io,
        [&] {
            if (!peer) {
                TcpPeer accepted = listener.accept(Millis(2));
                if (accepted.valid()) peer = std::make_unique<TcpPeer>(std::move(accepted));
                return false;
            }
            hello += peer->readSome(Millis(2));
            return hello.size() >= 28;
        },
        kLoadedBound));
    ASSERT_EQ(dw::u32At(hello, 4), kP2PHello);
    ASSERT_TRUE(a.session->p2pManager().isPending(silent.did));

    LogCapture log;
    DP::SessionImpl::releaseSession(a.session, true);
    a.session = nullptr;
    EXPECT_TRUE(runUntil(
        io,
        [&] {
            peer->readSome(Millis(2));
            return peer->peerClosed();
        },
        kLoadedBound))
        << "the stopped session left its attempt open";
    ASSERT_TRUE(runUntil(
        io, [&] { return log.contains(Log::MA1, "DP::Session::~Session(dp://seeder/near-a)"); }, kLoadedBound))
        << "the attempt holds the session";
    EXPECT_EQ(clock.pendingWaits(), 0u) << "a time-out of the attempt is still armed";
}

TEST_F(LinkTest, AFirstRoundTripAndEveryNewBestUnderTheLimitAreReportedAndABestAboveItIsProbedAgain) {
    alone("VOIP_91");
    Hand& peer = hand("near-peer");
    // Answer the link's first Ping as if it took 30 ms.
    std::optional<std::string> ping = expectPacket(peer, dw::Ping);
    ASSERT_TRUE(ping);
    peer.tcp->sendAll(dw::Writer().u32(dw::u32At(*ping, 8) - 30).packet(dw::Pong));
    auto reports = [&] {
        std::vector<uint32_t> best;
        for (const auto& p : server.packets())
            if (p.type == dw::N2NInfo && dw::u32At(p.raw, 12) == peer.node.did && dw::u16At(p.raw, 20) == 1)
                best.push_back(dw::u32At(p.raw, 22));
        return best;
    };
    // The handshake's report carries no round trip yet.
    ASSERT_TRUE(runUntil(io, [&] { return reports().size() == 2; }));
    const uint32_t measured = reports().back();
    EXPECT_GE(measured, 30u);
    EXPECT_LT(measured, 60u);
    roundTrip(peer, 25);
    EXPECT_TRUE(expectPacket(peer, dw::Ping)) << "probed again at once";
    EXPECT_EQ(reports().size(), 2u);
    roundTrip(peer, 18);
    ASSERT_TRUE(runUntil(io, [&] { return reports().size() == 3; }));
    EXPECT_EQ(reports().back(), 18u);
    roundTrip(peer, 19);
    EXPECT_EQ(reports().size(), 3u) << "no better than the best";
}

TEST_F(LinkTest, ASeederThatFedBadStatisticsIsPenalisedAndRecoversOnTheQuarterMinute) {
    auto* session = new DP::SessionImpl("dp://stat/", io);
    RefObj::Ptr<DP::Node> node;
    onIo([&] { node = session->pathFinder().getNode(9, true); });
    struct Step {
        const char* name;
        int good;  // weights fed, in this order
        int bad;
        uint32_t advanceMs;
        int32_t balance;
    };
    const Step steps[] = {
        {"a small bad tick only lowers", 0, 300, 0, 700},
        {"turning negative drops a thousand further", 0, 800, 0, -1100},
        {"nothing before the quarter minute", 0, 0, 14999, -1100},
        {"no good ticks: 50 back", 0, 0, 1, -1050},
        {"already negative: no extra drop", 0, 250, 0, -1300},
        {"one good of four ticks: 250 back", 40, 0, 15000, -1300 + 40 + 250},
        {"recovered at the next check: the start value again", 2000, 0, 15000, DP::Node::kStatStart},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        onIo([&] {
            if (step.good) node->onGoodStat(step.good);
            if (step.bad) node->onBadStat(step.bad);
        });
        if (step.advanceMs) {
            clock.advance(step.advanceMs);
            cvn::testing::runReady(io);
        }
        EXPECT_EQ(node->statBalance(), step.balance);
    }
    EXPECT_EQ(node->goodTicks() + node->badTicks(), 0u) << "counted afresh";
    // Good ticks never take it past the cap, and a node let go while penalised starts again at the start value.
    onIo([&] { node->onGoodStat(100000); });
    EXPECT_EQ(node->statBalance(), DP::Node::kStatCap);
    onIo([&] { node->onBadStat(8000); });
    const uint32_t ticks = node->goodTicks() + node->badTicks();
    onIo([&] { node->releaseUse(); });
    EXPECT_EQ(node->statBalance(), DP::Node::kStatStart);
    EXPECT_EQ(node->goodTicks() + node->badTicks(), ticks);
    node = RefObj::Ptr<DP::Node>();
    session->releaseInternalRef();
    io.restart();
    runUntil(
        io, [] { return false; }, Millis(50));
}

}  // namespace link_test
