#include "DPTesting.h"
#include "MTETestFixture.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_mte/DPTransportStat.h"
#include "cvn_mte/RTPStats.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"

#include <boost/shared_ptr.hpp>

namespace {

using vz::DPConnection;
using vz::DPTransportStat;

TEST(DPTransportStatBalance, MovesTogetherWithinTheirBounds) {
    // '+' incDirectBalance, '-' decDirectBalance, 'R' reset.
    const struct {
        const char* steps;
        int b1, b2;
    } rows[] = {
        {"", 1, 1},          {"+", 2, 3},        {"+++", 4, 5}, {"++++", 5, 5}, {"-", 0, 0},     {"--", -1, -1},
        {"-------", -5, -5}, {"-------R", 0, 0}, {"+R", 2, 3},  {"--+", 0, 1},  {"---+R", 0, 0}, {"-R-", -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.steps);
        RefObj::Ptr<DPTransportStat> stat(new DPTransportStat());
        for (const char* step = row.steps; *step; ++step) {
            if (*step == '+') stat->incDirectBalance();
            if (*step == '-') stat->decDirectBalance();
            if (*step == 'R') stat->reset();
        }
        EXPECT_EQ(stat->directBalance1(), row.b1);
        EXPECT_EQ(stat->directBalance2(), row.b2);
        EXPECT_EQ(stat->isDirectoAllowed(1), row.b1 >= 0);
        EXPECT_EQ(stat->isDirectoAllowed(2), row.b2 >= 0);
    }
}

TEST(DPTransportStatBalance, UnknownTypeAllowsAndIsLogged) {
    cvn::testing::LogCapture log;
    RefObj::Ptr<DPTransportStat> stat(new DPTransportStat());
    for (int i = 0; i < 3; ++i) stat->decDirectBalance();
    EXPECT_TRUE(stat->isDirectoAllowed(4));
    EXPECT_TRUE(log.contains(Log::PNC, ":isDirectoAllowed(4) - unknown connection type"));
}

// A server that echoes until it reads "quit", then closes the connection.
class QuitServer : public cvn::testing::LoopbackServer {
public:
    QuitServer()
        : LoopbackServer([](cvn::testing::TcpPeer& peer) {
              for (int i = 0; i < 400; ++i) {
                  std::string bytes = peer.readAvailable(cvn::testing::Millis(20));
                  if (bytes.find("quit") != std::string::npos) return;
                  if (!bytes.empty()) peer.sendAll(bytes);
                  if (bytes.empty() && peer.peerClosed()) return;
              }
          }) {}
};

class DPConnectionTest : public mtetest::MTEFixture {
protected:
    boost::shared_ptr<DPConnection> open(bool gateway, std::shared_ptr<dptest::Heard>& heard) {
        heard = std::make_shared<dptest::Heard>();
        boost::shared_ptr<DPConnection> connection(
            new DPConnection(stat->tcpStats(), gateway, io, new dptest::RecordingProtocol(heard)));
        connection->connect("127.0.0.1", server.port(), 5);
        EXPECT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
        return connection;
    }

    QuitServer server;
    RefObj::Ptr<DPTransportStat> stat{new DPTransportStat()};
};

TEST_F(DPConnectionTest, FirstMinuteMovesTheBalance) {
    enum Ending { Survives, ServerCloses, ProtocolError, ClosedByUs };
    const struct {
        const char* name;
        bool gateway;
        uint32_t type;
        Ending ending;
        int b1, b2;
    } rows[] = {
        {"direct survives", false, 1, Survives, 2, 3},
        {"direct node connection survives", false, 2, Survives, 2, 3},
        {"gateway survives", true, 1, Survives, 1, 1},
        {"direct lost", false, 1, ServerCloses, 0, 0},
        {"direct protocol error", false, 2, ProtocolError, 0, 0},
        {"gateway lost", true, 2, ServerCloses, 2, 3},
        {"direct closed by us", false, 1, ClosedByUs, 1, 1},
        {"gateway closed by us", true, 1, ClosedByUs, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        stat = RefObj::Ptr<DPTransportStat>(new DPTransportStat());
        std::shared_ptr<dptest::Heard> heard;
        auto connection = open(row.gateway, heard);
        connection->startMonitoring(stat.get(), row.type);
        EXPECT_EQ(stat->monitored(row.type), connection.get());
        clock.advance(DPConnection::kApproveMs - 1);
        drain();
        EXPECT_EQ(stat->directBalance1(), 1);
        switch (row.ending) {
            case Survives:
                clock.advance(1);
                break;
            case ServerCloses:
                connection->sendRaw("quit", 4, 0);
                break;
            case ProtocolError:
                heard->stream->onErrorInProtocol(1, ASIO::Error("bad packet", -1));
                break;
            case ClosedByUs:
                connection->close();
                break;
        }
        ASSERT_TRUE(runUntil([&] { return stat->monitored(row.type) == nullptr; }));
        // Whatever ended the watch, the approval that comes later counts nothing more.
        clock.advance(DPConnection::kApproveMs);
        drain();
        EXPECT_EQ(stat->directBalance1(), row.b1);
        EXPECT_EQ(stat->directBalance2(), row.b2);
        connection->close();
        drain();
    }
}

TEST_F(DPConnectionTest, OnlyTheNewestConnectionOfATypeCounts) {
    std::shared_ptr<dptest::Heard> firstHeard, secondHeard;
    auto first = open(false, firstHeard);
    auto second = open(false, secondHeard);
    first->startMonitoring(stat.get(), 1);
    second->startMonitoring(stat.get(), 1);
    EXPECT_EQ(stat->monitored(1), second.get());
    first->sendRaw("quit", 4, 0);
    ASSERT_TRUE(runUntil([&] { return firstHeard->events.size() >= 2; }));
    EXPECT_EQ(stat->directBalance1(), 1);
    second->sendRaw("quit", 4, 0);
    ASSERT_TRUE(runUntil([&] { return stat->directBalance1() == 0; }));
    EXPECT_EQ(stat->directBalance2(), 0);
}

TEST_F(DPConnectionTest, ResetForgetsMonitoredConnectionsAndUnknownTypesAreNotMonitored) {
    cvn::testing::LogCapture log;
    std::shared_ptr<dptest::Heard> heard, otherHeard;
    auto connection = open(false, heard);
    connection->startMonitoring(stat.get(), 2);
    stat->reset();
    connection->sendRaw("quit", 4, 0);
    ASSERT_TRUE(runUntil([&] { return heard->events.size() >= 2; }));
    EXPECT_EQ(stat->directBalance2(), 1);

    auto other = open(false, otherHeard);
    other->startMonitoring(stat.get(), 4);
    EXPECT_TRUE(log.contains(Log::PNC, "can't assign connection"));
    other->sendRaw("quit", 4, 0);
    ASSERT_TRUE(runUntil([&] { return otherHeard->events.size() >= 2; }));
    EXPECT_EQ(stat->directBalance1(), 1);
    EXPECT_EQ(stat->directBalance2(), 1);
}

TEST_F(DPConnectionTest, BytesBothWaysCountIntoTheRecord) {
    std::shared_ptr<dptest::Heard> heard;
    auto connection = open(false, heard);
    connection->sendRaw("hello", 5, 0);
    ASSERT_TRUE(runUntil([&] { return heard->received == "hello"; }));
    EXPECT_EQ(stat->tcpStats()->sent.load(), 5u);
    EXPECT_EQ(stat->tcpStats()->received.load(), 5u);
    connection->close();
}

}  // namespace
