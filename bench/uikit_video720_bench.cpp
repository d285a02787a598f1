// A 720p peer stream at 30 frames per second into a page element under a private X server: the SDK's delivery
// thread hands frames to a real render stream, which the "ucc-video-stream" element of a WebKitGTK page paints.
// Beside it, in the same run, a page that makes the same pictures itself and puts them into a canvas of its own.
// Each picture carries its number in a row of blocks; the page reads it back from its canvas once per animation
// frame and tells the native side, which stamps its arrival. Reports frames shown per second, the latency from
// onFrameAvailable to the page having the picture in its canvas (p50, p95; a page call's round trip included) and
// the CPU of this (the UI) process and of the web processes, for both pages, with the stream's ratios to the page.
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
extern const unsigned char video720Pages[];
extern const size_t video720Pages_size;
}  // namespace cvn::testing

namespace uikit_video720_bench {

const cvn::bench::Peer kPeer(
    "a page making the same pictures itself at 30 per second at the size its 640x360 element shows them, as the "
    "stream's 1280x720 pictures come to its element, and putting them into its own canvas, in the same run");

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

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kStreamId = 3;
constexpr auto kFramePeriod = std::chrono::microseconds(33333);

// The page's reports: each new picture number it found in its canvas, stamped on arrival.
class Probe : public sciter::om::asset<Probe> {
public:
    void shown(int seq) { arrivals.push_back({seq, Clock::now()}); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("Probe", {method<&Probe::shown>("shown")}, {});
        return def.get();
    }
    struct Arrival {
        int seq;
        Clock::time_point at;
    };
    std::vector<Arrival> arrivals;
};

// The registry with the one slot stream the page's element asks for.
class OneStream final : public Streams::IStreamsController {
public:
    explicit OneStream(std::shared_ptr<Streams::PeerVideoStream> s) : stream(std::move(s)) {}
    void registerDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id != stream->id()) return;
        stream->addDestination(d);
        bound = d;
    }
    void unregisterDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id != stream->id()) return;
        stream->removeDestination(d);
        if (bound == d) bound = nullptr;
    }
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override { return id == stream->id() ? stream : nullptr; }
    std::shared_ptr<Streams::PeerVideoStream> stream;
    Streams::RenderDestination* bound = nullptr;
};

struct PageFigures {
    double fps = 0;
    double uiCpu = 0;
    double webCpu = 0;
    size_t webProcesses = 0;
    std::vector<double> latenciesMs;
};

// Shows one page and measures it over `measure` once its first picture came and a second has passed. `produced`,
// when given, maps a picture number to when it went to onFrameAvailable.
bool measurePage(cvn::mainloop::MainLoop& loop, const char16_t* url, Clock::duration measure,
                 const std::function<bool()>& ready, const std::function<Clock::time_point(int)>& produced,
                 PageFigures& out, std::string& error) {
    sciter::om::hasset<Root<Probe>> root(new Root<Probe>());
    SciterSetGlobalAsset(root.ptr());
    sciter::om::hasset<PageWindow> window(new PageWindow(url));
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe* probe = root->probe.ptr();
    bool ok = ready ? runUntil(loop, ready, std::chrono::seconds(60)) : true;
    if (!ok) error = "the page's element never bound to its stream";
    if (ok && !runUntil(
                  loop, [&] { return !probe->arrivals.empty(); }, std::chrono::seconds(60))) {
        ok = false;
        error = "the page never showed a picture";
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
        out.fps = double(last - first) / wall;
        std::tie(out.uiCpu, out.webCpu) = cpuPercent(start, end);
        out.webProcesses = end.web.size();
        if (produced) {
            for (size_t i = first; i < last; ++i) {
                const Probe::Arrival& a = probe->arrivals[i];
                out.latenciesMs.push_back(std::chrono::duration<double, std::milli>(a.at - produced(a.seq)).count());
            }
        }
        if (last == first) {
            ok = false;
            error = "no picture shown while measuring";
        }
    }
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    runUntil(
        loop, [] { return false; }, std::chrono::milliseconds(200));
    SciterReleaseGlobalAsset(root.ptr());
    return ok;
}

double percentile(std::vector<double> values, int p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

void BM_Stream720pIntoPageBesidePagePainting(benchmark::State& state) {
    (void)&Streams::video_generated_stream_factory_instance;
    // Left for the process's end, as GTK's display is.
    static Display* display = new Display(cvn::testing::video720Pages, cvn::testing::video720Pages_size);
    std::string error;
    if (!display->kit) {
        state.SkipWithError(display->error.c_str());
        return;
    }
    auto& loop = display->loop;
    const Clock::duration measure = cvn::bench::smoke() ? std::chrono::seconds(2) : std::chrono::seconds(10);

    for (auto _ : state) {
        FakeSession fake;
        NoEvents events;
        auto registry =
            std::make_shared<OneStream>(std::make_shared<Streams::PeerVideoStream>(kStreamId, &events, fake.services));
        registry->stream->start();
        Streams::setStreams(registry);

        // The SDK's delivery thread: one numbered picture every 33.3 ms, stamped as it goes to the stream.
        NumberedPicture picture(kWidth, kHeight);
        {
            std::lock_guard<std::mutex> guard(fake.video.lock);
            fake.video.renderFrames[kStreamId] = picture.frame;
        }
        std::vector<std::atomic<int64_t>> producedAt(65536);
        std::atomic<bool> producing{true};
        std::thread sdk([&] {
            auto next = Clock::now();
            // Bounded: far more pictures than a run shows.
            for (int n = 1; n < 65536 && producing.load(); ++n) {
                std::this_thread::sleep_until(next);
                next += kFramePeriod;
                picture.mark(n, 16);
                producedAt[size_t(n)].store(Clock::now().time_since_epoch().count());
                registry->stream->onFrameAvailable(picture.frame);
            }
        });
        PageFigures stream, page;
        const bool streamed = measurePage(
            *loop, u"this://app/stream.html", measure, [&] { return registry->bound != nullptr; },
            [&](int seq) { return Clock::time_point(Clock::duration(producedAt[size_t(seq) & 65535].load())); }, stream,
            error);
        producing = false;
        sdk.join();
        registry->stream->stop();
        Streams::setStreams(nullptr);
        if (!streamed) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (!measurePage(*loop, u"this://app/self.html", measure, nullptr, nullptr, page, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["fps"] = stream.fps;
        state.counters["p50_ms"] = percentile(stream.latenciesMs, 50);
        state.counters["p95_ms"] = percentile(stream.latenciesMs, 95);
        state.counters["ui_cpu_pct"] = stream.uiCpu;
        state.counters["web_cpu_pct"] = stream.webCpu;
        state.counters["web_processes"] = double(stream.webProcesses);
        state.counters["page_fps"] = page.fps;
        state.counters["page_ui_cpu_pct"] = page.uiCpu;
        state.counters["page_web_cpu_pct"] = page.webCpu;
        state.counters["fps_ratio"] = page.fps > 0 ? stream.fps / page.fps : 0;
        state.counters["web_cpu_ratio"] = page.webCpu > 0 ? stream.webCpu / page.webCpu : 0;
        state.counters["ui_cpu_ratio"] = page.uiCpu > 0 ? stream.uiCpu / page.uiCpu : 0;
    }
}

BENCHMARK(BM_Stream720pIntoPageBesidePagePainting)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace uikit_video720_bench

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    cvn::bench::printRatio(figures, "BM_Stream720pIntoPageBesidePagePainting", "fps stream/page", "fps", "page_fps");
    cvn::bench::printRatio(figures, "BM_Stream720pIntoPageBesidePagePainting", "web CPU stream/page", "web_cpu_pct",
                           "page_web_cpu_pct");
    cvn::bench::printRatio(figures, "BM_Stream720pIntoPageBesidePagePainting", "UI CPU stream/page", "ui_cpu_pct",
                           "page_ui_cpu_pct");
    return 0;
}
