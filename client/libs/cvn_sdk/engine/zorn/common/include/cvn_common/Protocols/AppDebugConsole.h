#pragma once

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace ASIO {
class TCPAcceptor;
}

namespace Protocols {

// The developers' console listener on 127.0.0.1. Every accepted connection is a "Connection" stream carrying a
// new AppDebug session. The listener accepts until its io context stops; sessions run on that io context.
class AppDebugConsole {
public:
    static constexpr unsigned kFirstPort = 3912;
    static constexpr unsigned kPortCount = 10;
    static constexpr unsigned kLineBufferSize = 4096;

    // Opens the console only when the environment variable QX_IS_DEVELOP is exactly "YES"; null otherwise or
    // when no port of the range opens. The engine calls it once at its start and keeps the result until it stops.
    // Any local user can reach the port, so every session must first send a random token, which only this user
    // can read: tokenPath(port) in the private runtime folder ($XDG_RUNTIME_DIR), mode 0600. Without that folder
    // the console stays closed.
    static std::unique_ptr<AppDebugConsole> openIfDevelop(boost::asio::io_context& io, unsigned firstPort = kFirstPort,
                                                          unsigned portCount = kPortCount);
    // Tries the ports firstPort, firstPort + 1, ... in turn and keeps the first that opens (0 lets the system
    // choose); null when none opens. With a token, a session runs commands only once its first line was the
    // token; a wrong first line closes it. Without one (tests) every session is open at once.
    static std::unique_ptr<AppDebugConsole> open(boost::asio::io_context& io, unsigned firstPort = kFirstPort,
                                                 unsigned portCount = kPortCount, const std::string& token = {});
    // "app-debug-console.<port>.token" in the private runtime folder; empty without that folder.
    static std::string tokenPath(unsigned port);

    explicit AppDebugConsole(boost::shared_ptr<ASIO::TCPAcceptor> acceptor);
    AppDebugConsole(const AppDebugConsole&) = delete;
    AppDebugConsole& operator=(const AppDebugConsole&) = delete;
    ~AppDebugConsole();

    unsigned port() const;

private:
    boost::shared_ptr<ASIO::TCPAcceptor> m_acceptor;
    std::string m_tokenPath;  // Removed with the console.
};

}  // namespace Protocols
