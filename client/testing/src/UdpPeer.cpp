/*
 * Opens a UDP endpoint on the IPv4 loopback address for exchanging datagrams with code under test.
 * Receiving records the sender's address, which replying and the sender port lookup then read, so
 * both depend on an earlier successful receive. Sending to a given port needs no such step.
 */
#include "cvn_testing/UdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace cvn::testing {

UdpPeer::UdpPeer() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0) throw std::runtime_error("UdpPeer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one, and getsockname below reads it
    // back.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("UdpPeer: bind failed");
    socklen_t length = sizeof(address);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

UdpPeer::~UdpPeer() {
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::string> UdpPeer::receive(std::chrono::milliseconds bound) {
    pollfd waiting{m_fd, POLLIN, 0};
    // A timeout and a poll error both give nullopt; a negative bound waits without limit.
    if (::poll(&waiting, 1, static_cast<int>(bound.count())) <= 0) return std::nullopt;
    // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    char buffer[65536];
    socklen_t length = sizeof(m_lastSender);
    const ssize_t n = ::recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(m_lastSender), &length);
    if (n < 0) return std::nullopt;
    m_lastSenderLength = length;
    // An empty datagram gives an empty string, not nullopt.
    return std::string(buffer, static_cast<size_t>(n));
}

bool UdpPeer::reply(const std::string& bytes) {
    if (m_lastSenderLength == 0) return false;
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(m_lastSender),
                    m_lastSenderLength) == static_cast<ssize_t>(bytes.size());
}

bool UdpPeer::sendTo(uint16_t port, const std::string& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ==
           static_cast<ssize_t>(bytes.size());
}

uint16_t UdpPeer::lastSenderPort() const {
    if (m_lastSenderLength < sizeof(sockaddr_in)) return 0;
    sockaddr_in from;
    std::memcpy(&from, m_lastSender, sizeof from);
    return ntohs(from.sin_port);
}

}  // namespace cvn::testing
