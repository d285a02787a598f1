#include "cvn_testing/FakeDataProtocolServer.h"

#include "cvn_testing/TlsServer.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace cvn::testing {
namespace {

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kMaxPacket = 1u << 20;
// Each read waits at most one slice so that the server notices its end; a connection lives at most this many.
constexpr Millis kSlice{50};
constexpr int kMaxSlices = 600;

uint32_t le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Reads exactly `count` bytes in slices; fewer when the peer went or the server stops.
std::string readCount(size_t count, const std::function<std::string(size_t)>& readSlice,
                      const std::function<bool()>& gone, const std::atomic<bool>& stop, int& slicesLeft) {
    std::string out;
    while (out.size() < count && slicesLeft-- > 0 && !stop) {
        out += readSlice(count - out.size());
        if (out.size() < count && gone()) break;
    }
    return out;
}

}  // namespace

FakeDataProtocolServer::FakeDataProtocolServer(Options options)
    : m_options(std::move(options)), m_server([this](TcpPeer& peer) { serve(peer); }) {}

FakeDataProtocolServer::~FakeDataProtocolServer() { m_stop = true; }

std::vector<FakeDataProtocolServer::Packet> FakeDataProtocolServer::packets() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_packets;
}

std::vector<std::string> FakeDataProtocolServer::serverNames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_serverNames;
}

std::string FakeDataProtocolServer::sha1Fingerprint(const TestCertificate& certificate) {
    const std::vector<uint8_t> der = certificate.der();
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(der.data(), der.size(), digest);
    std::string hex;
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        hex += pair;
    }
    return hex;
}

void FakeDataProtocolServer::record(Packet packet) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_packets.push_back(std::move(packet));
}

void FakeDataProtocolServer::serve(TcpPeer& peer) {
    int slicesLeft = kMaxSlices;
    if (m_options.silent) {
        while (slicesLeft-- > 0 && !m_stop && !peer.peerClosed()) std::this_thread::sleep_for(kSlice);
        return;
    }
    std::unique_ptr<TlsServerSession> tls;
    auto readSlice = [&](size_t count) {
        return tls ? tls->readExactly(count, kSlice) : peer.readExactly(count, kSlice);
    };
    auto gone = [&] { return tls ? tls->clientGone() : peer.peerClosed(); };
    while (!m_stop && slicesLeft > 0) {
        std::string header = readCount(kHeaderSize, readSlice, gone, m_stop, slicesLeft);
        if (header.size() < kHeaderSize) return;
        const uint32_t size = le32(header, 0);
        if (size < kHeaderSize || size > kMaxPacket) return;  // Not the data protocol: drop the client.
        std::string body = readCount(size - kHeaderSize, readSlice, gone, m_stop, slicesLeft);
        if (body.size() < size - kHeaderSize) return;
        Packet packet;
        packet.type = le32(header, 4);
        packet.body = body;
        packet.raw = header + body;
        packet.overTls = tls != nullptr;
        const uint32_t type = packet.type;
        const std::string raw = packet.raw;
        record(std::move(packet));
        if (type == kStartTLS) {
            if (!m_options.tls || tls) continue;
            if (m_options.holdFirstHandshake && m_handshakes++ == 0)
                while (!m_released && !m_stop && slicesLeft-- > 0) std::this_thread::sleep_for(kSlice);
            tls = std::make_unique<TlsServerSession>(peer, *m_options.tls);
            const bool done = tls->handshake();
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_serverNames.push_back(done ? tls->serverName() : std::string());
            }
            if (!done) return;
        } else if (type != kConnect && type != kBye) {
            if (tls)
                tls->write(raw);
            else
                peer.sendAll(raw);
        }
    }
}

}  // namespace cvn::testing
