// Upload throughput of one 64 MiB attachment through the storage client to the fake storage service, plain and
// over TLS, next to libcurl posting the same multipart body (same headers, a new connection each, the file's bytes
// read from the file as the client reads them) to the same service. Each iteration makes one upload of each, so both
// meet the server in the same state; the ratio of a repetition is client MiB/s over libcurl MiB/s, and min/median/max
// are over the repetitions of the full runs. The server reads each connection on a thread of its own and hands the
// decryption and the delimiter search to two helpers, and drops the file's bytes past its first and last MiB as they
// arrive (over http in the kernel, uncopied); the CPU time of the busiest of those threads while it takes an upload
// is the server's rate alone. A ratio is printed only when that is at least twice both the client's and
// libcurl's rates, so that it cannot be the server holding either back. The raw lanes stream the same request bytes
// from a plain socket and from OpenSSL: the pace of the loopback itself.
#include "BenchSupport.h"
#include "cvn_cvn4d/CVN4D/SCUploader.h"
#include "cvn_platform_cholders/OpenSsl.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <openssl/ssl.h>
#include <boost/asio/io_context.hpp>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cvn4d_upload_bench {

using cvn::testing::FakeStorageService;
using Clock = std::chrono::steady_clock;

// One MiB in the short pass of the test tree.
const size_t kFileSize = cvn::bench::smoke() ? size_t(1) << 20 : size_t(64) << 20;
constexpr size_t kServerHelpers = 2;

class Uploader : public CVN4D::SCUploader {
public:
    using SCUploader::SCUploader;
    bool finished() const { return uploadState() >= Completed; }
};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The file on disk, the two services and the exact request the client makes (captured once).
struct Setup {
    cvn::testing::TestPki pki;
    cvn::testing::TestCertificate certificate = pki.issue({"127.0.0.1"});
    std::string folder;
    std::string path;
    std::unique_ptr<FakeStorageService> plain;
    std::unique_ptr<FakeStorageService> secure;
    std::string contentType;
    std::string body;
    size_t fileAt = 0;  // Where the file's bytes start in the body.

    Setup() {
        pki.trustForTesting();
        folder = "/tmp/cvn4d-upload-bench-XXXXXX";
        if (!::mkdtemp(folder.data())) std::abort();
        path = folder + "/attachment.bin";
        std::string bytes(kFileSize, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + i / 4093) & 0xFF);
        std::ofstream(path, std::ios::binary) << bytes;
        plain = std::make_unique<FakeStorageService>("bench-token");
        secure = std::make_unique<FakeStorageService>("bench-token", &certificate);
        // The body as the client sends it, taken from one upload to a service that keeps bodies.
        cvn::testing::HttpTestServer keeper([&](const cvn::testing::HttpRequest&) {
            return cvn::testing::HttpResponse::ok(R"({"file_sid":"captured"})", "application/json");
        });
        keeper.setMaxRequestBody(kFileSize + (1 << 20));
        boost::asio::io_context io;
        CVN4D::StorageInfo settings = info(*plain);
        settings.baseAddress = keeper.url("/storage");
        RefObj::Ptr<Uploader> up(new Uploader(io, settings));
        up->upload(Utils::EString(path), Utils::EString(""));
        cvn::testing::runUntil(
            io, [&] { return up->finished(); }, std::chrono::seconds(120));
        cvn::testing::runReady(io);
        if (up->uploadState() != Uploader::Completed || keeper.requests().empty()) {
            removeFile();
            std::abort();
        }
        const auto request = keeper.requests().back();
        contentType = request.header("Content-Type");
        body = request.body;
        // The file is the body's last part: it ends at the last delimiter, right behind its part's head.
        const auto& delimiters = request.delimiters;
        const size_t fileEnd = delimiters.empty() ? 0 : delimiters.back();
        fileAt = fileEnd - std::min(fileEnd, kFileSize);
        if (delimiters.size() < 2 || body.find("\r\n\r\n", delimiters[delimiters.size() - 2]) + 4 != fileAt ||
            body.compare(fileAt, kFileSize, bytes) != 0) {
            removeFile();
            std::abort();
        }
        for (auto* service : {plain.get(), secure.get()}) {
            service->keepNoRequestBodies(body.size());
            service->setBodyHelpers(kServerHelpers);
            // The file between its first and last MiB is dropped as it arrives: counted, not kept.
            service->setBodyWindow(size_t(1) << 20);
        }
    }
    // The file on disk and the servers go at the end of main: a server thread still closing a TLS connection at
    // exit would show its OpenSSL state as leaked.
    void removeFile() const {
        std::remove(path.c_str());
        ::rmdir(folder.c_str());
    }

    static CVN4D::StorageInfo info(const FakeStorageService& service) {
        CVN4D::StorageInfo i;
        i.baseAddress = service.baseUrl();
        i.containerId = service.containerSid();
        i.authKind = CVN4D::StorageInfo::Bearer;
        i.token = service.token();
        return i;
    }
};

Setup* made = nullptr;

Setup& setup() {
    static Setup* s = made = new Setup();  // Goes at the end of main, which joins the servers' threads.
    return *s;
}

// True when the service stored exactly the file under sid; the stored copy is dropped.
bool stored(FakeStorageService& service, const std::string& sid) {
    auto size = service.dropFile(sid);
    return size && *size == kFileSize;
}

bool clientUpload(FakeStorageService& service) {
    boost::asio::io_context io;
    RefObj::Ptr<Uploader> up(new Uploader(io, Setup::info(service)));
    up->upload(Utils::EString(setup().path), Utils::EString(""));
    cvn::testing::runUntil(
        io, [&] { return up->finished(); }, std::chrono::seconds(120));
    cvn::testing::runReady(io);
    return up->uploadState() == Uploader::Completed && stored(service, up->fileSid());
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The captured body for libcurl's reads: the parts' heads from memory, the file's bytes from the file.
struct BodyReader {
    FILE* file = nullptr;
    size_t at = 0;

    static size_t read(char* into, size_t size, size_t count, void* self) {
        auto& reader = *static_cast<BodyReader*>(self);
        const std::string& body = setup().body;
        const size_t fileAt = setup().fileAt;
        const size_t want = std::min(size * count, body.size() - reader.at);
        size_t n = 0;
        if (reader.at < fileAt || reader.at >= fileAt + kFileSize) {
            const size_t end = reader.at < fileAt ? fileAt : body.size();
            n = std::min(want, end - reader.at);
            std::memcpy(into, body.data() + reader.at, n);
        } else {
            n = std::fread(into, 1, std::min(want, fileAt + kFileSize - reader.at), reader.file);
            if (n == 0) return CURL_READFUNC_ABORT;
        }
        reader.at += n;
        return n;
    }
};

class CurlPoster {
public:
    explicit CurlPoster(FakeStorageService& service) : m_service(service), m_url(service.baseUrl() + "/files") {
        m_curl = curl_easy_init();
        for (std::string h : {"Content-Type: " + setup().contentType, "Authorization: Bearer " + service.token(),
                              std::string("Connection: close"), std::string("Expect:"), std::string("Accept:")})
            m_headers = curl_slist_append(m_headers, h.c_str());
        const std::string& ca = setup().pki.ca().certificatePem;
        curl_blob caBlob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &caBlob);
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, BodyReader::read);
        curl_easy_setopt(m_curl, CURLOPT_READDATA, &m_reader);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(setup().body.size()));
        curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(m_curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_answer);
    }
    ~CurlPoster() {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    CurlPoster(const CurlPoster&) = delete;
    CurlPoster& operator=(const CurlPoster&) = delete;

    bool post() {
        m_answer.clear();
        long status = 0;
        // Opened for each upload, as the client opens the file for each.
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(setup().path.c_str(), "rb"), std::fclose);
        if (!file) return false;
        std::setvbuf(file.get(), nullptr, _IONBF, 0);
        m_reader = BodyReader{file.get(), 0};
        if (curl_easy_perform(m_curl) != CURLE_OK) return false;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        const std::string key = "\"file_sid\":\"";
        const size_t at = m_answer.find(key);
        if (status != 200 || at == std::string::npos) return false;
        const size_t from = at + key.size();
        return stored(m_service, m_answer.substr(from, m_answer.find('"', from) - from));
    }

private:
    FakeStorageService& m_service;
    std::string m_url;
    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_answer;
    BodyReader m_reader;
};

// What the busiest of the server's threads spent between two readings of its CPU time: the connection threads
// read one upload at a time, so they count as one.
double busiestSince(const cvn::testing::HttpTestServer::CpuTime& start, const FakeStorageService& service) {
    const auto now = service.cpuTime();
    double busiest = now.connections - start.connections;
    for (size_t i = 0; i < now.helpers.size() && i < start.helpers.size(); ++i)
        busiest = std::max(busiest, now.helpers[i] - start.helpers[i]);
    return busiest;
}

// Client and libcurl alternate, one upload each per iteration; counters are MiB/s over the repetition. The
// "server" rates are over the busiest server thread's CPU time during the client's and libcurl's uploads.
void paired(benchmark::State& state, bool tls) {
    FakeStorageService& service = tls ? *setup().secure : *setup().plain;
    CurlPoster curl(service);
    double clientSeconds = 0;
    double curlSeconds = 0;
    double serverSeconds = 0;      // During the client's uploads.
    double serverCurlSeconds = 0;  // During libcurl's.
    // One untimed upload of each first: the server's first bodies of a run go into fresh pages.
    static bool warm[2] = {false, false};
    if (!warm[tls]) {
        warm[tls] = true;
        if (!clientUpload(service) || !curl.post()) return state.SkipWithError("warm-up upload failed");
    }
    for (auto _ : state) {
        auto start = Clock::now();
        auto cpu = service.cpuTime();
        if (!clientUpload(service)) {
            state.SkipWithError("client upload failed");
            break;
        }
        clientSeconds += seconds(start);
        serverSeconds += busiestSince(cpu, service);
        start = Clock::now();
        cpu = service.cpuTime();
        if (!curl.post()) {
            state.SkipWithError("curl upload failed");
            break;
        }
        curlSeconds += seconds(start);
        serverCurlSeconds += busiestSince(cpu, service);
    }
    if (!service.violations().empty()) state.SkipWithError(service.violations().front().c_str());
    const double mib = double(state.iterations()) * double(kFileSize) / double(1 << 20);
    if (clientSeconds > 0 && curlSeconds > 0 && serverSeconds > 0 && serverCurlSeconds > 0) {
        state.counters["client_MiB/s"] = mib / clientSeconds;
        state.counters["curl_MiB/s"] = mib / curlSeconds;
        state.counters["ratio"] = curlSeconds / clientSeconds;
        state.counters["server_MiB/s"] = mib / serverSeconds;
        state.counters["server_curl_MiB/s"] = mib / serverCurlSeconds;
    }
}

// The client's request as bytes, for the lanes that measure a server alone.
std::string rawRequest(const FakeStorageService& service) {
    const std::string base = service.baseUrl();
    const std::string target = base.substr(base.find('/', 8)) + "/files";
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + setup().contentType +
           "\r\nAuthorization: Bearer " + service.token() +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(setup().body.size()) + "\r\n\r\n" +
           setup().body;
}

void dropStored(FakeStorageService& service) {
    for (const auto& upload : service.uploads())
        if (!upload.sid.empty()) service.dropFile(upload.sid);
}

// The same request bytes written by a thread of their own; the answer read on this one.
void raw(benchmark::State& state) {
    FakeStorageService& service = *setup().plain;
    const std::string request = rawRequest(service);
    double total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        cvn::bench::RawClient client(service.port());
        std::string head;
        // The write thread ends with the body; the answer's header block is enough to know it was taken.
        if (!client.valid() || !client.stream(request, 0) ||
            !client.readUntil("\r\n\r\n", head, std::chrono::seconds(60)) || head.rfind("HTTP/1.1 200", 0) != 0) {
            state.SkipWithError("raw upload failed");
            break;
        }
        total += seconds(start);
        // Each stored file goes before the next upload, as the paired lanes' do.
        dropStored(service);
    }
    if (total > 0)
        state.counters["raw_MiB/s"] = double(state.iterations()) * double(kFileSize) / double(1 << 20) / total;
}

// One upload over TLS from OpenSSL on a blocking socket: the request in large writes, then the answer's head.
bool rawTlsUpload(SSL_CTX* context, uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    cvn::cholders::SslPtr ssl(SSL_new(context));
    bool ok = ssl && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    // Records go out through a buffer in runs of up to 1 MiB, so that this lane's own writes (one per 16 KiB
    // record) do not hold the server back; it stays the server's bound.
    BIO* socket = ok ? BIO_new_socket(fd, BIO_NOCLOSE) : nullptr;
    BIO* out = socket ? BIO_new(BIO_f_buffer()) : nullptr;
    if (out && BIO_set_write_buffer_size(out, 1 << 20) == 1 && BIO_up_ref(socket) == 1) {
        BIO_push(out, socket);
        SSL_set_bio(ssl.get(), socket, out);
    } else {
        BIO_free(out);
        BIO_free(socket);
        ok = false;
    }
    ok = ok && SSL_connect(ssl.get()) == 1;
    for (size_t sent = 0; ok && sent < request.size();) {
        size_t n = 0;
        ok = SSL_write_ex(ssl.get(), request.data() + sent, std::min<size_t>(request.size() - sent, 1 << 20), &n) == 1;
        sent += n;
    }
    ok = ok && BIO_flush(SSL_get_wbio(ssl.get())) == 1;
    std::string head;
    char buffer[4096];
    for (int guard = 0; ok && guard < 1000 && head.find("\r\n\r\n") == std::string::npos; ++guard) {
        size_t n = 0;
        ok = SSL_read_ex(ssl.get(), buffer, sizeof(buffer), &n) == 1;
        head.append(buffer, n);
    }
    if (ssl && SSL_get_wbio(ssl.get())) {
        SSL_shutdown(ssl.get());
        BIO_flush(SSL_get_wbio(ssl.get()));
    }
    ssl.reset();
    ::close(fd);
    return ok && head.rfind("HTTP/1.1 200", 0) == 0;
}

// The same request over TLS from a plain OpenSSL client: what the TLS server itself takes.
void rawTls(benchmark::State& state) {
    FakeStorageService& service = *setup().secure;
    const std::string request = rawRequest(service);
    cvn::cholders::SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context) return state.SkipWithError("no TLS context");
    // The service's own certificate; what is measured is the server taking the bytes.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    double total = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!rawTlsUpload(context.get(), service.port(), request)) {
            state.SkipWithError("raw TLS upload failed");
            break;
        }
        total += seconds(start);
        dropStored(service);
    }
    if (total > 0)
        state.counters["raw_MiB/s"] = double(state.iterations()) * double(kFileSize) / double(1 << 20) / total;
}

void BM_UploadHttp(benchmark::State& state) { paired(state, false); }
void BM_UploadHttps(benchmark::State& state) { paired(state, true); }
void BM_RawPostHttp(benchmark::State& state) { raw(state); }
void BM_RawPostHttps(benchmark::State& state) { rawTls(state); }

BENCHMARK(BM_UploadHttp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(4));
BENCHMARK(BM_UploadHttps)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(4));
BENCHMARK(BM_RawPostHttp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(4));
BENCHMARK(BM_RawPostHttps)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(4));

// The ratio only when the server alone (by its busiest thread's CPU time) takes at least twice the client's rate
// and twice libcurl's: below that the server may be what holds an upload back.
void printRatios(const cvn::bench::Figures& figures, const char* scheme, const std::string& name,
                 const std::string& rawName) {
    std::vector<double> ratios = figures.values(name, "ratio");
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const double client = figures.median(name, "client_MiB/s");
    const double curl = figures.median(name, "curl_MiB/s");
    const double server = figures.median(name, "server_MiB/s");
    const double serverCurl = figures.median(name, "server_curl_MiB/s");
    const double lead = std::min(server / client, serverCurl / curl);
    std::printf(
        "%-5s %zu MiB upload: client %.0f MiB/s, libcurl %.0f MiB/s; the server alone by its busiest thread %.0f MiB/s "
        "(%.1fx the client) and %.0f MiB/s (%.1fx libcurl); a raw sender through it %.0f MiB/s; ",
        scheme, kFileSize >> 20, client, curl, server, server / client, serverCurl, serverCurl / curl,
        figures.median(rawName, "raw_MiB/s"));
    if (lead < 2) {
        std::printf("no ratio: the server's lead is under 2x\n");
        return;
    }
    std::printf("client/libcurl ratio min %.2f median %.2f max %.2f (%zu repetitions)\n", ratios.front(),
                figures.median(name, "ratio"), ratios.back(), ratios.size());
}

}  // namespace cvn4d_upload_bench

int main(int argc, char** argv) {
    using namespace cvn4d_upload_bench;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    cvn::bench::Figures figures;
    const bool ran = cvn::bench::runAll(argc, argv, figures);
    if (made) {
        made->removeFile();
        delete made;
        made = nullptr;
    }
    if (!ran) return 1;
    std::printf(
        "peers: libcurl posting the same body to the same FakeStorageService (plain and TLS, reading on one thread "
        "per connection with %zu helpers); the raw senders: the same request from a plain socket (http) and from "
        "OpenSSL on a blocking socket (https)\n",
        kServerHelpers);
    printRatios(figures, "http", "BM_UploadHttp", "BM_RawPostHttp");
    printRatios(figures, "https", "BM_UploadHttps", "BM_RawPostHttps");
    curl_global_cleanup();
    return 0;
}
