// Round trip of a page's synchronous call into a native method on WebKitGTK: the page calls ping() in a tight loop;
// the native side stamps each call, so the gap between two calls is one full round trip (page -> main thread ->
// page). Reports the median and the 99th percentile of 10,000 calls.
#include "BenchDisplay.h"
#include "BenchSupport.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace cvn::testing {
extern const unsigned char page[];
extern const size_t page_size;
}  // namespace cvn::testing

namespace {

const cvn::bench::Peer kPeer("none: absolute round trips of a page's synchronous call on WebKitGTK");

constexpr int kCalls = 10000;

class Probe : public sciter::om::asset<Probe> {
public:
    int count() { return kCalls; }
    int ping(int i) {
        stamps.push_back(std::chrono::steady_clock::now());
        return i;
    }
    void done() { finished = true; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "Probe", {method<&Probe::count>("count"), method<&Probe::ping>("ping"), method<&Probe::done>("done")}, {});
        return def.get();
    }
    std::vector<std::chrono::steady_clock::time_point> stamps;
    bool finished = false;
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
    PageWindow() : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(u"this://app/index.html");
    }
};

void BM_SyncScriptCall(benchmark::State& state) {
    std::string error;
    if (!cvn::bench::privateDisplay(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto loop = cvn::mainloop::createGLibMainLoop();
    cvn::uikit::WebKitKit::Options options;
    options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
    options.softwareRendering = true;
    auto kit = std::make_unique<cvn::uikit::WebKitKit>(options);
    sciter::archive::instance().open(cvn::testing::page, cvn::testing::page_size);

    for (auto _ : state) {
        sciter::om::hasset<Root> root(new Root());
        SciterSetGlobalAsset(root.ptr());
        sciter::om::hasset<PageWindow> window(new PageWindow());
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        Probe* probe = root->probe.ptr();
        int ticks = 0;
        const auto timer = loop->addRepeatingTimer(std::chrono::milliseconds(20), [&] {
            if (probe->finished || ++ticks > 50 * 120) loop->quit();
        });
        loop->run();
        loop->removeTimer(timer);
        if (!probe->finished || probe->stamps.size() < 2) {
            state.SkipWithError("the page did not finish its calls");
            return;
        }
        std::vector<double> gaps;
        for (size_t i = 1; i < probe->stamps.size(); ++i) {
            gaps.push_back(std::chrono::duration<double, std::micro>(probe->stamps[i] - probe->stamps[i - 1]).count());
        }
        std::sort(gaps.begin(), gaps.end());
        state.counters["calls"] = double(probe->stamps.size());
        state.counters["median_us"] = gaps[gaps.size() / 2];
        state.counters["p99_us"] = gaps[gaps.size() * 99 / 100];
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
    }
    sciter::archive::instance().close();
}

BENCHMARK(BM_SyncScriptCall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
