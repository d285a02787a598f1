#pragma once

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <string>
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
    OwnServer(boost::asio::io_context& io, std::shared_ptr<Events> events) : m_io(io), m_events(std::move(events)) {
        m_acceptor.reset(new ASIO::TCPAcceptor(this, io));
        m_acceptor->setAddr("127.0.0.1", 0);
        m_acceptor->prepare(true);
        m_acceptor->start();
    }
    ASIO::Connection* newConnection(unsigned) override {
        auto* socket = new TestSocket(m_events, false);
        socket->echo = true;
        return new ASIO::Connection(m_io, socket, "WSServer");
    }
    unsigned port() const { return m_acceptor->localPort(); }

private:
    boost::asio::io_context& m_io;
    std::shared_ptr<Events> m_events;
    boost::shared_ptr<ASIO::TCPAcceptor> m_acceptor;
};

}  // namespace wstest
