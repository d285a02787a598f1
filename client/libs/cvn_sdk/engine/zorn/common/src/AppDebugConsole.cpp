#include "cvn_common/Protocols/AppDebugConsole.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/AppDebug.h"

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace Protocols {
namespace {

// The acceptor is its own connection factory, so the factory lives exactly as long as the pending accept that
// uses it, even after the console is released.
class ConsoleAcceptor final : public ASIO::IConnectionFactory, public ASIO::TCPAcceptor {
public:
    explicit ConsoleAcceptor(boost::asio::io_context& io) : TCPAcceptor(this, io), m_io(io) {}

    ASIO::Connection* newConnection(unsigned) override {
        return new ASIO::Connection(m_io, new AppDebug(AppDebugConsole::kLineBufferSize), "Connection");
    }

private:
    boost::asio::io_context& m_io;  // Runs the acceptor; outlives it.
};

bool isDevelop() {
    const char* value = std::getenv("QX_IS_DEVELOP");
    return value && std::strcmp(value, "YES") == 0;
}

}  // namespace

std::unique_ptr<AppDebugConsole> AppDebugConsole::openIfDevelop(boost::asio::io_context& io, unsigned firstPort,
                                                                unsigned portCount) {
    if (!isDevelop()) return nullptr;
    return open(io, firstPort, portCount);
}

std::unique_ptr<AppDebugConsole> AppDebugConsole::open(boost::asio::io_context& io, unsigned firstPort,
                                                       unsigned portCount) {
    AppDebug::installTransport();
    for (unsigned i = 0; i < portCount; ++i) {
        unsigned port = firstPort + i;
        if (port > 65535) break;
        try {
            auto acceptor = boost::shared_ptr<ConsoleAcceptor>(new ConsoleAcceptor(io));
            acceptor->setAddr("127.0.0.1", int(port));
            acceptor->prepare(false);
            acceptor->start();
            LOGF(Log::INF, "App debug connection accepted on port %u", acceptor->localPort());
            return std::make_unique<AppDebugConsole>(acceptor);
        } catch (const std::exception&) {
            LOGF(Log::FLT, "Can't open APP Debug port on %u", port);
        }
    }
    return nullptr;
}

AppDebugConsole::AppDebugConsole(boost::shared_ptr<ASIO::TCPAcceptor> acceptor) : m_acceptor(std::move(acceptor)) {}

AppDebugConsole::~AppDebugConsole() = default;

unsigned AppDebugConsole::port() const { return m_acceptor->localPort(); }

}  // namespace Protocols
