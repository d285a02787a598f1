#pragma once

#include "cvn_common/RefObj.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <memory>

namespace ASIO {

class Connection;
class IConnectionFactory;
class Timer;

// Listens on one address and port and hands every accepted socket to a connection from the factory. Owned
// through boost::shared_ptr; a pending accept holds one, so a started acceptor runs until its io context stops.
class TCPAcceptor : public boost::enable_shared_from_this<TCPAcceptor> {
public:
    TCPAcceptor(IConnectionFactory* factory, boost::asio::io_context& io);
    TCPAcceptor(const TCPAcceptor&) = delete;
    TCPAcceptor& operator=(const TCPAcceptor&) = delete;
    virtual ~TCPAcceptor();

    // Raises boost::system::system_error for text that is not an address.
    void setAddr(const char* address, int port);
    // Raises Exception "Can't open TCP socket on %s:%i. %s" when it cannot listen.
    void prepare(bool reuseAddress);
    void start();
    // Stops listening: a pending accept ends aborted and nothing asks the factory again. For owners whose factory
    // goes before the io context does.
    void close();
    void onAccept(boost::shared_ptr<Connection> connection, const boost::system::error_code& error);

    // The port actually bound (the one asked for, or the one the system chose for 0).
    unsigned localPort() const;

    static std::atomic<int32_t> s_objectsCount;

private:
    struct Impl;
    IConnectionFactory* m_factory;  // The factory outlives the acceptor.
    std::unique_ptr<Impl> m_impl;
    RefObj::Ptr<Timer> m_retryTimer;
};

}  // namespace ASIO
