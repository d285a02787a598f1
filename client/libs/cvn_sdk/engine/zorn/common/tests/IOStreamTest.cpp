/*
 * Drives streams, connections, transports and their buffers in memory and watches what reaches the
 * protocol on top. A MemoryStream is connected and fed by hand; bytes then climb through
 * PassThrough and its ReadBuffer to Records, while a RecordingProtocol notes errors, closing and
 * destruction in a shared Events object. LogCapture checks the messages that stand in for a return
 * value. Work posted to the io_context runs when a test calls runReady.
 */
#include "cvn_common/ASIO/IOStream.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"

#include "ThrowKinds.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <optional>

using cvn::testing::MemoryStream;
using cvn::testing::RecordingProtocol;
using Events = RecordingProtocol::Events;

namespace {

// A transport that passes bytes through unchanged, serving its protocol with a ReadBuffer.
class PassThrough : public ASIO::IOTransport {
public:
    PassThrough(boost::asio::io_context& io, Protocols::IProtocol* above)
        : IOTransport(io, "PassThrough", above), m_read(this) {}

    // Issues the first read on the lower stream; later reads follow from onDataReceived, which
    // returns true with the buffer set up again.
    void onConnected(ASIO::IOStream* lower) override {
        IOTransport::onConnected(lower);
        lower->setReadMode(ReadSome);
        lower->requestData(m_buffer, sizeof(m_buffer));
        iosOnConnected();
    }
    bool onDataReceived(ASIO::IOStream*, void*& data, size_t& size) override {
        // The bytes lie in m_buffer, so they must be handed on before that buffer is offered for
        // the next read. size comes in as the received count and has to go back to 256, or the
        // next read would be cut to the length of the last one.
        m_read.onNewData(data, unsigned(size));
        data = m_buffer;
        size = sizeof(m_buffer);
        return true;
    }
    // Requests from the protocol above are met by the ReadBuffer and do not reach the lower
    // stream, which fills m_buffer at its own pace.
    void requestData(void* dst, unsigned size) override { m_read.requestData(dst, size); }
    // Output is not buffered here and needs the lower stream, so nothing may be sent before the
    // transport is connected.
    void sendBuffer(Utils::IBuffer* buffer) override { m_lowerStream->sendBuffer(buffer); }
    ASIO::ReadBuffer& readBuffer() { return m_read; }

private:
    ASIO::ReadBuffer m_read;
    char m_buffer[256];
};

// Reads fixed-size records in ReadAll mode.
class Records : public Protocols::IProtocol {
public:
    explicit Records(std::vector<std::string>* out) : m_out(out) {}
    void onConnected(ASIO::IOStream* stream) override {
        IProtocol::onConnected(stream);
        // With ReadAll a request completes when its full size has arrived, here four bytes; a
        // shorter rest waits for more.
        stream->setReadMode(ASIO::IOStream::ReadAll);
    }
    // Works only after onConnected, since it goes through the stream. m_record is the target of
    // the read and must stay in place until the data arrives.
    void ask() { m_stream->requestData(m_record, sizeof(m_record)); }
    bool onDataReceived(ASIO::IOStream*, void*& data, size_t& size) override {
        m_out->emplace_back(static_cast<char*>(data), size);
        return false;  // the test asks for the next record itself
    }

private:
    // Not owned: the test's vector has to outlive the protocol.
    std::vector<std::string>* m_out;
    char m_record[4];
};

class IOStreamTest : public testing::Test {
protected:
    boost::asio::io_context io;
    // Shared with the protocol so that the notes can still be read after a stream has destroyed
    // that protocol.
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

}  // namespace

// Codes 1 and 2 are common, while a ClientConnection adds 3 and 4. The same code 3 is therefore
// UNKNOWN on one stream and RESOLVE on the other, so a name has to be asked from the stream that
// raised the code.
TEST_F(IOStreamTest, OperationNames) {
    auto stream = boost::make_shared<MemoryStream>(io, new RecordingProtocol(events));
    boost::shared_ptr<ASIO::ClientConnection> client(new ASIO::ClientConnection(io, nullptr, "ClientConnection"));
    struct Case {
        ASIO::IOStream* stream;
        unsigned op;
        const char* name;
    };
    const Case cases[] = {{stream.get(), 1, "READ"},    {stream.get(), 2, "WRITE"},   {stream.get(), 3, "UNKNOWN"},
                          {client.get(), 3, "RESOLVE"}, {client.get(), 4, "CONNECT"}, {client.get(), 9, "UNKNOWN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_STREQ(c.stream->op2name(c.op), c.name);
    }
}

TEST_F(IOStreamTest, ProtocolErrorsCloseTheStream) {
    auto stream = boost::make_shared<MemoryStream>(io, new RecordingProtocol(events));
    stream->connect();
    // The message is formatted printf-style, reported as operation 1 (READ) with code -1, and the
    // stream is closed after it.
    stream->protocol()->raiseReadError("bad %s at %d", "frame", 7);
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors[0].op, 1u);
    EXPECT_EQ(events->errors[0].code, -1);
    EXPECT_EQ(events->errors[0].message, "bad frame at 7");
    EXPECT_EQ(events->closed, 1);

    // A handler that throws never takes the stream down with it.
    struct Throwing : RecordingProtocol {
        using RecordingProtocol::RecordingProtocol;
        void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override { throw std::runtime_error("handler"); }
    };
    auto other = boost::make_shared<MemoryStream>(io, new Throwing(std::make_shared<Events>()));
    other->connect();
    cvn::testing::LogCapture capture;
    other->onIOError(2, ASIO::Error("gone", 5));
    EXPECT_TRUE(capture.contains(Log::FLT, "Exception in IO Error handler: handler"));
    EXPECT_EQ(other->streamState(), ASIO::IOStream::Closed);
}

// Crosses the two entry points, onIOError and onErrorInProtocol, with the kinds of exception a
// handler can throw, plus a stream without a protocol. In each case one matching FLT line is
// written and the stream ends up closed.
TEST_F(IOStreamTest, AnErrorIsReportedOnceAndClosesTheStreamWhateverItsHandlerThrows) {
    struct Throwing : RecordingProtocol {
        Throwing(std::shared_ptr<Events> events, ThrowKind kind) : RecordingProtocol(std::move(events)), kind(kind) {}
        void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override { throwKind(kind, "handler"); }
        ThrowKind kind;
    };
    struct Case {
        const char* name;
        bool inProtocol;                // the protocol found the error, not the transport
        std::optional<ThrowKind> kind;  // none: the stream has no protocol
        // Text that must occur in exactly one FLT line. The entry points use different prefixes,
        // so a mixed-up path fails. The leading bracket in the io row without a protocol closes
        // the stream's address, which the protocol row does not print.
        std::string logged;
    };
    const Case cases[] = {
        {"io, engine exception", false, ThrowKind::Engine, "Exception in IO Error handler: handler"},
        {"io, boost exception", false, ThrowKind::Boost, "Boost exception in IO Error handler: "},
        {"io, standard exception", false, ThrowKind::Standard, "Exception in IO Error handler: handler"},
        {"io, anything else", false, ThrowKind::Unknown, "Exception in IO Error handler: UNKNOWN"},
        {"protocol, engine exception", true, ThrowKind::Engine, "Exception in Protocol error handler: handler"},
        {"protocol, boost exception", true, ThrowKind::Boost, "Boost exception in Protocol error handler: "},
        {"protocol, standard exception", true, ThrowKind::Standard, "Exception in Protocol error handler: handler"},
        {"protocol, anything else", true, ThrowKind::Unknown, "Exception in Protocol error handler: UNKNOWN"},
        {"io, no protocol", false, std::nullopt, "] error on WRITE - gone"},
        {"protocol, no protocol", true, std::nullopt, "MemoryStream error on WRITE - gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto heard = std::make_shared<Events>();
        auto stream = boost::make_shared<MemoryStream>(
            io, c.kind ? new Throwing(heard, *c.kind) : static_cast<Protocols::IProtocol*>(nullptr));
        stream->connect();
        // Starts after connect, so lines written while connecting are not counted.
        cvn::testing::LogCapture capture;
        if (c.inProtocol)
            stream->onErrorInProtocol(2, ASIO::Error("gone", 5));
        else
            stream->onIOError(2, ASIO::Error("gone", 5));
        EXPECT_EQ(stream->streamState(), ASIO::IOStream::Closed);
        // The protocol still hears of the close although its error handler has just thrown.
        EXPECT_EQ(heard->closed, c.kind ? 1 : 0);
        const auto lines = capture.lines();
        const auto flt = std::count_if(lines.begin(), lines.end(), [&](const cvn::testing::CapturedLine& line) {
            return line.level == Log::FLT && line.text.find(c.logged) != std::string::npos;
        });
        EXPECT_EQ(flt, 1);
        // The expected text of the Boost rows stops at the prefix, so the handler's own message is
        // looked for separately.
        if (c.kind == ThrowKind::Boost) {
            EXPECT_TRUE(capture.contains(Log::FLT, "handler"));
        }
        if (!c.kind && !c.inProtocol) {
            EXPECT_TRUE(capture.contains(Log::FLT, "MemoryStream[0x"));
        }
    }
}

TEST_F(IOStreamTest, CloseAndFlushStates) {
    cvn::testing::LogCapture capture;
    {
        // An empty queue closes at once, even before connecting.
        boost::shared_ptr<ASIO::Connection> idle(new ASIO::Connection(io, new RecordingProtocol(events), "Connection"));
        idle->flushAndClose();
        EXPECT_EQ(idle->streamState(), ASIO::IOStream::Closed);
        EXPECT_EQ(events->closed, 1);
        // A second close must not notify the protocol again, hence the count stays at 1.
        idle->close();
        EXPECT_EQ(events->closed, 1);
    }
    // Leaving the block drops the last reference to the connection, and its protocol goes with it.
    EXPECT_TRUE(events->destroyed);
    // Queued data in a state other than connected: the stream stays open.
    boost::shared_ptr<ASIO::Connection> queued(new ASIO::Connection(io, nullptr, "Connection"));
    // The connection was not opened, so this byte stays in the queue and the flush below has
    // something it cannot send.
    queued->sendRaw("x", 1, 0);
    queued->flushAndClose();
    EXPECT_EQ(queued->streamState(), ASIO::IOStream::Idle);
    EXPECT_TRUE(capture.contains(Log::DBG, "::flushAndClose connection state is 0"));
    queued->flushAndPostClose();
    EXPECT_TRUE(capture.contains(Log::DBG, "::flushAndPostClose connection state is 0"));
}

TEST_F(IOStreamTest, OutputQueueCommitsWholeBatches) {
    ASIO::OutputQueue queue;
    queue.push(new Utils::StrBuffer("ab"));
    queue.push(new Utils::Buffer(3, "cde", ASIO::IOStream::NoDelaySend));
    EXPECT_EQ(queue.buffersCount(), 2);
    EXPECT_EQ(queue.bytesCount(), 5u);
    // Fixes the batch at the two buffers queued so far and returns their combined flags: none from
    // the first, NoDelaySend from the second.
    EXPECT_EQ(queue.buildSendingBuffers(), uint32_t(ASIO::IOStream::NoDelaySend));
    queue.push(new Utils::Buffer(1, "f", ASIO::IOStream::CloseAfterSend));  // after the batch was built
    // Five is the batch, 2 + 3 bytes. The late buffer is not part of it, so its CloseAfterSend
    // flag must not be returned yet, or the stream could close with f unsent.
    EXPECT_EQ(queue.commit(5), uint32_t(ASIO::IOStream::NoDelaySend));
    EXPECT_EQ(queue.buffersCount(), 1);
    EXPECT_EQ(queue.bytesCount(), 1u);
    EXPECT_EQ(queue.commit(0), 0u);  // nothing in flight
}

TEST_F(IOStreamTest, TransportStackAndReadBuffer) {
    std::vector<std::string> records;
    // No deletes follow for top and transport: a transport releases the protocol above it, and the
    // bottom stream releases the transport.
    auto* top = new Records(&records);
    auto* transport = new PassThrough(io, top);
    auto bottom = boost::make_shared<MemoryStream>(io, transport);
    bottom->connect();
    EXPECT_EQ(bottom->hlIOStream(), transport);
    EXPECT_EQ(transport->llIOStream(), bottom.get());
    EXPECT_EQ(transport->localName(), "memory");

    cvn::testing::LogCapture capture;
    bottom->feed("abcdef");  // produced while nobody asked: kept
    EXPECT_TRUE(capture.contains(Log::PNC, "ReadBuffer - no requested data !!!"));
    EXPECT_EQ(transport->readBuffer().pendingSize(), 6u);
    top->ask();
    // Kept bytes are delivered through the io_context, so the result is checked after it has run.
    // The request takes abcd and leaves ef pending.
    cvn::testing::runReady(io);
    EXPECT_EQ(records, (std::vector<std::string>{"abcd"}));
    top->ask();
    cvn::testing::runReady(io);
    EXPECT_EQ(records.size(), 1u);  // ReadAll: two bytes are not a record yet
    // Completes the waiting request: ef and gh make one record, and it arrives during feed without
    // another run of the context.
    bottom->feed("gh");
    EXPECT_EQ(records, (std::vector<std::string>{"abcd", "efgh"}));

    // PassThrough has no returnData of its own, and the call throws.
    EXPECT_THROW(transport->returnData("x", 1), Exception);

    bottom->close();
    EXPECT_EQ(transport->streamState(), ASIO::IOStream::Closed);
}

TEST_F(IOStreamTest, DetachedTransportAnswersAndLogs) {
    auto* transport = new PassThrough(io, new RecordingProtocol(events));
    {
        cvn::testing::LogCapture capture;
        // With no lower stream to ask, the transport answers with fixed values, and a setter does
        // nothing but log its name and argument.
        EXPECT_EQ(transport->remoteName(), "LOST_IO_TRANSPORT");
        EXPECT_EQ(transport->getIOTimeOutSec(), 0u);
        EXPECT_FALSE(transport->isSendQueueEmpty());
        transport->setSysSNDBuf(7);
        EXPECT_TRUE(capture.contains(Log::PNC, "PassThrough::setSysSNDBuf(7) - stream not defined for this transport"));
        EXPECT_EQ(transport->llIOStream(), transport);
    }
    // Without a lower stream the transport owns itself; destroying it as a protocol releases it and its protocol.
    transport->destroyProtocol(nullptr);
    EXPECT_TRUE(events->destroyed);
}
