// Requests per second of the HTTP loader against the loopback server, plain and over TLS, next to libcurl making
// the same requests (same headers, a new connection each, no TLS session reuse), the two taking turns. Then the time of
// one 64 MiB body sent chunked and ended by the close, and a 160 MiB one sent chunked over plain HTTP, as ratios to
// the same body with a length: a body of unknown length must load in time proportional to its size too. Every printed
// ratio is of medians over the repetitions of the full runs (never the short runs that choose an iteration count).
#include "BenchSupport.h"
#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;

const std::string kBody(1024, 'b');

struct Servers {
    cvn::testing::TestPki pki;
    cvn::testing::TestCertificate certificate = pki.issue({"server.test"});
    HttpTestServer plain{[](const HttpRequest&) { return HttpResponse::ok(kBody); }};
    HttpTestServer secure{[](const HttpRequest&) { return HttpResponse::ok(kBody); },
                          cvn::testing::tlsHttpChannels(certificate)};

    Servers() { pki.trustForTesting(); }
    std::string url(bool tls) const {
        return tls ? "https://server.test:" + std::to_string(secure.port()) + "/bench" : plain.url("/bench");
    }
};

Servers& servers() {
    static Servers* s = new Servers();  // Lives until the process ends; its threads serve every benchmark.
    return *s;
}

class BenchLoader : public ASIO::BaseHTTPLoader {
public:
    explicit BenchLoader(boost::asio::io_context& io) : BaseHTTPLoader(io, 4096) {}

protected:
    void onStateChanged() override {}
    void onExError(unsigned, int, const char*) override {}
};

// One request of the loader, on a new connection.
bool loaderRequest(boost::asio::io_context& io, const std::string& url) {
    RefObj::Ptr<BenchLoader> loader(new BenchLoader(io));
    loader->setURL(url);
    loader->setResolvedAddressesForTesting({"127.0.0.1"});
    loader->run();
    cvn::testing::runUntil(io, [&] { return loader->getState() >= 100; });
    const bool ok =
        loader->getState() == ASIO::BaseHTTPLoader::StateDone && loader->getBuffer().bufferSize() == kBody.size();
    cvn::testing::runReady(io);
    return ok;
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// libcurl making the loader's request: the same headers, a new connection each, no TLS session reuse.
class CurlRequests {
public:
    explicit CurlRequests(const std::string& url) : m_url(url), m_curl(curl_easy_init()) {
        for (const char* h : {"Pragma: no-cache", "Cache-Control: no-cache", "Accept:", "Connection: close"})
            m_headers = curl_slist_append(m_headers, h);
        m_resolve = curl_slist_append(
            nullptr, ("server.test:" + std::to_string(servers().secure.port()) + ":127.0.0.1").c_str());
        const std::string& ca = servers().pki.ca().certificatePem;
        curl_blob caBlob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "Zorn HTTP loader");
        curl_easy_setopt(m_curl, CURLOPT_RESOLVE, m_resolve);
        curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &caBlob);
        curl_easy_setopt(m_curl, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(m_curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_received);
    }
    ~CurlRequests() {
        curl_slist_free_all(m_resolve);
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }
    CurlRequests(const CurlRequests&) = delete;
    CurlRequests& operator=(const CurlRequests&) = delete;

    bool request() {
        m_received.clear();
        return curl_easy_perform(m_curl) == CURLE_OK && m_received.size() == kBody.size();
    }

private:
    std::string m_url;
    CURL* m_curl;
    curl_slist* m_headers = nullptr;
    curl_slist* m_resolve = nullptr;
    std::string m_received;
};

// The loader and libcurl take turns, a request each per iteration; each rate is over its own summed time.
void loaderBesideCurl(benchmark::State& state, bool tls) {
    const std::string url = servers().url(tls);
    boost::asio::io_context io;
    CurlRequests curl(url);
    const std::vector<std::function<bool()>> lanes = {[&] { return loaderRequest(io, url); },
                                                      [&] { return curl.request(); }};
    cvn::bench::ratesInTurns(state, lanes, {"loader_req/s", "curl_req/s"}, 1, "request failed");
}

void BM_LoaderBesideCurlHttp(benchmark::State& state) { loaderBesideCurl(state, false); }
void BM_LoaderBesideCurlHttps(benchmark::State& state) { loaderBesideCurl(state, true); }

// Four seconds each when measuring; the short pass of the test tree takes what --benchmark_min_time gives.
void measured(benchmark::internal::Benchmark* b) {
    b->UseRealTime();
    if (!cvn::bench::smoke()) b->MinTime(4.0);
}

BENCHMARK(BM_LoaderBesideCurlHttp)->Apply(measured);
BENCHMARK(BM_LoaderBesideCurlHttps)->Apply(measured);

// ---- 64 and 160 MiB bodies

// One and two MiB in the short pass of the test tree.
const size_t kLargeBody = cvn::bench::smoke() ? size_t(1) << 20 : size_t(64) << 20;
const size_t kLargerBody = cvn::bench::smoke() ? size_t(2) << 20 : size_t(160) << 20;
enum class Framing { Length, Chunked, Close };
const char* const kFramingNames[] = {"length", "chunked", "close"};

// Each answer is serialized once; the handler hands out a copy of the bytes.
struct LargeServers {
    std::string answers[3];
    HttpTestServer plain{[this](const HttpRequest& r) { return answer(r); }};
    HttpTestServer secure{[this](const HttpRequest& r) { return answer(r); },
                          cvn::testing::tlsHttpChannels(servers().certificate)};

    const size_t size;

    explicit LargeServers(size_t bodySize) : size(bodySize) {
        const std::string body(size, 'L');
        for (int f = 0; f < 3; ++f) {
            HttpResponse response = HttpResponse::ok(body, "application/octet-stream");
            response.framing = Framing(f) == Framing::Length    ? HttpResponse::Framing::Length
                               : Framing(f) == Framing::Chunked ? HttpResponse::Framing::Chunked
                                                                : HttpResponse::Framing::Close;
            // 16 KiB chunks, as a server streaming a generated body sends them.
            if (Framing(f) == Framing::Chunked) response.chunks.assign(size / 16384 - 1, 16384);
            answers[f] = response.serialize();
        }
    }

    HttpResponse answer(const HttpRequest& request) const {
        HttpResponse response;
        int f = request.target == "/chunked" ? 1 : request.target == "/close" ? 2 : 0;
        response.raw = answers[f];
        response.close = true;
        return response;
    }
    std::string url(bool tls, Framing framing) const {
        const std::string path = std::string("/") + kFramingNames[int(framing)];
        return tls ? "https://server.test:" + std::to_string(secure.port()) + path : plain.url(path);
    }
};

// Each lives until the process ends, like servers().
LargeServers& largeServers() {
    static LargeServers* s = new LargeServers(kLargeBody);
    return *s;
}
LargeServers& largerServers() {
    static LargeServers* s = new LargeServers(kLargerBody);
    return *s;
}

void largeBody(benchmark::State& state, bool tls, Framing framing, LargeServers& servers = largeServers()) {
    const std::string url = servers.url(tls, framing);
    const size_t size = servers.size;
    boost::asio::io_context io;
    for (auto _ : state) {
        RefObj::Ptr<BenchLoader> loader(new BenchLoader(io));
        loader->setURL(url);
        loader->setResolvedAddressesForTesting({"127.0.0.1"});
        loader->run();
        cvn::testing::runUntil(
            io, [&] { return loader->getState() >= 100; }, std::chrono::milliseconds(120000));
        if (loader->getState() != ASIO::BaseHTTPLoader::StateDone || loader->getBuffer().bufferSize() != size) {
            state.SkipWithError("load failed");
            break;
        }
        cvn::testing::runReady(io);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Large64MiBHttpLength(benchmark::State& state) { largeBody(state, false, Framing::Length); }
void BM_Large64MiBHttpChunked(benchmark::State& state) { largeBody(state, false, Framing::Chunked); }
void BM_Large64MiBHttpClose(benchmark::State& state) { largeBody(state, false, Framing::Close); }
void BM_Large64MiBHttpsLength(benchmark::State& state) { largeBody(state, true, Framing::Length); }
void BM_Large64MiBHttpsChunked(benchmark::State& state) { largeBody(state, true, Framing::Chunked); }
void BM_Large64MiBHttpsClose(benchmark::State& state) { largeBody(state, true, Framing::Close); }
void BM_Large160MiBHttpLength(benchmark::State& state) { largeBody(state, false, Framing::Length, largerServers()); }
void BM_Large160MiBHttpChunked(benchmark::State& state) { largeBody(state, false, Framing::Chunked, largerServers()); }

BENCHMARK(BM_Large64MiBHttpLength)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(5));
BENCHMARK(BM_Large64MiBHttpChunked)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(5));
BENCHMARK(BM_Large64MiBHttpClose)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(5));
BENCHMARK(BM_Large64MiBHttpsLength)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(5));
BENCHMARK(BM_Large64MiBHttpsChunked)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(5));
BENCHMARK(BM_Large64MiBHttpsClose)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(5));
BENCHMARK(BM_Large160MiBHttpLength)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(3));
BENCHMARK(BM_Large160MiBHttpChunked)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(cvn::bench::count(3));

// Seconds per load are the wall time of an iteration; speed is its inverse, so the ratio is length/framing time.
void printLargeRatios(const cvn::bench::Figures& figures, const char* scheme, const char* name,
                      size_t size = kLargeBody, const std::string& prefix = "BM_Large64MiB") {
    const double length = figures.median(prefix + name + "Length", "seconds");
    if (length <= 0) return;
    for (const char* framing : {"Chunked", "Close"}) {
        const double seconds = figures.median(prefix + name + framing, "seconds");
        if (seconds <= 0) continue;
        std::printf(
            "%-5s %zu MiB %-7s %.3f s, with length %.3f s, speed ratio to the length %.2f (medians of %d "
            "repetitions)\n",
            scheme, size >> 20, framing, seconds, length, length / seconds, figures.repetitions());
    }
}

void printRatio(const cvn::bench::Figures& figures, const char* scheme, const char* name) {
    const std::string benchmark = std::string("BM_LoaderBesideCurl") + name;
    const double loader = figures.median(benchmark, "loader_req/s");
    const double curl = figures.median(benchmark, "curl_req/s");
    if (loader <= 0 || curl <= 0) return;
    std::printf("%-5s loader %.0f req/s, libcurl %.0f req/s, loader/libcurl ratio %.2f (medians of %d repetitions)\n",
                scheme, loader, curl, loader / curl, figures.repetitions());
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    std::printf("peers: HttpTestServer (plain and TLS) for both the loader and libcurl\n");
    printRatio(figures, "http", "Http");
    printRatio(figures, "https", "Https");
    printLargeRatios(figures, "http", "Http");
    printLargeRatios(figures, "https", "Https");
    printLargeRatios(figures, "http", "Http", kLargerBody, "BM_Large160MiB");
    curl_global_cleanup();
    return 0;
}
