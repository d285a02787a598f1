// Feeds arbitrary bytes as console input to a debug-console session, running a repeat tick after each chunk.
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Protocols/AppDebug.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Delivers bytes into the session's outstanding read request; what the session sends is dropped.
class FeedStream : public ASIO::BaseIOStream {
public:
    FeedStream(boost::asio::io_context& io, Protocols::IProtocol* protocol) : BaseIOStream(io, "Fuzz", protocol) {}
    void start() { iosOnConnected(); }
    void feed(const uint8_t* data, size_t size) {
        size_t taken = 0;
        for (int guard = 0; guard < 100000 && m_request && taken < size; ++guard) {
            size_t count = std::min<size_t>(size - taken, m_size - m_filled);
            std::memcpy(m_request + m_filled, data + taken, count);
            taken += count;
            m_filled += unsigned(count);
            void* next = m_request;
            size_t length = m_filled;
            m_request = nullptr;
            if (iosOnDataReceived(next, length)) requestData(next, unsigned(length));
        }
    }
    std::string localName() override { return {}; }
    std::string remoteName() override { return {}; }
    void setNoDelay(bool) override {}
    void setSysSNDBuf(int) override {}
    int getSysSNDBuf() override { return 0; }
    void setSysRCVBuf(int) override {}
    int getSysRCVBuf() override { return 0; }
    void requestData(void* dst, unsigned size) override {
        m_request = static_cast<char*>(dst);
        m_size = size;
        m_filled = 0;
    }
    void sendBuffer(Utils::IBuffer* buffer) override {
        bool closeAfter = buffer->sendFlags() & CloseAfterSend;
        buffer->destroyBuffer();
        if (closeAfter) close();
    }

private:
    char* m_request = nullptr;
    unsigned m_size = 0;
    unsigned m_filled = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boost::asio::io_context io;
    auto* session = new Protocols::AppDebug(256);
    auto stream = boost::make_shared<FeedStream>(io, session);
    stream->start();
    // Chunks end at each line feed, so that a repeat set up by one line ticks before the next line.
    size_t start = 0;
    while (start < size && stream->streamState() == ASIO::IOStream::Connected) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
        size_t next = end ? size_t(end - data) + 1 : size;
        stream->feed(data + start, next - start);
        if (stream->streamState() == ASIO::IOStream::Connected) session->onRepeatCommand();
        start = next;
    }
    // Closing ends any repeat, which holds the stream.
    stream->close();
    io.poll();
    return 0;
}
