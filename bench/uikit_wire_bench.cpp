// Decoding a bridge frame that holds one map: time per key as the map grows.
#include "BenchSupport.h"
#include "cvn_platform_uikit/Wire.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const cvn::bench::Peer kPeer("none: absolute time per key as the map grows");

namespace wire = cvn::uikit::wire;

std::vector<uint8_t> mapFrame(int keys) {
    wire::Writer w;
    w.u8(wire::kMap);
    w.u32(uint32_t(keys));
    for (int i = 0; i < keys; ++i) {
        w.str("key" + std::to_string(i));
        w.u8(wire::kInt);
        w.u32(uint32_t(i));
    }
    return w.bytes();
}

void BM_DecodeMap(benchmark::State& state) {
    const auto frame = mapFrame(int(state.range(0)));
    for (auto _ : state) {
        wire::Reader r(frame.data(), frame.size());
        sciter::value v;
        if (!wire::readValue(r, &v, nullptr)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(v);
    }
    // items_per_second: keys decoded per second; its inverse is the time per key.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeMap)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
