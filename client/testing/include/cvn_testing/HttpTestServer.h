#pragma once

#include "cvn_testing/Loopback.h"
#include "cvn_testing/WorkPool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// One request as the server received it.
struct HttpRequest {
    std::string method;
    // As on the request line: a path, or the whole URL when the client talks to a proxy.
    std::string target;
    std::string version;
    // In arrival order, duplicates kept, names and values as sent (values trimmed).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // For a multipart body (multipartBoundary), where each "\r\n--<boundary>" in it starts, in order; found as the
    // body arrived, while its bytes were fresh.
    std::vector<size_t> delimiters;
    // Request line, header block and body exactly as received.
    std::string raw;
    // 0-based number of the connection the request came on (in accept order), and its place on that connection.
    int connection = 0;
    int sequence = 0;

    // First value of the header, name compared without regard to case; empty when absent.
    std::string header(const std::string& name) const;
    size_t headerCount(const std::string& name) const;
};

// The boundary of a "multipart/form-data" Content-Type (quotes taken off); empty for any other type.
std::string multipartBoundary(const std::string& contentType);

// The answer to one request. By default a 200 with a Content-Length body on a connection kept open for the next
// request (closed when the request asked for "Connection: close").
struct HttpResponse {
    enum class Framing { Length, Chunked, Close };

    int status = 200;
    // Empty: the usual phrase of the status.
    std::string reason;
    // Sent in order after the status line. When they hold Content-Length or Transfer-Encoding the server adds no
    // framing header of its own (so a test can announce a length that is a lie).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Framing framing = Framing::Length;
    // Chunked: sizes of the leading chunks; the rest of the body goes in one more chunk. Empty: one chunk.
    std::vector<size_t> chunks;
    // Every byte of the answer in a write of its own.
    bool byteByByte = false;
    // Not empty: sent as it is in place of everything above (malformed answers).
    std::string raw;
    // Close the connection after the answer (always so with Framing::Close).
    bool close = false;
    // Wait this long before answering (an answer that comes late, not a time-out).
    Millis delay{0};
    // Close the connection once this many bytes of the answer have been sent.
    size_t cutAfter = std::string::npos;
    // With cutAfter: hold the connection open this long before the close (an answer that stops half-way).
    Millis holdAfterCut{0};
    // Once this many bytes of the answer have been sent, pause() runs on the serving thread, and the rest follows when
    // it returns (an answer that stands still half-way until the test lets it go on).
    size_t pauseAfter = std::string::npos;
    std::function<void()> pause;
    // How a TLS server ends a connection that closes after this answer; a plain server just closes.
    enum class TlsEnding {
        CloseNotify,          // close notification, then the TCP close
        CloseNotifyThenWait,  // close notification, then the TCP close only once the client's has arrived
        NoCloseNotify,        // the TCP close alone, as when a connection is cut
    };
    TlsEnding tlsEnding = TlsEnding::CloseNotify;

    static HttpResponse ok(std::string body, std::string contentType = "text/plain");
    static HttpResponse redirect(int status, std::string location);
    // A 401 with one WWW-Authenticate line per challenge, in order.
    static HttpResponse challenge(std::vector<std::string> challenges);

    // The bytes of the answer: status line, headers, framed body.
    std::string serialize() const;
};

// Wraps one accepted socket in a channel; a TLS server puts its handshake here. Null refuses the connection.
class HttpChannel;
using HttpChannelFactory = std::function<std::unique_ptr<HttpChannel>(TcpPeer&&)>;

// A loopback HTTP/1.1 server on 127.0.0.1 with an ephemeral port. Every request goes to the handler (on the
// connection's own thread; connections are served concurrently) and its answer is sent back. Keep-alive
// connections serve requests until the client closes, asks for "Connection: close", or stays silent for
// kWaitBound. Every request is recorded unless recording is turned off.
class HttpTestServer {
public:
    // A handler may take the request's body (a throughput run's storage keeps it as the stored file).
    using Handler = std::function<HttpResponse(HttpRequest&)>;

    explicit HttpTestServer(Handler handler);
    // The server speaks through the channels the factory makes (TLS).
    HttpTestServer(Handler handler, HttpChannelFactory channels);
    // On a fixed port of 127.0.0.1 (0: an ephemeral one); throws when the port is taken.
    HttpTestServer(Handler handler, HttpChannelFactory channels, uint16_t port);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t port() const;
    // "http://127.0.0.1:<port><path>" ("https" with a channel factory).
    std::string url(const std::string& path = "/") const;
    std::vector<HttpRequest> requests() const;
    // True once at least count requests arrived, false when the bound ran out first.
    bool waitForRequests(size_t count, Millis bound = kWaitBound) const;
    int connections() const;
    // Close notifications that a TLS server waiting for them (TlsEnding::CloseNotifyThenWait) received.
    int clientCloseNotifies() const;
    // For throughput runs, any thread, from the next request on. The handler still sees every body; recorded
    // requests keep no body and only the request line and header block in raw.
    void setKeepRequestBodies(bool keep);
    // Longer bodies (64 MiB by default) are refused with a 413, unread, and the connection closed.
    void setMaxRequestBody(size_t bytes);
    // The same, answered by `refusal` (given the request's head, no body; on the connection's thread) instead of the
    // plain 413. Any thread.
    void setMaxRequestBody(size_t bytes, Handler refusal);
    // Memory a handler took with a body and is done with; with bodies not kept, a later large body is read into
    // it rather than into fresh pages. Any thread.
    void spareBody(std::string bytes);
    // For throughput runs, before the connections it applies to: the heavy part of a large body (decrypting a TLS
    // 1.3 body, searching a multipart body for its delimiters) runs on this many helper threads, so that a
    // connection's own thread only reads. 0 (the default) does it all on the connection's thread.
    void setBodyHelpers(size_t threads);
    // For throughput runs with bodies not kept, before the connections it applies to: a body longer than twice
    // `edge` keeps its length and only its first and last `edge` bytes, between them stale bytes that a plain
    // channel drops in the kernel as they arrive (a multipart body's delimiters are looked for only in the two
    // edges). 0 (the default) takes every byte.
    void setBodyWindow(size_t edge);
    // CPU time the server spent: its connection threads' (their handshakes, reads and handlers, up to each answer)
    // and each helper's, in seconds. Any thread.
    struct CpuTime {
        double connections = 0;
        std::vector<double> helpers;
    };
    CpuTime cpuTime() const;
    // Off, from the next request on nothing is recorded (a server that runs for long, like the local service's):
    // the handler still sees every request. Any thread.
    void setRecording(bool record);
    // Connections served at once (128 by default), and of them at most perPeer from one peer (TcpPeer::peerIdentity;
    // 0: no share of its own); one past them is closed at once, unread. Any thread.
    void setMaxConnections(size_t connections, size_t perPeer = 0);
    // How long a request's head and body may take to arrive, from the moment the connection waits for it (kWaitBound
    // by default): a slower connection is closed and its place goes to the next. Any thread.
    void setRequestTimeout(Millis bound);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A byte channel over one accepted connection.
class HttpChannel {
public:
    virtual ~HttpChannel();
    // Some bytes, waiting at most the bound; empty on time-out. Sets closed when the peer closed or failed.
    virtual std::string read(Millis bound, bool& closed) = 0;
    // At most want bytes while the rest of a body is owed, appended to `into` (the count returned); the channel may
    // take that many in one read.
    virtual size_t readOwed(std::string& into, size_t want, Millis bound, bool& closed);
    // The same, straight into `into` (room for want bytes).
    virtual size_t readOwedInto(char* into, size_t want, Millis bound, bool& closed);
    // Takes at most want owed bytes and drops them (the count returned).
    virtual size_t discardOwed(size_t want, Millis bound, bool& closed);
    // On the connection's thread before the first read (a TLS channel's handshake); false drops the connection.
    // The helpers, when the server has them, outlive the channel.
    virtual bool start(WorkPool* helpers);
    virtual void send(const std::string& bytes) = 0;
    virtual void close() = 0;
    // Ends the connection as the answer says; false when a close notification waited for did not come.
    virtual bool end(HttpResponse::TlsEnding ending);
};

// The plain channel over a TcpPeer.
std::unique_ptr<HttpChannel> plainHttpChannel(TcpPeer&& peer);

struct TestCertificate;
// Channels that speak TLS with the certificate (issued by a TestPki whose CA the client trusts). A connection
// whose handshake fails is dropped without a request.
HttpChannelFactory tlsHttpChannels(const TestCertificate& certificate);

// An NTLM challenge (type 2) message with the given flags, server challenge and target information (none when
// empty), Base64-encoded as it goes after "NTLM ".
std::string ntlmChallengeBase64(uint32_t flags, const std::string& serverChallenge8, const std::string& targetInfo);
// The message type of an "NTLM <base64>" Authorization value (1, 2, 3), 0 when it is none.
int ntlmMessageType(const std::string& authorization);
// Decodes the Base64 after "NTLM ".
std::string ntlmMessageBytes(const std::string& authorization);

// Serves the NTLM exchange: a request without credentials gets a 401 "NTLM", a negotiate message the 401 with
// the challenge, an authenticate message the final answer. Anything else gets a 400.
HttpTestServer::Handler ntlmHandler(std::string challengeBase64, HttpResponse final);

}  // namespace cvn::testing
