// The local service's meetings send video through a bridge of their own, which a client reaches on the port the
// service names.
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace video_bridge_service_test {

using cvn::testing::UdpPeer;

std::string le(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

TEST(LocalServiceVideoBridge, ForwardsAPresentersLayerToAConfiguredSlot) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-video-bridge-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        uint16_t port = 0;
        const std::string marker = "video bridge udp 127.0.0.1:";
        for (const std::string& line : service.describe()) {
            const size_t at = line.find(marker);
            if (at != std::string::npos && !port) port = uint16_t(std::atoi(line.c_str() + at + marker.size()));
        }
        ASSERT_NE(port, 0);

        // The watcher pairs its RTP and RTCP sockets with one ping each, then asks for one slot at 360p.
        const uint32_t watcher = 0x0004200;
        const uint32_t presenter = 0x0000515;
        UdpPeer rtp;
        UdpPeer rtcp;
        std::string ping(52, '\0');
        ping.replace(4, 4, le(watcher));
        rtp.sendTo(port, ping);
        rtcp.sendTo(uint16_t(port + 1), ping);
        ASSERT_EQ(rtp.receive().value_or("").size(), 44u);
        ASSERT_EQ(rtcp.receive().value_or("").size(), 44u);
        std::string config = std::string{char(0x80), char(201), 0, 1} + le(watcher);
        config += {char(0x81), char(204), 0, 9, 0, 0, 0, 0, 'Z', 'O', 'R', 'N', 0, 0, 0x22, 1};
        config += le(1) + le(0xFFFF) + le(9) + le(0) + le(watcher & 0xFF00) + le(9u << 28);
        rtcp.sendTo(uint16_t(port + 1), config);

        UdpPeer camera;
        const std::string report = std::string{char(0x80), char(201), 0, 1} + le(presenter);
        UdpPeer cameraRtcp;
        cameraRtcp.sendTo(uint16_t(port + 1), report);
        std::string packet = {char(0x80), char(120), 0, 1, 0, 0, 0, 1};
        packet += le(9u << 28 | presenter) + "picture";
        // The configuration and the sender travel separately: repeat until the slot's packet arrives.
        std::string got;
        for (int i = 0; i < 20 && got.empty(); ++i) {
            camera.sendTo(port, packet);
            got = rtp.receive(std::chrono::milliseconds(100)).value_or("");
        }
        ASSERT_EQ(got.size(), 16u + 7u);
        EXPECT_EQ(got.substr(8, 4), (std::string{0, 0x42, 0x05, 0x15}));
        EXPECT_EQ(got.substr(12, 4), (std::string{0, 0, 0x05, 0x15}));
        EXPECT_EQ(got.substr(16), "picture");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace video_bridge_service_test
