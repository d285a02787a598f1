// Feeds arbitrary bytes to the HTTP loader as the server's answer: status line, header, length-delimited,
// chunked and close-delimited bodies, in pieces whose sizes the input chooses. Redirects are refused, or followed
// (Location resolved against the current URL) onto a new stream that takes the rest of the input.
#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Protocols/HTTP/URL.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Runs what is ready; a context that ran out of work needs a restart first.
void runReady(boost::asio::io_context& io) {
    io.restart();
    io.poll();
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A stream over memory: takes the loader's read requests and completes them with the pieces given.
class FuzzStream : public ASIO::BaseIOStream {
public:
    FuzzStream(boost::asio::io_context& io, Protocols::IProtocol* protocol)
        : BaseIOStream(io, "FuzzStream", protocol) {}

    std::string localName() override { return "fuzz"; }
    std::string remoteName() override { return "fuzz"; }
    void setNoDelay(bool) override {}
    void setSysSNDBuf(int) override {}
    int getSysSNDBuf() override { return 0; }
    void setSysRCVBuf(int) override {}
    int getSysRCVBuf() override { return 0; }
    void requestData(void* dst, unsigned size) override {
        m_request = static_cast<char*>(dst);
        m_size = size;
    }
    void sendBuffer(Utils::IBuffer* buffer) override {
        sent += buffer->bufferSize();
        buffer->destroyBuffer();
    }

    // Answers the bytes taken; 0 when nobody reads.
    size_t feed(const uint8_t* data, size_t size) {
        if (!m_request || m_size == 0 || streamState() != Connected) return 0;
        size_t n = size < m_size ? size : m_size;
        std::memcpy(m_request, data, n);
        void* next = m_request;
        size_t nextSize = n;
        m_request = nullptr;
        if (iosOnDataReceived(next, nextSize)) requestData(next, unsigned(nextSize));
        return n;
    }

    size_t sent = 0;

private:
    char* m_request = nullptr;
    unsigned m_size = 0;
};

class FuzzLoader : public ASIO::BaseHTTPLoader {
public:
    FuzzLoader(boost::asio::io_context& io, bool follow) : BaseHTTPLoader(io, 64), m_follow(follow) {
        maxBodySize = 1 << 20;
    }

    boost::shared_ptr<FuzzStream> stream;
    int failures = 0;
    int connections = 0;

protected:
    // A new stream for every connection the loader opens.
    void doStartConnection(Protocols::IProtocol* protocol) override {
        // The URL a redirect led to is whole: a scheme and no fragment.
        const auto* url = getURL();
        check(url && !url->getScheme().empty());
        if (connections++ > 0) check(url->getText().findChar('#') == Utils::EString::npos);
        stream = boost::make_shared<FuzzStream>(ioContext(), protocol);
        stream->iosOnConnected();
    }
    bool onRedirectReceived() override { return m_follow; }
    void onStateChanged() override {}
    void onExError(unsigned, int, const char*) override { ++failures; }

private:
    const bool m_follow;
};

// Bases with and without a port, a path, dot segments and a query.
const char* const kBases[] = {"http://fuzz.example/", "https://fuzz.example:8443/a/b/c?q=1", "http://fuzz.example",
                              "http://fuzz.example/a/./b/../c;p?x#f"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte sets the piece size (1 to 16 bytes, 0 for everything at once), whether redirects are
    // followed (bit 4) and the base URL (bits 5 and 6).
    const size_t piece = data[0] & 0x0F;
    const bool follow = (data[0] & 0x10) != 0;
    const char* base = kBases[(data[0] >> 5) & 3];
    ++data;
    --size;
    boost::asio::io_context io;
    RefObj::Ptr<FuzzLoader> loader(new FuzzLoader(io, follow));
    loader->setURL(base);
    loader->run();
    runReady(io);
    check(loader->stream != nullptr);
    check(loader->getState() == ASIO::BaseHTTPLoader::StateRequestSent);
    size_t offset = 0;
    while (offset < size && loader->getState() < 100) {
        size_t want = piece ? piece : size - offset;
        if (want > size - offset) want = size - offset;
        // Read completions arrive on the io thread, as from a socket.
        size_t taken = 0;
        boost::asio::post(io, [&] { taken = loader->stream->feed(data + offset, want); });
        runReady(io);
        if (taken == 0) break;
        offset += taken;
    }
    if (loader->getState() < 100) boost::asio::post(io, [&] { loader->stream->close(); });
    runReady(io);
    const unsigned state = loader->getState();
    check(state >= 100);
    check(loader->failures == (state == ASIO::BaseHTTPLoader::StateFailed ? 1 : 0));
    // The redirect bound holds: the first connection and at most ten more.
    check(loader->connections <= 1 + int(ASIO::BaseHTTPLoader::kMaxRedirects));
    if (state == ASIO::BaseHTTPLoader::StateDone) {
        check(loader->getBuffer().bufferSize() <= size);
        const auto* header = loader->getResponseHeader();
        check(header && header->getStatusCode() >= 200 && header->getStatusCode() <= 299);
        if (header->hasContentLength && header->getStatusCode() != 204)
            check(loader->getBuffer().bufferSize() == header->contentLength);
    }
    loader->stream.reset();
    return 0;
}
