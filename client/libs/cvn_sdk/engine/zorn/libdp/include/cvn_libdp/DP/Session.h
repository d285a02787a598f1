#pragma once

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>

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

    // Any thread. Lets go of the stopped sessions kept for reuse by name, through the flusher the node library
    // installs; nothing without one.
    static void flushSessionsCache();
    using CacheFlusher = void (*)();
    static void setCacheFlusher(CacheFlusher flusher);

    // Io thread. The connection the session's client talks to its server through (a connector until it hands
    // over).
    void setServerConnection(boost::shared_ptr<ASIO::IOStream> connection);
    const boost::shared_ptr<ASIO::IOStream>& serverConnection() const { return m_serverConnection; }

    // Io thread. Later on the io context: the client's server connection becomes the new stream, when it is
    // still the old one.
    virtual void replaceServerConnection(ASIO::IOStream* oldStream, ASIO::IOStream* newStream);

    boost::asio::io_context& ioService() { return m_io; }

    // Any thread. What still works for the session counts here, 1 for its user from creation; whoever takes the
    // count to 0 posts onLastRefReleased to the io context.
    void addInternalRef() { m_internalRefs.fetch_add(1); }
    void releaseInternalRef();
    int internalRefs() const { return m_internalRefs.load(); }

protected:
    // Io thread, once the internal count reached 0; the session that owns itself deletes itself here.
    virtual void onLastRefReleased() {}

private:
    boost::asio::io_context& m_io;
    boost::shared_ptr<ASIO::IOStream> m_serverConnection;
    std::atomic<int> m_internalRefs{1};
};

}  // namespace DP
