#include "cvn_common/ASIO/TCPAcceptor.h"

#include "ConnectionSocket.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/CloseOnExec.h"
#include "cvn_common/Utils/StrUtils.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/system/system_error.hpp>

#include <sys/socket.h>

#include <cerrno>

namespace ASIO {

using boost::asio::ip::tcp;

struct TCPAcceptor::Impl {
    explicit Impl(boost::asio::io_context& io) : listenSocket(io) {}
    tcp::endpoint bindEndpoint{tcp::v4(), 0};
    tcp::acceptor listenSocket;
    // Set by close; an accept that completed before it is dropped.
    bool closed = false;
};

std::atomic<int32_t> TCPAcceptor::s_objectsCount{0};

TCPAcceptor::TCPAcceptor(IConnectionFactory* factory, boost::asio::io_context& io)
    : m_factory(factory), m_impl(std::make_unique<Impl>(io)), m_retryTimer(new Timer(io)) {
    ++s_objectsCount;
}

TCPAcceptor::~TCPAcceptor() {
    LOGF(Log::MA1, "TCPAcceptor::~TCPAcceptor(%p)", static_cast<void*>(this));
    m_retryTimer->stop();
    m_retryTimer.reset();
    boost::system::error_code ignored;
    m_impl->listenSocket.close(ignored);
    --s_objectsCount;
}

void TCPAcceptor::setAddr(const char* address, int port) {
    m_impl->bindEndpoint = tcp::endpoint(boost::asio::ip::make_address(address), uint16_t(port));
}

void TCPAcceptor::prepare(bool reuseAddress) {
    auto& socket = m_impl->listenSocket;
    try {
        // Opened close-on-exec, so that no child process holds the listening port.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw boost::system::system_error(errno, boost::system::system_category());
        socket.assign(tcp::v4(), fd);
        if (reuseAddress) socket.set_option(tcp::acceptor::reuse_address(true));
        socket.bind(m_impl->bindEndpoint);
        socket.listen(128);
    } catch (const std::exception& e) {
        boost::system::error_code ignored;
        socket.close(ignored);
        std::string address = m_impl->bindEndpoint.address().to_string();
        Exception::raisef("Can't open TCP socket on %s:%i. %s", address.c_str(), int(m_impl->bindEndpoint.port()),
                          e.what());
    }
}

unsigned TCPAcceptor::localPort() const {
    boost::system::error_code error;
    auto endpoint = m_impl->listenSocket.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void TCPAcceptor::start() {
    if (m_impl->closed) return;
    Connection* raw = m_factory->newConnection(0);
    if (!raw) return;
    boost::shared_ptr<Connection> connection(raw);
    auto self = shared_from_this();
    m_impl->listenSocket.async_accept(
        connection->socket().socket,
        [self, connection](const boost::system::error_code& error) { self->onAccept(connection, error); });
}

void TCPAcceptor::close() {
    m_impl->closed = true;
    m_retryTimer->stop();
    boost::system::error_code ignored;
    m_impl->listenSocket.close(ignored);
}

void TCPAcceptor::onAccept(boost::shared_ptr<Connection> connection, const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted || m_impl->closed) return;
    if (error) {
        LOGF(Log::FLT, "Error in TCPAcceptor::onAccept #%i - %s retry in 500ms", error.value(),
             error.message().c_str());
        // The destructor stops the timer, so a plain pointer is enough here.
        m_retryTimer->oneShot(500, [this] { start(); });
        return;
    }
    // The accepted socket comes without close-on-exec: set before anything else runs on it.
    Utils::markCloseOnExec(connection->socket().socket.native_handle());
    try {
        char address[16];
        Utils::ip2str(address, sizeof(address), connection->remoteIp4());
        LOGF(Log::INF, "New client connected to %s: %p from %s:%u", connection->streamName(),
             static_cast<void*>(connection.get()), address, connection->remotePort());
        m_factory->onConnected(connection.get(), 0);
    } catch (const Exception& e) {
        LOGF(Log::FLT, "Exception '%s' in TCPAcceptor::onAccept: %s", e.name(), e.what());
    } catch (const boost::exception& e) {
        LOGF(Log::FLT, "Boost exception in TCPAcceptor::onAccept: %s", boost::diagnostic_information(e).c_str());
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Exception in TCPAcceptor::onAccept: %s", e.what());
    } catch (...) {
        LOGF(Log::FLT, "Unknown exception in TCPAcceptor::onAccept");
    }
    start();
}

}  // namespace ASIO
