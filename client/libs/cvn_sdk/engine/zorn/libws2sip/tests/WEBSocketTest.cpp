#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include "PythonWsPeer.h"
#include "WsTesting.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/NCrypt/Base64.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_libws2sip/LibWS2SIP.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

using cvn::testing::FakeWsServer;
using cvn::testing::runUntil;
using wstest::Events;
using wstest::TestSocket;

namespace {

class WEBSocketTest : public testing::Test {
protected:
    TestSocket* connect(uint16_t port, uint32_t maxBuffer = 1048576, const std::string& userAgent = "") {
        auto* socket = new TestSocket(events, true, maxBuffer);
        socket->userAgent = userAgent;
        connection.reset(new ASIO::ClientConnection(io, socket, "WSClient"));
        connection->connect("127.0.0.1", port, 5);
        return socket;
    }
    bool open() {
        return runUntil(io, [&] { return events->handshakes > 0 || !events->errors.empty(); }) &&
               events->handshakes > 0;
    }
    void TearDown() override {
        if (connection) connection->close();
        cvn::testing::runReady(io);
    }

    boost::asio::io_context io;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    boost::shared_ptr<ASIO::ClientConnection> connection;
};

TEST_F(WEBSocketTest, UpgradeRequestBytesWithFreshKeyAndUserAgentLast) {
    struct Case {
        const char* userAgent;
        const char* tail;
    };
    const Case cases[] = {
        {"", "Sec-WebSocket-Version: 13\r\n\r\n"},
        {"Corvana/1.0 (Linux)", "Sec-WebSocket-Version: 13\r\nUser-Agent: Corvana/1.0 (Linux)\r\n\r\n"}};
    std::vector<std::string> keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userAgent);
        FakeWsServer server;
        events = std::make_shared<Events>();
        connect(server.port(), 1048576, c.userAgent);
        ASSERT_TRUE(open());
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string request = server.requests()[0];
        std::smatch key;
        ASSERT_TRUE(std::regex_search(request, key, std::regex("Sec-WebSocket-Key: ([A-Za-z0-9+/=]*)\r\n")));
        const std::string expected =
            "GET /ws2sip.new HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Host: 127.0.0.1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
            "Sec-WebSocket-Key: " +
            key[1].str() + "\r\n" + c.tail;
        EXPECT_EQ(request, expected);
        ASSERT_EQ(key[1].length(), 24u);
        uint8_t raw[24];
        EXPECT_EQ(NCrypt::Base64Dec::decode(key[1].str().data(), 24, raw), 16u);
        keys.push_back(key[1]);
        connection->close();
        connection.reset();
    }
    EXPECT_NE(keys[0], keys[1]);
}

TEST_F(WEBSocketTest, RefusedAnswersReportTheirText) {
    using A = FakeWsServer::Answer;
    struct Case {
        A answer;
        const char* text;
    };
    const Case cases[] = {
        {A::WrongAccept, "WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] mismatch"},
        {A::NoAccept, "WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] not found"},
        {A::Redirect, "WSResponse::verify() - Bad HTTP Response status (redirect) 302 [Moved]"},
        {A::Ok200, "WSResponse::verify() - Bad HTTP Response status 200 [OK]"},
        {A::NotFound, "WSResponse::verify() - Bad HTTP Response status 404 [Not Found]"},
        {A::NoUpgrade, "WSResponse::verify() - Bad HTTP Response, [Upgrade] not found"},
        {A::OddUpgrade, "Bad UPGRADE method [h2c] in WS Response"},
        {A::NoConnection, "WSResponse::verify() - Bad HTTP Response, [Connection] not found"},
        {A::OddConnection, "Bad CONNECTION method [keep-alive, close] in WS Response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeWsServer::Options options;
        options.answer = c.answer;
        FakeWsServer server(options);
        events = std::make_shared<Events>();
        connect(server.port());
        ASSERT_TRUE(runUntil(io, [&] { return !events->errors.empty(); }));
        EXPECT_EQ(events->errors[0], c.text);
        EXPECT_EQ(events->handshakes, 0);
        connection->close();
        connection.reset();
    }
}

TEST_F(WEBSocketTest, AConnectionTokenListWithUpgradeOpens) {
    FakeWsServer::Options options;
    options.answer = FakeWsServer::Answer::ListedConnection;
    FakeWsServer server(options);
    connect(server.port());
    EXPECT_TRUE(open());
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(WEBSocketTest, FramesOfEverySizeCrossBothWays) {
    FakeWsServer::Options options;
    options.echo = true;
    FakeWsServer server(options);
    TestSocket* socket = connect(server.port());
    ASSERT_TRUE(open());
    const uint32_t sizes[] = {0, 1, 125, 126, 65535, 65536, 70001};
    size_t expectedFrames = 0;
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        std::string payload(size, '\0');
        for (uint32_t i = 0; i < size; ++i) payload[i] = char('a' + i % 26);
        socket->sendFrame(true, 1, payload.data(), size);
        // The server echoes unmasked; then sends the same payload masked.
        ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == expectedFrames + 1; }));
        server.sendFrame(2, payload, true, true);
        ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == expectedFrames + 2; }));
        EXPECT_EQ(events->frames[expectedFrames].payload, payload);
        EXPECT_EQ(events->frames[expectedFrames].opcode, 1u);
        EXPECT_EQ(events->frames[expectedFrames + 1].payload, payload);
        EXPECT_EQ(events->frames[expectedFrames + 1].opcode, 2u);
        expectedFrames += 2;
    }
    auto frames = server.frames();
    ASSERT_EQ(frames.size(), std::size(sizes));
    EXPECT_TRUE(server.allClientFramesMasked());
    EXPECT_TRUE(events->errors.empty());
}

TEST(WEBSocketFrameTest, CreateFrameLaysOutHeaderAndMask) {
    struct Case {
        uint32_t length;
        bool mask;
        uint32_t headerSize;
        uint8_t code;
    };
    const Case cases[] = {{0, false, 2, 0},      {0, true, 6, 0},         {125, false, 2, 125},  {126, false, 4, 126},
                          {65535, true, 8, 126}, {65536, false, 10, 127}, {65536, true, 14, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.mask ? " masked" : ""));
        std::string payload(c.length, 'x');
        Utils::Buffer buffer;
        Protocols::WEBSocket::createFrame(buffer, true, 1, c.mask, payload.data(), c.length);
        ASSERT_EQ(buffer.bufferSize(), c.headerSize + c.length);
        const uint8_t* b = buffer.bufferData();
        EXPECT_EQ(b[0], 0x81);
        EXPECT_EQ(b[1], uint8_t((c.mask ? 0x80 : 0) | c.code));
        if (c.code == 127) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 2), 4), std::string(4, '\0'));
        }
        if (!c.mask) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), buffer.bufferSize()),
                      FakeWsServer::encodeFrame(true, 1, payload, false));
        } else {
            std::string unmasked(reinterpret_cast<const char*>(b + c.headerSize), c.length);
            for (uint32_t i = 0; i < c.length; ++i) unmasked[i] = char(unmasked[i] ^ b[c.headerSize - 4 + i % 4]);
            EXPECT_EQ(unmasked, payload);
        }
    }
}

// Keys come from the generator in blocks: across several blocks, each frame still gets a key of its own (a repeat
// among 1000 random four-byte keys is about one chance in ten thousand) and unmasks to its payload.
TEST(WEBSocketFrameTest, EveryMaskedFrameHasAKeyOfItsOwnAcrossKeyBlocks) {
    std::set<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        const std::string payload = "frame " + std::to_string(i);
        Utils::Buffer buffer;
        Protocols::WEBSocket::createFrame(buffer, true, 1, true, payload.data(), uint32_t(payload.size()));
        const uint8_t* b = buffer.bufferData();
        keys.insert(std::string(reinterpret_cast<const char*>(b + 2), 4));
        std::string unmasked(reinterpret_cast<const char*>(b + 6), payload.size());
        for (size_t k = 0; k < unmasked.size(); ++k) unmasked[k] = char(unmasked[k] ^ b[2 + k % 4]);
        ASSERT_EQ(unmasked, payload);
    }
    EXPECT_GE(keys.size(), 999u);
}

TEST_F(WEBSocketTest, HugeLengthAndOversizedFrameAreRefused) {
    struct Case {
        std::string wire;
        uint32_t maxBuffer;
        const char* text;
    };
    const Case cases[] = {
        {FakeWsServer::encodeFrame(true, 1, "abcde", false, (uint64_t(1) << 32) | 5), 1048576,
         "WSProtocol::doReadFrameHeader2 - frame large then 4G not supported"},
        {FakeWsServer::encodeFrame(true, 1, std::string(40000, 'q'), false), 32768,
         "BufferedStream::onDataReceived() - waiting for 40000 bytes, but max allowed buffer is 32768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeWsServer server;
        events = std::make_shared<Events>();
        connect(server.port(), c.maxBuffer);
        ASSERT_TRUE(open());
        server.sendRaw(c.wire);
        ASSERT_TRUE(runUntil(io, [&] { return !events->errors.empty(); }));
        EXPECT_EQ(events->errors[0], c.text);
        EXPECT_TRUE(events->frames.empty());
        ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
        connection.reset();
    }
}

TEST_F(WEBSocketTest, BytesBehindTheAnswerAreFrames) {
    FakeWsServer::Options options;
    options.afterAnswer = FakeWsServer::encodeFrame(true, 1, "first", false) +
                          FakeWsServer::encodeFrame(true, 10, "", false) +
                          FakeWsServer::encodeFrame(true, 1, "third", true);
    FakeWsServer server(options);
    connect(server.port());
    ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == 3; }));
    EXPECT_EQ(events->frames[0].payload, "first");
    EXPECT_EQ(events->frames[1].opcode, 10u);
    EXPECT_EQ(events->frames[2].payload, "third");
}

TEST_F(WEBSocketTest, PingsAreAnsweredOnlyWhileOpen) {
    FakeWsServer::Options options;
    options.answerClose = false;
    FakeWsServer server(options);
    TestSocket* socket = connect(server.port());
    ASSERT_TRUE(open());
    server.sendFrame(9, "payload");
    server.sendFrame(9, "");
    ASSERT_TRUE(runUntil(io, [&] { return server.frameCount() == 2; }));
    // Each pong carries its ping's data back.
    EXPECT_EQ(server.frames()[0].opcode, 10);
    EXPECT_EQ(server.frames()[0].payload, "payload");
    EXPECT_EQ(server.frames()[1].opcode, 10);
    EXPECT_EQ(server.frames()[1].payload, "");

    socket->doCloseWS(nullptr);
    ASSERT_TRUE(runUntil(io, [&] { return server.closeFrameReceived(); }));
    server.sendFrame(9, "");
    server.sendClose(1000);
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0 && server.clientClosed() > 0; }));
    auto frames = server.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].opcode, 8);
    EXPECT_EQ(frames[2].payload, "");
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(WEBSocketTest, BothCloseOrdersEndWithTheStreamClosed) {
    for (bool clientFirst : {true, false}) {
        SCOPED_TRACE(clientFirst ? "client first" : "server first");
        FakeWsServer server;
        events = std::make_shared<Events>();
        TestSocket* socket = connect(server.port());
        ASSERT_TRUE(open());
        if (clientFirst)
            socket->doCloseWS(nullptr);
        else
            server.sendClose(1000);
        ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
        EXPECT_TRUE(events->errors.empty());
        EXPECT_TRUE(runUntil(io, [&] { return server.closeFrameReceived(); }));
        if (!clientFirst) {
            ASSERT_EQ(events->frames.size(), 1u);
            EXPECT_EQ(events->frames[0].opcode, 8u);
        }
        connection.reset();
    }
}

TEST_F(WEBSocketTest, NoReadErrorAfterThePeersClose) {
    FakeWsServer server;
    connect(server.port());
    ASSERT_TRUE(open());
    server.sendClose(1001);
    server.dropTcp();
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
    EXPECT_TRUE(events->errors.empty());
}

TEST_F(WEBSocketTest, ReadErrorBeforeTheCloseIsReported) {
    FakeWsServer server;
    connect(server.port());
    ASSERT_TRUE(open());
    server.dropTcp();
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
    EXPECT_FALSE(events->errors.empty());
}

TEST_F(WEBSocketTest, SendingBeforeTheHandshakeIsDropped) {
    FakeWsServer::Options options;
    options.answer = FakeWsServer::Answer::Silent;
    FakeWsServer server(options);
    TestSocket* socket = connect(server.port());
    ASSERT_TRUE(runUntil(io, [&] { return server.requests().size() == 1; }));
    socket->sendFrame(true, 1, "early", 5);
    EXPECT_EQ(socket->wsState(), Protocols::WEBSocket::WSRequestSent);
    socket->doCloseWS(nullptr);
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
    EXPECT_EQ(server.frameCount(), 0u);
}

TEST_F(WEBSocketTest, TlsConnectionCarriesFrames) {
    static const cvn::testing::TestPki* pki = [] {
        auto* made = new cvn::testing::TestPki();
        made->trustForTesting();
        return made;
    }();
    FakeWsServer::Options options;
    options.tls = pki->issue({"localhost"});
    options.echo = true;
    FakeWsServer server(options);
    auto* socket = new TestSocket(events, true);
    SSLTransport* tls = SSLEngine::instance()->createClientTransport(io, socket, "localhost");
    connection.reset(new ASIO::ClientConnection(io, tls, "WSClient"));
    connection->connect("127.0.0.1", server.port(), 5);
    ASSERT_TRUE(open());
    socket->sendFrame(true, 1, "over tls", 8);
    ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == 1; }));
    EXPECT_EQ(events->frames[0].payload, "over tls");
    EXPECT_TRUE(server.allClientFramesMasked());
}

class WEBSocketServerTest : public WEBSocketTest {};

TEST_F(WEBSocketServerTest, AnswersTheRequestWithAcceptAndOrigin) {
    wstest::OwnServer own(io, events);
    struct Case {
        const char* extra;
        const char* answer;
    };
    const std::string cors =
        "Access-Control-Allow-Credentials: true\r\n"
        "Access-Control-Allow-Headers: content-type\r\n"
        "Access-Control-Allow-Headers: authorization\r\n"
        "Access-Control-Allow-Headers: x-websocket-extensions\r\n"
        "Access-Control-Allow-Headers: x-websocket-version\r\n"
        "Access-Control-Allow-Headers: x-websocket-protocol\r\n"
        "Access-Control-Allow-Origin: https://example.test\r\n";
    const std::string tail =
        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    const std::string head = "HTTP/1.1 101 Switching Protocols\r\n";
    const std::string withoutOrigin = head + tail;
    const std::string withOrigin = head + cors + tail;
    const Case cases[] = {{"", withoutOrigin.c_str()}, {"Origin: https://example.test\r\n", withOrigin.c_str()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        // Written by the client thread only; read here once it has said it is done.
        std::string answer;
        std::atomic<bool> answered{false};
        std::thread client([&] {
            auto peer = cvn::testing::TcpPeer::connectTo(uint16_t(own.port()));
            peer.sendAll(std::string("GET /chat HTTP/1.1\r\nHost: server.example.com\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                     "Sec-WebSocket-Version: 13\r\n") +
                         c.extra + "User-Agent: probe/2\r\nX-Extra: 7\r\n\r\n");
            answer = peer.readUntil("\r\n\r\n");
            peer.sendAll(FakeWsServer::encodeFrame(true, 1, "hi", true));
            answer += "|" + peer.readExactly(4);
            answered = true;
        });
        ASSERT_TRUE(runUntil(io, [&] { return !events->frames.empty(); }));
        runUntil(
            io, [&] { return answered.load(); }, std::chrono::milliseconds(500));
        client.join();
        EXPECT_EQ(answer, std::string(c.answer) + "|" + FakeWsServer::encodeFrame(true, 1, "hi", false));
        EXPECT_EQ(events->userAgent, "probe/2");
        EXPECT_NE(std::find(events->params.begin(), events->params.end(),
                            std::make_pair(std::string("X-Extra"), std::string("7"))),
                  events->params.end());
        events->frames.clear();
    }
}

TEST_F(WEBSocketServerTest, RefusesRequestsThatAreNoUpgrade) {
    wstest::OwnServer own(io, events);
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::string v13 = "Sec-WebSocket-Version: 13\r\n";
    const std::string bad = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    const std::string oldVersion =
        "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        std::string name, request, answer;
    };
    const Case cases[] = {
        {"no key", "GET /chat HTTP/1.1\r\nHost: h\r\n" + upgrade + v13 + "\r\n", bad},
        {"version 8", "GET /chat HTTP/1.1\r\nHost: h\r\n" + upgrade + key + "Sec-WebSocket-Version: 8\r\n\r\n",
         oldVersion},
        {"POST", "POST /chat HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n" + upgrade + key + v13 + "\r\n", bad},
        {"no Upgrade", "GET /chat HTTP/1.1\r\nHost: h\r\nConnection: Upgrade\r\n" + key + v13 + "\r\n", bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer;
        bool closed = false;
        std::atomic<bool> done{false};
        std::thread client([&] {
            auto peer = cvn::testing::TcpPeer::connectTo(uint16_t(own.port()));
            peer.sendAll(c.request);
            answer = peer.readUntil("\r\n\r\n");
            // The server closes after its answer.
            closed = peer.waitForClose();
            done = true;
        });
        EXPECT_TRUE(runUntil(io, [&] { return done.load(); }));
        client.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(events->handshakes, 0);
}

TEST_F(WEBSocketServerTest, OwnClientAndServerExchangeAndClose) {
    auto serverEvents = std::make_shared<Events>();
    wstest::OwnServer own(io, serverEvents);
    TestSocket* socket = connect(uint16_t(own.port()));
    ASSERT_TRUE(open());
    socket->sendFrame(true, 1, "ping me", 7);
    ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == 1; }));
    EXPECT_EQ(serverEvents->frames[0].payload, "ping me");
    EXPECT_EQ(events->frames[0].payload, "ping me");
    socket->doCloseWS(nullptr);
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0 && serverEvents->closed > 0; }));
    EXPECT_TRUE(events->errors.empty());
    EXPECT_TRUE(serverEvents->errors.empty());
}

TEST_F(WEBSocketTest, UpgradeLogLinesHideTheSessionKey) {
    cvn::testing::LogCapture log;
    FakeWsServer server;
    TestSocket* socket = new TestSocket(events, true);
    socket->path = "/ws2sip.17?key=424242";
    connection.reset(new ASIO::ClientConnection(io, socket, "WSClient"));
    connection->connect("127.0.0.1", server.port(), 5);
    ASSERT_TRUE(open());
    EXPECT_EQ(server.requests()[0].rfind("GET /ws2sip.17?key=424242 HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(log.contains(Log::DBG, "send WS HTTP request:\nGET /ws2sip.17?key=*** HTTP/1.1"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("424242"), std::string::npos) << line.text;
}

TEST(LibWS2SIPTest, DeclaresTheCommonLibraryThenItself) {
    Utils::AppVersion version("Corvana", 1, 0, 0);
    LibWS2SIP_DeclareModule(&version);
    ASSERT_EQ(version.modules().size(), 2u);
    EXPECT_EQ(version.modules()[0].name, "Lib common");
    EXPECT_EQ(version.modules()[1].name, "Lib ws2sip");
    EXPECT_TRUE(version.modules()[1].version == Utils::Version(2, 11, 0));
}

TEST(WEBSocketLogTest, QueryValuesAreMasked) {
    EXPECT_EQ(Protocols::maskQueryValues("GET /ws2sip.17?key=12345&x=y HTTP/1.1\r\nHost: h\r\n"),
              "GET /ws2sip.17?key=***&x=*** HTTP/1.1\r\nHost: h\r\n");
    EXPECT_EQ(Protocols::maskQueryValues("Location: wss://a/b?k=v\r\n"), "Location: wss://a/b?k=***\r\n");
}

}  // namespace

namespace {

class PythonPeerTest : public WEBSocketTest {
protected:
    void SetUp() override {
        if (!wstest::pythonWebsocketsInstalled()) GTEST_SKIP() << "python3-websockets is not installed";
    }
    void TearDown() override {
        WEBSocketTest::TearDown();
        for (const auto& path : files) std::remove(path.c_str());
    }
    std::string file(const char* name) {
        files.push_back(cvn::testing::tempPath(name));
        return files.back();
    }
    std::vector<std::string> files;
};

// Both roles for ten seconds with a standard peer that pings with data twice a second and gives up after a second
// without its pong; the data flows both ways all along and nobody closes. The peer's 101 answer lists
// "Connection: keep-alive, Upgrade".
TEST_F(PythonPeerTest, KeepAliveWithDataHoldsTheConnectionInBothRoles) {
    const std::string script = file("cvn-ws-peer.py");
    const std::string serverOut = file("cvn-ws-server"), clientOut = file("cvn-ws-client");
    cvn::testing::ChildProcess server, client;
    ASSERT_TRUE(wstest::startPythonPeer(server, script, serverOut, {"server"}));
    const uint16_t port = wstest::pythonServerPort(serverOut);
    ASSERT_NE(port, 0) << cvn::testing::readFile(serverOut);

    auto serverEvents = std::make_shared<Events>();
    wstest::OwnServer own(io, serverEvents);
    ASSERT_TRUE(wstest::startPythonPeer(client, script, clientOut, {"client", std::to_string(own.port())}));

    TestSocket* socket = connect(port);
    ASSERT_TRUE(open()) << (events->errors.empty() ? "" : events->errors[0]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t sent = 0;
    while (std::chrono::steady_clock::now() < end && events->closed == 0) {
        const std::string text = "data " + std::to_string(sent++);
        socket->sendFrame(true, 1, text.data(), uint32_t(text.size()));
        runUntil(
            io, [&] { return false; }, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(events->closed, 0);
    EXPECT_TRUE(events->errors.empty()) << events->errors[0];
    size_t echoed = 0;
    for (const auto& f : events->frames) echoed += f.opcode == 1;
    EXPECT_GE(echoed + 2, sent);

    // The peer's client ends by itself after its ten seconds, with status 0 only when its pings were answered.
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_EQ(client.wait(std::chrono::seconds(10)), 0) << cvn::testing::readFile(clientOut);
        done = true;
    });
    runUntil(
        io, [&] { return done.load(); }, std::chrono::seconds(12));
    waiter.join();
    EXPECT_NE(cvn::testing::readFile(clientOut).find("ok "), std::string::npos) << cvn::testing::readFile(clientOut);
    EXPECT_TRUE(serverEvents->errors.empty());
}

}  // namespace
