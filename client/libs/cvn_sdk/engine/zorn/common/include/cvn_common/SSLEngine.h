#pragma once

#include "cvn_common/SSLCertificateManager.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Protocols {
class IProtocol;
}
class SSLTransport;

// The process-wide TLS engine: creates client TLS transports and holds the certificate manager. Created on
// first use and kept until the process ends.
class SSLEngine {
public:
    // Any thread.
    static SSLEngine* instance();

    virtual ~SSLEngine();
    SSLEngine(const SSLEngine&) = delete;
    SSLEngine& operator=(const SSLEngine&) = delete;

    // One of "SSLv2", "SSLv3", "TLSv1.0", "TLSv1.1", "TLSv1.2"; anything else raises. Kept only: the platform's
    // defaults govern versions and cipher suites.
    virtual void setProtocol(const char* name);
    virtual void setCipher(const char* cipher);

    // A new client transport on io carrying `above` (owned by the transport from now on). With a peer name the
    // server must prove that name; null or empty checks the chain only. The caller makes it the protocol of a
    // lower stream (or calls startSSLOn); that stream then owns it.
    SSLTransport* createClientTransport(boost::asio::io_context& io, Protocols::IProtocol* above,
                                        const char* expectedPeerName);

    int protocolLevel() const { return m_protocolLevel; }
    const std::string& cipher() const { return m_cipher; }
    SSLCertificateManager& getCertificateManager() { return m_certificateManager; }

    // Made once under s_instanceMutex; read without it once s_isInstanceReady is set.
    static std::shared_ptr<SSLEngine> s_instance;
    static Utils::Mutex s_instanceMutex;
    static std::atomic<bool> s_isInstanceReady;

private:
    SSLEngine();
    void init();
    void release();

    int m_protocolLevel = 4;
    std::string m_cipher;
    SSLCertificateManager m_certificateManager;
};
