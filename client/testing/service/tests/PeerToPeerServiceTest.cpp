// The local service's meetings move chosen media to the direct path when two are in them, through a relay of the
// service's; met as two callers meet it, on the gateways' wire.
#include "ServiceSignIn.h"
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace peer_to_peer_service_test {

using cvn::testing::FakeWsServer;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;
using cvn::testing::UdpPeer;

// One caller on one gateway: numbered frames out, everything the gateway sends kept as it came.
class GatewayCaller {
public:
    explicit GatewayCaller(const service_sign_in::HandedOutGateway& gateway) : m_tcp(TcpPeer::connectTo(gateway.port)) {
        m_tcp.sendAll("GET " + gateway.path +
                      "ws2sip.new HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        upgraded = m_tcp.readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
    }
    void send(const std::string& element) {
        ++m_id;
        m_tcp.sendAll(FakeWsServer::encodeFrame(
            true, 1, "<frame id=\"" + std::to_string(m_id) + "\" ack=\"0\">" + element + "</frame>", true));
    }
    // Whether the text came within the bound (the frames' own bytes are unmasked, so it is there as sent).
    bool waitFor(const std::string& text, Millis bound = Millis(10000)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (received.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            m_tcp.readSomeInto(received, Millis(100));
        }
        return true;
    }

    bool upgraded = false;
    std::string received;

private:
    TcpPeer m_tcp;
    uint32_t m_id = 0;
};

TEST(LocalServicePeerToPeer, TwoCallersGoTheDirectWayThroughTheRelayOnlyWhenTheServiceIsToldTo) {
    struct Case {
        const char* name;
        std::vector<std::string> media;
        bool probed;  // both callers told to probe for video, and candidates relayed
    };
    const Case cases[] = {
        {"off by default: candidates pass unchanged", {}, false},
        {"video", {"video"}, true},
    };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-peer-to-peer-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        options.peerToPeer = c.media;
        cvn::testing::LocalService service(options);
        bool describesRelay = false;
        for (const std::string& line : service.describe()) describesRelay |= line.rfind("direct path: video", 0) == 0;
        EXPECT_EQ(describesRelay, c.probed);
        const auto gateways = service_sign_in::handOutGateways(service, 2);
        ASSERT_NE(gateways[1].port, 0);
        // Both call with the host PIN, so that nobody waits in the lobby.
        const auto& account = service.accounts().at(0);
        const std::string to = account.dialInNumber + "_" + account.hostPin;
        GatewayCaller ann(gateways[0]);
        GatewayCaller bob(gateways[1]);
        ASSERT_TRUE(ann.upgraded && bob.upgraded);
        for (GatewayCaller* caller : {&ann, &bob}) {
            caller->send("<hello to=\"" + to + "\" userName=\"" + (caller == &ann ? "Ann" : "Bob") + "\"/>");
            caller->send("<invite>v=0\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/AVP 0\n</invite>");
            ASSERT_TRUE(caller->waitFor("NOTIFY-ENDOFJOINING")) << caller->received;
        }
        EXPECT_EQ(ann.waitFor("P2P-PROBE video", Millis(c.probed ? 10000 : 300)), c.probed) << ann.received;
        EXPECT_EQ(bob.waitFor("P2P-PROBE video", Millis(c.probed ? 10000 : 300)), c.probed) << bob.received;

        UdpPeer annSocket;
        UdpPeer bobSocket;
        ann.send("<message>P2P-ICE 12 video type:1,id:1,priority:7,ip4:7F000001,port:" +
                 std::to_string(annSocket.port()) + "</message>");
        ASSERT_TRUE(bob.waitFor("NOTIFY-P2P-ICE ")) << bob.received;
        const std::string& seen = bob.received;
        const size_t at = seen.find("port:", seen.find("NOTIFY-P2P-ICE "));
        ASSERT_NE(at, std::string::npos) << seen;
        const auto candidate = uint16_t(std::atoi(seen.c_str() + at + 5));
        if (!c.probed) {
            EXPECT_EQ(candidate, annSocket.port());
            continue;
        }
        // Bob's media to the candidate he was given reaches Ann by way of the service's relay.
        EXPECT_NE(candidate, annSocket.port());
        const std::string media = std::string{char(0x80), char(122), 0, 1} + "picture";
        bobSocket.sendTo(candidate, media);
        EXPECT_EQ(annSocket.receive().value_or(""), media);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace peer_to_peer_service_test
