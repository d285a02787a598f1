// The meeting pages' speech-level poll, `meeting.getVolumes` of 25 attendee ids over 1,000 attendees, called
// synchronously from page script on WebKitGTK, beside the bare synchronous call of uikit_synccall_bench (a method
// taking and returning one integer). The page alternates blocks of both; each call is stamped natively, so the gap
// between two stamps is one full round trip. Reports both medians and their ratio.
#include "BenchDisplay.h"
#include "BenchSupport.h"
#include "OM/Meeting/Meeting.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/IMeetingController.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"

#include <benchmark/benchmark.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cvn::testing {
// Page script drives the measurement: it calls either the probe's ping or the meeting object's
// getVolumes, and both end in native code that appends a time to one shared Stamps. The page's
// mark ends a block, which turns its stamps into gaps and switches to the other series. The
// benchmark runs the main loop until the page reports that it is done or has failed, or until time
// runs out, and then takes the median of each set of gaps. Stamps is local to an iteration and is
// held by reference in the probe and the attendee manager, so both must be let go before it ends.
extern const unsigned char volumesPage[];
extern const size_t volumesPage_size;
}  // namespace cvn::testing

namespace {

const cvn::bench::Peer kPeer("the bare synchronous page call of uikit_synccall, on the same page");

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 10000;
constexpr uint32_t kAttendees = 1000;
constexpr uint32_t kAsked = 25;

// Two series of stamps: the bare calls and the polls; a mark closes a block so that no gap spans two kinds.
struct Stamps {
    // Stamps of the open block only; the gaps below collect over all blocks.
    std::vector<Clock::time_point> bare, polls;
    std::vector<double> bareGaps, pollGaps;
    // The first block is taken as bare calls, so the page has to begin with pings and mark each
    // change of kind.
    bool inPolls = false;
    // A block of n stamps gives n - 1 gaps: stamps at 0, 40 and 90 microseconds add 40 and 50. An
    // empty or single-stamp block adds none but still switches the series.
    void close() {
        auto& from = inPolls ? polls : bare;
        auto& into = inPolls ? pollGaps : bareGaps;
        for (size_t i = 1; i < from.size(); ++i)
            into.push_back(std::chrono::duration<double, std::micro>(from[i] - from[i - 1]).count());
        // Clearing drops the last stamp, so the pause between this block and the next one of its
        // kind is not counted as a gap.
        from.clear();
        inPolls = !inPolls;
    }
};

class Attendees final : public Meeting::Attendee::IAttendeeManager {
public:
    explicit Attendees(Stamps& stamps) : m_stamps(stamps) {
        // The levels run from -1 to 4 and are fixed by the id: id 5 gets 4, id 6 gets -1, id 7
        // gets 0. Ids start at 1, as in Probe::ids.
        for (uint32_t id = 1; id <= kAttendees; ++id) m_levels[id] = int(id % 6) - 1;
    }
    boost::signals2::connection connectAttendeeChanged(
        std::function<void(rz::types::SessionId, Meeting::Attendee::ChangedReason)>) override {
        return {};
    }
    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> getSelf() const override { return nullptr; }
    rz::types::SessionId getSelfId() const override { return rz::types::SessionId(1); }
    unsigned getAttendeesCount() const override { return kAttendees; }
    boost::signals2::connection connectCountChanged(std::function<void()>) override { return {}; }
    std::vector<std::pair<rz::types::SessionId, int>> getVolumes(
        const std::vector<rz::types::SessionId>& ids) override {
        // Stamped on entry, before the lookup, so the gap to the next poll holds this lookup, the
        // conversion of the answer, the page's own work and the next call's way in.
        m_stamps.polls.push_back(Clock::now());
        std::vector<std::pair<rz::types::SessionId, int>> out;
        out.reserve(ids.size());
        for (const auto& id : ids) {
            const auto found = m_levels.find(id.value());
            // Unknown ids are left out rather than given a level, so the answer can be shorter
            // than the question. The ids from Probe::ids are all known and give 25 pairs.
            if (found != m_levels.end()) out.emplace_back(id, found->second);
        }
        return out;
    }

private:
    Stamps& m_stamps;
    std::unordered_map<uint32_t, int> m_levels;
};

// Only what the meeting object reads for getVolumes.
class Meetings final : public Meeting::IMeetingController {
public:
    // The one answer with content: a meeting is in progress. The other members return null, false
    // or an empty connection.
    Meeting::MeetingState getMeetingState() override { return Meeting::InMeeting; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override { return nullptr; }
    Meeting::IConference* getConference() override { return nullptr; }
    bool hostConference(const HostCredentials&) override { return false; }
    bool hostConference(std::shared_ptr<web::Subscription>, std::optional<Meeting::MeetingStartRequest>) override {
        return false;
    }
    bool stop(Meeting::StopMeeting) override { return false; }
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return nullptr; }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) override { return {}; }
    boost::signals2::connection connectMeetingJoined(std::function<void()>) override { return {}; }
    boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) override {
        return {};
    }
    boost::signals2::connection connectStateChanged(std::function<void()>) override { return {}; }
};

// Gives the page its inputs and takes its signals. ping does no more than stamp and return its
// argument, so its gaps show the cost of the crossing itself.
class Probe : public sciter::om::asset<Probe> {
public:
    explicit Probe(Stamps& stamps) : m_stamps(stamps) {}
    int count() { return kCalls; }
    // Spread over the attendees, as a gallery of 25 tiles would be.
    sciter::value ids() {
        sciter::value::array_t out;
        // The step is 1000 / 25 = 40, which gives the ids 1, 41, 81 and so on up to 961, all
        // within the attendees.
        for (uint32_t i = 0; i < kAsked; ++i) out.push_back(sciter::value(int(1 + i * (kAttendees / kAsked))));
        return sciter::value::make_array(std::move(out));
    }
    int ping(int i) {
        m_stamps.bare.push_back(Clock::now());
        return i;
    }
    void mark() { m_stamps.close(); }
    // This and done only set a flag; the benchmark's timer sees it and quits the loop.
    void fail() { failed = true; }
    void done() { finished = true; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "Probe",
            {method<&Probe::count>("count"), method<&Probe::ids>("ids"), method<&Probe::ping>("ping"),
             method<&Probe::mark>("mark"), method<&Probe::fail>("fail"), method<&Probe::done>("done")},
            {});
        return def.get();
    }
    bool finished = false;
    bool failed = false;

private:
    Stamps& m_stamps;
};

// The global asset that puts the probe and the real meeting object side by side for page script.
// It holds a counted reference to each.
class Root : public sciter::om::asset<Root> {
public:
    Root(Stamps& stamps, std::shared_ptr<Meeting::IMeetingController> meetings)
        : probe(new Probe(stamps)), meeting(new OM::Meeting(std::move(meetings))) {}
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

// Takes a copy, so the caller's order is kept. The input must not be empty; with an even number of
// values the upper of the middle two is returned, for four values the third.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_GetVolumesBesideBareCall(benchmark::State& state) {
    std::string error;
    // The display has to be there before the toolkit is created below.
    if (!cvn::bench::privateDisplay(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto loop = cvn::mainloop::createGLibMainLoop();
    cvn::uikit::WebKitKit::Options options;
    options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
    options.softwareRendering = true;
    auto kit = std::make_unique<cvn::uikit::WebKitKit>(options);
    sciter::archive::instance().open(cvn::testing::volumesPage, cvn::testing::volumesPage_size);

    for (auto _ : state) {
        Stamps stamps;
        // The meeting object gets its attendees through this static factory. The manager is made
        // on the first call and kept in the lambda, so later polls do not pay for filling 1,000
        // levels again.
        OM::Meeting::attendeeManager = [&stamps, attendees = std::shared_ptr<Attendees>()]() mutable
            -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
            if (!attendees) attendees = std::make_shared<Attendees>(stamps);
            return attendees;
        };
        sciter::om::hasset<Root> root(new Root(stamps, std::make_shared<Meetings>()));
        SciterSetGlobalAsset(root.ptr());
        sciter::om::hasset<PageWindow> window(new PageWindow());
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        Probe* probe = root->probe.ptr();
        int ticks = 0;
        const auto timer = loop->addRepeatingTimer(std::chrono::milliseconds(20), [&] {
            // The limit is 50 ticks a second for 240 seconds, 12,000 ticks of 20 ms, so a page
            // that never reports ends the run after about four minutes.
            if (probe->finished || probe->failed || ++ticks > 50 * 240) loop->quit();
        });
        loop->run();
        loop->removeTimer(timer);
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
        // The factory refers to this iteration's stamps, so it is cleared before they go out of
        // scope.
        OM::Meeting::attendeeManager = nullptr;
        // The gap sets are tested as well, because median needs at least one value in each.
        if (!probe->finished || stamps.bareGaps.empty() || stamps.pollGaps.empty()) {
            state.SkipWithError(probe->failed ? "a poll did not answer 25 pairs" : "the page did not finish");
            return;
        }
        const double bare = median(stamps.bareGaps);
        const double poll = median(stamps.pollGaps);
        state.counters["bare_median_us"] = bare;
        state.counters["poll_median_us"] = poll;
        // With medians of 50 and 40 microseconds the ratio is 1.25: a poll takes a quarter longer
        // than a bare call.
        state.counters["ratio"] = poll / bare;
    }
    sciter::archive::instance().close();
}

BENCHMARK(BM_GetVolumesBesideBareCall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    // Both names must match the counters set above, with the poll first so that the printed ratio
    // runs the same way.
    cvn::bench::printRatio(figures, "BM_GetVolumesBesideBareCall", "speech-level poll/bare call", "poll_median_us",
                           "bare_median_us");
    return 0;
}
