// The HTTP test server takes each body whole and leaves what follows it for the next request, plain and over TLS,
// whether it keeps bodies or reuses their memory for the next one.
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace http_test_server_test {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;
using cvn::testing::Millis;

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 4093 + seed * 7) & 0xFF);
    return bytes;
}

std::string post(const std::string& body, bool last) {
    return "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           (last ? "Connection: close\r\n" : "") + "\r\n" + body;
}

// How tlsExchange's client behaves.
struct TlsClient {
    size_t padding = 0;                 // Pads every record's plaintext to a multiple of this.
    size_t flipAt = std::string::npos;  // Flips this byte of what it writes (handshake included).
    bool closeNotify = false;           // Sends its close notification once the server closed.
};

// The client's writes, byte for byte to the socket but for the one flipped.
struct FlippingWriter {
    int fd = -1;
    size_t written = 0;
    size_t flipAt = std::string::npos;

    static int write(BIO* bio, const char* data, size_t size, size_t* done) {
        auto& self = *static_cast<FlippingWriter*>(BIO_get_data(bio));
        std::string bytes(data, size);
        if (self.flipAt >= self.written && self.flipAt < self.written + size) bytes[self.flipAt - self.written] ^= 0x20;
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(self.fd, bytes.data() + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) return 0;
            sent += size_t(n);
        }
        self.written += size;
        *done = size;
        return 1;
    }
    static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
    static int create(BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
    }
    static BIO_METHOD* method() {
        static BIO_METHOD* m = [] {
            BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "flipping writer");
            BIO_meth_set_write_ex(made, write);
            BIO_meth_set_ctrl(made, control);
            BIO_meth_set_create(made, create);
            return made;
        }();
        return m;
    }
};

// A blocking socket connected to the loopback port, its reads and writes bounded in time; -1 when it failed.
int connectedSocket(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes every byte over TLS from a blocking socket (bounded by its time-outs), then reads until the server closes.
std::string tlsExchange(uint16_t port, const std::string& bytes, const TlsClient& client = {}) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const int fd = connectedSocket(port);
    if (!context || fd < 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    std::string answer;
    FlippingWriter writer{fd, 0, client.flipAt};
    bool ok = ssl && SSL_set_fd(ssl.get(), fd) == 1 &&
              (client.padding == 0 || SSL_set_block_padding(ssl.get(), client.padding) == 1);
    if (ok && client.flipAt != std::string::npos) {
        BIO* out = BIO_new(FlippingWriter::method());
        ok = out != nullptr;
        if (out) {
            BIO_set_data(out, &writer);
            SSL_set0_wbio(ssl.get(), out);
        }
    }
    ok = ok && SSL_connect(ssl.get()) == 1;
    // Odd-sized writes, so that records end inside heads and bodies.
    for (size_t sent = 0; ok && sent < bytes.size();) {
        size_t n = 0;
        ok = SSL_write_ex(ssl.get(), bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 70001), &n) == 1;
        sent += n;
    }
    char buffer[4096];
    for (int guard = 0; ok && guard < 10000; ++guard) {
        size_t n = 0;
        if (SSL_read_ex(ssl.get(), buffer, sizeof(buffer), &n) != 1) break;
        answer.append(buffer, n);
    }
    if (ok && client.closeNotify) SSL_shutdown(ssl.get());
    ssl.reset();
    ::close(fd);
    return answer;
}

TEST(HttpTestServerBodies, EachBodyArrivesWholeWithTheNextRequestBehindIt) {
    cvn::testing::TestPki pki;
    const cvn::testing::TestCertificate certificate = pki.issue({"127.0.0.1"});
    // Large bodies, the second shorter than the first (a reused body is cut to it), then a small one.
    const std::vector<std::string> bodies = {pattern(3 << 20, 1), pattern((2 << 20) + 17, 2), "tiny"};
    std::string wire;
    for (size_t i = 0; i < bodies.size(); ++i) wire += post(bodies[i], i + 1 == bodies.size());
    for (auto [tls, keep, helpers] : std::vector<std::tuple<bool, bool, size_t>>{{false, true, 0},
                                                                                 {false, false, 0},
                                                                                 {true, true, 0},
                                                                                 {true, false, 0},
                                                                                 {false, false, 2},
                                                                                 {true, true, 2},
                                                                                 {true, false, 3}}) {
        {
            SCOPED_TRACE(std::string(tls ? "tls" : "plain") + (keep ? ", bodies kept" : ", bodies not kept") + ", " +
                         std::to_string(helpers) + " helpers");
            std::mutex lock;
            std::vector<std::string> seen;
            auto handler = [&](const HttpRequest& request) {
                std::lock_guard<std::mutex> guard(lock);
                seen.push_back(request.body);
                return HttpResponse::ok("took " + std::to_string(request.body.size()));
            };
            auto server = tls ? std::make_unique<HttpTestServer>(handler, cvn::testing::tlsHttpChannels(certificate))
                              : std::make_unique<HttpTestServer>(handler);
            server->setKeepRequestBodies(keep);
            server->setBodyHelpers(helpers);
            std::string answer;
            if (tls) {
                answer = tlsExchange(server->port(), wire);
            } else {
                cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(server->port());
                peer.sendAll(wire);
                answer = peer.readAvailable(Millis(3000));
            }
            for (const auto& body : bodies)
                EXPECT_NE(answer.find("took " + std::to_string(body.size())), std::string::npos) << answer;
            std::lock_guard<std::mutex> guard(lock);
            ASSERT_EQ(seen.size(), bodies.size());
            for (size_t i = 0; i < bodies.size(); ++i) EXPECT_TRUE(seen[i] == bodies[i]) << "body " << i;
            const auto recorded = server->requests();
            ASSERT_EQ(recorded.size(), bodies.size());
            for (size_t i = 0; i < bodies.size(); ++i) {
                const std::string full = post(bodies[i], i + 1 == bodies.size());
                const std::string head = full.substr(0, full.find("\r\n\r\n") + 4);
                EXPECT_TRUE(recorded[i].body == (keep ? bodies[i] : std::string())) << "recorded body " << i;
                EXPECT_TRUE(recorded[i].raw == (keep ? head + bodies[i] : head)) << "recorded raw " << i;
            }
        }
    }
}

// With helpers, a TLS 1.3 server decrypts the records itself: bodies many times its read-ahead, in records of
// every size the writes make, padded or not, arrive whole, and the request behind them too.
TEST(HttpTestServerBodies, TlsBodiesDecryptedByHelpersArriveWhole) {
    cvn::testing::TestPki pki;
    const cvn::testing::TestCertificate certificate = pki.issue({"127.0.0.1"});
    const std::vector<std::string> bodies = {pattern(13 << 20, 6), pattern(70001 * 3, 7), "tiny"};
    std::string wire;
    for (size_t i = 0; i < bodies.size(); ++i) wire += post(bodies[i], i + 1 == bodies.size());
    for (size_t padding : {0, 512}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        std::mutex lock;
        std::vector<std::string> seen;
        auto handler = [&](const HttpRequest& request) {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back(request.body);
            HttpResponse response = HttpResponse::ok("took " + std::to_string(request.body.size()));
            response.tlsEnding = HttpResponse::TlsEnding::CloseNotifyThenWait;
            return response;
        };
        HttpTestServer server(handler, cvn::testing::tlsHttpChannels(certificate));
        server.setKeepRequestBodies(false);
        server.setBodyHelpers(2);
        TlsClient client;
        client.padding = padding;
        client.closeNotify = true;
        const std::string answer = tlsExchange(server.port(), wire, client);
        for (const auto& body : bodies)
            EXPECT_NE(answer.find("took " + std::to_string(body.size())), std::string::npos) << answer;
        {
            std::lock_guard<std::mutex> guard(lock);
            ASSERT_EQ(seen.size(), bodies.size());
            for (size_t i = 0; i < bodies.size(); ++i) EXPECT_TRUE(seen[i] == bodies[i]) << "body " << i;
        }
        // The client's close notification, read by the session's own record layer too.
        for (int i = 0; i < 200 && server.clientCloseNotifies() == 0; ++i) std::this_thread::sleep_for(Millis(10));
        EXPECT_EQ(server.clientCloseNotifies(), 1);
        const auto spent = server.cpuTime();
        EXPECT_GT(spent.connections, 0);
        ASSERT_EQ(spent.helpers.size(), 2u);
        EXPECT_GT(spent.helpers[0] + spent.helpers[1], 0);
    }
}

// A record whose ciphertext was altered ends the connection: the body it is in never reaches the handler, and
// the server neither answers nor hangs.
TEST(HttpTestServerBodies, TamperedTlsRecordEndsTheConnection) {
    cvn::testing::TestPki pki;
    const cvn::testing::TestCertificate certificate = pki.issue({"127.0.0.1"});
    const std::string body = pattern(2 << 20, 8);
    for (size_t helpers : {0, 2}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        std::atomic<int> handled{0};
        HttpTestServer server(
            [&](const HttpRequest&) {
                ++handled;
                return HttpResponse::ok("took");
            },
            cvn::testing::tlsHttpChannels(certificate));
        server.setBodyHelpers(helpers);
        TlsClient client;
        client.flipAt = 1 << 20;  // Well past the handshake, inside the body.
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = tlsExchange(server.port(), post(body, true), client);
        EXPECT_EQ(answer, "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_EQ(handled.load(), 0);
    }
}

// Every "\r\n--<boundary>" of a multipart body is found, also one that two reads split, and only those.
TEST(HttpTestServerBodies, MultipartDelimitersAreFoundAcrossReads) {
    cvn::testing::TestPki pki;
    const cvn::testing::TestCertificate certificate = pki.issue({"127.0.0.1"});
    const std::string boundary = "b0undary";
    const std::string delimiter = "\r\n--" + boundary;
    // Delimiters inside the data, one right behind another, a near miss and the closing one at the very end.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + pattern(70000, 3);
    std::vector<size_t> cuts;
    for (const std::string& piece : {delimiter, delimiter + delimiter, "\r\n--b0undar" + pattern(1000, 4), delimiter}) {
        cuts.push_back(body.size() + 3);
        body += piece + pattern(30000, 5);
    }
    body += delimiter + "--\r\n";
    std::vector<size_t> expected;
    for (size_t at = body.find(delimiter); at != std::string::npos; at = body.find(delimiter, at + 1))
        expected.push_back(at);
    ASSERT_EQ(expected.size(), 5u);
    const std::string head = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=\"" +
                             boundary + "\"\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    for (auto [tls, helpers] : std::vector<std::pair<bool, size_t>>{{false, 0}, {true, 0}, {false, 2}, {true, 2}}) {
        SCOPED_TRACE(std::string(tls ? "tls" : "plain") + ", " + std::to_string(helpers) + " helpers");
        std::mutex lock;
        std::vector<size_t> found;
        auto handler = [&](const HttpRequest& request) {
            std::lock_guard<std::mutex> guard(lock);
            found = request.delimiters;
            return HttpResponse::ok("took");
        };
        auto server = tls ? std::make_unique<HttpTestServer>(handler, cvn::testing::tlsHttpChannels(certificate))
                          : std::make_unique<HttpTestServer>(handler);
        server->setBodyHelpers(helpers);
        std::string answer;
        if (tls) {
            answer = tlsExchange(server->port(), head + body);
        } else {
            // Cut inside delimiters, with pauses longer than a read waits to fill, so that the server reads their
            // halves apart.
            cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(server->port());
            peer.sendAll(head);
            size_t sent = 0;
            for (size_t cut : cuts) {
                peer.sendAll(body.substr(sent, cut - sent));
                sent = cut;
                std::this_thread::sleep_for(Millis(120));
            }
            peer.sendAll(body.substr(sent));
            answer = peer.readAvailable(Millis(3000));
        }
        EXPECT_NE(answer.find("took"), std::string::npos) << answer;
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(found, expected);
    }
}

// Through a window a long body keeps its length and its two edges, and the delimiters within the edges are found,
// however the edges' searches are shared out; the middle is dropped unread.
TEST(HttpTestServerBodies, AWindowKeepsABodysLengthAndEdges) {
    cvn::testing::TestPki pki;
    const cvn::testing::TestCertificate certificate = pki.issue({"127.0.0.1"});
    constexpr size_t kEdge = 256 * 1024;
    const std::string boundary = "b0undary";
    const std::string delimiter = "\r\n--" + boundary;
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n" + pattern(1000, 3);
    const size_t first = body.size();
    body += delimiter + "\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\n" + pattern(3 * kEdge, 4);
    const size_t last = body.size();
    body += delimiter + "--\r\n";
    const std::string head =
        "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    for (auto [tls, helpers] : std::vector<std::pair<bool, size_t>>{{false, 0}, {true, 0}, {false, 2}, {true, 2}}) {
        SCOPED_TRACE(std::string(tls ? "tls" : "plain") + ", " + std::to_string(helpers) + " helpers");
        std::mutex lock;
        HttpRequest seen;
        auto handler = [&](HttpRequest& request) {
            std::lock_guard<std::mutex> guard(lock);
            seen = request;
            return HttpResponse::ok("took");
        };
        auto server = tls ? std::make_unique<HttpTestServer>(handler, cvn::testing::tlsHttpChannels(certificate))
                          : std::make_unique<HttpTestServer>(handler);
        server->setKeepRequestBodies(false);
        server->setBodyHelpers(helpers);
        server->setBodyWindow(kEdge);
        std::string answer;
        if (tls) {
            answer = tlsExchange(server->port(), head + body);
        } else {
            cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(server->port());
            peer.sendAll(head + body);
            answer = peer.readAvailable(Millis(3000));
        }
        EXPECT_NE(answer.find("took"), std::string::npos) << answer;
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_EQ(seen.body.size(), body.size());
        EXPECT_EQ(seen.body.compare(0, kEdge, body, 0, kEdge), 0);
        EXPECT_EQ(seen.body.compare(body.size() - kEdge, kEdge, body, body.size() - kEdge, kEdge), 0);
        EXPECT_EQ(seen.delimiters, (std::vector<size_t>{first, last}));
    }
}

// A read that waits to fill ends with all it asked for, with what came before a quiet spell, or with what came
// before the peer closed; a closed peer is told from a quiet one.
TEST(TcpPeerReads, AFillingReadEndsWhenFullQuietOrClosed) {
    struct Case {
        const char* name;
        size_t sent;      // Before the read starts.
        size_t later;     // Sent while the read waits.
        bool closeAfter;  // The writer closes once it has sent.
        size_t want;
        size_t got;
        bool closed;
    };
    for (const Case& c : std::vector<Case>{{"all there", 5000, 0, false, 5000, 5000, false},
                                           {"more there than asked", 9000, 0, false, 4000, 4000, false},
                                           {"arrives while waiting", 1000, 3000, false, 4000, 4000, false},
                                           {"quiet before full", 1000, 500, false, 4000, 1500, false},
                                           {"closed before full", 1000, 500, true, 4000, 1500, false},
                                           {"nothing, quiet", 0, 0, false, 4000, 0, false},
                                           {"nothing, closed", 0, 0, true, 4000, 0, true}}) {
        SCOPED_TRACE(c.name);
        cvn::testing::TcpListener listener;
        cvn::testing::TcpPeer writer = cvn::testing::TcpPeer::connectTo(listener.port());
        cvn::testing::TcpPeer reader = listener.accept(Millis(2000));
        ASSERT_TRUE(reader.valid());
        const std::string bytes = pattern(c.sent + c.later, 6);
        writer.sendAll(bytes.substr(0, c.sent));
        if (c.closeAfter && c.later == 0) writer.close();
        std::thread late([&] {
            if (c.later == 0) return;
            std::this_thread::sleep_for(Millis(30));
            writer.sendAll(bytes.substr(c.sent));
            if (c.closeAfter) writer.close();
        });
        std::this_thread::sleep_for(Millis(20));  // What was sent first is there when the read starts.
        std::string into(c.want, '\0');
        bool closed = true;
        const auto start = std::chrono::steady_clock::now();
        const size_t got = reader.readFillInto(into.data(), into.size(), Millis(300), closed);
        const auto took = std::chrono::steady_clock::now() - start;
        late.join();
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(closed, c.closed);
        EXPECT_EQ(into.substr(0, got), bytes.substr(0, got));
        // Only a quiet peer makes it wait out the bound.
        if (c.got < c.want && !c.closeAfter)
            EXPECT_GE(took, Millis(290));
        else
            EXPECT_LT(took, Millis(290));
        if (c.closeAfter && c.got > 0) {
            // The close shows on the next read.
            EXPECT_EQ(reader.readFillInto(into.data(), into.size(), Millis(300), closed), 0u);
            EXPECT_TRUE(closed);
        }
    }
}

}  // namespace http_test_server_test
