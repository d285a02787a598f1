#include "cvn_common/ASIO/Connection.h"

#include "ConnectionSocket.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/CloseOnExec.h"
#include "cvn_common/Utils/FileRange.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/weak_ptr.hpp>

#include <array>
#include <optional>
#include <sstream>
#include <utility>

namespace ASIO {

using boost::asio::ip::tcp;

struct ClientConnection::Resolve {
    explicit Resolve(boost::asio::io_context& io) : resolver(io) {}
    tcp::resolver resolver;
    std::vector<tcp::endpoint> candidates;
    size_t position = 0;
    std::optional<std::vector<std::string>> injected;
};

namespace {

template <class Endpoint>
std::string endpointText(const Endpoint& endpoint) {
    std::ostringstream out;
    out << endpoint;
    return out.str();
}

uint32_t endpoint2ip4(const tcp::endpoint& endpoint) { return endpoint.address().to_v4().to_uint(); }

}  // namespace

std::atomic<int32_t> Connection::s_connectionsCount{0};

Connection::Connection(boost::asio::io_context& io, Protocols::IProtocol* protocol, const char* name)
    : BaseIOStream(io, name, protocol), m_socket(std::make_unique<Socket>(io)) {
    ++s_connectionsCount;
}

Connection::~Connection() { --s_connectionsCount; }

Connection::Socket& Connection::socket() { return *m_socket; }

std::string Connection::localName() { return endpointText(m_socket->socket.local_endpoint()); }

std::string Connection::remoteName() { return endpointText(m_socket->socket.remote_endpoint()); }

void Connection::setNoDelay(bool on) {
    m_noDelay = on;
    applyNoDelay(on);
}

void Connection::applyNoDelay(bool on) {
    boost::system::error_code error;
    m_socket->socket.set_option(tcp::no_delay(on), error);
    if (error) LOGF(Log::FLT, "%s::setNoDetaly() - set option fail: %s", m_streamName, error.message().c_str());
}

bool Connection::noDelay() {
    tcp::no_delay option;
    boost::system::error_code error;
    m_socket->socket.get_option(option, error);
    return !error && option.value();
}

void Connection::setSysSNDBuf(int size) {
    m_socket->socket.set_option(boost::asio::socket_base::send_buffer_size(size));
}

int Connection::getSysSNDBuf() {
    boost::asio::socket_base::send_buffer_size option;
    m_socket->socket.get_option(option);
    return option.value();
}

void Connection::setSysRCVBuf(int size) {
    m_socket->socket.set_option(boost::asio::socket_base::receive_buffer_size(size));
}

int Connection::getSysRCVBuf() {
    boost::asio::socket_base::receive_buffer_size option;
    m_socket->socket.get_option(option);
    return option.value();
}

bool Connection::isIPv6() { return !m_socket->socket.local_endpoint().address().is_v4(); }

void Connection::remoteIPv6(IPv6Addr& out) {
    auto bytes = m_socket->socket.remote_endpoint().address().to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.begin());
}

uint32_t Connection::localIp4() { return endpoint2ip4(m_socket->socket.local_endpoint()); }

uint32_t Connection::remoteIp4() { return endpoint2ip4(m_socket->socket.remote_endpoint()); }

unsigned Connection::localPort() { return m_socket->socket.local_endpoint().port(); }

unsigned Connection::remotePort() { return m_socket->socket.remote_endpoint().port(); }

void Connection::requestData(void* dst, unsigned size) {
    auto self = boost::static_pointer_cast<Connection>(shared_from_this());
    void* const spill = std::exchange(m_spill, nullptr);
    const unsigned spillSize = std::exchange(m_spillSize, 0u);
    unsigned returned = requestReturnedData(dst, size);
    if (returned > 0) {
        LOGF(Log::IO2, "%s[%p]::requestData re-read %u returned bytes ...", m_streamName, static_cast<void*>(this),
             returned);
        if (returned == size || m_readMode == ReadSome) {
            boost::asio::post(m_io, [self, dst, returned] { self->iosDataReceived(dst, {}, returned); });
            return;
        }
        LOGF(Log::PNC, "Connection::requestData() - untested CASE");
        // The rest comes from the socket; the protocol gets the whole region back as one completion.
        boost::asio::async_read(m_socket->socket,
                                boost::asio::buffer(static_cast<char*>(dst) + returned, size - returned),
                                [self, dst, returned](const boost::system::error_code& error, size_t bytes) {
                                    self->iosDataReceived(dst, error, bytes + returned);
                                });
        return;
    }
    if (m_readMode == ReadAll) {
        boost::asio::async_read(m_socket->socket, boost::asio::buffer(dst, size),
                                [self, dst](const boost::system::error_code& error, size_t bytes) {
                                    self->iosDataReceived(dst, error, bytes);
                                });
    } else if (size > 0 && spill && spillSize > 0) {
        // One read takes what the socket has for both regions: a reader that asks for a body's rest no longer
        // leaves what came behind it for another call.
        const std::array<boost::asio::mutable_buffer, 2> regions{boost::asio::buffer(dst, size),
                                                                 boost::asio::buffer(spill, spillSize)};
        m_socket->socket.async_read_some(regions, [self, dst](const boost::system::error_code& error, size_t bytes) {
            self->iosDataReceived(dst, error, bytes);
        });
    } else if (size > 0) {
        m_socket->socket.async_read_some(boost::asio::buffer(dst, size),
                                         [self, dst](const boost::system::error_code& error, size_t bytes) {
                                             self->iosDataReceived(dst, error, bytes);
                                         });
    } else {
        m_socket->socket.async_wait(tcp::socket::wait_read, [self](const boost::system::error_code& error) {
            self->iosDataReceived(nullptr, error, 0);
        });
    }
}

void Connection::iosDataReceived(void* dst, const boost::system::error_code& error, size_t bytes) {
    m_readIdleTicks = 0;
    if (m_state != Connected) return;
    if (error) {
        onIOError(OpRead, Error(error));
        return;
    }
    try {
        void* data = dst;
        size_t size = bytes;
        if (iosOnDataReceived(data, size) && m_socket->socket.is_open()) requestData(data, unsigned(size));
    } catch (const Exception& e) {
        LOGF(Log::FLT, "%s in %s::onDataReceived - %s", e.name(), m_streamName, e.what());
        onIOError(OpRead, Error(e.what(), -1));
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "STD::EXCEPTION in %s::onDataReceived - %s", m_streamName, e.what());
        onIOError(OpRead, Error(e.what(), -1));
    } catch (...) {
        LOGF(Log::FLT, "STD::EXCEPTION in %s::onDataReceived - UNKNOWN", m_streamName);
        onIOError(OpRead, Error("UNKNOWN", -1));
    }
    // A spill the protocol named for a request it then did not make must not reach a later one.
    m_spill = nullptr;
    m_spillSize = 0;
}

void Connection::sendBuffer(Utils::IBuffer* buffer) {
    if (m_state == Idle || m_state == Connecting) {
        m_outputQueue.push(buffer);
        return;
    }
    if (m_state != Connected) {
        LOGF(Log::WRN, "%s[%p]::sendBuffer() ignore data for connection state %u", m_streamName,
             static_cast<void*>(this), m_state);
        buffer->destroyBuffer();
        return;
    }
    if (m_sendQueueLimit && m_outputQueue.bytesCount() >= m_sendQueueLimit) {
        LOGF(Log::FLT, "%s[%p] send queue overflow (have %u limit %u)", m_streamName, static_cast<void*>(this),
             m_outputQueue.bytesCount(), m_sendQueueLimit);
        buffer->destroyBuffer();
        postClose(true);
        return;
    }
    bool wasEmpty = m_outputQueue.empty();
    m_outputQueue.push(buffer);
    if (wasEmpty && m_writeHolds == 0) pumpQueue();
}

void Connection::releaseWrites() {
    if (m_writeHolds == 0 || --m_writeHolds > 0) return;
    // What was queued meanwhile goes now, unless a write is under way: its completion writes the rest.
    if (m_state == Connected && !m_outputQueue.sending()) pumpQueue();
}

bool Connection::pumpQueue() {
    if (m_outputQueue.empty()) return false;
    uint32_t flags = m_outputQueue.buildSendingBuffers();
    // A packet marked for prompt sending lifts the delay for its batch, unless the connection never delays.
    if ((flags & NoDelaySend) && !m_noDelay) applyNoDelay(true);
    if (flags & FileRangeSend)
        m_socket->setFileBatch(*static_cast<const Utils::FileRange*>(m_outputQueue.front()),
                               m_outputQueue.sendingBuffers());
    else
        m_socket->setBatch(m_outputQueue.sendingBuffers());
    // A buffer that gathers a burst ends where its writer wanted the write to end: its batch goes whole.
    m_socket->inTurns = (m_noDelay || (flags & NoDelaySend)) && !(flags & WholeSend);
    writeBatch(true);
    return true;
}

// Writes at once what the socket takes of the batch (of its first turn, when it goes in turns), and the rest in
// later turns or whenever the socket takes more. The completion of a batch written whole at once is posted, as a
// write's completion never runs inside the call that started it.
void Connection::writeBatch(bool starting) {
    auto self = boost::static_pointer_cast<Connection>(shared_from_this());
    boost::system::error_code error;
    const size_t before = m_socket->written;
    const Socket::Wrote wrote = m_socket->writeSome(error);
    // A batch of file ranges may be megabytes on a slow link: the bytes it moves count as progress before it ends.
    if (m_socket->sendingFile() && m_socket->written != before) m_writeIdleTicks = 0;
    switch (wrote) {
        case Socket::Wrote::Blocked:
            m_socket->socket.async_wait(tcp::socket::wait_write, [self](const boost::system::error_code& waited) {
                if (waited) return self->iosWriteComplete(waited, self->m_socket->written);
                self->writeBatch(false);
            });
            return;
        case Socket::Wrote::Turn:
            boost::asio::post(m_io, [self] {
                if (self->m_socket->socket.is_open()) self->writeBatch(false);
            });
            return;
        case Socket::Wrote::All:
            break;
    }
    const size_t bytes = m_socket->written;
    if (starting)
        boost::asio::post(m_io, [self, error, bytes] { self->iosWriteComplete(error, bytes); });
    else
        iosWriteComplete(error, bytes);
}

void Connection::iosWriteComplete(const boost::system::error_code& error, size_t bytes) {
    m_writeIdleTicks = 0;
    if (m_state != Connected && m_state != Flushing) return;
    if (error) {
        onIOError(OpWrite, Error(error));
        return;
    }
    try {
        uint32_t flags = m_outputQueue.commit(unsigned(bytes));
        if ((flags & NoDelaySend) && !m_noDelay) applyNoDelay(false);
        if (flags & CloseAfterSend) {
            close();
        } else if (!m_outputQueue.empty()) {
            if (m_writeHolds == 0) pumpQueue();  // else the last release writes the rest
        } else {
            iosOnAllBuffersWriten();
        }
    } catch (const Exception& e) {
        LOGF(Log::FLT, "%s in %s::iosWriteComplete - %s", e.name(), m_streamName, e.what());
        onIOError(OpWrite, Error(e.what(), -1));
    } catch (const boost::exception& e) {
        std::string text = boost::diagnostic_information(e);
        LOGF(Log::FLT, "BOOST::EXCEPTION in %s::iosWriteComplete - %s", m_streamName, text.c_str());
        onIOError(OpWrite, Error(text, -1));
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "STD::EXCEPTION in %s::iosWriteComplete - %s", m_streamName, e.what());
        onIOError(OpWrite, Error(e.what(), -1));
    } catch (...) {
        LOGF(Log::FLT, "STD::EXCEPTION in %s::iosWriteComplete - UNKNOWN", m_streamName);
        onIOError(OpWrite, Error("UNKNOWN", -1));
    }
}

void Connection::onSocketConnected() {
    m_tickBase = 0;
    m_readIdleTicks = m_writeIdleTicks = 0;
    cancelIOTick();
    initIOTimeOut(true);
    if (!m_outputQueue.empty()) {
        LOGF(Log::IO1, "%s[%p] connected start sending pending data now ...", m_streamName, static_cast<void*>(this));
        pumpQueue();
    }
    iosOnConnected();
}

void Connection::close() {
    if (m_socket->socket.is_open()) {
        boost::system::error_code error;
        m_socket->socket.close(error);
        if (error)
            LOGF(Log::PNC, "%s[%p]::close - %s", m_streamName, static_cast<void*>(this), error.message().c_str());
    }
    if (m_drainTimer) m_drainTimer->stop();
    BaseIOStream::close();
}

void Connection::closeAfterPeer(uint32_t waitMs) {
    boost::system::error_code error;
    if (m_state != Connected || !m_outputQueue.empty() || !m_socket->socket.is_open()) return close();
    m_socket->socket.shutdown(tcp::socket::shutdown_send, error);
    if (error) {
        LOGF(Log::DBG, "%s[%p]::closeAfterPeer - %s", m_streamName, static_cast<void*>(this), error.message().c_str());
        return close();
    }
    // From now on the protocol hears nothing but the close: a read it asked for completes unseen.
    m_state = Closing;
    cancelIOTick();
    if (!m_drainTimer) m_drainTimer = RefObj::Ptr<Timer>(new Timer(m_io));
    boost::weak_ptr<IOStream> weak = shared_from_this();
    m_drainTimer->oneShot(waitMs, [weak] {
        if (auto self = weak.lock()) self->close();
    });
    drainInput();
}

void Connection::drainInput() {
    if (!m_drainBuffer) m_drainBuffer = std::make_unique<std::array<char, 4096>>();
    auto self = boost::static_pointer_cast<Connection>(shared_from_this());
    m_socket->socket.async_read_some(boost::asio::buffer(*m_drainBuffer),
                                     [self](const boost::system::error_code& error, size_t) {
                                         if (self->m_state != Closing) return;
                                         // The peer's end, or a failure: either way nothing more comes.
                                         if (error) return self->close();
                                         self->drainInput();
                                     });
}

// ---- ClientConnection

ClientConnection::ClientConnection(boost::asio::io_context& io, Protocols::IProtocol* protocol, const char* name)
    : Connection(io, protocol, name), m_resolve(std::make_unique<Resolve>(io)), m_connectTimer(new Timer(io)) {}

ClientConnection::~ClientConnection() { m_connectTimer->stop(); }

const char* ClientConnection::op2name(unsigned op) {
    if (op == OpResolve) return "RESOLVE";
    if (op == OpConnect) return "CONNECT";
    return Connection::op2name(op);
}

void ClientConnection::setNoDelay(bool on) {
    if (on)
        m_connectFlags |= NoDelay;
    else
        m_connectFlags &= ~uint32_t(NoDelay);
    if (m_state == Connected || m_state == Flushing) Connection::setNoDelay(on);
}

void ClientConnection::close() {
    Connection::close();
    m_resolve->resolver.cancel();
    m_connectTimer->stop();
}

void ClientConnection::setResolvedAddressesForTesting(std::vector<std::string> addresses) {
    m_resolve->injected = std::move(addresses);
}

void ClientConnection::connect2all(const std::string& host, int port, unsigned timeoutSec) {
    m_connectFlags |= ConnectToAll;
    connect(host, port, timeoutSec);
}

void ClientConnection::connect(const std::string& host, int port, unsigned timeoutSec) {
    if (m_state != Idle)
        Exception::raisef("%s[%p]::connect() current state is %u", m_streamName, static_cast<void*>(this), m_state);
    m_state = Connecting;
    m_connectTimeoutSec = timeoutSec;
    initConnectTimeOut();
    LOGF(Log::DBG, "%s[%p] start resolve request for [%s]", m_streamName, static_cast<void*>(this), host.c_str());
    startResolve(host, port);
}

void ClientConnection::startResolve(const std::string& host, int port) {
    auto self = boost::static_pointer_cast<ClientConnection>(shared_from_this());
    if (m_resolve->injected) {
        m_resolve->candidates.clear();
        boost::system::error_code error;
        for (const auto& text : *m_resolve->injected) {
            auto address = boost::asio::ip::make_address(text, error);
            if (error) break;
            m_resolve->candidates.emplace_back(address, uint16_t(port));
        }
        boost::asio::post(m_io, [self, error] { self->iosResolved(error); });
        return;
    }
    m_resolve->resolver.async_resolve(
        host, std::to_string(port),
        [self](const boost::system::error_code& error, const tcp::resolver::results_type& results) {
            if (!error) {
                self->m_resolve->candidates.clear();
                for (const auto& entry : results) self->m_resolve->candidates.push_back(entry.endpoint());
            }
            self->iosResolved(error);
        });
}

void ClientConnection::iosResolved(const boost::system::error_code& error) {
    if (m_state != Connecting) {
        m_connectTimer->stop();
        LOGF(Log::DBG, "%s[%p]::onResolved() ignored for state %u", m_streamName, static_cast<void*>(this), m_state);
        return;
    }
    LOGF(Log::DBG, "%s[%p]::onResolved() ...", m_streamName, static_cast<void*>(this));
    if (error) {
        m_connectTimer->stop();
        onIOError(OpResolve, Error(error));
        return;
    }
    m_resolve->position = 0;
    if (skipEndpoints()) {
        tryConnect();
        return;
    }
    m_connectTimer->stop();
    onIOError(OpConnect, Error("No suitable endpoint found", -1));
}

bool ClientConnection::skipEndpoints() {
    auto& r = *m_resolve;
    for (; r.position < r.candidates.size(); ++r.position) {
        const auto& endpoint = r.candidates[r.position];
        bool v4 = endpoint.address().is_v4();
        if (v4 ? (m_connectFlags & UseIPv4) : (m_connectFlags & UseIPv6)) return true;
        if (Log::enabled(Log::DBG)) {
            std::string text = endpointText(endpoint);
            LOGF(Log::DBG, "%s[%p] skip %s endpoint %s", m_streamName, static_cast<void*>(this), v4 ? "IPv4" : "IPv6",
                 text.c_str());
        }
    }
    return false;
}

void ClientConnection::tryConnect() {
    auto& r = *m_resolve;
    const tcp::endpoint endpoint = r.candidates[r.position];
    if (Log::enabled(Log::DBG)) {
        std::string text = endpointText(endpoint);
        LOGF(Log::DBG, "%s[%p]::tryConnect() to %s", m_streamName, static_cast<void*>(this), text.c_str());
    }
    if (!(m_connectFlags & ConnectToAll)) m_connectFlags &= ~uint32_t(endpoint.address().is_v4() ? UseIPv4 : UseIPv6);
    uint64_t attempt = ++m_attempt;
    initConnectTimeOut();
    auto& socket = m_socket->socket;
    boost::system::error_code ignored;
    if (socket.is_open()) socket.close(ignored);
    // Opened here for the candidate's family, so that it is close-on-exec before anything can start a child; a
    // failed open is async_connect's to report.
    socket.open(endpoint.protocol(), ignored);
    if (!ignored) Utils::markCloseOnExec(socket.native_handle());
    ++r.position;
    auto self = boost::static_pointer_cast<ClientConnection>(shared_from_this());
    socket.async_connect(
        endpoint, [self, attempt](const boost::system::error_code& error) { self->iosConnected(error, attempt); });
}

void ClientConnection::initConnectTimeOut() {
    m_connectTimer->stop();
    uint32_t seconds = m_connectTimeoutSec ? m_connectTimeoutSec : m_ioTimeoutSec;
    if (!seconds) return;
    LOGF(Log::IO1, "%s[%p] setup connection timeout to %u", m_streamName, static_cast<void*>(this), seconds);
    boost::weak_ptr<IOStream> weak = shared_from_this();
    uint64_t attempt = m_attempt;
    m_connectTimer->oneShot(seconds * 1000, [weak, attempt] {
        if (auto self = weak.lock()) static_cast<ClientConnection*>(self.get())->iosConnectTimeOut(attempt);
    });
}

void ClientConnection::iosConnected(const boost::system::error_code& error, uint64_t attempt) {
    // A completion of an abandoned attempt, or one after the failure was reported or the stream closed.
    if (m_state != Connecting || attempt != m_attempt) return;
    if (error) {
        LOGF(Log::WRN, "%s[%p] - connection failed width error %i: %s. Try connect to next address ...", m_streamName,
             static_cast<void*>(this), error.value(), error.message().c_str());
        if (skipEndpoints()) {
            boost::system::error_code ignored;
            m_socket->socket.close(ignored);
            tryConnect();
            return;
        }
        m_connectTimer->stop();
        onIOError(OpConnect, Error(error));
        return;
    }
    try {
        boost::system::error_code ignored;
        LOGF(Log::DBG, "%s[%p] connected from local port %u", m_streamName, static_cast<void*>(this),
             unsigned(m_socket->socket.local_endpoint(ignored).port()));
        m_connectTimer->stop();
        if (m_connectFlags & NoDelay) Connection::setNoDelay(true);
        onSocketConnected();
    } catch (const Exception& e) {
        onIOError(OpConnect, Error(e.what(), -1));
    } catch (...) {
        onIOError(OpConnect, Error("UNKNOWN", -1));
    }
}

void ClientConnection::iosConnectTimeOut(uint64_t attempt) {
    if (m_state != Connecting || attempt != m_attempt) return;
    LOGF(Log::WRN, "%s[%p] - connection timed out. Cancel connection request and look for next endpoint", m_streamName,
         static_cast<void*>(this));
    m_resolve->resolver.cancel();
    boost::system::error_code ignored;
    m_socket->socket.close(ignored);
    // The aborted attempt completes through iosConnected and moves on to the next address, if there is one.
    if (!skipEndpoints()) onIOError(OpConnect, Error("Connection timed out", -1));
}

// ---- IConnectionFactory

IConnectionFactory::~IConnectionFactory() = default;

void IConnectionFactory::onConnected(Connection* connection, unsigned) { connection->onSocketConnected(); }

}  // namespace ASIO
