#include "cvn_mte/AUDPSocket.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/UdpPeer.h"
#include "cvn_voip_core/SBCInfo.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vz::MTE::AUDPSocket;

// Exposes the receive loop the channels build on.
class ReceivingSocket : public AUDPSocket {
public:
    using AUDPSocket::AUDPSocket;
    void start() {
        armReceive([this](const uint8_t* data, size_t size) { received.emplace_back(data, data + size); });
    }
    std::vector<std::string> received;
};

class AUDPSocketTest : public ::testing::Test {
protected:
    RefObj::Ptr<vz::SBCInfo> sbc{new vz::SBCInfo()};

    void setPrefix(const std::string& prefix) {
        Utils::LockGuard guard(sbc->lock);
        sbc->nat64Prefix = prefix;
    }

    // Runs handlers until the condition holds or the bound passes.
    template <class Condition>
    bool runUntil(boost::asio::io_context& io, Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    static int intOption(int fd, int level, int name) {
        int value = -1;
        socklen_t length = sizeof(value);
        EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
        return value;
    }
};

TEST_F(AUDPSocketTest, ConnectsSendsAndReceivesOverLoopback) {
    boost::asio::io_context io;
    cvn::testing::UdpPeer peer;
    RefObj::Ptr<ReceivingSocket> socket(new ReceivingSocket(io));
    EXPECT_EQ(socket->balance(), 2);
    ASSERT_TRUE(socket->connect("127.0.0.1", peer.port(), *sbc, true, true));
    socket->start();

    ASSERT_TRUE(socket->send("rtp-1", 5));
    EXPECT_EQ(peer.receive(), std::optional<std::string>("rtp-1"));
    ASSERT_TRUE(peer.reply("from-bridge"));
    ASSERT_TRUE(runUntil(io, [&] { return !socket->received.empty(); }));
    EXPECT_EQ(socket->received[0], "from-bridge");
    EXPECT_EQ(socket->balance(), 4);

    // Audio with the TOS flag: the small send buffer (the kernel reports it doubled) and class selector 7.
    const int fd = socket->nativeHandleForTesting();
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * 16384);
    EXPECT_EQ(intOption(fd, IPPROTO_IP, IP_TOS), 224);
    socket->close();
    EXPECT_FALSE(socket->isOpen());
    io.restart();
    io.poll();
}

TEST_F(AUDPSocketTest, VideoSocketHasALargeBufferAndNoTOS) {
    boost::asio::io_context io;
    cvn::testing::UdpPeer peer;
    RefObj::Ptr<AUDPSocket> audio(new AUDPSocket(io));
    RefObj::Ptr<AUDPSocket> video(new AUDPSocket(io));
    ASSERT_TRUE(audio->connect("127.0.0.1", peer.port(), *sbc, true, false));
    ASSERT_TRUE(video->connect("127.0.0.1", peer.port(), *sbc, false, true));
    EXPECT_EQ(intOption(audio->nativeHandleForTesting(), IPPROTO_IP, IP_TOS), 0);
    EXPECT_EQ(intOption(video->nativeHandleForTesting(), IPPROTO_IP, IP_TOS), 0);
    EXPECT_GT(intOption(video->nativeHandleForTesting(), SOL_SOCKET, SO_SNDBUF),
              intOption(audio->nativeHandleForTesting(), SOL_SOCKET, SO_SNDBUF));
}

TEST_F(AUDPSocketTest, NAT64AddressTexts) {
    struct Case {
        const char* prefix;
        const char* host;
        const char* mapped;
    };
    const Case cases[] = {{"64:ff9b::", "10.0.0.1", "64:ff9b::a00:001"},
                          {"64:ff9b::", "192.0.2.1", "64:ff9b::c000:201"},
                          {"2001:db8:1:2::", "255.255.0.0", "2001:db8:1:2::ffff:000"},
                          {"64:ff9b::", "media.example", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(AUDPSocket::mapToNAT64(c.prefix, c.host), c.mapped);
    }

    // The socket logs the endpoint as the socket library prints it, whether or not the network is reachable.
    boost::asio::io_context io;
    setPrefix("64:ff9b::");
    cvn::testing::LogCapture log;
    RefObj::Ptr<AUDPSocket> socket(new AUDPSocket(io));
    socket->connect("10.0.0.1", 5004, *sbc, true, false);
    EXPECT_TRUE(log.contains(Log::INF,
                             "MTE:: map IPv4 address [10.0.0.1:5004] to IPv6 address "
                             "[[64:ff9b::a00:1]:5004] for RTP endpoint"));
}

TEST_F(AUDPSocketTest, MappedAddressReachesTheLoopbackPeer) {
    // The IPv4-mapped prefix leads back to the IPv4 peer through an IPv6 socket.
    const int probe = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (probe < 0) GTEST_SKIP() << "no IPv6 sockets here";
    ::close(probe);
    boost::asio::io_context io;
    cvn::testing::UdpPeer peer;
    setPrefix("::ffff:");
    RefObj::Ptr<AUDPSocket> socket(new AUDPSocket(io));
    ASSERT_TRUE(socket->connect("127.0.0.1", peer.port(), *sbc, false, false));
    ASSERT_TRUE(socket->send("v6", 2));
    EXPECT_EQ(peer.receive(), std::optional<std::string>("v6"));
}

TEST_F(AUDPSocketTest, BadHostsFailWithALogLine) {
    boost::asio::io_context io;
    for (const char* prefix : {"", "64:ff9b::"}) {
        SCOPED_TRACE(prefix);
        setPrefix(prefix);
        cvn::testing::LogCapture log;
        RefObj::Ptr<AUDPSocket> socket(new AUDPSocket(io));
        EXPECT_FALSE(socket->connect("media.example", 5004, *sbc, true, true));
        EXPECT_TRUE(log.contains(Log::FLT, "MTE:: can't connect UDP socket: "));
    }
}

TEST_F(AUDPSocketTest, BalanceStaysWithinBounds) {
    boost::asio::io_context io;
    cvn::testing::UdpPeer peer;
    RefObj::Ptr<AUDPSocket> good(new AUDPSocket(io));
    ASSERT_TRUE(good->connect("127.0.0.1", peer.port(), *sbc, true, false));
    for (int i = 0; i < 30; ++i) good->send("x", 1);
    EXPECT_EQ(good->balance(), 20);

    // Never opened: every send fails with EBADF.
    cvn::testing::LogCapture log;
    RefObj::Ptr<AUDPSocket> unopened(new AUDPSocket(io));
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(unopened->send("x", 1));
    EXPECT_EQ(unopened->balance(), -20);
    EXPECT_TRUE(log.contains(Log::WRN, "MTE:: drop 1 RTP/RTCP bytes. Send return 0, error: " + std::to_string(EBADF)));
    const boost::asio::ip::udp::endpoint target(boost::asio::ip::make_address_v4("127.0.0.1"), peer.port());
    EXPECT_FALSE(unopened->sendTo("x", 1, target));
    EXPECT_TRUE(log.contains(Log::WRN, "MTE:: drop 1 RTP/RTCP bytes. SendTo return 0"));
}

TEST_F(AUDPSocketTest, FailedSocketDoesNotSpinOnItsReceive) {
    boost::asio::io_context io;
    RefObj::Ptr<ReceivingSocket> socket(new ReceivingSocket(io));
    EXPECT_FALSE(socket->connect("not-an-address", 5004, *sbc, true, false));
    socket->start();
    io.restart();
    // One failed receive, then nothing more is armed.
    const size_t ran = io.poll();
    EXPECT_LE(ran, 1u);
    EXPECT_EQ(socket->balance(), 1);
    io.restart();
    EXPECT_EQ(io.poll(), 0u);
}

TEST_F(AUDPSocketTest, RefusedReceiveIsLoggedWithTheNewBalance) {
    // A port nobody listens on: the kernel answers the datagram with "port unreachable", which fails the receive.
    int closedPort = 0;
    {
        boost::asio::io_context probeIo;
        boost::asio::ip::udp::socket probe(probeIo, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
        closedPort = probe.local_endpoint().port();
    }
    boost::asio::io_context io;
    cvn::testing::LogCapture log;
    RefObj::Ptr<ReceivingSocket> socket(new ReceivingSocket(io));
    ASSERT_TRUE(socket->connect("127.0.0.1", closedPort, *sbc, true, false));
    socket->start();
    ASSERT_TRUE(socket->send("x", 1));
    ASSERT_EQ(socket->balance(), 3);
    ASSERT_TRUE(runUntil(io, [&] { return socket->balance() == 2; }));
    EXPECT_TRUE(log.contains(Log::FLT, "MTE:: fail reaceive UDP packet " + std::to_string(ECONNREFUSED) + " [" +
                                           std::strerror(ECONNREFUSED) + "] (balance: 2)"));
    EXPECT_TRUE(socket->received.empty());

    // The loop is armed again: once something listens on that port, its datagram arrives.
    boost::asio::ip::udp::socket late(io, {boost::asio::ip::make_address_v4("127.0.0.1"), uint16_t(closedPort)});
    late.send_to(boost::asio::buffer("back", 4),
                 {boost::asio::ip::make_address_v4("127.0.0.1"), uint16_t(socket->localPort())});
    ASSERT_TRUE(runUntil(io, [&] { return !socket->received.empty(); }));
    EXPECT_EQ(socket->received.front(), "back");
    socket->close();
    io.restart();
    io.poll();
}

TEST_F(AUDPSocketTest, BoundSocketSendsToAnEndpoint) {
    boost::asio::io_context io;
    cvn::testing::UdpPeer peer;
    cvn::testing::LogCapture log;
    RefObj::Ptr<ReceivingSocket> socket(new ReceivingSocket(io));
    ASSERT_TRUE(socket->bind(false));
    EXPECT_TRUE(log.contains(Log::DBG, "MTE:: UDP socket ready on port "));
    socket->start();
    const boost::asio::ip::udp::endpoint target(boost::asio::ip::make_address_v4("127.0.0.1"), peer.port());
    ASSERT_TRUE(socket->sendTo("ping", 4, target));
    EXPECT_EQ(peer.receive(), std::optional<std::string>("ping"));
    ASSERT_TRUE(peer.reply("pong"));
    ASSERT_TRUE(runUntil(io, [&] { return !socket->received.empty(); }));
    EXPECT_EQ(socket->received[0], "pong");
    socket->close();
    io.restart();
    io.poll();
}

}  // namespace
