// Feeds arbitrary WebSocket frames, after an accepted upgrade answer, to the frame layer's transport of a client
// session: fragmented text messages are put back together (up to the transport's limit) and parsed.
#include "FeedStream.h"
#include "cvn_common/Exception.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"
#include "cvn_libws2sip/XFL/BaseFrameParser.h"
#include "cvn_libws2sip/XFL/BaseFrameWriter.h"
#include "cvn_libws2sip/XFL/BaseSession.h"
#include "cvn_libws2sip/XFL/WSProtocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <memory>

namespace {

class Parser : public XFL::BaseFrameParser {
public:
    using BaseFrameParser::BaseFrameParser;
    XML::Listener* onL1FrameTag(std::string& tag, XML::AttributesStorage&) override { return skipOne(tag); }
};

class Session : public XFL::WSSession {
public:
    Session() : WSSession(true) {
        parser = std::make_unique<Parser>(*this);
        writer = std::make_unique<XFL::BaseFrameWriter>(*this);
    }
};

// A small limit, so that fragments can pass it.
class Transport : public XFL::WSProtocol {
public:
    Transport() : WSProtocol(256, 4096) {}
    void onConnected(ASIO::IOStream* stream) override {
        WSProtocol::onConnected(stream);
        sendHTTPRequest("/ws2sip.new", "fuzz.test");
    }
    // The fuzzer cannot know the fresh key, so the accept value is not compared; every other check runs.
    void verifyHTTPResponse(const char* data, unsigned length) override {
        Protocols::WSResponse response;
        response.parseResponse(data, length);
        response.verify();
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

const char kAnswer[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session session;
    boost::asio::io_context io;
    auto* transport = new Transport();
    transport->session = &session;
    auto stream = boost::make_shared<cvn::testing::FeedStream>(io, transport);
    try {
        stream->start();
        stream->feed(reinterpret_cast<const uint8_t*>(kAnswer), sizeof(kAnswer) - 1);
        stream->feed(data, size);
    } catch (const Exception&) {
        // Malformed frames and documents are refused by throwing; the connection reports them as read errors.
    }
    stream->close();
    io.poll();
    return 0;
}
