// Round trip of a page's synchronous call into a native method on WebKitGTK: the page calls ping() in a tight loop;
// the native side stamps each call, so the gap between two calls is one full round trip (page -> main thread ->
// page). Reports the median and the 99th percentile of 10,000 calls, beside the same count of blocking round trips of
// the same sizes over a local stream socket between two threads, whose asking side sleeps until each reply comes:
// what a call costs when both of its sides sleep (each side of the bridge looks a short while before it sleeps). No
// ratio: the socket is not a peer the call waits on; the goal flags are absolute (median <= 25 us, p99 <= 60 us).
#include "BenchDisplay.h"
#include "BenchSupport.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace cvn::testing {
extern const unsigned char page[];
extern const size_t page_size;
}  // namespace cvn::testing

namespace {

const cvn::bench::Peer kPeer(
    "a blocking round trip of the same sizes over a local stream socket between two threads, each side asleep "
    "until its data comes (no ratio)");

constexpr int kCalls = 10000;
// The sizes of one ping(i) request and its answer on the bridge.
constexpr size_t kRequestBytes = 39;
constexpr size_t kReplyBytes = 9;

using Clock = std::chrono::steady_clock;

void reportGaps(benchmark::State& state, const std::vector<Clock::time_point>& stamps) {
    std::vector<double> gaps;
    for (size_t i = 1; i < stamps.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::micro>(stamps[i] - stamps[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    state.counters["calls"] = double(stamps.size());
    state.counters["median_us"] = gaps[gaps.size() / 2];
    state.counters["p99_us"] = gaps[gaps.size() * 99 / 100];
}

bool transfer(int fd, char* data, size_t size, bool sending) {
    for (size_t done = 0; done < size;) {
        const ssize_t n =
            sending ? send(fd, data + done, size - done, MSG_NOSIGNAL) : recv(fd, data + done, size - done, 0);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void BM_SleepingSocketRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            state.SkipWithError("socketpair failed");
            return;
        }
        // The answering side ends when the asking side closes its end.
        std::thread peer([fd = sv[1]] {
            char buf[kRequestBytes];
            while (transfer(fd, buf, kRequestBytes, false) && transfer(fd, buf, kReplyBytes, true)) {
            }
            close(fd);
        });
        char buf[kRequestBytes] = {};
        std::vector<Clock::time_point> stamps;
        stamps.reserve(kCalls);
        bool ok = true;
        for (int i = 0; i < kCalls && ok; ++i) {
            ok = transfer(sv[0], buf, kRequestBytes, true) && transfer(sv[0], buf, kReplyBytes, false);
            stamps.push_back(Clock::now());
        }
        close(sv[0]);
        peer.join();
        if (!ok) {
            state.SkipWithError("the socket round trip failed");
            return;
        }
        reportGaps(state, stamps);
    }
}
BENCHMARK(BM_SleepingSocketRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

class Probe : public sciter::om::asset<Probe> {
public:
    int count() { return kCalls; }
    int ping(int i) {
        stamps.push_back(Clock::now());
        return i;
    }
    void done() { finished = true; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "Probe", {method<&Probe::count>("count"), method<&Probe::ping>("ping"), method<&Probe::done>("done")}, {});
        return def.get();
    }
    std::vector<Clock::time_point> stamps;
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
        reportGaps(state, probe->stamps);
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
    }
    sciter::archive::instance().close();
}

BENCHMARK(BM_SyncScriptCall)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr double kMedianGoalUs = 25;
constexpr double kP99GoalUs = 60;

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double median = figures.median("BM_SyncScriptCall", "median_us");
    const double p99 = figures.median("BM_SyncScriptCall", "p99_us");
    const double socketMedian = figures.median("BM_SleepingSocketRoundTrip", "median_us");
    const double socketP99 = figures.median("BM_SleepingSocketRoundTrip", "p99_us");
    if (median > 0 && socketMedian > 0) {
        std::printf(
            "synchronous call median %.1f us, p99 %.1f us; sleeping socket round trip beside it median %.1f us, "
            "p99 %.1f us (medians of %d repetitions)\n",
            median, p99, socketMedian, socketP99, figures.repetitions());
        std::printf("median_goal_met=%d (<= %.0f us) p99_goal_met=%d (<= %.0f us)\n", median <= kMedianGoalUs ? 1 : 0,
                    kMedianGoalUs, p99 <= kP99GoalUs ? 1 : 0, kP99GoalUs);
    }
    return 0;
}
