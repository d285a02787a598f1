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

#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Writes every byte over TLS from a blocking socket (bounded by its time-outs), then reads until the server closes.
std::string tlsExchange(uint16_t port, const std::string& bytes) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!context || fd < 0) {
        if (fd >= 0) ::close(fd);
        return {};
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    timeval bound{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    std::string answer;
    bool ok = ssl && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              SSL_set_fd(ssl.get(), fd) == 1 && SSL_connect(ssl.get()) == 1;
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
    for (bool tls : {false, true}) {
        for (bool keep : {true, false}) {
            SCOPED_TRACE(std::string(tls ? "tls" : "plain") + (keep ? ", bodies kept" : ", bodies not kept"));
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
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        std::mutex lock;
        std::vector<size_t> found;
        auto handler = [&](const HttpRequest& request) {
            std::lock_guard<std::mutex> guard(lock);
            found = request.delimiters;
            return HttpResponse::ok("took");
        };
        auto server = tls ? std::make_unique<HttpTestServer>(handler, cvn::testing::tlsHttpChannels(certificate))
                          : std::make_unique<HttpTestServer>(handler);
        std::string answer;
        if (tls) {
            answer = tlsExchange(server->port(), head + body);
        } else {
            // Cut inside delimiters, with pauses, so that the server reads their halves apart.
            cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(server->port());
            peer.sendAll(head);
            size_t sent = 0;
            for (size_t cut : cuts) {
                peer.sendAll(body.substr(sent, cut - sent));
                sent = cut;
                std::this_thread::sleep_for(Millis(30));
            }
            peer.sendAll(body.substr(sent));
            answer = peer.readAvailable(Millis(3000));
        }
        EXPECT_NE(answer.find("took"), std::string::npos) << answer;
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(found, expected);
    }
}

}  // namespace http_test_server_test
