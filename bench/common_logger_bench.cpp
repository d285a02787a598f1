// Logger throughput to a file handler, and the cost of a line whose level is disabled.
#include "BenchSupport.h"
#include "cvn_common/Log/Handler.h"
#include "cvn_common/Log/Logger.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Times one log call per iteration at two levels, one the file handler accepts and one it leaves
// out, through a logger both benchmarks share.
const cvn::bench::Peer kPeer("none: absolute figures (a file handler's lines per second, a disabled line's cost)");

Log::Logger& benchLogger() {
    // The static runs this setup once; a handler added on each call would write every line again.
    static Log::Logger* logger = [] {
        Log::Logger* l = Log::Logger::instance();
        auto* file = new Log::FileHandler(nullptr, false);
        std::string path = "/tmp/cvn_logger_bench." + std::to_string(getpid()) + ".log";
        // The mask leaves out DBG, the level BM_LoggerDisabledLevel logs at.
        file->init(path.c_str(), Log::PNC | Log::FLT | Log::WRN | Log::INF, true);
        std::remove(path.c_str());  // The open stream keeps writing; nothing is left behind.
        l->addHandler(file);
        l->setThreadName("BENCH");
        return l;
    }();
    return *logger;
}

void BM_LoggerLinesToFile(benchmark::State& state) {
    // Called before the loop so that opening the file stays out of the timing.
    benchLogger();
    int64_t i = 0;
    for (auto _ : state) LOGF(Log::INF, "[bench] line number=%lld host=%s", static_cast<long long>(i++), "example");
    // One line per iteration, so items per second are lines per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLinesToFile);

void BM_LoggerDisabledLevel(benchmark::State& state) {
    benchLogger();
    int64_t i = 0;
    for (auto _ : state) LOGF(Log::DBG, "[bench] line number=%lld host=%s", static_cast<long long>(i++), "example");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerDisabledLevel);

}  // namespace
