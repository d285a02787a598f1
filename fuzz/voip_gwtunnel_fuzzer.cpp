// Feeds the gateway's frames, built from arbitrary bytes, to the gateway tunnel after an accepted upgrade: text
// commands, binary data and odd frame types, in modes 1 and 2.
#include "FeedStream.h"
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"
#include "cvn_mte/GWTransport.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>

namespace {

// Reads whatever the tunnel delivers once it is open.
class Owner : public Protocols::IProtocol {
public:
    void onConnected(ASIO::IOStream* stream) override {
        IProtocol::onConnected(stream);
        stream->setReadMode(ASIO::IOStream::ReadSome);
        stream->requestData(m_buffer, sizeof(m_buffer));
    }
    bool onDataReceived(ASIO::IOStream*, void*& data, size_t& size) override {
        if (size > sizeof(m_buffer)) __builtin_trap();
        data = m_buffer;
        size = sizeof(m_buffer);
        return true;
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}

private:
    char m_buffer[512];
};

// The fuzzer cannot know the fresh key, so the accept value is not compared; every other check runs.
class Tunnel : public vz::GWTransport {
public:
    using GWTransport::GWTransport;
    void verifyHTTPResponse(const char* data, unsigned length) override {
        Protocols::WSResponse response;
        response.parseResponse(data, length);
        response.verify();
    }
};

const char kAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// An unmasked server frame.
std::string frame(uint8_t opcode, const uint8_t* payload, size_t length) {
    std::string out;
    out += char(0x80 | (opcode & 0x0F));
    if (length < 126) {
        out += char(length);
    } else {
        out += char(126);
        out += char((length >> 8) & 0xFF);
        out += char(length & 0xFF);
    }
    out.append(reinterpret_cast<const char*>(payload), length);
    return out;
}

}  // namespace

// Input: a mode byte, then records of [opcode selector][length][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t mode = (data[0] & 1) ? vz::GWTransport::ModeServer : vz::GWTransport::ModeTarget;
    boost::asio::io_context io;
    auto* tunnel = new Tunnel(io, new Owner(), "192.0.2.1:443", "/gw/", "fuzz.test:443", mode);
    auto stream = boost::make_shared<cvn::testing::FeedStream>(io, tunnel);
    try {
        stream->start();
        stream->feed(reinterpret_cast<const uint8_t*>(kAnswer), sizeof(kAnswer) - 1);
        size_t pos = 1;
        for (int records = 0; records < 256 && pos + 2 <= size; ++records) {
            static const uint8_t kOpcodes[] = {1, 1, 1, 2, 2, 9, 10, 3};
            const uint8_t opcode = kOpcodes[data[pos] & 7];
            const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
            const std::string bytes = frame(opcode, data + pos + 2, length);
            pos += 2 + length;
            stream->feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            io.poll();
        }
    } catch (const Exception&) {
        // A bad command is refused by throwing; the connection reports it as a read error and closes.
    }
    // As the connection does after an error or at its end: the tunnel lets go of it.
    stream->close();
    io.poll();
    return 0;
}
