#include "cvn_common/SSLEngine.h"

#include "AppleSSLTransport.h"
#include "cvn_common/Exception.h"

#include <cstring>
#include <memory>

SSLEngine* SSLEngine::instance() {
    // Made once, by the first caller; the others wait for it (a function's static is made under the runtime's lock).
    static const std::unique_ptr<SSLEngine> engine = [] {
        std::unique_ptr<SSLEngine> made(new SSLEngine());
        made->init();
        return made;
    }();
    return engine.get();
}

SSLEngine::SSLEngine() = default;

SSLEngine::~SSLEngine() { release(); }

void SSLEngine::init() {}

void SSLEngine::release() {}

void SSLEngine::setProtocol(const char* name) {
    static const char* const kNames[] = {"SSLv2", "SSLv3", "TLSv1.0", "TLSv1.1", "TLSv1.2"};
    for (int level = 1; level <= 5; ++level) {
        if (name && std::strcmp(name, kNames[level - 1]) == 0) {
            m_protocolLevel = level;
            return;
        }
    }
    Exception::raisef("Unsuported SSL protocol '%s'. Use one of SSLv2, SSLv3, TLSv1.0, TLSv1.1 or TLSv1.2",
                      name ? name : "(null)");
}

void SSLEngine::setCipher(const char* cipher) { m_cipher = cipher ? cipher : ""; }

SSLTransport* SSLEngine::createClientTransport(boost::asio::io_context& io, Protocols::IProtocol* above,
                                               const char* expectedPeerName) {
    return new AppleSSLTransport(io, above, expectedPeerName);
}
