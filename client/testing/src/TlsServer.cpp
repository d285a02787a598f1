#include "cvn_testing/TlsServer.h"

#include "cvn_platform_cholders/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cvn::testing {
namespace {

using Clock = std::chrono::steady_clock;

Millis left(Clock::time_point deadline) {
    auto rest = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    return rest.count() > 0 ? rest : Millis(0);
}

// Room the engine reads ciphertext into: many records per read of the socket.
constexpr size_t kReadBuffer = 256 * 1024;

// A TLS 1.3 record: a 5-byte header, then at most 2^14 + 256 bytes of ciphertext and tag.
constexpr size_t kHeader = 5;
constexpr size_t kTag = 16;
constexpr size_t kMaxCiphertext = 16384 + 256;
constexpr uint8_t kApplicationData = 23;
constexpr uint8_t kAlert = 21;
// Ciphertext the session's own record layer reads ahead: many runs of records per read of the socket.
constexpr size_t kRecordBuffer = 4 * 1024 * 1024;
// Records handed to the pool at once, at most, and the plaintext a run waits for before it starts.
constexpr size_t kRunRecords = 256;
constexpr size_t kRunBytes = 1024 * 1024;

// HKDF-Expand-Label with an empty context (RFC 8446, 7.1), by OpenSSL's own TLS 1.3 key derivation.
std::string expandLabel(const EVP_MD* md, const std::string& secret, const std::string& label, size_t length) {
    const cvn::cholders::Unique<EVP_KDF, EVP_KDF_free> kdf(EVP_KDF_fetch(nullptr, "TLS13-KDF", nullptr));
    const cvn::cholders::Unique<EVP_KDF_CTX, EVP_KDF_CTX_free> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) return {};
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    char prefix[] = "tls13 ";
    // The derivation only reads the parameters' bytes.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(md)), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PREFIX, prefix, sizeof(prefix) - 1),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_LABEL, const_cast<char*>(label.data()), label.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string out(length, '\0');
    if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()), out.size(), params) != 1) return {};
    return out;
}

// One record's place in the read buffer and its plaintext's place in the reader's.
struct RecordSpan {
    size_t at = 0;      // Header, in the read buffer.
    size_t length = 0;  // Ciphertext and tag.
    size_t out = 0;     // Plaintext, from the reader's data.
};

// The client's records after a TLS 1.3 handshake: runs of whole records go to the pool, where each is decrypted
// straight to its place in the reader's buffer. A record that does not fit, or that is anything but unpadded
// application data, is decrypted here, one at a time.
class RecordReader {
public:
    RecordReader(TcpPeer& peer, WorkPool& pool, const EVP_CIPHER* cipher, std::string key, std::string iv)
        : m_peer(peer),
          m_pool(pool),
          m_cipher(cipher),
          m_key(std::move(key)),
          m_iv(std::move(iv)),
          m_buffer(kRecordBuffer) {}

    bool gone() const { return m_closed || m_ended; }
    bool closeNotified() const { return m_closeNotified; }
    bool hasPlain() const { return m_plainAt < m_plain.size(); }

    size_t takePlain(char* data, size_t count) {
        const size_t n = std::min(count, m_plain.size() - m_plainAt);
        std::memcpy(data, m_plain.data() + m_plainAt, n);
        m_plainAt += n;
        if (m_plainAt == m_plain.size()) {
            m_plain.clear();
            m_plainAt = 0;
        }
        return n;
    }

    // One more record into the plaintext; false when none came before the deadline or the connection ended.
    bool fill(Clock::time_point deadline) {
        for (int guard = 0; guard < 100000 && !m_ended; ++guard) {
            size_t length = 0;
            if (whole(m_begin, length)) return step(length);
            if (m_ended || m_closed || !receive(deadline)) return false;
        }
        return false;
    }

    // Plaintext until count bytes arrived; fewer when the connection ends or the deadline passes. Whole records
    // that fit go to the pool in runs while more arrive; a run starts once it holds kRunBytes or finishes the
    // read, or when no more is coming.
    size_t read(char* data, size_t count, Clock::time_point deadline) {
        Flights flights(*this, data, takePlain(data, count));
        // Lands what is out; a record that did not count, or one at the reader's place that does not fit or that
        // the runs do not take, is decrypted here. False when the connection ended there.
        auto settle = [&](bool here) {
            if (!flights.land() && !here) return true;
            size_t length = 0;
            if (!whole(m_begin, length) || !step(length)) return false;
            flights.restart(flights.planned() + takePlain(data + flights.planned(), count - flights.planned()));
            return true;
        };
        bool quiet = false;  // The socket had nothing more before the deadline, or the client is gone.
        for (int guard = 0; guard < 1000000 && flights.planned() < count && !m_ended; ++guard) {
            auto run = plan(flights.next(), count - flights.planned(), flights.planned());
            const size_t bytes = run.empty() ? 0 : run.back().out + run.back().length - kTag - 1 - flights.planned();
            const bool full = m_buffer.size() - m_end < kHeader + kMaxCiphertext;
            size_t length = 0;
            // Only a record still arriving may be worth waiting for; one that is whole but does not fit is not.
            const bool arriving = !run.empty() && run.size() < kRunRecords &&
                                  examine(run.back().at + kHeader + run.back().length, length) == 0;
            if (!run.empty() &&
                (bytes >= kRunBytes || flights.planned() + bytes == count || !arriving || quiet || full)) {
                flights.start(std::move(run));
                continue;
            }
            if (run.empty() && (quiet || examine(flights.next(), length) != 0)) {
                if (!settle(true)) break;
                quiet = false;
                continue;
            }
            if (full && !settle(false)) break;
            quiet = !receive(deadline, !flights.empty());
        }
        settle(false);
        return flights.planned();
    }

private:
    TcpPeer& m_peer;
    WorkPool& m_pool;
    const EVP_CIPHER* m_cipher;
    const std::string m_key;
    const std::string m_iv;
    uint64_t m_sequence = 0;
    std::vector<unsigned char> m_buffer;
    size_t m_begin = 0;  // Ciphertext not yet decrypted is m_buffer[m_begin, m_end).
    size_t m_end = 0;
    std::string m_plain;  // Decrypted, not yet read.
    size_t m_plainAt = 0;
    bool m_closed = false;  // The client closed the socket; what it sent before still counts.
    bool m_ended = false;   // A close notification, or a record that ends the connection.
    bool m_closeNotified = false;

    size_t length16(size_t at) const { return size_t(m_buffer[at + 3]) << 8 | m_buffer[at + 4]; }

    // True when a whole record starts at `at`; a header no TLS 1.3 client sends after its handshake ends the
    // connection.
    bool whole(size_t at, size_t& length) {
        const int state = examine(at, length);
        if (state < 0) m_ended = true;
        return state > 0;
    }
    // 1: a whole record at `at`; 0: not all of it here yet; -1: a header that ends the connection.
    int examine(size_t at, size_t& length) const {
        if (m_end - at < kHeader) return 0;
        length = length16(at);
        if (m_buffer[at] != kApplicationData || length < kTag + 1 || length > kMaxCiphertext) return -1;
        return m_end - at >= kHeader + length ? 1 : 0;
    }

    // Whole records from `at` whose plaintext, if unpadded, fits in room; `out` counts from `done`.
    std::vector<RecordSpan> plan(size_t at, size_t room, size_t done) {
        std::vector<RecordSpan> run;
        size_t planned = 0;
        size_t length = 0;
        while (run.size() < kRunRecords && examine(at, length) > 0 && planned + length - kTag - 1 <= room) {
            run.push_back({at, length, done + planned});
            planned += length - kTag - 1;
            at += kHeader + length;
        }
        return run;
    }

    void nonce(uint64_t sequence, unsigned char* out) const {
        std::memcpy(out, m_iv.data(), 12);
        for (int i = 0; i < 8; ++i) out[11 - i] ^= static_cast<unsigned char>(sequence >> (8 * i));
    }

    // Decrypts one record's ciphertext into content (all but its last byte) and *type (the last); false when its
    // tag does not check.
    static bool open(EVP_CIPHER_CTX* context, const unsigned char* nonce, const unsigned char* record, size_t length,
                     unsigned char* content, unsigned char* type) {
        int n = 0;
        const size_t body = length - kTag;
        return EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, nonce) == 1 &&
               EVP_DecryptUpdate(context, nullptr, &n, record, int(kHeader)) == 1 &&
               EVP_DecryptUpdate(context, content, &n, record + kHeader, int(body - 1)) == 1 &&
               EVP_DecryptUpdate(context, type, &n, record + kHeader + body - 1, 1) == 1 &&
               EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, int(kTag),
                                   const_cast<unsigned char*>(record + kHeader + body)) == 1 &&
               EVP_DecryptFinal_ex(context, content, &n) == 1;
    }

    cholders::EvpCipherCtxPtr context() const {
        cholders::EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
        if (context && EVP_DecryptInit_ex(context.get(), m_cipher, nullptr,
                                          reinterpret_cast<const unsigned char*>(m_key.data()), nullptr) != 1)
            context.reset();
        return context;
    }

    // Runs out on the pool, in order. Each run is split into one part per thread; when one lands, its records up
    // to the first that is not unpadded application data (or fails) count, and the runs behind it are dropped, to
    // be read again from that record on.
    class Flights {
    public:
        Flights(RecordReader& reader, char* data, size_t done) : m_reader(reader), m_data(data), m_planned(done) {}
        ~Flights() { land(); }
        Flights(const Flights&) = delete;
        Flights& operator=(const Flights&) = delete;

        size_t planned() const { return m_planned; }
        // The buffer may move while no run is out.
        size_t next() const { return m_runs.empty() ? m_reader.m_begin : m_next; }
        bool empty() const { return m_runs.empty(); }
        void restart(size_t done) { m_planned = done; }

        void start(std::vector<RecordSpan> run) {
            auto& flight = m_runs.emplace_back();
            flight.run = std::move(run);
            flight.good.assign(flight.run.size(), 0);
            flight.sequence = m_reader.m_sequence + m_records;
            const size_t parts = std::min(flight.run.size(), m_reader.m_pool.threads());
            std::vector<std::function<void()>> jobs;
            for (size_t part = 0; part < parts; ++part) {
                const size_t from = flight.run.size() * part / parts;
                const size_t to = flight.run.size() * (part + 1) / parts;
                jobs.push_back([this, &flight, from, to] { m_reader.decrypt(flight, m_data, from, to); });
            }
            const RecordSpan& last = flight.run.back();
            m_planned = last.out + last.length - kTag - 1;
            m_next = last.at + kHeader + last.length;
            m_records += flight.run.size();
            flight.batch = m_reader.m_pool.start(std::move(jobs));
        }

        // Waits for every run; the reader's place and plaintext count then stand after the last record that
        // counted. True when a record did not count: it is the reader's next.
        bool land() {
            bool odd = false;
            for (auto& flight : m_runs) {
                flight.batch.wait();
                if (odd) continue;
                size_t taken = 0;
                while (taken < flight.run.size() && flight.good[taken]) ++taken;
                m_reader.m_sequence += taken;
                if (taken < flight.run.size()) {
                    odd = true;
                    m_reader.m_begin = flight.run[taken].at;
                    m_planned = flight.run[taken].out;
                } else {
                    const RecordSpan& last = flight.run.back();
                    m_reader.m_begin = last.at + kHeader + last.length;
                }
            }
            m_runs.clear();
            m_records = 0;
            return odd;
        }

    private:
        friend class RecordReader;
        struct Flight {
            std::vector<RecordSpan> run;
            std::vector<unsigned char> good;
            uint64_t sequence = 0;
            WorkPool::Batch batch;
        };
        RecordReader& m_reader;
        char* const m_data;
        size_t m_planned;          // Plaintext, counted or out, ends here in data.
        std::list<Flight> m_runs;  // Stable: the jobs hold their flight.
        size_t m_next = 0;         // The first record not out, while runs are out.
        size_t m_records = 0;      // Records out.
    };

    // On a pool thread: records [from, to) of the flight, each to its place in data.
    void decrypt(Flights::Flight& flight, char* data, size_t from, size_t to) const {
        auto context = this->context();
        for (size_t i = from; context && i < to; ++i) {
            unsigned char iv[12];
            unsigned char type = 0;
            nonce(flight.sequence + i, iv);
            const auto& span = flight.run[i];
            flight.good[i] = open(context.get(), iv, m_buffer.data() + span.at, span.length,
                                  reinterpret_cast<unsigned char*>(data + span.out), &type) &&
                             type == kApplicationData;
        }
    }

    // Decrypts the record at m_begin (whole, `length` long) here: application data goes to the plaintext, a
    // close notification ends the reading, anything else (or a tag that fails) ends the connection.
    bool step(size_t length) {
        auto context = this->context();
        std::string inner(length - kTag, '\0');
        unsigned char iv[12];
        nonce(m_sequence, iv);
        unsigned char* content = reinterpret_cast<unsigned char*>(inner.data());
        if (!context ||
            !open(context.get(), iv, m_buffer.data() + m_begin, length, content, content + inner.size() - 1)) {
            m_ended = true;
            return false;
        }
        ++m_sequence;
        m_begin += kHeader + length;
        const size_t last = inner.find_last_not_of('\0');
        if (last == std::string::npos) {
            m_ended = true;
            return false;
        }
        const auto type = static_cast<uint8_t>(inner[last]);
        if (type == kApplicationData) {
            m_plain.append(inner, 0, last);
            return true;
        }
        m_ended = true;
        m_closeNotified = type == kAlert && last == 2 && inner[1] == 0;
        return false;
    }

    // What the socket has now, into the free end of the buffer (never moving what is there: a run may be out).
    void receiveNow() {
        while (!m_closed && m_end < m_buffer.size()) {
            const long n = m_peer.readNow(reinterpret_cast<char*>(m_buffer.data() + m_end), m_buffer.size() - m_end);
            if (n <= 0) {
                if (n == 0) m_closed = true;
                return;
            }
            m_end += size_t(n);
        }
    }

    // Makes room (unless runs are out, which read the buffer where it is), then waits up to the deadline for more
    // ciphertext; false when none came or the client closed.
    bool receive(Clock::time_point deadline, bool runsOut = false) {
        if (!runsOut) {
            if (m_begin == m_end) m_begin = m_end = 0;
            if (m_buffer.size() - m_end < kHeader + kMaxCiphertext) {
                std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
                m_end -= m_begin;
                m_begin = 0;
            }
        }
        const size_t before = m_end;
        receiveNow();
        if (m_end > before || m_closed) return m_end > before;
        if (!(m_peer.waitIo(false, left(deadline)) & TcpPeer::kReadable)) return false;
        receiveNow();
        return m_end > before;
    }
};

// The client's application traffic secret, for a session that asked for it (its ex data points where it goes).
void keyLog(const SSL* ssl, const char* line) {
    auto* secret = static_cast<std::string*>(SSL_get_ex_data(ssl, 0));
    const std::string text(line);
    const std::string name = "CLIENT_TRAFFIC_SECRET_0 ";
    const size_t at = text.find(' ', name.size());
    if (!secret || text.rfind(name, 0) != 0 || at == std::string::npos) return;
    long length = 0;
    cholders::OpenSslMemPtr<unsigned char> bytes(OPENSSL_hexstr2buf(text.c_str() + at + 1, &length));
    if (bytes) secret->assign(reinterpret_cast<const char*>(bytes.get()), size_t(length));
}

std::shared_ptr<SSL_CTX> makeContext(const TestCertificate& certificate) {
    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) return nullptr;
    cholders::BioPtr certificateBio(
        BIO_new_mem_buf(certificate.certificatePem.data(), int(certificate.certificatePem.size())));
    cholders::BioPtr keyBio(BIO_new_mem_buf(certificate.privateKeyPem.data(), int(certificate.privateKeyPem.size())));
    cholders::X509Ptr x509(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    cholders::EvpPkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!x509 || !key || SSL_CTX_use_certificate(context.get(), x509.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1)
        return nullptr;
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_read_buffer_len(context.get(), kReadBuffer);
    // Every connection makes a full handshake, as with a context of its own.
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);
    SSL_CTX_set_keylog_callback(context.get(), keyLog);
    return context;
}

// One context per certificate, shared by the sessions that serve it: making one costs milliseconds. Kept to the
// end of the process, past the static destructors, as a server thread may still start a session then.
std::shared_ptr<SSL_CTX> serverContext(const TestCertificate& certificate) {
    struct Contexts {
        std::mutex lock;
        std::map<std::string, std::shared_ptr<SSL_CTX>> byCertificate;  // Guarded by lock.
    };
    static auto* contexts = new Contexts;
    const std::string name = certificate.certificatePem + certificate.privateKeyPem;
    std::lock_guard<std::mutex> guard(contexts->lock);
    auto found = contexts->byCertificate.find(name);
    if (found != contexts->byCertificate.end()) return found->second;
    auto context = makeContext(certificate);
    if (context) contexts->byCertificate.emplace(name, context);
    return context;
}

}  // namespace

struct TlsServerSession::Impl {
    TcpPeer& peer;  // Outlives the session (the caller's promise).
    std::shared_ptr<SSL_CTX> context;
    cholders::SslPtr ssl;
    BIO* output = nullptr;  // Owned by ssl.
    bool closed = false;    // The client closed the socket.
    // Ciphertext readSome took from the socket ahead of the engine; the engine reads it before the socket.
    std::string pending;
    size_t pendingAt = 0;
    WorkPool* pool = nullptr;  // With decryptWith.
    std::string clientSecret;  // The client's application traffic secret, from the engine's key log.
    // Once the handshake agreed TLS 1.3 with a pool, every read goes through it.
    std::unique_ptr<RecordReader> records;

    explicit Impl(TcpPeer& p) : peer(p) {}

    // The session's own record layer, when the handshake agreed TLS 1.3 and left nothing in the engine.
    void takeRecords() {
        if (!pool || SSL_version(ssl.get()) != TLS1_3_VERSION || SSL_has_pending(ssl.get()) ||
            pendingAt < pending.size())
            return;
        const EVP_CIPHER* cipher = nullptr;
        const EVP_MD* md = EVP_sha256();
        size_t keyLength = 32;
        switch (SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(ssl.get()))) {
            case 0x1301:
                cipher = EVP_aes_128_gcm();
                keyLength = 16;
                break;
            case 0x1302:
                cipher = EVP_aes_256_gcm();
                md = EVP_sha384();
                break;
            case 0x1303:
                cipher = EVP_chacha20_poly1305();
                break;
            default:
                return;
        }
        std::string key = expandLabel(md, clientSecret, "key", keyLength);
        std::string iv = expandLabel(md, clientSecret, "iv", 12);
        if (key.empty() || iv.empty()) return;
        records = std::make_unique<RecordReader>(peer, *pool, cipher, std::move(key), std::move(iv));
    }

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

    std::string read(size_t count, Millis bound) {
        std::string out;
        readInto(out, count, bound);
        return out;
    }

    // Decrypts into the end of `out`, one record's room at a time, with no copy in between.
    size_t readInto(std::string& out, size_t count, Millis bound) {
        constexpr size_t kRecord = 16384;
        auto deadline = Clock::now() + bound;
        const size_t start = out.size();
        if (records) {
            out.resize(start + count);
            out.resize(start + records->read(out.data() + start, count, deadline));
            return out.size() - start;
        }
        while (out.size() - start < count) {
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
        if (records) return records->read(data, count, deadline);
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
    m_impl->context = serverContext(certificate);
    SSL_CTX* context = m_impl->context.get();
    if (!context) return;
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
    if (m_impl->drive([this] { return SSL_do_handshake(m_impl->ssl.get()); }, deadline) != SSL_ERROR_NONE) return false;
    m_impl->takeRecords();
    return true;
}

void TlsServerSession::decryptWith(WorkPool& pool) {
    if (!m_impl->ssl) return;
    m_impl->pool = &pool;
    SSL_set_ex_data(m_impl->ssl.get(), 0, &m_impl->clientSecret);
    // Record by record through the handshake, so that the first application record is still in the socket.
    SSL_set_read_ahead(m_impl->ssl.get(), 0);
}

std::string TlsServerSession::serverName() const {
    const char* name = m_impl->ssl ? SSL_get_servername(m_impl->ssl.get(), TLSEXT_NAMETYPE_host_name) : nullptr;
    return name ? name : "";
}

std::string TlsServerSession::readExactly(size_t count, Millis bound) {
    if (!m_impl->ssl) return {};
    return m_impl->read(count, bound);
}

size_t TlsServerSession::readExactlyInto(std::string& out, size_t count, Millis bound) {
    if (!m_impl->ssl) return 0;
    return m_impl->readInto(out, count, bound);
}

size_t TlsServerSession::readExactlyInto(char* data, size_t count, Millis bound) {
    if (!m_impl->ssl) return 0;
    return m_impl->readInto(data, count, bound);
}

std::string TlsServerSession::readSome(Millis bound) {
    std::string out;
    if (!m_impl->ssl || m_impl->closed) return out;
    if (auto* records = m_impl->records.get()) {
        const auto deadline = Clock::now() + bound;
        if (!records->hasPlain()) records->fill(deadline);
        // What else has arrived whole, without waiting.
        while (records->fill(Clock::now())) {
        }
        char chunk[16384];
        while (records->hasPlain()) out.append(chunk, records->takePlain(chunk, sizeof(chunk)));
        return out;
    }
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

bool TlsServerSession::clientGone() const {
    if (m_impl->records) return m_impl->records->gone() && !m_impl->records->hasPlain();
    return !m_impl->ssl || m_impl->closed;
}

std::string TlsServerSession::readUntil(const std::string& marker, Millis bound) {
    if (!m_impl->ssl) return {};
    auto deadline = Clock::now() + bound;
    std::string out;
    // One byte at a time, so nothing behind the marker is taken.
    while (out.find(marker) == std::string::npos) {
        std::string byte = m_impl->read(1, left(deadline));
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
    if (auto* records = m_impl->records.get()) {
        while (records->fill(deadline)) {
        }
        return records->closeNotified();
    }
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
