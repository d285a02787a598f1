// Feeds arbitrary bytes, after an accepted upgrade answer, to the client role of the WebSocket reader.
#include "FeedStream.h"
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>

namespace {

class Client : public Protocols::WEBSocket {
public:
    Client() : WEBSocket(1400, 32768) {}
    void onConnected(ASIO::IOStream* stream) override {
        WEBSocket::onConnected(stream);
        sendHTTPRequest("/ws2sip.new", "fuzz.test");
    }
    // The fuzzer cannot know the fresh key, so the accept value is not compared; every other check runs.
    void verifyHTTPResponse(const char* data, unsigned length) override {
        Protocols::WSResponse response;
        response.parseResponse(data, length);
        response.verify();
    }
    // Nothing reaches the owner once the connection has failed.
    void onFrameData(uint32_t, uint8_t* data, uint32_t length) override {
        if (length == 0 || length > 32768 || data == nullptr || failCode() != 0) __builtin_trap();
    }
    void onEmptyFrame(uint32_t) override {
        if (failCode() != 0) __builtin_trap();
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

const char kAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t split = data[0] % size;
    boost::asio::io_context io;
    auto stream = boost::make_shared<cvn::testing::FeedStream>(io, new Client());
    try {
        stream->start();
        stream->feed(reinterpret_cast<const uint8_t*>(kAnswer), sizeof(kAnswer) - 1);
        stream->feed(data + 1, split);
        stream->feed(data + 1 + split, size - 1 - split);
    } catch (const Exception&) {
        // Malformed frames are refused by throwing; the connection reports them as read errors.
    }
    io.poll();
    return 0;
}
