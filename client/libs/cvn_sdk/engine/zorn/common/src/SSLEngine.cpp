/*
 * Creates the process-wide engine on first use, stores the chosen protocol level and cipher, and
 * builds client transports.
 */
#include "cvn_common/SSLEngine.h"

#include "AppleSSLTransport.h"
#include "cvn_common/Exception.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstring>

std::shared_ptr<SSLEngine> SSLEngine::s_instance;
Utils::Mutex SSLEngine::s_instanceMutex;
std::atomic<bool> SSLEngine::s_isInstanceReady{false};

SSLEngine* SSLEngine::instance() {
    // The acquire load pairs with the release store below, so a thread that reads true also sees
    // the finished s_instance. Threads that read false are serialised by the mutex, and the inner
    // test lets one of them create the object.
    if (!s_isInstanceReady.load(std::memory_order_acquire)) {
        Utils::LockGuard guard(s_instanceMutex);
        if (!s_instance) {
            s_instance.reset(new SSLEngine());
            s_instance->init();
            s_isInstanceReady.store(true, std::memory_order_release);
        }
    }
    return s_instance.get();
}

SSLEngine::SSLEngine() = default;

SSLEngine::~SSLEngine() { release(); }

void SSLEngine::init() {}

void SSLEngine::release() {}

// Levels count from 1 in the order of kNames, so "TLSv1.2" gives 5. The match is case-sensitive,
// and a null or unknown name raises and leaves the level unchanged.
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
