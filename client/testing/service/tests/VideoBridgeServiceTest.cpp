// The local service's meetings send video through a bridge of their own, which a client reaches on the port the
// service names.
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace video_bridge_service_test {

using cvn::testing::UdpPeer;

std::string le(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The port of the first meeting's video bridge, as the service describes it.
uint16_t videoBridgePort(cvn::testing::LocalService& service) {
    const std::string marker = "video bridge udp 127.0.0.1:";
    for (const std::string& line : service.describe()) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) return uint16_t(std::atoi(line.c_str() + at + marker.size()));
    }
    return 0;
}

// A watcher's client configuration of one slot at 360p, locked to a session (0: not locked).
std::string configuration(uint32_t watcher, uint32_t revision, uint32_t locked) {
    std::string config = std::string{char(0x80), char(201), 0, 1} + le(watcher);
    config += {char(0x81), char(204), 0, 9, 0, 0, 0, 0, 'Z', 'O', 'R', 'N', 0, 0, 0x22, 1};
    config += le(revision) + le(0xFFFF) + le(9) + le(0) + le(watcher & 0xFF00) + le(9u << 28 | locked);
    return config;
}

TEST(LocalServiceVideoBridge, ForwardsAPresentersLayerToAConfiguredSlot) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-video-bridge-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const uint16_t port = videoBridgePort(service);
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
        rtcp.sendTo(uint16_t(port + 1), configuration(watcher, 1, 0));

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

// A watcher whose video is set up again (the presenter's camera went off and on) comes with new sockets: the
// presenter's pictures reach those, not the ones it had before.
TEST(LocalServiceVideoBridge, AWatcherThatSetsUpItsVideoAgainGetsItOnItsNewSockets) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-video-again-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const uint16_t port = videoBridgePort(service);
        ASSERT_NE(port, 0);
        const uint32_t watcher = 0x0004200;
        const uint32_t presenter = 0x0000515;
        UdpPeer camera;
        UdpPeer cameraRtcp;
        cameraRtcp.sendTo(uint16_t(port + 1), std::string{char(0x80), char(201), 0, 1} + le(presenter));
        uint16_t sequence = 0;
        // The watcher's sockets paired with a ping each and configured; what of the presenter's reaches them.
        const auto watch = [&](UdpPeer& rtp, UdpPeer& rtcp, uint32_t revision) {
            std::string ping(52, '\0');
            ping.replace(4, 4, le(watcher));
            rtp.sendTo(port, ping);
            rtcp.sendTo(uint16_t(port + 1), ping);
            EXPECT_EQ(rtp.receive().value_or("").size(), 44u);
            EXPECT_EQ(rtcp.receive().value_or("").size(), 44u);
            rtcp.sendTo(uint16_t(port + 1), configuration(watcher, revision, 0));
            std::string got;
            for (int i = 0; i < 20 && got.empty(); ++i) {
                ++sequence;
                std::string packet = {char(0x80), char(120), char(sequence >> 8), char(sequence), 0, 0, 0, 1};
                packet += le(9u << 28 | presenter) + "picture";
                camera.sendTo(port, packet);
                got = rtp.receive(std::chrono::milliseconds(100)).value_or("");
            }
            return got.size() > 16 ? got.substr(16) : std::string();
        };
        UdpPeer firstRtp, firstRtcp;
        ASSERT_EQ(watch(firstRtp, firstRtcp, 1), "picture");
        UdpPeer againRtp, againRtcp;
        EXPECT_EQ(watch(againRtp, againRtcp, 2), "picture");
    }
    std::filesystem::remove_all(folder);
}

// A host locking her view to a presenter, and unlocking it, is a line each in the service's log; a configuration
// that keeps the locks as they were is none.
TEST(LocalServiceVideoBridge, LogsEachChangeOfAClientsLocks) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-video-locks-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        std::mutex lock;
        std::vector<std::string> lines;
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [&](const std::string& line) {
            if (line.find(" video client ") == std::string::npos) return;
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(line);
        };
        cvn::testing::LocalService service(options);
        const uint16_t port = videoBridgePort(service);
        ASSERT_NE(port, 0);
        const std::string meeting = service.accounts().at(0).meetingUrl;
        const uint32_t watcher = 0x0004200;
        const uint32_t presenter = 0x0000515;
        UdpPeer rtcp;
        uint32_t revision = 0;
        for (const uint32_t locked : {0u, presenter, presenter, 0u, 0u})
            rtcp.sendTo(uint16_t(port + 1), configuration(watcher, ++revision, locked));
        const std::vector<std::string> expected = {
            "[meeting] " + meeting + " video client " + std::to_string(watcher) + " locks " + std::to_string(presenter),
            "[meeting] " + meeting + " video client " + std::to_string(watcher) + " locks nothing"};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (lines.size() >= expected.size() || std::chrono::steady_clock::now() > deadline) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // What came after the last change, if anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(lines, expected);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace video_bridge_service_test
