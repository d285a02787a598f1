#include "cvn_common/ASIO/Connection.h"

#include "ConnectionSocket.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_common/Utils/FileRange.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using cvn::testing::RecordingProtocol;
using cvn::testing::runUntil;
using Events = RecordingProtocol::Events;
using namespace std::chrono_literals;

namespace {

class ConnectionTest : public testing::Test {
protected:
    struct Client {
        std::shared_ptr<Events> events = std::make_shared<Events>();
        RecordingProtocol* protocol = nullptr;
        boost::shared_ptr<ASIO::ClientConnection> connection;
    };

    Client makeClient(RecordingProtocol* protocol = nullptr) {
        Client c;
        c.protocol = protocol ? protocol : new RecordingProtocol(c.events);
        c.connection.reset(new ASIO::ClientConnection(io, c.protocol, "ClientConnection"));
        opened.push_back(c.connection);
        return c;
    }
    // Protocols made by the test share the client's events.
    Client makeClient(std::shared_ptr<Events> events, RecordingProtocol* protocol) {
        Client c = makeClient(protocol);
        c.events = std::move(events);
        return c;
    }

    void runFor(std::chrono::milliseconds span) {
        auto end = std::chrono::steady_clock::now() + span;
        runUntil(
            io, [&] { return std::chrono::steady_clock::now() >= end; }, span + 100ms);
    }

    // Streams call into the manual clock when they go, so they must go first.
    void TearDown() override {
        for (auto& stream : opened) stream->close();
        opened.clear();
        cvn::testing::runReady(io);
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    std::vector<boost::shared_ptr<ASIO::IOStream>> opened;
};

uint16_t closedPort() { return cvn::testing::refusedLoopbackPort(); }

// Fills the accept queue of a listener that never accepts, so that further connects hang in SYN_SENT.
std::vector<int> fillBacklog(uint16_t port) {
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        fds.push_back(fd);
    }
    usleep(100000);
    return fds;
}

}  // namespace

TEST_F(ConnectionTest, EchoesThroughLoopback) {
    cvn::testing::EchoServer echo;
    Client c = makeClient();
    c.connection->connect("127.0.0.1", echo.port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
    EXPECT_EQ(c.connection->streamState(), ASIO::IOStream::Connected);
    c.connection->sendRaw("hello", 5, 0);
    c.connection->sendBuffer(new Utils::StrBuffer(" world"));
    ASSERT_TRUE(runUntil(io, [&] { return c.events->received.size() >= 11; }));
    EXPECT_EQ(c.events->received, "hello world");
    EXPECT_EQ(c.connection->remoteIp4(), 0x7F000001u);
    EXPECT_EQ(c.connection->remotePort(), echo.port());
    EXPECT_EQ(c.connection->remoteName(), "127.0.0.1:" + std::to_string(echo.port()));
    EXPECT_THROW(
        {
            ASIO::IPv6Addr v6;
            c.connection->remoteIPv6(v6);
        },
        std::exception);
    c.connection->close();
    c.connection->close();
    EXPECT_EQ(c.events->closed, 1);
    EXPECT_TRUE(c.events->errors.empty());
}

TEST_F(ConnectionTest, QueuedDataGoesOutInOrderBeforeTheProtocolHears) {
    struct SendOnConnect : RecordingProtocol {
        using RecordingProtocol::RecordingProtocol;
        void onConnected(ASIO::IOStream* stream) override {
            RecordingProtocol::onConnected(stream);
            stream->sendRaw("c", 1, 0);
        }
    };
    cvn::testing::TcpListener listener;
    auto events = std::make_shared<Events>();
    Client c = makeClient(events, new SendOnConnect(events));
    c.connection->sendRaw("a", 1, 0);
    c.connection->sendRaw("b", 1, 0);
    EXPECT_EQ(c.connection->buffersInSendQueue(), 2u);
    c.connection->connect("127.0.0.1", listener.port(), 5);
    std::string got;
    ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
    cvn::testing::TcpPeer peer = listener.accept();
    ASSERT_TRUE(peer.valid());
    runUntil(io, [&] {
        got += peer.readAvailable(1ms);
        return got.size() >= 3;
    });
    EXPECT_EQ(got, "abc");
}

TEST_F(ConnectionTest, RefusedConnectionReportsOneConnectError) {
    Client c = makeClient();
    c.connection->connect("127.0.0.1", closedPort(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->closed == 1; }));
    runFor(100ms);
    ASSERT_EQ(c.events->errors.size(), 1u);
    EXPECT_EQ(c.events->errors[0].opName, "CONNECT");
    EXPECT_EQ(c.events->errors[0].code, ECONNREFUSED);
    EXPECT_EQ(c.connection->streamState(), ASIO::IOStream::Closed);
}

TEST_F(ConnectionTest, ConnectTimeOutReportsOneConnectError) {
    cvn::testing::TcpListener listener(0);
    std::vector<int> fillers = fillBacklog(listener.port());
    Client c = makeClient();
    cvn::testing::LogCapture capture;
    c.connection->connect("127.0.0.1", listener.port(), 3);
    runFor(100ms);
    ASSERT_EQ(c.events->connected, 0) << "the backlog did not hold the connect back";
    clock.advance(2999);
    runFor(20ms);
    EXPECT_TRUE(c.events->errors.empty());
    clock.advance(1);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->closed == 1; }));
    runFor(100ms);  // The aborted connect completes afterwards and must stay silent.
    ASSERT_EQ(c.events->errors.size(), 1u);
    EXPECT_EQ(c.events->errors[0].opName, "CONNECT");
    EXPECT_EQ(c.events->errors[0].message, "Connection timed out");
    EXPECT_EQ(c.events->errors[0].code, -1);
    EXPECT_TRUE(capture.contains(Log::IO1, "setup connection timeout to 3"));
    for (int fd : fillers) ::close(fd);
}

TEST_F(ConnectionTest, ConnectTwiceRaises) {
    Client c = makeClient();
    c.connection->setResolvedAddressesForTesting({"127.0.0.1"});
    c.connection->connect("h", closedPort(), 1);
    try {
        c.connection->connect("h", 1, 1);
        FAIL() << "second connect accepted";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("]::connect() current state is 1"), std::string::npos) << e.what();
    }
    c.connection->close();
}

TEST_F(ConnectionTest, ChoosesAmongResolvedAddresses) {
    struct Case {
        const char* name;
        bool all;
        std::vector<std::string> addresses;
        bool listen;  // on 127.0.0.1
        std::vector<std::string> tried;
        bool connects;
    };
    const Case cases[] = {
        {"one per family", false, {"::1", "::1", "127.0.0.1", "127.0.0.1"}, false, {"[::1]", "127.0.0.1"}, false},
        {"every address",
         true,
         {"::1", "::1", "127.0.0.1", "127.0.0.1"},
         false,
         {"[::1]", "[::1]", "127.0.0.1", "127.0.0.1"},
         false},
        {"falls through to IPv4", false, {"::1", "127.0.0.1"}, true, {"[::1]", "127.0.0.1"}, true},
        {"unusable list", false, {}, false, {}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<cvn::testing::TcpListener> listener;
        uint16_t port = closedPort();
        if (k.listen) {
            listener = std::make_unique<cvn::testing::TcpListener>();
            port = listener->port();
        }
        cvn::testing::LogCapture capture;
        Client c = makeClient();
        c.connection->setResolvedAddressesForTesting(k.addresses);
        if (k.all)
            c.connection->connect2all("peer.test", port, 5);
        else
            c.connection->connect("peer.test", port, 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1 || c.events->closed == 1; }));
        std::vector<std::string> tried;
        for (const auto& line : capture.lines()) {
            auto at = line.text.find("]::tryConnect() to ");
            if (at == std::string::npos) continue;
            std::string endpoint = line.text.substr(at + 19);
            tried.push_back(endpoint.substr(0, endpoint.rfind(':')));
        }
        EXPECT_EQ(tried, k.tried);
        EXPECT_EQ(c.events->connected == 1, k.connects);
        if (!k.connects) {
            ASSERT_EQ(c.events->errors.size(), 1u);
            EXPECT_EQ(c.events->errors[0].opName, "CONNECT");
            if (k.addresses.empty()) {
                EXPECT_EQ(c.events->errors[0].message, "No suitable endpoint found");
            }
        }
        c.connection->close();
    }
}

TEST_F(ConnectionTest, SendQueueLimitClosesWithoutError) {
    for (uint32_t queued : {999u, 1000u}) {
        SCOPED_TRACE(queued);
        cvn::testing::TcpListener listener;
        Client c = makeClient();
        c.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        c.connection->setSendQueueLimit(1000);
        cvn::testing::LogCapture capture;
        // All on the io thread, so no write completes in between.
        std::string block(queued, 'q');
        c.connection->sendRaw(block.data(), queued, 0);
        c.connection->sendRaw("x", 1, 0);
        runFor(50ms);
        bool overflow = queued >= 1000;
        EXPECT_EQ(c.events->closed, overflow ? 1 : 0);
        EXPECT_TRUE(c.events->errors.empty());
        EXPECT_EQ(capture.contains(Log::FLT, "send queue overflow (have 1000 limit 1000)"), overflow);
        if (!overflow) {
            EXPECT_EQ(peer.readExactly(queued + 1).size(), queued + 1);
        }
        c.connection->close();
    }
}

TEST_F(ConnectionTest, CloseAfterSendClosesOnceItsBatchIsWritten) {
    cvn::testing::TcpListener listener;
    Client c = makeClient();
    c.connection->connect("127.0.0.1", listener.port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
    cvn::testing::TcpPeer peer = listener.accept();
    c.connection->sendRaw("bye", 3, ASIO::IOStream::CloseAfterSend);
    c.connection->sendRaw("late", 4, 0);  // Queued while the first batch is in flight: never sent.
    ASSERT_TRUE(runUntil(io, [&] { return c.events->closed == 1; }));
    EXPECT_EQ(peer.readAvailable(100ms), "bye");
    EXPECT_TRUE(peer.waitForClose());
}

TEST_F(ConnectionTest, ABatchEndsWithTheBufferThatClosesAfterItsSend) {
    struct Case {
        std::vector<std::pair<const char*, uint32_t>> sends;
        const char* received;
    };
    const uint32_t closes = ASIO::IOStream::CloseAfterSend;
    // The first buffer goes out at once; the rest queue behind its write.
    const std::vector<Case> cases = {
        {{{"a", 0}, {"b", 0}, {"bye", closes}, {"late", 0}}, "abbye"},
        {{{"a", 0}, {"bye", closes}, {"again", closes}}, "abye"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.received);
        cvn::testing::TcpListener listener;
        Client c = makeClient();
        c.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        for (const auto& [text, flags] : k.sends) c.connection->sendRaw(text, unsigned(std::strlen(text)), flags);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->closed == 1; }));
        EXPECT_EQ(peer.readAvailable(100ms), k.received);
        EXPECT_TRUE(peer.waitForClose());
        EXPECT_TRUE(c.events->errors.empty());
    }
}

TEST_F(ConnectionTest, APromptPacketLiftsTheDelayForItsBatchOnlyAndKeepsAConnectionThatNeverDelays) {
    struct Case {
        const char* name;
        bool kept;
    };
    for (const Case& c : {Case{"delaying connection", false}, Case{"connection set to never delay", true}}) {
        SCOPED_TRACE(c.name);
        cvn::testing::TcpListener listener;
        Client client = makeClient();
        client.connection->setNoDelay(c.kept);  // before the connect: applied once connected
        client.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return client.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        EXPECT_EQ(client.connection->noDelay(), c.kept);
        client.connection->sendRaw("now", 3, ASIO::IOStream::NoDelaySend);
        ASSERT_TRUE(runUntil(io, [&] { return client.connection->isSendQueueEmpty(); }));
        EXPECT_EQ(peer.readAvailable(100ms), "now");
        EXPECT_EQ(client.connection->noDelay(), c.kept) << "after the prompt batch";
        client.connection->close();
    }
}

// On a connection that never delays, and for a prompt batch, a batch larger than one turn goes a turn at a time, so
// that what else waits on the io context (a reader of the same bytes on the same thread) runs between the turns,
// even when the socket would take far more in one call. A connection that delays writes the batch whole: a short
// tail between turns would hold the next short segment until the peer's delayed acknowledgement. So does a
// connection that never delays for a buffer that gathers a burst.
TEST_F(ConnectionTest, ALargeBatchGoesATurnAtATimeUnlessTheConnectionDelays) {
    struct Case {
        const char* name;
        bool kept;
        uint32_t flags;
        bool inTurns;
    };
    const Case cases[] = {
        {"connection set to never delay", true, 0, true},
        {"prompt batch", false, ASIO::IOStream::NoDelaySend, true},
        {"delaying connection", false, 0, false},
        {"gathered burst on a connection set to never delay", true, ASIO::IOStream::WholeSend, false},
    };
    std::string bytes(1 << 20, 'x');
    for (size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = char('a' + (i / 4096) % 26);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::TcpListener listener;
        Client client = makeClient();
        client.connection->setNoDelay(c.kept);
        client.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return client.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        client.connection->setSysSNDBuf(4 << 20);
        for (int batch = 0; batch < 2; ++batch) {
            std::optional<size_t> writtenBefore;  // when the handler queued ahead of the rest of the batch runs
            boost::asio::post(io, [&] { writtenBefore = client.connection->socket().written; });
            client.connection->sendRaw(bytes.data(), unsigned(bytes.size()), c.flags);
            std::string received;
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (received.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
                cvn::testing::runReady(io);
                peer.readSomeInto(received, 5ms);
            }
            ASSERT_TRUE(writtenBefore.has_value());
            EXPECT_GT(*writtenBefore, 0u);
            if (c.inTurns) {
                EXPECT_LE(*writtenBefore, ASIO::Connection::Socket::kBytesPerTurn);
            } else {
                // As much as the socket took in one call: the whole megabyte here, far more than a turn anyway.
                EXPECT_GT(*writtenBefore, 4 * ASIO::Connection::Socket::kBytesPerTurn);
            }
            EXPECT_TRUE(received == bytes)
                << received.size() << " of " << bytes.size()
                << " bytes, in order: " << (bytes.compare(0, received.size(), received) == 0);
            EXPECT_TRUE(runUntil(io, [&] { return client.connection->isSendQueueEmpty(); }));
            EXPECT_EQ(client.connection->noDelay(), c.kept) << "after batch " << batch;
        }
        EXPECT_TRUE(client.events->errors.empty());
        client.connection->close();
    }
}

// Held writes only queue: the peer gets nothing until the last release, then everything in order; a release while
// a write is under way leaves the rest to that write's completion.
TEST_F(ConnectionTest, HeldWritesGoOutAtTheLastRelease) {
    struct Case {
        const char* name;
        int holds;
        bool writing;  // a write starts before the hold
    };
    for (const Case& k : {Case{"one hold", 1, false}, Case{"nested holds", 2, false}, Case{"under a write", 1, true}}) {
        SCOPED_TRACE(k.name);
        cvn::testing::TcpListener listener;
        Client c = makeClient();
        c.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        std::string expected;
        if (k.writing) {
            c.connection->sendRaw("first ", 6, 0);
            expected = "first ";
        }
        for (int i = 0; i < k.holds; ++i) c.connection->holdWrites();
        for (const char* text : {"a", "b", "c"}) {
            c.connection->sendRaw(text, 1, 0);
            expected += text;
        }
        for (int i = 0; i < k.holds; ++i) {
            runFor(20ms);
            EXPECT_FALSE(c.connection->isSendQueueEmpty());
            if (k.writing) {
                EXPECT_EQ(peer.readAvailable(50ms), "first ");
                expected.erase(0, 6);
            } else {
                EXPECT_EQ(peer.readAvailable(50ms), "");
            }
            c.connection->releaseWrites();
        }
        ASSERT_TRUE(runUntil(io, [&] { return c.connection->isSendQueueEmpty(); }));
        EXPECT_EQ(peer.readAvailable(100ms), expected);
        c.connection->close();
    }
}

namespace {

// Bytes of a block that several buffers share, as packets made one behind the other in one run of memory, and a
// tail that may lie right behind them or in a block of its own.
class ViewBuffer : public Utils::IBuffer {
public:
    using Block = std::shared_ptr<const std::string>;
    ViewBuffer(Block block, size_t at, size_t size, Block tailBlock, size_t tailAt, size_t tailSize)
        : m_block(std::move(block)), m_tailBlock(std::move(tailBlock)), m_at(at), m_size(size) {
        if (tailSize) setTail(reinterpret_cast<const uint8_t*>(m_tailBlock->data()) + tailAt, uint32_t(tailSize));
    }
    const uint8_t* bufferData() const override { return reinterpret_cast<const uint8_t*>(m_block->data()) + m_at; }
    uint32_t bufferSize() const override { return uint32_t(m_size); }
    void destroyBuffer() override { delete this; }

private:
    Block m_block, m_tailBlock;
    size_t m_at, m_size;
};

// One buffer of a case: `tail` of its bytes as its tail, right behind the rest or (tailApart) in a block of its
// own; `behind`: its bytes lie right behind the last buffer's (behind its tail, unless that is apart).
struct Piece {
    size_t size;
    size_t tail = 0;
    bool behind = false;
    bool tailApart = false;
};

// Queues the pieces under one hold, each marked by the count of pieces before it, and reads until the peer has them
// all; true when it got every byte once, in order.
bool deliverBatch(boost::asio::io_context& io, ASIO::ClientConnection& connection, cvn::testing::TcpPeer& peer,
                  const std::vector<Piece>& pieces, int& marked) {
    std::string expected;
    std::vector<std::string> bytes;
    for (const Piece& p : pieces) {
        std::string one(p.size, char('a' + marked % 26));
        one[0] = char('A' + marked % 26);
        ++marked;
        expected += one;
        bytes.push_back(std::move(one));
    }
    connection.holdWrites();
    for (size_t i = 0; i < pieces.size();) {
        size_t end = i + 1;
        while (end < pieces.size() && pieces[end].behind) ++end;
        // The run's bytes side by side in one block, each apart tail in one of its own.
        std::string run;
        for (size_t k = i; k < end; ++k)
            run += pieces[k].tailApart ? bytes[k].substr(0, pieces[k].size - pieces[k].tail) : bytes[k];
        const auto block = std::make_shared<const std::string>(std::move(run));
        size_t at = 0;
        for (size_t k = i; k < end; ++k) {
            const Piece& p = pieces[k];
            const size_t head = p.size - p.tail;
            if (p.tailApart) {
                auto tail = std::make_shared<const std::string>(bytes[k].substr(head));
                connection.sendBuffer(new ViewBuffer(block, at, head, tail, 0, p.tail));
                at += head;
            } else {
                connection.sendBuffer(new ViewBuffer(block, at, head, block, at + head, p.tail));
                at += p.size;
            }
        }
        i = end;
    }
    connection.releaseWrites();
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (received.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        cvn::testing::runReady(io);
        received += peer.readAvailable(5ms);
    }
    return received == expected && runUntil(io, [&] { return connection.isSendQueueEmpty(); });
}

std::vector<Piece> sized(const std::vector<size_t>& sizes, bool behind = false) {
    std::vector<Piece> pieces;
    for (size_t size : sizes) pieces.push_back({size, 0, behind && !pieces.empty(), false});
    return pieces;
}

}  // namespace

// A batch goes as the buffers' own pieces, those that lie one behind the other as one, a bounded number of pieces
// per system call, the last of a call often written only in part. Whatever the mix, the peer gets every byte once,
// in order, batch after batch (more pieces than one call takes, then a small batch that reuses the room), through
// a socket of ordinary size and one whose tiny send buffer splits every write.
TEST_F(ConnectionTest, ABatchOfManySmallAndLargeBuffersArrivesWholeAndInOrder) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        size_t writtenAs;  // pieces of the gathered write; 0: as many as the buffers' pieces
    };
    std::vector<size_t> mixed;
    for (int i = 0; i < 60; ++i) mixed.push_back(i % 7 == 0 ? 5000 : i % 5 == 0 ? 2048 : size_t(1 + i * 13));
    // Runs of five, each run one piece.
    std::vector<Piece> runs;
    for (int i = 0; i < 100; ++i) runs.push_back({size_t(30 + i), 0, i % 5 != 0, false});
    // Tails right behind their buffers and tails apart, among buffers that lie one behind the other: a run of
    // three with tails behind, then an apart tail, which ends the piece.
    std::vector<Piece> tails;
    for (int i = 0; i < 90; ++i) tails.push_back({size_t(200 + i), 100, i % 4 != 0, i % 4 == 3});
    const Case cases[] = {
        {"fewer than one call takes", sized(std::vector<size_t>(16, 40)), 0},
        {"many small", sized(std::vector<size_t>(400, 301)), 0},
        {"small among large", sized(mixed), 0},
        {"large first and last",
         sized({70000, 10, 20, 30, 2047, 40, 50, 60, 70, 80, 90, 11, 12, 13, 14, 15, 16, 17, 70000}), 0},
        {"one behind the other", sized(std::vector<size_t>(1500, 301), true), 1},
        {"runs one behind the other", runs, 20},
        {"more pieces than one call takes", sized(std::vector<size_t>(1200, 300)), 0},
        {"larger than a turn, cut inside pieces", sized({200000, 300, 65536, 1, 131071, 65235}), 0},
        {"tails", tails, 45},  // two pieces for each run of four, one for the last two
        {"a small one after it", sized(std::vector<size_t>(40, 17)), 0},
    };
    for (const bool tight : {false, true}) {
        SCOPED_TRACE(tight ? "tiny send buffer" : "ordinary send buffer");
        cvn::testing::TcpListener listener;
        Client c = makeClient();
        c.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        if (tight) c.connection->setSysSNDBuf(2048);
        int marked = 0;
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            EXPECT_TRUE(deliverBatch(io, *c.connection, peer, k.pieces, marked));
            if (k.writtenAs) {
                EXPECT_EQ(c.connection->socket().batch.size(), k.writtenAs);
            }
        }
        EXPECT_TRUE(c.events->errors.empty());
        c.connection->close();
    }
}

// File ranges go from the file between memory buffers, in queue order; ranges that follow each other in one file are
// one send, and a file that ends before its range fails the write after the bytes it had.
TEST_F(ConnectionTest, FileRangesGoFromTheFileInOrderAndAShortFileFailsTheWrite) {
    struct Item {
        const char* text;  // null: a range of file `file`
        int file;
        uint64_t offset;
        uint32_t size;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::string received;
        uint64_t endedAt;  // where the short file was found to end; UINT64_MAX: no error
    };
    const std::string first = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 bytes
    const std::string second = "!@#$%^&*()";
    const std::string big(3 << 20, 'q');  // more than the socket takes at once
    const Case cases[] = {
        {"ranges one behind the other, another file's, buffers between",
         {{"<", 0, 0, 0},
          {nullptr, 0, 0, 10},
          {nullptr, 0, 10, 10},
          {nullptr, 1, 5, 3},
          {"|", 0, 0, 0},
          {nullptr, 0, 30, 5},
          {nullptr, 0, 2, 2},
          {">", 0, 0, 0}},
         "<" + first.substr(0, 20) + second.substr(5, 3) + "|" + first.substr(30, 5) + first.substr(2, 2) + ">",
         UINT64_MAX},
        {"a range alone", {{nullptr, 1, 0, 10}}, second, UINT64_MAX},
        {"a range larger than the socket takes",
         {{"[", 0, 0, 0}, {nullptr, 2, 0, uint32_t(big.size())}, {"]", 0, 0, 0}},
         "[" + big + "]",
         UINT64_MAX},
        {"a range past the end of its file",
         {{"<", 0, 0, 0}, {nullptr, 0, 30, 20}, {">", 0, 0, 0}},
         "<" + first.substr(30),
         40},
    };
    const std::string folder = ::testing::TempDir() + "connection-ranges-XXXXXX";
    std::string dir = folder;
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::vector<std::shared_ptr<Utils::FileRange::Source>> sources;
    for (const std::string* bytes : {&first, &second, &big}) {
        const std::string path = dir + "/" + std::to_string(sources.size());
        const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes->data(), bytes->size()), ssize_t(bytes->size()));
        sources.push_back(Utils::FileRange::Source::duplicate(fd));
        ::close(fd);
        ::unlink(path.c_str());
        ASSERT_TRUE(sources.back());
    }
    ::rmdir(dir.c_str());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cvn::testing::TcpListener listener;
        Client c = makeClient();
        ASSERT_TRUE(c.connection->sendsFileRanges());
        c.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        // A source shared with other cases keeps no end found by an earlier one.
        std::vector<std::shared_ptr<Utils::FileRange::Source>> own;
        for (size_t i = 0; i < sources.size(); ++i)
            own.push_back(Utils::FileRange::Source::duplicate(sources[i]->fd()));
        c.connection->holdWrites();
        for (const Item& item : k.items) {
            if (item.text)
                c.connection->sendRaw(item.text, unsigned(std::strlen(item.text)), 0);
            else
                c.connection->sendBuffer(new Utils::FileRange(own[size_t(item.file)], item.offset, item.size,
                                                              ASIO::IOStream::FileRangeSend));
        }
        c.connection->releaseWrites();
        std::string received;
        const bool fails = k.endedAt != UINT64_MAX;
        ASSERT_TRUE(runUntil(io, [&] {
            received += peer.readSome(1ms);
            return fails ? !c.events->errors.empty() : received.size() >= k.received.size() && c.events->allWritten > 0;
        }));
        if (fails) received += peer.readAvailable(100ms);
        EXPECT_TRUE(received == k.received) << received.size() << " bytes of " << k.received.size();
        uint64_t at = 0;
        EXPECT_EQ(own[0]->ended(at), fails);
        if (fails) {
            EXPECT_EQ(at, k.endedAt);
            ASSERT_EQ(c.events->errors.size(), 1u);
            EXPECT_EQ(c.events->errors[0].op, unsigned(ASIO::IOStream::OpWrite));
            EXPECT_EQ(c.events->errors[0].code, EIO);
        } else {
            EXPECT_TRUE(c.events->errors.empty());
        }
        c.connection->close();
    }
}

TEST_F(ConnectionTest, SendAfterPostCloseIsReleasedWithWarning) {
    cvn::testing::TcpListener listener;
    Client c = makeClient();
    c.connection->connect("127.0.0.1", listener.port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
    cvn::testing::TcpPeer peer = listener.accept();
    cvn::testing::LogCapture capture;
    uint32_t buffers = Utils::IBuffer::s_iBuffersCount.load();
    c.connection->postClose(true);
    c.connection->sendRaw("x", 1, 0);
    EXPECT_EQ(Utils::IBuffer::s_iBuffersCount.load(), buffers);
    EXPECT_TRUE(capture.contains(Log::WRN, "::sendBuffer() ignore data for connection state 4"));
    ASSERT_TRUE(runUntil(io, [&] { return c.events->closed == 1; }));
    c.connection->postClose(true);
    EXPECT_TRUE(capture.contains(Log::DBG, "::postClose() ignored, connection state is 5"));
}

TEST_F(ConnectionTest, IOTimeOutTicksThenFails) {
    for (bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive);
        cvn::testing::TcpListener listener;
        Client c = makeClient();
        c.protocol->keepAlive = keepAlive;
        c.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
        cvn::testing::TcpPeer peer = listener.accept();
        c.connection->setIOTimeOut(20, 4);
        EXPECT_EQ(c.connection->getIOTimeOutSec(), 20u);
        for (int tick = 0; tick < 8 && c.events->closed == 0; ++tick) {
            clock.advance(5000);
            runFor(10ms);
        }
        if (keepAlive) {
            EXPECT_EQ(c.events->closed, 0);
            EXPECT_EQ(c.events->idleReports.size(), 8u);
        } else {
            EXPECT_EQ(c.events->idleReports, (std::vector<std::pair<int, int>>{{3, 3}, {2, 2}, {1, 1}}));
            ASSERT_EQ(c.events->errors.size(), 1u);
            EXPECT_EQ(c.events->errors[0].opName, "READ");
            EXPECT_EQ(c.events->errors[0].message, "IO Timeout");
            EXPECT_EQ(c.events->errors[0].code, 60);
            EXPECT_EQ(c.events->closed, 1);
        }
        c.connection->close();
    }
}

// A file batch that takes longer than the time-out to drain keeps its write ticks while its bytes move; the read
// ticks run on, so a protocol that sees the writes (the HTTP loader) keeps the connection.
TEST_F(ConnectionTest, AFileBatchMovingBytesIsWriteProgressBeforeItEnds) {
    const std::string folder = ::testing::TempDir() + "connection-slow-XXXXXX";
    std::string dir = folder;
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/big";
    const size_t size = 48 << 20;  // more than the loopback buffers hold: the rest waits for the peer's reads
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    auto source = Utils::FileRange::Source::duplicate(fd);
    ::close(fd);
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    ASSERT_TRUE(source);
    cvn::testing::TcpListener listener;
    Client c = makeClient();
    c.connection->connect("127.0.0.1", listener.port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
    cvn::testing::TcpPeer peer = listener.accept();
    c.connection->setSysSNDBuf(64 * 1024);
    c.connection->setIOTimeOut(20, 4);
    c.connection->sendBuffer(new Utils::FileRange(source, 0, uint32_t(size), ASIO::IOStream::FileRangeSend));
    runFor(20ms);
    size_t received = 0;
    std::vector<size_t> takenPerTick;
    std::vector<char> chunk(1 << 20);
    for (int tick = 0; tick < 8 && c.events->closed == 0; ++tick) {
        clock.advance(5000);
        // Between ticks the peer takes some of the batch, which lets the connection write more.
        size_t taken = 0;
        for (int read = 0; read < 4; ++read) {
            taken += peer.readSomeInto(chunk.data(), chunk.size(), 100ms);
            runFor(5ms);
        }
        takenPerTick.push_back(taken);
        received += taken;
    }
    ASSERT_EQ(takenPerTick.size(), 4u);
    for (size_t taken : takenPerTick) EXPECT_GT(taken, 0u);
    EXPECT_LT(received, size) << "the batch ended before the time-out";
    EXPECT_EQ(c.events->allWritten, 0);
    EXPECT_EQ(c.events->idleReports, (std::vector<std::pair<int, int>>{{3, 3}, {2, 3}, {1, 3}}));
    ASSERT_EQ(c.events->errors.size(), 1u);
    EXPECT_EQ(c.events->errors[0].message, "IO Timeout");
    c.connection->close();
}

TEST_F(ConnectionTest, ReturnedBytesAreReadBeforeTheSocket) {
    cvn::testing::TcpListener listener;
    Client c = makeClient();
    c.connection->connect("127.0.0.1", listener.port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
    cvn::testing::TcpPeer peer = listener.accept();
    c.connection->returnData("", 0);
    c.connection->returnData("xy", 2);
    c.connection->returnData("z", 1);
    peer.sendAll("A");
    ASSERT_TRUE(runUntil(io, [&] { return c.events->received == "Axyz"; }));
    peer.sendAll("B");
    ASSERT_TRUE(runUntil(io, [&] { return c.events->received == "AxyzB"; }));
}

TEST_F(ConnectionTest, Ipv4QueriesOnIpv6PeerRaise) {
    boost::asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code error;
    acceptor.open(boost::asio::ip::tcp::v6(), error);
    if (!error) acceptor.bind({boost::asio::ip::make_address("::1"), 0}, error);
    if (error) GTEST_SKIP() << "no IPv6 loopback here";
    acceptor.listen();
    Client c = makeClient();
    c.connection->setResolvedAddressesForTesting({"::1"});
    c.connection->connect("v6.test", acceptor.local_endpoint().port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
    EXPECT_TRUE(c.connection->isIPv6());
    EXPECT_THROW(c.connection->remoteIp4(), std::exception);
    ASIO::IPv6Addr address{};
    c.connection->remoteIPv6(address);
    EXPECT_EQ(address[15], 1);
    EXPECT_EQ(c.connection->remoteName().rfind("[::1]:", 0), 0u);
    c.connection->close();
}

// A read that took all the socket had is followed by one that waits for more: what comes later, also while the
// protocol still handles the bytes before, or the peer's close, must reach the protocol all the same.
TEST_F(ConnectionTest, ReadsAfterTheSocketRanDryGetWhatComesLater) {
    const std::string large(100000, 'L');
    struct Case {
        const char* name;
        std::string first;
        // What the peer does once the first bytes are in; `during` is true inside the protocol's handling of them.
        std::function<void(cvn::testing::TcpPeer&, bool during)> then;
        std::string expected;
        bool peerCloses;
    };
    const Case cases[] = {
        {"more bytes later", "abc",
         [](auto& peer, bool during) {
             if (!during) peer.sendAll("def");
         },
         "abcdef", false},
        {"more bytes while handling", "abc",
         [](auto& peer, bool during) {
             if (during) peer.sendAll("def");
         },
         "abcdef", false},
        {"more than one read takes, then a little", large,
         [](auto& peer, bool during) {
             if (!during) peer.sendAll("tail");
         },
         large + "tail", false},
        {"the peer closes", "abc", [](auto&, bool) {}, "abc", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        cvn::testing::TcpListener listener;
        Client c = makeClient();
        c.connection->connect("127.0.0.1", listener.port(), 5);
        ASSERT_TRUE(runUntil(io, [&] { return c.events->connected == 1; }));
        std::optional<cvn::testing::TcpPeer> peer(listener.accept());
        ASSERT_TRUE(peer->valid());
        bool handled = false;
        c.protocol->onData = [&](ASIO::IOStream*) {
            if (handled || c.events->received.size() < test.first.size()) return;
            handled = true;
            test.then(*peer, true);
        };
        peer->sendAll(test.first);
        ASSERT_TRUE(runUntil(io, [&] { return handled; }));
        test.then(*peer, false);
        if (test.peerCloses) {
            peer.reset();
            ASSERT_TRUE(runUntil(io, [&] { return !c.events->errors.empty(); }));
            EXPECT_EQ(c.events->errors.size(), 1u);
            EXPECT_EQ(c.events->errors[0].op, unsigned(ASIO::IOStream::OpRead));
        } else {
            EXPECT_TRUE(runUntil(io, [&] { return c.events->received.size() >= test.expected.size(); }));
            EXPECT_TRUE(c.events->errors.empty());
        }
        EXPECT_EQ(c.events->received, test.expected);
        c.connection->close();
    }
}

// Packets of mixed sizes written at once, then a long one that the peer's close cuts short: over the socket every
// whole packet arrives in order with its own bytes, the cut one never, and the close is reported once.
TEST_F(ConnectionTest, LengthPrefixedPacketsArriveWholeAndACutOneNever) {
    class Packets : public Protocols::LPProtocol {
    public:
        Packets(std::vector<std::string>* got, int* readErrors) : LPProtocol(8), m_got(got), m_readErrors(readErrors) {}
        bool onGetPacket(Protocols::LPPacket* packet) override {
            m_got->emplace_back(reinterpret_cast<const char*>(packet->bufferData()), packet->bufferSize());
            return true;
        }
        void onError(ASIO::IOStream*, unsigned op, const ASIO::Error&) override {
            if (op == ASIO::IOStream::OpRead) ++*m_readErrors;
        }

    private:
        std::vector<std::string>* m_got;
        int* m_readErrors;
    };
    auto make = [](uint32_t length, uint32_t seed) {
        std::string bytes(length, '\0');
        for (uint32_t i = 0; i < 4; ++i) bytes[i] = char(length >> (8 * i));
        for (uint32_t i = 4; i < length; ++i) bytes[i] = char('a' + (i * 7 + seed) % 26);
        return bytes;
    };
    std::vector<std::string> packets;
    std::string wire;
    for (uint32_t i = 0; i < 120; ++i) {
        const uint32_t length = i % 9 == 4 ? 65560 + i : i % 13 == 6 ? 200000 : 8 + i * 37 % 3000;
        packets.push_back(make(length, i));
        wire += packets.back();
    }
    const std::string cut = make(100000, 7).substr(0, 70000);

    std::vector<std::string> got;
    int readErrors = 0;
    cvn::testing::TcpListener listener;
    boost::shared_ptr<ASIO::ClientConnection> connection(
        new ASIO::ClientConnection(io, new Packets(&got, &readErrors), "Packets"));
    opened.push_back(connection);
    connection->connect("127.0.0.1", listener.port(), 5);
    ASSERT_TRUE(runUntil(io, [&] { return connection->streamState() == ASIO::IOStream::Connected; }));
    std::optional<cvn::testing::TcpPeer> peer(listener.accept());
    ASSERT_TRUE(peer->valid());
    std::thread writer([&] {
        peer->sendAll(wire);
        peer->sendAll(cut);
        peer.reset();
    });
    const bool closed = runUntil(
        io, [&] { return readErrors > 0; }, 20s);
    writer.join();
    ASSERT_TRUE(closed) << got.size() << " of " << packets.size() << " packets";
    EXPECT_EQ(got.size(), packets.size());
    EXPECT_TRUE(got == packets);
    runFor(50ms);
    EXPECT_EQ(readErrors, 1);
}
