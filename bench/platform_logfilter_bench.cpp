// Lines per second through the client's masking log handler beside the plain file handler, both flushing every
// line as the client's file does.
#include "BenchSupport.h"
#include "Platform/linux/FilteredFileHandler.h"
#include "cvn_common/Log/Handler.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

const cvn::bench::Peer kPeer("the plain file handler, flushing every line alike");

std::string scratchPath(const char* what) {
    return "/tmp/cvn_logfilter_bench." + std::to_string(::getpid()) + "." + what + ".log";
}

// EString only views its text, so the text lives as long as the line.
const Utils::EString& sampleLine() {
    static const std::string text(
        "[http] GET /api/v3/meetings?access_token=abcdef0123456789&page=2 status=200 bytes=5123 "
        "host=api.example took=41ms");
    static const Utils::EString line(text);
    return line;
}

void BM_PlainFileHandler(benchmark::State& state) {
    const std::string path = scratchPath("plain");
    Log::FileHandler handler(nullptr, true);
    handler.init(path.c_str(), 0xFFFFFFFFu, true);
    std::remove(path.c_str());
    for (auto _ : state) handler.pushMessage(0x8, __FILE__, __LINE__, sampleLine());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFileHandler);

void BM_MaskingFileHandler(benchmark::State& state) {
    const std::string path = scratchPath("masking");
    FilteredFileHandler handler(path.c_str(), 0xFFFFFFFFu, true);
    for (const auto& filter : FilteredFileHandler::clientFilters()) handler.addFilter(filter);
    std::remove(path.c_str());
    for (auto _ : state) handler.pushMessage(0x8, __FILE__, __LINE__, sampleLine());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MaskingFileHandler);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    cvn::bench::printTimeRatio(figures, "masking/plain file handler per line", "BM_MaskingFileHandler",
                               "BM_PlainFileHandler");
    return 0;
}
