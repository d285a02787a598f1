#include "cvn_common/SSLTransport.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/HTTPProxyTransport.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/NCrypt/SHA1Hash.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"
#include "cvn_testing/TlsServer.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <cstdio>
#include <future>

using cvn::testing::Millis;
using cvn::testing::RecordingProtocol;
using cvn::testing::runUntil;
using cvn::testing::TestCertificate;
using cvn::testing::TestPki;
using cvn::testing::TlsServerSession;
using Events = RecordingProtocol::Events;
using namespace std::chrono_literals;

namespace {

// One CA for the whole executable, trusted by the process's TLS engine.
const TestPki& trustedPki() {
    static const TestPki* pki = [] {
        auto* made = new TestPki();
        made->trustForTesting();
        return made;
    }();
    return *pki;
}

// What the protocol above hears: no address in it, the reason beside the name.
std::string refusal(const std::string& peerName, const std::string& reason) {
    return "SSLTransport - certificate verification failed for [" + peerName + "]. Reason: " + reason;
}

// The log line: the transport's address as in every line of the transport.
std::string refusalLogLine(const void* transport, const std::string& peerName, const std::string& reason) {
    char text[256];
    std::snprintf(text, sizeof(text), "SSLTransport[%p] - certificate verification failed for [%s]. Reason: %s",
                  transport, peerName.c_str(), reason.c_str());
    return text;
}

SSLCertificate certificateOf(const TestCertificate& certificate) {
    std::vector<uint8_t> der = certificate.der();
    return SSLCertificate(der.data(), der.size(), "");
}

// One loopback TLS server session on a thread of its own; the script runs after a successful handshake.
class TlsPeer {
public:
    using Script = std::function<void(TlsServerSession&)>;
    TlsPeer(TestCertificate certificate, Script script) {
        m_done = std::async(std::launch::async, [this, certificate, script] {
            cvn::testing::TcpPeer peer = m_listener.accept();
            TlsServerSession tls(peer, certificate);
            if (!tls.handshake()) {
                m_finished = true;
                return;
            }
            m_serverName = tls.serverName();
            if (script) script(tls);
            m_finished = true;
        });
    }
    ~TlsPeer() {
        if (m_done.valid()) m_done.wait();
    }
    uint16_t port() const { return m_listener.port(); }
    // Waits for the script to end.
    void join() { m_done.get(); }
    bool finished() const { return m_finished; }
    std::string serverName() const { return m_serverName; }

private:
    cvn::testing::TcpListener m_listener;
    std::atomic<bool> m_finished{false};
    std::string m_serverName;
    std::future<void> m_done;
};

class SSLTransportTest : public testing::Test {
protected:
    // A TCP connection to the port (directly, or through the proxy when one is given) carrying TLS to peerName.
    SSLTransport* open(uint16_t port, const char* peerName, cvn::testing::ConnectProxy* proxy = nullptr,
                       Protocols::IProtocol* above = nullptr) {
        SSLTransport* transport =
            SSLEngine::instance()->createClientTransport(io, above ? above : new RecordingProtocol(events), peerName);
        Protocols::IProtocol* bottom = transport;
        if (proxy) {
            auto* tunnel = new ASIO::HTTPProxyTransport(io, transport);
            tunnel->targetHost = "127.0.0.1";
            tunnel->targetPort = port;
            bottom = tunnel;
        }
        connection.reset(new ASIO::ClientConnection(io, bottom, "ClientConnection"));
        connection->connect("127.0.0.1", proxy ? proxy->port() : port, 5);
        return transport;
    }

    void TearDown() override {
        if (connection) connection->close();
        cvn::testing::runReady(io);
    }

    boost::asio::io_context io;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    boost::shared_ptr<ASIO::ClientConnection> connection;
};

// Reads nothing: received plaintext piles up below it.
class SilentProtocol : public Protocols::IProtocol {
public:
    explicit SilentProtocol(std::shared_ptr<Events> events) : m_events(std::move(events)) {}
    void onConnected(ASIO::IOStream* stream) override {
        IProtocol::onConnected(stream);
        ++m_events->connected;
    }
    bool onDataReceived(ASIO::IOStream*, void*&, size_t&) override { return false; }
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
        m_events->errors.push_back({op, error.code(), stream->op2name(op), error.message()});
    }
    void onClose(ASIO::IOStream*) override { ++m_events->closed; }

private:
    std::shared_ptr<Events> m_events;
};

}  // namespace

TEST_F(SSLTransportTest, TrustedServerCarriesDataBothWaysDirectAndThroughProxy) {
    const std::string download(200000, 'd');
    const std::string upload(100000, 'u');
    for (bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through the CONNECT proxy" : "direct");
        events = std::make_shared<Events>();
        TestCertificate certificate = trustedPki().issue({"server.test"});
        std::string uploaded;
        bool closeNotified = false;
        TlsPeer server(certificate, [&](TlsServerSession& tls) {
            uploaded = tls.readExactly(upload.size());
            tls.write(download);
            closeNotified = tls.waitForCloseNotify();
        });
        std::unique_ptr<cvn::testing::ConnectProxy> proxy;
        if (viaProxy) proxy = std::make_unique<cvn::testing::ConnectProxy>(cvn::testing::ConnectProxy::Script{});
        SSLTransport* transport = open(server.port(), "server.test", proxy.get());
        ASSERT_TRUE(runUntil(io, [&] { return events->connected == 1; }));
        EXPECT_TRUE(transport->handshakeDone());

        std::vector<uint8_t> der = certificate.der();
        uint8_t digest[20];
        NCrypt::SHA1Hash sha1;
        sha1.update(der.data(), int32_t(der.size()));
        sha1.final(digest);
        std::string hex;
        for (uint8_t byte : digest) Utils::strcatf(hex, "%02X", byte);
        EXPECT_EQ(transport->peerCerificateFingerprint(), hex);
        EXPECT_EQ(transport->myCerificateFingerprint(), "");

        transport->sendRaw(upload.data(), unsigned(upload.size()), 0);
        ASSERT_TRUE(runUntil(
            io, [&] { return events->received.size() >= download.size(); }, 10000ms));
        EXPECT_EQ(events->received, download);
        transport->close();
        ASSERT_TRUE(runUntil(io, [&] { return events->closed == 1; }));
        server.join();
        EXPECT_EQ(server.serverName(), "server.test");
        EXPECT_EQ(uploaded, upload);
        EXPECT_TRUE(closeNotified);
        EXPECT_TRUE(events->errors.empty());
        if (proxy) {
            EXPECT_EQ(proxy->requests().size(), 1u);
        }
    }
}

TEST_F(SSLTransportTest, UntrustedServersAreRefusedWithTheirName) {
    struct Case {
        const char* name;
        TestCertificate certificate;
        const char* peerName;
        bool viaProxy;
        const char* reason;
    };
    const TestPki unknownCa;
    const Case cases[] = {
        {"wrong host name", trustedPki().issue({"other.test"}), "server.test", false, "hostname mismatch"},
        {"self-signed", TestPki::selfSigned({"server.test"}), "server.test", false, "self-signed certificate"},
        {"self-signed, no name asked", TestPki::selfSigned({"server.test"}), nullptr, false, "self-signed certificate"},
        {"expired", trustedPki().issue({"server.test"}, TestPki::Validity::Expired), "server.test", false,
         "certificate has expired"},
        {"unknown issuer", unknownCa.issue({"server.test"}), "server.test", false,
         "unable to get local issuer certificate"},
        {"intermediate left out of the chain", trustedPki().intermediate().issue({"server.test"}), "server.test", false,
         "unable to get local issuer certificate"},
        {"self-signed through the proxy", TestPki::selfSigned({"server.test"}), "server.test", true,
         "self-signed certificate"},
        {"expired through the proxy", trustedPki().issue({"server.test"}, TestPki::Validity::Expired), "server.test",
         true, "certificate has expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expectedName = c.peerName ? c.peerName : "";
        // The same certificate twice: first found new, then refused again on its pending mark.
        const char* logs[] = {"Found new bad SSL certificate: ", "Have negative mark for bad SSL certificate: "};
        for (const char* log : logs) {
            events = std::make_shared<Events>();
            cvn::testing::LogCapture capture;
            TlsPeer server(c.certificate, nullptr);
            std::unique_ptr<cvn::testing::ConnectProxy> proxy;
            if (c.viaProxy) proxy = std::make_unique<cvn::testing::ConnectProxy>(cvn::testing::ConnectProxy::Script{});
            SSLTransport* transport = open(server.port(), c.peerName, proxy.get());
            ASSERT_TRUE(runUntil(io, [&] { return events->closed == 1; }));
            EXPECT_EQ(events->connected, 0);
            ASSERT_EQ(events->errors.size(), 1u);
            EXPECT_EQ(events->errors[0].opName, "READ");
            EXPECT_EQ(events->errors[0].code, -1);
            EXPECT_EQ(events->errors[0].message, refusal(expectedName, c.reason));
            EXPECT_TRUE(capture.contains(Log::FLT, refusalLogLine(transport, expectedName, c.reason)));
            EXPECT_TRUE(capture.contains(Log::INF, log + expectedName)) << log;
            EXPECT_TRUE(capture.contains(Log::DBG, "trust evaluation result: 5 [Recoverable Trust Failure]"));
        }
    }
}

TEST_F(SSLTransportTest, PositiveMarkAcceptsExactlyThatCertificate) {
    TestCertificate marked = TestPki::selfSigned({"server.test"});
    TestCertificate other = TestPki::selfSigned({"server.test"});
    SSLEngine::instance()->getCertificateManager().addCertificateMark(certificateOf(marked), true);

    cvn::testing::LogCapture capture;
    {
        TlsPeer server(marked, [](TlsServerSession& tls) { tls.write("hello"); });
        open(server.port(), "server.test");
        ASSERT_TRUE(runUntil(io, [&] { return events->received == "hello"; }));
        EXPECT_EQ(events->connected, 1);
        EXPECT_TRUE(capture.contains(Log::INF, "Have positive mark for bad SSL certificate: server.test"));
        connection->close();
    }
    events = std::make_shared<Events>();
    TlsPeer server(other, nullptr);
    open(server.port(), "server.test");
    ASSERT_TRUE(runUntil(io, [&] { return events->closed == 1; }));
    EXPECT_EQ(events->connected, 0);
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_EQ(events->errors[0].message, refusal("server.test", "self-signed certificate"));
}

TEST_F(SSLTransportTest, DecisionHandlerIsAskedOncePerNewCertificate) {
    struct Handler : SSLCertificateManager::DecisionHandler {
        explicit Handler(bool accept, int* asked) : accept(accept), asked(asked) {}
        void onBadCerificateFound(SSLCertificateManager& manager, const SSLCertificate& certificate,
                                  const SSLCertificateStatus& status) override {
            ++*asked;
            EXPECT_EQ(status.code(), 7);
            EXPECT_EQ(status.text(), "server.test");
            if (accept) manager.addCertificateMark(certificate, true);
        }
        bool accept;
        int* asked;
    };
    SSLCertificateManager& manager = SSLEngine::instance()->getCertificateManager();
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "user accepts" : "user declines");
        int asked = 0;
        manager.setDecisionHandler(std::make_unique<Handler>(accept, &asked));
        TestCertificate certificate = TestPki::selfSigned({"server.test"});
        for (int attempt = 0; attempt < 2; ++attempt) {
            events = std::make_shared<Events>();
            TlsPeer server(certificate, nullptr);
            open(server.port(), "server.test");
            ASSERT_TRUE(runUntil(io, [&] { return events->connected == 1 || events->closed == 1; }));
            EXPECT_EQ(events->connected, accept ? 1 : 0);
            connection->close();
            runUntil(io, [&] { return events->closed == 1; });
        }
        EXPECT_EQ(asked, 1);
    }
    manager.setDecisionHandler(nullptr);
}

TEST_F(SSLTransportTest, PeerCloseNotifyDeliversNoDataAndEndsTheConnection) {
    enum class Ending { NotifyThenClose, NotifyThenWaitForOurs, CloseWithoutNotify };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        {"close notification, then the TCP close", Ending::NotifyThenClose},
        {"close notification, then waiting for ours", Ending::NotifyThenWaitForOurs},
        {"TCP close without close notification", Ending::CloseWithoutNotify},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events = std::make_shared<Events>();
        cvn::testing::LogCapture capture;
        std::atomic<bool> oursArrived{false};
        TlsPeer server(trustedPki().issue({"server.test"}), [&](TlsServerSession& tls) {
            tls.write("last words");
            if (c.ending == Ending::CloseWithoutNotify) return;
            tls.sendCloseNotify();
            // Longer than the client is given: only a client that ends on the notification passes.
            if (c.ending == Ending::NotifyThenWaitForOurs) oursArrived = tls.waitForCloseNotify(20000ms);
        });
        SSLTransport* transport = open(server.port(), "server.test");
        ASSERT_TRUE(runUntil(io, [&] { return events->closed == 1; }));
        EXPECT_EQ(events->received, "last words");
        // The end of the stream is heard once, before the close.
        ASSERT_EQ(events->errors.size(), 1u);
        EXPECT_EQ(events->errors[0].opName, "READ");
        if (c.ending == Ending::CloseWithoutNotify) {
            EXPECT_EQ(events->errors[0].code, SSLTransport::kTruncatedCode);
            EXPECT_TRUE(SSLTransport::isTruncation(ASIO::Error(events->errors[0].message, events->errors[0].code)));
            continue;
        }
        EXPECT_EQ(events->errors[0].code, int(boost::asio::error::eof));
        char line[96];
        std::snprintf(line, sizeof(line), "AppleSSLTransport[%p] - SSL session shutdown by peer",
                      static_cast<void*>(transport));
        EXPECT_TRUE(capture.contains(Log::DBG, line));
        if (c.ending == Ending::NotifyThenWaitForOurs) {
            ASSERT_TRUE(runUntil(io, [&] { return server.finished(); }));
            EXPECT_TRUE(oursArrived);
        }
    }
}

TEST_F(SSLTransportTest, DataSentBeforeTheHandshakeGoesOutRightAfterIt) {
    std::string received;
    TlsPeer server(trustedPki().issue({"127.0.0.1"}), [&](TlsServerSession& tls) { received = tls.readUntil("\n"); });
    SSLTransport* transport = open(server.port(), "127.0.0.1");
    transport->sendRaw("early\n", 6, 0);
    ASSERT_TRUE(runUntil(io, [&] { return events->connected == 1; }));
    ASSERT_TRUE(runUntil(io, [&] { return server.finished(); }));
    server.join();
    EXPECT_EQ(received, "early\n");
    EXPECT_EQ(server.serverName(), "");  // an IP address is not announced
}

// A buffer whose last bytes are held elsewhere: the encrypted stream carries both pieces, in order, and the
// close it asks for comes after both.
TEST_F(SSLTransportTest, BufferWithATailIsSentWhole) {
    class Tailed : public Utils::StrBuffer {
    public:
        Tailed(std::string head, const std::string& tail, uint32_t flags) : StrBuffer(std::move(head)) {
            setTail(reinterpret_cast<const uint8_t*>(tail.data()), uint32_t(tail.size()));
            m_sendFlags = flags;
        }
    };
    const std::string tail(40000, 't');
    const std::string last = "last\n";
    std::string received;
    TlsPeer server(trustedPki().issue({"127.0.0.1"}), [&](TlsServerSession& tls) { received = tls.readUntil("\n"); });
    SSLTransport* transport = open(server.port(), "127.0.0.1");
    transport->sendBuffer(new Tailed("early ", tail, 0));
    ASSERT_TRUE(runUntil(io, [&] { return events->connected == 1; }));
    transport->sendBuffer(new Tailed(" then ", last, ASIO::IOStream::CloseAfterSend));
    ASSERT_TRUE(runUntil(io, [&] { return server.finished(); }));
    server.join();
    EXPECT_TRUE(received == "early " + tail + " then last\n");
    EXPECT_TRUE(runUntil(io, [&] { return events->closed == 1; }));
}

TEST_F(SSLTransportTest, UnreadPlaintextBeyondTheRawBufferLimitEndsTheConnection) {
    TlsPeer server(trustedPki().issue({"server.test"}), [](TlsServerSession& tls) {
        tls.write(std::string(100000, 'x'));
        tls.readExactly(1, 2000ms);  // Holds the socket open until the client gives up.
    });
    open(server.port(), "server.test", nullptr, new SilentProtocol(events));
    ASSERT_TRUE(runUntil(
        io, [&] { return events->closed == 1; }, 10000ms));
    EXPECT_EQ(events->connected, 1);
    ASSERT_EQ(events->errors.size(), 1u);
    EXPECT_NE(events->errors[0].message.find("::onDataReceived() - read buffer is full (65536 bytes)"),
              std::string::npos)
        << events->errors[0].message;
}

TEST_F(SSLTransportTest, ServerThatSpeaksNoTlsFailsTheHandshake) {
    cvn::testing::LoopbackServer server([](cvn::testing::TcpPeer& peer) {
        peer.readExactly(5);
        peer.sendAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        peer.waitForClose(2000ms);
    });
    SSLTransport* transport = open(server.port(), "server.test");
    ASSERT_TRUE(runUntil(io, [&] { return events->closed == 1; }));
    EXPECT_EQ(events->connected, 0);
    ASSERT_EQ(events->errors.size(), 1u);
    char prefix[96];
    std::snprintf(prefix, sizeof(prefix),
                  "AppleSSLTransport[%p]::doHandshake - handshake error: ", static_cast<void*>(transport));
    EXPECT_EQ(events->errors[0].message.rfind(prefix, 0), 0u) << events->errors[0].message;
}

TEST(SSLEngineTest, ProtocolNamesOutsideTheFiveListedAreRefused) {
    SSLEngine* engine = SSLEngine::instance();
    EXPECT_EQ(engine, SSLEngine::instance());
    struct Case {
        const char* name;
        int level;  // 0: refused
    };
    const Case cases[] = {{"SSLv2", 1},   {"SSLv3", 2},   {"TLSv1.0", 3}, {"TLSv1.1", 4},
                          {"TLSv1.2", 5}, {"TLSv1.3", 0}, {"tlsv1.2", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.level == 0) {
            try {
                engine->setProtocol(c.name);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Unsuported SSL protocol '") + c.name +
                                                     "'. Use one of SSLv2, SSLv3, TLSv1.0, TLSv1.1 or TLSv1.2");
            }
        } else {
            engine->setProtocol(c.name);
            EXPECT_EQ(engine->protocolLevel(), c.level);
        }
    }
    engine->setProtocol("TLSv1.1");
}

TEST(SSLCertificateTest, OrdersByLengthThenBytes) {
    const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4}, shorter[] = {9, 9};
    SSLCertificate ca(a, 3, "x"), cb(b, 3, "y"), cs(shorter, 2, "z"), same(a, 3, "other name");
    EXPECT_TRUE(cs < ca);
    EXPECT_TRUE(ca < cb);
    EXPECT_FALSE(cb < ca);
    EXPECT_TRUE(ca == same);
    EXPECT_FALSE(ca < same || same < ca);
}
