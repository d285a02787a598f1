#pragma once

#include "cvn_common/Protocols/IProtocol.h"

#include <cstdint>
#include <memory>

namespace vz {

// Measures round trip, upload and download speed through the gateway's bandwidth-meter endpoint, over a gateway
// tunnel in bandwidth-meter mode. Commands are text frames; bulk data binary frames.
class BWMProtocol : public Protocols::IProtocol {
public:
    enum State : int32_t {
        Connected = 1,  // no test started
        RoundTrip = 2,
        Upload = 3,    // the client sends
        Download = 4,  // the gateway sends
        Finished = 5,  // the meter closed the stream
    };
    enum Tests : uint32_t { TestRoundTrip = 1, TestUpload = 2, TestDownload = 4 };

    static constexpr uint32_t kWindow = 5;
    static constexpr int32_t kPings = 7;
    static constexpr uint32_t kBlockSize = 2048;
    static constexpr uint32_t kBlocksPerBurst = 32;
    static constexpr uint64_t kUploadMs = 10000;
    static constexpr unsigned kIdleTimeoutSec = 60;

    explicit BWMProtocol(unsigned tests);
    ~BWMProtocol() override;

    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) override;
    void onAllBuffersWriten(ASIO::IOStream* stream) override;
    void onClose(ASIO::IOStream* stream) override;
    // Observes each state change; a subclass calls this one to store it.
    virtual void setState(State state);

    // Every frame of the tunnel.
    void onWSFrameData(uint32_t opcode, const uint8_t* data, uint32_t length);
    void ping();
    void startNextTest();

    State state() const { return m_state; }
    uint32_t tests() const { return m_tests; }
    uint32_t minRoundTrip() const { return m_minRtt; }
    uint32_t avgRoundTrip() const { return m_avgRtt; }
    uint32_t maxRoundTrip() const { return m_maxRtt; }
    uint32_t replies() const { return m_replies; }
    uint64_t uploadSpeed() const { return m_uploadSpeed; }
    uint64_t downloadSpeed() const { return m_downloadSpeed; }
    uint64_t bytesReceived() const { return m_bytesReceived; }

protected:
    void onCommand(const char* text, uint32_t length);
    void sendText(const char* text, uint32_t length);
    void finish();

    State m_state = Connected;
    uint32_t m_tests;
    uint32_t m_minRtt = 0;
    std::unique_ptr<uint32_t[]> m_samples;
    uint32_t m_windowSum = 0;
    uint32_t m_avgRtt = 0;
    uint32_t m_window = kWindow;
    uint32_t m_replies = 0;
    uint32_t m_maxRtt = 0;
    int32_t m_pingsLeft = kPings;
    uint64_t m_transferStart = 0;
    uint64_t m_bytesReceived = 0;
    uint64_t m_uploadSpeed = 0;
    uint64_t m_downloadSpeed = 0;
    std::unique_ptr<uint8_t[]> m_block;
    bool m_uploadStopped = false;
};

}  // namespace vz
