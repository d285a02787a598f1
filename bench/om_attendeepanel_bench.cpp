// The attendee panel's frame on WebKitGTK over a host's meeting of 1,000 guests at the fake bridge (the real pages
// of the meeting window's panel over the real SDK store, attendee manager and list controller): the work from an
// "attendee-list-state-change" and from a scroll step of one page to the new rows laid out, beside the runtime's
// virtual list of as many plain rows on the same page, in alternating rounds. Reports the medians of both, their
// ratios with the rounds' lowest and highest, and the panel's median and slowest against a 16.7 ms frame.
#include "BenchSupport.h"
#include "HostedMeetingBench.h"
#include "OM/Meeting/Meeting.h"

#include "cvn_platform_uikit/Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char attendeePanelPages[];
extern const size_t attendeePanelPages_size;
}  // namespace cvn::testing

namespace {

const cvn::bench::Peer kPeer("the runtime's virtual list of as many plain text rows, same page, same steps");

constexpr double kFrameMs = 1000.0 / 60.0;

class Probe : public sciter::om::asset<Probe> {
public:
    Probe(int rows, int rounds) : m_rows(rows), m_rounds(rounds) {}
    int rows() { return m_rows; }
    int rounds() { return m_rounds; }
    void listed(int total, int panelRows, int plainRows) {
        listedTotal = total;
        panelWindow = panelRows;
        plainWindow = plainRows;
    }
    // Microseconds of a steady clock: the page's own clock is coarsened to whole milliseconds. Both sides of a
    // step pay this call alike.
    double now() {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // One round's times in microseconds.
    void round(int panelState, int plainState, int panelScroll, int plainScroll) {
        state.push_back({double(panelState), double(plainState)});
        scroll.push_back({double(panelScroll), double(plainScroll)});
    }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "Probe",
            {method<&Probe::rows>("rows"), method<&Probe::rounds>("rounds"), method<&Probe::listed>("listed"),
             method<&Probe::round>("round"), method<&Probe::now>("now")},
            {});
        return def.get();
    }
    struct Pair {
        double panel, plain;
    };
    std::vector<Pair> state, scroll;
    int listedTotal = 0, panelWindow = 0, plainWindow = 0;

private:
    int m_rows, m_rounds;
};

class Root : public sciter::om::asset<Root> {
public:
    Root(int rows, int rounds, std::shared_ptr<Meeting::IMeetingController> meetings)
        : probe(new Probe(rows, rounds)), meeting(new OM::Meeting(std::move(meetings))) {}
    sciter::value get_probe() { return sciter::value::wrap_asset(probe.ptr()); }
    sciter::value get_meeting() { return sciter::value::wrap_asset(meeting.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("ScriptOM", {},
                                {ro_property<&Root::get_probe>("probe"), ro_property<&Root::get_meeting>("meeting")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<OM::Meeting> meeting;
};

class PanelWindow : public sciter::window {
public:
    PanelWindow() : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(u"this://app/index.html");
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Medians of both sides, the ratio of the medians and the spread of the rounds' own ratios, under `name`.
void report(benchmark::State& state, const std::string& name, const std::vector<Probe::Pair>& pairs) {
    std::vector<double> panel, plain, ratios;
    for (const auto& p : pairs) {
        panel.push_back(p.panel / 1000.0);
        plain.push_back(p.plain / 1000.0);
        if (p.plain > 0) ratios.push_back(p.panel / p.plain);
    }
    const double panelMs = median(panel), plainMs = median(plain);
    state.counters[name + "_panel_ms"] = panelMs;
    state.counters[name + "_plain_ms"] = plainMs;
    state.counters[name + "_ratio"] = plainMs > 0 ? panelMs / plainMs : 0;
    if (!ratios.empty()) {
        state.counters[name + "_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters[name + "_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
    const double slowest = panel.empty() ? 0 : *std::max_element(panel.begin(), panel.end());
    state.counters[name + "_panel_of_frame"] = panelMs / kFrameMs;
    state.counters[name + "_panel_max_of_frame"] = slowest / kFrameMs;
}

void BM_AttendeePanelFrameBesidePlainVirtualList(benchmark::State& state) {
    const int rows = static_cast<int>(cvn::bench::count(1000, 100));
    const int rounds = static_cast<int>(cvn::bench::count(40, 2));
    auto& meeting = cvn::bench::HostedMeeting::shared(rows, cvn::testing::attendeePanelPages,
                                                      cvn::testing::attendeePanelPages_size);

    for (auto _ : state) {
        if (!meeting.up()) {
            state.SkipWithError(("the meeting with its attendees did not come up: " + meeting.error()).c_str());
            break;
        }
        sciter::om::hasset<Root> root(new Root(rows, rounds, meeting.meetings()));
        SciterSetGlobalAsset(root.ptr());
        sciter::om::hasset<PanelWindow> window(new PanelWindow());
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        Probe* probe = root->probe.ptr();
        std::string outcome;
        if (meeting.runUntil([&] { return meeting.evaluate("typeof start", 10) == "function"; }, 60) &&
            meeting.evaluate("start()", 30) == "started") {
            meeting.runUntil(
                [&] {
                    outcome = meeting.evaluate("window.outcome", 10);
                    return !outcome.empty();
                },
                600);
        }
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
        if (outcome != "ran" || probe->state.empty()) {
            state.SkipWithError(
                ("the page's rounds: " + (outcome.empty() ? std::string("no answer") : outcome)).c_str());
            break;
        }
        state.counters["rows"] = probe->listedTotal;
        state.counters["panel_window_rows"] = probe->panelWindow;
        state.counters["plain_window_rows"] = probe->plainWindow;
        report(state, "state", probe->state);
        report(state, "scroll", probe->scroll);
    }
}

BENCHMARK(BM_AttendeePanelFrameBesidePlainVirtualList)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    const bool ran = cvn::bench::runAll(argc, argv, figures);
    cvn::bench::HostedMeeting::releaseShared();
    for (const char* step : {"state", "scroll"})
        cvn::bench::printRatio(figures, "BM_AttendeePanelFrameBesidePlainVirtualList",
                               std::string("attendee panel/plain virtual list ") + step + " frame",
                               std::string(step) + "_panel_ms", std::string(step) + "_plain_ms");
    return ran ? 0 : 1;
}
