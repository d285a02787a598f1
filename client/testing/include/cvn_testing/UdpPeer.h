#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace cvn::testing {

// A UDP socket on 127.0.0.1 with an ephemeral port, driven with blocking calls bounded in time.
class UdpPeer {
public:
    UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    ~UdpPeer();

    uint16_t port() const { return m_port; }
    // The next datagram, and remembers its sender for reply(); none when nothing came within the bound.
    std::optional<std::string> receive(std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
    // To the sender of the last datagram received.
    bool reply(const std::string& bytes);
    // The port the last datagram received came from; 0 before the first.
    uint16_t lastSenderPort() const;
    // To 127.0.0.1 at the port.
    bool sendTo(uint16_t port, const std::string& bytes);

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    // sockaddr_storage of the last sender.
    alignas(8) unsigned char m_lastSender[128] = {};
    unsigned m_lastSenderLength = 0;
};

}  // namespace cvn::testing
