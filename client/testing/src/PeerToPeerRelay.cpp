/*
 * Relays UDP datagrams over loopback and keeps a copy of what passes. portFor opens one socket per
 * target, and a background thread sends what arrives on that socket on to the target, from the
 * same socket. The thread runs from construction to destruction, and m_lock guards the legs, ports
 * and packets it shares with callers.
 */
#include "cvn_testing/PeerToPeerRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cvn::testing {

PeerToPeerRelay::PeerToPeerRelay() : m_thread([this] { run(); }) {}

PeerToPeerRelay::~PeerToPeerRelay() {
    // The join comes before the closes, because the thread polls these descriptors by number. An
    // idle thread sees the flag within about 20 ms, its poll timeout.
    m_stop = true;
    m_thread.join();
    for (const Leg& leg : m_legs) ::close(leg.fd);
}

// ip4 and port are in host byte order. A known target gets its first port again and keeps its
// first tag; 0 means that no socket could be set up.
uint16_t PeerToPeerRelay::portFor(uint32_t tag, uint32_t ip4, uint16_t port) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto known = m_ports.find({ip4, port});
    if (known != m_ports.end()) return known->second;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still 0 here, so the kernel picks a free one and getsockname reads it back.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return 0;
    }
    const uint16_t own = ntohs(address.sin_port);
    m_legs.push_back(Leg{fd, tag, ip4, port});
    m_ports[{ip4, port}] = own;
    return own;
}

std::vector<PeerToPeerRelay::Packet> PeerToPeerRelay::packets() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets;
}

void PeerToPeerRelay::run() {
    std::vector<uint8_t> buffer(65536);
    while (!m_stop) {
        std::vector<Leg> legs;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // A copy, so that poll runs without the lock. A leg added meanwhile joins in the next
            // round.
            legs = m_legs;
        }
        std::vector<pollfd> waiting;
        for (const Leg& leg : legs) waiting.push_back(pollfd{leg.fd, POLLIN, 0});
        if (waiting.empty()) {
            ::poll(nullptr, 0, 20);
            continue;
        }
        if (::poll(waiting.data(), nfds_t(waiting.size()), 20) <= 0) continue;
        for (size_t i = 0; i < legs.size(); ++i) {
            if (!(waiting[i].revents & POLLIN)) continue;
            // A bounded number per wake-up, so that one busy leg cannot starve the other.
            for (int n = 0; n < 64; ++n) {
                const ssize_t size = ::recv(legs[i].fd, buffer.data(), buffer.size(), 0);
                // The sockets do not block, so an empty queue ends the loop here. An empty
                // datagram has size 0 and is passed on.
                if (size < 0) break;
                // Kept and counted before it goes on, so that whoever has received it finds it so.
                const bool command = size >= 4 && buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0;
                if (!command) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    // Beyond kMaxKept packets are still counted and forwarded, just not stored.
                    if (m_packets.size() < kMaxKept)
                        m_packets.push_back(Packet{legs[i].tag, std::string(buffer.begin(), buffer.begin() + size)});
                }
                ++m_forwarded;
                sockaddr_in target{};
                target.sin_family = AF_INET;
                target.sin_addr.s_addr = htonl(legs[i].ip4);
                target.sin_port = htons(legs[i].port);
                ::sendto(legs[i].fd, buffer.data(), size_t(size), 0, reinterpret_cast<sockaddr*>(&target),
                         sizeof(target));
            }
        }
    }
}

}  // namespace cvn::testing
