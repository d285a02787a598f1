#include "AppleSSLTransport.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/SHA1Hash.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_platform_tls/TlsSession.h"

#include <boost/asio/io_context.hpp>

namespace tls = cvn::tls;

namespace {

constexpr unsigned kPlatformRawBufferSize = 8192;
constexpr size_t kMaxCommonNameBytes = 255;

const char* trustResultName(int result) {
    static const char* const kNames[] = {
        "INVALID",    "PROCEED", "CONFIRM", "DENY", "UNSPECIFIED", "Recoverable Trust Failure", "Fatal Trust Failure",
        "Other Error"};
    return result >= 0 && result <= 7 ? kNames[result] : "UNKNOWN";
}

std::string upperHex(const uint8_t* bytes, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

}  // namespace

AppleSSLTransport::AppleSSLTransport(boost::asio::io_context& io, Protocols::IProtocol* above,
                                     const char* expectedPeerName)
    : SSLBIOTransport(io, "SSLTransport", above, expectedPeerName) {
    if (m_streamBuffer.capacity() < kPlatformRawBufferSize) m_streamBuffer.doPreAlloc(kPlatformRawBufferSize);
}

AppleSSLTransport::~AppleSSLTransport() = default;

void AppleSSLTransport::onConnected(ASIO::IOStream* lower) {
    void* self = static_cast<void*>(this);
    if (m_state == Closed) {
        // Closed while the connection was still being made: the protocol above has already heard of it.
        LOGF(Log::DBG, "AppleSSLTransport[%p]::onConnected(%p) - transport was closed", self,
             static_cast<void*>(lower));
        lower->postClose(true);
        return;
    }
    if (m_context)
        Exception::raisef("AppleSSLTransport[%p]::onConnected(%p) - context already created", self,
                          static_cast<void*>(lower));
    m_context = tls::Session::newClient();
    if (!m_context) Exception::raisef("AppleSSLTransport[%p] can't create SSL context", self);
    if (m_context->setConnection(this) != tls::Success)
        Exception::raisef("AppleSSLTransport[%p] can't set connection for SSL context", self);
    if (m_context->setIOFuncs(&AppleSSLTransport::readFunc, &AppleSSLTransport::writeFunc) != tls::Success)
        Exception::raisef("AppleSSLTransport[%p] can't set IO functions for SSL context", self);
    // A name the engine can't check must not silently turn the name check off.
    if (!m_expectedPeerName.empty() &&
        m_context->setPeerDomainName(m_expectedPeerName.data(), m_expectedPeerName.size()) != tls::Success)
        Exception::raisef("AppleSSLTransport[%p] can't set peer domain name [%s] for SSL context", self,
                          m_expectedPeerName.c_str());
    m_context->setEnableCertVerify(false);
    SSLBIOTransport::onConnected(lower);
}

void AppleSSLTransport::doHandshake() {
    for (int guard = 0; guard < 100; ++guard) {
        int status = m_context->handshake();
        if (status == tls::ServerAuthCompleted) continue;
        if (status == tls::WouldBlock) return;
        if (status != tls::Success)
            Exception::raisef("AppleSSLTransport[%p]::doHandshake - handshake error: %i", static_cast<void*>(this),
                              status);
        onHandShakeCompleted("AppleSSL");
        return;
    }
}

bool AppleSSLTransport::isHavePendingData() {
    size_t buffered = 0;
    return m_context && m_context->getBufferedReadSize(&buffered) == tls::Success && buffered > 0;
}

unsigned AppleSSLTransport::decryptAndRead(void* dst, unsigned size) {
    size_t processed = 0;
    int status = m_context->read(dst, size, &processed);
    if (status == tls::Success || status == tls::WouldBlock) return unsigned(processed);
    if (status == tls::ClosedGraceful) {
        if (!m_peerCloseNotify)
            LOGF(Log::DBG, "AppleSSLTransport[%p] - SSL session shutdown by peer", static_cast<void*>(this));
        onPeerCloseNotify();
        return 0;
    }
    Exception::raisef("AppleSSLTransport[%p] SSLRead error: %i", static_cast<void*>(this), status);
}

void AppleSSLTransport::encryptAndSend(const char* data, unsigned size) {
    unsigned sent = 0;
    while (sent < size) {
        size_t processed = 0;
        int status = m_context->write(data + sent, size - sent, &processed);
        if (status != tls::Success && status != tls::WouldBlock) {
            LOGF(Log::PNC, "AppleSSLTransport[%p] SSLWrite error: %i", static_cast<void*>(this), status);
        } else if (processed == 0) {
            LOGF(Log::PNC, "AppleSSLTransport[%p] SSLWrite process zero bytes", static_cast<void*>(this));
        } else {
            sent += unsigned(processed);
            continue;
        }
        if (m_lowerStream) m_lowerStream->postClose(true);
        return;
    }
}

bool AppleSSLTransport::verifyCerificate() {
    void* self = static_cast<void*>(this);
    std::unique_ptr<tls::Trust> trust;
    int status = m_context->copyPeerTrust(&trust);
    if (status != tls::Success || !trust)
        Exception::raisef("AppleSSLTransport[%p]::checkCert - can't get peer trust object, error: %i", self, status);
    tls::TrustResult result = tls::Invalid;
    status = trust->evaluate(&result);
    if (status != tls::Success)
        Exception::raisef("AppleSSLTransport[%p]::checkCert - can't evaluate trust object, error: %i", self, status);
    LOGF(Log::DBG, "AppleSSLTransport[%p]::checkCert - trust evaluation result: %i [%s]", self, int(result),
         trustResultName(result));
    if (result == tls::Proceed || result == tls::Unspecified) return true;
    m_verificationFailure = trust->lastEvaluationText();
    if (m_verificationFailure.empty()) m_verificationFailure = trustResultName(result);
    if (trust->certificateCount() == 0) {
        LOGF(Log::FLT, "AppleSSLTransport[%p] - can't get peer certificates, trust not have certificates", self);
        return false;
    }
    const tls::Certificate* leaf = trust->certificateAtIndex(0);
    if (!leaf) {
        LOGF(Log::FLT, "AppleSSLTransport[%p] - can't get peer certificates, fail to get leaf certificate", self);
        return false;
    }
    std::vector<uint8_t> der = leaf->copyData();
    LOGF(Log::DBG, "AppleSSLTransport[%p]::verifyCerificate - copy %u bytes as certificate data ...", self,
         unsigned(der.size()));
    std::string commonName;
    if (!leaf->copyCommonName(&commonName) || commonName.size() > kMaxCommonNameBytes) commonName.clear();
    SSLCertificate certificate(der.data(), der.size(), commonName);
    SSLCertificateStatus why(SSLCertificateStatus::TrustEvaluationFailed, m_expectedPeerName);
    return SSLEngine::instance()->getCertificateManager().onBadCerificateFound(certificate, why);
}

void AppleSSLTransport::shutDownSSL() {
    if (m_context) m_context->close();
}

std::string AppleSSLTransport::myCerificateFingerprint() { return ""; }

std::string AppleSSLTransport::peerCerificateFingerprint() {
    void* self = static_cast<void*>(this);
    std::unique_ptr<tls::Trust> trust;
    int status = m_context ? m_context->copyPeerTrust(&trust) : tls::BadParameter;
    if (status != tls::Success || !trust) {
        LOGF(Log::FLT, "AppleSSLTransport[%p]::peerCerificateFingerprint() - can't get peer trust object, error: %i",
             self, status);
        return "";
    }
    if (trust->certificateCount() == 0) {
        LOGF(Log::FLT, "AppleSSLTransport[%p] - can't generate certificate fingerprint, trust not have certificates",
             self);
        return "";
    }
    const tls::Certificate* leaf = trust->certificateAtIndex(0);
    if (!leaf) {
        LOGF(Log::FLT, "AppleSSLTransport[%p] - can't generate certificate fingerprint, fail to get leaf certificate",
             self);
        return "";
    }
    std::vector<uint8_t> der = leaf->copyData();
    uint8_t digest[NCrypt::SHA1Hash::digestLength];
    NCrypt::SHA1Hash sha1;
    sha1.update(der.data(), int32_t(der.size()));
    sha1.final(digest);
    return upperHex(digest, sizeof(digest));
}

int AppleSSLTransport::readFunc(void* connection, void* data, size_t* length) {
    auto* self = static_cast<AppleSSLTransport*>(connection);
    unsigned asked = unsigned(std::min<size_t>(*length, 0xFFFFFFFFu));
    unsigned copied = self->takeInput(data, asked);
    *length = copied;
    return copied < asked ? tls::WouldBlock : tls::Success;
}

int AppleSSLTransport::writeFunc(void* connection, const void* data, size_t* length) {
    auto* self = static_cast<AppleSSLTransport*>(connection);
    try {
        self->writeToLowerStream(data, unsigned(*length));
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "AppleSSLTransport[%p]::writeFunc - %s", connection, e.what());
    } catch (...) {
        LOGF(Log::FLT, "AppleSSLTransport[%p]::writeFunc - UNKNOWN", connection);
    }
    return tls::Success;
}
