#include "cvn_testing/TlsServer.h"

#include "cvn_platform_cholders/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace cvn::testing {
namespace {

using Clock = std::chrono::steady_clock;

Millis left(Clock::time_point deadline) {
    auto rest = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    return rest.count() > 0 ? rest : Millis(0);
}

// Room the engine reads ciphertext into: many records per read of the socket.
constexpr size_t kReadBuffer = 256 * 1024;

}  // namespace

struct TlsServerSession::Impl {
    TcpPeer& peer;  // Outlives the session (the caller's promise).
    cholders::SslCtxPtr context;
    cholders::SslPtr ssl;
    BIO* output = nullptr;  // Owned by ssl.
    bool closed = false;    // The client closed the socket.
    // Ciphertext readSome took from the socket ahead of the engine; the engine reads it before the socket.
    std::string pending;
    size_t pendingAt = 0;

    explicit Impl(TcpPeer& p) : peer(p) {}

    // The engine reads the socket straight into its own buffer; nothing there yet reads as "retry", so that a
    // quiet client and a gone one (closed set) both leave the engine as it was and the session decides.
    static int readSocket(BIO* bio, char* data, size_t size, size_t* got) {
        auto* self = static_cast<Impl*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        *got = 0;
        if (self->pendingAt < self->pending.size()) {
            *got = std::min(size, self->pending.size() - self->pendingAt);
            std::memcpy(data, self->pending.data() + self->pendingAt, *got);
            self->pendingAt += *got;
            if (self->pendingAt == self->pending.size()) {
                self->pending.clear();
                self->pendingAt = 0;
            }
            return 1;
        }
        const long n = size ? self->peer.readNow(data, size) : -1;
        if (n > 0) {
            *got = size_t(n);
            return 1;
        }
        if (n == 0) self->closed = true;
        BIO_set_retry_read(bio);
        return 0;
    }
    static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
    static int create(BIO* bio) {
        BIO_set_init(bio, 1);
        return 1;
    }
    static BIO_METHOD* socketMethod() {
        static BIO_METHOD* method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "test peer socket");
            if (m) {
                BIO_meth_set_read_ex(m, readSocket);
                BIO_meth_set_ctrl(m, control);
                BIO_meth_set_create(m, create);
            }
            return m;
        }();
        return method;
    }

    void flush() {
        char buffer[16384];
        int n;
        while ((n = BIO_read(output, buffer, sizeof(buffer))) > 0) peer.sendAll(std::string(buffer, size_t(n)));
    }

    // Waits up to the deadline until the socket has bytes for the engine.
    bool waitInput(Clock::time_point deadline) {
        if (pendingAt < pending.size()) return true;
        if (peer.waitIo(false, left(deadline)) & TcpPeer::kReadable) return true;
        // A client that is only quiet until the deadline may still write: a later read must see it.
        closed = peer.peerClosed();
        return false;
    }

    // Runs one engine step until it completes, fails, or needs input that does not come in time.
    template <class Step>
    int drive(Step step, Clock::time_point deadline) {
        for (int guard = 0; guard < 100000; ++guard) {
            ERR_clear_error();
            int result = step();
            int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), result);
            flush();
            if (error != SSL_ERROR_WANT_READ) return error;
            if (closed || !waitInput(deadline)) return SSL_ERROR_SYSCALL;
        }
        return SSL_ERROR_SYSCALL;
    }

    std::string read(size_t count, const std::string& marker, Millis bound) {
        std::string out;
        readInto(out, count, marker, bound);
        return out;
    }

    // Decrypts into the end of `out`, one record's room at a time, with no copy in between.
    size_t readInto(std::string& out, size_t count, const std::string& marker, Millis bound) {
        constexpr size_t kRecord = 16384;
        auto deadline = Clock::now() + bound;
        const size_t start = out.size();
        while (out.size() - start < count && (marker.empty() || out.find(marker, start) == std::string::npos)) {
            size_t got = 0;
            const size_t at = out.size();
            const size_t want = std::min(kRecord, count - (at - start));
            out.resize(at + want);
            const int error = drive([&] { return SSL_read_ex(ssl.get(), out.data() + at, want, &got); }, deadline);
            out.resize(at + (error == SSL_ERROR_NONE ? got : 0));
            if (error != SSL_ERROR_NONE) break;
        }
        return out.size() - start;
    }

    // Decrypts straight into data until count bytes arrived; fewer when the client closes or the bound runs out.
    size_t readInto(char* data, size_t count, Millis bound) {
        auto deadline = Clock::now() + bound;
        size_t done = 0;
        while (done < count) {
            size_t got = 0;
            const int error = drive([&] { return SSL_read_ex(ssl.get(), data + done, count - done, &got); }, deadline);
            if (error != SSL_ERROR_NONE) break;
            done += got;
        }
        return done;
    }
};

TlsServerSession::TlsServerSession(TcpPeer& peer, const TestCertificate& certificate)
    : m_impl(std::make_unique<Impl>(peer)) {
    m_impl->context.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* context = m_impl->context.get();
    if (!context) return;
    cholders::BioPtr certificateBio(
        BIO_new_mem_buf(certificate.certificatePem.data(), int(certificate.certificatePem.size())));
    cholders::BioPtr keyBio(BIO_new_mem_buf(certificate.privateKeyPem.data(), int(certificate.privateKeyPem.size())));
    cholders::X509Ptr x509(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    cholders::EvpPkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!x509 || !key || SSL_CTX_use_certificate(context, x509.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, key.get()) != 1)
        return;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_default_read_buffer_len(context, kReadBuffer);
    BIO_METHOD* method = Impl::socketMethod();
    if (!method) return;
    m_impl->ssl.reset(SSL_new(context));
    if (!m_impl->ssl) return;
    BIO* input = BIO_new(method);
    m_impl->output = BIO_new(BIO_s_mem());
    if (!input || !m_impl->output) {
        BIO_free(input);
        BIO_free(m_impl->output);
        m_impl->ssl.reset();
        return;
    }
    BIO_set_data(input, m_impl.get());
    SSL_set_bio(m_impl->ssl.get(), input, m_impl->output);
    // Whole runs of records per read of the socket rather than a header and a body per record.
    SSL_set_read_ahead(m_impl->ssl.get(), 1);
    SSL_set_accept_state(m_impl->ssl.get());
}

TlsServerSession::~TlsServerSession() = default;

bool TlsServerSession::handshake(Millis bound) {
    if (!m_impl->ssl) return false;
    auto deadline = Clock::now() + bound;
    return m_impl->drive([this] { return SSL_do_handshake(m_impl->ssl.get()); }, deadline) == SSL_ERROR_NONE;
}

std::string TlsServerSession::serverName() const {
    const char* name = m_impl->ssl ? SSL_get_servername(m_impl->ssl.get(), TLSEXT_NAMETYPE_host_name) : nullptr;
    return name ? name : "";
}

std::string TlsServerSession::readExactly(size_t count, Millis bound) {
    if (!m_impl->ssl) return {};
    return m_impl->read(count, "", bound);
}

size_t TlsServerSession::readExactlyInto(std::string& out, size_t count, Millis bound) {
    if (!m_impl->ssl) return 0;
    return m_impl->readInto(out, count, "", bound);
}

size_t TlsServerSession::readExactlyInto(char* data, size_t count, Millis bound) {
    if (!m_impl->ssl) return 0;
    return m_impl->readInto(data, count, bound);
}

std::string TlsServerSession::readSome(Millis bound) {
    std::string out;
    if (!m_impl->ssl || m_impl->closed) return out;
    char buffer[16384];
    for (int guard = 0; guard < 10000; ++guard) {
        size_t got = 0;
        ERR_clear_error();
        int result = SSL_read_ex(m_impl->ssl.get(), buffer, sizeof(buffer), &got);
        int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(m_impl->ssl.get(), result);
        m_impl->flush();
        if (error == SSL_ERROR_NONE) {
            out.append(buffer, got);
            continue;
        }
        if (error != SSL_ERROR_WANT_READ) {
            m_impl->closed = true;
            return out;
        }
        if (!out.empty() || m_impl->closed) return out;
        std::string bytes = m_impl->peer.readAvailable(bound);
        if (bytes.empty()) {
            if (m_impl->peer.peerClosed()) m_impl->closed = true;
            return out;
        }
        m_impl->pending += bytes;
    }
    return out;
}

bool TlsServerSession::clientGone() const { return !m_impl->ssl || m_impl->closed; }

std::string TlsServerSession::readUntil(const std::string& marker, Millis bound) {
    if (!m_impl->ssl) return {};
    auto deadline = Clock::now() + bound;
    std::string out;
    // One byte at a time, so nothing behind the marker is taken.
    while (out.find(marker) == std::string::npos) {
        std::string byte = m_impl->read(1, "", left(deadline));
        if (byte.empty()) break;
        out += byte;
    }
    return out;
}

bool TlsServerSession::write(const std::string& plaintext) {
    if (!m_impl->ssl) return false;
    size_t written = 0;
    while (written < plaintext.size()) {
        size_t n = 0;
        if (SSL_write_ex(m_impl->ssl.get(), plaintext.data() + written, plaintext.size() - written, &n) != 1)
            return false;
        written += n;
        m_impl->flush();
    }
    return true;
}

void TlsServerSession::sendCloseNotify() {
    if (!m_impl->ssl) return;
    SSL_shutdown(m_impl->ssl.get());
    m_impl->flush();
}

bool TlsServerSession::waitForCloseNotify(Millis bound) {
    if (!m_impl->ssl) return false;
    auto deadline = Clock::now() + bound;
    char buffer[4096];
    for (int guard = 0; guard < 100000; ++guard) {
        size_t got = 0;
        int error =
            m_impl->drive([&] { return SSL_read_ex(m_impl->ssl.get(), buffer, sizeof(buffer), &got); }, deadline);
        if (error == SSL_ERROR_ZERO_RETURN) return true;
        if (error != SSL_ERROR_NONE) return false;
    }
    return false;
}

}  // namespace cvn::testing
