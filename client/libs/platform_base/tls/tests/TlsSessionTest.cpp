#include "cvn_platform_tls/TlsSession.h"

#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"
#include "cvn_testing/TlsServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

using cvn::testing::Millis;
using cvn::testing::TestCertificate;
using cvn::testing::TestPki;
using cvn::tls::Session;
using cvn::tls::Status;
using cvn::tls::TrustResult;

namespace {

// A client session over a blocking loopback socket: ciphertext goes through the callbacks exactly as the
// engine's transport moves it, from a window of received bytes.
class BlockingClient {
public:
    explicit BlockingClient(uint16_t port) : m_peer(cvn::testing::TcpPeer::connectTo(port)) {
        m_session = Session::newClient();
        m_session->setConnection(this);
        m_session->setIOFuncs(&BlockingClient::readFunc, &BlockingClient::writeFunc);
        m_session->setEnableCertVerify(false);
    }

    Session& session() { return *m_session; }

    // Runs the call, feeding socket bytes while it would block.
    int drive(const std::function<int()>& call) {
        for (int i = 0; i < 200; ++i) {
            int status = call();
            if (status != Status::WouldBlock) return status;
            std::string more = m_peer.readExactly(1, Millis(2000));
            if (more.empty()) return status;
            m_window += more + m_peer.readAvailable(Millis(0));
        }
        return Status::WouldBlock;
    }

    size_t unconsumed() const { return m_window.size(); }
    // Takes in everything the server sends until it has been quiet for a moment.
    void receiveAll() { m_window += m_peer.readExactly(1, Millis(2000)) + m_peer.readAvailable(Millis(200)); }

private:
    static int readFunc(void* connection, void* data, size_t* length) {
        auto* self = static_cast<BlockingClient*>(connection);
        size_t n = std::min(*length, self->m_window.size());
        std::memcpy(data, self->m_window.data(), n);
        self->m_window.erase(0, n);
        bool shortRead = n < *length;
        *length = n;
        return shortRead ? Status::WouldBlock : Status::Success;
    }
    static int writeFunc(void* connection, const void* data, size_t* length) {
        static_cast<BlockingClient*>(connection)->m_peer.sendAll(std::string(static_cast<const char*>(data), *length));
        return Status::Success;
    }

    cvn::testing::TcpPeer m_peer;
    std::unique_ptr<Session> m_session;
    std::string m_window;
};

// Serves one session: handshake, then echoes one line back.
std::future<std::string> serveOnce(cvn::testing::TcpListener& listener, TestCertificate certificate) {
    return std::async(std::launch::async, [&listener, certificate] {
        cvn::testing::TcpPeer peer = listener.accept();
        cvn::testing::TlsServerSession tls(peer, certificate);
        if (!tls.handshake()) return std::string("no handshake");
        std::string line = tls.readUntil("\n");
        tls.write(line);
        tls.sendCloseNotify();
        return tls.serverName();
    });
}

}  // namespace

TEST(TlsSessionTest, TrustVerdictsFollowChainNameAndValidity) {
    TestPki pki;
    pki.trustForTesting();
    struct Case {
        const char* name;
        TestCertificate certificate;
        std::string peerName;
        TrustResult verdict;
        std::string announced;  // the SNI the server saw
    };
    const Case cases[] = {
        {"trusted, right name", pki.issue({"server.test"}), "server.test", TrustResult::Unspecified, "server.test"},
        {"trusted, wildcard", pki.issue({"*.corvana.test"}), "api.corvana.test", TrustResult::Unspecified,
         "api.corvana.test"},
        {"trusted, no name asked", pki.issue({"server.test"}), "", TrustResult::Unspecified, ""},
        {"trusted, IP address (no SNI)", pki.issue({"127.0.0.1"}), "127.0.0.1", TrustResult::Unspecified, ""},
        {"wrong name", pki.issue({"other.test"}), "server.test", TrustResult::RecoverableTrustFailure, "server.test"},
        {"self-signed", TestPki::selfSigned({"server.test"}), "server.test", TrustResult::RecoverableTrustFailure,
         "server.test"},
        {"self-signed, no name asked", TestPki::selfSigned({"server.test"}), "", TrustResult::RecoverableTrustFailure,
         ""},
        {"expired", pki.issue({"server.test"}, TestPki::Validity::Expired), "server.test",
         TrustResult::RecoverableTrustFailure, "server.test"},
        {"other CA", TestPki().issue({"server.test"}), "server.test", TrustResult::RecoverableTrustFailure,
         "server.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::TcpListener listener;
        auto server = serveOnce(listener, c.certificate);
        BlockingClient client(listener.port());
        if (!c.peerName.empty()) {
            ASSERT_EQ(client.session().setPeerDomainName(c.peerName.data(), c.peerName.size()), Status::Success);
        }
        ASSERT_EQ(client.drive([&] { return client.session().handshake(); }), Status::Success);
        EXPECT_FALSE(client.session().protocolVersion().empty());

        std::unique_ptr<cvn::tls::Trust> trust;
        ASSERT_EQ(client.session().copyPeerTrust(&trust), Status::Success);
        TrustResult verdict = TrustResult::Invalid;
        ASSERT_EQ(trust->evaluate(&verdict), Status::Success);
        EXPECT_EQ(verdict, c.verdict) << trust->lastEvaluationText();
        ASSERT_GE(trust->certificateCount(), 1u);
        EXPECT_EQ(trust->certificateAtIndex(0)->copyData(), c.certificate.der());
        EXPECT_EQ(trust->certificateAtIndex(trust->certificateCount()), nullptr);

        // Data both ways, then the server's close notification.
        size_t written = 0;
        ASSERT_EQ(client.session().write("ping\n", 5, &written), Status::Success);
        EXPECT_EQ(written, 5u);
        char reply[16] = {};
        size_t got = 0;
        ASSERT_EQ(client.drive([&] { return client.session().read(reply, sizeof(reply), &got); }), Status::Success);
        EXPECT_EQ(std::string(reply, got), "ping\n");
        EXPECT_EQ(client.drive([&] { return client.session().read(reply, sizeof(reply), &got); }),
                  Status::ClosedGraceful);
        EXPECT_EQ(server.get(), c.announced);
    }
}

TEST(TlsSessionTest, CommonNameIsReadAsUtf8) {
    cvn::testing::TcpListener listener;
    TestPki pki;
    auto server = serveOnce(listener, pki.issue({"h\xC3\xA9llo.test"}));
    BlockingClient client(listener.port());
    ASSERT_EQ(client.drive([&] { return client.session().handshake(); }), Status::Success);
    std::unique_ptr<cvn::tls::Trust> trust;
    ASSERT_EQ(client.session().copyPeerTrust(&trust), Status::Success);
    std::string name;
    ASSERT_TRUE(trust->certificateAtIndex(0)->copyCommonName(&name));
    EXPECT_EQ(name, "h\xC3\xA9llo.test");
    client.session().close();
}

TEST(TlsSessionTest, BuiltInVerificationRefusesAnUntrustedServer) {
    cvn::testing::TcpListener listener;
    auto server = serveOnce(listener, TestPki::selfSigned({"server.test"}));
    BlockingClient client(listener.port());
    client.session().setEnableCertVerify(true);
    client.session().setPeerDomainName("server.test", 11);
    int status = client.drive([&] { return client.session().handshake(); });
    EXPECT_NE(status, Status::Success);
    EXPECT_NE(status, Status::WouldBlock);
    EXPECT_EQ(server.get(), "no handshake");
}

TEST(TlsSessionTest, NothingBeyondWhatTheEngineNeedsIsTaken) {
    // Two records arrive at once; reading into a one-byte buffer must leave the second one with the caller.
    cvn::testing::TcpListener listener;
    TestPki pki;
    pki.trustForTesting();
    auto server = std::async(std::launch::async, [&] {
        cvn::testing::TcpPeer peer = listener.accept();
        cvn::testing::TlsServerSession tls(peer, pki.issue({"server.test"}));
        if (!tls.handshake()) return false;
        tls.readExactly(1);
        tls.write("AB");
        tls.write("CD");
        return tls.waitForCloseNotify();
    });
    BlockingClient client(listener.port());
    ASSERT_EQ(client.drive([&] { return client.session().handshake(); }), Status::Success);
    size_t written = 0;
    client.session().write("x", 1, &written);
    client.receiveAll();
    char byte = 0;
    size_t got = 0;
    ASSERT_EQ(client.drive([&] { return client.session().read(&byte, 1, &got); }), Status::Success);
    EXPECT_EQ(byte, 'A');
    EXPECT_GT(client.unconsumed(), 0u);  // the second record
    size_t buffered = 0;
    client.session().getBufferedReadSize(&buffered);
    EXPECT_EQ(buffered, 1u);
    ASSERT_EQ(client.session().read(&byte, 1, &got), Status::Success);
    EXPECT_EQ(byte, 'B');
    std::string rest;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(client.drive([&] { return client.session().read(&byte, 1, &got); }), Status::Success);
        rest += byte;
    }
    EXPECT_EQ(rest, "CD");
    EXPECT_EQ(client.session().close(), Status::Success);
    EXPECT_TRUE(server.get());
}

TEST(TlsSessionTest, AnchorsMustBeCertificates) {
    const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_FALSE(cvn::tls::addTrustAnchorForTesting(junk, sizeof(junk)));
}
