// The video stage page under a private X server: its gallery of 25 video slots, fed by 25 peer streams of 256x144
// pictures at 30 frames per second, each through a real render stream into its slot's "ucc-video-stream" element,
// in a 1280x720 stage. Beside it, in the same run, the same page's compact view of one video slot fed by one
// 1280x720 stream (the same pixels per second). Each picture carries its number in a row of blocks; the page reads
// every slot's canvas once per animation frame and tells the native side of each new number. Reports the frames
// shown per second of the slowest, median and fastest tile, the CPU of this (the UI) process and of the web
// processes for both layouts, and the ratio of the gallery's web-process CPU to the single stream's.
#include "BenchSupport.h"
#include "Streams/impl/RenderStreams.h"
#include "Streams/impl/VideoStreamBehaviour.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_vie/ViETypes.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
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

using Clock = std::chrono::steady_clock;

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

class Root : public sciter::om::asset<Root> {
public:
    Root() { probe = new Probe(); }
    sciter::value get_probe() { return sciter::value::wrap_asset(probe.ptr()); }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("ScriptOM", {}, {sciter::om::ro_property<&Root::get_probe>("probe")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
};

class PageWindow : public sciter::window {
public:
    explicit PageWindow(const char16_t* url) : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(url);
    }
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

class NoEvents final : public Streams::StreamEvents {
public:
    void streamStarted(uint32_t) override {}
    void streamStopped(uint32_t) override {}
    void streamFirstFrame(uint32_t, uint32_t, uint32_t) override {}
    void streamRestarted(uint32_t, uint32_t, uint32_t) override {}
    void streamArea(uint32_t, uint32_t, uint32_t, const rz::types::Rect&) override {}
    void streamBlackScreenFrameChanged(uint32_t, bool) override {}
};

// CPU seconds of a process from /proc (user and system); 0 once it is gone.
double cpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Fields after the name: state is the 3rd of the line; utime and stime the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtod(field.c_str(), nullptr);
        if (i == 15) stime = std::strtod(field.c_str(), nullptr);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The web processes this process started (at any depth), with their CPU seconds.
std::map<int, double> webProcesses() {
    std::map<int, int> parents;
    std::map<int, std::string> names;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) continue;
            names[pid] = text.substr(open + 1, close - open - 1);
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            parents[pid] = ppid;
        }
        closedir(proc);
    }
    std::map<int, double> out;
    const int self = getpid();
    for (const auto& [pid, name] : names) {
        if (name.find("WebProces") == std::string::npos) continue;
        for (int p = parents[pid], depth = 0; p > 1 && depth < 16; p = parents[p], ++depth) {
            if (p == self) {
                out[pid] = cpuSeconds(pid);
                break;
            }
        }
    }
    return out;
}

struct CpuMark {
    Clock::time_point at;
    double ui;
    std::map<int, double> web;
    static CpuMark now() { return {Clock::now(), cpuSeconds(getpid()), webProcesses()}; }
};

// Percent of one core of this process and of the web processes between two marks.
std::pair<double, double> cpuPercent(const CpuMark& from, const CpuMark& to) {
    const double wall = std::chrono::duration<double>(to.at - from.at).count();
    double web = 0;
    for (const auto& [pid, seconds] : to.web) {
        const auto before = from.web.find(pid);
        web += seconds - (before == from.web.end() ? 0 : before->second);
    }
    return {100 * (to.ui - from.ui) / wall, 100 * web / wall};
}

// A picture whose top row of eight 32-pixel blocks carries a number from 1 to 255 (light block: bit set).
class NumberedPicture {
public:
    NumberedPicture(int width, int height) {
        auto i420 = mediakit::I420Buffer::Create(width, height);
        for (int row = 0; row < height; ++row)
            std::memset(i420->MutableDataY() + size_t(i420->StrideY()) * row, 40 + (row * 150) / height, size_t(width));
        for (int row = 0; row < height / 2; ++row) {
            std::memset(i420->MutableDataU() + size_t(i420->StrideU()) * row, 128, size_t(width / 2));
            std::memset(i420->MutableDataV() + size_t(i420->StrideV()) * row, 128, size_t(width / 2));
        }
        m_i420 = i420.get();
        source.buffer = i420;
        frame = std::make_shared<vz::ViE::Frame>();
        frame->assign(&source, vz::ViE::RawFormat::I420, 0);
    }
    void mark(int n) {
        const int seq = n % 255 + 1;
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t value = (seq & (1 << bit)) ? 235 : 16;
            for (int row = 0; row < 32; ++row)
                std::memset(m_i420->MutableDataY() + size_t(m_i420->StrideY()) * row + bit * 32, value, 32);
        }
    }
    mediakit::VideoFrame source;
    std::shared_ptr<vz::ViE::Frame> frame;

private:
    mediakit::I420Buffer* m_i420 = nullptr;
};

// Runs the main loop until the condition holds or the bound passes.
bool runUntil(cvn::mainloop::MainLoop& loop, const std::function<bool()>& condition, Clock::duration bound) {
    if (condition()) return true;
    const auto deadline = Clock::now() + bound;
    bool met = false;
    const auto timer = loop.addRepeatingTimer(std::chrono::milliseconds(20), [&] {
        met = condition();
        if (met || Clock::now() >= deadline) loop.quit();
    });
    loop.run();
    loop.removeTimer(timer);
    return met;
}

struct PageFigures {
    std::vector<double> tileFps;  // Per tile, in tile order.
    double uiCpu = 0;
    double webCpu = 0;
    size_t webProcesses = 0;
};

// Shows one page and measures it over `measure` once every tile showed a picture and a second has passed.
bool measurePage(cvn::mainloop::MainLoop& loop, const char16_t* url, int tiles, Clock::duration measure,
                 const std::function<bool()>& ready, PageFigures& out, std::string& error) {
    sciter::om::hasset<Root> root(new Root());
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

// The private X server, the main loop and the kit, once per process: GTK opens its display once, so the
// repetitions share them.
struct Display {
    Display() {
        if (!xvfb.start(&error)) return;
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        loop = cvn::mainloop::createGLibMainLoop();
        cvn::uikit::WebKitKit::Options options;
        options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
        options.softwareRendering = true;
        kit = std::make_unique<cvn::uikit::WebKitKit>(options);
        sciter::archive::instance().open(cvn::testing::gallery25Pages, cvn::testing::gallery25Pages_size);
    }
    cvn::testing::XvfbServer xvfb;
    std::string error;
    std::unique_ptr<cvn::mainloop::MainLoop> loop;
    std::unique_ptr<cvn::uikit::WebKitKit> kit;
};

// Streams `ids` (each its own numbered picture of the given size, 30 per second from one delivery thread, as the
// SDK's) into the page at `url` and measures it.
bool streamIntoPage(cvn::mainloop::MainLoop& loop, const char16_t* url, const std::vector<uint32_t>& ids, int width,
                    int height, Clock::duration measure, PageFigures& out, std::string& error) {
    cvn::testing::FakeVideoFeature video;
    auto session = boost::make_shared<cvn::testing::FakeMeetingSession>();
    session->videoFeature = &video;
    session->active = true;
    Streams::StreamServices services;
    services.session = [session]() -> boost::shared_ptr<rz::meeting::MeetingSession> { return session; };
    services.nowMs = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    };
    NoEvents events;
    auto registry = std::make_shared<SomeStreams>();
    std::vector<std::unique_ptr<NumberedPicture>> pictures;
    for (uint32_t id : ids) {
        auto stream = std::make_shared<Streams::PeerVideoStream>(id, &events, services);
        stream->start();
        registry->streams[id] = stream;
        pictures.push_back(std::make_unique<NumberedPicture>(width, height));
        std::lock_guard<std::mutex> guard(video.lock);
        video.renderFrames[id] = pictures.back()->frame;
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
                pictures[i]->mark(n);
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
    static Display* display = new Display();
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
