/*
 * Runs a TLS client on OpenSSL entirely in memory and judges the server's certificate chain
 * against the system trust store. After the caller has set the callbacks, connection and peer
 * name, handshake, read and write go through run, which repeats one OpenSSL step, passes its
 * output on with flush and fetches input with pull until the step ends or input is lacking.
 * copyPeerTrust hands the peer's chain and name to a trust object, whose evaluate checks them
 * apart from the handshake. Sessions and trust objects share one process-wide context and its
 * certificate store.
 */
#include "cvn_platform_tls/TlsSession.h"

#include "cvn_platform_cholders/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <mutex>

namespace cvn::tls {
namespace {

using cholders::BioPtr;
using cholders::SslPtr;
using cholders::X509Ptr;
using cholders::X509StackPtr;
using cholders::X509StoreCtxPtr;

// Four records of the largest size with their framing and tag.
constexpr size_t kPairBuffer = 4 * (16384 + 512);

// The one client context of the process: the system trust store plus the anchors tests add. Never freed: sessions
// and trust objects of any thread may use it until the process ends.
SSL_CTX* clientContext() {
    // Initialised once, even when several threads arrive together. A failed creation is kept as
    // null and not tried again, so callers check for it.
    static SSL_CTX* s_context = [] {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        if (!context) return context;
        SSL_CTX_set_default_verify_paths(context);
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        // Partial writes let SSL_write_ex succeed after a single record, and write loops over the
        // rest. The moving buffer mode lets a caller repeat a blocked write from another address,
        // which OpenSSL would otherwise reject.
        SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        return context;
    }();
    return s_context;
}

bool isIpAddress(const std::string& name) {
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// Verdicts a user must never override.
bool isFatal(int verifyError) {
    switch (verifyError) {
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
        case X509_V_ERR_CERT_REVOKED:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_CERT_REJECTED:
            return true;
        default:
            return false;
    }
}

class OpenSslCertificate final : public Certificate {
public:
    // Takes its own reference, because the chain the certificate comes from is only borrowed from
    // the SSL object.
    explicit OpenSslCertificate(X509* certificate) : m_certificate(certificate) { X509_up_ref(certificate); }

    std::vector<uint8_t> copyData() const override {
        // Given a null pointer, i2d_X509 allocates the buffer itself, so it has to be freed here.
        unsigned char* bytes = nullptr;
        int size = i2d_X509(m_certificate.get(), &bytes);
        if (size <= 0) return {};
        cholders::OpenSslMemPtr<unsigned char> owned(bytes);
        return std::vector<uint8_t>(bytes, bytes + size);
    }

    bool copyCommonName(std::string* name) const override {
        X509_NAME* subject = X509_get_subject_name(m_certificate.get());
        int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
        if (index < 0) return false;
        unsigned char* utf8 = nullptr;
        int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
        if (size < 0) return false;
        cholders::OpenSslMemPtr<unsigned char> owned(utf8);
        name->assign(reinterpret_cast<const char*>(utf8), size_t(size));
        return true;
    }

    X509* get() const { return m_certificate.get(); }

private:
    X509Ptr m_certificate;
};

class OpenSslTrust final : public Trust {
public:
    OpenSslTrust(STACK_OF(X509) * chain, std::string peerName) : m_peerName(std::move(peerName)) {
        for (int i = 0; i < sk_X509_num(chain); ++i)
            m_certificates.push_back(std::make_unique<OpenSslCertificate>(sk_X509_value(chain, i)));
    }

    // Sets up a new verification on each call: the certificate at index 0 is the one judged, the
    // others only help to build a path to the shared store. *result stays Invalid whenever the
    // status is not Success; a rejected chain still returns Success, with the verdict in *result
    // and the reason in m_lastText.
    int evaluate(TrustResult* result) override {
        *result = Invalid;
        SSL_CTX* context = clientContext();
        if (!context || m_certificates.empty()) return BadParameter;
        // Declared before the context that borrows it, so that it is destroyed after that context.
        X509StackPtr untrusted(sk_X509_new_null());
        X509StoreCtxPtr verify(X509_STORE_CTX_new());
        if (!untrusted || !verify) return InternalError;
        for (size_t i = 1; i < m_certificates.size(); ++i) {
            // sk_X509_push stores the bare pointer without taking a reference, so the stack is
            // given one for each certificate.
            X509_up_ref(m_certificates[i]->get());
            sk_X509_push(untrusted.get(), m_certificates[i]->get());
        }
        if (X509_STORE_CTX_init(verify.get(), SSL_CTX_get_cert_store(context), m_certificates[0]->get(),
                                untrusted.get()) != 1)
            return InternalError;
        // Selects the checks for a TLS server certificate. The peer name is added below; when it
        // is empty, no name is compared.
        X509_STORE_CTX_set_default(verify.get(), "ssl_server");
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(verify.get());
        if (!m_peerName.empty()) {
            int set = isIpAddress(m_peerName) ? X509_VERIFY_PARAM_set1_ip_asc(param, m_peerName.c_str())
                                              : X509_VERIFY_PARAM_set1_host(param, m_peerName.c_str(), 0);
            if (set != 1) return BadParameter;
        }
        int verified = X509_verify_cert(verify.get());
        if (verified < 0) return InternalError;
        int error = X509_STORE_CTX_get_error(verify.get());
        m_lastText = X509_verify_cert_error_string(error);
        if (verified == 1)
            *result = Unspecified;
        else
            *result = isFatal(error) ? FatalTrustFailure : RecoverableTrustFailure;
        return Success;
    }

    std::string lastEvaluationText() const override { return m_lastText; }
    size_t certificateCount() const override { return m_certificates.size(); }
    const Certificate* certificateAtIndex(size_t index) const override {
        return index < m_certificates.size() ? m_certificates[index].get() : nullptr;
    }

private:
    std::string m_peerName;
    std::vector<std::unique_ptr<OpenSslCertificate>> m_certificates;
    std::string m_lastText;
};

// The engine reads and writes a BIO pair; this side moves ciphertext between the pair's network end and the
// caller's callbacks, asking the caller for exactly the bytes the engine waits for, so that what the engine
// has not taken stays with the caller.
class OpenSslSession final : public Session {
public:
    bool init() {
        SSL_CTX* context = clientContext();
        if (!context) return false;
        m_ssl.reset(SSL_new(context));
        BIO* inner = nullptr;
        BIO* network = nullptr;
        // Room for a few whole records each way, so that one write of the caller's leaves the engine in one piece.
        if (!m_ssl || BIO_new_bio_pair(&inner, kPairBuffer, &network, kPairBuffer) != 1) return false;
        m_network.reset(network);
        // One BIO passed for both directions hands over a single reference: m_ssl now owns inner,
        // and m_network keeps the other end.
        SSL_set_bio(m_ssl.get(), inner, inner);
        SSL_set_connect_state(m_ssl.get());
        SSL_set_verify(m_ssl.get(), SSL_VERIFY_PEER, nullptr);
        return true;
    }

    int setConnection(void* connection) override {
        m_connection = connection;
        return Success;
    }

    int setIOFuncs(ReadFunc read, WriteFunc write) override {
        if (!read || !write) return BadParameter;
        m_read = read;
        m_write = write;
        return Success;
    }

    int setPeerDomainName(const char* name, size_t length) override {
        if (!name) return BadParameter;
        m_peerName.assign(name, length);
        if (m_peerName.empty()) return Success;
        X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl.get());
        // SNI carries host names only, so an address is just set for comparison with the
        // certificate's IP entries. The name has to be set before the handshake, whose first
        // message carries the SNI.
        if (isIpAddress(m_peerName))
            return X509_VERIFY_PARAM_set1_ip_asc(param, m_peerName.c_str()) == 1 ? Success : BadParameter;
        if (SSL_set_tlsext_host_name(m_ssl.get(), m_peerName.c_str()) != 1) return BadParameter;
        return SSL_set1_host(m_ssl.get(), m_peerName.c_str()) == 1 ? Success : BadParameter;
    }

    int setEnableCertVerify(bool enable) override {
        SSL_set_verify(m_ssl.get(), enable ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
        return Success;
    }

    int handshake() override {
        return run([this] { return SSL_do_handshake(m_ssl.get()); });
    }

    int read(void* data, size_t length, size_t* processed) override {
        *processed = 0;
        if (length == 0) return Success;
        return run([&] { return SSL_read_ex(m_ssl.get(), data, length, processed); });
    }

    int write(const void* data, size_t length, size_t* processed) override {
        *processed = 0;
        // A round may take only one record: 40000 bytes can go as 16384, 16384 and 7232. On any
        // status but Success, *processed tells how much was accepted, and the caller continues
        // from there.
        while (*processed < length) {
            size_t written = 0;
            int status = run([&] {
                return SSL_write_ex(m_ssl.get(), static_cast<const char*>(data) + *processed, length - *processed,
                                    &written);
            });
            *processed += written;
            if (status != Success) return status;
        }
        return Success;
    }

    // Ciphertext still waiting in the BIO pair is not counted.
    int getBufferedReadSize(size_t* size) override {
        *size = size_t(SSL_pending(m_ssl.get()));
        return Success;
    }

    int close() override {
        ERR_clear_error();
        // Zero means that the notification was sent and the peer's has not arrived, which is
        // enough here: close does not wait for an answer. The notification lies in the pair until
        // flush passes it on.
        int result = SSL_shutdown(m_ssl.get());
        flush();
        return result >= 0 ? Success : ProtocolError;
    }

    std::string protocolVersion() const override {
        return SSL_is_init_finished(m_ssl.get()) ? SSL_get_version(m_ssl.get()) : "";
    }

    int copyPeerTrust(std::unique_ptr<Trust>* trust) override {
        // The chain is borrowed and on the client side includes the leaf. OpenSslTrust references
        // each certificate, so the trust object can outlive the session.
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(m_ssl.get());
        if (!chain || sk_X509_num(chain) == 0) return ProtocolError;
        *trust = std::make_unique<OpenSslTrust>(chain, m_peerName);
        return Success;
    }

private:
    // Hands everything the engine wrote to the caller, straight from the pair's buffer (at most two runs, where
    // its ring wraps).
    void flush() {
        for (int guard = 0; guard < 100000; ++guard) {
            char* data = nullptr;
            const int size = BIO_nread0(m_network.get(), &data);
            if (size <= 0 || data == nullptr) return;
            size_t length = size_t(size);
            m_write(m_connection, data, &length);
            BIO_nread(m_network.get(), &data, size);
        }
    }

    // Gives the engine what it waits for, from the caller; false when the caller has nothing.
    bool pull() {
        // The request is what the engine's last read lacked, such as the five bytes of a record
        // header and then the record's body. A body of 16400 bytes comes in two pulls, since the
        // buffer holds 16384: the next round asks for the other 16.
        size_t want = BIO_ctrl_get_read_request(m_network.get());
        size_t room = BIO_ctrl_get_write_guarantee(m_network.get());
        if (want == 0 || want > room) want = room;
        if (want == 0) return false;
        char buffer[16384];
        size_t length = std::min(want, sizeof(buffer));
        int status = m_read(m_connection, buffer, &length);
        // Bytes are stored before the status is looked at, so a partial delivery counts as
        // progress: after 3 of 5 bytes with WouldBlock, pull returns true and the engine then asks
        // for the other 2.
        if (length > 0) BIO_write(m_network.get(), buffer, int(length));
        return length > 0 && (status == Success || status == WouldBlock);
    }

    // Repeats step until it finishes, fails or lacks input, so step must be repeatable with
    // unchanged arguments. The bound on rounds turns a loop without progress into InternalError.
    template <class Step>
    int run(Step step) {
        if (!m_read || !m_write) return BadParameter;
        for (int guard = 0; guard < 100000; ++guard) {
            // SSL_get_error also consults the thread's error queue, so old entries are cleared
            // before the step, and the error is read before flush runs the caller's code.
            ERR_clear_error();
            int result = step();
            int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(m_ssl.get(), result);
            // Output leaves before any wait for input: if a handshake message stayed in the pair,
            // the peer would have nothing to answer.
            flush();
            switch (error) {
                case SSL_ERROR_NONE:
                    return Success;
                // The pair's buffer was full and flush has made room, so the same step can go on.
                case SSL_ERROR_WANT_WRITE:
                    continue;
                case SSL_ERROR_WANT_READ:
                    if (!pull()) return WouldBlock;
                    continue;
                case SSL_ERROR_ZERO_RETURN:
                    return ClosedGraceful;
                case SSL_ERROR_SYSCALL:
                    return ClosedAbort;
                // With verification on, a certificate rejected during the handshake ends here too.
                default:
                    return ProtocolError;
            }
        }
        return InternalError;
    }

    SslPtr m_ssl;
    BioPtr m_network;  // The pair's other end is owned by m_ssl.
    void* m_connection = nullptr;
    ReadFunc m_read = nullptr;
    WriteFunc m_write = nullptr;
    std::string m_peerName;
};

}  // namespace

std::unique_ptr<Session> Session::newClient() {
    auto session = std::make_unique<OpenSslSession>();
    if (!session->init()) return nullptr;
    return session;
}

bool addTrustAnchorForTesting(const uint8_t* der, size_t length) {
    SSL_CTX* context = clientContext();
    // d2i_X509 advances the pointer it is given, so it works on a copy.
    const unsigned char* cursor = der;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, long(length)));
    if (!context || !certificate) return false;
    // The store takes its own reference, so the local one may go. Sessions that already exist use
    // the same store and see the new anchor too.
    return X509_STORE_add_cert(SSL_CTX_get_cert_store(context), certificate.get()) == 1;
}

}  // namespace cvn::tls
