// The attendee panel's walk from page script on WebKitGTK over a host's meeting of 1,000 guests at the fake bridge
// (the real SDK store, attendee manager and list controller): each row's id (`itemAt`), its attendee object
// (`getConferenceAttendee`) and name (`primaryIdentifier`), beside as many bare synchronous calls of
// uikit_synccall_bench (a method taking and returning one integer) on the same page, in alternating rounds. Reports
// both medians per row and per call, their ratio and the rounds' lowest and highest ratio.
#include "BenchSupport.h"
#include "HostedMeetingBench.h"
#include "OM/Meeting/Meeting.h"

#include "cvn_platform_uikit/Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
// The page as embedded bytes, passed with its size to the shared meeting.
extern const unsigned char attendeeRowsPage[];
extern const size_t attendeeRowsPage_size;
}  // namespace cvn::testing

namespace {

const cvn::bench::Peer kPeer("the bare synchronous page call of uikit_synccall, as many calls as rows, same page");

// The native end of the measurement: page script reads the sizes from it and reports its timings
// to it, and the benchmark reads the public fields once the page is done.
class Probe : public sciter::om::asset<Probe> {
public:
    Probe(int rows, int rounds) : m_rows(rows), m_rounds(rounds) {}
    int rows() { return m_rows; }
    int rounds() { return m_rounds; }
    // Returns its argument, so the time of a call is almost wholly that of crossing between script
    // and native code.
    int ping(int i) { return i; }
    // Each block's time in microseconds.
    void round(int bareUs, int walkUs) {
        // Both times arrive in one call, so the two vectors keep equal length and index i is the
        // same round in each.
        bare.push_back(bareUs);
        walk.push_back(walkUs);
    }
    // Sets the divisor for the per-row figures; it stays 0 until the page calls it.
    void walking(int n) { walked = n; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Built once and shared by every instance. The strings are the names script sees, so
        // renaming one breaks the page.
        static passport_def def(
            "Probe",
            {method<&Probe::rows>("rows"), method<&Probe::rounds>("rounds"), method<&Probe::ping>("ping"),
             method<&Probe::round>("round"), method<&Probe::walking>("walking")},
            {});
        return def.get();
    }
    std::vector<double> bare, walk;
    int walked = 0;

private:
    int m_rows, m_rounds;
};

// The global asset through which the page reaches both the probe and the real meeting object; it
// holds a reference to each for as long as it lives.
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

class PageWindow : public sciter::window {
public:
    PageWindow() : sciter::window(SW_TITLEBAR | SW_CONTROLS) {
        bind();
        load_file(u"this://app/index.html");
    }
};

// Sorts a copy, leaving the caller's vector in round order for the pairing by index later. An even
// count gives the upper middle: 20 values return the 11th smallest. The input must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_AttendeeRowsWalkBesideBareCalls(benchmark::State& state) {
    const int rows = static_cast<int>(cvn::bench::count(1000, 100));
    const int rounds = static_cast<int>(cvn::bench::count(20, 2));
    auto& meeting =
        cvn::bench::HostedMeeting::shared(rows, cvn::testing::attendeeRowsPage, cvn::testing::attendeeRowsPage_size);
    // Fetched ahead of the loop, so these calls are not part of the timed iteration.
    const auto meetings = meeting.meetings();
    const bool up = meeting.up();

    for (auto _ : state) {
        if (!up) {
            state.SkipWithError(("the meeting with its attendees did not come up: " + meeting.error()).c_str());
            break;
        }
        sciter::om::hasset<Root> root(new Root(rows, rounds, meetings));
        // Installed before the window is created, so the global objects exist by the time the
        // page's script can run.
        SciterSetGlobalAsset(root.ptr());
        sciter::om::hasset<PageWindow> window(new PageWindow());
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        Probe* probe = root->probe.ptr();
        std::string ran;
        // The page counts as loaded once its start function exists. If that never happens, ran
        // stays empty and is reported below as no answer.
        if (meeting.runUntil([&] { return meeting.evaluate("typeof start", 10) == "function"; }, 60))
            ran = meeting.evaluate("start()", 600);
        // The window is closed before the global asset is released, and both happen ahead of the
        // outcome check, so a failed walk is torn down too.
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
        // An empty result is refused here because median indexes into its vector. The probe
        // pointer is still valid, as root holds the probe until the iteration ends.
        if (ran != "ran" || probe->bare.empty()) {
            state.SkipWithError(("the page's walk: " + (ran.empty() ? std::string("no answer") : ran)).c_str());
            break;
        }
        // A round's time covers a whole block of calls, so the median block is divided by the rows
        // walked: 5000 us over 1000 rows is 5 us per call.
        const double bare = median(probe->bare) / probe->walked;
        const double walk = median(probe->walk) / probe->walked;
        state.counters["rows"] = probe->walked;
        state.counters["bare_call_us"] = bare;
        state.counters["row_walk_us"] = walk;
        state.counters["ratio"] = bare > 0 ? walk / bare : 0;
        // The spread over the rounds: each round's walk against the bare calls just before it.
        std::vector<double> ratios;
        // Pairs the two times of one round, so 12000 us of walk against 3000 us of bare calls
        // gives 4. Rounds whose bare time came out as 0 are left out, to avoid dividing by zero.
        for (size_t i = 0; i < probe->bare.size(); ++i)
            if (probe->bare[i] > 0) ratios.push_back(probe->walk[i] / probe->bare[i]);
        if (!ratios.empty()) {
            state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
            state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        }
    }
}

// One iteration is enough because the repeated rounds run inside the page; the results are the
// counters, while the benchmark's own time also includes opening and closing the window.
BENCHMARK(BM_AttendeeRowsWalkBesideBareCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    const bool ran = cvn::bench::runAll(argc, argv, figures);
    // The meeting is shared beyond the benchmark function, so it is released here, before the
    // early return, whether or not the run succeeded.
    cvn::bench::HostedMeeting::releaseShared();
    if (!ran) return 1;
    // The last two arguments name counters set by the benchmark and must stay in step with them.
    cvn::bench::printRatio(figures, "BM_AttendeeRowsWalkBesideBareCalls", "row walk/bare call", "row_walk_us",
                           "bare_call_us");
    return 0;
}
