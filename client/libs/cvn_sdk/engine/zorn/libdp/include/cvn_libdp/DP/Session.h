#pragma once

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

namespace ASIO {
class IOStream;
}

namespace DP {

// A node's session with the data-distribution servers: it holds its client's connection to its server.
class Session {
public:
    explicit Session(boost::asio::io_context& io);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    virtual ~Session();

    // Any thread. Forgets the cached sessions; there are none to forget until the data-distribution connector
    // keeps any.
    static void flushSessionsCache();

    // Io thread. The connection the session's client talks to its server through (a connector until it hands
    // over).
    void setServerConnection(boost::shared_ptr<ASIO::IOStream> connection);
    const boost::shared_ptr<ASIO::IOStream>& serverConnection() const { return m_serverConnection; }

    // Io thread. Later on the io context: the client's server connection becomes the new stream, when it is
    // still the old one.
    virtual void replaceServerConnection(ASIO::IOStream* oldStream, ASIO::IOStream* newStream);

    boost::asio::io_context& ioService() { return m_io; }

private:
    boost::asio::io_context& m_io;
    boost::shared_ptr<ASIO::IOStream> m_serverConnection;
};

}  // namespace DP
