// The attendee panel's walk from page script on WebKitGTK over a host's meeting of 1,000 guests at the fake bridge
// (the real SDK store, attendee manager and list controller): each row's id (`itemAt`), its attendee object
// (`getConferenceAttendee`) and name (`primaryIdentifier`), beside as many bare synchronous calls of
// uikit_synccall_bench (a method taking and returning one integer) on the same page, in alternating rounds. Reports
// both medians per row and per call, their ratio and the rounds' lowest and highest ratio.
#include "Application/App.h"
#include "Application/RURevodore.h"
#include "BenchSupport.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "OM/Meeting.h"
#include "Platform/linux/Composition.h"
#include "async/TaskList.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/HeadlessSession.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char attendeeRowsPage[];
extern const size_t attendeeRowsPage_size;
}  // namespace cvn::testing

namespace {

const cvn::bench::Peer kPeer("the bare synchronous page call of uikit_synccall, as many calls as rows, same page");

class Probe : public sciter::om::asset<Probe> {
public:
    Probe(int rows, int rounds) : m_rows(rows), m_rounds(rounds) {}
    int rows() { return m_rows; }
    int rounds() { return m_rounds; }
    int ping(int i) { return i; }
    // Each block's time in microseconds.
    void round(int bareUs, int walkUs) {
        bare.push_back(bareUs);
        walk.push_back(walkUs);
    }
    void walking(int n) { walked = n; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the GLib main loop until the condition holds or the time is up.
bool runUntil(cvn::mainloop::MainLoop& loop, const std::function<bool()>& condition, int seconds) {
    bool met = condition();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const auto timer = loop.addRepeatingTimer(std::chrono::milliseconds(20), [&] {
        met = condition();
        if (met || std::chrono::steady_clock::now() >= deadline) loop.quit();
    });
    if (!met) loop.run();
    loop.removeTimer(timer);
    return met;
}

constexpr uint32_t kFirstGuest = 2000;

void BM_AttendeeRowsWalkBesideBareCalls(benchmark::State& state) {
    const int rows = static_cast<int>(cvn::bench::count(1000, 100));
    const int rounds = static_cast<int>(cvn::bench::count(20, 2));
    cvn::testing::XvfbServer xvfb;
    std::string error;
    if (!xvfb.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    auto loop = cvn::mainloop::createGLibMainLoop();
    const auto beat = loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
        if (async::active_tasks() > 0) async::heartbit();
    });
    cvn::uikit::WebKitKit::Options options;
    options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
    options.softwareRendering = true;
    auto kit = std::make_unique<cvn::uikit::WebKitKit>(options);
    sciter::archive::instance().open(cvn::testing::attendeeRowsPage, cvn::testing::attendeeRowsPage_size);

    // The host's call at the bridge, on the SDK of this process.
    cvn::testing::FakeConferenceServer bridge;
    Meeting::SuiteMeetingClient sdk;
    if (!rz::InitAPI({}) || !sdk.init() || !sdk.client->start()) {
        state.SkipWithError("the meeting SDK did not start");
        return;
    }
    RURevodore::Sdk holder;
    holder.initAPI = [] { return true; };
    holder.releaseAPI = [] { return true; };
    holder.getMeetingClient = [c = sdk.client] { return c; };
    RURevodore::instance().setSdk(holder);
    const auto session = RURevodore::instance().init(nullptr) ? RURevodore::instance().session() : nullptr;
    cvn::testing::CallLog log;
    auto meetings = std::make_shared<cvn::testing::FakeMeetingController>(log);
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    meetings->state = Meeting::InMeeting;
    meetings->conference = conference;
    Application::App::Environment env;
    env.meeting = [meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(meetings); };
    Application::installApp(std::make_unique<Application::App>(std::move(env)));

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    bool up = false;
    if (session) {
        rz::MeetingSessionParameters p;
        p.phoneNumber = cvn::testing::FakeConferenceServer::Options().number;
        p.callingName = "Host";
        p.wsURL = bridge.wsURL();
        p.isModerator = true;
        p.hostPin = cvn::testing::FakeConferenceServer::Options().hostPin;
        session->start(p);
        up = runUntil(
            *loop, [&] { return session->isActive() && session->getClientId().value() != 0; }, 30);
    }
    if (up) {
        manager = std::make_shared<Meeting::Attendee::AttendeeManager>(session->getClientId(),
                                                                       std::list<rz::types::SessionId>{});
        manager->start(false);
        conference->attendeeManager = manager;
        for (int i = 0; i < rows; ++i)
            bridge.addAttendee({kFirstGuest + uint32_t(i), "Guest " + std::to_string(kFirstGuest + i)});
        // A thousand joins take a while through the bridge.
        up = runUntil(
            *loop, [&] { return manager->getAttendeesCountForBreakoutRooms() == unsigned(rows); }, 120);
    }
    auto list = std::make_shared<Meeting::Attendee::AttendeeListController>(manager);
    conference->attendeeList = list;
    if (up) {
        list->show(true);
        // The panel's next refresh shows them all.
        up = runUntil(
            *loop,
            [&] {
                const auto items = list->getItems();
                return items && items->getItemCount() >= unsigned(rows);
            },
            30);
    }

    for (auto _ : state) {
        if (!up) {
            state.SkipWithError("the meeting with its attendees did not come up");
            break;
        }
        sciter::om::hasset<Root> root(new Root(rows, rounds, meetings));
        SciterSetGlobalAsset(root.ptr());
        sciter::om::hasset<PageWindow> window(new PageWindow());
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        Probe* probe = root->probe.ptr();
        // Runs a script in the page and waits for its text.
        const auto evaluate = [&](const std::string& script, int seconds) {
            std::optional<std::string> result;
            kit->evaluateInWindowsForTesting(
                script, [&](std::vector<std::string> r) { result = r.empty() ? std::string() : r.front(); });
            runUntil(
                *loop, [&] { return result.has_value(); }, seconds);
            return result.value_or(std::string());
        };
        std::string ran;
        if (runUntil(
                *loop, [&] { return evaluate("typeof start", 10) == "function"; }, 60))
            ran = evaluate("start()", 600);
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
        SciterReleaseGlobalAsset(root.ptr());
        if (ran != "ran" || probe->bare.empty()) {
            state.SkipWithError(("the page's walk: " + (ran.empty() ? std::string("no answer") : ran)).c_str());
            break;
        }
        const double bare = median(probe->bare) / probe->walked;
        const double walk = median(probe->walk) / probe->walked;
        state.counters["rows"] = probe->walked;
        state.counters["bare_call_us"] = bare;
        state.counters["row_walk_us"] = walk;
        state.counters["ratio"] = bare > 0 ? walk / bare : 0;
        // The spread over the rounds: each round's walk against the bare calls just before it.
        std::vector<double> ratios;
        for (size_t i = 0; i < probe->bare.size(); ++i)
            if (probe->bare[i] > 0) ratios.push_back(probe->walk[i] / probe->bare[i]);
        if (!ratios.empty()) {
            state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
            state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        }
    }

    list->show(false);
    conference->attendeeList.reset();
    list.reset();
    if (manager) manager->stop();
    conference->attendeeManager.reset();
    manager.reset();
    if (session && session->isActive()) {
        session->close();
        runUntil(
            *loop, [&] { return !session->isActive(); }, 20);
    }
    RURevodore::instance().destroy();
    sdk.client->stop();
    sdk.client->release();
    sdk.client.reset();
    rz::ReleaseAPI();
    Application::resetForTesting();
    runUntil(
        *loop, [] { return false; }, 1);
    loop->removeTimer(beat);
    sciter::archive::instance().close();
    ::mediakit::AudioDeviceModule::SetFactoryForTesting({});
}

BENCHMARK(BM_AttendeeRowsWalkBesideBareCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
