/*
 * Drives a frame session through loopback connections to fake servers, a Python peer and raw TCP
 * peers, and checks numbering, acknowledgement, replay, parsing, writing and log masking. A
 * TestSession holds the state that outlasts a connection: its queue of outgoing frames, the last
 * accepted id and the commands its parser delivered. The fixture ties it to a ClientTransport,
 * which notes errors and closes in a shared TransportEvents. In the fixture's tests the handlers
 * run inside runUntil and runReady on the test's own thread, so session state can be read between
 * those calls without a lock.
 */
#include "cvn_libws2sip/XFL/BaseFrameParser.h"
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"
#include "cvn_libws2sip/XFL/BaseSession.h"
#include "cvn_libws2sip/XFL/WSProtocol.h"

#include "PythonWsPeer.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_common/XML/AttributesStorage.h"
#include "cvn_common/XML/Encode.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

using cvn::testing::FakeSignallingServer;
using cvn::testing::FakeWsServer;
using cvn::testing::runUntil;

namespace {

// Delivers the n attribute of every depth-1 "cmd" element.
class TestParser : public XFL::BaseFrameParser {
public:
    TestParser(XFL::BaseSession& session, std::vector<std::string>& out) : BaseFrameParser(session), m_out(out) {}
    XML::Listener* onL1FrameTag(std::string& tag, XML::AttributesStorage& attributes) override {
        if (tag != "cmd") return BaseFrameParser::onL1FrameTag(tag, attributes);
        // A cmd without n fails here, before anything is stored. A frame with one good and one bad
        // cmd therefore delivers the first and then ends in a read error.
        m_out.push_back(attributes.getString("n"));
        return skipOne(tag);
    }

private:
    // Refers to TestSession::delivered, so the parser must not be used once its session is gone.
    std::vector<std::string>& m_out;
};

// A session with parser and writer in place from construction, so frames can be written and queued
// before a transport is attached. The role changes what goes on the wire: the client end (true)
// masks its frames and leaves stand-alone acks unanswered, the service end (false) sends unmasked
// frames and answers such acks.
class TestSession : public XFL::WSSession {
public:
    explicit TestSession(bool clientRole) : WSSession(clientRole) {
        // The members of this class are constructed by the time the body runs, so the parser can
        // bind to delivered.
        parser = std::make_unique<TestParser>(*this, delivered);
        writer = std::make_unique<XFL::BaseFrameWriter>(*this);
    }
    // Flushes after one command, so each call makes a frame of its own: on a fresh session the
    // third call produces id 3, connected or not. The text goes into the attribute unescaped, so
    // it must not contain a quote, an ampersand or an opening angle bracket.
    void write(const std::string& n) {
        writer->buffer() += "<cmd n=\"" + n + "\"/>";
        writer->doFlush();
    }
    // Walks the queue from the oldest frame to the newest. A frame stays in it after it was sent
    // and leaves when an ack covers it or the session is reset, so the result is what a new
    // connection would replay.
    std::vector<uint32_t> queuedIds() const {
        std::vector<uint32_t> ids;
        for (XFL::OutFrame* f = outHead; f; f = f->next) ids.push_back(f->frameId);
        return ids;
    }
    std::vector<std::string> delivered;
};

// Held through a shared_ptr by both the fixture and the transport, because the transport can go
// away with its connection before the test reads the counts.
struct TransportEvents {
    int away = 0;
    int closed = 0;
    std::vector<std::string> errors;
};

// The client end of a connection. It points at a session it does not own, so the session has to be
// set before connecting and has to outlive the traffic.
class ClientTransport : public XFL::WSProtocol {
public:
    explicit ClientTransport(std::shared_ptr<TransportEvents> events)
        : WSProtocol(2048, 1048576), m_events(std::move(events)) {}
    // The base takes the stream first, because the upgrade request goes out over it. The path is
    // read at this moment: a test that needs another one sets it before it calls connect.
    void onConnected(ASIO::IOStream* stream) override {
        WSProtocol::onConnected(stream);
        sendHTTPRequest(path, "127.0.0.1");
    }
    std::string path = "/ws2sip.new";
    void onAway() override { ++m_events->away; }
    // The message is stored before the base handles the error. In the tests a close follows the
    // error, which is why they wait for errors first and for closed afterwards.
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
        m_events->errors.push_back(error.message());
        WSProtocol::onError(stream, op, error);
    }
    void onClose(ASIO::IOStream* stream) override {
        ++m_events->closed;
        WSProtocol::onClose(stream);
    }

private:
    std::shared_ptr<TransportEvents> m_events;
};

class XFLTest : public testing::Test {
protected:
    // Returns once the session holds the new connection. The transport is handed over to the
    // connection and is not deleted here. ASSERT_TRUE leaves this function alone on failure: the
    // calling test is marked as failed but goes on running.
    void connect(TestSession& session, uint16_t port) {
        auto* transport = new ClientTransport(events);
        transport->session = &session;
        connection.reset(new ASIO::ClientConnection(io, transport, "WSClient"));
        connection->connect("127.0.0.1", port, 5);
        ASSERT_TRUE(runUntil(io, [&] { return session.connection != nullptr; }));
    }
    // Waits until the session has taken in a marker frame sent out of band.
    bool sync(FakeSignallingServer& server, TestSession& session) {
        // A frame with id 0 and ack 0 is delivered without moving lastInId or releasing queued
        // frames, so the marker leaves the tested state alone. Frames arrive in the order they
        // were sent: once the marker is the last command, whatever the server sent before it on
        // this connection has been handled.
        server.sendFrameAs(0, 0, "<cmd n=\"sync\"/>");
        bool ok = runUntil(io, [&] { return !session.delivered.empty() && session.delivered.back() == "sync"; });
        // Taken out again so that tests compare their own commands only, and so that a later sync
        // cannot be satisfied by an old marker.
        if (ok) session.delivered.pop_back();
        return ok;
    }
    // Closes what a test left open and lets the handlers this leaves behind run while io and
    // events still exist.
    void TearDown() override {
        if (connection) connection->close();
        cvn::testing::runReady(io);
    }

    // Declared before connection, which is built on it: members are destroyed in reverse order, so
    // the io_context goes last.
    boost::asio::io_context io;
    std::shared_ptr<TransportEvents> events = std::make_shared<TransportEvents>();
    boost::shared_ptr<ASIO::ClientConnection> connection;
};

// Each case starts with the client's frames 1, 2 and 3 queued, then lets the server send frames
// with chosen ids and acks and compares what was delivered, the last accepted id and what is still
// queued.
TEST_F(XFLTest, IncomingIdsAndAcks) {
    struct In {
        uint32_t id, ack;
        const char* n;
    };
    struct Case {
        const char* name;
        std::vector<In> frames;
        std::vector<std::string> delivered;
        uint32_t lastInId;
        std::vector<uint32_t> queued;
        // The text expected in the log, or nullptr when the case makes no claim about the log.
        const char* logged;
    };
    // An ack releases the queued frames up to its number, even when the frame carrying it is not
    // delivered: the repeated 2 is ignored, yet its ack 3 empties the queue. In the gap case frame
    // 3 is accepted although 2 was expected, lastInId becomes 3, and the 2 that comes later counts
    // as a repeat. Id 0 leaves lastInId alone: with ack 0 its content is delivered, with ack 2 the
    // content is dropped and frames 1 and 2 are released, which leaves 3.
    const Case cases[] = {
        {"in order", {{1, 0, "a"}, {2, 0, "b"}, {3, 1, "c"}}, {"a", "b", "c"}, 3, {2, 3}, nullptr},
        {"repeat applies its ack",
         {{1, 0, "a"}, {2, 0, "b"}, {2, 3, "b2"}},
         {"a", "b"},
         2,
         {},
         "ignore incomming frame 2, last received 2"},
        {"gap",
         {{1, 0, "a"}, {3, 0, "c"}, {2, 0, "b"}},
         {"a", "c"},
         3,
         {1, 2, 3},
         "expected incomming frame 2, received 3"},
        {"id 0 without ack", {{0, 0, "x"}, {1, 0, "a"}}, {"x", "a"}, 1, {1, 2, 3}, "accept OOB frame"},
        {"id 0 with ack", {{0, 2, "x"}}, {}, 0, {3}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        FakeSignallingServer server;
        TestSession session(true);
        for (const char* n : {"1", "2", "3"}) session.write(n);
        connect(session, server.port());
        // The server has to have received all three before it starts to acknowledge them.
        ASSERT_TRUE(runUntil(io, [&] { return server.commandCount() == 3; }));
        for (const auto& f : c.frames) server.sendFrameAs(f.id, f.ack, std::string("<cmd n=\"") + f.n + "\"/>");
        ASSERT_TRUE(sync(server, session));
        EXPECT_EQ(session.delivered, c.delivered);
        EXPECT_EQ(session.lastInId, c.lastInId);
        EXPECT_EQ(session.queuedIds(), c.queued);
        EXPECT_EQ(session.queuedFrames, c.queued.size());
        if (c.logged) {
            // The expected lines are logged at different levels, so a match at one of the three is
            // enough.
            EXPECT_TRUE(log.contains(Log::PNC, c.logged) || log.contains(Log::WRN, c.logged) ||
                        log.contains(Log::DBG, c.logged));
        }
        // The transport points at this iteration's session, so the connection is closed and its
        // handlers are run before the session goes out of scope.
        connection->close();
        connection.reset();
        cvn::testing::runReady(io);
    }
}

TEST_F(XFLTest, StandAloneAckReleasesFramesAndTheClientDoesNotAnswer) {
    FakeSignallingServer server;
    TestSession session(true);
    connect(session, server.port());
    for (const char* n : {"1", "2", "3"}) session.write(n);
    ASSERT_TRUE(runUntil(io, [&] { return server.commandCount() == 3; }));
    // Read while frame 3 is still the tail of a full queue. After the ack for 2 it is the one
    // frame left, and queuedBytes must have shrunk to exactly its size.
    uint32_t bytesOfThird = session.outTail->bufferSize();
    server.sendAck(2);
    ASSERT_TRUE(runUntil(io, [&] { return session.queuedFrames == 1; }));
    EXPECT_EQ(session.queuedIds(), std::vector<uint32_t>{3});
    EXPECT_EQ(session.queuedBytes, bytesOfThird);
    // The marker was sent after the ack, so once it is delivered the client is past the point
    // where it would have answered.
    ASSERT_TRUE(sync(server, session));
    for (const auto& doc : server.documents()) EXPECT_NE(doc.kind, FakeSignallingServer::Document::Ack) << doc.text;
    // Frames the client sends carry what it accepted, and are masked.
    server.sendFrame("<cmd n=\"a\"/>");
    ASSERT_TRUE(runUntil(io, [&] { return session.lastInId == 1; }));
    session.write("4");
    ASSERT_TRUE(runUntil(io, [&] { return server.commandCount() == 4; }));
    EXPECT_EQ(server.documents().back().text, "<frame id=\"4\" ack=\"1\"><cmd n=\"4\"/></frame>");
    EXPECT_TRUE(server.ws().allClientFramesMasked());
}

TEST_F(XFLTest, FramesWrittenWhileDetachedAreReplayedWithoutAcknowledgedOnes) {
    FakeSignallingServer server;
    TestSession session(true);
    for (const char* n : {"1", "2", "3"}) session.write(n);
    EXPECT_EQ(session.queuedFrames, 3u);
    connect(session, server.port());
    ASSERT_TRUE(runUntil(io, [&] { return server.commandCount() == 3; }));
    server.sendFrame("<cmd n=\"a\"/>");  // its ack attribute covers all three
    ASSERT_TRUE(runUntil(io, [&] { return session.queuedFrames == 0; }));

    session.write("4");
    session.write("5");
    server.sendAck(4);
    ASSERT_TRUE(runUntil(io, [&] { return session.queuedFrames == 1; }));
    // Frame 5 has reached the server before the drop, so the second connection's frames are counted from 8 on.
    ASSERT_TRUE(runUntil(io, [&] { return server.commandCount() == 5; }));
    server.ws().dropTcp();
    // Frames 6 and 7 are to be written with no connection, so the session must have let go of the
    // old one first.
    ASSERT_TRUE(runUntil(io, [&] { return session.connection == nullptr; }));
    session.write("6");
    session.write("7");
    connection.reset();
    connect(session, server.port());
    ASSERT_TRUE(runUntil(io, [&] { return server.ws().frameCount() >= 8; }));
    std::vector<std::string> second;
    for (const auto& frame : server.ws().frames())
        if (frame.connection == 2) second.push_back(frame.payload);
    // Frame 4 was acknowledged and does not come back. Frame 5 had been sent but not acknowledged,
    // so it goes out again ahead of 6 and 7. All three carry ack 1 because the server's frame 1
    // had been accepted before they were written.
    EXPECT_EQ(second, (std::vector<std::string>{"<frame id=\"5\" ack=\"1\"><cmd n=\"5\"/></frame>",
                                                "<frame id=\"6\" ack=\"1\"><cmd n=\"6\"/></frame>",
                                                "<frame id=\"7\" ack=\"1\"><cmd n=\"7\"/></frame>"}));
}

TEST_F(XFLTest, SessionOverTlsReplaysAfterTheConnectionIsReplaced) {
    // Made on first use and kept until the process ends, so running the test again in the same
    // process reuses the same authority.
    static const cvn::testing::TestPki* pki = [] {
        auto* made = new cvn::testing::TestPki();
        made->trustForTesting();
        return made;
    }();
    FakeWsServer::Options options;
    // The certificate is issued for the name given to createClientTransport below, while the TCP
    // connection goes to the numeric address.
    options.tls = pki->issue({"localhost"});
    FakeSignallingServer server(options);
    TestSession session(true);
    // Does what connect does, with a TLS transport between the connection and the ClientTransport.
    // Calling it again while a connection is open replaces that connection and keeps the session.
    auto open = [&] {
        auto* transport = new ClientTransport(events);
        transport->session = &session;
        SSLTransport* tls = SSLEngine::instance()->createClientTransport(io, transport, "localhost");
        connection.reset(new ASIO::ClientConnection(io, tls, "WSClient"));
        connection->connect("127.0.0.1", server.port(), 5);
        return runUntil(io, [&] { return session.connection != nullptr; });
    };
    ASSERT_TRUE(open());
    session.write("1");
    ASSERT_TRUE(runUntil(io, [&] { return server.commandCount() == 1; }));
    // A second connection replaces the first; the unacknowledged frame goes out again on it.
    ASSERT_TRUE(open());
    // frameCount counts frames as they came over the wire, repeats included, and commandCount the
    // commands the server accepted: the replay brings the first to 2 and leaves the second at 1.
    ASSERT_TRUE(runUntil(io, [&] { return server.ws().frameCount() == 2; }));
    EXPECT_EQ(server.ws().frames()[1].connection, 2);
    EXPECT_EQ(server.ws().frames()[1].payload, "<frame id=\"1\" ack=\"0\"><cmd n=\"1\"/></frame>");
    EXPECT_EQ(server.commandCount(), 1u);  // the repeat is not taken twice
    server.sendFrame("<cmd n=\"a\"/>");
    ASSERT_TRUE(runUntil(io, [&] { return session.queuedFrames == 0 && session.delivered.size() == 1; }));
}

TEST_F(XFLTest, ResetNumbersFromOne) {
    FakeSignallingServer server;
    TestSession session(true);
    connect(session, server.port());
    session.write("1");
    server.sendFrame("<cmd n=\"a\"/>");
    ASSERT_TRUE(runUntil(io, [&] { return session.lastInId == 1 && server.commandCount() == 1; }));
    session.write("2");
    // Drops the connection, the queue and both counters. Frame 2 is discarded with the rest,
    // whether or not it had gone out.
    session.reset();
    EXPECT_EQ(session.connection, nullptr);
    EXPECT_EQ(session.queuedFrames, 0u);
    EXPECT_EQ(session.queuedBytes, 0u);
    session.write("again");
    ASSERT_EQ(session.queuedIds(), std::vector<uint32_t>{1});
    connection.reset();
    cvn::testing::runReady(io);
    connect(session, server.port());
    // Looks at the last document only, because frame 2 may or may not have reached the server
    // before the reset. Ack 0 shows that the id accepted earlier was forgotten as well.
    ASSERT_TRUE(runUntil(io, [&] {
        auto docs = server.documents();
        return !docs.empty() && docs.back().text == "<frame id=\"1\" ack=\"0\"><cmd n=\"again\"/></frame>";
    }));
    // Id 1 was already used before the reset. Had lastInId stayed at 1, this frame would be
    // ignored as a repeat and b would be missing below.
    server.sendFrameAs(1, 0, "<cmd n=\"b\"/>");
    ASSERT_TRUE(sync(server, session));
    EXPECT_EQ(session.delivered, (std::vector<std::string>{"a", "b"}));
}

TEST_F(XFLTest, CloseCodesAndFrameKinds) {
    struct Case {
        const char* name;
        std::function<void(FakeWsServer&)> send;
        int away;
        const char* logged;
        uint32_t level;
    };
    // Both close codes end the connection, but only 1001 is reported through onAway. The binary
    // case carries a well-formed frame document, so its type is the one reason for not delivering
    // it.
    const Case cases[] = {
        {"close 1001", [](FakeWsServer& ws) { ws.sendClose(1001); }, 1, "user leave or reload the page", Log::DBG},
        {"close 1000", [](FakeWsServer& ws) { ws.sendClose(1000); }, 0, "receive CLOSE frame with code 1000", Log::DBG},
        {"binary", [](FakeWsServer& ws) { ws.sendFrame(2, "<frame id=\"0\" ack=\"0\"><cmd n=\"bin\"/></frame>"); }, 0,
         "ignore frame type 2", Log::WRN},
        {"other root", [](FakeWsServer& ws) { ws.sendText("<hello><x/></hello>"); }, 0,
         "XFL::FrameParser skip tag [hello] on doc level 0", Log::PNC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        // Fresh counts for each case. This has to come before connect, which hands the pointer to
        // the transport.
        events = std::make_shared<TransportEvents>();
        FakeSignallingServer server;
        TestSession session(true);
        connect(session, server.port());
        c.send(server.ws());
        // The close cases are recognised by their name. In the others the connection must survive,
        // which sync proves by getting a marker through it.
        if (c.away || std::string(c.name).rfind("close", 0) == 0) {
            ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
            EXPECT_EQ(session.connection, nullptr);
        } else {
            ASSERT_TRUE(sync(server, session));
            EXPECT_TRUE(session.delivered.empty());
        }
        EXPECT_EQ(events->away, c.away);
        EXPECT_TRUE(log.contains(c.level, c.logged));
        EXPECT_TRUE(events->errors.empty());
        connection.reset();
        cvn::testing::runReady(io);
    }
}

// A text message in fragments reaches the parser whole; control frames may come between the fragments.
TEST_F(XFLTest, FragmentedMessagesAreParsedWhole) {
    const std::string document = "<frame id=\"0\" ack=\"0\"><cmd n=\"first\"/><cmd n=\"second\"/></frame>";
    for (size_t pieces : {2u, 5u}) {
        SCOPED_TRACE(pieces);
        events = std::make_shared<TransportEvents>();
        FakeSignallingServer server;
        TestSession session(true);
        connect(session, server.port());
        // Rounded up so that the pieces cover the whole document. It has 63 bytes: two pieces give
        // a step of 32 and lengths 32 and 31, five give a step of 13, four pieces of 13 and a last
        // one of 11.
        const size_t step = document.size() / pieces + 1;
        for (size_t i = 0; i < pieces; ++i) {
            const bool last = i + 1 == pieces;
            // In RFC 6455 opcode 1 starts a text message and 0 continues it; the last argument is
            // the FIN flag, set on the final piece alone.
            server.ws().sendFrame(i == 0 ? 1 : 0, document.substr(i * step, last ? std::string::npos : step), last);
            // Opcode 9 is a ping. With five pieces it falls between the second and the third, with
            // two it follows the last one.
            if (i == 1) server.ws().sendFrame(9, "between");
        }
        ASSERT_TRUE(sync(server, session));
        EXPECT_EQ(session.delivered, (std::vector<std::string>{"first", "second"}));
        EXPECT_TRUE(events->errors.empty());
        connection.reset();
        cvn::testing::runReady(io);
    }
}

// python-websockets sends a message of two and one of five fragments; the parser gets each whole.
TEST_F(XFLTest, FragmentsOfAStandardPeerAreParsedWhole) {
    if (!wstest::pythonWebsocketsInstalled()) GTEST_SKIP() << "python3-websockets is not installed";
    const std::string script = cvn::testing::tempPath("cvn-ws-peer.py"), out = cvn::testing::tempPath("cvn-ws-out");
    cvn::testing::ChildProcess peer;
    ASSERT_TRUE(wstest::startPythonPeer(peer, script, out, {"server"}));
    const uint16_t port = wstest::pythonServerPort(out);
    ASSERT_NE(port, 0) << cvn::testing::readFile(out);
    TestSession session(true);
    auto* transport = new ClientTransport(events);
    transport->session = &session;
    transport->path = "/fragments";
    connection.reset(new ASIO::ClientConnection(io, transport, "WSClient"));
    connection->connect("127.0.0.1", port, 5);
    // Also stops at the first error, so a refused message fails at once instead of using up the
    // whole wait.
    EXPECT_TRUE(runUntil(io, [&] { return session.delivered.size() >= 3 || !events->errors.empty(); }));
    EXPECT_EQ(session.delivered, (std::vector<std::string>{"two", "five", std::string(300, 'x')}));
    // The streamed part is evaluated only when the check fails, and then errors has a first
    // element.
    EXPECT_TRUE(events->errors.empty()) << events->errors[0];
    // The checks above are EXPECTs, so a failure among them still gets to this point, where the
    // peer is stopped and its files are removed.
    connection->close();
    cvn::testing::runReady(io);
    peer.stop(SIGTERM);
    std::remove(script.c_str());
    std::remove(out.c_str());
}

TEST_F(XFLTest, AFragmentedMessageBeyondTheBufferLimitIsRefused) {
    FakeSignallingServer server;
    TestSession session(true);
    connect(session, server.port());
    // Each fragment fits; together they pass the 1 MiB the transport accepts.
    const std::string piece(600 * 1024, ' ');
    // The opening tag has 22 bytes and each piece 614400, so the first fragment brings 614422 and
    // fits. The second raises the total to 1228822, over the limit of 1048576, and that sum is the
    // number in the error text.
    server.ws().sendFrame(1, "<frame id=\"0\" ack=\"0\">" + piece, false);
    server.ws().sendFrame(0, piece, true);
    ASSERT_TRUE(runUntil(io, [&] { return !events->errors.empty(); }));
    EXPECT_EQ(events->errors[0], "message of 1228822 bytes is over the buffer of 1048576 bytes");
    ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
    EXPECT_TRUE(session.delivered.empty());
}

TEST_F(XFLTest, ANewTextMessageInsideAFragmentedOneIsRefused) {
    FakeSignallingServer server;
    TestSession session(true);
    connect(session, server.port());
    // Leaves the message open by withholding FIN. Until it is finished, only continuation and
    // control frames may follow, so the next opcode 1 is an error although its own document is
    // complete.
    server.ws().sendFrame(1, "<frame id=\"0\" ack=\"0\">", false);
    server.ws().sendFrame(1, "<frame id=\"0\" ack=\"0\"><cmd n=\"x\"/></frame>", true);
    ASSERT_TRUE(runUntil(io, [&] { return !events->errors.empty(); }));
    EXPECT_EQ(events->errors[0], "new message inside a fragmented message");
    EXPECT_TRUE(session.delivered.empty());
}

TEST_F(XFLTest, MalformedDocumentsAreReadErrorsAfterWhatCameBefore) {
    struct Case {
        const char* document;
        std::vector<std::string> delivered;
        const char* error;
    };
    // The parser delivers commands as it reads them, so those ahead of the fault stay delivered.
    // The truncated document gives a and then fails inside the second cmd. An empty error text
    // matches whatever message was recorded, so there only the fact of an error is checked.
    const Case cases[] = {
        {"<frame id=\"1\" ack=\"0\"><cmd n=\"a\"/><cmd n=\"b\"", {"a"}, ""},
        {"<frame ack=\"0\"><cmd n=\"a\"/></frame>", {}, "id"},
        {"<frame id=\"x1\" ack=\"0\"><cmd n=\"a\"/></frame>", {}, "id"},
        {"<ack/>", {}, "lrfId"},
        {"<frame id=\"1\" ack=\"0\"><cmd n=\"a\"/><cmd/></frame>", {"a"}, "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        events = std::make_shared<TransportEvents>();
        FakeSignallingServer server;
        TestSession session(true);
        connect(session, server.port());
        server.sendDocument(c.document);
        ASSERT_TRUE(runUntil(io, [&] { return !events->errors.empty(); }));
        EXPECT_NE(events->errors[0].find(c.error), std::string::npos) << events->errors[0];
        EXPECT_EQ(session.delivered, c.delivered);
        ASSERT_TRUE(runUntil(io, [&] { return events->closed > 0; }));
        connection.reset();
        cvn::testing::runReady(io);
    }
}

// The service's end of a session, on our own server role; acks it receives are answered.
class ServerFactory : public ASIO::IConnectionFactory {
public:
    // Port 0 lets the system choose a free port, which port() then reads back from the acceptor.
    ServerFactory(boost::asio::io_context& io, TestSession& session) : m_io(io), m_session(session) {
        m_acceptor.reset(new ASIO::TCPAcceptor(this, io));
        m_acceptor->setAddr("127.0.0.1", 0);
        m_acceptor->prepare(true);
        m_acceptor->start();
    }
    // Every transport made here points at the one session of the test, which therefore has to
    // outlive the factory's connections.
    ASIO::Connection* newConnection(unsigned) override {
        auto* transport = new XFL::WSProtocol(1400, 32768);
        transport->session = &m_session;
        return new ASIO::Connection(m_io, transport, "WSServer");
    }
    uint16_t port() const { return uint16_t(m_acceptor->localPort()); }

private:
    boost::asio::io_context& m_io;
    TestSession& m_session;
    boost::shared_ptr<ASIO::TCPAcceptor> m_acceptor;
};

TEST_F(XFLTest, TheServiceEndAnswersStandAloneAcks) {
    TestSession session(false);
    ServerFactory factory(io, session);
    std::string answer;
    std::atomic<bool> done{false};
    // The peer's calls block, so it runs on a thread of its own while this thread drives io for
    // the server side. answer is written before done is set and is read after the join.
    std::thread client([&] {
        auto peer = cvn::testing::TcpPeer::connectTo(factory.port());
        peer.sendAll(
            "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        peer.readUntil("\r\n\r\n");
        peer.sendAll(FakeWsServer::encodeFrame(true, 1, "<frame id=\"5\" ack=\"0\"><cmd n=\"a\"/></frame>", true));
        peer.sendAll(FakeWsServer::encodeFrame(true, 1, "<ack lrfId=\"0\" />", true));
        std::string expected = FakeWsServer::encodeFrame(true, 1, "<ack lrfId=\"5\" />", false);
        answer = peer.readExactly(expected.size());
        done = true;
    });
    bool finished = runUntil(io, [&] { return done.load(); });
    // Joined before anything can return from the test: destroying a thread that is still joinable
    // terminates the process.
    client.join();
    ASSERT_TRUE(finished);
    // Frame 5 is accepted as the first one, so the reply to the incoming ack names 5. It is
    // unmasked, as frames from a server are.
    EXPECT_EQ(answer, FakeWsServer::encodeFrame(true, 1, "<ack lrfId=\"5\" />", false));
    EXPECT_EQ(session.delivered, std::vector<std::string>{"a"});
}

TEST(XFLWriterTest, FlushBoundaryAndEmptyFlush) {
    struct Case {
        uint32_t fill;
        bool flushes;
    };
    // The limit itself does not flush and one byte more does. resize sets the total size,
    // including what the buffer already held, so fill is directly the value compared with the
    // limit.
    const Case cases[] = {{24576, false}, {24577, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        TestSession session(true);
        session.writer->buffer().resize(c.fill, 'x');
        session.writer->flushIfFull();
        EXPECT_EQ(session.lastOutId, c.flushes ? 1u : 0u);
        // After a flush the new buffer starts at 64 bytes, not at zero.
        EXPECT_EQ(session.writer->bufferSize(), c.flushes ? 64u : c.fill);
    }
    // Flushing with nothing written still queues a frame with an empty body. The service role
    // leaves it unmasked, so its bytes can be compared with a fixed encoding, and with no
    // connection it stays at outHead to be read.
    TestSession session(false);
    session.writer->doFlush();
    ASSERT_EQ(session.queuedFrames, 1u);
    const std::string wire(reinterpret_cast<const char*>(session.outHead->bufferData()), session.outHead->bufferSize());
    EXPECT_EQ(wire, FakeWsServer::encodeFrame(true, 1, "<frame id=\"1\" ack=\"0\"></frame>", false));
}

// Reads the one "msg" element of a frame: its attribute and its text.
class MessageParser : public XFL::BaseFrameParser {
public:
    struct Text : XML::Listener {
        XML::Listener* startTag(std::string&, XML::AttributesStorage&) override { return nullptr; }
        bool endTag(std::string& tag) override { return tag == "msg"; }
        // Nothing to free: the listener is a member of the parser and lives as long as it does.
        void destroyXMLListener() override {}
        std::string text() const { return m_text; }
    };
    using BaseFrameParser::BaseFrameParser;
    XML::Listener* onL1FrameTag(std::string& tag, XML::AttributesStorage& attributes) override {
        if (tag != "msg") return BaseFrameParser::onL1FrameTag(tag, attributes);
        attribute = attributes.getString("t");
        return &text;
    }
    std::string attribute;
    Text text;
};

// Goes through unsigned char so that bytes above 0x7F shift to 0 to 15 and do not become a
// negative index.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A frame with every character XML 1.0 cannot carry in an attribute and in text is read by a standard reader
// (Python's xml.etree) and by ours, and everything else arrives as it was written.
TEST(XFLWriterTest, WhatXmlCannotCarryLeavesTheFrameReadable) {
    // Collects three kinds of trouble: the 29 control characters other than tab, line feed and
    // carriage return; bytes that are not UTF-8, 0xFF and a 0xC3 with no continuation byte; and
    // U+FFFE and U+FFFF, which are valid UTF-8 but not XML characters. In the expected text the
    // two bad bytes each become U+FFFD, while the control characters and the last two code points
    // are gone.
    std::string nasty = "k\xC3\xA9y <&>\"' \t\n";
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r') nasty += char(c);
    nasty += "bad\xFF\xC3(\xEF\xBF\xBE\xEF\xBF\xBF end";
    const std::string fffd = "\xEF\xBF\xBD";
    // Our reader keeps line feeds and tabs of an attribute as they are; XML's attribute normalization turns each
    // into a blank for a standard reader.
    const std::string kept = "k\xC3\xA9y <&>\"' \t\nbad" + fffd + fffd + "( end";
    std::string normalized = kept;
    for (char& ch : normalized)
        if (ch == '\t' || ch == '\n') ch = ' ';

    TestSession session(false);
    session.writer->buffer() += "<msg";
    // The length is passed along because the text contains a NUL byte.
    session.writer->appendAttr(" t=\"", Utils::EString(nasty.data(), nasty.size()));
    session.writer->buffer() += ">";
    XML::appendEncodeText(session.writer->buffer(), nasty);
    session.writer->buffer() += "</msg>";
    session.writer->doFlush();
    ASSERT_EQ(session.queuedFrames, 1u);
    const std::string wire(reinterpret_cast<const char*>(session.outHead->bufferData()), session.outHead->bufferSize());
    // Strips the WebSocket header. The payload length is taken as the wire size less 4, which is
    // right for an unmasked frame of 126 to 65535 bytes: two bytes plus a 16-bit length. The next
    // check would fail if the cut were in the wrong place.
    const std::string document = wire.substr(Protocols::WEBSocket::frameHeaderSize(uint32_t(wire.size() - 4), false));
    ASSERT_EQ(document.rfind("<frame ", 0), 0u) << document;

    TestSession reader(true);
    auto parser = std::make_unique<MessageParser>(reader);
    // Stays valid after the move, since the reader session keeps the same object.
    MessageParser* ours = parser.get();
    reader.parser = std::move(parser);
    reader.parser->parseFrame(document.data(), uint32_t(document.size()));
    EXPECT_EQ(ours->attribute, kept);
    // Our reader hands text over with its references, for the reading code to decode.
    EXPECT_EQ(XML::strDecode(ours->text.text()), kept);

    // An array and not a pointer to a literal, because mkstemp writes the chosen name into it.
    char path[] = "/tmp/cvn-xml-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, document.data(), document.size()), ssize_t(document.size()));
    close(fd);
    // The script stands in single quotes for the shell, so it uses double quotes alone. It prints
    // hex, which keeps line feeds and non-ASCII bytes intact on the way back, and standard error
    // is merged in so that a traceback shows up in the failure message.
    const std::string command = std::string(
                                    "python3 -c 'import sys, xml.etree.ElementTree as ET\n"
                                    "m = ET.parse(sys.argv[1]).getroot().find(\"msg\")\n"
                                    "print(m.get(\"t\").encode().hex()); print(m.text.encode().hex())' ") +
                                path + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string answer;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) answer.append(chunk, n);
    const int status = pclose(out);
    unlink(path);
    ASSERT_EQ(status, 0) << answer;
    // The attribute is expected with blanks for its tab and line feed, the element text with both
    // unchanged.
    EXPECT_EQ(answer, hex(normalized) + "\n" + hex(kept) + "\n");
}

TEST(XFLLogTest, SecretsAreMaskedInFrameLogLines) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the value is replaced and what surrounds it stays: the mask ends at the closing quote,
    // at the bar after an inline key, at a semicolon, a blank or an ampersand. Names and commands
    // not meant to be masked, such as fromName, MUTE or a value that merely contains the word key,
    // must come through unchanged. One input has no closing tag, so masking must not depend on a
    // complete document.
    const Case cases[] = {
        {"<hello userToken=\"tok\" ua=\"x\"/>", "<hello userToken=\"***\" ua=\"x\"/>"},
        {"<welcome sid=\"7\" key=\"123\" rtpKey=\"456\"/>", "<welcome sid=\"7\" key=\"***\" rtpKey=\"***\"/>"},
        {"<device stdToken=\"s\" voipToken=\"v\"/>", "<device stdToken=\"***\" voipToken=\"***\"/>"},
        {"<call authKey=\"a\" hostPin=\"9\"/>", "<call authKey=\"***\" hostPin=\"***\"/>"},
        {"<hello subscriptionToken=\"t\"/>", "<hello subscriptionToken=\"***\"/>"},
        {"<hello to=\"8005550100_111222333_8642_DE\" fromName=\"n\"/>", "<hello to=\"***\" fromName=\"n\"/>"},
        {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:QUJD|2^31\r\n",
         "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:***|2^31\r\n"},
        {"a=x AKey=secret;y sec:abc def", "a=x AKey=***;y sec:*** def"},
        {"<chatmsg fromSID=\"1\"><text>hello there</text><meta>m</meta></chatmsg>",
         "<chatmsg fromSID=\"1\"><text>***</text><meta>m</meta></chatmsg>"},
        {"<send-sms remote=\"1\" text=\"hi\"/>", "<send-sms remote=\"1\" text=\"***\"/>"},
        {"<frame id=\"3\" ack=\"1\"><message>PASSWORD 4 hunter2</message></frame>",
         "<frame id=\"3\" ack=\"1\"><message>PASSWORD 4 ***</message></frame>"},
        {"<message>NOTIFY-VERSION 4.0.190\r\nNOTIFY-PIN 4821\r\nCHAT-MSG 3 private aGk=\r\n</message>",
         "<message>NOTIFY-VERSION 4.0.190\r\nNOTIFY-PIN ***\r\nCHAT-MSG 3 private ***\r\n</message>"},
        {"<message>RP_OPEN 5 https://h/r.mp3?pswd=cXdl&amp;id=2",
         "<message>RP_OPEN 5 https://h/r.mp3?pswd=***&amp;id=2"},
        {"<message>MUTE 6 3 True</message>", "<message>MUTE 6 3 True</message>"},
        {"<frame id=\"1\" ack=\"2\"><cmd n=\"keyless\"/></frame>",
         "<frame id=\"1\" ack=\"2\"><cmd n=\"keyless\"/></frame>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(XFL::maskForLog(c.in, uint32_t(std::strlen(c.in))), c.out);
    }
}

// A client that ends its call and at once starts another opens a new session on a new connection; the hang-up it
// sent on the old one can reach the gateway after the new session's first frame. It belongs to the old session: it
// is kept as a document but neither taken as a command nor allowed to move the new session's numbering past the
// frames still to come.
TEST(FakeGatewaySessionTest, AFrameLateOnAReplacedConnectionStaysOutOfTheNewSession) {
    FakeSignallingServer server;
    server.serveGateway(nullptr, {});
    // Opens a connection and completes its upgrade. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    const auto open = [&](const std::string& path) {
        auto peer = cvn::testing::TcpPeer::connectTo(server.port());
        peer.sendAll("GET " + path +
                     " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        EXPECT_NE(peer.readUntil("\r\n\r\n").find(" 101 "), std::string::npos);
        return peer;
    };
    // Returns once the server has recorded the document, or false after 30 seconds. Waiting fixes
    // the order across the two connections; otherwise frames on separate sockets could be taken in
    // either order.
    const auto send = [&](cvn::testing::TcpPeer& peer, const std::string& frame) {
        // Read before sending, so that a document recorded at once is still seen as new.
        const size_t before = server.documents().size();
        peer.sendAll(FakeWsServer::encodeFrame(true, 1, frame, true));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (server.documents().size() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return server.documents().size() > before;
    };
    auto first = open("/ws2sip.new");
    ASSERT_TRUE(send(first, "<frame id=\"7\" ack=\"0\"><cmd n=\"old\"/></frame>"));
    auto second = open("/ws2sip.new");
    ASSERT_TRUE(send(second, "<frame id=\"1\" ack=\"0\"><cmd n=\"hello\"/></frame>"));
    ASSERT_TRUE(send(first, "<frame id=\"8\" ack=\"0\"><stoped reason=\"Hangup\"/></frame>"));
    ASSERT_TRUE(send(second, "<frame id=\"2\" ack=\"1\"><cmd n=\"invite\"/></frame>"));
    EXPECT_EQ(server.commands(),
              (std::vector<std::string>{"<cmd n=\"old\"/>", "<cmd n=\"hello\"/>", "<cmd n=\"invite\"/>"}));
    // If the late frame 8 had counted, the last id would be 8 and the invite with id 2 would have
    // been taken for a repeat.
    EXPECT_EQ(server.lastInId(), 2u);
    const auto docs = server.documents();
    ASSERT_EQ(docs.size(), 4u);
    // Documents are kept in arrival order, so index 2 is the hang-up that came on the first
    // connection.
    EXPECT_FALSE(docs[2].accepted);
}

}  // namespace
