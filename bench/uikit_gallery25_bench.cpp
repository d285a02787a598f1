// The video stage page under a private X server: its gallery of 25 video slots, fed by 25 peer streams of 256x144
// pictures at 30 frames per second, each through a real render stream into its slot's "ucc-video-stream" element,
// in a 1280x720 stage. Beside it, in the same run, the same page's compact view of one video slot fed by one
// 1280x720 stream (the same pixels per second). Each picture carries its number in a row of blocks; the page reads
// every slot's canvas once per animation frame and tells the native side of each new number. Reports the frames
// shown per second of the slowest, median and fastest tile, the CPU of this (the UI) process and of the web
// processes for both layouts, and the ratio of the gallery's web-process CPU to the single stream's.
#include "BenchSupport.h"
#include "PageStreamBench.h"
#include "Streams/impl/RenderStreams.h"
#include "Streams/impl/VideoStreamBehaviour.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_vie/ViETypes.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {
extern const unsigned char gallery25Pages[];
extern const size_t gallery25Pages_size;
}  // namespace cvn::testing

namespace uikit_gallery25_bench {

const cvn::bench::Peer kPeer(
    "the same stage page's compact view of one video slot fed by one 1280x720 peer stream at 30 per second (the "
    "same pixels per second), in the same run");

using cvn::bench::pagestream::Clock;
using cvn::bench::pagestream::CpuMark;
using cvn::bench::pagestream::cpuPercent;
using cvn::bench::pagestream::Display;
using cvn::bench::pagestream::FakeSession;
using cvn::bench::pagestream::NoEvents;
using cvn::bench::pagestream::NumberedPicture;
using cvn::bench::pagestream::PageWindow;
using cvn::bench::pagestream::Root;
using cvn::bench::pagestream::runUntil;

constexpr int kTiles = 25;
constexpr int kTileWidth = 256;
constexpr int kTileHeight = 144;
constexpr uint32_t kMainStreamId = 100;
constexpr auto kFramePeriod = std::chrono::microseconds(33333);

// The page's reports: each new picture number it found in a tile's canvas.
class Probe : public sciter::om::asset<Probe> {
public:
    void shown(int tile, int seq) { arrivals.push_back({tile, seq}); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Probe", {method<&Probe::shown>("shown")}, {});
        return def.get();
    }
    struct Arrival {
        int tile;
        int seq;
    };
    std::vector<Arrival> arrivals;
};

// The registry with the peer streams the page's elements ask for.
class SomeStreams final : public Streams::IStreamsController {
public:
    void registerDestination(uint32_t id, Streams::RenderDestination* d) override {
        const auto it = streams.find(id);
        if (it == streams.end()) return;
        it->second->addDestination(d);
        bound[id] = d;
    }
    void unregisterDestination(uint32_t id, Streams::RenderDestination* d) override {
        const auto it = streams.find(id);
        if (it == streams.end()) return;
        it->second->removeDestination(d);
        if (bound[id] == d) bound.erase(id);
    }
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override {
        const auto it = streams.find(id);
        return it == streams.end() ? nullptr : it->second;
    }
    std::map<uint32_t, std::shared_ptr<Streams::PeerVideoStream>> streams;
    std::map<uint32_t, Streams::RenderDestination*> bound;
};

struct PageFigures {
    std::vector<double> tileFps;  // Per tile, in tile order.
    double uiCpu = 0;
    double webCpu = 0;
    size_t webProcesses = 0;
};

// Shows one page and measures it over `measure` once every tile showed a picture and a second has passed.
bool measurePage(cvn::mainloop::MainLoop& loop, const char16_t* url, int tiles, Clock::duration measure,
                 const std::function<bool()>& ready, PageFigures& out, std::string& error) {
    sciter::om::hasset<Root<Probe>> root(new Root<Probe>());
    SciterSetGlobalAsset(root.ptr());
    sciter::om::hasset<PageWindow> window(new PageWindow(url));
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe* probe = root->probe.ptr();
    const auto allShown = [&] {
        std::vector<bool> seen(size_t(tiles), false);
        int count = 0;
        for (const Probe::Arrival& a : probe->arrivals) {
            if (a.tile >= 0 && a.tile < tiles && !seen[size_t(a.tile)]) {
                seen[size_t(a.tile)] = true;
                ++count;
            }
        }
        return count == tiles;
    };
    bool ok = runUntil(loop, ready, std::chrono::seconds(60));
    if (!ok) error = "the page's elements never bound to their streams";
    if (ok && !runUntil(loop, allShown, std::chrono::seconds(60))) {
        ok = false;
        error = "a tile never showed a picture";
    }
    if (ok) {
        runUntil(
            loop, [] { return false; }, std::chrono::seconds(1));
        const size_t first = probe->arrivals.size();
        const CpuMark start = CpuMark::now();
        runUntil(
            loop, [] { return false; }, measure);
        const CpuMark end = CpuMark::now();
        const size_t last = probe->arrivals.size();
        const double wall = std::chrono::duration<double>(end.at - start.at).count();
        std::vector<size_t> shown(size_t(tiles), 0);
        for (size_t i = first; i < last; ++i) {
            const int tile = probe->arrivals[i].tile;
            if (tile >= 0 && tile < tiles) ++shown[size_t(tile)];
        }
        out.tileFps.clear();
        for (size_t n : shown) out.tileFps.push_back(double(n) / wall);
        std::tie(out.uiCpu, out.webCpu) = cpuPercent(start, end);
        out.webProcesses = end.web.size();
        if (*std::min_element(shown.begin(), shown.end()) == 0) {
            ok = false;
            error = "a tile showed no picture while measuring";
        }
    }
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    runUntil(
        loop, [] { return false; }, std::chrono::milliseconds(200));
    SciterReleaseGlobalAsset(root.ptr());
    return ok;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Streams `ids` (each its own numbered picture of the given size, 30 per second from one delivery thread, as the
// SDK's) into the page at `url` and measures it.
bool streamIntoPage(cvn::mainloop::MainLoop& loop, const char16_t* url, const std::vector<uint32_t>& ids, int width,
                    int height, Clock::duration measure, PageFigures& out, std::string& error) {
    FakeSession fake;
    NoEvents events;
    auto registry = std::make_shared<SomeStreams>();
    // Numbers from 1 to 255 in eight blocks.
    std::vector<std::unique_ptr<NumberedPicture>> pictures;
    for (uint32_t id : ids) {
        auto stream = std::make_shared<Streams::PeerVideoStream>(id, &events, fake.services);
        stream->start();
        registry->streams[id] = stream;
        pictures.push_back(std::make_unique<NumberedPicture>(width, height));
        std::lock_guard<std::mutex> guard(fake.video.lock);
        fake.video.renderFrames[id] = pictures.back()->frame;
    }
    Streams::setStreams(registry);

    std::atomic<bool> producing{true};
    std::thread sdk([&] {
        auto next = Clock::now();
        // Bounded: far more pictures than a run shows.
        for (int n = 1; n < 65536 && producing.load(); ++n) {
            std::this_thread::sleep_until(next);
            next += kFramePeriod;
            for (size_t i = 0; i < ids.size(); ++i) {
                pictures[i]->mark(n % 255 + 1, 8);
                registry->streams.at(ids[i])->onFrameAvailable(pictures[i]->frame);
            }
        }
    });
    const bool ok = measurePage(
        loop, url, int(ids.size()), measure, [&] { return registry->bound.size() == ids.size(); }, out, error);
    producing = false;
    sdk.join();
    for (auto& [id, stream] : registry->streams) stream->stop();
    Streams::setStreams(nullptr);
    return ok;
}

void BM_Gallery25BesideOne720pStream(benchmark::State& state) {
    (void)&Streams::video_generated_stream_factory_instance;
    // Left for the process's end, as GTK's display is.
    static Display* display = new Display(cvn::testing::gallery25Pages, cvn::testing::gallery25Pages_size);
    std::string error;
    if (!display->kit) {
        state.SkipWithError(display->error.c_str());
        return;
    }
    auto& loop = display->loop;
    const Clock::duration measure = cvn::bench::smoke() ? std::chrono::seconds(2) : std::chrono::seconds(10);
    std::vector<uint32_t> tileIds;
    for (int i = 1; i <= kTiles; ++i) tileIds.push_back(uint32_t(i));

    for (auto _ : state) {
        PageFigures gallery, single;
        if (!streamIntoPage(*loop, u"this://app/gallery.html", tileIds, kTileWidth, kTileHeight, measure, gallery,
                            error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (!streamIntoPage(*loop, u"this://app/single.html", {kMainStreamId}, kTileWidth * 5, kTileHeight * 5, measure,
                            single, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["tile_fps_min"] = *std::min_element(gallery.tileFps.begin(), gallery.tileFps.end());
        state.counters["tile_fps_median"] = median(gallery.tileFps);
        state.counters["tile_fps_max"] = *std::max_element(gallery.tileFps.begin(), gallery.tileFps.end());
        state.counters["tiles_at_25fps"] =
            double(std::count_if(gallery.tileFps.begin(), gallery.tileFps.end(), [](double fps) { return fps >= 25; }));
        state.counters["ui_cpu_pct"] = gallery.uiCpu;
        state.counters["web_cpu_pct"] = gallery.webCpu;
        state.counters["web_processes"] = double(gallery.webProcesses);
        state.counters["single_fps"] = single.tileFps.front();
        state.counters["single_ui_cpu_pct"] = single.uiCpu;
        state.counters["single_web_cpu_pct"] = single.webCpu;
        state.counters["web_cpu_ratio"] = single.webCpu > 0 ? gallery.webCpu / single.webCpu : 0;
        state.counters["ui_cpu_ratio"] = single.uiCpu > 0 ? gallery.uiCpu / single.uiCpu : 0;
    }
}

BENCHMARK(BM_Gallery25BesideOne720pStream)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace uikit_gallery25_bench

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    cvn::bench::printRatio(figures, "BM_Gallery25BesideOne720pStream", "web CPU gallery/single", "web_cpu_pct",
                           "single_web_cpu_pct");
    cvn::bench::printRatio(figures, "BM_Gallery25BesideOne720pStream", "UI CPU gallery/single", "ui_cpu_pct",
                           "single_ui_cpu_pct");
    return 0;
}
