// What other programs on the computer get from the local service: no caller's call through its gateways, nothing
// kept of what they post, and no end of the service when a connection's thread cannot start.
#include "ServiceSignIn.h"
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace service_bounds_test {

using cvn::testing::FakeWsServer;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;

// One connection to a gateway on the path given: numbered frames out from `firstId`, everything it sends kept.
class GatewayConnection {
public:
    GatewayConnection(uint16_t port, const std::string& path, uint32_t firstId = 1)
        : m_tcp(TcpPeer::connectTo(port)), m_id(firstId - 1) {
        m_tcp.sendAll("GET " + path +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        upgraded = m_tcp.readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
    }
    void send(const std::string& element) {
        ++m_id;
        m_tcp.sendAll(FakeWsServer::encodeFrame(
            true, 1, "<frame id=\"" + std::to_string(m_id) + "\" ack=\"0\">" + element + "</frame>", true));
    }
    void sendRaw(const std::string& bytes) { m_tcp.sendAll(bytes); }
    // Whether the text came within the bound (the gateway's frames are unmasked: the text is there as sent).
    bool waitFor(const std::string& text, Millis bound = Millis(10000)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (received.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            m_tcp.readSomeInto(received, Millis(100));
        }
        return true;
    }
    // Whether the gateway closed the connection within the bound; what came before is kept.
    bool waitForClose() {
        const auto end = std::chrono::steady_clock::now() + Millis(5000);
        while (std::chrono::steady_clock::now() < end) {
            if (m_tcp.readSomeInto(received, Millis(100)) == 0 && m_tcp.peerClosed()) return true;
        }
        return false;
    }
    void close() { m_tcp.close(); }

    bool upgraded = false;
    std::string received;

private:
    TcpPeer m_tcp;
    uint32_t m_id;
};

std::vector<uint16_t> gatewaysOfFirstMeeting(const cvn::testing::LocalService& service) {
    std::vector<uint16_t> ports;
    for (const std::string& line : service.describe()) {
        if (line.rfind("meeting ", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(", gateways ") + 11));
        for (std::string word; words >> word && word.rfind("ws://127.0.0.1:", 0) == 0;)
            ports.push_back(uint16_t(std::atoi(word.c_str() + 15)));
        break;
    }
    return ports;
}

// The value of an attribute in the first element of the text that has it.
std::string attribute(const std::string& text, const std::string& name) {
    const size_t at = text.find(" " + name + "=\"");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 3;
    return text.substr(start, text.find('"', start) - start);
}

class ServiceBoundsTest : public ::testing::Test {
protected:
    ServiceBoundsTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("cvn-service-bounds-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(folder);
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        service = std::make_unique<cvn::testing::LocalService>(options);
    }
    ~ServiceBoundsTest() override {
        service.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<cvn::testing::LocalService> service;
};

TEST_F(ServiceBoundsTest, AnotherConnectionNeitherHearsNorTakesOverACallersCall) {
    const auto gateways = service_sign_in::handOutGateways(*service, 2);
    ASSERT_NE(gateways[1].port, 0);
    const auto& account = service->accounts().at(0);
    const std::string path = gateways[0].path;
    GatewayConnection ann(gateways[0].port, path + "ws2sip.new");
    ASSERT_TRUE(ann.upgraded);
    ann.send("<hello to=\"" + account.dialInNumber + "_" + account.hostPin + "\" userName=\"Ann\"/>");
    ann.send("<invite>v=0\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/AVP 0\n</invite>");
    ASSERT_TRUE(ann.waitFor("NOTIFY-ENDOFJOINING")) << ann.received;
    const std::string sid = attribute(ann.received, "sid");
    const std::string key = attribute(ann.received, "key");
    ASSERT_FALSE(sid.empty());
    ASSERT_FALSE(key.empty());
    EXPECT_NE(key, "2002") << "each session has a key of its own";
    const std::string otherKey = std::to_string(std::strtoul(key.c_str(), nullptr, 10) ^ 1);

    struct Case {
        const char* name;
        std::string path;
    };
    const Case intruders[] = {
        {"a new session on the busy gateway", path + "ws2sip.new"},
        {"the session with another key", path + "ws2sip." + sid + "?key=" + otherKey},
        {"the session replaced with another key", path + "ws2sip." + sid + "?key=" + otherKey + "&mode=replace"},
        {"another session's number with the key",
         path + "ws2sip." + std::to_string(std::atoi(sid.c_str()) + 1) + "?key=" + key},
        {"no session at all", "/"},
    };
    for (const Case& c : intruders) {
        SCOPED_TRACE(c.name);
        GatewayConnection intruder(gateways[0].port, c.path);
        ASSERT_TRUE(intruder.upgraded);
        intruder.send("<hello to=\"" + account.dialInNumber + "\" userName=\"Mallory\"/>");
        EXPECT_TRUE(intruder.waitForClose());
        EXPECT_EQ(intruder.received.find("<welcome"), std::string::npos) << intruder.received;
        EXPECT_EQ(intruder.received.find("<frame"), std::string::npos) << intruder.received;
    }
    // Ann's call goes on, answered on her connection; a frame longer than any the gateway takes ends the sender's
    // connection alone.
    GatewayConnection big(gateways[1].port, gateways[1].path + "ws2sip.new");
    ASSERT_TRUE(big.upgraded);
    big.sendRaw(FakeWsServer::encodeFrame(true, 1, "", true, uint64_t(2) << 20));
    EXPECT_TRUE(big.waitFor(std::string("\x88\x02\x03\xF1", 4))) << "the message-too-big close";
    ann.send("<message>CHECK 77</message>");
    EXPECT_TRUE(ann.waitFor("RESPONSE 77 0")) << ann.received;
    EXPECT_EQ(ann.received.find("NOTIFY-DROP"), std::string::npos) << ann.received;

    // Her client, its connection lost, carries the session on with its key.
    ann.close();
    GatewayConnection again(gateways[0].port, path + "ws2sip." + sid + "?key=" + key, 4);
    ASSERT_TRUE(again.upgraded);
    again.send("<message>CHECK 78</message>");
    EXPECT_TRUE(again.waitFor("RESPONSE 78 0")) << again.received;
}

// A connection that holds a gateway without a hello it welcomes (none at all, or one naming no meeting of its)
// keeps it from the meeting's callers only until its deadline; a refused hello not even that long.
TEST(GatewayBounds, AConnectionWithoutAWelcomedHelloGivesTheGatewayBack) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-gateway-hello-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        options.gatewaysPerMeeting = 2;
        options.gatewayHelloDeadline = Millis(500);
        cvn::testing::LocalService service(options);
        const auto gateways = service_sign_in::handOutGateways(service, 2);
        ASSERT_NE(gateways[1].port, 0);
        const auto& account = service.accounts().at(0);
        struct Case {
            const char* name;
            std::string element;
        };
        const Case strangers[] = {
            {"no hello", "<message>CHECK 1</message>"},
            {"a hello naming no meeting of the gateway's", "<hello to=\"0000000000\" userName=\"Mallory\"/>"},
        };
        std::vector<std::unique_ptr<GatewayConnection>> held;
        for (size_t g = 0; g < 2; ++g) {
            held.push_back(std::make_unique<GatewayConnection>(gateways[g].port, gateways[g].path + "ws2sip.new"));
            ASSERT_TRUE(held.back()->upgraded);
            held.back()->send(strangers[g].element);
        }
        for (size_t g = 0; g < 2; ++g) {
            SCOPED_TRACE(strangers[g].name);
            bool welcomed = false;
            // Each attempt is a caller trying again; the gateway is its own again within the deadline and a margin.
            for (int attempt = 0; attempt < 40 && !welcomed; ++attempt) {
                GatewayConnection caller(gateways[g].port, gateways[g].path + "ws2sip.new");
                ASSERT_TRUE(caller.upgraded);
                caller.send("<hello to=\"" + account.dialInNumber + "\" userName=\"Ann\"/>");
                welcomed = caller.waitFor("<welcome", Millis(250));
            }
            EXPECT_TRUE(welcomed);
        }
    }
    std::filesystem::remove_all(folder);
}

// A gateway's sessions are its caller's: only a connection under the path it was last handed out under opens one, so
// a stranger who knows every port holds none, and the REST interface hands out only a gateway that is free.
TEST(GatewayBounds, OnlyTheCallerAGatewayWasHandedOutToOpensASessionOnIt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-gateway-owner-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        options.gatewaysPerMeeting = 2;
        cvn::testing::LocalService service(options);
        const std::vector<uint16_t> ports = gatewaysOfFirstMeeting(service);
        ASSERT_EQ(ports.size(), 2u);
        const std::string number = service.accounts().at(0).dialInNumber;
        const auto first = service_sign_in::handOutGateway(service.port(), number);
        const auto second = service_sign_in::handOutGateway(service.port(), number);
        const auto again = service_sign_in::handOutGateway(service.port(), number);
        ASSERT_EQ(first.port, ports[0]);
        ASSERT_EQ(second.port, ports[1]);
        ASSERT_EQ(again.port, ports[0]) << "handed out anew: its path replaces the one before";
        ASSERT_NE(again.path, first.path);
        const std::string hello = "<hello to=\"" + number + "\" userName=\"Mallory\"/>";
        struct Case {
            const char* name;
            std::string path;
        };
        const Case strangers[] = {
            {"no path", "/ws2sip.new"},
            {"the other gateway's path", second.path + "ws2sip.new"},
            {"the path with more", again.path.substr(0, again.path.size() - 1) + "x/ws2sip.new"},
            {"the path of the hand-out before", first.path + "ws2sip.new"},
        };
        for (const Case& c : strangers) {
            SCOPED_TRACE(c.name);
            GatewayConnection stranger(ports[0], c.path);
            ASSERT_TRUE(stranger.upgraded);
            stranger.send(hello);
            EXPECT_TRUE(stranger.waitForClose());
            EXPECT_EQ(stranger.received.find("<welcome"), std::string::npos) << stranger.received;
        }
        GatewayConnection caller(again.port, again.path + "ws2sip.new");
        GatewayConnection other(second.port, second.path + "ws2sip.new");
        ASSERT_TRUE(caller.upgraded && other.upgraded);
        caller.send(hello);
        other.send(hello);
        EXPECT_TRUE(caller.waitFor("<welcome")) << caller.received;
        EXPECT_TRUE(other.waitFor("<welcome")) << other.received;
        const std::string none =
            service_sign_in::restAnswer(service.port(), "GET /api/v4/equipment/" + number + " HTTP/1.1\r\n");
        EXPECT_EQ(service_sign_in::member(none, "error"), "no_free_gateway") << none;
        EXPECT_EQ(none.find("sbc_url"), std::string::npos) << none;
    }
    std::filesystem::remove_all(folder);
}

// Every connection's thread fails to start while the default stack asked for cannot be had.
class ThreadStartsFail {
public:
    ThreadStartsFail() {
        pthread_attr_t attr;
        pthread_getattr_default_np(&m_saved);
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, size_t(1) << 46);
        m_set = pthread_setattr_default_np(&attr) == 0;
        pthread_attr_destroy(&attr);
    }
    ~ThreadStartsFail() {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    bool set() const { return m_set; }

private:
    pthread_attr_t m_saved;
    bool m_set = false;
};

// A request to the REST interface on a connection of its own: the status, 0 when none came.
int restStatus(uint16_t port, const std::string& path) {
    TcpPeer peer = TcpPeer::connectTo(port);
    peer.sendAll("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answer = peer.readAvailable(Millis(3000));
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

TEST_F(ServiceBoundsTest, AConnectionWhoseThreadCannotStartIsRefusedAndServingGoesOn) {
    const std::vector<uint16_t> gateways = gatewaysOfFirstMeeting(*service);
    ASSERT_FALSE(gateways.empty());
    {
        ThreadStartsFail failing;
        ASSERT_TRUE(failing.set());
        EXPECT_EQ(restStatus(service->port(), "/config"), 0) << "the REST interface refuses the connection";
        GatewayConnection refused(gateways[0], "/ws2sip.new");
        EXPECT_FALSE(refused.upgraded) << "so does a gateway";
    }
    EXPECT_EQ(restStatus(service->port(), "/config"), 200);
    GatewayConnection served(gateways[0], "/ws2sip.new");
    EXPECT_TRUE(served.upgraded);
}

// The port of the description line that starts with the prefix: the first that follows the marker and
// "127.0.0.1:".
uint16_t describedPort(const cvn::testing::LocalService& service, const std::string& prefix,
                       const std::string& marker = "") {
    for (const std::string& line : service.describe()) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t at = line.find(marker + "127.0.0.1:");
        if (at != std::string::npos) return uint16_t(std::atoi(line.c_str() + at + marker.size() + 10));
    }
    return 0;
}

// A TLS client's exchange over the connection (no certificate check: what is tested is who gets a connection):
// whether the answer to the request starts with the expected text.
bool tlsAnswered(TcpPeer& peer, const std::string& request, const std::string& expected) {
    struct SslCtxFree {
        void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    };
    struct SslFree {
        void operator()(SSL* p) const { SSL_free(p); }
    };
    std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) return false;
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);
    SSL_set_connect_state(ssl.get());
    const auto end = std::chrono::steady_clock::now() + Millis(5000);
    auto flush = [&] {
        char block[4096];
        for (int n; (n = BIO_read(out, block, sizeof block)) > 0;) peer.sendAll(std::string(block, size_t(n)));
    };
    auto fill = [&] {
        const std::string bytes = peer.readSome(Millis(100));
        if (!bytes.empty()) BIO_write(in, bytes.data(), int(bytes.size()));
        return !(bytes.empty() && peer.peerClosed());
    };
    while (SSL_do_handshake(ssl.get()) != 1) {
        flush();
        if (SSL_get_error(ssl.get(), -1) != SSL_ERROR_WANT_READ || std::chrono::steady_clock::now() > end || !fill())
            return false;
    }
    SSL_write(ssl.get(), request.data(), int(request.size()));
    flush();
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
        char block[4096];
        const int n = SSL_read(ssl.get(), block, sizeof block);
        if (n > 0) {
            answer.append(block, size_t(n));
        } else if (!fill()) {
            break;
        }
    }
    return answer.rfind(expected, 0) == 0;
}

// A stranger (another address, as another program of the computer is another peer) holds no more than its share of
// a server's connections, a connection of its that is slow to say what it wants or to get through its handshake is
// closed, and the server's own client is served all along.
TEST(ConnectionShares, AStrangerHoldsOnlyItsShareAndSlowConnectionsAreClosed) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-connection-shares-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        options.connectionsPerServer = 4;
        options.connectionsPerPeer = 2;
        options.requestReadTimeout = Millis(3000);
        options.softphoneIdleTimeout = Millis(3000);
        options.handshakeTimeout = Millis(3000);
        cvn::testing::LocalService service(options);
        const std::string upgrade =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        const auto answers = [](std::string request, std::string expected) {
            return [request, expected](TcpPeer& peer) {
                peer.sendAll(request);
                return peer.readUntil("\r\n\r\n", Millis(2000)).rfind(expected, 0) == 0;
            };
        };
        // The data server speaks first (Ready) to a node that has not spoken.
        const auto ready = [](TcpPeer& peer) {
            const std::string header = peer.readExactly(8, Millis(2000));
            return header.size() == 8 && uint8_t(header[4]) == cvn::testing::datawire::Ready && header[5] == 0;
        };
        const std::vector<uint16_t> gateways = gatewaysOfFirstMeeting(service);
        ASSERT_FALSE(gateways.empty());
        struct Case {
            const char* name;
            uint16_t port;
            // What a slow connection sends and then holds.
            std::string slowStart;
            std::function<bool(TcpPeer&)> served;
        };
        const std::string slowHead = "GET / HTTP/1.1\r\n";
        // The start of a TLS record that never comes whole.
        const std::string slowHello("\x16\x03\x01\x00\x40", 5);
        const Case servers[] = {
            {"the REST interface", service.port(), slowHead,
             answers("GET /config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200")},
            {"the softphone service", describedPort(service, "softphone service: "), slowHead,
             answers(upgrade, "HTTP/1.1 101")},
            {"a meeting's gateway", gateways[0], slowHead, answers(upgrade, "HTTP/1.1 101")},
            {"the connection check's gateway", describedPort(service, "connection check: gateway "), slowHead,
             answers(upgrade, "HTTP/1.1 101")},
            {"the connection check's tunnel", describedPort(service, "connection check: ", "tunnel ws://"), slowHead,
             answers(upgrade, "HTTP/1.1 101")},
            {"the screen-sharing data server", describedPort(service, "connection check: ", "data server "), "", ready},
            {"the chat server (TLS)", describedPort(service, "chat server: "), slowHello,
             [&upgrade](TcpPeer& peer) { return tlsAnswered(peer, upgrade, "HTTP/1.1 101"); }},
        };
        for (const Case& c : servers) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(c.port, 0);
            // Two slow starts take the stranger's share; its next connection is closed unserved.
            std::vector<TcpPeer> slow;
            for (int i = 0; i < 2; ++i) {
                slow.push_back(TcpPeer::connectTo(c.port, "127.0.0.2"));
                ASSERT_TRUE(slow.back().valid());
                if (!c.slowStart.empty()) slow.back().sendAll(c.slowStart);
            }
            TcpPeer third = TcpPeer::connectTo(c.port, "127.0.0.2");
            EXPECT_FALSE(c.served(third)) << "past the stranger's share";
            // The own client's connections, at once, take the rest of the cap.
            std::vector<TcpPeer> own;
            for (int i = 0; i < 2; ++i) {
                own.push_back(TcpPeer::connectTo(c.port));
                EXPECT_TRUE(c.served(own.back())) << "the service's own client, connection " << i;
            }
            for (TcpPeer& peer : slow) EXPECT_TRUE(peer.waitForClose(Millis(10000))) << "a slow start is closed";
            // Its place is given back as its thread ends, a moment after the close.
            EXPECT_TRUE(cvn::testing::eventually(
                [&] {
                    TcpPeer later = TcpPeer::connectTo(c.port, "127.0.0.2");
                    return c.served(later);
                },
                std::chrono::seconds(10), Millis(50)))
                << "the stranger's share is free again";
        }
    }
    std::filesystem::remove_all(folder);
}

// The storage's second host takes no token (none follows a redirect), so it serves only the redirects the first host
// handed out to a request with the token, not a file named by its sid.
TEST(StorageServiceBounds, TheRedirectHostServesOnlyWhatTheTokenWasRedirectedTo) {
    cvn::testing::FakeStorageService storage("the-token");
    storage.setDataAnswer(cvn::testing::FakeStorageService::DataAnswer::RedirectToSecondHost);
    const std::string sid = storage.putFile("another account's bytes");
    const uint16_t second = uint16_t(std::atoi(storage.secondHostUrl().c_str() + 17));
    auto get = [](uint16_t port, const std::string& target, const std::string& more = {}) {
        TcpPeer peer = TcpPeer::connectTo(port);
        peer.sendAll("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "Connection: close\r\n\r\n");
        return peer.readAvailable(Millis(3000));
    };
    for (const std::string& target : {"/moved/" + sid, std::string("/moved/sid-1"), std::string("/moved/")}) {
        SCOPED_TRACE(target);
        const std::string answer = get(second, target);
        EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
        EXPECT_EQ(answer.find("bytes"), std::string::npos) << answer;
    }
    const std::string base = storage.baseUrl();
    const std::string redirect = get(storage.port(), base.substr(base.find('/', 7)) + "/files/" + sid + "/data",
                                     "Authorization: Bearer the-token\r\n");
    ASSERT_EQ(redirect.rfind("HTTP/1.1 302", 0), 0u) << redirect;
    const size_t at = redirect.find("/moved/");
    ASSERT_NE(at, std::string::npos) << redirect;
    const std::string moved = get(second, redirect.substr(at, redirect.find("\r\n", at) - at));
    EXPECT_NE(moved.find("another account's bytes"), std::string::npos) << moved;
}

// The process's resident memory.
size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// Heads that announce large bodies and send none cost what they sent, not what they announced; a body that does come
// is read whole.
TEST(HttpTestServerBounds, AnAnnouncedBodyCostsOnlyWhatArrived) {
    HttpTestServer server(
        [](const HttpRequest& request) { return HttpResponse::ok(std::to_string(request.body.size())); });
    server.setRecording(false);
    auto post = [&](TcpPeer& peer, size_t announced, const std::string& sent) {
        peer.sendAll("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(announced) +
                     "\r\n\r\n" + sent);
    };
    const size_t before = residentBytes();
    std::vector<TcpPeer> heads;
    for (int i = 0; i < 16; ++i) {
        heads.push_back(TcpPeer::connectTo(server.port()));
        post(heads.back(), 60u << 20, "xyz");
    }
    ASSERT_TRUE(cvn::testing::eventually([&] { return server.connections() >= 16; }));
    // The connections' threads are past their heads once a request behind them is answered; then a little longer.
    TcpPeer whole = TcpPeer::connectTo(server.port());
    const std::string body(3 << 20, 'b');
    post(whole, body.size(), body);
    const std::string answer = whole.readAvailable(Millis(3000));
    EXPECT_NE(answer.find("\r\n\r\n3145728"), std::string::npos) << answer.substr(0, 200);
    size_t most = residentBytes();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(Millis(50));
        most = std::max(most, residentBytes());
    }
    EXPECT_LT(most - std::min(most, before), size_t(256) << 20);
}

// Past the cap a connection is closed unread; once the others end, a new one is served.
TEST(HttpTestServerBounds, ConnectionsPastTheCapAreClosed) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("served"); });
    server.setRecording(false);
    server.setMaxConnections(3);
    std::vector<TcpPeer> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(TcpPeer::connectTo(server.port()));
        held.back().sendAll("GET /x HTTP/1.1\r\n");
    }
    ASSERT_TRUE(cvn::testing::eventually([&] { return server.connections() >= 3; }));
    auto get = [&] {
        TcpPeer peer = TcpPeer::connectTo(server.port());
        peer.sendAll("GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return peer.readAvailable(Millis(2000));
    };
    EXPECT_EQ(get(), "");
    held.clear();
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) served = get().find("served") != std::string::npos;
    EXPECT_TRUE(served);
}

// A conference that keeps no record keeps nothing of the datagrams its bridge relays, and the bridge still answers.
TEST(MediaBridgeBounds, AConferenceWithoutARecordKeepsNoDatagram) {
    cvn::testing::FakeConferenceServer::Options options;
    options.relayMedia = true;
    options.record = false;
    cvn::testing::FakeConferenceServer conference(options);
    cvn::testing::UdpPeer caller;
    const uint16_t bridge = conference.mediaBridge().port();
    const std::string media = "\x80\x00" + std::string(1198, 'm');
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(caller.sendTo(bridge, media));
    ASSERT_TRUE(caller.sendTo(bridge, std::string(16, '\0')));
    const auto echo = caller.receive();
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->size(), 44u);
    EXPECT_TRUE(conference.mediaBridge().media().empty());
    EXPECT_TRUE(conference.mediaBridge().pings().empty());
}

// A bridge keeps a bounded list of senders: a flood of one-datagram senders gets no more places than the bound leaves,
// the callers' media still flows, and senders gone quiet give their places to new ones.
TEST(MediaBridgeBounds, SendersPastTheBoundGetNoPlaceAndQuietOnesGiveTheirsBack) {
    cvn::testing::LoopbackMediaBridge bridge;
    bridge.setMode(cvn::testing::LoopbackMediaBridge::Mode::Relay);
    bridge.setRecording(false);
    bridge.setSenderBounds(4, Millis(2000));
    const std::string media = "\x80\x00" + std::string(30, 'm');
    cvn::testing::UdpPeer ann, ben;
    ASSERT_TRUE(ann.sendTo(bridge.port(), media));
    ASSERT_TRUE(ben.sendTo(bridge.port(), media));
    ASSERT_TRUE(ann.receive().has_value()) << "both have places";
    std::vector<std::unique_ptr<cvn::testing::UdpPeer>> strangers;
    for (int i = 0; i < 12; ++i) {
        strangers.push_back(std::make_unique<cvn::testing::UdpPeer>());
        ASSERT_TRUE(strangers.back()->sendTo(bridge.port(), media));
    }
    ASSERT_TRUE(ann.sendTo(bridge.port(), media));
    EXPECT_TRUE(ben.receive().has_value());
    size_t reached = 0;
    for (auto& stranger : strangers) reached += stranger->receive(Millis(200)).has_value();
    EXPECT_EQ(reached, 2u) << "only the places left";
    // A new sender gets a place once the others have been quiet long enough; Ann keeps hers by sending.
    cvn::testing::UdpPeer cal;
    bool placed = false;
    for (int attempt = 0; attempt < 50 && !placed; ++attempt) {
        ASSERT_TRUE(cal.sendTo(bridge.port(), media));
        ASSERT_TRUE(ann.sendTo(bridge.port(), media));
        placed = cal.receive(Millis(100)).has_value();
    }
    EXPECT_TRUE(placed);
}

TEST(HttpTestServerBounds, WithoutRecordingABodyPastTheLimitIsRefusedUnreadAndNothingIsKept) {
    size_t handled = 0;
    HttpTestServer server([&](const HttpRequest& request) {
        ++handled;
        return HttpResponse::ok(std::to_string(request.body.size()));
    });
    server.setRecording(false);
    std::string seenBody = "unset";
    server.setMaxRequestBody(1024, [&](const HttpRequest& request) {
        seenBody = request.body;
        HttpResponse refusal = HttpResponse::ok("too long: " + request.header("Content-Length"));
        refusal.status = 413;
        return refusal;
    });
    auto post = [&](size_t size) {
        TcpPeer peer = TcpPeer::connectTo(server.port());
        peer.sendAll("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
                     std::string(size, 'p'));
        return peer.readAvailable(Millis(3000));
    };
    const std::string refused = post(4 << 20);
    EXPECT_EQ(refused.rfind("HTTP/1.1 413", 0), 0u) << refused.substr(0, 200);
    EXPECT_NE(refused.find("too long: 4194304"), std::string::npos);
    EXPECT_EQ(seenBody, "") << "the refusal sees the head alone";
    EXPECT_EQ(handled, 0u);
    const std::string taken = post(1024);
    EXPECT_EQ(taken.rfind("HTTP/1.1 200", 0), 0u) << taken;
    EXPECT_EQ(handled, 1u);
    EXPECT_TRUE(server.requests().empty()) << "nothing recorded";
}

}  // namespace service_bounds_test
