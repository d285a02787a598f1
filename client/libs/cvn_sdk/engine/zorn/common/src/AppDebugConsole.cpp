#include "cvn_common/Protocols/AppDebugConsole.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/AppDebug.h"
#include "cvn_common/Utils/RuntimeFolder.h"

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

namespace Protocols {
namespace {

// The acceptor is its own connection factory, so the factory lives exactly as long as the pending accept that
// uses it, even after the console is released.
class ConsoleAcceptor final : public ASIO::IConnectionFactory, public ASIO::TCPAcceptor {
public:
    ConsoleAcceptor(boost::asio::io_context& io, std::string token)
        : TCPAcceptor(this, io), m_io(io), m_token(std::move(token)) {}

    ASIO::Connection* newConnection(unsigned) override {
        auto* session = new AppDebug(AppDebugConsole::kLineBufferSize);
        session->requireToken(m_token);
        return new ASIO::Connection(m_io, session, "Connection");
    }

private:
    boost::asio::io_context& m_io;  // Runs the acceptor; outlives it.
    const std::string m_token;
};

bool isDevelop() {
    const char* value = std::getenv("QX_IS_DEVELOP");
    return value && std::strcmp(value, "YES") == 0;
}

}  // namespace

std::unique_ptr<AppDebugConsole> AppDebugConsole::openIfDevelop(boost::asio::io_context& io, unsigned firstPort,
                                                                unsigned portCount) {
    if (!isDevelop()) return nullptr;
    const std::string token = Utils::randomHex(16);
    if (Utils::privateRuntimeFolder().empty() || token.empty()) {
        LOGS(Log::FLT, "App debug console not opened: no private runtime folder for its token");
        return nullptr;
    }
    auto console = open(io, firstPort, portCount, token);
    if (!console) return nullptr;
    const std::string path = tokenPath(console->port());
    if (path.empty() || !Utils::writePrivateFile(path, token + "\n", true)) {
        LOGS(Log::FLT, "App debug console closed: its token could not be written");
        return nullptr;
    }
    console->m_tokenPath = path;
    LOGF(Log::INF, "App debug console token in %s", path.c_str());
    return console;
}

std::string AppDebugConsole::tokenPath(unsigned port) {
    const std::filesystem::path folder = Utils::privateRuntimeFolder();
    if (folder.empty()) return {};
    return (folder / ("app-debug-console." + std::to_string(port) + ".token")).string();
}

std::unique_ptr<AppDebugConsole> AppDebugConsole::open(boost::asio::io_context& io, unsigned firstPort,
                                                       unsigned portCount, const std::string& token) {
    AppDebug::installTransport();
    for (unsigned i = 0; i < portCount; ++i) {
        unsigned port = firstPort + i;
        if (port > 65535) break;
        try {
            auto acceptor = boost::shared_ptr<ConsoleAcceptor>(new ConsoleAcceptor(io, token));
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

AppDebugConsole::~AppDebugConsole() {
    if (!m_tokenPath.empty()) ::unlink(m_tokenPath.c_str());
}

unsigned AppDebugConsole::port() const { return m_acceptor->localPort(); }

}  // namespace Protocols
