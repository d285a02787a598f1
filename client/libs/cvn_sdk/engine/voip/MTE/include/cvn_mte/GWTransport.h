#pragma once

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include <cstdint>
#include <string>

namespace vz {

// One byte stream carried through the service's WebSocket gateway. It is the protocol of the connection below
// and the stream of its owner: after the gateway answers "CONNECTED" the owner's bytes travel in binary frames.
// In bandwidth-meter mode the WebSocket itself is the channel and every frame goes to the meter as it is.
class GWTransport : public ASIO::IOTransport, public Protocols::WEBSocket {
public:
    enum Mode : uint32_t {
        ModeServer = 1,          // a node's connection to its data-protocol server: also forwards the client's address
        ModeTarget = 2,          // any other connection with a target
        ModeBandwidthMeter = 3,  // the gateway's bandwidth-meter endpoint
    };

    static constexpr uint32_t kReadBufferSize = 16384;
    static constexpr uint32_t kMaxReadBufferSize = 1048576;
    static constexpr unsigned kIdleTimeoutSec = 10;
    static constexpr unsigned kIdleSteps = 4;

    // target: host ":" port the gateway is asked for (unused in mode 3); pathPrefix: the gateway URL's path, to
    // which "tcp.gw" or "bwm.gw" is appended; hostValue: host ":" port for the Host header.
    GWTransport(boost::asio::io_context& io, Protocols::IProtocol* owner, std::string target, std::string pathPrefix,
                std::string hostValue, uint32_t mode);
    ~GWTransport() override;

    // Stream side, called by the owner.
    void requestData(void* dst, unsigned size) override;
    // One binary frame per buffer; takes the buffer.
    void sendBuffer(Utils::IBuffer* buffer) override;
    void close() override;

    // Protocol side, called by the connection below.
    void onConnected(ASIO::IOStream* lower) override;
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;
    void onAllBuffersWriten(ASIO::IOStream* lower) override;
    void onError(ASIO::IOStream* lower, unsigned op, const ASIO::Error& error) override;
    void onClose(ASIO::IOStream* lower) override;

    // WebSocket side.
    void onHandShakeCompleted() override;
    void onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) override;

    const std::string& target() const { return m_target; }
    const std::string& pathPrefix() const { return m_pathPrefix; }
    const std::string& hostValue() const { return m_hostValue; }
    uint32_t mode() const { return m_mode; }
    // The request target of the upgrade.
    std::string upgradePath() const;

private:
    void onCommand(const uint8_t* data, uint32_t length);

    std::string m_target;
    std::string m_pathPrefix;
    std::string m_hostValue;
    uint32_t m_mode;
    ASIO::ReadBuffer m_readData;
};

}  // namespace vz
