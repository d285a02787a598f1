#pragma once

#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {

// A data-protocol server on 127.0.0.1: packets of an 8-byte header (size with the header, then type, both
// 32-bit little-endian) and a body. After a StartTLS packet it continues as a TLS server with the given
// certificate. It records every packet; packets other than StartTLS, Connect and Bye come back unchanged.
class FakeDataProtocolServer {
public:
    static constexpr uint32_t kStartTLS = 2563;
    static constexpr uint32_t kConnect = 2562;
    static constexpr uint32_t kBye = 10;

    struct Options {
        // Without one a StartTLS is recorded and the connection stays plain.
        std::optional<TestCertificate> tls;
        // Accepts and never reads nor answers: a server that hangs the client.
        bool silent = false;
        // The first connection's TLS handshake waits for release(): a channel that becomes ready late.
        bool holdFirstHandshake = false;
    };

    struct Packet {
        uint32_t type = 0;
        std::string body;
        // The whole packet as it arrived, header included.
        std::string raw;
        // Whether it came over TLS.
        bool overTls = false;
    };

    explicit FakeDataProtocolServer(Options options);
    ~FakeDataProtocolServer();
    FakeDataProtocolServer(const FakeDataProtocolServer&) = delete;
    FakeDataProtocolServer& operator=(const FakeDataProtocolServer&) = delete;

    uint16_t port() const { return m_server.port(); }
    int connections() const { return m_server.accepted(); }
    std::vector<Packet> packets() const;
    // The names the clients announced (SNI) in their TLS handshakes, in order; empty entries for none.
    std::vector<std::string> serverNames() const;

    void release() { m_released = true; }

    // The SHA-1 of the certificate's DER bytes as 40 upper-case hexadecimal digits.
    static std::string sha1Fingerprint(const TestCertificate& certificate);

private:
    void serve(TcpPeer& peer);
    void record(Packet packet);

    const Options m_options;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_handshakes{0};
    mutable std::mutex m_lock;
    std::vector<Packet> m_packets;
    std::vector<std::string> m_serverNames;
    // Last: its threads stop before the members they use go.
    LoopbackServer m_server;
};

}  // namespace cvn::testing
