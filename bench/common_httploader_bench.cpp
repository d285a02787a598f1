// Requests per second of the HTTP loader against the loopback server, plain and over TLS, next to libcurl making
// the same requests (same headers, a new connection each, no TLS session reuse) in the same run. Then the time of
// one 64 MiB body sent chunked and ended by the close, as ratios to the same body with a length: a body of unknown
// length must load in time proportional to its size too.
#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;

const std::string kBody(1024, 'b');

// Best requests per second of each benchmark over its runs (repetitions), for the ratio printed at the end.
std::map<std::string, double> g_rates;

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

void record(benchmark::State& state, const std::string& name, std::chrono::steady_clock::time_point start) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double rate = seconds > 0 ? double(state.iterations()) / seconds : 0;
    if (rate > g_rates[name]) g_rates[name] = rate;
    state.counters["req/s"] = rate;
}

void loaderRequests(benchmark::State& state, bool tls) {
    const std::string url = servers().url(tls);
    boost::asio::io_context io;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        RefObj::Ptr<BenchLoader> loader(new BenchLoader(io));
        loader->setURL(url);
        loader->setResolvedAddressesForTesting({"127.0.0.1"});
        loader->run();
        cvn::testing::runUntil(io, [&] { return loader->getState() >= 100; });
        if (loader->getState() != ASIO::BaseHTTPLoader::StateDone || loader->getBuffer().bufferSize() != kBody.size()) {
            state.SkipWithError("load failed");
            break;
        }
        cvn::testing::runReady(io);
    }
    record(state, std::string("loader ") + (tls ? "https" : "http"), start);
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void curlRequests(benchmark::State& state, bool tls) {
    const std::string url = servers().url(tls);
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const char* h : {"Pragma: no-cache", "Cache-Control: no-cache", "Accept:", "Connection: close"})
        headers = curl_slist_append(headers, h);
    curl_slist* resolve =
        curl_slist_append(nullptr, ("server.test:" + std::to_string(servers().secure.port()) + ":127.0.0.1").c_str());
    const std::string& ca = servers().pki.ca().certificatePem;
    curl_blob caBlob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zorn HTTP loader");
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &caBlob);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        received.clear();
        if (curl_easy_perform(curl) != CURLE_OK || received.size() != kBody.size()) {
            state.SkipWithError("curl request failed");
            break;
        }
    }
    record(state, std::string("curl ") + (tls ? "https" : "http"), start);
    curl_slist_free_all(resolve);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

void BM_LoaderHttp(benchmark::State& state) { loaderRequests(state, false); }
void BM_CurlHttp(benchmark::State& state) { curlRequests(state, false); }
void BM_LoaderHttps(benchmark::State& state) { loaderRequests(state, true); }
void BM_CurlHttps(benchmark::State& state) { curlRequests(state, true); }

BENCHMARK(BM_LoaderHttp)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlHttp)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoaderHttps)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlHttps)->UseRealTime()->MinTime(2.0);

// ---- 64 MiB bodies

constexpr size_t kLargeBody = size_t(64) << 20;
enum class Framing { Length, Chunked, Close };
const char* const kFramingNames[] = {"length", "chunked", "close"};

// Best seconds per load of each large-body benchmark.
std::map<std::string, double> g_seconds;

// Each answer is serialized once; the handler hands out a copy of the bytes.
struct LargeServers {
    std::string answers[3];
    HttpTestServer plain{[this](const HttpRequest& r) { return answer(r); }};
    HttpTestServer secure{[this](const HttpRequest& r) { return answer(r); },
                          cvn::testing::tlsHttpChannels(servers().certificate)};

    LargeServers() {
        const std::string body(kLargeBody, 'L');
        for (int f = 0; f < 3; ++f) {
            HttpResponse response = HttpResponse::ok(body, "application/octet-stream");
            response.framing = Framing(f) == Framing::Length    ? HttpResponse::Framing::Length
                               : Framing(f) == Framing::Chunked ? HttpResponse::Framing::Chunked
                                                                : HttpResponse::Framing::Close;
            // 16 KiB chunks, as a server streaming a generated body sends them.
            if (Framing(f) == Framing::Chunked) response.chunks.assign(kLargeBody / 16384 - 1, 16384);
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

LargeServers& largeServers() {
    static LargeServers* s = new LargeServers();  // Lives until the process ends, like servers().
    return *s;
}

void largeBody(benchmark::State& state, bool tls, Framing framing) {
    const std::string url = largeServers().url(tls, framing);
    const std::string name = std::string(tls ? "https " : "http ") + kFramingNames[int(framing)];
    boost::asio::io_context io;
    double best = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        RefObj::Ptr<BenchLoader> loader(new BenchLoader(io));
        loader->setURL(url);
        loader->setResolvedAddressesForTesting({"127.0.0.1"});
        loader->run();
        cvn::testing::runUntil(
            io, [&] { return loader->getState() >= 100; }, std::chrono::milliseconds(120000));
        if (loader->getState() != ASIO::BaseHTTPLoader::StateDone || loader->getBuffer().bufferSize() != kLargeBody) {
            state.SkipWithError("load failed");
            break;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (best == 0 || seconds < best) best = seconds;
        cvn::testing::runReady(io);
    }
    if (best > 0 && (g_seconds[name] == 0 || best < g_seconds[name])) g_seconds[name] = best;
    state.counters["MiB/s"] = best > 0 ? 64.0 / best : 0;
}

void BM_Large64MiBHttpLength(benchmark::State& state) { largeBody(state, false, Framing::Length); }
void BM_Large64MiBHttpChunked(benchmark::State& state) { largeBody(state, false, Framing::Chunked); }
void BM_Large64MiBHttpClose(benchmark::State& state) { largeBody(state, false, Framing::Close); }
void BM_Large64MiBHttpsLength(benchmark::State& state) { largeBody(state, true, Framing::Length); }
void BM_Large64MiBHttpsChunked(benchmark::State& state) { largeBody(state, true, Framing::Chunked); }
void BM_Large64MiBHttpsClose(benchmark::State& state) { largeBody(state, true, Framing::Close); }

BENCHMARK(BM_Large64MiBHttpLength)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Large64MiBHttpChunked)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Large64MiBHttpClose)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Large64MiBHttpsLength)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Large64MiBHttpsChunked)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Large64MiBHttpsClose)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void printLargeRatios(const char* scheme) {
    double length = g_seconds[std::string(scheme) + " length"];
    if (length <= 0) return;
    for (const char* framing : {"chunked", "close"}) {
        double seconds = g_seconds[std::string(scheme) + " " + framing];
        if (seconds <= 0) continue;
        std::printf("%-5s 64 MiB %-7s %.3f s, with length %.3f s, ratio %.2f\n", scheme, framing, seconds, length,
                    seconds / length);
    }
}

void printRatio(const char* scheme) {
    double loader = g_rates[std::string("loader ") + scheme];
    double curl = g_rates[std::string("curl ") + scheme];
    if (loader <= 0 || curl <= 0) return;
    std::printf("%-5s loader %.0f req/s, libcurl %.0f req/s, loader/libcurl ratio %.2f\n", scheme, loader, curl,
                loader / curl);
}

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio("http");
    printRatio("https");
    printLargeRatios("http");
    printLargeRatios("https");
    curl_global_cleanup();
    return 0;
}
