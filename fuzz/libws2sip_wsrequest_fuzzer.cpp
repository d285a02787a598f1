// Feeds arbitrary bytes to the server role of the WebSocket reader: an upgrade request (answered with 101, or
// refused with 400 or 426 and the stream closed), then frames.
#include "FeedStream.h"
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>

namespace {

class Server : public Protocols::WEBSocket {
public:
    Server() : WEBSocket(1400, 32768) {}
    // Nothing reaches the owner once the connection has failed.
    void onFrameData(uint32_t, uint8_t* data, uint32_t length) override {
        if (length == 0 || length > 32768 || data == nullptr || failCode() != 0) __builtin_trap();
    }
    void onEmptyFrame(uint32_t) override {
        if (failCode() != 0) __builtin_trap();
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t split = data[0] % size;
    boost::asio::io_context io;
    auto stream = boost::make_shared<cvn::testing::FeedStream>(io, new Server());
    try {
        stream->start();
        stream->feed(data + 1, split);
        stream->feed(data + 1 + split, size - 1 - split);
    } catch (const Exception&) {
        // Malformed requests and frames are refused by throwing; the connection reports them as read errors.
    }
    io.poll();
    return 0;
}
