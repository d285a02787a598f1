/*
 * Tests the WebSocket protocol in its client and server roles, from the bytes of the upgrade to
 * the last close frame. The sockets under test run on one io_context that moves only while the
 * test thread is inside runUntil, and they record handshakes, frames, errors and closes in a
 * shared Events object that the tests then compare. Peers are a scripted fake server, raw TCP
 * clients on threads of their own, this library's own other role, or Python child processes. A
 * blocking peer therefore needs its own thread or process, and its results are read only after it
 * has said it is done. Frame building, the UTF-8 check, log masking and the module list are tested
 * directly, without a connection.
 */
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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <thread>

using cvn::testing::FakeWsServer;
using cvn::testing::runUntil;
using wstest::Events;
using wstest::TestSocket;

namespace {

// Most tables replace events before each row's connect or server, because a socket is handed the
// record at construction. A late callback of an earlier row's socket then lands in that row's
// record and cannot satisfy the waits of the next one. The connection is also reset per row, so it
// may be null when a test ends.
class WEBSocketTest : public testing::Test {
protected:
    // Only starts the connection: nothing is sent or received until the caller runs io, usually
    // through open(). The user agent is set before connecting because it has to be there when the
    // request is built. The returned pointer is a borrowed one; the tests use it while connection
    // still exists and never delete it. The default buffer is 1 MiB, and tests of the size limits
    // pass 32768.
    TestSocket* connect(uint16_t port, uint32_t maxBuffer = 1048576, const std::string& userAgent = "") {
        auto* socket = new TestSocket(events, true, maxBuffer);
        socket->userAgent = userAgent;
        connection.reset(new ASIO::ClientConnection(io, socket, "WSClient"));
        connection->connect("127.0.0.1", port, 5);
        return socket;
    }
    // The wait ends on an error as well as on a handshake, so a refused upgrade fails at once
    // instead of using up the time limit. The second look at handshakes tells the two endings
    // apart.
    bool open() {
        return runUntil(io, [&] { return events->handshakes > 0 || !events->errors.empty(); }) &&
               events->handshakes > 0;
    }
    // The null check matters for tests that reset the connection in their last row and for Python
    // tests skipped before they connected. Handlers made ready by close() are run here, while the
    // fixture's members still exist.
    void TearDown() override {
        if (connection) connection->close();
        cvn::testing::runReady(io);
    }

    // Members are destroyed in reverse order, so the connection goes first and the io_context it
    // was built on goes last. Keep io at the top when adding members that use it.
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
        // The key is random, so it is cut out of the request and put into the expected text.
        // Everything else, including the order of the headers and User-Agent coming last, is then
        // compared byte for byte.
        ASSERT_TRUE(std::regex_search(request, key, std::regex("Sec-WebSocket-Key: ([A-Za-z0-9+/=]*)\r\n")));
        const std::string expected =
            "GET /ws2sip.new HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Host: 127.0.0.1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
            "Sec-WebSocket-Key: " +
            key[1].str() + "\r\n" + c.tail;
        EXPECT_EQ(request, expected);
        // Sixteen bytes in Base64 give 22 characters and two of padding, 24 in all. This has to be
        // an ASSERT, since the next step reads 24 characters from the key whatever its length.
        ASSERT_EQ(key[1].length(), 24u);
        uint8_t raw[24];
        EXPECT_EQ(NCrypt::Base64Dec::decode(key[1].str().data(), 24, raw), 16u);
        keys.push_back(key[1]);
        connection->close();
        connection.reset();
    }
    // Both rows ran in one process against fresh sockets, so equal keys would mean that the key is
    // made once and reused instead of drawn for each connection.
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
        {A::Deflate, "Bad SEC-WEBSOCKET-EXTENSIONS [permessage-deflate] in WS Response, none was offered"},
        {A::Subprotocol, "Bad SEC-WEBSOCKET-PROTOCOL [chat] in WS Response, none was offered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeWsServer::Options options;
        options.answer = c.answer;
        FakeWsServer server(options);
        events = std::make_shared<Events>();
        connect(server.port());
        // Here the wait is for an error, not for open(), as a refused answer must never count as a
        // handshake. The texts are compared in full, so rewording a message in the library means
        // changing its row above.
        ASSERT_TRUE(runUntil(io, [&] { return !events->errors.empty(); }));
        EXPECT_EQ(events->errors[0], c.text);
        EXPECT_EQ(events->handshakes, 0);
        connection->close();
        connection.reset();
    }
}

// The counterpart of the OddConnection row above: "keep-alive, close" is refused for lacking the
// Upgrade token, not for being a list. The header must be matched token by token, since comparing
// the whole value with "Upgrade" would refuse this answer.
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
    // The sizes lie on both sides of the changes in length encoding: up to 125 the length fits the
    // second header byte, 126 to 65535 takes two more bytes, and 65536 upwards takes eight more.
    // Zero checks that a frame without payload is still delivered. The largest stays under the
    // default buffer of 1 MiB.
    const uint32_t sizes[] = {0, 1, 125, 126, 65535, 65536, 70001};
    size_t expectedFrames = 0;
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        std::string payload(size, '\0');
        for (uint32_t i = 0; i < size; ++i) payload[i] = char('a' + i % 26);
        socket->sendFrame(true, 1, payload.data(), size);
        // The server echoes; then sends the same payload as binary.
        ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == expectedFrames + 1; }));
        server.sendFrame(2, payload);
        ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == expectedFrames + 2; }));
        EXPECT_EQ(events->frames[expectedFrames].payload, payload);
        EXPECT_EQ(events->frames[expectedFrames].opcode, 1u);
        EXPECT_EQ(events->frames[expectedFrames + 1].payload, payload);
        EXPECT_EQ(events->frames[expectedFrames + 1].opcode, 2u);
        // Each size adds two frames on the client, the echoed text and then the server's binary
        // copy. After the seven sizes the client has 14 frames, but the server's list holds the
        // client's seven only.
        expectedFrames += 2;
    }
    auto frames = server.frames();
    ASSERT_EQ(frames.size(), std::size(sizes));
    EXPECT_TRUE(server.allClientFramesMasked());
    EXPECT_TRUE(events->errors.empty());
}

// The header is 2 bytes, plus 0, 2 or 8 for a longer length, plus 4 for the mask key. So 65535
// masked gives 2 + 2 + 4 = 8, and 65536 masked gives 2 + 8 + 4 = 14. The code column is the
// seven-bit length field: the length itself up to 125, then 126 or 127 to announce the longer
// forms.
TEST(WEBSocketFrameTest, CreateFrameLaysOutHeaderAndMask) {
    struct Case {
        uint32_t length;
        bool mask;
        uint32_t headerSize;
        uint8_t code;
    };
    const Case cases[] = {{0, false, 2, 0},     {0, true, 6, 0},       {37, true, 6, 37},       {125, false, 2, 125},
                          {126, false, 4, 126}, {65535, true, 8, 126}, {65536, false, 10, 127}, {65536, true, 14, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.mask ? " masked" : ""));
        std::string payload(c.length, 'x');
        for (uint32_t i = 0; i < c.length; ++i) payload[i] = char('a' + i % 23);
        Utils::Buffer buffer;
        Protocols::WEBSocket::createFrame(buffer, true, 1, c.mask, payload.data(), c.length);
        ASSERT_EQ(buffer.bufferSize(), c.headerSize + c.length);
        const uint8_t* b = buffer.bufferData();
        EXPECT_EQ(b[0], 0x81);
        EXPECT_EQ(b[1], uint8_t((c.mask ? 0x80 : 0) | c.code));
        // The length passed in has 32 bits, so the upper four bytes of the eight-byte field must
        // be zero. Bytes left over in the buffer would announce a huge frame to the peer.
        if (c.code == 127) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 2), 4), std::string(4, '\0'));
        }
        if (!c.mask) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), buffer.bufferSize()),
                      FakeWsServer::encodeFrame(true, 1, payload, false));
        } else {
            std::string unmasked(reinterpret_cast<const char*>(b + c.headerSize), c.length);
            // The key is the last four bytes of the header, wherever the header ends. For 37 bytes
            // masked it is at offsets 2 to 5, for 65536 masked at 10 to 13. Payload byte i is
            // combined with key byte i % 4, and doing the same XOR again restores it.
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
        // The longest payload, "frame 999", has 9 bytes, so no header here carries a longer length
        // field: the key is at offset 2 and the payload at offset 6. Payloads of 126 bytes or more
        // would move both.
        const uint8_t* b = buffer.bufferData();
        keys.insert(std::string(reinterpret_cast<const char*>(b + 2), 4));
        std::string unmasked(reinterpret_cast<const char*>(b + 6), payload.size());
        for (size_t k = 0; k < unmasked.size(); ++k) unmasked[k] = char(unmasked[k] ^ b[2 + k % 4]);
        ASSERT_EQ(unmasked, payload);
    }
    EXPECT_GE(keys.size(), 999u);
}

// One row of the violation tables, shared by the client and server tests. The wire may hold valid
// frames before the bad one, as when a fragment opens a message first. The reason is compared with
// the first error the owner is told, not with the payload of the close frame, of which only the
// code is checked.
struct Violation {
    std::string name;
    std::string wire;  // sent once the connection is open
    uint16_t code;     // of the close that fails the connection
    std::string reason;
};

// Every frame a peer must never send, as a peer of the given masking sends it (clients mask, servers do not). The
// payloads of violating frames hold 'B'; nothing else does. The sockets under test have a buffer of 32 KiB.
std::vector<Violation> violations(bool mask) {
    auto frame = [mask](bool fin, uint8_t opcode, const std::string& payload) {
        return FakeWsServer::encodeFrame(fin, opcode, payload, mask);
    };
    // Sets header bits after encoding: 0x40, 0x20 and 0x10 are RSV1, RSV2 and RSV3 beside the
    // opcode. The first byte is outside the masked part, so this works for both maskings.
    auto withReserved = [](uint8_t bits, std::string wire) {
        wire[0] = char(uint8_t(wire[0]) | bits);
        return wire;
    };
    // The code goes out with its high byte first: 1000 is 0x03E8 and becomes 03 E8. Building the
    // string from a list of characters keeps zero bytes, which code 0 needs; a C string literal
    // would end at the first of them.
    auto close = [&](int code, const std::string& reason = "") {
        return frame(true, 8, std::string{char(code >> 8), char(code & 0xFF)} + reason);
    };
    const std::string reserved = "reserved bits set, but no extension is in use";
    // The two huge lengths declare more than they carry, and their low 32 bits match the bytes
    // sent: 4 GiB + 5 comes with five bytes. A reader that cut the length to 32 bits would accept
    // "BBBBB" as a sound frame, and the 'B' would give it away. In the fragment rows the first
    // part is valid: 20000 bytes fit the buffer, and only 20000 + 20000 = 40000 exceeds 32768. The
    // literal "\x28" "BAD" is split because a hex escape would otherwise swallow the letters B, A
    // and D.
    std::vector<Violation> rows = {
        {"RSV1 without an extension", withReserved(0x40, frame(true, 1, "BAD")), 1002, reserved},
        {"RSV2", withReserved(0x20, frame(true, 2, "BAD")), 1002, reserved},
        {"RSV3 on a ping", withReserved(0x10, frame(true, 9, "BAD")), 1002, reserved},
        {"opcode 3", frame(true, 3, "BAD"), 1002, "reserved opcode 3"},
        {"opcode 11", frame(true, 11, "BAD"), 1002, "reserved opcode 11"},
        {"continuation without a message", frame(true, 0, "BAD"), 1002, "continuation frame without a message"},
        {"new message inside a fragmented one", frame(false, 1, "part") + frame(true, 2, "BAD"), 1002,
         "new message inside a fragmented message"},
        {"fragmented ping", frame(false, 9, "BAD"), 1002, "fragmented control frame"},
        {"ping of 126 bytes", frame(true, 9, std::string(126, 'B')), 1002, "control frame longer than 125 bytes"},
        {"close of 1 byte", frame(true, 8, "B"), 1002, "close frame with a payload of 1 byte"},
        {"close reason not UTF-8", close(1000, "B\xff"), 1007, "close reason is not UTF-8"},
        {"text not UTF-8", frame(true, 1, "BAD\xc3\x28"), 1007, "text is not UTF-8"},
        {"overlong form", frame(true, 1, "BAD\xc0\xaf"), 1007, "text is not UTF-8"},
        {"surrogate", frame(true, 1, "BAD\xed\xa0\x80"), 1007, "text is not UTF-8"},
        {"above U+10FFFF", frame(true, 1, "BAD\xf4\x90\x80\x80"), 1007, "text is not UTF-8"},
        {"message ends inside a code point", frame(false, 1, "part\xe2\x82") + frame(true, 0, ""), 1007,
         "text is not UTF-8"},
        {"bad code point across fragments",
         frame(false, 1, "part\xe2") + frame(true, 0,
                                             "\x28"
                                             "BAD"),
         1007, "text is not UTF-8"},
        {"frame over the buffer", frame(true, 2, std::string(40000, 'B')), 1009,
         "frame of 40000 bytes is over the buffer of 32768 bytes"},
        {"message over the buffer", frame(false, 2, std::string(20000, 'a')) + frame(true, 0, std::string(20000, 'B')),
         1009, "message of 40000 bytes is over the buffer of 32768 bytes"},
        {"length of 4 GiB", FakeWsServer::encodeFrame(true, 2, "BBBBB", mask, (uint64_t(1) << 32) | 5), 1009,
         "WSProtocol::doReadFrameHeader2 - frame large then 4G not supported"},
        {"64-bit length with its top bit", FakeWsServer::encodeFrame(true, 2, "BBB", mask, (uint64_t(1) << 63) | 3),
         1002, "64-bit payload length with its top bit set"},
    };
    // These codes must not appear in a close frame: below 1000, 1004, those meant only for local
    // use (1005, 1006, 1015), 1016 to 2999, and from 5000 up. The values sit at the edges of the
    // ranges; codes just inside them, 1000, 1011, 3000 and 4999, are accepted in
    // ACloseIsAnsweredWithOneEmptyClose.
    for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000})
        rows.push_back(
            {"close code " + std::to_string(code), close(code), 1002, "invalid close code " + std::to_string(code)});
    // Masking is a rule of direction, so each role gets one frame masked the wrong way. The frame
    // is otherwise valid text, and nothing but the mask bit can be what fails it.
    if (mask)
        rows.push_back({"unmasked frame from the client", FakeWsServer::encodeFrame(true, 1, "BAD", false), 1002,
                        "unmasked frame from the client"});
    else
        rows.push_back({"masked frame from the server", FakeWsServer::encodeFrame(true, 1, "BAD", true), 1002,
                        "masked frame from the server"});
    return rows;
}

// What the owner saw must hold nothing of a violating frame, nor of the close that ends a failed connection.
void expectNothingOfTheViolation(const Events& events) {
    // Valid fragments sent ahead of a violation may show up here, as they hold no 'B'. Control
    // frames may not: a close that ends a failed connection is reported as an error, while a
    // peer's regular close reaches the owner as a frame with opcode 8.
    for (const auto& f : events.frames) {
        EXPECT_EQ(f.payload.find('B'), std::string::npos) << "opcode " << f.opcode;
        EXPECT_TRUE(f.opcode == 0 || f.opcode == 1 || f.opcode == 2) << "opcode " << f.opcode;
    }
}

// Sent right behind a violating frame, in the same write: a ping and a text, whose payloads hold 'B' as they must
// never be read.
std::string behindTheViolation(bool mask) {
    return FakeWsServer::encodeFrame(true, 9, "B", mask) + FakeWsServer::encodeFrame(true, 1, "B", mask);
}

// A failed connection ends within this of the violation, far inside the wait for a close that is not written.
constexpr cvn::testing::Millis kPromptEnd{1000};

// Joins the first two bytes, high byte first: 03 E8 gives 1000. The casts to uint8_t are needed
// because char may be signed, and E8 would then spoil the high byte. A payload too short for a
// code gives 0, which stands for an empty close.
uint16_t closeCode(const std::string& payload) {
    return payload.size() >= 2 ? uint16_t((uint8_t(payload[0]) << 8) | uint8_t(payload[1])) : 0;
}

TEST_F(WEBSocketTest, AViolatingServerFrameFailsTheConnectionWithItsCode) {
    for (const auto& c : violations(false)) {
        SCOPED_TRACE(c.name);
        FakeWsServer::Options options;
        options.answerClose = false;  // a failed connection must not wait for the peer's close
        FakeWsServer server(options);
        events = std::make_shared<Events>();
        // The buffer size is part of the expected texts, "over the buffer of 32768 bytes", and has
        // to agree with them.
        TestSocket* socket = connect(server.port(), 32768);
        // A wait that ends a row fails it.
        socket->setFailWaitForTesting(60000);
        ASSERT_TRUE(open());
        server.sendRaw(c.wire + behindTheViolation(false));
        // The peer's connection ends too.
        ASSERT_TRUE(runUntil(
            io, [&] { return events->closed > 0 && server.openConnections() == 0; }, kPromptEnd));
        EXPECT_EQ(socket->failCode(), c.code);
        EXPECT_EQ(socket->wsState(), Protocols::WEBSocket::WSClosed);
        ASSERT_FALSE(events->errors.empty());
        EXPECT_EQ(events->errors[0], c.reason);
        // The frame list is filled on the server's side, so the test waits for an entry before it
        // reads the list. Collecting each opcode, not just the close, is what exposes a pong to
        // the ping sent behind the violation.
        EXPECT_TRUE(runUntil(io, [&] { return server.frameCount() > 0; }));
        std::vector<uint32_t> sent;
        for (const auto& f : server.frames()) {
            sent.push_back(f.opcode);
            if (f.opcode == 8) {
                EXPECT_EQ(closeCode(f.payload), c.code);
            }
        }
        EXPECT_EQ(sent, std::vector<uint32_t>{8});  // the close alone: no pong, no echo
        expectNothingOfTheViolation(*events);
        connection.reset();
    }
}

struct AfterClose {
    const char* name;
    std::string wire;
};

// The peer's close with code 1000, then, in the same write, a frame a peer must not send after it (RFC 6455 5.5.1).
std::vector<AfterClose> behindTheClose(bool mask) {
    auto frame = [mask](uint8_t opcode, const std::string& payload) {
        return FakeWsServer::encodeFrame(true, opcode, payload, mask);
    };
    const std::string close = frame(8, "\x03\xe8");
    // 0x81, a final text frame, becomes 0xC1 with RSV1 set. Ahead of a close this frame fails the
    // connection with 1002; behind one it has to be dropped like the others, with no error.
    std::string reserved = frame(1, "late");
    reserved[0] = char(uint8_t(reserved[0]) | 0x40);
    return {{"text", close + frame(1, "late")},
            {"binary", close + frame(2, "late")},
            {"ping", close + frame(9, "late")},
            {"second close", close + frame(8, "\x03\xe9late")},
            {"frame that breaks the rules", close + reserved}};
}

// The owner sees the close alone; what follows it is dropped, neither answered nor failing the connection.
void expectTheCloseAlone(const Events& events) {
    // The streamed errors[0] is evaluated only when the check fails, that is, when there is an
    // error to show. The ASSERT below leaves this helper alone, not the calling test, but it does
    // guard the reads of frames[0].
    EXPECT_TRUE(events.errors.empty()) << events.errors[0];
    ASSERT_EQ(events.frames.size(), 1u);
    EXPECT_EQ(events.frames[0].opcode, 8u);
    EXPECT_EQ(closeCode(events.frames[0].payload), 1000);
}

TEST_F(WEBSocketTest, NothingBehindTheServersCloseReachesTheOwner) {
    for (const auto& c : behindTheClose(false)) {
        SCOPED_TRACE(c.name);
        FakeWsServer server;
        events = std::make_shared<Events>();
        connect(server.port());
        ASSERT_TRUE(open());
        server.sendRaw(c.wire);
        ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0 && server.closeFrameReceived(); }));
        expectTheCloseAlone(*events);
        std::vector<uint32_t> sent;
        for (const auto& f : server.frames()) sent.push_back(f.opcode);
        // Exactly one close may go back. The "second close" row would give {8, 8} if each close
        // were answered, and the "ping" row would add a 10 if reading went on behind the close.
        EXPECT_EQ(sent, std::vector<uint32_t>{8});
        connection.reset();
    }
}

TEST_F(WEBSocketTest, BytesBehindTheAnswerAreFrames) {
    FakeWsServer::Options options;
    // These frames come straight behind the blank line of the 101 answer and may share a read with
    // it. What is left after the HTTP header has to go to the frame reader, or "first" is lost.
    // The empty pong in the middle checks that reading goes on to the next frame after one without
    // payload.
    options.afterAnswer = FakeWsServer::encodeFrame(true, 1, "first", false) +
                          FakeWsServer::encodeFrame(true, 10, "", false) +
                          FakeWsServer::encodeFrame(true, 1, "third", false);
    FakeWsServer server(options);
    connect(server.port());
    ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == 3; }));
    EXPECT_EQ(events->frames[0].payload, "first");
    EXPECT_EQ(events->frames[1].opcode, 10u);
    EXPECT_EQ(events->frames[2].payload, "third");
}

TEST_F(WEBSocketTest, PingsAreAnsweredOnlyWhileOpen) {
    FakeWsServer::Options options;
    // With the server not answering our close, the connection stays half closed. That leaves time
    // to send the third ping after our close and before the server's.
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
    // Waiting for the end on both sides makes the server's list final. The three entries are two
    // pongs and our close; a pong to the ping sent after the close would be a fourth.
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
        // When the server closes first, its close is handed to the owner as a frame. For the other
        // order the test makes no demand on what the owner sees of the answer, only that the
        // stream closes without an error.
        if (!clientFirst) {
            ASSERT_EQ(events->frames.size(), 1u);
            EXPECT_EQ(events->frames[0].opcode, 8u);
        }
        connection.reset();
    }
}

// Paired with the next test: the same loss of TCP is silent after the peer's close and an error
// without it. Dropping TCP at once lets the end of the stream arrive while the close is still
// being handled.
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

TEST_F(WEBSocketTest, TheStateLeavesOpenWhenTheTransportEnds) {
    struct Case {
        const char* name;
        std::string before;
    };
    // The second row leaves a fragmented message open. Its first fragment is delivered at once,
    // without waiting for the rest of the message, so one frame is expected in both rows, and the
    // state must still be open until the transport ends.
    const Case cases[] = {{"between messages", FakeWsServer::encodeFrame(true, 1, "whole", false)},
                          {"inside a message", FakeWsServer::encodeFrame(false, 1, "half", false)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWsServer server;
        events = std::make_shared<Events>();
        TestSocket* socket = connect(server.port());
        ASSERT_TRUE(open());
        server.sendRaw(c.before);
        ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == 1; }));
        EXPECT_EQ(socket->wsState(), Protocols::WEBSocket::WSOpen);
        server.dropTcp();
        ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
        // The socket pointer is still used after the close, so the connection is reset only at the
        // end of the row. A late send must return false instead of being queued on a stream that
        // has gone.
        EXPECT_EQ(socket->wsState(), Protocols::WEBSocket::WSClosed);
        EXPECT_FALSE(socket->sendFrame(true, 1, "late", 4));
        connection.reset();
    }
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
    // Zero covers two things: the early text is dropped rather than kept until the handshake, and
    // closing before the upgrade is answered ends the connection without a close frame, since the
    // peer is not speaking WebSocket yet.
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
    // The layers are built from the inside out: the TLS transport takes the WebSocket, and the
    // connection takes the transport. Handing the connection the socket itself would send the
    // upgrade request in plain text.
    SSLTransport* tls = SSLEngine::instance()->createClientTransport(io, socket, "localhost");
    connection.reset(new ASIO::ClientConnection(io, tls, "WSClient"));
    connection->connect("127.0.0.1", server.port(), 5);
    ASSERT_TRUE(open());
    socket->sendFrame(true, 1, "over tls", 8);
    ASSERT_TRUE(runUntil(io, [&] { return events->frames.size() == 1; }));
    EXPECT_EQ(events->frames[0].payload, "over tls");
    EXPECT_TRUE(server.allClientFramesMasked());
}

// Uses the same fixture for the server role. Raw clients block on their reads, so each runs in a
// thread while the test thread runs io for the server; on one thread the two would wait for each
// other. Plain variables written by the client are set before the atomic flag and read after
// join().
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
    // The pointers refer to the two strings above, which outlive the table. A c_str() of a
    // temporary such as head + tail would dangle here. The accept value belongs to the fixed key
    // in the request, so both answers can be compared whole.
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
            // Four bytes are the whole echo: two of header and the two of "hi", as a server's
            // frame has no mask key. The client's own frame has eight, with four for the key.
            answer += "|" + peer.readExactly(4);
            answered = true;
        });
        ASSERT_TRUE(runUntil(io, [&] { return !events->frames.empty(); }));
        // The wait before this one ends when the server has seen the frame, which can be before
        // its echo is written out. This one keeps io running until the client has read the echo,
        // because join() alone would stop the server's work.
        runUntil(
            io, [&] { return answered.load(); }, std::chrono::milliseconds(500));
        client.join();
        EXPECT_EQ(answer, std::string(c.answer) + "|" + FakeWsServer::encodeFrame(true, 1, "hi", false));
        EXPECT_EQ(events->userAgent, "probe/2");
        EXPECT_NE(std::find(events->params.begin(), events->params.end(),
                            std::make_pair(std::string("X-Extra"), std::string("7"))),
                  events->params.end());
        // The server keeps the same events for both rows, so the old frame has to go; otherwise
        // the next row's wait would be satisfied before its client had sent anything.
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
    // Each row spoils one thing in an otherwise good request, so the answer can be tied to it. An
    // unsupported version gets 426 and the version that is supported; the other faults share one
    // 400.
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
        // This is an EXPECT so that join() is reached even when the wait fails. Destroying a
        // thread that has not been joined ends the whole process. The count of handshakes after
        // the loop covers the four rows together.
        EXPECT_TRUE(runUntil(io, [&] { return done.load(); }));
        client.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(events->handshakes, 0);
}

TEST_F(WEBSocketServerTest, AViolatingClientFrameFailsTheConnectionWithItsCode) {
    for (const auto& c : violations(true)) {
        SCOPED_TRACE(c.name);
        events = std::make_shared<Events>();
        wstest::OwnServer own(io, events, 32768);
        own.failWaitMs = 60000;
        // Written by the client thread only; read once it has said it is done.
        wstest::Frame close{uint32_t(-1), {}};
        std::vector<uint32_t> before;
        bool closed = false;
        std::atomic<bool> done{false};
        std::thread client([&] {
            wstest::RawClient raw(uint16_t(own.port()));
            if (raw.upgrade().rfind("HTTP/1.1 101 ", 0) == 0) {
                // The time allowed runs from the send, not from the moment the close is read. If
                // reading the close takes 200 ms, 800 ms of kPromptEnd are left for the end of
                // TCP, so a slow close cannot stretch the limit.
                const auto sent = std::chrono::steady_clock::now();
                raw.send(c.wire + behindTheViolation(true));
                // A few reads are allowed because an echo of a valid first fragment may come
                // before the close. The limit keeps the thread from reading on for ever if no
                // close comes; opcode uint32_t(-1), the starting value, marks that there was none.
                for (int i = 0; i < 4 && close.opcode != 8; ++i) {
                    close = raw.readFrame();
                    if (close.opcode != 8) before.push_back(close.opcode);
                }
                // Without a close of ours.
                closed = raw.waitForClose(std::chrono::duration_cast<cvn::testing::Millis>(
                    sent + kPromptEnd - std::chrono::steady_clock::now()));
            }
            done = true;
        });
        EXPECT_TRUE(runUntil(io, [&] { return done.load() && events->closed > 0; }));
        client.join();
        EXPECT_EQ(close.opcode, 8u);
        EXPECT_EQ(closeCode(close.payload), c.code);
        EXPECT_TRUE(closed);
        ASSERT_FALSE(events->errors.empty());
        EXPECT_EQ(events->errors[0], c.reason);
        expectNothingOfTheViolation(*events);
        // Before the close only the echo of a valid first fragment.
        for (uint32_t opcode : before) EXPECT_EQ(opcode, 1u);
    }
}

TEST_F(WEBSocketServerTest, NothingBehindTheClientsCloseReachesTheOwner) {
    for (const auto& c : behindTheClose(true)) {
        SCOPED_TRACE(c.name);
        events = std::make_shared<Events>();
        wstest::OwnServer own(io, events);
        // Written by the client thread only; read once it has said it is done.
        std::vector<uint32_t> answers;
        bool closed = false;
        std::atomic<bool> done{false};
        std::thread client([&] {
            wstest::RawClient raw(uint16_t(own.port()));
            if (raw.upgrade().rfind("HTTP/1.1 101 ", 0) == 0) {
                raw.send(c.wire);
                // Stops at the close, at a read that yields no frame, or after four frames. A ping
                // answered ahead of the close would leave a 10 in front of the 8 and fail the
                // comparison below.
                for (int i = 0; i < 4 && (answers.empty() || answers.back() != 8); ++i) {
                    const wstest::Frame f = raw.readFrame();
                    if (f.opcode == uint32_t(-1)) break;
                    answers.push_back(f.opcode);
                }
                closed = raw.waitForClose();
            }
            done = true;
        });
        EXPECT_TRUE(runUntil(io, [&] { return done.load() && events->closed > 0; }));
        client.join();
        EXPECT_EQ(answers, std::vector<uint32_t>{8});
        EXPECT_TRUE(closed);
        expectTheCloseAlone(*events);
    }
}

// What a peer saw of a failed connection: the frames before our close, our close, and how TCP ended after it.
struct PeerView {
    std::vector<uint32_t> before;
    wstest::Frame close{uint32_t(-1), {}};
    // Stays at -1 while no end has been seen, is 0 for an orderly end of TCP, and otherwise holds
    // an errno value, which the test prints through strerror.
    int end = -1;
};

// Writes bytes from a thread of its own while it reads up to our close and then the end of the connection.
void sendAndWatchTheEnd(wstest::RawClient& raw, std::string bytes, PeerView& view) {
    // Sending 1 MiB can fill the socket buffers and block. If this thread did the writing, it
    // could not read the close until the other side had taken the rest, and the order being tested
    // would depend on buffer sizes.
    cvn::testing::TcpOutput out(raw.peer());
    out.write(bytes);
    for (int i = 0; i < 4 && view.close.opcode != 8; ++i) {
        view.close = raw.readFrame();
        if (view.close.opcode == uint32_t(-1)) break;
        if (view.close.opcode != 8) view.before.push_back(view.close.opcode);
    }
    view.end = raw.waitForEnd();
}

// A peer that goes on sending a message over the buffer reads our 1009 close and then the orderly end of TCP:
// what it still sends is read and dropped, so that no reset destroys the close. In both roles.
TEST_F(WEBSocketServerTest, AFailedConnectionEndsInOrderBehindItsClose) {
    struct Row {
        const char* name;
        bool serverRole;
        std::string wire;
        std::string reason;
    };
    const std::string part(16384, 'B');
    std::string fragments;
    // 64 fragments of 16384 bytes make 1 MiB: the first has opcode 2, the rest are continuations,
    // and only the last has FIN. Two fragments fill the buffer of 32768 bytes exactly and are
    // allowed; the third would make 49152, the number in the expected text. The other 61 are still
    // on their way when the connection fails.
    for (int i = 0; i < 64; ++i) fragments += FakeWsServer::encodeFrame(i == 63, i ? 0 : 2, part, true);
    const Row rows[] = {
        {"server role, a fragmented message of 1 MiB", true, fragments,
         "message of 49152 bytes is over the buffer of 32768 bytes"},
        {"client role, a frame of 1 MiB", false,
         FakeWsServer::encodeFrame(true, 2, std::string(64 * part.size(), 'B'), false),
         "frame of 1048576 bytes is over the buffer of 32768 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events = std::make_shared<Events>();
        // Written by the peer's thread only; read once it has said it is done.
        PeerView view;
        std::atomic<bool> done{false};
        std::unique_ptr<wstest::OwnServer> own;
        std::unique_ptr<cvn::testing::LoopbackServer> rawServer;
        std::thread client;
        // In the server role our server faces a raw client on the test's own thread object. In the
        // client role a loopback server runs the raw peer in its handler, and our client connects
        // to it, so client stays unstarted and is joined only if joinable.
        if (row.serverRole) {
            own = std::make_unique<wstest::OwnServer>(io, events, 32768);
            // A wait that ends a row fails it.
            own->failWaitMs = 60000;
            client = std::thread([&] {
                wstest::RawClient raw(uint16_t(own->port()));
                if (raw.upgrade().rfind("HTTP/1.1 101 ", 0) == 0) sendAndWatchTheEnd(raw, row.wire, view);
                done = true;
            });
        } else {
            rawServer = std::make_unique<cvn::testing::LoopbackServer>([&](cvn::testing::TcpPeer& accepted) {
                wstest::RawClient raw(std::move(accepted));
                if (raw.answerUpgrade()) sendAndWatchTheEnd(raw, row.wire, view);
                done = true;
            });
            connect(rawServer->port(), 32768)->setFailWaitForTesting(60000);
        }
        EXPECT_TRUE(runUntil(io, [&] { return done.load() && events->closed > 0; }));
        if (client.joinable()) client.join();
        // The handler writes view, so the loopback server is brought down before view is read.
        rawServer.reset();
        EXPECT_TRUE(view.before.empty());
        EXPECT_EQ(view.close.opcode, 8u);
        EXPECT_EQ(closeCode(view.close.payload), 1009);
        EXPECT_EQ(view.end, 0) << (view.end > 0 ? std::strerror(view.end) : "no end");
        ASSERT_FALSE(events->errors.empty());
        EXPECT_EQ(events->errors[0], row.reason);
        connection.reset();
    }
}

// A peer that reads our close but never ends its side does not hold the connection past the fail wait.
TEST_F(WEBSocketServerTest, AFailedConnectionWhosePeerStaysClosesAfterTheWait) {
    wstest::OwnServer own(io, events, 32768);
    // The other failure tests set 60000 so that a passing row cannot owe its end to this wait.
    // Here the wait is the thing tested, and it is short because it has to run out.
    own.failWaitMs = 50;
    // Written by the client thread only; read once it has said it is done.
    wstest::Frame close{uint32_t(-1), {}};
    std::atomic<bool> done{false}, release{false};
    std::thread client([&] {
        wstest::RawClient raw(uint16_t(own.port()));
        if (raw.upgrade().rfind("HTTP/1.1 101 ", 0) == 0) {
            raw.send(FakeWsServer::encodeFrame(true, 2, std::string(40000, 'B'), true));
            close = raw.readFrame();
        }
        done = true;
        // Open, and quiet, until the server has ended the connection.
        for (int i = 0; i < 500 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    EXPECT_TRUE(runUntil(io, [&] { return done.load() && events->closed > 0; }));
    // Set before join(), as the client holds its socket open until it sees this. Without it the
    // thread would sleep through the rest of its 500 rounds of 10 ms, about five seconds. By now
    // the server has closed, so the end did not come from the client.
    release = true;
    client.join();
    EXPECT_EQ(closeCode(close.payload), 1009);
}

// A close, whatever its code, is answered with one close frame of no status code, the one this side sends to
// close itself (RFC 6455 lets the answer carry no code). In both roles.
TEST_F(WEBSocketServerTest, ACloseIsAnsweredWithOneEmptyClose) {
    // Codes 1000, 1001 with a reason, 1011, 3000 and 4999, then a close with no code. They include
    // the lowest valid code and both ends of the range from 3000 to 4999. The trace shows the
    // empty one as 0.
    const std::string closes[] = {"\x03\xe8", "\x03\xe9going away", "\x03\xf3", "\x0b\xb8", "\x13\x87", ""};
    for (const std::string& sent : closes) {
        SCOPED_TRACE(closeCode(sent));
        {
            SCOPED_TRACE("client role");
            FakeWsServer::Options options;
            options.answerClose = false;
            FakeWsServer server(options);
            events = std::make_shared<Events>();
            connect(server.port());
            ASSERT_TRUE(open());
            server.sendRaw(FakeWsServer::encodeFrame(true, 8, sent, false));
            ASSERT_TRUE(runUntil(io, [&] { return server.closeFrameReceived(); }));
            const auto frames = server.frames();
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].opcode, 8);
            EXPECT_EQ(frames[0].payload, "");
            connection.reset();
        }
        SCOPED_TRACE("server role");
        events = std::make_shared<Events>();
        wstest::OwnServer own(io, events);
        // Written by the client thread only; read once it has said it is done.
        wstest::Frame answer{uint32_t(-1), {}};
        std::atomic<bool> done{false};
        std::thread client([&] {
            wstest::RawClient raw(uint16_t(own.port()));
            if (raw.upgrade().rfind("HTTP/1.1 101 ", 0) == 0) {
                raw.send(FakeWsServer::encodeFrame(true, 8, sent, true));
                answer = raw.readFrame();
            }
            done = true;
        });
        EXPECT_TRUE(runUntil(io, [&] { return done.load(); }));
        client.join();
        EXPECT_EQ(answer.opcode, 8u);
        EXPECT_EQ(answer.payload, "");
    }
}

TEST_F(WEBSocketServerTest, OwnClientAndServerExchangeAndClose) {
    // The two roles get separate records, since frames and closes counted in one would hide which
    // side saw them. No thread is needed: client and server are both driven by the same io. Once
    // the echo is back, the server must have recorded the message, so its frames[0] can be read
    // without another wait.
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
    // Done by hand instead of through connect(), because the path must be set before the request
    // is built. The log is captured from before the connection starts, so the search for the key's
    // digits covers its whole life, while the server must still receive the real key.
    TestSocket* socket = new TestSocket(events, true);
    socket->path = "/ws2sip.17?key=424242";
    connection.reset(new ASIO::ClientConnection(io, socket, "WSClient"));
    connection->connect("127.0.0.1", server.port(), 5);
    ASSERT_TRUE(open());
    EXPECT_EQ(server.requests()[0].rfind("GET /ws2sip.17?key=424242 HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(log.contains(Log::DBG, "send WS HTTP request:\nGET /ws2sip.17?key=*** HTTP/1.1"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("424242"), std::string::npos) << line.text;
}

// Text may arrive in pieces that split a code point anywhere; a form that is no UTF-8 fails wherever it is split.
TEST(WSUtf8CheckTest, TextInPiecesIsCheckedAsOne) {
    // Feeds [0, i), [i, j) and [j, end), with the last piece marked as the end of the text. Pieces
    // may be empty, which the check has to accept. After a failure && stops, so a checker that has
    // failed is not fed again.
    auto feedInThree = [](const std::string& text, size_t i, size_t j) {
        const auto* b = reinterpret_cast<const uint8_t*>(text.data());
        Protocols::WSUtf8Check check;
        return check.feed(b, uint32_t(i), false) && check.feed(b + i, uint32_t(j - i), false) &&
               check.feed(b + j, uint32_t(text.size() - j), true);
    };
    // Holds forms of one to four bytes, ending with F4 8F BF BF, U+10FFFF, the highest code point.
    // The literal is split before "ascii" because the letter a would otherwise be read as part of
    // the hex escape. The text has 31 bytes, so the loops try 32 * 33 / 2 = 528 pairs of split
    // points.
    const std::string valid =
        "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xf4\x8f\xbf\xbf"
        "ascii only here z";
    for (size_t i = 0; i <= valid.size(); ++i)
        for (size_t j = i; j <= valid.size(); ++j) ASSERT_TRUE(feedInThree(valid, i, j)) << i << " " << j;
    const char* invalid[] = {"\xc0\xaf",         "\xc1\xbf",         "\xe0\x80\xaf", "\xed\xa0\x80",
                             "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff",         "\x80",
                             "\xe2\x28\xa1",     "\xe2\x82",         "\xf0\x9d\x84"};
    for (const char* form : invalid) {
        // The form is followed by more text, so the cut-off ones, such as E2 82, must fail at the
        // space that stands where a continuation byte belongs, not merely because the text ends.
        const std::string text = std::string("ok ") + form + " ok";
        for (size_t i = 0; i <= text.size(); ++i)
            for (size_t j = i; j <= text.size(); ++j) EXPECT_FALSE(feedInThree(text, i, j)) << i << " " << j;
    }
}

// Long ASCII runs are checked a block at a time: a byte outside ASCII is seen wherever it lies in the run.
TEST(WSUtf8CheckTest, EveryPlaceInALongAsciiRunIsChecked) {
    struct Case {
        const char* form;
        bool valid;
    };
    const Case cases[] = {{"\xff", false}, {"\x80", false}, {"\xc3\xa9", true}, {"\xe2\x82\xac", true}};
    for (const auto& c : cases) {
        // 101 places, from before the first letter to after the last, put the form at each offset
        // within a block and across block borders. The valid forms matter as much: they show that
        // leaving the fast path for a byte outside ASCII picks up at the right place.
        for (size_t at = 0; at <= 100; ++at) {
            std::string text(100, 'a');
            text.insert(at, c.form);
            Protocols::WSUtf8Check check;
            EXPECT_EQ(check.feed(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), true), c.valid)
                << at;
        }
    }
}

TEST(LibWS2SIPTest, DeclaresTheCommonLibraryThenItself) {
    Utils::AppVersion version("Corvana", 1, 0, 0);
    LibWS2SIP_DeclareModule(&version);
    ASSERT_EQ(version.modules().size(), 2u);
    EXPECT_EQ(version.modules()[0].name, "Lib common");
    EXPECT_EQ(version.modules()[1].name, "Lib ws2sip");
    EXPECT_TRUE(version.modules()[1].version == Utils::Version(2, 11, 0));
}

// Names stay readable and each value becomes three stars, whatever its length. A value ends at the
// next &, at a space or at the line end, so the protocol version and the Host line are left alone.
// The second case shows that URLs in headers are masked too, not only the request line.
TEST(WEBSocketLogTest, QueryValuesAreMasked) {
    EXPECT_EQ(Protocols::maskQueryValues("GET /ws2sip.17?key=12345&x=y HTTP/1.1\r\nHost: h\r\n"),
              "GET /ws2sip.17?key=***&x=*** HTTP/1.1\r\nHost: h\r\n");
    EXPECT_EQ(Protocols::maskQueryValues("Location: wss://a/b?k=v\r\n"), "Location: wss://a/b?k=***\r\n");
}

}  // namespace

namespace {

class PythonPeerTest : public WEBSocketTest {
protected:
    // A skip here leaves out the test body, but TearDown still runs, with no connection and no
    // files. The suite therefore passes on machines without the Python package.
    void SetUp() override {
        if (!wstest::pythonWebsocketsInstalled()) GTEST_SKIP() << "python3-websockets is not installed";
    }
    void TearDown() override {
        WEBSocketTest::TearDown();
        for (const auto& path : files) std::remove(path.c_str());
    }
    // Remembers the path so that TearDown removes the file even if an assertion ends the test
    // early. It returns a copy, as a later call may move the vector's strings.
    std::string file(const char* name) {
        files.push_back(cvn::testing::tempPath(name));
        return files.back();
    }
    std::vector<std::string> files;
};

// What sendFrame must refuse, then what it must send, on an open socket: every frame that a peer would refuse, a
// 125-byte ping, a text in two fragments that split a code point with a ping between them, a binary message and a
// close with a code and a reason. The problems found.
std::vector<std::string> sendOutgoingCases(Protocols::WEBSocket& socket) {
    struct Case {
        const char* name;
        bool fin;
        uint32_t opcode;
        std::string payload;
        bool sent;
    };
    const std::string code1000 = "\x03\xe8";
    // The order of the rows is part of the test, as they share one socket. A refused frame must
    // leave the sending state as it was: after the refused texts a new message must still start,
    // and the refused message inside a fragmented one must not stop the last fragment. "h\xc3" and
    // "\xa9llo" are each half of one code point and are valid only together. The close has to be
    // last.
    const Case cases[] = {
        {"ping of 126 bytes", true, 9, std::string(126, 'p'), false},
        {"pong of 126 bytes", true, 10, std::string(126, 'p'), false},
        {"close of 126 bytes", true, 8, code1000 + std::string(124, 'r'), false},
        {"ping without FIN", false, 9, "p", false},
        {"close 1005", true, 8, "\x03\xed", false},
        {"close 1006", true, 8, "\x03\xee", false},
        {"close 999", true, 8, "\x03\xe7", false},
        {"close 1015", true, 8, "\x03\xf7", false},
        {"close 5000", true, 8, "\x13\x88", false},
        {"close of 1 byte", true, 8, "\x03", false},
        {"close reason not UTF-8", true, 8, code1000 + "\xff", false},
        {"text not UTF-8", true, 1, "\xc3\x28", false},
        {"text ending inside a code point", true, 1, "ab\xe2\x82", false},
        {"continuation without a message", true, 0, "c", false},
        {"opcode 3", true, 3, "r", false},
        {"ping of 125 bytes", true, 9, std::string(125, 'p'), true},
        {"first fragment", false, 1, "h\xc3", true},
        {"new message inside a fragmented one", true, 1, "x", false},
        {"ping between fragments", true, 9, "between", true},
        {"last fragment", true, 0, "\xa9llo", true},
        {"binary", true, 2, std::string("\x00\xff", 2), true},
        {"close 4000 with a reason", true, 8,
         "\x0f\xa0"
         "bye \xe2\x9c\x93",
         true},
    };
    std::vector<std::string> problems;
    for (const auto& c : cases)
        if (socket.sendFrame(c.fin, c.opcode, c.payload.data(), uint32_t(c.payload.size())) != c.sent)
            problems.push_back(std::string(c.sent ? "refused: " : "sent: ") + c.name);
    return problems;
}

const char kStrictResult[] =
    R"(result {"received": ["h\u00e9llo", "bin:00ff"], "rcvd": [4000, "bye \u2713"], "sent": [4000, "bye \u2713"]})";

// Counts only the pongs that carry the 125 bytes back, so the answer to the ping "between" is left
// out. Exactly one is expected: none of the refused pings may have gone out, and the largest
// allowed one must be answered whole.
size_t pongsOf125(const Events& events) {
    return size_t(std::count_if(events.frames.begin(), events.frames.end(), [](const wstest::Frame& f) {
        return f.opcode == 10 && f.payload == std::string(125, 'p');
    }));
}

// A strict standard peer in the other role sees only valid frames from either role: what it would refuse is
// refused to the caller and never sent. It reports the messages and closes it got; a protocol error would have
// made it close with 1002 or 1007 instead of echoing our 4000.
TEST_F(PythonPeerTest, AStrictPeerSeesNoProtocolErrorFromWhatEitherRoleSends) {
    const std::string script = file("cvn-ws-strict.py");
    const std::string serverOut = file("cvn-ws-strict-server"), clientOut = file("cvn-ws-strict-client");
    cvn::testing::ChildProcess server, client;
    ASSERT_TRUE(wstest::startPythonPeer(server, script, serverOut, {"strict-server"}));
    const uint16_t port = wstest::pythonServerPort(serverOut);
    ASSERT_NE(port, 0) << cvn::testing::readFile(serverOut);

    TestSocket* socket = connect(port);
    ASSERT_TRUE(open()) << (events->errors.empty() ? "" : events->errors[0]);
    const std::vector<std::string> problems = sendOutgoingCases(*socket);
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
    EXPECT_TRUE(events->errors.empty()) << events->errors[0];
    EXPECT_EQ(pongsOf125(*events), 1u);
    // The peer is another process writing to a file, so the result line may come later than the
    // close. The test waits for its start and then looks for the whole expected line, printing the
    // file if it differs.
    EXPECT_TRUE(runUntil(io, [&] { return cvn::testing::readFile(serverOut).find("result ") != std::string::npos; }));
    EXPECT_NE(cvn::testing::readFile(serverOut).find(kStrictResult), std::string::npos)
        << cvn::testing::readFile(serverOut);

    auto serverEvents = std::make_shared<Events>();
    wstest::OwnServer own(io, serverEvents);
    // Starts as a failure, so a connection that never opens cannot pass as one without problems.
    // The callback replaces it with the real list.
    std::vector<std::string> serverProblems = {"never opened"};
    own.onOpen = [&](TestSocket& opened) { serverProblems = sendOutgoingCases(opened); };
    ASSERT_TRUE(wstest::startPythonPeer(client, script, clientOut, {"strict-client", std::to_string(own.port())}));
    std::atomic<int> status{-2};
    // Waiting for the child blocks, and the child in turn needs this io to serve it, so the wait
    // has its own thread. The status -2 means that it has not returned yet. The 25 seconds given
    // to io outlast the 20 given to the child, so join() does not have to wait long.
    std::thread waiter([&] { status = client.wait(std::chrono::seconds(20)); });
    runUntil(
        io, [&] { return status.load() != -2; }, std::chrono::seconds(25));
    waiter.join();
    EXPECT_EQ(status.load(), 0);
    EXPECT_TRUE(serverProblems.empty()) << testing::PrintToString(serverProblems);
    EXPECT_NE(cvn::testing::readFile(clientOut).find(kStrictResult), std::string::npos)
        << cvn::testing::readFile(clientOut);
    EXPECT_TRUE(runUntil(io, [&] { return serverEvents->closed > 0; }));
    EXPECT_TRUE(serverEvents->errors.empty()) << serverEvents->errors[0];
    EXPECT_EQ(pongsOf125(*serverEvents), 1u);
}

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
        // A condition that is never true makes this a pause of 200 ms in which io keeps running; a
        // plain sleep would leave the peer's pings unanswered. It also serves the Python client
        // connected to our server, and gives about 50 messages in ten seconds.
        runUntil(
            io, [&] { return false; }, std::chrono::milliseconds(200));
    }
    EXPECT_EQ(events->closed, 0);
    EXPECT_TRUE(events->errors.empty()) << events->errors[0];
    size_t echoed = 0;
    for (const auto& f : events->frames) echoed += f.opcode == 1;
    // The last echoes may still be on their way when the loop ends, so two may be missing: with 50
    // sent, 48 echoed pass and 47 do not.
    EXPECT_GE(echoed + 2, sent);

    // The peer's client ends by itself after its ten seconds, with status 0 only when its pings were answered.
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_EQ(client.wait(std::chrono::seconds(10)), 0) << cvn::testing::readFile(clientOut);
        done = true;
    });
    // io has to go on running for the Python client, whose ten seconds may end after ours. Its
    // exit status and the "ok " in its output are what prove that our server answered the pings.
    runUntil(
        io, [&] { return done.load(); }, std::chrono::seconds(12));
    waiter.join();
    EXPECT_NE(cvn::testing::readFile(clientOut).find("ok "), std::string::npos) << cvn::testing::readFile(clientOut);
    EXPECT_TRUE(serverEvents->errors.empty());
}

}  // namespace
