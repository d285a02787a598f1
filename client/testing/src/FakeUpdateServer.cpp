#include "cvn_testing/FakeUpdateServer.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_testing/TestPki.h"

#include "cvn_platform_cholders/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zip.h>
#include <zlib.h>

#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

namespace cvn::testing {

namespace {

using UpdateKeyPtr = cvn::cholders::Unique<EVP_PKEY, EVP_PKEY_free>;
using UpdateMdPtr = cvn::cholders::Unique<EVP_MD_CTX, EVP_MD_CTX_free>;

// Made on first use and never deleted, so all servers in one process issue their certificates from
// the same authority.
const TestPki& updatePki() {
    static const TestPki* pki = [] {
        auto* made = new TestPki();
        made->trustForTesting();
        return made;
    }();
    return *pki;
}

std::string signWith(EVP_PKEY* key, const std::string& bytes) {
    UpdateMdPtr ctx(EVP_MD_CTX_new());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t length = 0;
    // The first EVP_DigestSign only asks for the room needed, the second signs. ECDSA signatures
    // vary in length, so that room is an upper bound: of 72 bytes perhaps 70 are used, and
    // resize() cuts the rest.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, in, bytes.size()) != 1)
        throw std::runtime_error("FakeUpdateServer: cannot sign");
    std::string out(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, bytes.size()) != 1)
        throw std::runtime_error("FakeUpdateServer: cannot sign");
    out.resize(length);
    return out;
}

std::string notFound() { return "not here"; }

HttpResponse missing() {
    HttpResponse out = HttpResponse::ok(notFound());
    out.status = 404;
    return out;
}

// The value of one query parameter, as sent.
std::string queryValue(const std::string& target, const std::string& name) {
    const size_t query = target.find('?');
    if (query == std::string::npos) return {};
    size_t at = query + 1;
    while (at <= target.size()) {
        size_t end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(at, end - at);
        // The equals sign is part of the comparison, so a longer name with the same start does not
        // match. In /config?a=1&query_action=b the first pair fails for query_action and the
        // second gives b.
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

}  // namespace

struct FakeUpdateServer::Impl {
    explicit Impl(uint16_t port)
        : key(EVP_EC_gen("P-256")),
          server([this](const HttpRequest& r) { return answer(r); }, tlsHttpChannels(updatePki().issue({"127.0.0.1"})),
                 port) {}

    HttpResponse answer(const HttpRequest& request) {
        // Freed on return, before the response goes out, so a delayed or paused response does not
        // block the setters.
        Utils::LockGuard guard(mutex);
        const std::string& target = request.target;
        const std::string path = target.substr(0, target.find('?'));
        if (request.method != "GET") return missing();
        if (path == "/config") {
            const auto it = configs.find(queryValue(target, "query_action"));
            HttpResponse out = it == configs.end() ? missing() : HttpResponse::ok(it->second, "application/json");
            // The delay holds for the 404 of an unknown action too.
            out.delay = configDelay;
            return out;
        }
        // English is the plain "changelog.txt".
        if (path == "/changelog/changelog.txt") {
            const auto it = changelogs.find("en");
            return it == changelogs.end() ? missing() : HttpResponse::ok(it->second, "text/plain");
        }
        const std::string changelogPrefix = "/changelog/changelog.";
        if (path.compare(0, changelogPrefix.size(), changelogPrefix) == 0 && path.size() > changelogPrefix.size() + 4 &&
            path.compare(path.size() - 4, 4, ".txt") == 0) {
            // For /changelog/changelog.de.txt the prefix takes 21 of 27 characters and the ending
            // 4, which leaves the 2 of "de".
            const std::string lang = path.substr(changelogPrefix.size(), path.size() - 4 - changelogPrefix.size());
            const auto it = changelogs.find(lang);
            return it == changelogs.end() ? missing() : HttpResponse::ok(it->second, "text/plain");
        }
        const std::string filePrefix = "/files/";
        if (path.compare(0, filePrefix.size(), filePrefix) != 0) return missing();
        const std::string name = path.substr(filePrefix.size());
        // Tested before the files, so a name with this ending is answered from signatures alone.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sig") == 0) {
            const auto it = signatures.find(name.substr(0, name.size() - 4));
            return it == signatures.end() ? missing() : HttpResponse::ok(it->second, "application/octet-stream");
        }
        const auto it = files.find(name);
        if (it == files.end()) return missing();
        HttpResponse out = HttpResponse::ok(it->second, "application/octet-stream");
        // count() comes first because operator[] would add an entry for each file asked for.
        switch (deliveries.count(name) ? deliveries[name] : Delivery::Whole) {
            case Delivery::Whole:
                break;
            case Delivery::Cut:
                // The cut is counted from the start of the head: a head of 200 and a body of 1000
                // bytes give 1200 - 500 = 700, so half of the body gets through.
                out.cutAfter = out.serialize().size() - it->second.size() / 2;
                out.close = true;
                out.tlsEnding = HttpResponse::TlsEnding::NoCloseNotify;
                break;
            case Delivery::UnknownLength:
                // The client learns where the body ends only from the closing of the connection.
                out.framing = HttpResponse::Framing::Close;
                break;
            case Delivery::Missing:
                // Only the file is hidden; its signature is still served.
                return missing();
            case Delivery::Held:
                out.pauseAfter = out.serialize().size() - it->second.size() / 2;
                out.pause = [this] { hold(); };
                break;
        }
        return out;
    }

    // On the serving thread; bounded, so that a test that never releases still ends.
    void hold() {
        Utils::UniqueLock guard(heldMutex);
        ++held;
        heldChanged.notify_all();
        // Nothing sets released back to false, so after the first release later held downloads run
        // straight through.
        guard.waitUntil(heldChanged, std::chrono::steady_clock::now() + std::chrono::seconds(120),
                        [this]() REQUIRES(heldMutex) { return released; });
        --held;
    }

    // This body runs before the members are destroyed, so a download still paused is let go before
    // the server stops and does not sit out its 120 seconds.
    ~Impl() {
        {
            Utils::LockGuard guard(heldMutex);
            released = true;
        }
        heldChanged.notify_all();
    }

    // Each server has its own key, so a package signed by one does not verify with the public key
    // of another.
    UpdateKeyPtr key;
    mutable Utils::Mutex mutex;
    std::map<std::string, std::string> configs GUARDED_BY(mutex);
    std::map<std::string, std::string> changelogs GUARDED_BY(mutex);
    std::map<std::string, std::string> files GUARDED_BY(mutex);
    std::map<std::string, std::string> signatures GUARDED_BY(mutex);
    std::map<std::string, Delivery> deliveries GUARDED_BY(mutex);
    Millis configDelay GUARDED_BY(mutex){0};
    mutable Utils::Mutex heldMutex;
    std::condition_variable heldChanged;
    int held GUARDED_BY(heldMutex) = 0;
    bool released GUARDED_BY(heldMutex) = false;
    // Last: it stops serving before the rest goes.
    HttpTestServer server;
};

FakeUpdateServer::FakeUpdateServer(uint16_t port) : m_impl(std::make_unique<Impl>(port)) {}

FakeUpdateServer::~FakeUpdateServer() = default;

uint16_t FakeUpdateServer::port() const { return m_impl->server.port(); }

// Uses the address that the certificate was issued for; another host name would not match it.
std::string FakeUpdateServer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(m_impl->server.port()); }

std::string FakeUpdateServer::fileUrl(const std::string& name) const { return baseUrl() + "/files/" + name; }

std::string FakeUpdateServer::publicKeyPem() const {
    cvn::cholders::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), m_impl->key.get());
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the string is copied out before the BIO
    // goes.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

std::string FakeUpdateServer::caCertificatePem() { return updatePki().ca().certificatePem; }

void FakeUpdateServer::setConfig(const std::string& action, std::string document) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->configs[action] = std::move(document);
}

void FakeUpdateServer::setConfigDelay(Millis delay) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->configDelay = delay;
}

void FakeUpdateServer::setChangelog(const std::string& lang, std::string text) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->changelogs[lang] = std::move(text);
}

void FakeUpdateServer::addPackage(const std::string& name, std::string bytes) {
    // Signed before the bytes are moved away, and outside the lock. File and signature then go in
    // under one lock, so no request finds the new file beside the old signature.
    const std::string signature = signWith(m_impl->key.get(), bytes);
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->files[name] = std::move(bytes);
    m_impl->signatures[name] = signature;
}

// An earlier signature is erased, so the .sig request gets a 404. A custom one must be set after
// this call or addPackage(), as both change the entry.
void FakeUpdateServer::addFile(const std::string& name, std::string bytes) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->files[name] = std::move(bytes);
    m_impl->signatures.erase(name);
}

void FakeUpdateServer::setSignature(const std::string& name, std::string bytes) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->signatures[name] = std::move(bytes);
}

void FakeUpdateServer::removeSignature(const std::string& name) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->signatures.erase(name);
}

// The key is made for this call and then dropped, so the signature is well formed but does not
// verify with publicKeyPem().
std::string FakeUpdateServer::foreignSignature(const std::string& bytes) {
    UpdateKeyPtr other(EVP_EC_gen("P-256"));
    return signWith(other.get(), bytes);
}

// Kept by name apart from the file: it may be set before the file is added and stays when the file
// is replaced.
void FakeUpdateServer::setDelivery(const std::string& name, Delivery delivery) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->deliveries[name] = delivery;
}

// True while at least one download stands at its pause, so a test can wait for that before it
// acts.
bool FakeUpdateServer::holding() const {
    Utils::LockGuard guard(m_impl->heldMutex);
    return m_impl->held > 0;
}

void FakeUpdateServer::releaseHeld() {
    {
        Utils::LockGuard guard(m_impl->heldMutex);
        m_impl->released = true;
    }
    m_impl->heldChanged.notify_all();
}

std::string FakeUpdateServer::md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: a byte of 0xAF gives "af", and the 16 bytes of an MD5 give 32
        // characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string FakeUpdateServer::zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    char path[] = "/tmp/cvn-update-zip-XXXXXX";
    // mkstemp() writes the chosen name into path, which is why that is an array and not a
    // constant.
    const int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("FakeUpdateServer: no temporary file");
    ::close(fd);
    zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
    bool ok = zip != nullptr;
    for (const auto& [name, bytes] : entries) {
        if (!ok) break;
        zip_fileinfo info{};
        // The steps run in order and stop at the first failure. An empty entry skips the write but
        // is still opened and closed, so it appears in the archive.
        ok = zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION) == ZIP_OK &&
             (bytes.empty() || zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK) &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // Closed after a failed entry too. zipClose() writes the central directory, so the file can be
    // read only after it.
    if (zip && zipClose(zip, nullptr) != ZIP_OK) ok = false;
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the throw, so a failure leaves no temporary file behind.
    std::remove(path);
    if (!ok) throw std::runtime_error("FakeUpdateServer: cannot write the archive");
    return out;
}

std::vector<HttpRequest> FakeUpdateServer::requests() const { return m_impl->server.requests(); }

void FakeUpdateServer::setRecording(bool record) { m_impl->server.setRecording(record); }

void FakeUpdateServer::setMaxRequestBody(size_t bytes) { m_impl->server.setMaxRequestBody(bytes); }

std::vector<HttpRequest> FakeUpdateServer::configQueries() const {
    std::vector<HttpRequest> out;
    // The question mark belongs to the match, so a /config request without a query is not listed.
    for (const HttpRequest& r : m_impl->server.requests())
        if (r.target.compare(0, 8, "/config?") == 0) out.push_back(r);
    return out;
}

}  // namespace cvn::testing
