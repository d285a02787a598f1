/*
 * Runs the HTTP loader against local servers and checks both ends: what the server received, byte
 * by byte where the format matters, and what the loader reports. A test builds a server from a
 * handler, makes a loader for its URL, sets the request fields, and drives the shared io_context
 * until the load has finished. The RecordingLoader keeps the states and failures, so a test can
 * tell a single report from a repeated one. The later tests repeat redirects, framings and
 * failures over TLS, directly and through a CONNECT proxy, with certificates from one shared test
 * authority.
 */
#include "HTTPLoaderTesting.h"

#include "cvn_common/Auth/BaseHTTP.h"
#include "cvn_common/Auth/BearerHTTP.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/TestPki.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <memory>
#include <string>

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;

namespace {

// These lines follow Host in the expected requests, in this order. Changing the loader's fixed
// headers means changing this string.
const char* kFixedHeaders = "Pragma: no-cache\r\nCache-Control: no-cache\r\nUser-Agent: Zorn HTTP loader\r\n";

// Sets the URL but starts nothing, so a test can still fill in the method, body, limits or proxy
// before the load. Without a plug-in the loader has no credentials to send.
RefObj::Ptr<RecordingLoader> makeLoader(boost::asio::io_context& io, const std::string& url,
                                        ASIO::HTTPLoader::Plugin* plugin = nullptr) {
    RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io, plugin));
    loader->setURL(url);
    return loader;
}

// A port on which nothing listens.
uint16_t closedPort() { return cvn::testing::refusedLoopbackPort(); }

const cvn::testing::TestPki& trustedPki() {
    // Built on first use and kept until the process ends, so the authority is made and trusted
    // once and all tests share it. Certificates issued by it pass the loader's check as long as
    // their name and dates are right.
    static const cvn::testing::TestPki* pki = [] {
        auto* made = new cvn::testing::TestPki();
        made->trustForTesting();
        return made;
    }();
    return *pki;
}

class HTTPLoaderTest : public ::testing::Test {
protected:
    // Belongs to the fixture and so outlives the loaders and servers, which are locals of the test
    // body. It starts fresh for each test.
    boost::asio::io_context io;
};

TEST_F(HTTPLoaderTest, GetWritesExactlyTheFixedRequest) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("hello"); });
    auto loader = makeLoader(io, server.url("/a/b?c=1"));
    ASSERT_TRUE(runLoad(io, *loader));

    ASSERT_EQ(server.requests().size(), 1u);
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The whole request is compared, so an added, missing or reordered header fails here. The port
    // is part of Host because it is not the default one.
    EXPECT_EQ(server.requests()[0].raw,
              "GET /a/b?c=1 HTTP/1.1\r\nHost: " + host + "\r\n" + kFixedHeaders + "Connection: close\r\n\r\n");
    EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
    EXPECT_EQ(loader->bodyText(), "hello");
    // The list holds each state change in order. A finished load ends with 102, while 101 is the
    // entry the failure tests count.
    EXPECT_EQ(loader->states, (std::vector<unsigned>{1, 2, 3, 4, 102}));
    EXPECT_TRUE(loader->failures.empty());
    EXPECT_EQ(loader->getResponseHeader()->contentTypeText, "text/plain");
}

TEST_F(HTTPLoaderTest, RequestsWithBodiesAnnounceTheirLength) {
    struct Case {
        const char* name;
        Protocols::HTTP::RequestType type;
        std::string body;
        std::string contentType;
        std::string expectedTail;
    };
    // POST and PUT announce a length of 0 even when they have no body, while DELETE without a body
    // leaves the line out. Content-Type is written only when a type is set, so PATCH has just the
    // length.
    const Case cases[] = {
        {"POST with body", Protocols::HTTP::POST, "a=b", "application/x-www-form-urlencoded",
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\nConnection: close\r\n\r\na=b"},
        {"POST without body", Protocols::HTTP::POST, "", "", "Content-Length: 0\r\nConnection: close\r\n\r\n"},
        {"PUT without body", Protocols::HTTP::PUT, "", "text/plain",
         "Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"DELETE without body", Protocols::HTTP::DELETE, "", "", "Connection: close\r\n\r\n"},
        {"PATCH with body, no type", Protocols::HTTP::PATCH, "xyz", "",
         "Content-Length: 3\r\nConnection: close\r\n\r\nxyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("ok"); });
        auto loader = makeLoader(io, server.url("/p"));
        loader->requestType = c.type;
        loader->body = c.body;
        loader->contentType = c.contentType;
        ASSERT_TRUE(runLoad(io, *loader));
        ASSERT_EQ(server.requests().size(), 1u);
        const auto request = server.requests()[0];
        // The table holds the method as an enum value, so its word is taken from the received
        // request, and the comparison covers what comes after it.
        std::string method = request.raw.substr(0, request.raw.find(' '));
        EXPECT_EQ(request.raw, method + " /p HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
                                   kFixedHeaders + c.expectedTail);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
    }
}

TEST_F(HTTPLoaderTest, ReceivesEveryBodyFraming) {
    struct Case {
        const char* name;
        HttpResponse response;
        std::string expected;
    };
    // Builds a chunked response from a list of chunk sizes. The list may cover less than the body:
    // 1 + 7 + 64 + 3 + 100 + 25 is 200 of the 300 distinct bytes, and the loader must still
    // deliver all 300.
    auto chunked = [](bool byteByByte, std::vector<size_t> chunks, std::string body) {
        HttpResponse r;
        r.framing = HttpResponse::Framing::Chunked;
        r.chunks = std::move(chunks);
        r.byteByByte = byteByByte;
        r.body = std::move(body);
        return r;
    };
    HttpResponse noContent;
    // A 204 has no body, so the loader must finish after the header and not wait for data.
    noContent.status = 204;
    HttpResponse closeDelimited = HttpResponse::ok("until the end");
    // No length and no chunks: the end of the connection is the end of the body, and over plain
    // HTTP this counts as success.
    closeDelimited.framing = HttpResponse::Framing::Close;
    HttpResponse lengthByteByByte = HttpResponse::ok("0123456789");
    lengthByteByByte.byteByByte = true;
    HttpResponse chunkExtension;
    // Written by hand to put the less common parts in one response: the coding name in capitals,
    // an extension after the chunk size, and a trailer after the last chunk. None of them may end
    // up in the body.
    chunkExtension.raw =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n4;name=value\r\nabcd\r\n5\r\nefghi\r\n0\r\nX-Trailer: "
        "t\r\n\r\n";
    // Bytes that differ, so that a chunk moved to the wrong place shows.
    std::string distinct;
    // Gives printable characters from '!' to 'z', repeating after 90.
    for (int i = 0; i < 300; ++i) distinct += char('!' + i % 90);
    HttpResponse longerThanAnnounced;
    // Six bytes follow an announced length of 3; the loader must stop at "abc" and still end as
    // done.
    longerThanAnnounced.raw = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef";
    longerThanAnnounced.close = true;
    const Case cases[] = {
        {"204", noContent, ""},
        {"length 0", HttpResponse::ok(""), ""},
        {"length, byte by byte", lengthByteByByte, "0123456789"},
        {"chunks 4 and 5", chunked(false, {4, 5}, "abcdefghi"), "abcdefghi"},
        {"chunks 4 and 5, byte by byte", chunked(true, {4, 5}, "abcdefghi"), "abcdefghi"},
        {"many chunks, byte by byte", chunked(true, {1, 1, 2, 3, 5, 8}, std::string(40, 'z')), std::string(40, 'z')},
        {"chunk extension and trailer", chunkExtension, "abcdefghi"},
        {"many chunks in one read keep their order", chunked(false, {1, 7, 64, 3, 100, 25}, distinct), distinct},
        {"many chunks, byte by byte, keep their order", chunked(true, {1, 7, 64, 3, 100, 25}, distinct), distinct},
        {"large chunk grows the buffer", chunked(false, {5000}, std::string(9000, 'q')), std::string(9000, 'q')},
        {"until the server closes", closeDelimited, "until the end"},
        {"more than announced is cut", longerThanAnnounced, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The response is captured by reference, which works because the server is destroyed at
        // the end of the same loop pass.
        HttpTestServer server([&](const HttpRequest&) { return c.response; });
        auto loader = makeLoader(io, server.url("/"));
        ASSERT_TRUE(runLoad(io, *loader));
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
        EXPECT_EQ(loader->bodyText(), c.expected);
        EXPECT_TRUE(loader->failures.empty());
    }
}

TEST_F(HTTPLoaderTest, EveryFailureIsReportedOnce) {
    struct Case {
        const char* name;
        HttpResponse response;
        // 1 in the rows where the connection ended too early, 2 where an answer arrived but could
        // not be accepted.
        unsigned operation;
        std::string text;
    };
    // Sends the bytes as they stand and then closes, so a malformed answer does not leave the
    // loader waiting for more.
    auto raw = [](std::string bytes) {
        HttpResponse r;
        r.raw = std::move(bytes);
        r.close = true;
        return r;
    };
    HttpResponse cut = HttpResponse::ok("0123456789");
    // Five bytes less than the full response: the header is complete, but only half of the
    // ten-byte body arrives.
    cut.cutAfter = cut.serialize().size() - 5;
    HttpResponse silent = HttpResponse::ok("x");
    // The connection ends before a single byte is sent. This has its own text, different from a
    // loss in the middle of the body.
    silent.cutAfter = 0;
    HttpResponse seeOther = HttpResponse::redirect(303, "/elsewhere");
    // A size that is no number, one that overflows, and one that parses but is too large are told
    // apart. 1099511627776 is 2^40, which fits easily in 64 bits and is refused by the limit
    // alone. The row with 300 digits has no line end after them, so the loader must give up on the
    // chunk header instead of collecting it forever; the 70 KiB header without an end asks the
    // same of the header block.
    const Case cases[] = {
        {"303 is not followed", seeOther, 2, "Bad HTTP response status 303 [See Other]"},
        {"401 without plug-in", HttpResponse::challenge({}), 2, "Bad HTTP response status 401 [Unauthorized]"},
        {"1xx", raw("HTTP/1.1 100 Continue\r\n\r\n"), 2, "Bad HTTP response status 100 [Continue]"},
        {"bad status line", raw("HTTP/1.1 OK\r\n\r\n"), 2, "Bad first line 'HTTP/1.1 OK' in HTTP response"},
        {"transfer coding", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"), 2,
         "Unsuported transfer encoding [gzip]"},
        {"chunk header too long", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(300, '1')),
         2, "Too large chunk header"},
        {"chunk size line without digits",
         raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"), 2,
         "Malformed chunk header"},
        {"chunk size overflows", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n"), 2,
         "Chunk size too large"},
        {"chunk size above the limit", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffff\r\n"), 2,
         "exceeds the limit"},
        {"content length above the limit", raw("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nabc"), 2,
         "Content length 1099511627776 exceeds the limit"},
        {"content length not a number", raw("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc"), 2,
         "Bad content length [-1]"},
        {"two different lengths", raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"), 2,
         "Conflicting content lengths"},
        {"header without end", raw("HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'h')), 2,
         "Response header exceeds"},
        {"cut in the body", cut, 1, "Connection with server lost"},
        {"closed before answering", silent, 1, "Server not respond"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpRequest&) { return c.response; });
        auto loader = makeLoader(io, server.url("/"));
        ASSERT_TRUE(runLoad(io, *loader));
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
        ASSERT_EQ(loader->failures.size(), 1u);
        EXPECT_EQ(loader->failures[0].operation, c.operation);
        EXPECT_NE(loader->failures[0].text.find(c.text), std::string::npos) << loader->failures[0].text;
        // The state listener must hear of the failure once as well, since a second 101 could make
        // an owner handle the same failure twice.
        EXPECT_EQ(std::count(loader->states.begin(), loader->states.end(), 101u), 1);
    }
}

TEST_F(HTTPLoaderTest, BodyLimitHoldsForEveryFraming) {
    struct Case {
        const char* name;
        HttpResponse::Framing framing;
        bool processData;
    };
    // The announced length can be refused before any body arrives, while the other framings reveal
    // their total only as data comes in. The rows with processData repeat this for a loader that
    // consumes data on the way, where the limit must count what has been received in total.
    const Case cases[] = {
        {"announced length", HttpResponse::Framing::Length, false},
        {"chunks", HttpResponse::Framing::Chunked, false},
        {"until close", HttpResponse::Framing::Close, false},
        {"until close, processed", HttpResponse::Framing::Close, true},
        {"chunks, processed", HttpResponse::Framing::Chunked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse big = HttpResponse::ok(std::string(64 * 1024, 'x'));
        big.framing = c.framing;
        big.chunks = {1000, 1000};
        HttpTestServer server([&](const HttpRequest&) { return big; });
        auto loader = makeLoader(io, server.url("/"));
        // The body has 65536 bytes, sixteen times this limit, so the load must be stopped long
        // before its end.
        loader->maxBodySize = 4096;
        loader->processData = c.processData;
        ASSERT_TRUE(runLoad(io, *loader));
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
        ASSERT_EQ(loader->failures.size(), 1u);
        EXPECT_NE(loader->failures[0].text.find("exceeds the limit"), std::string::npos) << loader->failures[0].text;
        // 4096 + 256 + 2048 = 6400 bytes, far below the body's size. The limit has to act before
        // the buffer grows, not after everything was stored.
        EXPECT_LE(loader->getBuffer().capacity(), 4096u + 256u + 2 * 1024u);
    }
}

TEST_F(HTTPLoaderTest, RefusedConnectionFailsOnceWithConnectionOperation) {
    auto loader = makeLoader(io, "http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    ASSERT_TRUE(runLoad(io, *loader));
    // Later completions of the dead connection must not add a report.
    cvn::testing::runUntil(
        io, [] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
    ASSERT_EQ(loader->failures.size(), 1u);
    // No connection was ever made, and this is reported with the same operation as one that is
    // lost later.
    EXPECT_EQ(loader->failures[0].operation, 1u);
}

TEST_F(HTTPLoaderTest, OwnerCloseEndsTheLoadWithoutFailure) {
    HttpResponse late = HttpResponse::ok("late");
    late.delay = std::chrono::milliseconds(300);
    HttpTestServer server([&](const HttpRequest&) { return late; });
    auto loader = makeLoader(io, server.url("/"));
    loader->run();
    // Waits until the server has the request, so that close meets a loader that is waiting for its
    // answer and not one that is still connecting.
    ASSERT_TRUE(cvn::testing::runUntil(io, [&] { return !server.requests().empty(); }));
    loader->close();
    ASSERT_TRUE(cvn::testing::runUntil(io, [&] { return loader->finished(); }));
    // The condition never becomes true, so the handlers run for the full 400 ms. This passes the
    // server's delay of 300 ms, and the late answer must neither change the state nor add a
    // failure.
    cvn::testing::runUntil(
        io, [] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateClosed);
    EXPECT_TRUE(loader->failures.empty());
}

TEST_F(HTTPLoaderTest, SilentServerFailsAfterTheIOTimeout) {
    // Replaces real waiting for the loader's timers, so the timeout can be reached without the
    // test lasting that long. It must exist before the load starts.
    cvn::testing::ManualTimerQueue clock(io);
    HttpResponse late = HttpResponse::ok("too late");
    // This delay is real time, unlike the loader's timeout. It is long enough for the steps below
    // to be over before the server would answer.
    late.delay = std::chrono::milliseconds(3000);
    HttpTestServer server([&](const HttpRequest&) { return late; });
    auto loader = makeLoader(io, server.url("/"));
    loader->ioTimeout = 20;
    loader->run();
    // The request has to be out before time is moved, so that the timeout measured is the wait for
    // the answer.
    ASSERT_TRUE(cvn::testing::runUntil(io, [&] { return !server.requests().empty(); }));
    // Four steps of 5000 ms make 20 seconds, the timeout set above. A failure must not be on
    // record before a step while the load is still running. After each step runReady lets the
    // handlers of the expired timers run; without it the loader would not notice that time has
    // passed.
    for (int tick = 0; tick < 4 && !loader->finished(); ++tick) {
        EXPECT_TRUE(loader->failures.empty());
        clock.advance(5000);
        cvn::testing::runReady(io);
    }
    EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
    ASSERT_EQ(loader->failures.size(), 1u);
    EXPECT_EQ(loader->failures[0].operation, 1u);
    EXPECT_EQ(loader->failures[0].code, 60);
}

TEST_F(HTTPLoaderTest, RedirectOnTheSameServerBecomesGetOnANewConnection) {
    HttpTestServer server([](const HttpRequest& r) {
        return r.target == "/old" ? HttpResponse::redirect(302, "/new?x=1") : HttpResponse::ok("moved here");
    });
    auto loader = makeLoader(io, server.url("/old"));
    loader->requestType = Protocols::HTTP::POST;
    loader->body = "payload";
    loader->contentType = "text/plain";
    ASSERT_TRUE(runLoad(io, *loader));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // A 302 turns the POST into a GET, so the body and its length line must both be gone from the
    // second request.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/new?x=1");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].headerCount("Content-Length"), 0u);
    // The first request asked for Connection: close, so its connection cannot carry the second
    // one.
    EXPECT_NE(requests[0].connection, requests[1].connection);
    EXPECT_EQ(loader->bodyText(), "moved here");
    EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
}

TEST_F(HTTPLoaderTest, RedirectsStopAfterTen) {
    for (int status : {301, 307}) {
        SCOPED_TRACE(status);
        HttpTestServer server([status](const HttpRequest& r) {
            // The path is a counter: "/0" leads to "/1" and so on, and the chain has no end of its
            // own.
            int n = std::stoi(r.target.substr(1));
            return HttpResponse::redirect(status, "/" + std::to_string(n + 1));
        });
        auto loader = makeLoader(io, server.url("/0"));
        ASSERT_TRUE(runLoad(io, *loader));
        // The requests for /0 to /10: one original and ten followed redirects. The eleventh
        // redirect answer is refused. 301 and 307 must share this limit although they treat the
        // method differently.
        EXPECT_EQ(server.requests().size(), 11u);
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
        ASSERT_EQ(loader->failures.size(), 1u);
        EXPECT_EQ(loader->failures[0].operation, 2u);
        EXPECT_NE(loader->failures[0].text.find("Too many redirects"), std::string::npos);
    }
}

TEST_F(HTTPLoaderTest, CredentialsStayWithTheHostTheyWereGivenFor) {
    struct Case {
        const char* name;
        bool otherHost;
        bool bearer;
        bool expectOnSecond;
        // Rows that leave the status out get 302.
        int status = 302;
    };
    const Case cases[] = {
        {"same server keeps Basic", false, false, true},
        {"other host drops Basic", true, false, false},
        {"other host drops Bearer", true, true, false},
        {"307 to the same server keeps Basic", false, false, true, 307},
        {"308 to another host drops Bearer", true, true, false, 308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer target([](const HttpRequest&) { return HttpResponse::ok("final"); });
        // The other host also runs on this machine, reached through the fixed address below. It
        // differs from the origin in both name and port.
        std::string next =
            c.otherHost ? "http://other.example:" + std::to_string(target.port()) + "/landing" : "/landing";
        HttpTestServer origin([&](const HttpRequest& r) {
            return r.target == "/landing" ? HttpResponse::ok("final") : HttpResponse::redirect(c.status, next);
        });
        // Both arms are cast to the base pointer because the conditional operator needs a common
        // type, and the two plug-in classes do not convert to each other.
        ASIO::HTTPLoader::Plugin* plugin =
            c.bearer ? static_cast<ASIO::HTTPLoader::Plugin*>(new Auth::BearerHTTP("tok"))
                     : static_cast<ASIO::HTTPLoader::Plugin*>(new Auth::BaseHTTP("user", "pass"));
        auto loader = makeLoader(io, origin.url("/start"), plugin);
        // Makes the invented host name resolve to the local server without asking DNS.
        loader->setResolvedAddressesForTesting({"127.0.0.1"});
        ASSERT_TRUE(runLoad(io, *loader));
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
        EXPECT_EQ(loader->bodyText(), "final");

        auto first = origin.requests();
        ASSERT_FALSE(first.empty());
        // The first request must carry the credentials, otherwise their absence on the second
        // would prove nothing.
        EXPECT_EQ(first[0].headerCount("Authorization"), 1u);
        // The landing request is the first one at the other server, or the second one at the
        // origin. Using at makes a missing request raise an exception.
        const HttpRequest second = c.otherHost ? target.requests().at(0) : first.at(1);
        EXPECT_EQ(second.target, "/landing");
        EXPECT_EQ(second.headerCount("Authorization"), c.expectOnSecond ? 1u : 0u);
    }
}

TEST_F(HTTPLoaderTest, BodiesAreNeverResentToAnotherOrigin) {
    struct Case {
        int status;
        bool otherOrigin;
        bool followRedirects;
        bool followed;    // the load reaches the target
        bool bodyResent;  // the target gets the POST with its body
    };
    // 307 and 308 would have to repeat the body, so they are refused across origins and followed
    // within one. 301 and 302 become a GET without a body and may go anywhere. With
    // followRedirects off, each redirect answer is itself the failure.
    const Case cases[] = {
        {307, true, true, false, false},   {308, true, true, false, false},   {307, false, true, true, true},
        {308, false, true, true, true},    {302, true, true, true, false},    {301, true, true, true, false},
        {302, false, false, false, false}, {307, false, false, false, false}, {308, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.otherOrigin ? " to another origin" : " on the same origin") +
                     (c.followRedirects ? "" : ", redirects off"));
        HttpTestServer other([](const HttpRequest& r) { return HttpResponse::ok("got " + r.method + " " + r.body); });
        const std::string next = c.otherOrigin ? other.url("/landing") : "/landing";
        HttpTestServer origin([&](const HttpRequest& r) {
            return r.target == "/landing" ? HttpResponse::ok("got " + r.method + " " + r.body)
                                          : HttpResponse::redirect(c.status, next);
        });
        auto loader = makeLoader(io, origin.url("/api/v4/token"));
        loader->followRedirects = c.followRedirects;
        loader->requestType = Protocols::HTTP::POST;
        loader->body = "password=s3cret";
        loader->contentType = "application/x-www-form-urlencoded";
        ASSERT_TRUE(runLoad(io, *loader));
        // On the same origin the first recorded request is the one that was redirected, so it is
        // removed and only what reached the target remains. Both branches then give the same kind
        // of list, empty if the redirect was not followed.
        const auto landed = c.otherOrigin ? other.requests() : [&] {
            auto all = origin.requests();
            all.erase(all.begin());
            return all;
        }();
        if (!c.followed) {
            EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
            ASSERT_EQ(loader->failures.size(), 1u);
            EXPECT_EQ(loader->failures[0].operation, 2u);
            EXPECT_TRUE(landed.empty());
            // The other server is checked in the same-origin rows too, where it must have received
            // nothing.
            EXPECT_TRUE(other.requests().empty());
            continue;
        }
        ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
        ASSERT_EQ(landed.size(), 1u);
        EXPECT_EQ(landed[0].body, c.bodyResent ? "password=s3cret" : "");
        EXPECT_EQ(landed[0].method, c.bodyResent ? "POST" : "GET");
    }
}

TEST_F(HTTPLoaderTest, PlainUrlThroughProxyUsesTheAbsoluteForm) {
    HttpTestServer proxy([](const HttpRequest&) { return HttpResponse::ok("from proxy"); });
    auto loader = makeLoader(io, "http://example.test:81/x?y=2");
    loader->setProxyAddr("127.0.0.1:" + std::to_string(proxy.port()));
    ASSERT_TRUE(runLoad(io, *loader));
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The proxy needs the full URL in the request line to know where to connect, while Host still
    // names the final server and not the proxy. No address is set for example.test, since the
    // loader only has to reach the proxy.
    EXPECT_EQ(proxy.requests()[0].raw, "GET http://example.test:81/x?y=2 HTTP/1.1\r\nHost: example.test:81\r\n" +
                                           std::string(kFixedHeaders) + "Connection: close\r\n\r\n");
    EXPECT_EQ(loader->bodyText(), "from proxy");
}

TEST_F(HTTPLoaderTest, MalformedProxyAddressesRaise) {
    RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io));
    // The four ways to be incomplete: nothing at all, no colon, neither host nor port, and no port
    // after the colon.
    for (const char* text : {"", "hostonly", ":", "host:"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(loader->setProxyAddr(text), Exception);
    }
    loader->setProxyAddr("proxy.example:3128");
    EXPECT_EQ(loader->proxy.host, "proxy.example");
    EXPECT_EQ(loader->proxy.port, 3128u);
    EXPECT_THROW(loader->run(), Exception);  // No URL yet.
}

TEST_F(HTTPLoaderTest, LogsShowNoCredentialTokenOrBody) {
    // Created before the server and the loader, so the whole load, from connecting to the last
    // response, is logged into it.
    cvn::testing::LogCapture capture;
    HttpTestServer server([](const HttpRequest& r) {
        if (r.target.rfind("/first", 0) == 0)
            return HttpResponse::redirect(302, "/second?access_token=SeCrEtToKeN&page=2");
        HttpResponse response = HttpResponse::ok("fine");
        response.headers.emplace_back("Set-Cookie", "session=CoOkIeVaLuE");
        return response;
    });
    auto loader = makeLoader(io, server.url("/first/shared_configs/LiNkToKeN?password=PaSsWoRd2&q=ok"),
                             new Auth::BaseHTTP("alice", "PaSsWoRd3"));
    loader->requestType = Protocols::HTTP::POST;
    loader->body = "BoDySeCrEt";
    loader->setResolvedAddressesForTesting({"127.0.0.1"});
    ASSERT_TRUE(runLoad(io, *loader));
    ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);

    // The places a secret can sit: a query parameter, the plug-in's password, the redirect
    // address, a cookie, the body, the encoded form of the credentials, and a path segment. The
    // mixed case makes a chance match with other log text unlikely.
    const std::string secrets[] = {"PaSsWoRd2",   "PaSsWoRd3",  "SeCrEtToKeN",
                                   "CoOkIeVaLuE", "BoDySeCrEt", "YWijW6M2XMYHv5miAuRz" /* Base64 of alice:PaSsWoRd3 */,
                                   "LiNkToKeN"};
    bool sawRequestDump = false;
    for (const auto& line : capture.lines()) {
        for (const auto& secret : secrets) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
        if (line.text.find("send request") != std::string::npos) sawRequestDump = true;
    }
    // Without a dump of the request in the log, the search above would pass by finding nothing to
    // search. Together with the masked header line below, this shows that requests are logged and
    // their credentials replaced.
    EXPECT_TRUE(sawRequestDump);
    EXPECT_TRUE(capture.contains(Log::IO2, "Authorization: ***"));
}

TEST_F(HTTPLoaderTest, ResetMakesTheLoaderReusable) {
    HttpTestServer server([](const HttpRequest& r) { return HttpResponse::ok("body of " + r.target); });
    auto loader = makeLoader(io, server.url("/one"));
    ASSERT_TRUE(runLoad(io, *loader));
    // A finished loader refuses to run again until it has been reset.
    EXPECT_THROW(loader->run(), Exception);
    loader->resetHTTPLoader();
    loader->setURL(server.url("/two"));
    ASSERT_TRUE(runLoad(io, *loader));
    // Only the second body may be there; text left from the first load would stand in front of it.
    EXPECT_EQ(loader->bodyText(), "body of /two");
}

// Where a redirect leads: the scheme and port of the server, the request the loader made there.
struct RedirectRoute {
    const char* name;
    bool tls;
    // Used together with tls only, where the proxy provides a tunnel and does not see the request
    // itself.
    bool viaProxy;
};
const RedirectRoute kRoutes[] = {
    {"http", false, false}, {"https", true, false}, {"https through the proxy", true, true}};

TEST_F(HTTPLoaderTest, RelativeLocationsResolveAgainstTheCurrentURL) {
    const cvn::testing::TestCertificate certificate = trustedPki().issue({"server.test"});
    struct Case {
        const char* location;
        const char* expectedTarget;
    };
    // The base path is /dir/sub/page, so a plain name replaces "page" and "../a" goes up from
    // /dir/sub to /dir. A bare query keeps the path and replaces the old x=1. Going up more often
    // than there are directories stops at the root, and the fragment is not sent to the server.
    const Case cases[] = {
        {"landing.txt", "/dir/sub/landing.txt"},
        {"../a", "/dir/a"},
        {"?q=1", "/dir/sub/page?q=1"},
        {"./x/../y/./z", "/dir/sub/y/z"},
        {"../../../../top", "/top"},
        {"landing.txt#section", "/dir/sub/landing.txt"},
    };
    for (const auto& route : kRoutes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(route.name) + ": " + c.location);
            const std::string start = "/dir/sub/page?x=1";
            auto handler = [&](const HttpRequest& r) {
                return r.target == start ? HttpResponse::redirect(302, c.location) : HttpResponse::ok("at " + r.target);
            };
            std::unique_ptr<HttpTestServer> server =
                route.tls ? std::make_unique<HttpTestServer>(handler, cvn::testing::tlsHttpChannels(certificate))
                          : std::make_unique<HttpTestServer>(handler);
            // Made on each pass so that its request count starts at zero; routes without a proxy
            // leave it unused.
            cvn::testing::ConnectProxy proxy{cvn::testing::ConnectProxy::Script{}};
            auto loader = makeLoader(
                io,
                std::string(route.tls ? "https" : "http") + "://server.test:" + std::to_string(server->port()) + start,
                new Auth::BaseHTTP("user", "pass"));
            // The URL uses a name because the certificate is issued for server.test; this address
            // leads that name to the local server.
            loader->setResolvedAddressesForTesting({"127.0.0.1"});
            if (route.viaProxy) loader->setProxyAddr("127.0.0.1:" + std::to_string(proxy.port()));
            ASSERT_TRUE(runLoad(io, *loader));
            ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone)
                << (loader->failures.empty() ? "" : loader->failures[0].text);
            const auto requests = server->requests();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1].target, c.expectedTarget);
            // Still the same server: the credentials go along.
            EXPECT_EQ(requests[1].headerCount("Authorization"), 1u);
            EXPECT_EQ(loader->bodyText(), std::string("at ") + c.expectedTarget);
            if (route.viaProxy) {
                // Each request opens its own connection, so the redirect needs a second tunnel
                // through the proxy.
                EXPECT_EQ(proxy.requests().size(), 2u);
            }
        }
    }
}

TEST_F(HTTPLoaderTest, RedirectsKeepTheMethodAndBodyOnlyFor307And308) {
    const cvn::testing::TestCertificate certificate = trustedPki().issue({"server.test"});
    struct Case {
        int status;
        bool keepsRequest;
    };
    const Case cases[] = {{301, false}, {302, false}, {307, true}, {308, true}};
    for (const auto& route : kRoutes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(route.name) + ": " + std::to_string(c.status));
            auto handler = [&](const HttpRequest& r) {
                return r.target == "/form" ? HttpResponse::redirect(c.status, "/moved")
                                           : HttpResponse::ok("got " + r.method + " " + r.body);
            };
            std::unique_ptr<HttpTestServer> server =
                route.tls ? std::make_unique<HttpTestServer>(handler, cvn::testing::tlsHttpChannels(certificate))
                          : std::make_unique<HttpTestServer>(handler);
            cvn::testing::ConnectProxy proxy{cvn::testing::ConnectProxy::Script{}};
            auto loader = makeLoader(io, std::string(route.tls ? "https" : "http") +
                                             "://server.test:" + std::to_string(server->port()) + "/form");
            loader->setResolvedAddressesForTesting({"127.0.0.1"});
            if (route.viaProxy) loader->setProxyAddr("127.0.0.1:" + std::to_string(proxy.port()));
            loader->requestType = Protocols::HTTP::POST;
            loader->body = "payload";
            loader->contentType = "text/plain";
            ASSERT_TRUE(runLoad(io, *loader));
            ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone)
                << (loader->failures.empty() ? "" : loader->failures[0].text);
            const auto requests = server->requests();
            ASSERT_EQ(requests.size(), 2u);
            // A new connection is used even when the same request is repeated on the same server.
            EXPECT_NE(requests[0].connection, requests[1].connection);
            EXPECT_EQ(requests[1].target, "/moved");
            if (c.keepsRequest) {
                EXPECT_EQ(requests[1].method, "POST");
                EXPECT_EQ(requests[1].body, "payload");
                EXPECT_EQ(requests[1].header("Content-Type"), "text/plain");
                // The seven bytes of "payload", announced again for the repeated request.
                EXPECT_EQ(requests[1].header("Content-Length"), "7");
                EXPECT_EQ(loader->bodyText(), "got POST payload");
            } else {
                EXPECT_EQ(requests[1].method, "GET");
                EXPECT_EQ(requests[1].body, "");
                EXPECT_EQ(requests[1].headerCount("Content-Length"), 0u);
                // The handler puts a blank between the method and the body, so it remains at the
                // end when the body is empty.
                EXPECT_EQ(loader->bodyText(), "got GET ");
            }
        }
    }
}

// ---- https

class HTTPSLoaderTest : public HTTPLoaderTest {
protected:
    // Issued from the shared authority, which trusts itself as it is created; the trust is thus in
    // place before a test makes its loader.
    cvn::testing::TestCertificate certificate = trustedPki().issue({"server.test"});
};

TEST_F(HTTPSLoaderTest, GoldenRequestsOverTlsDirectAndThroughConnectProxy) {
    for (bool viaProxy : {false, true}) {
        for (bool post : {false, true}) {
            SCOPED_TRACE(std::string(viaProxy ? "through the proxy, " : "direct, ") + (post ? "POST" : "GET"));
            HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("secure"); },
                                  cvn::testing::tlsHttpChannels(certificate));
            cvn::testing::ConnectProxy proxy{cvn::testing::ConnectProxy::Script{}};
            const std::string host = "server.test:" + std::to_string(server.port());
            auto loader = makeLoader(io, "https://" + host + "/s?q=1");
            loader->setResolvedAddressesForTesting({"127.0.0.1"});
            if (viaProxy) loader->setProxyAddr("127.0.0.1:" + std::to_string(proxy.port()));
            if (post) {
                loader->requestType = Protocols::HTTP::POST;
                loader->body = "k=v";
                loader->contentType = "application/x-www-form-urlencoded";
            }
            ASSERT_TRUE(runLoad(io, *loader));
            ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone)
                << (loader->failures.empty() ? "" : loader->failures[0].text);
            EXPECT_EQ(loader->bodyText(), "secure");
            ASSERT_EQ(server.requests().size(), 1u);
            const std::string tail = post ? "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n"
                                            "Connection: close\r\n\r\nk=v"
                                          : "Connection: close\r\n\r\n";
            // The expected bytes are the same for both routes. Inside the tunnel the request keeps
            // its short form with just the path, unlike a plain URL sent through a proxy, which
            // needs the full address.
            EXPECT_EQ(server.requests()[0].raw, std::string(post ? "POST" : "GET") + " /s?q=1 HTTP/1.1\r\nHost: " +
                                                    host + "\r\n" + kFixedHeaders + tail);
            if (viaProxy) {
                ASSERT_EQ(proxy.requests().size(), 1u);
                // Compares the start of the line only. The tunnel is requested for the server's
                // name and port, so the name is passed to the proxy and not the address set for
                // testing.
                EXPECT_EQ(proxy.requests()[0].rfind("CONNECT " + host + " ", 0), 0u);
            }
        }
    }
}

TEST_F(HTTPSLoaderTest, ChunkedAndRedirectedOverTls) {
    HttpTestServer server(
        [](const HttpRequest& r) {
            if (r.target == "/start") return HttpResponse::redirect(302, "/chunks");
            HttpResponse response = HttpResponse::ok("abcdefghi");
            response.framing = HttpResponse::Framing::Chunked;
            // Sizes 4 and 5 split the nine letters, and the redirect before them shows that a
            // second TLS connection starts with a clean state.
            response.chunks = {4, 5};
            return response;
        },
        cvn::testing::tlsHttpChannels(certificate));
    auto loader =
        makeLoader(io, "https://server.test:" + std::to_string(server.port()) + "/start", new Auth::BearerHTTP("tok"));
    loader->setResolvedAddressesForTesting({"127.0.0.1"});
    ASSERT_TRUE(runLoad(io, *loader));
    ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
    EXPECT_EQ(loader->bodyText(), "abcdefghi");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer tok");
}

TEST_F(HTTPSLoaderTest, RedirectFromHttpsToHttpIsRefused) {
    // The refusal covers 301 and 302 as well, although these would drop the body: the step down
    // from https is what counts, not what would be sent.
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        HttpTestServer plain([](const HttpRequest&) { return HttpResponse::ok("plain"); });
        HttpTestServer secure(
            [&](const HttpRequest&) {
                // The host name stays the same, so the scheme and the port are the only things
                // that change.
                return HttpResponse::redirect(status, "http://server.test:" + std::to_string(plain.port()) + "/p");
            },
            cvn::testing::tlsHttpChannels(certificate));
        auto loader = makeLoader(io, "https://server.test:" + std::to_string(secure.port()) + "/api/v4/token",
                                 new Auth::BaseHTTP("user", "pass"));
        loader->setResolvedAddressesForTesting({"127.0.0.1"});
        loader->requestType = Protocols::HTTP::POST;
        loader->body = "password=s3cret&client_secret=c5";
        loader->contentType = "application/x-www-form-urlencoded";
        ASSERT_TRUE(runLoad(io, *loader));
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
        ASSERT_EQ(loader->failures.size(), 1u);
        EXPECT_EQ(loader->failures[0].text, "Refused redirect from https to http");
        EXPECT_EQ(secure.requests().size(), 1u);
        EXPECT_TRUE(plain.requests().empty());
        // Not even a connection is opened; the check comes before the loader contacts the new
        // address.
        EXPECT_EQ(plain.connections(), 0);
    }
}

TEST_F(HTTPSLoaderTest, UntrustedServerFailsTheLoadOnceNamingTheReason) {
    struct Case {
        const char* name;
        cvn::testing::TestCertificate certificate;
        const char* reason;
    };
    // Each row breaks one condition: the first is not issued by the trusted authority, the second
    // has another name, and the third is out of date. The reason in the message must fit the row.
    const Case cases[] = {
        {"self-signed", cvn::testing::TestPki::selfSigned({"server.test"}), "self-signed certificate"},
        {"wrong name", trustedPki().issue({"other.test"}), "hostname mismatch"},
        {"expired", trustedPki().issue({"server.test"}, cvn::testing::TestPki::Validity::Expired),
         "certificate has expired"},
    };
    for (const auto& c : cases) {
        // Behind the proxy the certificate checked is still the server's, so the failure text is
        // the same for both routes and names server.test.
        for (bool viaProxy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (viaProxy ? ", through the proxy" : ", direct"));
            HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("never"); },
                                  cvn::testing::tlsHttpChannels(c.certificate));
            cvn::testing::ConnectProxy proxy{cvn::testing::ConnectProxy::Script{}};
            auto loader = makeLoader(io, "https://server.test:" + std::to_string(server.port()) + "/");
            loader->setResolvedAddressesForTesting({"127.0.0.1"});
            if (viaProxy) loader->setProxyAddr("127.0.0.1:" + std::to_string(proxy.port()));
            ASSERT_TRUE(runLoad(io, *loader));
            EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
            ASSERT_EQ(loader->failures.size(), 1u);
            EXPECT_EQ(loader->failures[0].operation, 1u);
            EXPECT_EQ(
                loader->failures[0].text,
                std::string("SSLTransport - certificate verification failed for [server.test]. Reason: ") + c.reason);
            // Verification ends the connection during the handshake, so the request, and whatever
            // it might contain, is not sent.
            EXPECT_TRUE(server.requests().empty());
        }
    }
}

TEST_F(HTTPSLoaderTest, CloseNotificationEndsACloseDelimitedBody) {
    for (bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
        // The server answers, sends its close notification and keeps the connection until ours arrives; it
        // waits longer than runLoad does, so only a loader that ends on the notification passes.
        HttpResponse response = HttpResponse::ok(std::string(100000, 'n'));
        response.framing = HttpResponse::Framing::Close;
        response.tlsEnding = HttpResponse::TlsEnding::CloseNotifyThenWait;
        HttpTestServer server([&](const HttpRequest&) { return response; }, cvn::testing::tlsHttpChannels(certificate));
        cvn::testing::ConnectProxy proxy{cvn::testing::ConnectProxy::Script{}};
        auto loader = makeLoader(io, "https://server.test:" + std::to_string(server.port()) + "/");
        loader->setResolvedAddressesForTesting({"127.0.0.1"});
        if (viaProxy) loader->setProxyAddr("127.0.0.1:" + std::to_string(proxy.port()));
        ASSERT_TRUE(runLoad(io, *loader));
        ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone)
            << (loader->failures.empty() ? "" : loader->failures[0].text);
        EXPECT_EQ(loader->bodyText(), response.body);
        // Done is reported once, although both the notification and the later end of the
        // connection could be taken for the end of the body.
        EXPECT_EQ(std::count(loader->states.begin(), loader->states.end(), 102u), 1);
        EXPECT_TRUE(loader->failures.empty());
        // Our close notification went back.
        EXPECT_TRUE(cvn::testing::runUntil(io, [&] { return server.clientCloseNotifies() == 1; }));
        EXPECT_TRUE(loader->failures.empty());
    }
}

TEST_F(HTTPSLoaderTest, BodyCutWithoutCloseNotificationFails) {
    struct Case {
        const char* name;
        HttpResponse::Framing framing;
        bool cutInside;  // the connection ends inside the body, not after it
    };
    // In the first row the complete body arrives, yet the load must fail: without a length or
    // chunks, the missing notification makes a full body look the same as a cut one. In the other
    // rows the framing itself also shows that bytes are missing.
    const Case cases[] = {
        {"close-delimited, all sent", HttpResponse::Framing::Close, false},
        {"close-delimited, cut", HttpResponse::Framing::Close, true},
        {"with length, cut", HttpResponse::Framing::Length, true},
        {"chunked, cut", HttpResponse::Framing::Chunked, true},
    };
    for (const auto& c : cases) {
        for (bool viaProxy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (viaProxy ? ", through the proxy" : ", direct"));
            HttpResponse response = HttpResponse::ok(std::string(20000, 'c'));
            response.framing = c.framing;
            response.close = true;
            response.tlsEnding = HttpResponse::TlsEnding::NoCloseNotify;
            // 5000 bytes are cut from the end, so the header and most of the 20000-byte body still
            // arrive.
            if (c.cutInside) response.cutAfter = response.serialize().size() - 5000;
            HttpTestServer server([&](const HttpRequest&) { return response; },
                                  cvn::testing::tlsHttpChannels(certificate));
            cvn::testing::ConnectProxy proxy{cvn::testing::ConnectProxy::Script{}};
            auto loader = makeLoader(io, "https://server.test:" + std::to_string(server.port()) + "/");
            loader->setResolvedAddressesForTesting({"127.0.0.1"});
            if (viaProxy) loader->setProxyAddr("127.0.0.1:" + std::to_string(proxy.port()));
            ASSERT_TRUE(runLoad(io, *loader));
            EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
            ASSERT_EQ(loader->failures.size(), 1u);
            EXPECT_EQ(loader->failures[0].operation, 1u);
            EXPECT_EQ(loader->failures[0].code, 0);
            EXPECT_EQ(loader->failures[0].text, "Connection with server lost");
            // A load that ends this way must not have reported done at any time, since an owner
            // might already have used the incomplete body.
            EXPECT_EQ(std::count(loader->states.begin(), loader->states.end(), 102u), 0);
        }
    }
}

}  // namespace
