#pragma once

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wstest {

struct Frame {
    uint32_t opcode;
    std::string payload;
};

// What a socket saw; outlives the socket, which its stream owns.
struct Events {
    int handshakes = 0;
    int closed = 0;
    std::vector<Frame> frames;  // empty frames have an empty payload
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, std::string>> params;
    std::string userAgent;
};

// Either role; the client role sends its request as soon as the stream connects.
class TestSocket : public Protocols::WEBSocket {
public:
    TestSocket(std::shared_ptr<Events> events, bool client, uint32_t maxBuffer = 1048576)
        : WEBSocket(2048, maxBuffer), m_events(std::move(events)), m_client(client) {}
    void onConnected(ASIO::IOStream* stream) override {
        WEBSocket::onConnected(stream);
        if (m_client) sendHTTPRequest(path, "127.0.0.1");
    }
    void onHandShakeCompleted() override {
        ++m_events->handshakes;
        m_events->userAgent = userAgent;
        if (onOpen) onOpen(*this);
    }
    void onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) override {
        m_events->frames.push_back({opcode, std::string(reinterpret_cast<char*>(data), length)});
        if (echo && opcode == OpText) sendFrame(true, OpText, data, length);
    }
    void onEmptyFrame(uint32_t opcode) override { m_events->frames.push_back({opcode, {}}); }
    void onHTTPParam(const Utils::EString& name, const Utils::EString& value) override {
        m_events->params.emplace_back(name.toString(), value.toString());
    }
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
        m_events->errors.push_back(error.message());
        WEBSocket::onError(stream, op, error);
    }
    void onClose(ASIO::IOStream* stream) override {
        ++m_events->closed;
        WEBSocket::onClose(stream);
    }

    std::string path = "/ws2sip.new";
    bool echo = false;
    std::function<void(TestSocket&)> onOpen;

private:
    std::shared_ptr<Events> m_events;
    bool m_client;
};

// Our own server role on an ephemeral port; each accepted connection gets a TestSocket.
class OwnServer : public ASIO::IConnectionFactory {
public:
    OwnServer(boost::asio::io_context& io, std::shared_ptr<Events> events, uint32_t maxBuffer = 1048576)
        : m_io(io), m_events(std::move(events)), m_maxBuffer(maxBuffer) {
        m_acceptor.reset(new ASIO::TCPAcceptor(this, io));
        m_acceptor->setAddr("127.0.0.1", 0);
        m_acceptor->prepare(true);
        m_acceptor->start();
    }
    ASIO::Connection* newConnection(unsigned) override {
        auto* socket = new TestSocket(m_events, false, m_maxBuffer);
        socket->echo = true;
        // The acceptor makes the socket for the next connection ahead of it: the settings are read when it opens.
        socket->onOpen = [this](TestSocket& opened) {
            if (failWaitMs) opened.setFailWaitForTesting(failWaitMs);
            if (onOpen) onOpen(opened);
        };
        return new ASIO::Connection(m_io, socket, "WSServer");
    }
    unsigned port() const { return m_acceptor->localPort(); }

    // For the sockets that open from now on.
    std::function<void(TestSocket&)> onOpen;
    uint32_t failWaitMs = 0;

private:
    boost::asio::io_context& m_io;
    std::shared_ptr<Events> m_events;
    uint32_t m_maxBuffer;
    boost::shared_ptr<ASIO::TCPAcceptor> m_acceptor;
};

// A peer in either role written from RFC 6455 for what no library peer sends: as the client it upgrades with the
// RFC's sample key, as the server it answers the upgrade; then it writes bytes as given and reads the other side's
// frames. Blocking; every read is bounded.
class RawClient {
public:
    explicit RawClient(uint16_t port) : m_peer(cvn::testing::TcpPeer::connectTo(port)) {}
    // The server role, on an accepted connection.
    explicit RawClient(cvn::testing::TcpPeer&& accepted) : m_peer(std::move(accepted)) {}

    // The server's answer to the upgrade request.
    std::string upgrade() {
        m_peer.sendAll(
            "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        return m_peer.readUntil("\r\n\r\n");
    }
    // Server role: reads the upgrade request and answers it with 101; false when no request with a key came.
    bool answerUpgrade() {
        const std::string request = m_peer.readUntil("\r\n\r\n");
        const std::string name = "Sec-WebSocket-Key: ";
        const size_t at = request.find(name);
        if (at == std::string::npos) return false;
        const size_t end = request.find("\r\n", at);
        const std::string key = request.substr(at + name.size(), end - at - name.size());
        m_peer.sendAll(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            cvn::testing::FakeWsServer::acceptFor(key) + "\r\n\r\n");
        return true;
    }
    void send(const std::string& bytes) { m_peer.sendAll(bytes); }
    cvn::testing::TcpPeer& peer() { return m_peer; }
    // The next frame; opcode -1 when none came whole within the bound.
    Frame readFrame() {
        const std::string head = m_peer.readExactly(2);
        if (head.size() < 2) return {uint32_t(-1), {}};
        uint64_t length = uint8_t(head[1]) & 0x7F;
        if (length >= 126) {
            const std::string extended = m_peer.readExactly(length == 126 ? 2 : 8);
            length = 0;
            for (char c : extended) length = (length << 8) | uint8_t(c);
        }
        std::string key = (uint8_t(head[1]) & 0x80) ? m_peer.readExactly(4) : std::string();
        std::string payload = m_peer.readExactly(size_t(length));
        if (payload.size() < length || (!key.empty() && key.size() < 4)) return {uint32_t(-1), {}};
        for (size_t i = 0; i < key.size() && i < 4; ++i)
            for (size_t k = i; k < payload.size(); k += 4) payload[k] = char(payload[k] ^ key[i]);
        return {uint32_t(uint8_t(head[0]) & 0x0F), payload};
    }
    // True when the server closed the TCP connection within the bound.
    bool waitForClose(cvn::testing::Millis bound = cvn::testing::kWaitBound) { return m_peer.waitForClose(bound); }
    // 0 when the other side ended the TCP connection in order (FIN), the read's error (ECONNRESET) when it reset
    // it, -1 when it did not end within the bound.
    int waitForEnd(cvn::testing::Millis bound = cvn::testing::kWaitBound) { return m_peer.waitForEnd(bound); }

private:
    cvn::testing::TcpPeer m_peer;
};

}  // namespace wstest
