#pragma once

#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

// The service's WebSocket gateway on 127.0.0.1, with its two endpoints:
// - "tcp.gw": answers "CONNECT host:port" with "CONNECTED" (or a scripted text), then relays binary frames to a
//   TCP connection to 127.0.0.1 at that port and the bytes coming back as binary frames; records "FORWARD_MY_IP";
// - "bwm.gw": answers "PING t" with "PONG t", counts upload blocks between "START_SEND" and "STOP_SEND" and then
//   answers "UPLOAD_STAT bytes ms", and on "UPLOAD_REQUEST" sends download frames between "START_SEND" and
//   "STOP_SEND".
// Built on FakeWsServer: one connection at a time is served by the actions of the newest.
class FakeGatewayTunnel {
public:
    struct Options {
        FakeWsServer::Options ws;
        // Answer to "CONNECT"; nothing at all when empty.
        std::string connectAnswer = "CONNECTED";
        // "UPLOAD_STAT" text in place of the measured one (which is bytes and the fake's own milliseconds).
        std::optional<std::string> uploadStat;
        // Download: this many binary frames of this size between "START_SEND" and "STOP_SEND".
        uint32_t downloadFrames = 8;
        uint32_t downloadFrameSize = 1000;
        // Hold the download's "STOP_SEND" until releaseDownloadStop().
        bool holdDownloadStop = false;
        // Keep the text commands for the test; a service that runs for long keeps none (with ws.recordFrames off).
        bool record = true;
    };

    FakeGatewayTunnel();
    explicit FakeGatewayTunnel(Options options);
    ~FakeGatewayTunnel();
    FakeGatewayTunnel(const FakeGatewayTunnel&) = delete;
    FakeGatewayTunnel& operator=(const FakeGatewayTunnel&) = delete;

    uint16_t port() const { return m_ws.port(); }
    FakeWsServer& ws() { return m_ws; }

    // Runs on the serving thread for each client text frame, before the fake answers it.
    void setCommandHook(std::function<void(const std::string&)> hook);
    void releaseDownloadStop();

    // Recorded on the serving threads; any thread may read.
    // Request targets of the upgrades, in order ("/gw/tcp.gw").
    std::vector<std::string> paths() const;
    // Client text frames, in order.
    std::vector<std::string> commands() const;
    int forwardMyIpCount() const;
    uint64_t uploadBlocks() const { return m_uploadBlocks.load(); }
    uint64_t uploadBytes() const { return m_uploadBytes.load(); }
    // Bytes relayed from the client to the target.
    std::string relayedToTarget() const;
    bool targetConnected() const { return m_targetConnected.load(); }

private:
    void onFrame(const WsFrame& frame);
    void onText(const std::string& path, const std::string& text);
    void openTarget(const std::string& target);
    void relayFromTarget();

    const Options m_options;
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;
    std::function<void(const std::string&)> m_hook;
    std::string m_relayed;
    std::unique_ptr<TcpPeer> m_target;
    std::atomic<bool> m_targetConnected{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_relayStop{false};
    std::mutex m_relayLock;  // Guards m_relay and the start of a relay against the destructor.
    std::atomic<bool> m_uploading{false};
    std::atomic<uint64_t> m_uploadBlocks{0};
    std::atomic<uint64_t> m_uploadBytes{0};
    std::chrono::steady_clock::time_point m_uploadStart;
    std::thread m_relay;
    // Last: its threads stop before the members they use go.
    FakeWsServer m_ws;
};

}  // namespace cvn::testing
