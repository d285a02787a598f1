/*
 * Declares a TLS layer that sits between a lower I/O stream and the protocol above it. The session
 * is held through a forward-declared type, so the destructor has to be defined where
 * cvn::tls::Session is complete.
 */
#pragma once

#include "cvn_common/SSLTransport.h"

#include <cstddef>
#include <memory>

namespace cvn::tls {
class Session;
}

// The TLS transport over the platform's client TLS engine.
class AppleSSLTransport final : public SSLBIOTransport {
public:
    AppleSSLTransport(boost::asio::io_context& io, Protocols::IProtocol* above, const char* expectedPeerName);
    ~AppleSSLTransport() override;

    void doHandshake() override;
    bool isHavePendingData() override;
    unsigned decryptAndRead(void* dst, unsigned size) override;
    void encryptAndSend(const char* data, unsigned size) override;
    bool verifyCerificate() override;
    void shutDownSSL() override;
    std::string myCerificateFingerprint() override;
    std::string peerCerificateFingerprint() override;
    void onConnected(ASIO::IOStream* lower) override;

    // Static, so both fit a plain function pointer; the object has to be reached through the
    // opaque connection argument.
    static int readFunc(void* connection, void* data, size_t* length);
    static int writeFunc(void* connection, const void* data, size_t* length);

private:
    std::unique_ptr<cvn::tls::Session> m_context;  // Null until the lower stream connects.
};
