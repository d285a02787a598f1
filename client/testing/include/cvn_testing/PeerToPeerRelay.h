#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cvn::testing {

// A UDP relay on 127.0.0.1 that stands in the direct path between two parties: each endpoint handed to it gets a
// port of its own, and whatever reaches that port goes on to the endpoint. The media among it (anything but the
// parties' own command packets, whose first word is 0) is kept for the test, up to a bound.
class PeerToPeerRelay {
public:
    struct Packet {
        uint32_t to = 0;  // the tag the endpoint was handed in under
        std::string bytes;
    };

    PeerToPeerRelay();
    ~PeerToPeerRelay();
    PeerToPeerRelay(const PeerToPeerRelay&) = delete;
    PeerToPeerRelay& operator=(const PeerToPeerRelay&) = delete;

    // Any thread. The port that stands for the endpoint (IPv4 address in host order), the same one each time; 0
    // when no socket could be had.
    uint16_t portFor(uint32_t tag, uint32_t ip4, uint16_t port);
    // The media packets passed on, in order, the first kMaxKept of them.
    std::vector<Packet> packets() const;
    // Every datagram passed on, command packets included.
    size_t forwarded() const { return m_forwarded; }

    static constexpr size_t kMaxKept = 20000;

private:
    struct Leg {
        int fd = -1;
        uint32_t tag = 0;
        uint32_t ip4 = 0;
        uint16_t port = 0;
    };
    void run();

    mutable std::mutex m_lock;
    std::vector<Leg> m_legs;
    std::map<std::pair<uint32_t, uint16_t>, uint16_t> m_ports;  // endpoint -> relay port
    std::vector<Packet> m_packets;
    std::atomic<size_t> m_forwarded{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;  // Last: started once everything else exists.
};

}  // namespace cvn::testing
