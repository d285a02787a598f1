// Feeds the gateway's frames, built from arbitrary bytes, to the bandwidth meter through a tunnel in
// bandwidth-meter mode: commands ("PONG", "UPLOAD_STAT", "START_SEND", "STOP_SEND" and others), data frames,
// drained send queues and a clock that moves as the input says.
#include "FeedStream.h"
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"
#include "cvn_mte/BWMProtocol.h"
#include "cvn_mte/Clock.h"
#include "cvn_mte/GWTransport.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>

namespace {

uint64_t s_now = 0;

class Tunnel : public vz::GWTransport {
public:
    using GWTransport::GWTransport;
    void verifyHTTPResponse(const char* data, unsigned length) override {
        Protocols::WSResponse response;
        response.parseResponse(data, length);
        response.verify();
    }
};

class Meter : public vz::BWMProtocol {
public:
    using BWMProtocol::BWMProtocol;
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

const char kAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

std::string frame(uint8_t opcode, const uint8_t* payload, size_t length) {
    std::string out;
    out += char(0x80 | (opcode & 0x0F));
    out += char(length);  // payloads stay below 126 bytes
    out.append(reinterpret_cast<const char*>(payload), length);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool clockSet = [] {
        vz::MTE::setClockForTesting([] { return s_now; });
        return true;
    }();
    (void)clockSet;
    if (size < 1) return 0;
    s_now = 1000;
    boost::asio::io_context io;
    auto* tunnel = new Tunnel(io, new Meter(data[0] & 7), "", "/", "fuzz.test", vz::GWTransport::ModeBandwidthMeter);
    auto stream = boost::make_shared<cvn::testing::FeedStream>(io, tunnel);
    // Input: tests mask, then records of [flags][length][payload]: flags bit 0 binary, bit 1 a drained send queue,
    // bits 2-7 the clock step in units of 256 ms.
    try {
        stream->start();
        stream->feed(reinterpret_cast<const uint8_t*>(kAnswer), sizeof(kAnswer) - 1);
        size_t pos = 1;
        for (int records = 0; records < 256 && pos + 2 <= size; ++records) {
            const uint8_t flags = data[pos];
            const size_t length = std::min<size_t>(data[pos + 1] % 126, size - pos - 2);
            const std::string bytes = frame((flags & 1) ? 2 : 1, data + pos + 2, length);
            pos += 2 + length;
            s_now += uint64_t(flags >> 2) * 256;
            stream->feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            if (flags & 2) stream->iosOnAllBuffersWriten();
            io.poll();
        }
    } catch (const Exception&) {
        // A malformed upload stat is refused by throwing; the connection reports it as a read error and closes.
    }
    // As the connection does after an error or at its end: the tunnel lets go of it.
    stream->close();
    io.poll();
    return 0;
}
