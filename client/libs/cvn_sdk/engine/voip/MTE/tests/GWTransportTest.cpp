#include "cvn_mte/GWTransport.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>

using cvn::testing::FakeGatewayTunnel;
using cvn::testing::RecordingProtocol;
using cvn::testing::runReady;
using cvn::testing::runUntil;

namespace {

class GWTransportTest : public testing::Test {
protected:
    // The tunnel over a plain connection to the fake gateway, with a recording owner.
    void open(FakeGatewayTunnel& gateway, uint32_t mode, const std::string& prefix = "/gw/",
              const std::string& target = "127.0.0.1:9") {
        events = std::make_shared<RecordingProtocol::Events>();
        owner = new RecordingProtocol(events);
        hostValue = "127.0.0.1:" + std::to_string(gateway.port());
        tunnel = new vz::GWTransport(io, owner, target, prefix, hostValue, mode);
        connection.reset(new ASIO::ClientConnection(io, tunnel, "GWTest"));
        connection->connect("127.0.0.1", gateway.port(), 5);
    }
    bool settled() {
        return runUntil(io, [&] { return events->connected > 0 || events->closed > 0; }) && events->connected > 0;
    }
    static bool hasFrame(FakeGatewayTunnel& gateway, uint8_t opcode) {
        auto frames = gateway.ws().frames();
        return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return f.opcode == opcode; });
    }
    void TearDown() override {
        if (connection) connection->close();
        runReady(io);
        connection.reset();
        runReady(io);
    }

    boost::asio::io_context io;
    std::shared_ptr<RecordingProtocol::Events> events;
    RecordingProtocol* owner = nullptr;
    vz::GWTransport* tunnel = nullptr;
    std::string hostValue;
    boost::shared_ptr<ASIO::ClientConnection> connection;
};

TEST_F(GWTransportTest, EachModeUpgradesItsPathAndOpensAfterItsCommands) {
    struct Case {
        uint32_t mode;
        const char* prefix;
        const char* path;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {1, "/gw/", "/gw/tcp.gw", {"CONNECT 127.0.0.1:9", "FORWARD_MY_IP"}},
        {2, "/gw/", "/gw/tcp.gw", {"CONNECT 127.0.0.1:9"}},
        {2, "/gw", "/gwtcp.gw", {"CONNECT 127.0.0.1:9"}},
        {3, "/a/b/", "/a/b/bwm.gw", {}},
        {3, "/", "/bwm.gw", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FakeGatewayTunnel gateway;
        open(gateway, c.mode, c.prefix);
        ASSERT_TRUE(settled());
        EXPECT_EQ(events->connected, 1);
        EXPECT_EQ(owner->stream(), static_cast<ASIO::IOStream*>(tunnel));
        ASSERT_EQ(gateway.paths().size(), 1u);
        EXPECT_EQ(gateway.paths()[0], c.path);
        EXPECT_NE(gateway.ws().requests()[0].find("\r\nHost: " + hostValue + "\r\n"), std::string::npos);
        // FORWARD_MY_IP goes out before the owner hears of the stream, so it is recorded by now or never.
        ASSERT_TRUE(runUntil(io, [&] { return gateway.commands().size() >= c.commands.size(); }));
        runUntil(
            io, [] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(gateway.commands(), c.commands);
        EXPECT_TRUE(gateway.ws().allClientFramesMasked());
        TearDown();
    }
}

TEST_F(GWTransportTest, RelaysTheOwnersBytesBothWaysAndClosesWithTheGateway) {
    cvn::testing::EchoServer target;
    FakeGatewayTunnel gateway;
    open(gateway, 2, "/gw/", "127.0.0.1:" + std::to_string(target.port()));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(gateway.targetConnected());
    owner->stream()->sendRaw("hello ", 6, 0);
    owner->stream()->sendRaw("tunnel", 6, 0);
    ASSERT_TRUE(runUntil(io, [&] { return events->received == "hello tunnel"; })) << events->received;
    EXPECT_EQ(gateway.relayedToTarget(), "hello tunnel");
    // One binary frame per buffer of the owner.
    std::vector<std::string> binary;
    for (const auto& frame : gateway.ws().frames())
        if (frame.opcode == 2) binary.push_back(frame.payload);
    EXPECT_EQ(binary, (std::vector<std::string>{"hello ", "tunnel"}));

    owner->stream()->close();
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
    EXPECT_TRUE(gateway.ws().closeFrameReceived());
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(GWTransportTest, OnlyTheExactConnectedTextOpensTheTunnel) {
    const char* answers[] = {"CONNECTED\r\n", "CONNECTED\n", "connected", "CONNECTE", "REFUSED"};
    for (const char* answer : answers) {
        SCOPED_TRACE(testing::PrintToString(answer));
        FakeGatewayTunnel::Options options;
        options.connectAnswer = answer;
        FakeGatewayTunnel gateway(options);
        open(gateway, 1);
        EXPECT_FALSE(settled());
        EXPECT_EQ(events->connected, 0);
        EXPECT_EQ(events->closed, 1);
        ASSERT_EQ(events->errors.size(), 1u);
        EXPECT_NE(
            events->errors[0].message.find(std::string("]. Receive bad command [") + answer + "] from WSGW server"),
            std::string::npos)
            << events->errors[0].message;
        EXPECT_EQ(gateway.forwardMyIpCount(), 0);
        TearDown();
    }
}

TEST_F(GWTransportTest, ForwardMyIpFollowsEveryConnectedInModeOneOnly) {
    struct Case {
        uint32_t mode;
        int forwards;
    };
    for (const Case c : {Case{1, 2}, Case{2, 0}}) {
        SCOPED_TRACE(c.mode);
        FakeGatewayTunnel gateway;
        open(gateway, c.mode);
        ASSERT_TRUE(settled());
        gateway.ws().sendText("CONNECTED");
        gateway.ws().sendFrame(2, "after");
        ASSERT_TRUE(runUntil(io, [&] { return events->received == "after"; }));
        runUntil(
            io, [] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(gateway.forwardMyIpCount(), c.forwards);
        EXPECT_EQ(events->connected, 1);
        EXPECT_EQ(events->closed, 0);
        TearDown();
    }
}

TEST_F(GWTransportTest, BinaryFramesBeforeConnectedAreKeptForTheOwner) {
    FakeGatewayTunnel::Options options;
    options.connectAnswer.clear();
    FakeGatewayTunnel gateway(options);
    open(gateway, 2);
    ASSERT_TRUE(runUntil(io, [&] { return !gateway.commands().empty(); }));
    gateway.ws().sendFrame(2, "early ");
    gateway.ws().sendFrame(2, "bytes");
    runUntil(
        io, [] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(events->connected, 0);
    EXPECT_TRUE(events->received.empty());
    gateway.ws().sendText("CONNECTED");
    ASSERT_TRUE(runUntil(io, [&] { return events->received == "early bytes"; })) << events->received;
    EXPECT_EQ(events->connected, 1);
    EXPECT_EQ(events->closed, 0);
}

TEST_F(GWTransportTest, PingsTheGatewayWhileWaitingForConnectedAndKeepsIdleFromTheOwner) {
    cvn::testing::ManualTimerQueue clock(io);
    FakeGatewayTunnel::Options options;
    options.connectAnswer.clear();
    FakeGatewayTunnel gateway(options);
    open(gateway, 2);
    ASSERT_TRUE(runUntil(io, [&] { return !gateway.commands().empty(); }));
    clock.advance(2500);
    runUntil(
        io, [] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(hasFrame(gateway, 9));
    clock.advance(2500);
    ASSERT_TRUE(runUntil(io, [&] { return hasFrame(gateway, 9); }));
    // The pong answers it, so the read count starts again: four more steps pass without a time-out.
    for (int step = 0; step < 4; ++step) {
        clock.advance(2500);
        runUntil(
            io, [] { return false; }, std::chrono::milliseconds(30));
    }
    EXPECT_EQ(events->closed, 0);
    EXPECT_TRUE(events->idleReports.empty());
    gateway.ws().sendText("CONNECTED");
    ASSERT_TRUE(settled());
    clock.advance(2500);
    ASSERT_TRUE(runUntil(io, [&] { return !events->idleReports.empty(); }));
    connection->close();
    runReady(io);
    connection.reset();
    runReady(io);
}

}  // namespace
