/*
 * Lets a test drive an io_context and a stream by hand. runUntil and runReady turn the context on
 * the calling thread. RecordingProtocol notes connections, data, errors and idle reports in
 * m_events, while MemoryStream replaces the transport: feed copies bytes into the buffer last
 * requested, and sent collects what is written.
 */
#include "cvn_testing/StreamTesting.h"

#include "cvn_common/ASIO/Error.h"

#include <cstring>

namespace cvn::testing {

bool runUntil(boost::asio::io_context& io, const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    // Tested before the deadline, so a condition that already holds succeeds even with a bound of
    // zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // A context that ran out of work stays stopped and would run nothing more until restarted.
        // The short slice below lets a change made by another thread be noticed.
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(10));
    }
    return true;
}

void runReady(boost::asio::io_context& io) {
    if (io.stopped()) io.restart();
    // Also runs handlers that these handlers post. The limit ends a chain that keeps posting
    // itself.
    for (int i = 0; i < 100000 && io.poll_one() > 0; ++i) {
    }
}

void RecordingProtocol::onConnected(ASIO::IOStream* stream) {
    IProtocol::onConnected(stream);
    ++m_events->connected;
    stream->setReadMode(ASIO::IOStream::ReadSome);
    stream->requestData(m_buffer.data(), unsigned(m_buffer.size()));
}

bool RecordingProtocol::onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) {
    m_events->received.append(static_cast<const char*>(data), size);
    if (onData) onData(stream);
    // Returning true asks for another read into data and size, here the whole buffer again.
    data = m_buffer.data();
    size = m_buffer.size();
    return true;
}

void RecordingProtocol::onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) {
    m_events->errors.push_back({op, error.code(), stream ? stream->op2name(op) : "", error.message()});
}

bool RecordingProtocol::onIOIdle(int readTicksLeft, int writeTicksLeft) {
    m_events->idleReports.emplace_back(readTicksLeft, writeTicksLeft);
    return keepAlive;
}

MemoryStream::MemoryStream(boost::asio::io_context& io, Protocols::IProtocol* protocol)
    : BaseIOStream(io, "MemoryStream", protocol) {}

void MemoryStream::requestData(void* dst, unsigned size) {
    m_request = static_cast<char*>(dst);
    m_requestSize = size;
    m_filled = 0;
}

// Returns how many bytes were taken, fewer than given once no request is open. In ReadAll mode
// with requests of 4, a chunk of 6 delivers 4 and leaves 2 waiting for the next feed.
size_t MemoryStream::feed(const std::string& chunk) {
    size_t taken = 0;
    for (int guard = 0; guard < 1000000 && m_request && taken < chunk.size(); ++guard) {
        size_t count = std::min<size_t>(chunk.size() - taken, m_requestSize - m_filled);
        std::memcpy(m_request + m_filled, chunk.data() + taken, count);
        taken += count;
        m_filled += unsigned(count);
        if (readMode() == ReadAll && m_filled < m_requestSize) continue;
        void* data = m_request;
        size_t size = m_filled;
        // Cleared before the callback, so that a request made inside it is not wiped out
        // afterwards.
        m_request = nullptr;
        if (iosOnDataReceived(data, size)) requestData(data, unsigned(size));
    }
    return taken;
}

// Owns the buffer from here on and destroys it on either path. Its data is dropped unless the
// stream is connected or flushing.
void MemoryStream::sendBuffer(Utils::IBuffer* buffer) {
    if (streamState() == Connected || streamState() == Flushing) {
        sent.append(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize());
        sent.append(reinterpret_cast<const char*>(buffer->tailData()), buffer->tailSize());
        // Read now, because the buffer is gone by the time it is needed.
        bool closeAfter = buffer->sendFlags() & CloseAfterSend;
        buffer->destroyBuffer();
        if (closeAfter) close();
        return;
    }
    buffer->destroyBuffer();
}

}  // namespace cvn::testing
