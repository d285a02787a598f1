#include "DPTesting.h"
#include "MTETestFixture.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libdp/DP/Session.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_mte/BWMProtocol.h"
#include "cvn_mte/DPConnector.h"
#include "cvn_mte/DPTransportStat.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

using cvn::testing::FakeDataProtocolServer;
using vz::DPConnector;

const cvn::testing::TestPki& pki() {
    static const cvn::testing::TestPki* made = [] {
        auto* p = new cvn::testing::TestPki();
        p->trustForTesting();
        return p;
    }();
    return *made;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string le(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}

// A test packet of the data protocol: type 99 with a body.
std::string appPacket(const std::string& body) {
    uint32_t size = uint32_t(8 + body.size());
    return le({int(size & 0xff), int(size >> 8 & 0xff), 0, 0, 99, 0, 0, 0}) + body;
}

class DPConnectorTest : public mtetest::MTEFixture {
protected:
    DPConnectorTest() { vz::VoIPService::instance()->setProxyAddress(""); }
    ~DPConnectorTest() override {
        if (connector && !connector->isClosed()) connector->close();
        // The stream the owner won, so that the peers see the end at once.
        if (heard->stream && !heard->destroyed) heard->stream->close();
        drain();
        connector.reset();
        drain();
        vz::VoIPService::instance()->setProxyAddress("");
    }

    void make(uint32_t type = DPConnector::TestConnection, vz::DPTransportStat* stat = nullptr,
              DP::Session* dpSession = nullptr) {
        connector.reset(new DPConnector(io, new dptest::RecordingProtocol(heard), stat, dpSession, type));
    }
    void connectTo(const std::string& host, uint16_t port, const std::string& targetHost = "", uint32_t targetPort = 0,
                   const std::string& fingerprint = "", const std::string& tlsName = "", const std::string& gwURL = "",
                   const std::string& ipv6Prefix = "") {
        connector->connect(host, port, 10, targetHost, targetPort, fingerprint, tlsName, gwURL, ipv6Prefix);
    }
    bool failed() const {
        return std::find(heard->errors.begin(), heard->errors.end(),
                         "DPConnector 4 All transports failed to connect") != heard->errors.end();
    }
    void useProxy(const cvn::testing::ConnectProxy& proxy) {
        vz::VoIPService::instance()->setProxyAddress("127.0.0.1:" + std::to_string(proxy.port()));
    }
    // Moves the test clock and lets the io context handle what that set off.
    void advance(uint32_t ms) {
        clock.advance(ms);
        runFor(std::chrono::milliseconds(100));
    }

    std::shared_ptr<dptest::Heard> heard = std::make_shared<dptest::Heard>();
    boost::shared_ptr<DPConnector> connector;
    mtetest::ScopedEnv noForceGw{"QX_FORCE_USE_GW", nullptr};
    mtetest::ScopedEnv noForceProxy{"QX_FORCE_USE_PROXY", nullptr};
};

TEST_F(DPConnectorTest, DirectChannelWinsAloneWithoutTlsAndCarriesTheOwnersPackets) {
    cvn::testing::LogCapture log;
    FakeDataProtocolServer server({});
    make();
    connectTo("127.0.0.1", server.port());
    ASSERT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
    EXPECT_EQ(heard->events.front(), "connected DPConnection");
    EXPECT_TRUE(log.contains(Log::INF, "established via [DIRECT] (HTTP proxy: NO)"));
    EXPECT_TRUE(connector->isClosed());

    heard->stream->sendRaw(appPacket("ping").data(), 12, 0);
    ASSERT_TRUE(runUntil([&] { return heard->received.size() == 12; }));
    EXPECT_EQ(heard->received, appPacket("ping"));
    ASSERT_EQ(server.packets().size(), 1u);  // No StartTLS, no Connect without a target.
    EXPECT_EQ(server.packets()[0].type, 99u);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_TRUE(heard->errors.empty());
}

TEST_F(DPConnectorTest, StartTlsThenTlsWithTheServerNameAndTheConnectRequest) {
    const cvn::testing::TestCertificate certificate = pki().issue({"localhost"});
    const std::string fingerprint = FakeDataProtocolServer::sha1Fingerprint(certificate);
    const struct {
        const char* name;
        std::string fingerprint;
        std::string tlsName;
    } rows[] = {
        {"fingerprint as the TLS layer writes it", fingerprint, ""},
        {"fingerprint in lower case", lower(fingerprint), ""},
        {"server name alone", "", "localhost"},
        {"server name and fingerprint", fingerprint, "localhost"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cvn::testing::LogCapture log;
        heard = std::make_shared<dptest::Heard>();
        FakeDataProtocolServer server({certificate});
        make();
        connectTo("127.0.0.1", server.port(), "10.1.2.3", 0x12345, row.fingerprint, row.tlsName);
        ASSERT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
        EXPECT_STREQ(heard->stream->streamName(), "SSLTransport");
        ASSERT_TRUE(runUntil([&] { return server.packets().size() == 2; }));
        const auto packets = server.packets();
        EXPECT_EQ(packets[0].raw, le({8, 0, 0, 0, 0x03, 0x0a, 0, 0}));
        EXPECT_FALSE(packets[0].overTls);
        // Address 10.1.2.3 and the low 16 bits of the port, little-endian, inside TLS.
        EXPECT_EQ(packets[1].raw, le({14, 0, 0, 0, 0x02, 0x0a, 0, 0, 3, 2, 1, 10, 0x45, 0x23}));
        EXPECT_TRUE(packets[1].overTls);
        ASSERT_EQ(server.serverNames().size(), 1u);
        EXPECT_EQ(server.serverNames()[0], row.tlsName);
        EXPECT_EQ(log.contains(Log::DBG, "SSL certificate fingerprint  [" + fingerprint + "] accepted"),
                  !row.fingerprint.empty());

        heard->stream->sendRaw(appPacket("over tls").data(), 16, 0);
        ASSERT_TRUE(runUntil([&] { return heard->received == appPacket("over tls"); }));
        connector->close();
        heard->stream->close();
        drain();
        connector.reset();
    }
}

TEST_F(DPConnectorTest, AnotherFingerprintIsRefusedAndEveryChannelFailing) {
    cvn::testing::LogCapture log;
    const cvn::testing::TestCertificate certificate = pki().issue({"localhost"});
    const std::string other = FakeDataProtocolServer::sha1Fingerprint(pki().issue({"localhost"}));
    FakeDataProtocolServer server({certificate});
    make();
    // An empty gateway URL makes the gateway channels direct ones: two direct channels, both refused.
    connectTo("127.0.0.1", server.port(), "", 0, other);
    ASSERT_TRUE(runUntil([&] { return failed(); }));
    EXPECT_EQ(heard->connectedCount, 0);
    EXPECT_EQ(heard->errors.size(), 1u);
    EXPECT_EQ(heard->events, std::vector<std::string>{"closed DPConnector"});
    EXPECT_EQ(server.connections(), 2);
    EXPECT_TRUE(log.contains(Log::FLT, "Bad SSL certificate fingerprint [" + other + "] != [" +
                                           FakeDataProtocolServer::sha1Fingerprint(certificate) + "]"));
    EXPECT_TRUE(log.contains(Log::FLT, "failed to connect"));
}

TEST_F(DPConnectorTest, ChannelsStartEverySpacingOrAtOnceAfterAFailure) {
    FakeDataProtocolServer silent({std::nullopt, true});
    cvn::testing::ConnectProxy proxy({});
    useProxy(proxy);
    make();
    // Four channels (direct, direct by proxy, and the same again for the empty gateway URL); each waits for TLS.
    connectTo("127.0.0.1", silent.port(), "", 0, "", "localhost");
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(silent.connections(), 1);
    advance(DPConnector::kStartSpacingMs - 1);
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_TRUE(proxy.requests().empty());
    for (int started = 2; started <= 4; ++started) {
        SCOPED_TRACE(started);
        advance(1);
        ASSERT_TRUE(runUntil([&] { return silent.connections() == started; }));
        advance(DPConnector::kStartSpacingMs - 1);
    }
    ASSERT_EQ(proxy.requests().size(), 2u);
    EXPECT_EQ(proxy.requests()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(silent.port()) + " HTTP/1.1", 0), 0u);
    connector->close();
    EXPECT_EQ(heard->events, std::vector<std::string>{"closed DPConnector"});
    EXPECT_TRUE(heard->errors.empty());
}

TEST_F(DPConnectorTest, ProxyChannelStartsAtOnceWhenDirectIsRefusedAndWins) {
    cvn::testing::LogCapture log;
    FakeDataProtocolServer server({});
    cvn::testing::ConnectProxy proxy({});
    useProxy(proxy);
    make();
    // Nothing listens on 127.0.0.2; the proxy reaches the server on 127.0.0.1 at that port.
    connectTo("127.0.0.2", server.port(), "192.0.2.33", 8080);
    ASSERT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
    EXPECT_EQ(clock.nowMs(), 0u);
    EXPECT_TRUE(log.contains(Log::INF, "established via [DIRECT] (HTTP proxy: YES)"));
    ASSERT_TRUE(runUntil([&] { return server.packets().size() == 1; }));
    EXPECT_EQ(server.packets()[0].raw, le({14, 0, 0, 0, 0x02, 0x0a, 0, 0, 33, 2, 0, 192, 0x90, 0x1f}));
    EXPECT_EQ(proxy.requests().size(), 1u);
    heard->stream->close();  // Before the proxy goes, so that it ends its relay at once.
}

TEST_F(DPConnectorTest, ALateSecondWinnerNeverReachesTheOwner) {
    cvn::testing::LogCapture log;
    FakeDataProtocolServer::Options options;
    options.tls = pki().issue({"localhost"});
    options.holdFirstHandshake = true;
    FakeDataProtocolServer server(options);
    cvn::testing::ConnectProxy proxy({});
    useProxy(proxy);
    make();
    connectTo("127.0.0.1", server.port(), "", 0, "", "localhost");
    ASSERT_TRUE(runUntil(
        [&] { return server.packets().size() == 1; }));  // The direct channel's StartTLS; its handshake is held.
    advance(DPConnector::kStartSpacingMs);
    ASSERT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
    EXPECT_TRUE(log.contains(Log::INF, "established via [DIRECT] (HTTP proxy: YES)"));
    // The client is through before the server has read its last handshake flight; wait for that before the release.
    ASSERT_TRUE(runUntil([&] { return server.serverNames().size() == 1; }));
    server.release();
    runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(heard->connectedCount, 1);
    EXPECT_TRUE(heard->errors.empty());
    EXPECT_EQ(heard->events.size(), 1u);
    // The held channel was closed when the other won: its handshake never completes.
    ASSERT_EQ(server.serverNames().size(), 2u);
    EXPECT_EQ(server.serverNames()[0], "localhost");
    EXPECT_EQ(server.serverNames()[1], "");
    heard->stream->close();
}

TEST_F(DPConnectorTest, GatewayChannelsTunnelTheDataProtocol) {
    mtetest::ScopedEnv forceGw("QX_FORCE_USE_GW", "YES");
    const struct {
        const char* name;
        uint32_t type;
        bool withTarget;
        bool viaProxy;
        bool secure;
        int forwardMyIp;
    } rows[] = {
        {"node connection", DPConnector::NodeConnection, false, false, false, 0},
        {"server connection forwards the address", DPConnector::ServerConnection, false, false, false, 1},
        {"the target before the server", DPConnector::NodeConnection, true, false, false, 0},
        {"through the proxy", DPConnector::NodeConnection, false, true, false, 0},
        {"over TLS", DPConnector::NodeConnection, false, false, true, 0},
        {"over TLS through the proxy", DPConnector::ServerConnection, true, true, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cvn::testing::LogCapture log;
        heard = std::make_shared<dptest::Heard>();
        FakeDataProtocolServer server({});
        cvn::testing::FakeGatewayTunnel::Options options;
        if (row.secure) options.ws.tls = pki().issue({"localhost", "127.0.0.2"});
        cvn::testing::FakeGatewayTunnel gateway(options);
        cvn::testing::ConnectProxy proxy({});
        if (row.viaProxy) useProxy(proxy);
        // Through the proxy the direct gateway address is one where nothing listens; the proxy finds the gateway.
        const std::string host = row.viaProxy ? "127.0.0.2" : (row.secure ? "localhost" : "127.0.0.1");
        const std::string url =
            std::string(row.secure ? "wss://" : "ws://") + host + ":" + std::to_string(gateway.port()) + "/gw/";
        make(row.type);
        if (row.withTarget)
            connectTo("198.51.100.7", 1, "127.0.0.1", server.port(), "", "", url);
        else
            connectTo("127.0.0.1", server.port(), "", 0, "", "", url);
        ASSERT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
        EXPECT_STREQ(heard->stream->streamName(), "GWTransport");
        EXPECT_TRUE(log.contains(Log::INF,
                                 "established via [" + url + "] (HTTP proxy: " + (row.viaProxy ? "YES" : "NO") + ")"));
        heard->stream->sendRaw(appPacket("tunnelled").data(), 17, 0);
        ASSERT_TRUE(runUntil([&] { return heard->received == appPacket("tunnelled"); }));
        ASSERT_FALSE(gateway.paths().empty());
        EXPECT_EQ(gateway.paths().back(), "/gw/tcp.gw");
        EXPECT_EQ(gateway.commands().front(), "CONNECT 127.0.0.1:" + std::to_string(server.port()));
        EXPECT_EQ(gateway.forwardMyIpCount(), row.forwardMyIp);
        // No data-protocol connect request inside a tunnel: the gateway was told the target.
        ASSERT_EQ(server.packets().size(), 1u);
        EXPECT_EQ(server.packets()[0].type, 99u);
        heard->stream->llIOStream()->close();  // At once, so that the proxy and the gateway end their relays.
        drain();
        connector.reset();
    }
}

TEST_F(DPConnectorTest, AGatewayThatDoesNotConnectFailsItsChannel) {
    mtetest::ScopedEnv forceGw("QX_FORCE_USE_GW", "YES");
    cvn::testing::FakeGatewayTunnel::Options options;
    options.connectAnswer = "NOT_CONNECTED";
    cvn::testing::FakeGatewayTunnel gateway(options);
    make(DPConnector::NodeConnection);
    connectTo("127.0.0.1", 1, "", 0, "", "", "ws://127.0.0.1:" + std::to_string(gateway.port()) + "/");
    ASSERT_TRUE(runUntil([&] { return failed(); }));
    EXPECT_EQ(heard->connectedCount, 0);
    EXPECT_EQ(gateway.commands(), std::vector<std::string>{"CONNECT 127.0.0.1:1"});
    EXPECT_EQ(clock.nowMs(), 0u);
}

TEST_F(DPConnectorTest, SwitchesAndStatisticsDecideWhichChannelsExist) {
    // Gateway channels whose gateway is a plain listener: its connections show which channels started.
    const struct {
        const char* name;
        const char* forceGw;
        int balanceDrops;
        bool directTried;
    } rows[] = {
        {"direct allowed", nullptr, 0, true},
        {"forced through the gateway", "YES", 0, false},
        {"switch not exactly YES", "yes", 0, true},
        {"direct failed twice early", nullptr, 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        heard = std::make_shared<dptest::Heard>();
        mtetest::ScopedEnv forceGw("QX_FORCE_USE_GW", row.forceGw);
        RefObj::Ptr<vz::DPTransportStat> stat(new vz::DPTransportStat());
        for (int i = 0; i < row.balanceDrops; ++i) stat->decDirectBalance();
        FakeDataProtocolServer direct({std::nullopt, true});
        FakeDataProtocolServer gateway({std::nullopt, true});
        make(DPConnector::NodeConnection, stat.get());
        connectTo("127.0.0.1", direct.port(), "", 0, "", "localhost",
                  "ws://127.0.0.1:" + std::to_string(gateway.port()) + "/gw/");
        // No clock advance: only the first channel starts.
        ASSERT_TRUE(runUntil([&] { return direct.connections() + gateway.connections() >= 1; }));
        runFor(std::chrono::milliseconds(100));
        EXPECT_EQ(direct.connections() > 0, row.directTried);
        EXPECT_EQ(gateway.connections() > 0, !row.directTried);
        connector->close();
        drain();
        connector.reset();
    }
}

TEST_F(DPConnectorTest, ForcedProxyWithoutProxyFailsInsideConnect) {
    mtetest::ScopedEnv forceProxy("QX_FORCE_USE_PROXY", "YES");
    cvn::testing::LogCapture log;
    make();
    connectTo("127.0.0.1", 1, "", 0, "", "", "ws://127.0.0.1:1/");
    EXPECT_TRUE(failed());
    EXPECT_EQ(heard->events, std::vector<std::string>{"closed DPConnector"});
    EXPECT_TRUE(log.contains(Log::WRN, "ignore connection without HTTP proxy (QX_FORCE_USE_PROXY set to YES)"));
}

TEST_F(DPConnectorTest, BandwidthMeterWithoutProxyHasOneChannelAndFailsWithoutWaiting) {
    cvn::testing::TcpListener closed;
    const uint16_t port = closed.port();
    closed.close();
    make();
    EXPECT_TRUE(connector->connect2bwm("ws://127.0.0.1:" + std::to_string(port) + "/", 10));
    ASSERT_TRUE(runUntil([&] { return failed(); }));
    EXPECT_EQ(clock.nowMs(), 0u);
}

// A meter that reports its states to the test, which does not own it.
class MeterProbe : public vz::BWMProtocol {
public:
    explicit MeterProbe(std::shared_ptr<std::vector<int>> states)
        : vz::BWMProtocol(TestRoundTrip), m_states(std::move(states)) {}
    void setState(State state) override {
        vz::BWMProtocol::setState(state);
        m_states->push_back(state);
    }

private:
    std::shared_ptr<std::vector<int>> m_states;
};

TEST_F(DPConnectorTest, BandwidthMeterRunsOverTheGatewayInMeterMode) {
    cvn::testing::FakeGatewayTunnel gateway;
    auto states = std::make_shared<std::vector<int>>();
    connector.reset(new DPConnector(io, new MeterProbe(states), nullptr, nullptr, DPConnector::TestConnection));
    EXPECT_TRUE(connector->connect2bwm("ws://127.0.0.1:" + std::to_string(gateway.port()) + "/meter/", 10));
    ASSERT_TRUE(runUntil([&] { return !states->empty() && states->back() == vz::BWMProtocol::Finished; }));
    EXPECT_EQ(gateway.paths(), std::vector<std::string>{"/meter/bwm.gw"});
    const auto commands = gateway.commands();
    EXPECT_EQ(
        std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("PING ", 0) == 0; }),
        vz::BWMProtocol::kPings);
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("CONNECT", 0) == 0; }),
              0);
}

TEST_F(DPConnectorTest, MalformedGatewayUrlOrProxyAddressDropsThoseChannels) {
    cvn::testing::LogCapture log;
    vz::VoIPService::instance()->setProxyAddress("proxy");
    make();
    EXPECT_FALSE(connector->connect2bwm("no-scheme", 10));
    EXPECT_TRUE(failed());
    EXPECT_TRUE(log.contains(Log::PNC, "Failed to add DPConnector channel with incorrect GW URL 'no-scheme'."));
    EXPECT_TRUE(log.contains(Log::PNC, "Incorrect proxy address format 'proxy'. Ignore proxy channels"));
}

TEST(DPConnectorProxyAddress, HostAndPort) {
    const struct {
        const char* address;
        bool ok;
        const char* host;
        uint32_t port;
    } rows[] = {
        {"proxy:8080", true, "proxy", 8080},
        {"::proxy:8080", true, "proxy", 8080},
        {"10.0.0.1:3128", true, "10.0.0.1", 3128},
        {":8080", false, "", 0},
        {"proxy", false, "", 0},
        {"proxy:", false, "", 0},
        {"", false, "", 0},
        {":::", false, "", 0},
        {"proxy:80:81", false, "", 0},
        {"proxy:http", false, "", 0},
        {"proxy:99999", false, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        std::string host;
        uint32_t port = 0;
        EXPECT_EQ(DPConnector::splitProxyAddress(row.address, host, port), row.ok);
        EXPECT_EQ(host, row.host);
        EXPECT_EQ(port, row.port);
    }
}

TEST(DPConnectorIPv6, PrefixedAddressText) {
    const struct {
        const char* prefix;
        const char* ipv4;
        const char* expected;
    } rows[] = {
        {"2001:db8::", "192.0.2.33", "2001:db8::c000:221"},
        {"::ffff:", "127.0.0.1", "::ffff:7f00:001"},
        {"64:ff9b::", "10.255.0.16", "64:ff9b::aff:010"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ipv4);
        EXPECT_EQ(DPConnector::mapIPv4ToIPv6(row.prefix, row.ipv4), row.expected);
    }
}

TEST_F(DPConnectorTest, IPv6PrefixIsDialledInPlaceOfTheServerAddress) {
    cvn::testing::LogCapture log;
    FakeDataProtocolServer server({});
    make();
    // An IPv4-mapped prefix lands on the server's IPv4 listener.
    connectTo("127.0.0.1", server.port(), "", 0, "", "", "", "::ffff:");
    ASSERT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
    EXPECT_TRUE(
        log.contains(Log::INF, "Map IPv4 address [127.0.0.1] to IPv6 address [::ffff:7f00:001] for TCP(DP) endpoint"));
}

TEST(DPConnectorFingerprint, LetterCaseDoesNotMatter) {
    const struct {
        const char* expected;
        const char* received;
        bool same;
    } rows[] = {
        {"AB01", "AB01", true},  {"ab01", "AB01", true}, {"Ab01", "aB01", true},
        {"AB02", "AB01", false}, {"AB0", "AB01", false}, {"", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.expected) + " " + row.received);
        EXPECT_EQ(DPConnector::sameFingerprint(row.expected, row.received), row.same);
    }
}

TEST_F(DPConnectorTest, ServerConnectionIsHandedToTheSessionAndWatched) {
    FakeDataProtocolServer server({});
    DP::Session dpSession(io);
    RefObj::Ptr<vz::DPTransportStat> stat(new vz::DPTransportStat());
    make(DPConnector::ServerConnection, stat.get(), &dpSession);
    dpSession.setServerConnection(connector);
    boost::weak_ptr<DPConnector> weak = connector;
    connectTo("127.0.0.1", server.port());
    connector.reset();  // The session holds it now.
    ASSERT_TRUE(runUntil([&] { return heard->connectedCount == 1; }));
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
    ASSERT_TRUE(dpSession.serverConnection());
    EXPECT_STREQ(dpSession.serverConnection()->streamName(), "DPConnection");
    EXPECT_EQ(dpSession.serverConnection().get(), heard->stream);
    EXPECT_EQ(stat->monitored(1), heard->stream);
    clock.advance(vz::DPConnection::kApproveMs);
    ASSERT_TRUE(runUntil([&] { return stat->directBalance1() == 2; }));
    dpSession.serverConnection()->close();
    drain();
}

TEST_F(DPConnectorTest, TheConnectorItselfCannotBeReadWrittenOrTuned) {
    make();
    const struct {
        const char* text;
        std::function<void()> call;
    } rows[] = {
        {"DPConnector::setIOTimeOut() - not supported", [&] { connector->setIOTimeOut(1, 1); }},
        {"DPConnector::setNoDelay() - not supported", [&] { connector->setNoDelay(true); }},
        {"DPConnector::setSysSNDBuf() - not supported", [&] { connector->setSysSNDBuf(1); }},
        {"DPConnector::getSysSNDBuf() - not supported", [&] { connector->getSysSNDBuf(); }},
        {"DPConnector::setSysRCVBuf() - not supported", [&] { connector->setSysRCVBuf(1); }},
        {"DPConnector::getSysRCVBuf() - not supported", [&] { connector->getSysRCVBuf(); }},
        {"DPConnector::requestData() - not supported", [&] { connector->requestData(nullptr, 0); }},
        {"DPConnector::sendBuffer() - not supported", [&] { connector->sendRaw("x", 1, 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
    }
    EXPECT_STREQ(connector->op2name(4), "CONNECT");
    EXPECT_EQ(connector->remoteName(), "DPConnector");
    EXPECT_TRUE(connector->isSendQueueEmpty());
}

// The node session opens its server connection through the connector, as the screen-sharing client does.
class ConnectorNetwork : public DP::NetworkManager {
public:
    ConnectorNetwork(DP::SessionImpl* session, std::string fingerprint)
        : m_session(session), m_fingerprint(std::move(fingerprint)) {}
    uint32_t getLocalIp(ASIO::IOStream*) override { return 0x7F000001; }
    boost::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port, const std::string&,
                                                       const std::string&, uint32_t timeoutSec, uint32_t,
                                                       boost::asio::io_context& io,
                                                       Protocols::IProtocol* protocol) override {
        boost::shared_ptr<DPConnector> connector(
            new DPConnector(io, protocol, nullptr, m_session, DPConnector::ServerConnection));
        connector->connect(host, uint16_t(port), timeoutSec, "10.1.2.3", 9000, m_fingerprint, "", "", "");
        return connector;
    }

private:
    DP::SessionImpl* m_session;
    std::string m_fingerprint;
};

class States : public DP::IEventListener {
public:
    explicit States(std::shared_ptr<std::vector<int>> seen) : m_seen(std::move(seen)) {}
    void detstroyEventListener() override { delete this; }
    void onSrvConnectionChanged(int state) override { m_seen->push_back(state); }
    void onCnfJoined(uint32_t) override {}
    void onCnfKicked(uint32_t) override {}
    void onCnfDeclined(const char*, const char*) override {}
    void onAddNewNode(uint32_t, uint32_t) override {}
    void onGetNodeInfo(uint32_t, uint32_t) override {}
    void onNodeLeave(uint32_t, uint32_t) override {}
    void onNodeData(uint32_t, RefObj::Ptr<DP::Data>&) override {}
    void onDCNodeData(const Utils::EString&, const uint8_t*, uint32_t) override {}
    void onStrmStarted(uint32_t, uint32_t) override {}
    void onStrmJoined(uint32_t, uint32_t) override {}
    void onStrmData(uint32_t, uint32_t) override {}
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t, uint32_t) override {}
    void onStrmDeclined(uint32_t, const char*, const char*) override {}

private:
    std::shared_ptr<std::vector<int>> m_seen;
};

TEST_F(DPConnectorTest, ANodeIsWelcomedOverTlsThroughTheConnectorAndLosesTheServerOnce) {
    Utils::SOM::instance().initAll();  // The protocol's shared Ready, KeepAlive and Bye.
    mtetest::ScopedEnv port{"QX_DP_P2PPORT", "0"};
    const cvn::testing::TestCertificate certificate = pki().issue({"localhost"});
    FakeDataProtocolServer::Options options;
    options.tls = certificate;
    options.dataServer = true;
    options.readyAfterConnect = true;
    FakeDataProtocolServer server(options);
    auto* session = DP::SessionImpl::retainSession("dp://127.0.0.1/", io, nullptr);
    ConnectorNetwork network(session, FakeDataProtocolServer::sha1Fingerprint(certificate));
    session->setNetworkManager(&network);
    auto seen = std::make_shared<std::vector<int>>();
    ASSERT_EQ(session->start(new States(seen)), 0);
    ASSERT_EQ(session->connectToServer("127.0.0.1", server.port(), nullptr, 15), 0);
    ASSERT_TRUE(runUntil([&] { return !seen->empty() && seen->back() == 3; }));
    EXPECT_EQ(*seen, (std::vector<int>{1, 2, 3}));

    // StartTLS in clear, then inside TLS the Connect and the one Hello the Ready asked for.
    std::vector<uint32_t> types;
    for (const auto& packet : server.packets()) types.push_back(packet.type);
    ASSERT_EQ(types, (std::vector<uint32_t>{0x0A03, 0x0A02, 0x0002}));
    const std::string hello = server.packets()[2].raw;
    EXPECT_TRUE(server.packets()[2].overTls);
    EXPECT_EQ(cvn::testing::datawire::u32At(hello, 16), 0x7F000001u) << "the network manager's address";
    EXPECT_EQ(cvn::testing::datawire::u16At(hello, 20), session->client().p2pPort());
    EXPECT_EQ(session->myNodeDid(), server.node("STDNODE")->did);

    server.drop(session->myNodeDid());
    ASSERT_TRUE(runUntil([&] { return seen->back() == 4; }));
    runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(*seen, (std::vector<int>{1, 2, 3, 4}));
    DP::SessionImpl::releaseSession(session, true);
    drain();
}

}  // namespace
