// The attendee model over 1,000 attendees of the real SDK store at the fake conference bridge, in one run:
// one attendee's mute change through the manager's patch, its attendee-changed signal and the list's next
// rebuild, beside the same change written into a plain std::map of records, directly and behind the same delivery
// from the SDK's notification (an adaptor's main-thread post); and rebuilding the attendee list with
// a search text, beside copying the store's 1,000 snapshots. Prints both ratios (medians) as the last lines.
#include "Application/App.h"
#include "BenchSupport.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeList.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Events/MeetingEvents.h"
#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/RealMeetingSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using rz::types::MutePolicy;
using rz::types::SessionId;

constexpr uint32_t kFirst = 2000;

// One host in a meeting of `count` more attendees, with its attendee model and the attendees view's list.
struct World {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::FakeConferenceServer bridge;
    cvn::testing::RealMeetingSession sdk;
    std::shared_ptr<cvn::testing::FakeMeetingController> controller =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<Meeting::Attendee::AttendeeList> list;
    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> muted;
    uint32_t count = 0;

    bool start(uint32_t attendees) {
        count = attendees;
        if (!sdk.init(true) || !sdk.join(bridge, loop, true)) return false;
        controller->state = Meeting::InMeeting;
        controller->conference = conference;
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        manager = std::make_shared<Meeting::Attendee::AttendeeManager>(RURevodore::instance().session()->getClientId(),
                                                                       std::list<SessionId>{});
        manager->start(false);
        conference->attendeeManager = manager;
        for (uint32_t i = 0; i < attendees; ++i)
            bridge.addAttendee({kFirst + i, "Guest " + std::to_string(kFirst + i)});
        // A thousand joins take a while through the bridge: a longer bound than the tests' pump.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (manager->getAttendeesCountForBreakoutRooms() != attendees) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        muted = manager->getConferenceAttendee(SessionId(kFirst + attendees / 2));
        list = std::make_shared<Meeting::Attendee::AttendeeList>(manager);
        list->update();
        return muted != nullptr;
    }

    void stop() {
        list.reset();
        muted.reset();
        if (manager) manager->stop();
        conference->attendeeManager.reset();
        manager.reset();
        sdk.release(loop);
        Application::resetForTesting();
    }
};

World* g_world = nullptr;

void BM_ManagerMuteChangeSignalAndRebuild(benchmark::State& state) {
    auto& w = *g_world;
    auto& bundled = Meeting::getMeetingEvents().bundledAttendee;
    const SessionId id = w.muted->getSessionId();
    int signals = 0;
    boost::signals2::scoped_connection c = w.manager->attendeeChanged.connect([&](SessionId, auto) { ++signals; });
    bool on = false;
    for (auto _ : state) {
        on = !on;
        bundled.onAttendeeMuteStateChanged(id, on ? MutePolicy::Strict : MutePolicy::None, MutePolicy::None,
                                           MutePolicy::None, on);
        w.loop.runPending();
        benchmark::DoNotOptimize(w.list->update());
    }
    if (signals == 0) state.SkipWithError("no attendee-changed signal");
}

void BM_PlainMapMuteChange(benchmark::State& state) {
    auto& w = *g_world;
    std::map<SessionId, rz::meeting::MeetingAttendeeData> records;
    Meeting::Attendee::queryAttendees([&](const rz::MeetingAttendeeReadonly& a) {
        records.emplace(a.getId(), rz::meeting::MeetingAttendeeData(a));
        return true;
    });
    const SessionId id = w.muted->getSessionId();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        auto& r = records.at(id);
        r.selfMute = on ? MutePolicy::Strict : MutePolicy::None;
        r.muted = on;
        benchmark::DoNotOptimize(r);
    }
}

// The same notification through an adaptor of the same kind (the main thread's post and delivery) to a listener
// that writes the record into a std::map: what any consumer of the SDK's mute notification pays.
class MapListener final : public rz::BundledAttendeeNotificationsNullDelegate {
public:
    void onAttendeeMuteStateChanged(const SessionId& id, MutePolicy self, MutePolicy, MutePolicy, bool muted) override {
        auto& r = records.at(id);
        r.selfMute = self;
        r.muted = muted;
        ++changes;
    }
    std::map<SessionId, rz::meeting::MeetingAttendeeData> records;
    uint64_t changes = 0;
};

void BM_DeliveredPlainMapMuteChange(benchmark::State& state) {
    auto& w = *g_world;
    // Deliveries queued point into it: it lives as long as the process.
    static auto* adaptor = new Meeting::BundledAttendeeAdaptor();
    MapListener listener;
    Meeting::Attendee::queryAttendees([&](const rz::MeetingAttendeeReadonly& a) {
        listener.records.emplace(a.getId(), rz::meeting::MeetingAttendeeData(a));
        return true;
    });
    adaptor->addListener(&listener);
    const SessionId id = w.muted->getSessionId();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        adaptor->onAttendeeMuteStateChanged(id, on ? MutePolicy::Strict : MutePolicy::None, MutePolicy::None,
                                            MutePolicy::None, on);
        w.loop.runPending();
        benchmark::DoNotOptimize(listener.records);
    }
    adaptor->removeListener(&listener);
    if (listener.changes == 0) state.SkipWithError("no delivery");
}

void BM_ListRebuildWithSearch(benchmark::State& state) {
    auto& w = *g_world;
    Meeting::Attendee::Filter filter;
    // One attendee's name, in other letters.
    filter.name = "GUEST " + std::to_string(w.muted->getSessionId().value());
    for (auto _ : state) {
        w.list->setFilter(filter);
        benchmark::DoNotOptimize(w.list->update());
    }
    if (w.list->getItemCount() == 0) state.SkipWithError("the search found nobody");
}

void BM_CopyStoreSnapshots(benchmark::State& state) {
    std::vector<rz::meeting::MeetingAttendeeData> copies;
    for (auto _ : state) {
        copies.clear();
        Meeting::Attendee::queryAttendees([&](const rz::MeetingAttendeeReadonly& a) {
            copies.emplace_back(a);
            return true;
        });
        benchmark::DoNotOptimize(copies.data());
    }
    if (copies.size() < g_world->count) state.SkipWithError("the store is short");
}

BENCHMARK(BM_ManagerMuteChangeSignalAndRebuild);
BENCHMARK(BM_PlainMapMuteChange);
BENCHMARK(BM_DeliveredPlainMapMuteChange);
BENCHMARK(BM_ListRebuildWithSearch);
BENCHMARK(BM_CopyStoreSnapshots);

}  // namespace

int main(int argc, char** argv) {
    World world;
    if (!world.start(static_cast<uint32_t>(cvn::bench::count(1000, 50)))) {
        std::fprintf(stderr, "the meeting with its attendees did not come up\n");
        return 1;
    }
    g_world = &world;
    cvn::bench::Figures figures;
    const bool ran = cvn::bench::runAll(argc, argv, figures);
    g_world = nullptr;
    world.stop();
    if (!ran) return 1;
    const double mute = figures.median("BM_ManagerMuteChangeSignalAndRebuild", "seconds");
    const double map = figures.median("BM_PlainMapMuteChange", "seconds");
    const double rebuild = figures.median("BM_ListRebuildWithSearch", "seconds");
    const double copy = figures.median("BM_CopyStoreSnapshots", "seconds");
    const double delivered = figures.median("BM_DeliveredPlainMapMuteChange", "seconds");
    if (map > 0) std::printf("mute change through the model / plain map ratio %.1f\n", mute / map);
    if (delivered > 0)
        std::printf("mute change through the model / the same delivery into a plain map ratio %.2f\n",
                    mute / delivered);
    if (copy > 0) std::printf("list rebuild with search / store snapshot copy ratio %.2f\n", rebuild / copy);
    return 0;
}
