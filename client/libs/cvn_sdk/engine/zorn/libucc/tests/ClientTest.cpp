#include "ChatTesting.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

namespace cw = cvn::testing::chatwire;
using cvn::testing::ChatClientFixture;
using cvn::testing::ConnectProxy;
using cvn::testing::FakeChatServer;
using cvn::testing::LogCapture;
using cvn::testing::runUntil;

namespace {

using Options = FakeChatServer::Options;

Options tlsOptions() {
    Options o;
    o.certificate = cvn::testing::chatPki().issue({"127.0.0.1"});
    return o;
}

std::string entryText(const cw::Packet& p, uint32_t key) {
    auto e = p.find(key);
    return e ? e->value : std::string("<none>");
}

// Builds an answer of command 1 to the given request. Without the Last flag the client has to keep
// the request pending, as more answers may follow.
cw::Packet ok(uint32_t requestId, bool last) {
    return cw::make(1, 0, uint32_t(cw::Response) | (last ? uint32_t(cw::Last) : 0u), requestId);
}

}  // namespace

class ChatClientTest : public ChatClientFixture {};

// The same sign-in runs three times, and apart from the URL scheme and the proxy's CONNECT line
// everything expected is the same. So neither TLS nor a proxy may change the upgrade request, the
// login packet or the order of states.
TEST_F(ChatClientTest, SignsInPlainOverTlsAndThroughProxy) {
    enum Way { Plain, Tls, Proxied };
    for (Way way : {Plain, Tls, Proxied}) {
        SCOPED_TRACE(way);
        listener.clear();
        FakeChatServer server(way == Tls ? tlsOptions() : Options());
        std::unique_ptr<ConnectProxy> proxy;
        if (way == Proxied) {
            proxy = std::make_unique<ConnectProxy>(ConnectProxy::Script{});
            // The default proxy is a static setting that outlives this client, so it has to be in
            // place before start() and is cleared again at the end of the round.
            ASIO::BaseHTTPLoader::setDefaultProxy({"127.0.0.1", proxy->port()});
        }
        const std::string scheme = way == Tls ? "wss" : "ws";
        start(scheme + "://127.0.0.1:" + std::to_string(server.port()) + "/4u");
        ASSERT_TRUE(established()) << (listener.errors.empty() ? std::string("no error")
                                                               : listener.errors.back().details);
        // The first login answer is not the last one: signed in before the session is established.
        EXPECT_EQ(listener.states, (std::vector<UCC::ConnectionState>{UCC::Connecting, UCC::LoggingIn, UCC::LoggedIn,
                                                                      UCC::Established}));
        EXPECT_EQ(client->myUID(), 1001u);
        EXPECT_EQ(listener.serverTime, 0x5F00000000000001ull);
        // A small packet goes out at once, not behind the service's acknowledgement of the one before it.
        auto* connection = dynamic_cast<ASIO::Connection*>(client->impl()->transport().connection());
        ASSERT_NE(connection, nullptr);
        EXPECT_TRUE(connection->noDelay());
        // The session-ready report may come after the established state, so it needs a wait of its
        // own.
        ASSERT_TRUE(runUntil(io, [&] { return !listener.sessionReady.empty(); }));
        EXPECT_EQ(listener.sessionReady[0], std::make_pair(0u, uint64_t(1001)));

        ASSERT_EQ(server.upgrades().size(), 1u);
        const std::string upgrade = server.upgrades()[0];
        // rfind() with position 0 can match at the very start only, which makes this a prefix
        // test: a result of 0 means the text begins with the request line.
        EXPECT_EQ(upgrade.rfind("GET /4u HTTP/1.1\r\n", 0), 0u) << upgrade;
        // Host names the chat server and its port in the proxied round too, not the proxy's.
        EXPECT_NE(upgrade.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
        EXPECT_NE(upgrade.find("\r\nUpgrade: websocket\r\n"), std::string::npos);
        EXPECT_NE(upgrade.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
        if (proxy) {
            ASSERT_EQ(proxy->requests().size(), 1u);
            EXPECT_EQ(proxy->requests()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(server.port()), 0), 0u);
        }

        auto login = serverGot(server, 5);
        ASSERT_TRUE(login);
        // Offsets count from the start of the packet, whose header takes 16 bytes, so 16 is the
        // first field of the login's fixed part.
        EXPECT_EQ(login->u32At(16), 0x0001000Du);
        EXPECT_EQ(login->u32At(20), 1u);  // registered user
        EXPECT_EQ(entryText(*login, 6), "ann");
        EXPECT_EQ(entryText(*login, 7), "secret-pw");
        EXPECT_EQ(entryText(*login, 96), "MAC_0.99.0");
        EXPECT_FALSE(login->find(131));
        // Key 42 carries the user data kinds asked for with requestUserData(); none were requested
        // here, so the entry has to be absent.
        EXPECT_FALSE(login->find(42));
        EXPECT_TRUE(serverGot(server, 6));  // the own status follows the login

        client->disconnect();
        ASSERT_TRUE(disconnected());
        EXPECT_TRUE(serverGot(server, 8));  // bye
        // A disconnect the caller asked for is no error: the bye goes out, the state changes and
        // the user id falls back to 0, but nothing is reported as failed.
        EXPECT_TRUE(listener.errors.empty());
        EXPECT_EQ(client->myUID(), 0u);
        // The client has to go while this round's server and proxy still exist, as both are
        // destroyed at the end of the loop body.
        client = nullptr;
        settle();
        ASIO::BaseHTTPLoader::setDefaultProxy({});
    }
}

// Each case goes one of two ways. With connect unset the client reaches the fake directly and its
// upgrade request is checked; with connect set a proxy stands in between and its CONNECT line
// shows the host and port derived from the URL.
TEST_F(ChatClientTest, DerivesHostValueTargetAndPortFromTheUrl) {
    // Ports without a number in the URL are seen in the proxy's CONNECT line.
    struct Case {
        const char* url;  // %u: the fake's port
        const char* connect;
        const char* requestLine;
        const char* host;
    };
    // Without a port, wss gives 443 and http gives 80; a number in the URL wins, as with 8443.
    // Schemes match in any letter case, and a URL without a path asks for "/". The blank at the
    // end of the CONNECT texts closes the port: "chat.test:80 " does not match a line with
    // chat.test:8080.
    const Case cases[] = {
        {"ws://127.0.0.1:%u/x?y", nullptr, "GET /x?y HTTP/1.1", "127.0.0.1:%u"},
        {"ws://127.0.0.1:%u", nullptr, "GET / HTTP/1.1", "127.0.0.1:%u"},
        {"HTTP://127.0.0.1:%u/4u", nullptr, "GET /4u HTTP/1.1", "127.0.0.1:%u"},
        {"wss://chat.test/4u", "CONNECT chat.test:443 ", nullptr, nullptr},
        {"WsS://chat.test/4u", "CONNECT chat.test:443 ", nullptr, nullptr},
        {"http://chat.test/4u", "CONNECT chat.test:80 ", nullptr, nullptr},
        {"https://chat.test:8443/x?y", "CONNECT chat.test:8443 ", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        listener.clear();
        FakeChatServer server({});
        auto fill = [&](const char* f) {
            char text[128];
            std::snprintf(text, sizeof(text), f, unsigned(server.port()));
            return std::string(text);
        };
        std::unique_ptr<ConnectProxy> proxy;
        if (c.connect) {
            // The proxy refuses: only the CONNECT line matters here.
            proxy = std::make_unique<ConnectProxy>(ConnectProxy::Script{"HTTP/1.1 403 Forbidden\r\n\r\n", {}});
            ASIO::BaseHTTPLoader::setDefaultProxy({"127.0.0.1", proxy->port()});
        }
        start(fill(c.url));
        if (c.connect) {
            // The refused CONNECT ends the attempt, so the wait is for the disconnected state;
            // established would never come in these cases.
            ASSERT_TRUE(disconnected());
            ASSERT_EQ(proxy->requests().size(), 1u);
            EXPECT_EQ(proxy->requests()[0].rfind(c.connect, 0), 0u) << proxy->requests()[0];
            ASIO::BaseHTTPLoader::setDefaultProxy({});
        } else {
            ASSERT_TRUE(established());
            const std::string upgrade = server.upgrades().at(0);
            EXPECT_EQ(upgrade.rfind(std::string(c.requestLine) + "\r\n", 0), 0u) << upgrade;
            EXPECT_NE(upgrade.find("\r\nHost: " + fill(c.host) + "\r\n"), std::string::npos) << upgrade;
        }
        client = nullptr;
        settle();
    }
}

// With plain logins switched off, a ws URL has to fail before anything reaches the network: the
// server counts no connection at all, so the password cannot have left the client. The refusal
// comes as one error of category 1, followed by the disconnected state.
TEST_F(ChatClientTest, RefusesToSignInOverPlainConnections) {
    UCC::Client::setAllowPlainLoginForTesting(false);
    FakeChatServer server({});
    start(plainUrl(server));
    ASSERT_TRUE(disconnected());
    ASSERT_EQ(listener.errors.size(), 1u);
    EXPECT_EQ(listener.errors[0].category, 1u);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(ChatClientTest, HandlesUpgradeAnswers) {
    cw::Packet ping = cw::make(3, 32);
    // The time stands at offset 16, the first field behind the header. The value is one the fake's
    // login answer does not carry, so its report can be told apart.
    cw::setU64(ping, 16, 0x1234567800000009ull);
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool established;
        int errors;
    };
    // The first case cuts the status line and the blank line apart and puts a whole packet behind
    // the blank line in the same piece; those bytes must reach the packet reader and not be lost
    // with the headers. In the last case the answer is 37 + 4100 = 4137 bytes without a blank
    // line, past the 4096 the client takes. That ends the connection without an error report,
    // while a wrong status code gives one.
    const Case cases[] = {
        {"split, packet behind the blank line",
         {"HTTP/1.1 101 Switching", " Protocols\r\nUpgrade: websocket\r\n", "\r\n" + ping.encode()},
         true,
         0},
        {"200 instead of 101", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, false, 1},
        {"4096 bytes without a blank line",
         {"HTTP/1.1 101 Switching Protocols\r\nX: " + std::string(4100, 'a')},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener.clear();
        Options o;
        o.upgradePieces = c.pieces;
        o.sessionReady = false;
        FakeChatServer server(o);
        start(plainUrl(server));
        if (c.established) {
            ASSERT_TRUE(established());
            // The ping behind the blank line came before the login answer: its time was reported first.
            ASSERT_FALSE(listener.serverTimes.empty());
            EXPECT_EQ(listener.serverTimes.front(), 0x1234567800000009ull);
        } else {
            ASSERT_TRUE(disconnected());
            // LoggingIn is missing from the list: after a bad upgrade answer no login is begun.
            EXPECT_EQ(listener.states, (std::vector<UCC::ConnectionState>{UCC::Connecting, UCC::Disconnected}));
        }
        ASSERT_EQ(int(listener.errors.size()), c.errors);
        if (c.errors) {
            EXPECT_EQ(listener.errors[0].category, 1u);
            EXPECT_EQ(listener.errors[0].code, 0x10000u);
            EXPECT_EQ(listener.errors[0].details, "Bad WS response code");
        }
        client = nullptr;
        settle();
    }
}

// Time moves only when the test advances the clock. A ping goes out after each 60000 ms without
// received data, and the fourth such period in a row ends the connection instead of sending
// another ping.
TEST_F(ChatClientTest, PingsWhileIdleAndFailsAfterFourMinutes) {
    FakeChatServer server({});
    start(plainUrl(server));
    ASSERT_TRUE(established());
    // Packets can still come in just after the established state, and one that arrived after the
    // clock had moved would restart the idle count and shift the pings.
    settle();
    auto pings = [&] {
        size_t n = 0;
        for (auto& p : server.received())
            if (p.command == 3) ++n;
        return n;
    };
    // Moves the clock and then waits for the total number of pings the server has received so far,
    // not for the number sent in this step.
    auto tick = [&](uint32_t ms, size_t expectPings) {
        clock.advance(ms);
        EXPECT_TRUE(runUntil(io, [&] { return pings() == expectPings; })) << pings() << " pings";
    };
    tick(59999, 0);
    tick(1, 1);
    auto first = serverGot(server, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->u32At(24), 1u);  // answer requested
    tick(60000, 2);
    // Two idle periods have passed by now. Had this packet not restarted the count, the second of
    // the following steps would be the fourth period and would end the connection instead of
    // bringing ping 4.
    server.send(cw::make(3, 32));  // any received packet restarts the count
    settle();
    tick(60000, 3);
    tick(60000, 4);
    tick(60000, 5);
    EXPECT_TRUE(listener.errors.empty());
    // No tick() here: this is the fourth period since the packet, 4 x 60000 ms, so the connection
    // fails and no sixth ping is to be waited for.
    clock.advance(60000);
    ASSERT_TRUE(disconnected());
    ASSERT_EQ(listener.errors.size(), 1u);
    EXPECT_EQ(listener.errors[0].details, "IO Timeout");
    EXPECT_EQ(listener.errors[0].code, 60u);
    EXPECT_EQ(listener.errors[0].category, 3u);
}

// A service that answers the keep-alive keeps an idle connection up for as long as it stays idle: every ping's
// answer is data that restarts the count, so the limit of four idle periods is never reached.
TEST_F(ChatClientTest, AnsweredPingsKeepAnIdleConnectionUp) {
    Options o;
    o.answerPings = true;
    FakeChatServer server(o);
    start(plainUrl(server));
    ASSERT_TRUE(established());
    settle();
    auto pings = [&] {
        size_t n = 0;
        for (auto& p : server.received())
            if (p.command == 3) ++n;
        return n;
    };
    // The login has already reported times, so the answers are counted from here: after period 3
    // there have to be timesBefore + 3 reports.
    const size_t timesBefore = listener.serverTimes.size();
    // Ten periods are well past the limit of four, so the connection can last this long only if
    // the answers restart the count.
    for (size_t period = 1; period <= 10; ++period) {
        SCOPED_TRACE(period);
        clock.advance(60000);
        ASSERT_TRUE(runUntil(io, [&] { return pings() == period; })) << pings() << " pings";
        // The answer is in before the next period begins.
        ASSERT_TRUE(runUntil(io, [&] { return listener.serverTimes.size() == timesBefore + period; }));
    }
    EXPECT_TRUE(listener.errors.empty());
    EXPECT_EQ(listener.states.back(), UCC::Established);
}

// A timeout sent with the login is in seconds and is spread over four idle periods: 120 gives
// 120000 / 4 = 30000 ms between pings. Zero is logged and ignored, which leaves the usual 60000
// ms.
TEST_F(ChatClientTest, SessionTimeoutFromLoginReplacesTheIdleLimit) {
    struct Case {
        uint32_t timeout;
        uint32_t tickMs;
    };
    for (const Case c : {Case{120, 30000}, Case{0, 60000}}) {
        SCOPED_TRACE(c.timeout);
        listener.clear();
        // Has to exist before the connection starts, since the warning about a zero timeout is
        // written during the login.
        LogCapture log;
        Options o;
        o.sessionTimeout = c.timeout;
        FakeChatServer server(o);
        start(plainUrl(server));
        ASSERT_TRUE(established());
        settle();
        EXPECT_EQ(log.contains(1, "UCC:: Ignore zero connection timeout"), c.timeout == 0);
        clock.advance(c.tickMs - 1);
        settle();
        // A wait of 0 ms only looks at what has arrived: one millisecond before the period ends
        // there must be no ping yet.
        EXPECT_FALSE(server.waitFor(3, 1, std::chrono::milliseconds(0)));
        clock.advance(1);
        EXPECT_TRUE(serverGot(server, 3));
        // The first period is over, and three more make the four that end the connection, 4 x
        // 30000 = 120000 ms in the first case. Settling before each step lets the client deal with
        // one period before the next one passes.
        for (int i = 0; i < 3; ++i) {
            settle();
            clock.advance(c.tickMs);
        }
        ASSERT_TRUE(disconnected());
        ASSERT_EQ(listener.errors.size(), 1u);
        EXPECT_EQ(listener.errors[0].details, "IO Timeout");
        client = nullptr;
        settle();
    }
}

TEST_F(ChatClientTest, LoginAnswers) {
    {
        SCOPED_TRACE("error");
        Options o;
        o.loginOk = false;
        FakeChatServer server(o);
        start(plainUrl(server));
        ASSERT_TRUE(disconnected());
        ASSERT_EQ(listener.errors.size(), 1u);
        EXPECT_EQ(listener.errors[0].category, 2u);
        // The server's own code, 17, is passed on with bit 0x800000 added, which gives 0x800011.
        // Category 2 sets a refused login apart from connection failures, which use 1 and 3 in the
        // other tests.
        EXPECT_EQ(listener.errors[0].code, 17u | 0x800000u);
        EXPECT_EQ(listener.errors[0].details, "bad password");
        EXPECT_EQ(listener.errors[0].title, "Authentication failed.");
        client = nullptr;
        settle();
    }
    {
        SCOPED_TRACE("two steps with storage");
        listener.clear();
        Options o;
        o.loginTwoSteps = true;
        o.storage = true;
        FakeChatServer server(o);
        start(plainUrl(server), "Corvana_1.0");
        ASSERT_TRUE(established());
        // Two login answers must not show LoggedIn twice; the states are the same as for the usual
        // login.
        EXPECT_EQ(listener.states, (std::vector<UCC::ConnectionState>{UCC::Connecting, UCC::LoggingIn, UCC::LoggedIn,
                                                                      UCC::Established}));
        EXPECT_EQ(entryText(*serverGot(server, 5), 96), "Corvana_1.0");
        ASSERT_EQ(listener.storage.size(), 2u);
        EXPECT_EQ(listener.storage[0].baseAddress, "https://storage.test/");
        EXPECT_EQ(listener.storage[0].token, "storage-token");
        EXPECT_EQ(listener.storage[0].ttl, 31536000u);
        EXPECT_EQ(listener.storage[0].authKind, 2u);
        // Both login answers belong to one request, so a single cookie is started, and the same
        // one is finished once.
        EXPECT_EQ(listener.started.size(), 1u);
        EXPECT_EQ(listener.finished, listener.started);
    }
}

TEST_F(ChatClientTest, PacketLengthLimits) {
    struct Case {
        uint32_t length;
        bool accepted;
    };
    // 8388608 is 8 MiB, the longest packet taken, and one byte more is refused. 15 is less than
    // the 16 bytes of the header itself, so no packet can have that length.
    for (const Case c : {Case{8388608, true}, Case{8388609, false}, Case{15, false}}) {
        SCOPED_TRACE(c.length);
        listener.clear();
        FakeChatServer server({});
        start(plainUrl(server));
        ASSERT_TRUE(established());
        cw::Packet data = cw::make(27, 24);
        cw::setU32(data, 20, 5);
        std::string bytes = data.encode();
        if (c.length >= bytes.size()) bytes.resize(c.length, 'x');
        // The length is the first field of the header, lowest byte first: 8388609 is 0x00800001
        // and goes out as 01 00 80 00.
        bytes[0] = char(c.length & 0xFF);
        bytes[1] = char(c.length >> 8 & 0xFF);
        bytes[2] = char(c.length >> 16 & 0xFF);
        bytes[3] = char(c.length >> 24);
        // Refused packets are sent as a bare header, so the client has to judge by the length
        // field alone; if it waited for the rest, this case would never end.
        if (!c.accepted) bytes.resize(16);
        server.sendRaw(bytes);
        if (c.accepted) {
            ASSERT_TRUE(runUntil(
                io, [&] { return !listener.userData.empty(); }, std::chrono::seconds(20)));
            // The header's 16 bytes and the fixed part's 24 are not payload, which leaves 8388608
            // - 40 = 8388568.
            EXPECT_EQ(listener.userData[0].length, c.length - 40);
            EXPECT_EQ(listener.state(), UCC::Established);
        } else {
            ASSERT_TRUE(disconnected());
            ASSERT_EQ(listener.errors.size(), 1u);
            EXPECT_EQ(listener.errors[0].category, 3u);
            EXPECT_NE(listener.errors[0].details.find("LPProtocol::onDataReceived()"), std::string::npos);
        }
        client = nullptr;
        settle();
    }
}

TEST_F(ChatClientTest, RequestsBeforeEstablishedAreAbortedAndNeverSent) {
    FakeChatServer server({});
    client = RefObj::Ptr<UCC::Client>(new UCC::Client(io, &listener, ""));
    const uint32_t cookie = client->setUserData(7, 9, "ab", 2);
    // The abort is reported through the io context and not from within setUserData(), so the
    // caller has the cookie before the report arrives.
    ASSERT_TRUE(runUntil(io, [&] { return !listener.progress.empty(); }));
    EXPECT_EQ(listener.progress[0].cookie, cookie);
    EXPECT_EQ(listener.progress[0].status.status, 4u);
    EXPECT_EQ(listener.progress[0].status.code, 0x10004u);
    EXPECT_EQ(listener.progress[0].status.text, "Command aborted");
    // Started reports are for requests that go out; one aborted before the connection is up gets
    // its final progress alone.
    EXPECT_TRUE(listener.started.empty());
    start(plainUrl(server));
    ASSERT_TRUE(established());
    settle();
    // The login must not revive the aborted request: the server has seen no packet of command 27.
    EXPECT_FALSE(server.waitFor(27, 1, std::chrono::milliseconds(0)));
}

TEST_F(ChatClientTest, PendingRequestsEndWithTheConnection) {
    FakeChatServer server({});
    start(plainUrl(server));
    ASSERT_TRUE(established());
    // The login is a request like the others and takes the first cookie.
    const uint32_t login = listener.started.at(0);
    std::vector<uint32_t> cookies;
    for (uint32_t kind = 1; kind <= 3; ++kind) cookies.push_back(client->setUserData(kind, kind, nullptr, 0));
    ASSERT_TRUE(serverGot(server, 27, 3));
    ASSERT_TRUE(runUntil(io, [&] { return listener.started.size() == 4; }));

    // An answer for no request is dropped; one without the last flag leaves its request pending.
    LogCapture log;
    server.send(ok(999, true));
    // The second request is answered, not the first, so a client that matched answers by order and
    // not by request id would report kind 1.
    auto second = *serverGot(server, 27, 2);
    server.send(ok(second.requestId, false));
    ASSERT_TRUE(runUntil(io, [&] { return !listener.progress.empty(); }));
    EXPECT_EQ(listener.progress[0].status.status, 2u);
    EXPECT_EQ(listener.progress[0].status.value, 2u);  // the kind
    settle();
    EXPECT_TRUE(log.contains(1, "UCC:: Request 999 not found"));
    EXPECT_EQ(listener.finished, std::vector<uint32_t>{login});

    client->disconnect();
    ASSERT_TRUE(disconnected());
    // One report from the partial answer and three aborts. The second request shows up in both,
    // since its answer lacked the last flag and left it pending.
    ASSERT_EQ(listener.progress.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listener.progress[i + 1].cookie, cookies[i]);
        EXPECT_EQ(listener.progress[i + 1].status.code, 0x10004u);
        EXPECT_EQ(listener.progress[i + 1].status.text, "Command aborted");
    }
    // Finished reports follow the order in which the requests were made, and the cookies are
    // consecutive numbers.
    EXPECT_EQ(listener.finished, (std::vector<uint32_t>{login, login + 1, login + 2, login + 3}));
    EXPECT_TRUE(listener.errors.empty());
}

TEST_F(ChatClientTest, ConnectWhileEstablishedDropsRequestsWithoutReports) {
    FakeChatServer server({});
    start(plainUrl(server));
    ASSERT_TRUE(established());
    client->setUserData(1, 1, nullptr, 0);
    ASSERT_TRUE(serverGot(server, 27));
    ASSERT_TRUE(runUntil(io, [&] { return listener.started.size() == 2; }));
    // The states are cleared so that the wait below sees the second connection's Established and
    // not the one left by the first.
    listener.states.clear();
    start(plainUrl(server));
    ASSERT_TRUE(runUntil(io, [&] { return !listener.states.empty() && listener.states.back() == UCC::Established; }));
    // The new attempt starts with Connecting; no Disconnected is reported for the connection it
    // replaces.
    EXPECT_EQ(listener.states.front(), UCC::Connecting);
    EXPECT_TRUE(listener.progress.empty());
    EXPECT_TRUE(listener.errors.empty());
    EXPECT_EQ(listener.finished.size(), 3u);  // two logins and the dropped request
}

TEST_F(ChatClientTest, MalformedPacketsEndTheConnection) {
    cw::Packet mds = cw::make(34, 40);
    mds.body = cw::Body().str(69, "ok").bytes();
    std::string typeNine = mds.encode();
    // Behind the 16-byte header and the 40-byte fixed part the entry begins with a four-byte word,
    // lowest byte first, that holds the key below and the type in its top byte, hence + 3.
    typeNine[16 + 40 + 3] = 9;  // the entry's type byte
    cw::Packet truncated = cw::make(34, 40);
    // The entry takes 4 bytes for the key word, 1 for the length and 2 for "ok". Cut to 6 it
    // promises two characters and brings one.
    truncated.body = cw::Body().str(69, "ok").bytes().substr(0, 6);
    const std::pair<const char*, std::string> cases[] = {
        {"unknown command", cw::make(4, 16).encode()},
        {"entry of type 9", typeNine},
        {"truncated entry", truncated.encode()},
        {"Ok without the response flag", cw::make(1, 0).encode()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        listener.clear();
        FakeChatServer server({});
        start(plainUrl(server));
        ASSERT_TRUE(established());
        server.sendRaw(bytes);
        ASSERT_TRUE(disconnected());
        ASSERT_EQ(listener.errors.size(), 1u);
        EXPECT_EQ(listener.errors[0].category, 3u);
        client = nullptr;
        settle();
    }
}

// A status and data kinds set without a connection are kept and go out with the next login, unlike
// setUserData(), which is aborted. Asking for kind 7 twice must still give one entry.
TEST_F(ChatClientTest, StatusAndUserDataKindsWaitForTheNextLogin) {
    FakeChatServer server({});
    client = RefObj::Ptr<UCC::Client>(new UCC::Client(io, &listener, ""));
    client->setOnlineStatus(UCC::Away, "brb");
    client->requestUserData(7);
    client->requestUserData(7);
    start(plainUrl(server));
    ASSERT_TRUE(established());
    auto login = serverGot(server, 5);
    ASSERT_TRUE(login);
    std::vector<cw::Entry> kinds;
    for (auto& e : login->entries())
        if (e.key == 42) kinds.push_back(e);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0].type, uint32_t(cw::UDInfo));
    EXPECT_EQ(kinds[0].asU32(), 7u);
    auto status = serverGot(server, 6);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->u32At(36), uint32_t(UCC::Away));

    LogCapture log;
    client->requestUserData(8);
    settle();
    // Once established, a further kind is not sent; the call leaves a log line and nothing else is
    // checked.
    EXPECT_TRUE(log.contains(1, "UCC:: ClientImpl::requestUserData() - not implemented for established state"));
}

// Work handed to a client whose io context goes without running it is dropped, and the client goes with it, though
// the work holds the client.
TEST(ChatClientQueueTest, WorkLeftWhenTheIoContextGoesIsDroppedWithTheClient) {
    Utils::SOM::instance().initAll();
    // The client calls destroyUCCListener() when it goes, which makes its end visible from
    // outside.
    struct GoneListener : cvn::testing::RecordingChatListener {
        void destroyUCCListener() override { gone = true; }
        bool gone = false;
    } listener;
    bool ran = false;
    auto io = std::make_unique<boost::asio::io_context>();
    {
        RefObj::Ptr<UCC::ClientImpl> impl(new UCC::ClientImpl(*io, &listener, ""));
        // Every piece of work holds a reference to the client, so after the block ends the queue
        // in the io context is all that keeps it alive.
        for (int i = 0; i < 3; ++i) impl->post([keep = impl, &ran] { ran = true; });
    }
    EXPECT_FALSE(listener.gone);
    // Destroying an io context destroys its queued handlers without calling them. That releases
    // the three references, and the client goes with the last.
    io.reset();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(listener.gone);
}

TEST(ChatClientQueueTest, HeldWorkWaitsInOrderAndGoesOverInBunchesOrAtTheHoldsEnd) {
    Utils::SOM::instance().initAll();
    cvn::testing::RecordingChatListener listener;
    boost::asio::io_context io;
    RefObj::Ptr<UCC::ClientImpl> impl(new UCC::ClientImpl(io, &listener, ""));
    std::vector<int> ran;
    auto post = [&](int n) { impl->post([&ran, n] { ran.push_back(n); }); };
    auto runIo = [&] {
        // poll() leaves the context stopped once it runs out of work, and a stopped context runs
        // nothing more until restart() is called.
        io.restart();
        io.poll();
    };

    impl->beginHold();
    post(1);
    post(2);
    // Another thread's work is not held.
    std::thread other([&] { impl->post([&ran] { ran.push_back(-1); }); });
    other.join();
    runIo();
    // The hold belongs to the thread that began it, so -1 overtakes 1 and 2, which were posted
    // earlier.
    EXPECT_EQ(ran, (std::vector<int>{-1}));
    impl->endHold();
    runIo();
    EXPECT_EQ(ran, (std::vector<int>{-1, 1, 2}));

    // A long hold hands over a bunch at a time; the rest waits for the end.
    ran.clear();
    const int bunch = int(UCC::ClientImpl::kWorkPerHandOver);
    impl->beginHold();
    // Posts three more than one bunch: the full bunch goes over while the hold still lasts, and
    // the last three wait for endHold(). Together they must have run in the order posted.
    for (int n = 0; n < bunch + 3; ++n) post(n);
    runIo();
    EXPECT_EQ(ran.size(), size_t(bunch));
    impl->endHold();
    runIo();
    std::vector<int> all(size_t(bunch + 3));
    for (int n = 0; n < bunch + 3; ++n) all[size_t(n)] = n;
    EXPECT_EQ(ran, all);

    // After the end nothing waits.
    ran.clear();
    post(7);
    runIo();
    EXPECT_EQ(ran, (std::vector<int>{7}));
}

TEST(ChatClientQueueTest, WorkHeldWhenTheClientGoesIsDroppedUnrun) {
    Utils::SOM::instance().initAll();
    cvn::testing::RecordingChatListener listener;
    boost::asio::io_context io;
    bool ran = false;
    {
        RefObj::Ptr<UCC::ClientImpl> impl(new UCC::ClientImpl(io, &listener, ""));
        impl->beginHold();
        impl->post([&ran] { ran = true; });
    }
    // Gives the io context a chance to run anything the client handed over when it went; the work
    // must have been dropped with it.
    io.poll();
    EXPECT_FALSE(ran);
}
