// Checking a 200 MiB package (MD5 and its P-256 signature in one streamed read) beside reading the same file alone,
// in the same run. Every printed ratio is of medians over the repetitions of one process.
#include "BenchSupport.h"

#include "cvn_platform_crypto/SignedFile.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Package {
    std::string path;
    std::string signature;
    std::string keyPem;
    size_t size = 0;
};

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Made once per process: the file on disk (warm in the page cache after the first read), signed by a fresh key. Its
// name is gone as soon as it is made: the runs open it through the descriptor kept open, so nothing is left behind
// however the process ends.
const Package& package() {
    static const Package made = [] {
        Package p;
        p.size = static_cast<size_t>(cvn::bench::smoke() ? 4 : 200) << 20;
        char name[] = "/tmp/cvn-bench-package-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        ::unlink(name);
        p.path = "/proc/self/fd/" + std::to_string(fd);
        EVP_PKEY* key = EVP_EC_gen("P-256");
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        std::vector<unsigned char> block(1 << 20);
        for (size_t done = 0; done < p.size; done += block.size()) {
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>((done >> 20) * 31 + i * 7);
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
            EVP_DigestSignUpdate(ctx, block.data(), block.size());
        }
        size_t length = 0;
        EVP_DigestSignFinal(ctx, nullptr, &length);
        p.signature.resize(length);
        EVP_DigestSignFinal(ctx, reinterpret_cast<unsigned char*>(p.signature.data()), &length);
        p.signature.resize(length);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        const long pemLength = BIO_get_mem_data(bio, &data);
        p.keyPem.assign(data, static_cast<size_t>(pemLength));
        BIO_free(bio);
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
        return p;
    }();
    return made;
}

void BM_ReadAlone(benchmark::State& state) {
    const Package& p = package();
    std::vector<unsigned char> block(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(p.path.c_str(), O_RDONLY);
        size_t total = 0;
        for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;) total += static_cast<size_t>(got);
        ::close(fd);
        if (total != p.size) return state.SkipWithError("short read");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size));
}

void BM_CheckSignedFile(benchmark::State& state) {
    const Package& p = package();
    const long before = peakKiB();
    for (auto _ : state) {
        const int fd = ::open(p.path.c_str(), O_RDONLY);
        const cvn::crypto::SignedFileCheck check = cvn::crypto::checkSignedFile(fd, p.signature, p.keyPem);
        ::close(fd);
        if (!check.signatureValid) return state.SkipWithError("signature refused");
        benchmark::DoNotOptimize(check.md5Hex.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size));
    state.counters["peak_growth_kib"] = static_cast<double>(peakKiB() - before);
}

BENCHMARK(BM_ReadAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckSignedFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    package();  // before any measured run, so that its making and its peak count in neither
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double read = figures.median("BM_ReadAlone", "seconds");
    const double check = figures.median("BM_CheckSignedFile", "seconds");
    std::printf("peer: the same file read alone in 1 MiB blocks\n");
    std::printf(
        "%zu MiB check %.3f s, read alone %.3f s, check/read time ratio %.2f, peak memory growth %.0f KiB "
        "(medians of %d repetitions)\n",
        package().size >> 20, check, read, read > 0 ? check / read : 0.0,
        figures.median("BM_CheckSignedFile", "peak_growth_kib"), figures.repetitions());
    return 0;
}
