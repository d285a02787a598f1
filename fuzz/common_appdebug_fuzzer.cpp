// Feeds arbitrary bytes as console input to a debug-console session, running a repeat tick after each chunk.
#include "FeedStream.h"
#include "cvn_common/Protocols/AppDebug.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using cvn::testing::FeedStream;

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
