#include "cvn_common/ASIO/HTTPProxyTransport.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

using cvn::testing::RecordingProtocol;
using cvn::testing::runUntil;
using Events = RecordingProtocol::Events;
using namespace std::chrono_literals;

namespace {

class HTTPProxyTransportTest : public testing::Test {
protected:
    // Connection to the proxy, carrying the transport, carrying the recording protocol.
    boost::shared_ptr<ASIO::ClientConnection> open(uint16_t proxyPort, const std::string& host, unsigned port) {
        auto* transport = new ASIO::HTTPProxyTransport(io, new RecordingProtocol(events));
        transport->targetHost = host;
        transport->targetPort = port;
        boost::shared_ptr<ASIO::ClientConnection> connection(
            new ASIO::ClientConnection(io, transport, "ClientConnection"));
        connection->connect("127.0.0.1", proxyPort, 5);
        return connection;
    }

    boost::asio::io_context io;
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

}  // namespace

TEST_F(HTTPProxyTransportTest, TunnelHandsTheProtocolToTheConnection) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string early;  // server bytes that arrive with the proxy's answer
    };
    const Case cases[] = {
        {"answer in one read", {"HTTP/1.1 200 Connection established\r\n\r\n"}, ""},
        {"answer byte by byte", {"H", "T", "TP/1.1 200 OK\r", "\n", "\r", "\n"}, ""},
        {"server bytes behind the answer", {"HTTP/1.1 200 OK\r\nVia: test\r\n\r\nEARLY"}, "EARLY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = std::make_shared<Events>();
        cvn::testing::TcpListener server;
        cvn::testing::ConnectProxy proxy({"", c.pieces});
        auto connection = open(proxy.port(), "127.0.0.1", server.port());
        ASSERT_TRUE(runUntil(io, [&] { return events->connected == 1; }));
        cvn::testing::TcpPeer upstream = server.accept();
        ASSERT_TRUE(upstream.valid());
        // The protocol now talks to the connection itself: the transport is gone from the stack.
        EXPECT_EQ(connection->hlIOStream(), connection.get());
        upstream.sendAll("LATER");
        ASSERT_TRUE(runUntil(io, [&] { return events->received.size() >= c.early.size() + 5; }));
        EXPECT_EQ(events->received, c.early + "LATER");
        connection->sendRaw("up", 2, 0);
        std::string got;
        runUntil(io, [&] {
            got += upstream.readAvailable(1ms);
            return got.size() >= 2;
        });
        EXPECT_EQ(got, "up");
        std::string expected = "CONNECT 127.0.0.1:" + std::to_string(server.port()) +
                               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
        ASSERT_EQ(proxy.requests().size(), 1u);
        EXPECT_EQ(proxy.requests()[0], expected);
        EXPECT_TRUE(events->errors.empty());
        connection->close();
    }
}

TEST_F(HTTPProxyTransportTest, RefusalsReachTheProtocolAsReadErrors) {
    struct Case {
        const char* name;
        std::string answer;
        std::string message;
    };
    const Case cases[] = {
        {"407", "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
         "HTTP Proxy decline connection to [server.test:443] with status 407, reason: Proxy Authentication Required"},
        {"other 2xx", "HTTP/1.1 204 No Content\r\n\r\n",
         "HTTP Proxy decline connection to [server.test:443] with status 204, reason: No Content"},
        {"oversized header", "HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'x') + "\r\n\r\n",
         "HTTP Proxy response too large[4096]:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = std::make_shared<Events>();
        cvn::testing::ConnectProxy proxy({c.answer, {}});
        auto connection = open(proxy.port(), "server.test", 443);
        ASSERT_TRUE(runUntil(io, [&] { return events->closed == 1; }));
        EXPECT_EQ(events->connected, 0);
        ASSERT_EQ(events->errors.size(), 1u);
        EXPECT_EQ(events->errors[0].opName, "READ");
        EXPECT_EQ(events->errors[0].code, -1);
        EXPECT_EQ(events->errors[0].message.substr(0, c.message.size()), c.message);
        EXPECT_EQ(proxy.requests().at(0), "CONNECT server.test:443 HTTP/1.1\r\nHost: server.test:443\r\n\r\n");
    }
}

TEST_F(HTTPProxyTransportTest, ConnectionClosedBeforeHandOverTellsNobody) {
    auto* transport = new ASIO::HTTPProxyTransport(io, new RecordingProtocol(events));
    transport->targetHost = "server.test";
    transport->targetPort = 443;
    auto lower = boost::make_shared<cvn::testing::MemoryStream>(io, transport);
    lower->connect();
    EXPECT_EQ(lower->sent, "CONNECT server.test:443 HTTP/1.1\r\nHost: server.test:443\r\n\r\n");
    lower->feed("HTTP/1.1 200 OK\r\n\r\n");  // The hand-over is now posted.
    lower->close();
    cvn::testing::runReady(io);
    EXPECT_EQ(events->connected, 0);
    EXPECT_EQ(events->closed, 1);
}
